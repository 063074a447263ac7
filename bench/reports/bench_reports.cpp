// The printed form's timing: "Свод" of a head organisation with 20 branches and
// "Отчет" of one organisation, every row of the form filled for every form of
// study, 10 speciality rows per speciality section and form of study. Beside each
// whole run (template expansion, filling, layout, PDF), in the same process and in
// interleaved pairs: Qt printing the same already expanded documents to a PDF
// (QTextDocument from the run's HTML, drawn page by page on a QPdfWriter). Prints
// the medians, the spread of each and the ratio; the target is a run no slower
// than 1.5 times Qt's printing.

#include "bench/common/benchutil.h"
#include "core/heap.h"
#include "core/programdir.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/schema.h"
#include "reports/formhash.h"
#include "reports/printform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace qira;
using namespace qira::reports;

namespace {

constexpr int kHead = 100;
constexpr int kBranches = 20;
constexpr int kPairs = 7;

using Figures = benchutil::Spread;

Figures figures(const std::vector<double> &t) { return benchutil::spread(t); }

double timed(const std::function<void()> &work)
{
    const double t0 = benchutil::nowMs();
    work();
    return benchutil::nowMs() - t0;
}

// Qt's own printing of documents already expanded: each page's HTML into a
// QTextDocument laid out on the sheet and drawn page by page into one PDF.
void qtPrint(const QList<RenderedPage> &pages, const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageLayout(ReportDocument::pageLayout(pages.first().orientation));
    QPainter painter;
    bool first = true;
    for (const RenderedPage &page : pages) {
        QTextDocument doc;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8);
        doc.setDefaultFont(font);
        doc.documentLayout()->setPaintDevice(ReportDocument::layoutDevice());
        doc.setDocumentMargin(0);
        doc.setHtml(page.html);
        const QSizeF size = ReportDocument::printableSize(page.orientation);
        doc.setPageSize(size);
        for (int i = 0; i < doc.pageCount(); ++i) {
            if (first) {
                painter.begin(&writer);
                first = false;
            } else {
                writer.setPageOrientation(page.orientation);
                writer.newPage();
            }
            const double scale = writer.logicalDpiX() / 96.0;
            painter.save();
            painter.scale(scale, scale);
            painter.translate(0, -i * size.height());
            const QRectF clip(0, i * size.height(), size.width(), size.height());
            painter.setClipRect(clip);
            doc.drawContents(&painter, clip);
            painter.restore();
        }
    }
    painter.end();
}

struct Result {
    Figures run, qt;
    double ratio;   // of the medians
    Figures pairs;  // the ratio of each pair
    int sheets;
};

Result compare(PrintedForm &form, ReportKind kind, int current, int parent, const QString &dir)
{
    // The expanded documents Qt prints: those of one run, made before the timing.
    QList<RenderedPage> pages;
    int sheets = 0;
    {
        ReportDocument doc;
        form.build(kind, current, parent, doc);
        pages = doc.renderedPages();
        sheets = doc.sheetCount();
    }
    std::vector<double> run, qt;
    for (int i = 0; i < kPairs; ++i) {
        run.push_back(timed([&] {
            ReportDocument doc;
            form.build(kind, current, parent, doc);
            QString error;
            if (!doc.writePdf(QDir(dir).filePath(QStringLiteral("run.pdf")), &error))
                qFatal("%s", qPrintable(error));
        }));
        qt.push_back(timed([&] { qtPrint(pages, QDir(dir).filePath(QStringLiteral("qt.pdf"))); }));
    }
    Result r{figures(run), figures(qt), 0, figures(benchutil::ratios(run, qt)), sheets};
    r.ratio = r.run.median / r.qt.median;
    return r;
}

void print(const char *what, const Result &r)
{
    std::printf("%s, %d sheets:\n", what, r.sheets);
    std::printf("  whole run to PDF:      median %8.1f ms  (min %.1f, max %.1f)\n", r.run.median, r.run.min, r.run.max);
    std::printf("  Qt printing the same:  median %8.1f ms  (min %.1f, max %.1f)\n", r.qt.median, r.qt.min, r.qt.max);
    std::printf("  ratio of the medians:  %.2f (target <= 1.5); of each pair: median %.2f (min %.2f, max %.2f)\n",
                r.ratio, r.pairs.median, r.pairs.min, r.pairs.max);
}

void fill(Database &db)
{
    QStringList cols = valueColumns();
    QString insert = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1) VALUES (?, 2306, ?, ?, ?, ?")
                         .arg(cols.join(QLatin1Char(',')));
    for (int i = 0; i < cols.size(); ++i)
        insert += QStringLiteral(", ?");
    insert += QLatin1Char(')');
    QList<QPair<int, int>> rows;
    QSqlQuery r = db.exec(QStringLiteral("SELECT DISTINCT ID_SECTION, ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = 2306"));
    while (r.next())
        rows << QPair<int, int>(r.value(0).toInt(), r.value(1).toInt());
    QList<int> dics;
    QSqlQuery d = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_NPS ORDER BY ID_DIC LIMIT 10"));
    while (d.next())
        dics << d.value(0).toInt();
    QList<int> states;
    QSqlQuery s = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_REPUBLIC ORDER BY ID_DIC LIMIT 10"));
    while (s.next())
        states << s.value(0).toInt();

    db.transaction([&] {
        QSqlQuery q(db.db());
        q.prepare(insert);
        auto add = [&](int org, int vo, int sec, int row, int dic) {
            QVariantList v{org, vo, sec, row, dic};
            for (int c = 3; c <= 63; ++c)
                v << double((org * 7 + sec * 13 + row * 3 + c) % 50 + 1);
            for (int i = 0; i < v.size(); ++i)
                q.bindValue(i, v[i]);
            if (!q.exec())
                qFatal("insert failed");
        };
        for (int b = 0; b <= kBranches; ++b) {
            const int org = kHead + b;
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL) VALUES (?, ?, ?, ?)"),
                    {org, kHead, QStringLiteral("Организация %1").arg(org), QStringLiteral("Организация %1").arg(org)});
            for (const auto &[sec, row] : rows) {
                const bool byVo = sec >= 3 && sec <= 20;
                for (int vo : byVo ? QList<int>{1, 3, 5, 7} : QList<int>{0})
                    add(org, vo, sec, row, 0);
            }
            for (int sec : PrintedForm::specSections())
                for (int vo : {1, 3, 5, 7})
                    for (int i = 0; i < 10; ++i)
                        add(org, vo, sec, sec == 19 ? 3 : i % 3 + 1, sec == 19 ? states.value(i % states.size()) : dics.value(i));
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    setProgramDir(dir.path());
    for (const char *name : {"Report_QIRA1_p1.html", "Report_QIRA1_P2_vo.html", "Report_QIRA1_p3.html"})
        QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/") + QLatin1String(name),
                    dir.filePath(QLatin1String(name)));
    const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(path);
    Database db(QStringLiteral("bench"));
    db.connect(path);
    fill(db);
    const int rows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_DATA")).toInt();

    PrintedForm form(db, 2306, [](Database &d, int inst, int type) { return printedFormHash(d, inst, type, 2306); });
    std::printf("organisations: %d (1 head + %d branches), T_DATA rows: %d; %d interleaved pairs\n", kBranches + 1,
                kBranches, rows, kPairs);
    print("\"Свод\" of the head and its branches", compare(form, ReportKind::Svod, kHead + 3, kHead, dir.path()));
    print("\"Отчет\" of one organisation", compare(form, ReportKind::Report, kHead + 3, kHead, dir.path()));
    return 0;
}
