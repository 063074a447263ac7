// "Свод" timing: a head organisation with 20 branches, every row of the form
// filled for every form of study, 10 speciality rows per speciality section and
// form of study. Beside the run to PDF, in the same process: a plain SELECT of
// the same organisations' rows. Prints the median and the spread of several runs.

#include "core/programdir.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/schema.h"
#include "reports/formhash.h"
#include "reports/printform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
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
constexpr int kRuns = 5;

struct Figures {
    double median, min, max;
};

Figures time(const std::function<void()> &work)
{
    std::vector<double> t;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        t.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t.front(), t.back()};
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

    const Figures select = time([&] {
        QSqlQuery q = db.exec(QStringLiteral("SELECT * FROM T_DATA WHERE ID IN (SELECT ID FROM T_INSTITUTION WHERE PARENT_ID = ?) "
                                             "AND ID_FORM = 2306"),
                              {kHead});
        double sum = 0;
        while (q.next())
            for (int c = 6; c < 67; ++c)
                sum += q.value(c).toDouble();
        if (sum < 0)
            std::puts("");
    });
    PrintedForm form(db, 2306, [](Database &d, int inst, int type) { return printedFormHash(d, inst, type, 2306); });
    int sheets = 0;
    double buildMs = 0;
    const Figures svod = time([&] {
        ReportDocument doc;
        QElapsedTimer t;
        t.start();
        form.build(ReportKind::Svod, kHead + 3, kHead, doc);
        buildMs = t.nsecsElapsed() / 1e6;
        QString error;
        if (!doc.writePdf(dir.filePath(QStringLiteral("svod.pdf")), &error))
            qFatal("%s", qPrintable(error));
        sheets = doc.sheetCount();
    });
    std::printf("organisations: %d (1 head + %d branches), T_DATA rows: %d\n", kBranches + 1, kBranches, rows);
    std::printf("SELECT of their rows:        median %8.1f ms  (min %.1f, max %.1f)\n", select.median, select.min, select.max);
    std::printf("\"Свод\" to PDF, %d pages:    median %8.1f ms  (min %.1f, max %.1f); last build without PDF %.1f ms\n",
                sheets, svod.median, svod.min, svod.max, buildMs);
    return 0;
}
