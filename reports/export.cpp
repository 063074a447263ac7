#include "reports/export.h"
#include "reports/reportdocument.h"
#include "core/errortext.h"

#include <QBuffer>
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
            *error = withReason(failed, systemErrorText(f));
        return false;
    }
    case ExportFormat::Odt: {
        // The ODF writer closes the device it writes to, which a save file must not
        // be (Qt aborts): the document is made in memory first, then written through
        // a file of our own beside the target, so a failed write leaves the old one.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QTextDocumentWriter writer(&buffer, "odf");
        const auto combined = doc.combined();
        const bool made = writer.write(combined.get());
        const QByteArray bytes = buffer.data();
        QSaveFile f(path);
        if (made && !bytes.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
            return true;
        if (error)
            *error = made ? withReason(failed, systemErrorText(f)) : failed;
        return false;
    }
    }
    return false;
}

} // namespace qira::reports
