#pragma once
// Independent readers of the PDFs the reports write: poppler's pdftotext and
// pdfinfo, pdftoppm and zbar's zbarimg.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

namespace qira::test {

inline QString runTool(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000))
        qFatal("%s did not finish", qPrintable(program));
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of the PDF, or of one page (from 1).
inline QString pdfText(const QString &pdf, int page = 0)
{
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return runTool(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
}

inline int pdfPages(const QString &pdf)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Every barcode zbarimg reads on each page, pages rendered at dpi into dir.
inline QList<QStringList> pdfBarcodes(const QString &pdf, const QString &dir, int dpi = 200)
{
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                         QStringLiteral("-png"), pdf, QDir(dir).filePath(QStringLiteral("page"))});
    QStringList pngs = QDir(dir).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    QList<QStringList> out;
    for (const QString &png : pngs) {
        const QString text = runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QDir(dir).filePath(png)});
        QStringList codes;
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            codes << line.section(QLatin1Char(':'), 1);
        codes.sort();
        out << codes;
    }
    return out;
}

} // namespace qira::test
