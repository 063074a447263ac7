// The printed form: cell variables, identifier and forms of study as tables of
// cases; a fixture organisation's "Отчет" and "Свод" read back from the PDF by
// pdftotext and zbarimg; the part-2 page layout against the sections each form
// of study fills; a fully filled organisation's section titles and order, and its
// barcodes read at 150 dpi. The database, its fixture and the documents read back
// are made once for the whole program: the cases that add rows use organisations
// of their own.

#include "pdftools.h"
#include "support/datarows.h"
#include "support/testdb.h"

#include "core/programdir.h"
#include "reports/export.h"
#include "reports/formhash.h"
#include "reports/printform.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <map>

#include "exchange/datahash.h"

using namespace qira;
using namespace qira::reports;
using namespace qira::test;

namespace {

const QString kHash = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

ReportDataset cellRows(const QList<QVariantList> &rows, int lastColumn = 63)
{
    ReportDataset ds;
    ds.name = QStringLiteral("frDS_R");
    ds.fields = {QStringLiteral("RAZDEL_ID"), QStringLiteral("STRK")};
    for (int c = 3; c <= lastColumn; ++c)
        ds.fields << QStringLiteral("GR%1").arg(c);
    for (const QVariantList &r : rows) {
        QVariantList full = r;
        while (full.size() < ds.fields.size())
            full << 0.0;
        ds.rows << full;
    }
    return ds;
}

void copyTemplates(const QString &dir)
{
    for (const char *name : {"Report_QIRA1_p1.html", "Report_QIRA1_P2_vo.html", "Report_QIRA1_p3.html"}) {
        const QString target = QDir(dir).filePath(QLatin1String(name));
        QFile::remove(target);
        QVERIFY(QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/") + QLatin1String(name), target));
    }
}

// Sections of part 2 each form of study fills.
QSet<int> filledSections(int vo)
{
    QSet<int> all;
    for (int s = 3; s <= 20; ++s)
        all << s;
    if (vo == 3 || vo == 5)
        return all - QSet<int>{13, 14, 18};
    if (vo == 7)
        return {5, 8, 9, 10, 11, 12, 15, 16, 17, 19, 20};
    return all;
}

// The part-2 template's page map: the sections (table numbers) of each template
// page, in order. The hidden-page table decides which pages a form of study
// leaves out; the template's opening comment gives the reasons for the order.
const QList<QList<int>> kPartTwoPages{
    {5},          // 0: 2.1.3, table and speciality rows
    {4}, {4}, {4}, {4}, {4}, // 1-5: 2.1.2, its 61 columns in four parts, then its speciality rows
    {8}, {8},     // 6-7: 2.1.6, table, speciality rows
    {3}, {3},     // 8-9: 2.1.1, table, speciality rows
    {9},          // 10: 2.2
    {6},          // 11: 2.1.4, table and speciality rows
    {10, 11, 12}, // 12: 2.3, 2.4, 2.5
    {15, 16, 17, 19, 20}, // 13: 2.8, 2.9, 2.10, 2.12, 2.13
    {13},         // 14: 2.6
    {7}, {7},     // 15-16: 2.1.5, table, speciality rows
    {14},         // 17: 2.7
    {18},         // 18: 2.11, table and speciality rows
};

// Every row of the form filled for org in every form of study its section is
// filled for, and three speciality rows in every speciality section.
void fillWholeForm(Database &db, int org)
{
    QList<QPair<int, int>> rows;
    QSqlQuery r = db.exec(QStringLiteral("SELECT DISTINCT ID_SECTION, ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = 2306 "
                                         "AND ID_ROW_NUM IS NOT NULL ORDER BY 1, 2"));
    while (r.next())
        rows << QPair<int, int>(r.value(0).toInt(), r.value(1).toInt());
    const int dic = db.scalar(QStringLiteral("SELECT MIN(ID_DIC) FROM T_DIC_NPS")).toInt();
    const int state = db.scalar(QStringLiteral("SELECT MIN(ID_DIC) FROM T_DIC_REPUBLIC")).toInt();
    Cells all;
    for (int c = 3; c <= 63; ++c)
        all << QPair<int, double>(c, c);
    db.transaction([&] {
        for (const auto &[sec, row] : rows) {
            const bool byFormOfStudy = sec >= 3 && sec <= 20;
            for (int vo : byFormOfStudy ? QList<int>{1, 3, 5, 7} : QList<int>{0})
                if (!byFormOfStudy || filledSections(vo).contains(sec))
                    insertRow(db, {org, vo, sec, row, 0, all});
        }
        for (int sec : PrintedForm::specSections())
            for (int vo : {1, 3, 5, 7})
                if (filledSections(vo).contains(sec))
                    insertRow(db, {org, vo, sec, sec == 19 ? 3 : 1, sec == 19 ? state : dic, all});
    });
}

} // namespace

class TestPrintForm : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDb> t;
    QTemporaryDir programFolder;
    QTemporaryDir out;

    // Organisation 1 with its branch 2, and organisation 5 alone.
    void fixture()
    {
        Database &db = t->db;
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL, OKPO) VALUES "
                               "(1, 1, 'Университет', 'Университет полное имя', '01234567'), "
                               "(2, 1, 'Филиал в Н', 'Филиал полное имя', '7654321'), (5, 5, 'Академия', '', '')"));
        db.transaction([&] {
            putRow(db, {1, 0, 1, 1, 0, {{3, 2.5}}});
            putRow(db, {1, 0, 1, 2, 0, {{3, 0}}});
            putRow(db, {1, 0, 1, 3, 0, {{3, -4}}});
            putRow(db, {1, 0, 2, 2, 0, {{18, 1234567}}});
            putRow(db, {1, 1, 9, 1, 0, {{3, 11}, {17, 17}}});
            putRow(db, {1, 5, 9, 1, 0, {{3, 51}}});
            putRow(db, {1, 7, 5, 1, 0, {{5, 75}}});
            putRow(db, {1, 3, 9, 1, 0, {{3, 0}}}); // rows, but nothing above 0: no page set
            putRow(db, {1, 0, 21, 1, 0, {{3, 321}}});
            putRow(db, {2, 0, 21, 1, 0, {{3, 1000}}});
            putRow(db, {2, 3, 10, 2, 0, {{4, 23}}});
            const int dic = db.scalar(QStringLiteral("SELECT MIN(ID_DIC) FROM T_DIC_NPS")).toInt();
            putRow(db, {1, 1, 3, 1, dic, {{4, 41}, {5, 42}}});
            putRow(db, {1, 1, 3, 1, 0, {{4, 41}}});
        });
        // Organisation 10: every section of the form filled, alone; 7 and 8 for
        // the cases that add rows of their own.
        t->addInstitution(10, 10, QStringLiteral("Институт"));
        t->addInstitution(7, 7, QStringLiteral("Колледж"));
        t->addInstitution(8, 8, QStringLiteral("Училище"));
        db.exec(QStringLiteral("UPDATE T_INSTITUTION SET Leader_Fio = 'Иванов И. И.', Leader_Tel = '123-45-67', "
                               "Responsible_Position = 'Инспектор', Responsible_Fio = 'Петров П. П.', INN = '7701234567', "
                               "Email = 'info@example.org' WHERE ID = 10"));
        fillWholeForm(db, 10);
    }

    static QList<bool> landscapes(const ReportDocument &doc)
    {
        QList<bool> out;
        for (QPageLayout::Orientation o : doc.sheetOrientations())
            out << (o == QPageLayout::Landscape);
        return out;
    }

    static QString hashOf(int inst, int type)
    {
        // Organisation 10's hashes have no two digits together, so no part of the
        // symbol packs digit pairs: the widest a hash's symbol can be.
        if (inst == 10)
            return type == 0 ? QStringLiteral("A1B2C3D4E5F6A7B8C9D0E1F2A3B4C5D6") : QStringLiteral("F6E5D4C3B2A1F0E9D8C7B6A5F4E3D2C1");
        return type == 0 && inst == 1 ? kHash : QStringLiteral("FEDCBA9876543210FEDCBA98765432%1%2").arg(type).arg(inst % 10);
    }

    QString buildPdf(ReportKind kind, int current, int parent, ReportDocument &doc, const QString &dir)
    {
        PrintedForm form(t->db, 2306, [](Database &, int inst, int type) { return hashOf(inst, type); });
        form.build(kind, current, parent, doc);
        const QString pdf = QDir(dir).filePath(QStringLiteral("form-%1-%2.pdf").arg(int(kind)).arg(current));
        QString error;
        if (!doc.writePdf(pdf, &error))
            qFatal("%s", qPrintable(error));
        return pdf;
    }

    // The documents several cases read, built once: "Отчет" and "Свод" of the
    // fixture's organisation 1 and of the fully filled organisation 10.
    struct Built {
        ReportDocument doc;
        QString pdf;
    };
    std::map<QPair<int, int>, std::unique_ptr<Built>> built;
    Built &document(ReportKind kind, int current, int parent)
    {
        auto &b = built[{int(kind), current}];
        if (!b) {
            b = std::make_unique<Built>();
            b->pdf = buildPdf(kind, current, parent, b->doc, out.path());
        }
        return *b;
    }

private slots:
    void initTestCase()
    {
        t = std::make_unique<TestDb>();
        setProgramDir(programFolder.path());
        copyTemplates(programFolder.path());
        fixture();
    }
    void cleanup()
    {
        // A case that broke a template leaves it broken for no other.
        copyTemplates(programFolder.path());
    }
    void cleanupTestCase()
    {
        built.clear();
        t.reset();
        setProgramDir(QString());
    }

    void cellTexts_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 2 << QVariant(0.0) << "-";
        QTest::newRow("negative") << 2 << QVariant(-3.0) << "-";
        QTest::newRow("null") << 2 << QVariant() << "-";
        QTest::newRow("zero, table 1") << 1 << QVariant(0.0) << "2";
        QTest::newRow("fraction") << 4 << QVariant(2.5) << "2,5";
        QTest::newRow("whole") << 1 << QVariant(7.0) << "7";
        QTest::newRow("large") << 3 << QVariant(123456789012.0) << "123456789012";
        QTest::newRow("tiny") << 3 << QVariant(0.001) << "0,001";
        QTest::newRow("below 0.0001") << 3 << QVariant(0.00001) << "1E-5";
    }
    void cellTexts()
    {
        QFETCH(int, table);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(cellText(table, value), text);
    }

    void everyCellVariableSetOnce()
    {
        ReportVariables vars;
        setCellVariables(cellRows({{1, 1, 2.5},
                             {1, 1, 99.0},            // a second row of the same pair is not read
                             {4, 8, 0.0, 1.0},        // table 4 row 8: GR3 0, GR4 1
                             {4, 9, 5.0},             // beyond table 4's rows
                             {24, 2, 7.0, 8.0},       // table 24 reads column 3 only
                             {29, 5, QVariant(), 3.0}}),
                   vars);
        QCOMPARE(vars.size(), 5303);
        QCOMPARE(vars.value(QStringLiteral("R1_S1_C3")).toString(), QStringLiteral("2,5"));
        QCOMPARE(vars.value(QStringLiteral("R1_S2_C3")).toString(), QStringLiteral("2")); // missing in table 1
        QCOMPARE(vars.value(QStringLiteral("R2_S1_C18")).toString(), QStringLiteral("-"));
        QCOMPARE(vars.value(QStringLiteral("R4_S8_C3")).toString(), QStringLiteral("-"));
        QCOMPARE(vars.value(QStringLiteral("R4_S8_C4")).toString(), QStringLiteral("1"));
        QCOMPARE(vars.value(QStringLiteral("R4_S8_C63")).toString(), QStringLiteral("-"));
        QVERIFY(!vars.contains(QStringLiteral("R4_S9_C3")));
        QCOMPARE(vars.value(QStringLiteral("R24_S2_C3")).toString(), QStringLiteral("7"));
        QVERIFY(!vars.contains(QStringLiteral("R24_S2_C4")));
        QVERIFY(!vars.contains(QStringLiteral("R24_S3_C3")));
        QCOMPARE(vars.value(QStringLiteral("R29_S5_C3")).toString(), QStringLiteral("-"));
        QCOMPARE(vars.value(QStringLiteral("R29_S5_C4")).toString(), QStringLiteral("3"));

        // A row of a table whose last column the rows lack stops the run; no row, no fault.
        ReportVariables more;
        setCellVariables(cellRows({{1, 1, 1.0}}, 20), more);
        QVERIFY_THROWS_EXCEPTION(DbError, setCellVariables(cellRows({{4, 1, 1.0}}, 20), more));
    }

    void identifierAndFormsOfStudy_data()
    {
        QTest::addColumn<qint64>("org");
        QTest::addColumn<QString>("id");
        QTest::newRow("small") << qint64(42) << "2306-0000000042";
        QTest::newRow("zero") << qint64(0) << "2306-0000000000";
        QTest::newRow("ten digits") << qint64(1234567890) << "2306-1234567890";
        QTest::newRow("twelve digits") << qint64(123456789012) << "2306-123456789012";
    }
    void identifierAndFormsOfStudy()
    {
        QFETCH(qint64, org);
        QFETCH(QString, id);
        QCOMPARE(identifierText(2306, org), id);

        const QList<FormOfStudy> two{{1, 1, QStringLiteral("Очная")}, {5, 3, QStringLiteral("Заочная")}};
        QCOMPARE(formOfStudyNames(two), QStringLiteral(" Очная, Заочная"));
        QCOMPARE(formOfStudyCodes(two), QStringLiteral(" 1, 3"));
        QCOMPARE(formOfStudyNames({}), QString());
        QCOMPARE(formOfStudyHeading(1), QStringLiteral("Очное обучение"));
        QCOMPARE(formOfStudyHeading(3), QStringLiteral("Очно-заочное обучение"));
        QCOMPARE(formOfStudyHeading(5), QStringLiteral("Заочное обучение"));
        QCOMPARE(formOfStudyHeading(7), QStringLiteral("Аттестация экстернов"));
        QCOMPARE(formOfStudyHeading(9), QString());
        QCOMPARE(hiddenPages(1), QSet<int>{});
        QCOMPARE(hiddenPages(5), (QSet<int>{14, 17, 18}));
        QCOMPARE(hiddenPages(7), (QSet<int>{1, 2, 3, 4, 5, 8, 9, 11, 14, 15, 16, 17, 18}));
    }

    void partTwoPagesMatchTheSectionsFilled()
    {
        QFile f(programFile(QStringLiteral("Report_QIRA1_P2_vo.html")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const QStringList pages = text.split(QRegularExpression(QStringLiteral("<!--page[^>]*-->"))).mid(1);
        QCOMPARE(pages.size(), 19);
        static const QRegularExpression mark(QStringLiteral("<!--(?:formtable|spectable) (\\d+)"));
        QList<QSet<int>> sections;
        QSet<int> all;
        for (const QString &p : pages) {
            QSet<int> s;
            for (auto it = mark.globalMatch(p); it.hasNext();)
                s << it.next().captured(1).toInt();
            QVERIFY(!s.isEmpty());
            sections << s;
            all += s;
        }
        QCOMPARE(all, filledSections(1));
        // The page map the template's opening comment states.
        QCOMPARE(sections.size(), kPartTwoPages.size());
        for (int p = 0; p < pages.size(); ++p)
            QCOMPARE(sections[p], QSet<int>(kPartTwoPages[p].begin(), kPartTwoPages[p].end()));
        for (int vo : {1, 3, 5, 7})
            for (int p = 0; p < pages.size(); ++p) {
                const bool filled = sections[p].intersects(filledSections(vo));
                QVERIFY2(filled != hiddenPages(vo).contains(p), qPrintable(QStringLiteral("vo %1 page %2").arg(vo).arg(p)));
                if (filled) // a shown page holds no section the form of study leaves empty
                    QVERIFY(filledSections(vo).contains(sections[p]));
            }
    }

    void reportPdfReadBack()
    {
        QCOMPARE(formsWithData(t->db, 1, ReportKind::Report, true).size(), 3);
        const Built &built = document(ReportKind::Report, 1, 1);
        const ReportDocument &doc = built.doc;
        const QString &pdf = built.pdf;
        const int pages = pdfPages(pdf);
        QCOMPARE(pages, doc.sheetCount());
        const QString text = pdfText(pdf);
        QVERIFY(!text.contains(QStringLiteral("СВОД")));
        QVERIFY(text.contains(QStringLiteral("Университет полное имя")));
        QVERIFY(text.contains(QStringLiteral(" Очная, Заочная, Аттестация экстернов")));
        // Cells: 2,5 and the missing "2" of table 1, the large value whole, the speciality row.
        const QString first = pdfText(pdf, 2);
        QVERIFY2(QRegularExpression(QStringLiteral("Строка 01\\s+01\\s+2,5\\n")).match(first).hasMatch(), qPrintable(first));
        QVERIFY(QRegularExpression(QStringLiteral("Строка 02\\s+02\\s+2\\n")).match(first).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("Строка 03\\s+03\\s+2\\n")).match(first).hasMatch());
        QVERIFY(text.contains(QStringLiteral("1234567")));
        QVERIFY(text.contains(QStringLiteral("321")));
        QVERIFY(!text.contains(QStringLiteral("1321"))); // the branch is not in "Отчет"
        // Page sets in ascending order of the form of study; 3 has rows but no data.
        const qsizetype o = text.indexOf(QStringLiteral("Раздел 2. Очное обучение"));
        const qsizetype z = text.indexOf(QStringLiteral("Раздел 2. Заочное обучение"));
        const qsizetype e = text.indexOf(QStringLiteral("Раздел 2. Аттестация экстернов"));
        const qsizetype p3 = text.indexOf(QStringLiteral("Раздел 3\n"));
        QVERIFY(o > 0 && o < z && z < e && e < p3);
        QVERIFY(!text.contains(QStringLiteral("Очно-заочное обучение")));
        // The external attestation's set leaves out the sections it does not fill.
        const QString extern7 = text.mid(e, p3 - e);
        QVERIFY(extern7.contains(QStringLiteral("Раздел 2.1.3.")));
        QVERIFY(!extern7.contains(QStringLiteral("Раздел 2.1.1.")));
        QVERIFY(!extern7.contains(QStringLiteral("Раздел 2.11.")));
        QVERIFY(text.mid(o, z - o).contains(QStringLiteral("Раздел 2.11.")));
        QVERIFY(!text.mid(z, e - z).contains(QStringLiteral("Раздел 2.11.")));
        // Every page numbered.
        QVERIFY(text.contains(QStringLiteral("Страница %1 из %1").arg(pages)));

        // The hash on every page, the identifier on the first only: read at 150 dpi.
        QTemporaryDir shots;
        const QList<QStringList> codes = pdfBarcodes(pdf, shots.path(), landscapes(doc), 150);
        QCOMPARE(codes.size(), pages);
        QCOMPARE(codes[0], (QStringList{kHash, QStringLiteral("2306-0000000001")}));
        for (int p = 1; p < pages; ++p)
            QVERIFY2(codes[p] == QStringList{kHash}, qPrintable(QStringLiteral("page %1: %2").arg(p + 1).arg(codes[p].join(','))));
    }

    void svodOfBranchEqualsSvodOfHead()
    {
        const Built &built = document(ReportKind::Svod, 1, 1);
        const ReportDocument &head = built.doc;
        const QString &pdf = built.pdf;
        PrintedForm form(t->db, 2306, [](Database &, int inst, int type) { return hashOf(inst, type); });
        ReportDocument branch;
        form.build(ReportKind::Svod, 2, 1, branch); // its text is compared: no PDF needed
        QCOMPARE(branch.toPlainText(), head.toPlainText());
        QCOMPARE(branch.sheetCount(), head.sheetCount());
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QStringLiteral("СВОД")));
        QVERIFY(text.contains(QStringLiteral("1321"))); // 321 + 1000 in section 3.1
        QVERIFY(text.contains(QStringLiteral("Раздел 2. Очно-заочное обучение"))); // the branch's data
        QVERIFY(text.contains(QStringLiteral("Университет полное имя")));
        QVERIFY(!text.contains(QStringLiteral("Филиал полное имя")));
        QTemporaryDir shots;
        const QList<QStringList> codes = pdfBarcodes(pdf, shots.path(), landscapes(head).mid(0, 2));
        QCOMPARE(codes.first(), (QStringList{QStringLiteral("2306-0000000001"), QStringLiteral("FEDCBA9876543210FEDCBA9876543211")}));

        // A head organisation without branches: itself alone, still "СВОД".
        ReportDocument alone;
        form.build(ReportKind::Svod, 5, 5, alone);
        QVERIFY(alone.toPlainText().contains(QStringLiteral("СВОД")));
        QVERIFY(alone.toPlainText().contains(QStringLiteral("Академия")));
    }


    // A fully filled organisation's "Отчет" and "Свод", read back from the PDF:
    // every section of the form description is titled in every part and page set
    // that shows its tables, and the sections come in the page map's order.
    void everySectionTitledInOrder()
    {
        QList<QPair<int, QString>> titles; // table number, "Раздел 2.13."
        QSqlQuery q = t->db.exec(QStringLiteral("SELECT ID_SECTION, NAME FROM T_SECTION WHERE ID_FORM = 2306 ORDER BY ID_SECTION"));
        while (q.next())
            titles << qMakePair(q.value(0).toInt(), q.value(1).toString() + QLatin1Char('.'));
        QCOMPARE(titles.size(), kReportTables);
        QList<int> partTwoOrder; // first page of each section in the page map
        for (const QList<int> &page : kPartTwoPages)
            for (int section : page)
                if (!partTwoOrder.contains(section))
                    partTwoOrder << section;

        for (ReportKind kind : {ReportKind::Report, ReportKind::Svod}) {
            const QString text = pdfText(document(kind, 10, 10).pdf);
            // Part 1 up to the first page set, the sets by their headings, part 3 from its own.
            static const QRegularExpression setHeading(QStringLiteral("Раздел 2\\. ([^\\n]*?)\\s*\\n"));
            static const QRegularExpression partThree(QStringLiteral("\\n\\s*Раздел 3\\s*\\n"));
            const qsizetype p3 = text.indexOf(partThree);
            QVERIFY(p3 > 0);
            QList<qsizetype> starts;
            QStringList names;
            for (auto it = setHeading.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                starts << m.capturedStart();
                names << m.captured(1);
            }
            QCOMPARE(names, (QStringList{formOfStudyHeading(1), formOfStudyHeading(3), formOfStudyHeading(5), formOfStudyHeading(7)}));
            starts << p3;
            struct Set {
                QString name;
                QString text;
                QList<int> sections; // in the order they must come
            };
            QList<Set> sets{{QStringLiteral("часть 1"), text.left(starts.first()), {1, 2}}};
            const QList<int> vos{1, 3, 5, 7};
            for (int i = 0; i < vos.size(); ++i) {
                QList<int> shown;
                for (int section : partTwoOrder)
                    if (filledSections(vos[i]).contains(section))
                        shown << section;
                sets << Set{names[i], text.mid(starts[i], starts[i + 1] - starts[i]), shown};
            }
            sets << Set{QStringLiteral("часть 3"), text.mid(p3), {21, 22, 23, 24, 25, 26, 27, 28, 29}};

            for (const Set &set : sets) {
                qsizetype previous = -1;
                for (int section : set.sections) {
                    const QString &title = titles[section - 1].second;
                    const qsizetype at = set.text.indexOf(title);
                    QVERIFY2(at >= 0, qPrintable(QStringLiteral("%1: нет \"%2\"").arg(set.name, title)));
                    QVERIFY2(at > previous, qPrintable(QStringLiteral("%1: \"%2\" не на своем месте").arg(set.name, title)));
                    previous = at;
                }
                // And no section the set does not show.
                for (const auto &[section, title] : titles)
                    if (!set.sections.contains(section))
                        QVERIFY2(!set.text.contains(title), qPrintable(QStringLiteral("%1: лишний \"%2\"").arg(set.name, title)));
            }
        }
    }

    // Every barcode of every sheet of a full "Отчет" and "Свод" reads from a
    // 150 dpi rendering, portrait and landscape sheets alike.
    void barcodesReadOnEverySheetAt150Dpi()
    {
        for (ReportKind kind : {ReportKind::Report, ReportKind::Svod}) {
            const Built &built = document(kind, 10, 10);
            const QString hash = hashOf(10, kind == ReportKind::Report ? 0 : 1);
            QTemporaryDir shots;
            const QList<bool> sheets = landscapes(built.doc);
            QVERIFY(sheets.contains(true) && sheets.contains(false));
            const QList<QStringList> codes = pdfBarcodes(built.pdf, shots.path(), sheets, 150);
            QCOMPARE(codes.size(), built.doc.sheetCount());
            QCOMPARE(codes[0], (QStringList{QStringLiteral("2306-0000000010"), hash}));
            for (int p = 1; p < codes.size(); ++p)
                QVERIFY2(codes[p] == QStringList{hash},
                         qPrintable(QStringLiteral("page %1 (%2): %3").arg(p + 1).arg(sheets[p] ? "landscape" : "portrait").arg(codes[p].join(','))));
        }
    }

    // Every sheet of a full "Отчет" and "Свод" carries something of the form
    // besides its number and barcodes.
    void everySheetCarriesTheForm()
    {
        for (ReportKind kind : {ReportKind::Report, ReportKind::Svod}) {
            const Built &built = document(kind, 10, 10);
            QStringList sheets = pdfText(built.pdf).split(QLatin1Char('\f'));
            if (!sheets.isEmpty() && sheets.last().trimmed().isEmpty())
                sheets.removeLast();
            QCOMPARE(sheets.size(), built.doc.sheetCount());
            static const QRegularExpression bare(QStringLiteral("Страница \\d+ из \\d+|[0-9A-F]{32}|2306-\\d{10}|\\s"));
            for (int p = 0; p < sheets.size(); ++p)
                QVERIFY2(!QString(sheets[p]).remove(bare).isEmpty(),
                         qPrintable(QStringLiteral("%1, sheet %2 of %3 is blank").arg(kind == ReportKind::Svod ? "Свод" : "Отчет").arg(p + 1).arg(sheets.size())));
        }
    }

    // An appendix prints as its own table under its own column titles, after the
    // section's table: under its caption and units line where the form description
    // has them (3.1), without a caption where it has none (2.1.1); its rows are
    // never rows of the section's table.
    void appendicesPrintAsTheirOwnTables()
    {
        const Built &built = document(ReportKind::Report, 10, 10);
        const QString text = built.doc.toPlainText();
        // Section 3.1: rows 01-24 under columns 3-13, then the appendix, rows 25-28, column 3.
        static const QRegularExpression section31(
            QStringLiteral("\\nСтрока 24\\s+24\\s+3\\s+4\\s+5\\s+6\\s+7\\s+8\\s+9\\s+10\\s+11\\s+12\\s+13\\n"
                           "Справка к разделу 3\\.1 Код по ОКЕИ: человек-792\\n"
                           "Наименование\\s+№ строки\\s+Графа 3\\n1\\s+2\\s+3\\n"
                           "Строка 25\\s+25\\s+3\\nСтрока 26\\s+26\\s+3\\nСтрока 27\\s+27\\s+3\\nСтрока 28\\s+28\\s+3\\n"));
        QVERIFY2(section31.match(text).hasMatch(), qPrintable(text.mid(text.indexOf(QStringLiteral("Раздел 3.1.")), 2500)));
        // Section 2.1.1 in every page set that shows it: rows 01-04, then the
        // appendix, rows 05-07 under "Графа 4", with no caption line.
        static const QRegularExpression section211(
            QStringLiteral("\\nВсего \\(сумма строк 01–03\\)\\s+04(\\s+\\d+){10}\\n"
                           "Наименование\\s+№ строки\\s+Графа 4\\n1\\s+2\\s+4\\n"
                           "Строка 05\\s+05\\s+4\\nСтрока 06\\s+06\\s+4\\nСтрока 07\\s+07\\s+4\\n"));
        QCOMPARE(int(text.count(section211)), 3); // full time, part time, extramural
        QVERIFY(!text.contains(QStringLiteral("Справка к разделу 2.1")));
        // No appendix row under the section's own columns.
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("Строка 25\\s+25\\s+3\\s+4"))));
        // The caption is printed, whole, on the sheet of the appendix table.
        const QString pdf = pdfText(built.pdf);
        QVERIFY2(QRegularExpression(QStringLiteral("Справка к разделу 3\\.1\\s*\\n\\s*Код по ОКЕИ: человек-792\\s*\\n\\s*Наименование"))
                     .match(pdf)
                     .hasMatch(),
                 qPrintable(pdf.mid(pdf.indexOf(QStringLiteral("Справка к разделу 3.1")) - 200, 600)));
    }

    void personWithPhone_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << "Иванов И. И." << "123-45-67" << "Иванов И. И., тел. 123-45-67";
        QTest::newRow("no phone") << "Иванов И. И." << "" << "Иванов И. И.";
        QTest::newRow("blank phone") << "Иванов И. И." << "  " << "Иванов И. И.";
        QTest::newRow("phone only") << "" << "123" << "тел. 123";
        QTest::newRow("neither") << "" << "" << "";
    }
    void personWithPhone()
    {
        QFETCH(QString, who);
        QFETCH(QString, phone);
        QFETCH(QString, text);
        QCOMPARE(reports::personWithPhone(who, phone), text);
    }

    void detailPair_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << "7701234567" << "770101001" << "7701234567 / 770101001";
        QTest::newRow("first only") << "7701234567" << "" << "7701234567";
        QTest::newRow("second only") << "" << "info@example.org" << "info@example.org";
        QTest::newRow("blanks") << " " << "  " << "";
        QTest::newRow("neither") << "" << "" << "";
        QTest::newRow("trimmed") << " example.org " << " info@example.org" << "example.org / info@example.org";
    }
    void detailPair()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, text);
        QCOMPARE(reports::detailPair(first, second), text);
    }

    // The title page names a phone only where there is one, and of INN and KPP,
    // and of the site and the e-mail, only what there is: no lone "/".
    void titlePagePrintsNoEmptyPhone()
    {
        const QString full = pdfText(document(ReportKind::Report, 10, 10).pdf, 1);
        QVERIFY2(full.contains(QStringLiteral("Иванов И. И., тел. 123-45-67")), qPrintable(full));
        QVERIFY(full.contains(QStringLiteral("Инспектор Петров П. П.")));
        QVERIFY(!full.contains(QStringLiteral("Петров П. П., тел.")));
        const QString none = pdfText(document(ReportKind::Report, 1, 1).pdf, 1);
        QVERIFY2(!none.contains(QStringLiteral("тел.")), qPrintable(none));
        // The labels carry a "/" of their own; what follows them is the value.
        auto value = [](const QString &page, const QString &label) {
            const QRegularExpressionMatch m =
                QRegularExpression(QRegularExpression::escape(label) + QStringLiteral("[ \\t]*([^\\n]*)\\n")).match(page);
            return m.hasMatch() ? m.captured(1).trimmed() : QStringLiteral("(нет строки)");
        };
        QCOMPARE(value(full, QStringLiteral("ИНН / КПП")), QStringLiteral("7701234567"));
        QCOMPARE(value(full, QStringLiteral("Сайт / электронная почта")), QStringLiteral("info@example.org"));
        QCOMPARE(value(none, QStringLiteral("ИНН / КПП")), QString());
        QCOMPARE(value(none, QStringLiteral("Сайт / электронная почта")), QString());
    }

    // Every table of the form fits its sheet with its titles and values whole:
    // a line of a title or a cell only ever breaks after a blank or a hyphen. A
    // value wider than any column is sized for shrinks that part to fit, whole.
    void tablesFitTheirSheetsWithWordsWhole()
    {
        Database &db = t->db; // organisation 7: its rows are this case's own
        db.transaction([&] {
            // Section 2.1.2, the widest, filled with ten-digit values in every column.
            QSqlQuery rows = db.exec(QStringLiteral("SELECT DISTINCT ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = 2306 "
                                                    "AND ID_SECTION = 4 AND ID_ROW_NUM IS NOT NULL"));
            QList<QPair<int, double>> wide;
            for (int c = 3; c <= 63; ++c)
                wide << QPair<int, double>(c, 9876543210.0);
            while (rows.next())
                putRow(db, {7, 1, 4, rows.value(0).toInt(), 0, wide});
        });
        auto brokenWords = [](const ReportDocument &doc) {
            QStringList broken;
            for (QTextDocument *d : doc.documents())
                for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) {
                    const QString text = b.text();
                    for (int i = 1; i < b.layout()->lineCount(); ++i) {
                        const int at = b.layout()->lineAt(i).textStart();
                        const QChar before = text.at(at - 1);
                        if (!before.isSpace() && before != QLatin1Char('-') && before != QChar(0x2013))
                            broken << text.left(at) + QLatin1Char('|') + text.mid(at);
                    }
                }
            return broken;
        };
        ReportDocument doc;
        doc.keepDocuments(true); // its laid-out documents are read below
        PrintedForm form(t->db, 2306, {});
        form.build(ReportKind::Report, 7, 7, doc);
        QStringList broken = brokenWords(doc);
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
        QCOMPARE(doc.shrinkFactors(), QList<double>(doc.documents().size(), 1.0));
        for (QTextDocument *d : doc.documents())
            QVERIFY(d->size().width() <= ReportDocument::contentWidth(QPageLayout::Landscape) + 3);
        QVERIFY(doc.toPlainText().contains(QStringLiteral("9876543210")));

        // A value in exponent form in one cell of section 2.1.3 (rows of all of its
        // columns on one page): only that page is drawn smaller.
        const double huge = 1.23456789012345e20;
        const QString hugeText = cellText(5, huge);
        QVERIFY(hugeText.size() > 16);
        QList<QPair<int, double>> hugeRow;
        for (int c = 5; c <= 26; ++c)
            hugeRow << QPair<int, double>(c, huge);
        putRow(db, {7, 1, 5, 1, 0, hugeRow});
        ReportDocument big;
        form.build(ReportKind::Report, 7, 7, big);
        broken = brokenWords(big);
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
        const QList<double> shrink = big.shrinkFactors();
        QCOMPARE(shrink.count(1.0), shrink.size() - 1);
        QVERIFY(*std::min_element(shrink.begin(), shrink.end()) > 0.8);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("big.pdf"));
        QVERIFY(big.writePdf(pdf));
        QVERIFY(pdfText(pdf).contains(hugeText));
        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR"))
            QFile::copy(pdf, QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("big.pdf")));
    }

    // The preview's export: plain text and ODT (a zip whose content.xml holds the
    // report) carry the cells, the forms of study in order and "СВОД" of a "Свод".
    void textAndOdtExports()
    {
        QTemporaryDir dir;
        const ReportDocument &reportDoc = document(ReportKind::Report, 1, 1).doc;
        const ReportDocument &svodDoc = document(ReportKind::Svod, 1, 1).doc; // the same as of its branch 2
        for (const ExportFormat format : {ExportFormat::Text, ExportFormat::Odt}) {
            auto exported = [&](const ReportDocument &doc) {
                const QString path = dir.filePath(format == ExportFormat::Text ? QStringLiteral("form.txt")
                                                                               : QStringLiteral("form.odt"));
                QFile::remove(path);
                QString error;
                if (!exportReport(doc, path, format, &error) || !QFileInfo(path).isFile())
                    return QStringLiteral("not written: ") + error;
                if (format == ExportFormat::Text) {
                    QFile f(path);
                    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
                }
                int code = -1;
                runTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), path}, &code);
                if (code != 0)
                    return QStringLiteral("not a valid zip");
                if (runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("mimetype")}) !=
                    QLatin1String("application/vnd.oasis.opendocument.text"))
                    return QStringLiteral("not an ODF text");
                // Paragraph and cell texts one a line, as the text export reads them.
                QString xml = runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("content.xml")});
                xml.replace(QRegularExpression(QStringLiteral("<text:s( text:c=\"(\\d+)\")?/>")), QStringLiteral(" "));
                xml.replace(QRegularExpression(QStringLiteral("</(text:p|table:table-cell)>")), QStringLiteral("\n"));
                xml.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
                return xml;
            };

            const QString report = exported(reportDoc);
            QVERIFY2(report.contains(QStringLiteral("Университет полное имя")), qPrintable(report.left(300)));
            QVERIFY(report.contains(QStringLiteral("Очная, Заочная, Аттестация экстернов")));
            QVERIFY(report.contains(QStringLiteral("2,5")));
            QVERIFY(report.contains(QStringLiteral("1234567")));
            QVERIFY(!report.contains(QStringLiteral("СВОД")));
            const qsizetype o = report.indexOf(QStringLiteral("Раздел 2. Очное обучение"));
            const qsizetype z = report.indexOf(QStringLiteral("Раздел 2. Заочное обучение"));
            const qsizetype e = report.indexOf(QStringLiteral("Раздел 2. Аттестация экстернов"));
            QVERIFY(o > 0 && o < z && z < e);
            if (format == ExportFormat::Text) // the row title, its number and its value on one line
                QVERIFY(QRegularExpression(QStringLiteral("Строка 01\\s+01\\s+2,5\\n")).match(report).hasMatch());

            const QString svod = exported(svodDoc);
            QVERIFY2(svod.contains(QStringLiteral("СВОД")), qPrintable(svod.left(300)));
            QVERIFY(svod.contains(QStringLiteral("1321")));
            QVERIFY(svod.indexOf(QStringLiteral("Раздел 2. Очное обучение")) <
                    svod.indexOf(QStringLiteral("Раздел 2. Очно-заочное обучение")));
        }
    }

    void exportThatCannotBeWrittenIsTold()
    {
        const ReportDocument &doc = document(ReportKind::Report, 1, 1).doc;
        QTemporaryDir dir;
        for (ExportFormat format : {ExportFormat::Pdf, ExportFormat::Text, ExportFormat::Odt}) {
            const QString path = dir.filePath(QStringLiteral("missing/form.out"));
            QString error;
            QVERIFY(!exportReport(doc, path, format, &error));
            QVERIFY2(error.startsWith(QStringLiteral("Не удалось записать файл")), qPrintable(error));
            // The system's reason in Russian, its own words only after it.
            if (format != ExportFormat::Pdf)
                QVERIFY2(error.contains(QStringLiteral(" - Файл или папка не найдены (")), qPrintable(error));
            QVERIFY(!QFileInfo::exists(path));
        }
    }

    void missingOrBrokenTemplateStopsTheRun()
    {
        PrintedForm form(t->db, 2306, {});
        ReportDocument doc;
        QFile::remove(programFile(QStringLiteral("Report_QIRA1_p3.html")));
        try {
            form.build(ReportKind::Report, 1, 1, doc);
            QFAIL("built without part 3");
        } catch (const TemplateError &e) {
            QVERIFY(e.text().contains(QStringLiteral("Report_QIRA1_p3.html")));
        }
        QVERIFY(doc.isEmpty());
        QFile f(programFile(QStringLiteral("Report_QIRA1_p3.html")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<!--page-->\n<!--formtable 30-->");
        f.close();
        try {
            form.build(ReportKind::Report, 1, 1, doc);
            QFAIL("built with a table that does not exist");
        } catch (const TemplateError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("(строка 2): нет таблицы 30")), qPrintable(e.text()));
        }
        QVERIFY(doc.isEmpty());
    }

    void hashIsThePackagesHash()
    {
        QCOMPARE(printedFormHash(t->db, 1, 0, 2306), exchange::md5Hex(exchange::dataHashText(t->db, 1, 0, 2306)));
        QCOMPARE(printedFormHash(t->db, 1, 1, 2306), exchange::md5Hex(exchange::dataHashText(t->db, 1, 1, 2306)));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(printedFormHash(t->db, 1, 0, 2306)).hasMatch());
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestPrintForm t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_printform.moc"
