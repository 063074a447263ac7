// The protocol document: every protocol row reaches the preview document, the
// text export and the PDF, grouped by organisation, in the order written.

#include "pdftools.h"
#include "support/testdb.h"

#include "core/numtext.h"
#include "core/programdir.h"
#include "reports/protocol.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QPageLayout>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace qira;
using namespace qira::reports;
using namespace qira::test;

namespace {

struct ErrRow {
    int id, vo, section, strk, dic;
    QString name, err;
};

// Organisation 1 with a branch 2; rows as a check run writes them, including a
// row with form of study, section and speciality 0 that no name matches.
const QList<ErrRow> kRows{
    {1, 0, 1, 3, 0, QStringLiteral("Строка 03 гр.3 <= строка 01 гр.3"), QStringLiteral("12 > 10")},
    {1, 1, 4, 1, 0, QStringLiteral("Строка 01 гр.5 = сумме гр.6-10"), QStringLiteral("7 <> 5+1")},
    {1, 0, 0, 0, 0, QStringLiteral("Код ОКПО не заполнен"), QString()},
    {2, 3, 5, 2, -1, QStringLiteral("Выпуск специалистов больше приема"), QStringLiteral("40 > 35")},
    {1, 5, 3, 1, -2, QStringLiteral("Специальность: гр.5 <= гр.4"), QStringLiteral("9 > 8")},
};

// The protocol's text as the export writes it into a file; the reason in *error
// when it cannot be written or read back.
QString exportedText(const ProtocolDocument &doc, QString *error)
{
    QTemporaryDir dir;
    const QString txt = dir.filePath(QStringLiteral("protocol.txt"));
    if (!doc.writeText(txt, error))
        return QString();
    QFile f(txt);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return QString();
    }
    return QString::fromUtf8(f.readAll());
}

void copyTemplate(const QString &dir)
{
    const QString name = QStringLiteral("RezultProverka.html");
    QFile::remove(QDir(dir).filePath(name));
    QVERIFY(QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/") + name, QDir(dir).filePath(name)));
}

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDb> t;
    QTemporaryDir programFolder;

private slots:
    void init()
    {
        t = std::make_unique<TestDb>();
        Database &db = t->db;
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет'), "
                               "(2, 1, 'Филиал в Н')"));
        const int dicBase = db.scalar(QStringLiteral("SELECT MIN(ID_DIC) FROM T_DIC_NPS")).toInt();
        for (const ErrRow &r : kRows)
            db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                   "VALUES (?, 2306, ?, ?, ?, ?, ?, ?)"),
                    {r.id, r.vo, r.section, r.strk, r.dic < 0 ? dicBase - r.dic - 1 : r.dic, r.name, r.err});
        setProgramDir(programFolder.path());
        copyTemplate(programFolder.path());
    }
    void cleanup()
    {
        t.reset();
        setProgramDir(QString());
    }

    void rowsOfOneOrAllOrganisations()
    {
        const ReportDataset one = protocolRows(t->db, QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")});
        QCOMPARE(one.name, QStringLiteral("T_Control"));
        for (const char *f : {"PARENT_ID", "ID", "Form_ID", "INSTITUTION", "Section", "Section_name", "VO", "VO_NAME",
                              "KOD_NAME", "strk", "err_name", "err_value"})
            QVERIFY2(one.fieldIndex(QLatin1String(f)) >= 0, f);
        QStringList names;
        for (const QVariantList &row : one.rows)
            names << row.value(one.fieldIndex(QStringLiteral("err_name"))).toString();
        QCOMPARE(names, (QStringList{kRows[0].name, kRows[1].name, kRows[2].name, kRows[4].name}));
        const QVariantList &first = one.rows.first();
        QCOMPARE(first.value(one.fieldIndex(QStringLiteral("INSTITUTION"))).toString(), QStringLiteral("Университет"));
        QCOMPARE(first.value(one.fieldIndex(QStringLiteral("Section_name"))).toString(), QStringLiteral("Раздел 1.1"));
        QVERIFY(!one.rows.last().value(one.fieldIndex(QStringLiteral("KOD_NAME"))).toString().isEmpty());

        const ReportDataset all = protocolRows(t->db, QStringLiteral("Q_Err_Rep_All_OU"), {QStringLiteral("2306")});
        QCOMPARE(all.rows.size(), kRows.size());
        QVERIFY(protocolRows(t->db, QStringLiteral("Q_Err_Rep"), {2, QStringLiteral("2307")}).rows.isEmpty());
    }

    void documentTextAndPdfShowEveryRow()
    {
        ProtocolDocument doc;
        buildProtocol(doc, protocolRows(t->db, QStringLiteral("Q_Err_Rep_All_OU"), {QStringLiteral("2306")}));
        const QString text = doc.toPlainText();
        QVERIFY(text.startsWith(QStringLiteral("Протокол контроля\n")));
        // Every row, in the order written, each under its organisation's heading.
        qsizetype at = 0;
        int org = 0;
        for (const ErrRow &r : kRows) {
            if (r.id != org) {
                org = r.id;
                at = text.indexOf(QStringLiteral("Образовательная организация: %1 (код %2)")
                                      .arg(org == 1 ? QStringLiteral("Университет") : QStringLiteral("Филиал в Н"))
                                      .arg(org),
                                  at);
                QVERIFY2(at >= 0, qPrintable(text));
            }
            at = text.indexOf(r.name, at);
            QVERIFY2(at >= 0, qPrintable(r.name + QStringLiteral("\n") + text));
            if (!r.err.isEmpty())
                QVERIFY(text.indexOf(r.err, at) > at);
        }
        QCOMPARE(text.count(QStringLiteral("Образовательная организация:")), 3); // 1, 2, then 1 again

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("protocol.pdf"));
        QVERIFY(doc.writePdf(pdf));
        const QString pdfTextAll = pdfText(pdf).simplified();
        for (const ErrRow &r : kRows)
            QVERIFY2(pdfTextAll.contains(r.name.simplified()), qPrintable(r.name));
        QVERIFY(pdfTextAll.contains(QStringLiteral("Страница 1 из 1")));
    }

    // Rule texts are printed as stored: their double blanks and a leading blank
    // survive the HTML of the preview, the PDF and the text export.
    void blanksOfRuleTextsKept()
    {
        const QString name = QStringLiteral("Строка 05  гр.3 >=  сумме гр.4-6");
        const QString err = QStringLiteral(" 12  >  10");
        t->db.exec(QStringLiteral("DELETE FROM T_ERROR"));
        t->db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                  "VALUES (1, 2306, 1, 4, 5, 0, ?, ?)"),
                   {name, err});
        ProtocolDocument doc;
        buildProtocol(doc, protocolRows(t->db, QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")}));
        const QString shown = doc.toPlainText();
        QVERIFY2(shown.contains(name), qPrintable(shown));
        QVERIFY(shown.contains(err));

        QString error;
        const QString text = exportedText(doc, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(text.contains(name), qPrintable(text));
        QVERIFY(text.contains(err.trimmed()));

        // In the PDF the two blanks stand twice as far apart as one.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("protocol.pdf"));
        QVERIFY(doc.writePdf(pdf));
        const QString boxes = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        static const QRegularExpression wordBox(
            QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\"[^>]*>([^<]*)</word>"));
        QStringList words;
        QList<double> left, right;
        for (auto it = wordBox.globalMatch(boxes); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            words << m.captured(4);
            left << m.captured(1).toDouble();
            right << m.captured(3).toDouble();
        }
        const qsizetype at = words.indexOf(QStringLiteral("Строка"), words.indexOf(QStringLiteral("Очная")));
        QVERIFY2(at >= 0 && words.mid(at, 6) ==
                                (QStringList{QStringLiteral("Строка"), QStringLiteral("05"), QStringLiteral("гр.3"),
                                             QStringLiteral("&gt;="), QStringLiteral("сумме"), QStringLiteral("гр.4-6")}),
                 qPrintable(words.join(QLatin1Char(' '))));
        auto gap = [&](qsizetype i) { return left[i + 1] - right[i]; };
        const double single = gap(at);
        QVERIFY(single > 0);
        QVERIFY2(gap(at + 1) > 1.6 * single && gap(at + 1) < 2.4 * single, qPrintable(QString::number(gap(at + 1) / single)));
        QVERIFY(gap(at + 2) < 1.4 * single);
        QVERIFY(gap(at + 3) > 1.6 * single);
    }

    void longProtocolIsPagedAndNumbered()
    {
        t->db.transaction([&] {
            for (int i = 0; i < 300; ++i)
                t->db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                          "VALUES (1, 2306, 1, 9, ?, 0, ?, ?)"),
                           {i % 16 + 1, QStringLiteral("Правило номер %1").arg(i), QStringLiteral("%1 > 0").arg(i)});
        });
        ProtocolDocument doc;
        buildProtocol(doc, protocolRows(t->db, QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")}));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("protocol.pdf"));
        QVERIFY(doc.writePdf(pdf));
        const int pages = pdfPages(pdf);
        QCOMPARE(pages, doc.sheetCount());
        QVERIFY(pages >= 4);
        for (int p = 1; p <= pages; ++p) {
            const QString page = pdfText(pdf, p);
            QVERIFY2(page.contains(QStringLiteral("Страница %1 из %2").arg(p).arg(pages)), qPrintable(page));
            QVERIFY2(page.contains(QStringLiteral("Правило")), "the column titles repeat on every page");
        }
        QVERIFY(pdfText(pdf, pages).contains(QStringLiteral("Правило номер 299")));
    }

    // A value of hundreds of digits, as a check writes one typed as 9,99E307,
    // is printed in the exponent form: the protocol keeps the type size of one
    // without it, and every other number stays as written.
    void hugeValuesKeepTheProtocolReadable()
    {
        const auto wordHeight = [&](const QString &err) {
            t->db.exec(QStringLiteral("DELETE FROM T_ERROR"));
            t->db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                      "VALUES (1, 2306, 1, 9, 1, 0, 'Строка 01 гр.3 <= строка 01 гр.4', ?)"),
                       {err});
            ProtocolDocument doc;
            buildProtocol(doc, protocolRows(t->db, QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")}));
            QTemporaryDir dir;
            const QString pdf = dir.filePath(QStringLiteral("protocol.pdf"));
            [&] { QVERIFY(doc.writePdf(pdf)); }();
            const QString boxes = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
            static const QRegularExpression ruleWord(
                QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">Правило</word>"));
            const QRegularExpressionMatch m = ruleWord.match(boxes);
            return std::make_pair(doc.toPlainText(), m.hasMatch() ? m.captured(2).toDouble() - m.captured(1).toDouble() : 0.0);
        };
        const auto [plainText, plainHeight] = wordHeight(QStringLiteral("12 > 10"));
        QVERIFY(plainText.contains(QStringLiteral("12 > 10")));
        QVERIFY(plainHeight > 0);

        const QString huge = numtext::F0(9.99e307);
        QVERIFY(huge.size() > 300);
        const auto [text, height] = wordHeight(huge + QStringLiteral(" > 12345678901,5 (-") + huge + QStringLiteral(")"));
        QVERIFY2(text.contains(QStringLiteral("9,99E307 > 12345678901,5 (-9,99E307)")), qPrintable(text));
        QVERIFY(!text.contains(huge));
        QVERIFY2(qAbs(height - plainHeight) < 0.05 * plainHeight,
                 qPrintable(QStringLiteral("%1 against %2").arg(height).arg(plainHeight)));
    }

    // The sheets of a protocol: every row of the table on one sheet, whole and
    // above the sheet's number, under the heading repeated on every sheet; each
    // sheet numbered "Страница N из M" with M the sheets printed, none of them
    // blank. Rules of one, two and three lines; a table that fills its sheet to
    // the foot, and one row more.
    void sheetsKeepEveryRowWholeUnderTheHeading_data()
    {
        QTest::addColumn<int>("extra"); // data rows beyond those that fill the first sheet
        QTest::addColumn<bool>("wrapped");
        QTest::addRow("fills the sheet to its foot") << 0 << false;
        QTest::addRow("one row more") << 1 << false;
        QTest::addRow("rules of one to three lines") << 150 << true;
    }
    void sheetsKeepEveryRowWholeUnderTheHeading()
    {
        QFETCH(int, extra);
        QFETCH(bool, wrapped);
        const auto fill = [&](int count) {
            t->db.exec(QStringLiteral("DELETE FROM T_ERROR"));
            t->db.transaction([&] {
                for (int i = 0; i < count; ++i) {
                    QString rule = QStringLiteral("н%1н правило").arg(i, 4, 10, QLatin1Char('0'));
                    for (int w = 0; wrapped && w < (i % 3) * 14; ++w)
                        rule += QStringLiteral(" слово");
                    t->db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                              "VALUES (1, 2306, 1, 9, ?, 0, ?, ?)"),
                               {i % 16 + 1, rule + QStringLiteral(" к%1к").arg(i, 4, 10, QLatin1Char('0')),
                                QStringLiteral("%1 > 0").arg(i)});
                }
            });
        };
        const auto build = [&](ProtocolDocument &doc) {
            buildProtocol(doc, protocolRows(t->db, QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")}));
        };
        // The table rows the first sheet holds: the organisation's and its rows.
        fill(80);
        int first = 0;
        {
            ProtocolDocument probe;
            build(probe);
            QVERIFY(probe.sheetCount() > 1);
            first = probe.sheetRows(0).second;
        }
        const int rows = first - 1 + extra;
        fill(rows);
        ProtocolDocument doc;
        build(doc);
        QCOMPARE(doc.rowCount(), rows + 1);
        const int sheets = doc.sheetCount();
        if (extra == 0)
            QCOMPARE(sheets, 1);
        if (extra == 1)
            QCOMPARE(sheets, 2);

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("protocol.pdf"));
        QVERIFY(doc.writePdf(pdf));
        QCOMPARE(pdfPages(pdf), sheets);
        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR")) // for a look by eye
            QFile::copy(pdf, QDir(qEnvironmentVariable("QIRA_SHOT_DIR"))
                                 .filePath(QStringLiteral("protocol-%1.pdf").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
        const QString boxes = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        const QStringList pages = boxes.split(QStringLiteral("<page "), Qt::SkipEmptyParts).mid(1);
        QCOMPARE(pages.size(), sheets);
        // The foot of the sheet's text: the sheet less its margin and the sheet number's band, in points.
        const QPageLayout layout = doc.sheetLayout();
        const double foot = layout.fullRect(QPageLayout::Point).height() - layout.margins(QPageLayout::Point).bottom() -
                            6 / 25.4 * 72;
        static const QRegularExpression wordBox(
            QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        int next = 0;
        QList<int> sheetOf(rows, -1);
        for (int p = 0; p < sheets; ++p) {
            const auto [from, to] = doc.sheetRows(p);
            QCOMPARE(from, next);
            QVERIFY2(to > from, qPrintable(QStringLiteral("sheet %1 holds no row").arg(p + 1)));
            next = to;
            QStringList words;
            double headingFoot = -1, rowsTop = foot;
            for (auto it = wordBox.globalMatch(pages[p]); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QString word = m.captured(3);
                words << word;
                if (word == QStringLiteral("Значения") && headingFoot < 0)
                    headingFoot = m.captured(2).toDouble();
                if (word.size() == 6 && (word.startsWith(QStringLiteral("н")) || word.startsWith(QStringLiteral("к")))) {
                    const int row = word.mid(1, 4).toInt();
                    QVERIFY2(m.captured(2).toDouble() <= foot,
                             qPrintable(QStringLiteral("row %1 reaches %2 pt, the foot is at %3")
                                            .arg(row).arg(m.captured(2)).arg(foot)));
                    QVERIFY2(sheetOf[row] < 0 || sheetOf[row] == p,
                             qPrintable(QStringLiteral("row %1 on sheets %2 and %3").arg(row).arg(sheetOf[row] + 1).arg(p + 1)));
                    sheetOf[row] = p;
                    rowsTop = std::min(rowsTop, m.captured(1).toDouble());
                    // Table row r + 1: under the organisation's.
                    QVERIFY(row + 1 >= from && row + 1 < to);
                }
            }
            // The heading above the sheet's rows.
            for (const char *title : {"Раздел", "Строка", "Специальность", "Правило"})
                QVERIFY2(words.contains(QString::fromUtf8(title)), title);
            QVERIFY2(headingFoot > 0 && headingFoot < rowsTop,
                     qPrintable(QStringLiteral("sheet %1: heading to %2 pt, rows from %3").arg(p + 1).arg(headingFoot).arg(rowsTop)));
            const QString text = words.join(QLatin1Char(' '));
            QVERIFY2(text.endsWith(QStringLiteral("Страница %1 из %2").arg(p + 1).arg(sheets)),
                     qPrintable(text.right(100)));
        }
        QCOMPARE(next, rows + 1);
        QVERIFY(!sheetOf.contains(-1));

        // The text export: the heading once, every row once, in the order written.
        const QString text = doc.toPlainText();
        QCOMPARE(int(text.count(QStringLiteral("Значения"))), 1);
        qsizetype at = 0;
        for (int i = 0; i < rows; ++i) {
            const QString marker = QStringLiteral("н%1н").arg(i, 4, 10, QLatin1Char('0'));
            QCOMPARE(int(text.count(marker)), 1);
            QVERIFY(text.indexOf(marker) > at);
            at = text.indexOf(marker);
        }
    }

    // A value no line may break (a sum the checks write without blanks) widens
    // its column as it widened the protocol's one table: printed whole on one
    // line, the whole protocol drawn smaller when the table outgrows the sheet,
    // and every column still lined up under its heading on every sheet.
    void unbreakableValueWidensItsColumn()
    {
        const QString sum = QStringLiteral("979+966+735+707+512+23+177+779+394+640+112+908+311+4");
        t->db.exec(QStringLiteral("DELETE FROM T_ERROR"));
        t->db.transaction([&] {
            for (int i = 0; i < 120; ++i)
                t->db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                          "VALUES (1, 2306, 1, 9, 1, 0, ?, ?)"),
                           {QStringLiteral("Правило %1").arg(i), i == 70 ? QStringLiteral("1 = ") + sum : QStringLiteral("1 > 0")});
        });
        ProtocolDocument doc;
        buildProtocol(doc, protocolRows(t->db, QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")}));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("protocol.pdf"));
        QVERIFY(doc.writePdf(pdf));
        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR")) // for a look by eye
            QFile::copy(pdf, QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("protocol-wide.pdf")));
        const QString boxes = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        QVERIFY2(boxes.contains(QStringLiteral(">") + sum.toHtmlEscaped() + QStringLiteral("</word>")), qPrintable(boxes.right(2000)));
        // The heading "Значения" and the values under it stand at one place on every sheet.
        static const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\"[^>]*>([^<]*)</word>"));
        const QStringList pages = boxes.split(QStringLiteral("<page "), Qt::SkipEmptyParts).mid(1);
        QVERIFY(pages.size() >= 2);
        QList<double> headings, values;
        for (const QString &page : pages) {
            for (auto it = word.globalMatch(page); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                if (m.captured(2) == QStringLiteral("Значения"))
                    headings << m.captured(1).toDouble();
                if (m.captured(2) == QStringLiteral("&gt;")) {
                    values << m.captured(1).toDouble();
                    break;
                }
            }
        }
        QCOMPARE(headings.size(), pages.size());
        QCOMPARE(values.size(), pages.size());
        for (int p = 1; p < pages.size(); ++p) {
            QVERIFY(qAbs(headings[p] - headings[0]) < 0.5);
            QVERIFY(qAbs(values[p] - values[0]) < 0.5);
        }
        QVERIFY(values[0] < headings[0]); // the heading centred over its wide column
    }

    // A row taller than a sheet (a rule of tens of thousands of characters a
    // database may hold) goes on over as many sheets as it takes, each under the
    // heading and numbered; nothing of it is lost in the PDF or the text.
    void rowTallerThanASheetGoesOnOverSheets()
    {
        QString rule = QStringLiteral("первое");
        for (int i = 0; i < 4000; ++i)
            rule += QStringLiteral(" слово%1").arg(i);
        rule += QStringLiteral(" последнее");
        t->db.exec(QStringLiteral("DELETE FROM T_ERROR"));
        for (const QString &name : {QStringLiteral("до"), rule, QStringLiteral("после")})
            t->db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                      "VALUES (1, 2306, 1, 9, 1, 0, ?, '1 > 0')"),
                       {name});
        ProtocolDocument doc;
        buildProtocol(doc, protocolRows(t->db, QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")}));
        const int sheets = doc.sheetCount();
        QVERIFY2(sheets >= 3, qPrintable(QString::number(sheets)));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("protocol.pdf"));
        QVERIFY(doc.writePdf(pdf));
        QCOMPARE(pdfPages(pdf), sheets);
        QString all;
        for (int p = 1; p <= sheets; ++p) {
            const QString page = pdfText(pdf, p);
            QVERIFY(page.contains(QStringLiteral("Значения")));
            QVERIFY(page.contains(QStringLiteral("Страница %1 из %2").arg(p).arg(sheets)));
            all += page;
        }
        for (const QString &word : {QStringLiteral("до"), QStringLiteral("первое"), QStringLiteral("слово2000"),
                                    QStringLiteral("последнее"), QStringLiteral("после")})
            QVERIFY2(all.contains(word), qPrintable(word));
        QVERIFY(doc.toPlainText().contains(rule));
    }

    // The text export sets the cells in columns as wide as their widest text:
    // a column nothing fills is left out, a line starts at its first text and
    // ends at its last, a line with no text at all is left out, and a value's
    // outer and non-breaking blanks print as plain ones.
    void textExportAlignsColumns()
    {
        const QString html = QStringLiteral(
            "<h1>Протокол</h1>"
            "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">"
            "<thead><tr><th>Раздел</th><th></th><th>Строка</th><th>Правило</th><th>Значения</th></tr></thead>"
            "<tr><td colspan=\"5\">Организация 1</td></tr>"
            "<tr><td>2.1</td><td></td><td>05</td><td>гр.3 &gt; гр.4</td><td>5 &gt; 4</td></tr>"
            "<tr><td></td><td></td><td>7</td><td>&nbsp;длинное&nbsp;правило </td><td></td></tr>"
            "<tr><td></td><td></td><td></td><td></td><td></td></tr>"
            "<tr><td>3</td><td></td><td></td><td></td><td>1 = 2</td></tr>"
            "</table>");
        ProtocolDocument doc;
        QVERIFY(doc.setPage(RenderedPage{html, QPageLayout::Landscape, 0}));
        const QString expected = QStringLiteral("Протокол\n"
                                                "Раздел  Строка  Правило          Значения\n"
                                                "Организация 1\n"
                                                "2.1     05      гр.3 > гр.4      5 > 4\n"
                                                "7       длинное правило\n"
                                                "3                                1 = 2\n");
        QCOMPARE(doc.toPlainText(), expected);

        QString error;
        QCOMPARE(exportedText(doc, &error), expected);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void missingOrBrokenTemplateIsRefused()
    {
        const ReportDataset rows = protocolRows(t->db, QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")});
        QFile::remove(programFile(QStringLiteral("RezultProverka.html")));
        ProtocolDocument doc;
        try {
            buildProtocol(doc, rows);
            QFAIL("built without a template");
        } catch (const TemplateError &e) {
            QVERIFY(e.text().startsWith(QStringLiteral("Не найден шаблон отчета")));
        }
        QFile f(programFile(QStringLiteral("RezultProverka.html")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<!--page--><!--band T_Control-->{{T_Control.Kod}}<!--end band-->");
        f.close();
        QVERIFY_THROWS_EXCEPTION(TemplateError, buildProtocol(doc, rows));
        QVERIFY(doc.isEmpty());
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestProtocol t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_protocol.moc"
