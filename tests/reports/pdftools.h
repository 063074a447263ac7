#pragma once
// Independent readers of the PDFs the reports write: poppler's pdftotext and
// pdfinfo, pdftoppm and zbar's zbarimg.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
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

// The size of every page, in points, as pdfinfo reads it.
inline QList<QSizeF> pdfPageSizes(const QString &pdf)
{
    const int pages = pdfPages(pdf);
    const QString info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                           QString::number(pages), pdf});
    static const QRegularExpression size(QStringLiteral("Page\\s+(\\d+) size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    QList<QSizeF> out;
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out << QSizeF(m.captured(2).toDouble(), m.captured(3).toDouble());
    }
    return out;
}

// Every barcode zbarimg reads on each page. Only the band at the foot of each
// sheet, where the report prints its barcodes, is rendered (at dpi into dir):
// whole pages would take seconds each. landscape[p] says how page p lies. Each
// run of pages that lie alike is one pdftoppm, and several of those run at once:
// every pdftoppm reads the whole file first.
inline QList<QStringList> pdfBarcodes(const QString &pdf, const QString &dir, const QList<bool> &landscape,
                                      int dpi = 150)
{
    struct Run {
        int first, last;
        bool wide;
    };
    QList<Run> runs;
    for (int p = 1; p <= landscape.size(); ++p) {
        if (!runs.isEmpty() && runs.last().wide == landscape[p - 1] && runs.last().last == p - 1)
            runs.last().last = p;
        else
            runs << Run{p, p, landscape[p - 1]};
    }
    const int band = int(50 / 25.4 * dpi);
    QList<QProcess *> running;
    auto finishOne = [&] {
        QProcess *p = running.takeFirst();
        if (!p->waitForFinished(120000))
            qFatal("pdftoppm did not finish");
        delete p;
    };
    for (const Run &r : runs) {
        const double widthMm = r.wide ? 297 : 210;
        const double heightMm = r.wide ? 210 : 297;
        auto *p = new QProcess;
        p->start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"), QStringLiteral("-png"),
                  QStringLiteral("-f"), QString::number(r.first), QStringLiteral("-l"), QString::number(r.last),
                  QStringLiteral("-x"), QStringLiteral("0"), QStringLiteral("-y"),
                  QString::number(int(heightMm / 25.4 * dpi) - band), QStringLiteral("-W"),
                  QString::number(int(widthMm / 25.4 * dpi)), QStringLiteral("-H"), QString::number(band), pdf,
                  QDir(dir).filePath(QStringLiteral("band"))});
        running << p;
        if (running.size() >= 4)
            finishOne();
    }
    while (!running.isEmpty())
        finishOne();
    // pdftoppm numbers its pages with as many digits as the file's last page has.
    QStringList files;
    const QStringList made = QDir(dir).entryList({QStringLiteral("band-*.png")}, QDir::Files, QDir::Name);
    for (int p = 1; p <= landscape.size(); ++p) {
        QString file;
        for (const QString &m : made)
            if (m.mid(5, m.size() - 9).toInt() == p)
                file = QDir(dir).filePath(m);
        files << file;
    }
    // Four zbarimg at once over the bands; their XML names the image of every symbol.
    QStringList present;
    for (const QString &f : files)
        if (!f.isEmpty())
            present << f;
    QList<QProcess *> readers;
    const qsizetype share = (present.size() + 3) / 4;
    for (qsizetype from = 0; from < present.size(); from += share) {
        auto *p = new QProcess;
        p->start(QStringLiteral("zbarimg"), QStringList{QStringLiteral("-q"), QStringLiteral("--xml")} + present.mid(from, share));
        readers << p;
    }
    QString xml;
    for (QProcess *p : readers) {
        if (!p->waitForFinished(120000))
            qFatal("zbarimg did not finish");
        xml += QString::fromUtf8(p->readAllStandardOutput());
        delete p;
    }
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
