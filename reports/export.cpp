#include "reports/export.h"
#include "reports/reportdocument.h"

#include <QDir>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextDocumentWriter>

namespace qira::reports {

bool exportReport(const ReportDocument &doc, const QString &path, ExportFormat format, QString *error)
{
    const QString failed = QStringLiteral("Не удалось записать файл %1").arg(QDir::toNativeSeparators(path));
    switch (format) {
    case ExportFormat::Pdf:
        return doc.writePdf(path, error);
    case ExportFormat::Text: {
        QSaveFile f(path);
        const QByteArray bytes = doc.toPlainText().toUtf8();
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
            return true;
        if (error)
            *error = failed + QStringLiteral(" - ") + f.errorString();
        return false;
    }
    case ExportFormat::Odt: {
        // Through a file of our own beside the target: a failed write leaves the old one.
        QSaveFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            QTextDocumentWriter writer(&f, "odf");
            const auto combined = doc.combined();
            if (writer.write(combined.get()) && f.commit())
                return true;
        }
        if (error)
            *error = failed;
        return false;
    }
    }
    return false;
}

} // namespace qira::reports
