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

// Every barcode zbarimg reads on each page. Only the band at the foot of each
// sheet, where the report prints its barcodes, is rendered (at dpi into dir):
// whole pages would take seconds each. landscape[p] says how page p lies.
inline QList<QStringList> pdfBarcodes(const QString &pdf, const QString &dir, const QList<bool> &landscape,
                                      int dpi = 200)
{
    QStringList files;
    for (int p = 1; p <= landscape.size(); ++p) {
        const double widthMm = landscape[p - 1] ? 297 : 210;
        const double heightMm = landscape[p - 1] ? 210 : 297;
        const int band = int(40 / 25.4 * dpi);
        const QString prefix = QDir(dir).filePath(QStringLiteral("band%1").arg(p, 4, 10, QLatin1Char('0')));
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"), QStringLiteral("-png"),
                 QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"),
                 QString::number(p), QStringLiteral("-x"), QStringLiteral("0"), QStringLiteral("-y"),
                 QString::number(int(heightMm / 25.4 * dpi) - band), QStringLiteral("-W"),
                 QString::number(int(widthMm / 25.4 * dpi)), QStringLiteral("-H"), QString::number(band), pdf,
                 prefix});
        files << prefix + QStringLiteral(".png");
    }
    // One zbarimg for all bands; its XML names the image of every symbol.
    const QString xml = runTool(QStringLiteral("zbarimg"), QStringList{QStringLiteral("-q"), QStringLiteral("--xml")} + files);
    QList<QStringList> out(files.size());
    static const QRegularExpression source(QStringLiteral("<source href='([^']*)'>(.*?)</source>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression data(QStringLiteral("<data><!\\[CDATA\\[(.*?)\\]\\]></data>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (auto it = source.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype at = files.indexOf(m.captured(1));
        if (at < 0)
            continue;
        for (auto d = data.globalMatch(m.captured(2)); d.hasNext();)
            out[at] << d.next().captured(1);
        out[at].sort();
    }
    return out;
}

} // namespace qira::test
