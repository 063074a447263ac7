// The floor of the printed form's benchmarks: Qt printing already expanded HTML
// with nothing of the program's own: each page into a QTextDocument laid out on
// the sheet as Qt lays it out (no row kept whole, no title moved, no barcode)
// and drawn page by page into one PDF.
//
//   floor_print --list FILE --pdf OUT
//
// FILE has one line per filled template page: "landscape" or "portrait", a tab,
// and the path of the page's HTML (UTF-8). Prints the number of sheets.

#include "bench/reports/qtpages.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>

using namespace qira::reports;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Prints expanded HTML pages to a PDF with Qt alone."));
    p.addHelpOption();
    p.addOption({QStringLiteral("list"), QStringLiteral("Pages: orientation, tab, HTML file; one a line."),
                 QStringLiteral("FILE")});
    p.addOption({QStringLiteral("pdf"), QStringLiteral("PDF file to write."), QStringLiteral("OUT")});
    p.process(app);
    QFile list(p.value(QStringLiteral("list")));
    if (!p.isSet(QStringLiteral("pdf")) || !list.open(QIODevice::ReadOnly)) {
        std::fputs(qPrintable(p.helpText()), stderr);
        return 2;
    }
    QPdfWriter writer(p.value(QStringLiteral("pdf")));
    writer.setResolution(300);
    QPainter painter;
    int sheets = 0;
    while (!list.atEnd()) {
        const QList<QByteArray> line = list.readLine().trimmed().split('\t');
        if (line.size() != 2)
            continue;
        const auto orientation = line[0] == "landscape" ? QPageLayout::Landscape : QPageLayout::Portrait;
        QFile page(QString::fromUtf8(line[1]));
        if (!page.open(QIODevice::ReadOnly))
            return 1;
        const std::unique_ptr<QTextDocument> doc = benchqt::layOut(QString::fromUtf8(page.readAll()), orientation);
        benchqt::drawPages(*doc, orientation, writer, painter, sheets);
    }
    painter.end();
    std::printf("%d pages\n", sheets);
    return sheets > 0 ? 0 : 1;
}
