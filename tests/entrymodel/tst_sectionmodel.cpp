// The section model over a real database file: every grid passes Qt's model
// tester, typed values reach T_DATA by their key, blocked cells refuse.
#include "modelfixture.h"
#include "entry/model/typing.h"
#include "entry/model/derivedtotals.h"
#include "core/numtext.h"

#include "core/messages.h"
#include "entry/model/sectionmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace qira;
using namespace qira::entry;

namespace {

// Every grid of every section, with a form of study the section uses.
QList<SectionView> everyGrid(ModelDb &f, int org)
{
    QList<SectionView> out;
    for (int s = 1; s <= 29; ++s) {
        const int vo = (s <= 2 || s >= 21) ? 0 : 1;
        out.append({org, kFormId, vo, s, GridKind::Section, 0});
        if (f.count("SELECT COUNT(*) FROM T_FORM_COL_Appendix WHERE ID_SECTION = ?", {s}) > 0)
            out.append({org, kFormId, vo, s, GridKind::Appendix, 0});
        for (int p = 0; p < rowPageCount(s); ++p)
            out.append({org, kFormId, vo, s, GridKind::SpecialityRows, p});
    }
    return out;
}

} // namespace

class TstSectionModel : public QObject {
    Q_OBJECT
private slots:
    void modelTesterOnEveryGrid();
    void builtGridLayout();
    void typedValueReachesItsCell_data();
    void typedValueReachesItsCell();
    void blockedCellsOfBuiltSection();
    void headingColumnsAndKeyFilters();
    void rowPageShowsItsRowsAndFormats();
    void totalsPageLocksDerivedRows();
    void valueThatWouldOverflowATotalIsRefused();
    void followsItsConnection();
};

void TstSectionModel::modelTesterOnEveryGrid()
{
    ModelDb f;
    // Speciality rows on every row page, so that the row-page models hold rows.
    for (int s : specialitySections())
        for (int p = 0; p < rowPageCount(s); ++p) {
            const int row = specialityRowOfPage(s, p);
            const QList<int> dics = s == 19 ? f.states(2) : f.programmes(62 + 3 * p, 2);
            for (int d : dics)
                f.addSpeciality(ModelDb::kOrg, 1, s, row, d);
        }
    SectionModel model(f.db);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QList<SectionView> grids = everyGrid(f, ModelDb::kOrg);
    QCOMPARE(grids.size(), 29 + 9 + 7 * 3 + 2); // sections, appendix tables, row pages
    for (const SectionView &v : grids) {
        model.setView(v);
        const QString where = QStringLiteral("section %1 grid %2 page %3").arg(v.section).arg(int(v.grid)).arg(v.page);
        QVERIFY2(model.columnCount() > model.frozenColumnCount(), qPrintable(where));
        QVERIFY2(model.rowCount() > 0, qPrintable(where));
        for (int c = 0; c < model.columnCount(); ++c)
            QVERIFY2(!model.headerData(c, Qt::Horizontal).toString().isEmpty(), qPrintable(where));
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                (void)model.data(model.index(r, c), Qt::DisplayRole);
    }
    model.setView({});
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

void TstSectionModel::builtGridLayout()
{
    ModelDb f;
    SectionModel model(f.db);
    // Section 21 (3.1): main rows 1-24, appendix rows 25-28; formats from the
    // description, one decimal in column 13.
    model.setView({ModelDb::kOrg, kFormId, 0, 21, GridKind::Section, 0});
    QCOMPARE(model.rowCount(), 24);
    QCOMPARE(model.frozenColumnCount(), 2);
    QCOMPARE(model.rowNumber(0), 1);
    QCOMPARE(model.rowNumber(23), 24);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("01"));
    const int c13 = model.columnOfField("GR13");
    QVERIFY(c13 > 0);
    QCOMPARE(model.editDecimals(c13), 1);
    QCOMPARE(model.editDecimals(model.columnOfField("GR3")), 0);
    QCOMPARE(model.data(model.index(0, c13)).toString(), QStringLiteral("0,0"));
    QCOMPARE(model.data(model.index(0, c13), Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));

    model.setView({ModelDb::kOrg, kFormId, 0, 21, GridKind::Appendix, 0});
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.rowNumber(0), 25);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("25"));

    // The load created every plain row once, and a second load adds none.
    const int plain = f.count("SELECT COUNT(*) FROM T_DATA WHERE ID = ? AND ID_SECTION = 21", {ModelDb::kOrg});
    QCOMPARE(plain, 28);
    model.reload();
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE ID = ? AND ID_SECTION = 21", {ModelDb::kOrg}), 28);
    // Only the chosen organisation and form of study got rows.
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE ID = ?", {ModelDb::kOther}), 0);

    // A row removed behind the model's back is refused, not created: the model
    // says so to whoever shows the page (which reads it again and tells the user).
    model.setView({ModelDb::kOrg, kFormId, 0, 21, GridKind::Section, 0});
    f.db.exec("DELETE FROM T_DATA WHERE ID = ? AND ID_SECTION = 21 AND ID_ROW = 1", {ModelDb::kOrg});
    ScopedMessageRecorder rec;
    QSignalSpy missing(&model, &SectionModel::rowMissing);
    QSignalSpy stored(&model, &SectionModel::valueStored);
    QVERIFY(!model.setData(model.index(0, 2), "5"));
    QCOMPARE(missing.size(), 1);
    QCOMPARE(stored.size(), 0);
    QVERIFY(rec.messages.isEmpty());
    // Other refusals are still told by the model itself.
    QVERIFY(!model.setData(model.index(1, 2), "abc"));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(missing.size(), 1);
    QCOMPARE(f.count("SELECT COUNT(*) FROM T_DATA WHERE ID = ? AND ID_SECTION = 21", {ModelDb::kOrg}), 27);
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("0"));
}

void TstSectionModel::typedValueReachesItsCell_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("gr");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("message");

    const QString none, tooLong = QStringLiteral("Значение превышает предельно допустимое."),
                        bad = QStringLiteral("Неверный формат или значение вне допустимого диапазона");
    QTest::newRow("2,5 in a whole column") << 10 << 5 << "2,5" << true << 3.0 << none;
    QTest::newRow("0,125 in 3.6 column 3") << 27 << 3 << "0,125" << true << 0.13 << none;
    QTest::newRow("1,26 in 3.3.1 column 13") << 23 << 13 << "1,26" << true << 1.3 << none;
    QTest::newRow("1E3") << 10 << 5 << "1E3" << true << 1000.0 << none;
    QTest::newRow("empty") << 10 << 5 << "" << true << 0.0 << none;
    QTest::newRow("11 characters") << 10 << 5 << "12345678901" << false << 42.0 << tooLong;
    QTest::newRow("abc") << 10 << 5 << "abc" << false << 42.0 << bad;
    QTest::newRow("1.5") << 10 << 5 << "1.5" << false << 42.0 << bad;
    QTest::newRow("blanks") << 10 << 5 << "  " << false << 42.0 << bad;
}

void TstSectionModel::typedValueReachesItsCell()
{
    QFETCH(int, section);
    QFETCH(int, gr);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, stored);
    QFETCH(QString, message);

    ModelDb f;
    const int vo = (section >= 21) ? 0 : 5;
    SectionModel model(f.db);
    model.setView({ModelDb::kOrg, kFormId, vo, section, GridKind::Section, 0});
    // Neighbours that share all keys but one must not move.
    SectionModel otherVo(f.db), otherOrg(f.db);
    otherVo.setView({ModelDb::kOrg, kFormId, 1, section, GridKind::Section, 0});
    otherOrg.setView({ModelDb::kOther, kFormId, vo, section, GridKind::Section, 0});
    // The rows the three models made: this view's, and one neighbour's each.
    const QList<QPair<int, int>> made{{ModelDb::kOrg, vo}, {ModelDb::kOrg, 1}, {ModelDb::kOther, vo}};
    for (const auto &[org, v] : made)
        for (int row : {2, 3})
            f.setValue(org, v, section, row, 0, gr, 42);
    model.reload();

    const int r = model.rowOf(2);
    const int c = model.columnOfField(QStringLiteral("GR%1").arg(gr));
    QVERIFY(r >= 0 && c >= 0);
    QVERIFY(model.flags(model.index(r, c)) & Qt::ItemIsEditable);

    ScopedMessageRecorder rec;
    QCOMPARE(model.setData(model.index(r, c), text, Qt::EditRole), accepted);
    QCOMPARE(f.stored(ModelDb::kOrg, vo, section, 2, 0, gr).toDouble(), stored);
    QCOMPARE(model.data(model.index(r, c), SectionModel::ValueRole).toDouble(), stored);
    if (message.isEmpty()) {
        QVERIFY(rec.messages.isEmpty());
    } else {
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(rec.messages[0].text, message);
        QCOMPARE(rec.messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(rec.messages[0].icon, MsgIcon::Error);
    }
    // Row 3 of the same organisation and every cell of the neighbours kept 42.
    QCOMPARE(f.stored(ModelDb::kOrg, vo, section, 3, 0, gr).toDouble(), 42.0);
    QCOMPARE(f.stored(ModelDb::kOther, vo, section, 2, 0, gr).toDouble(), 42.0);
    if (vo != 1)
        QCOMPARE(f.stored(ModelDb::kOrg, 1, section, 2, 0, gr).toDouble(), 42.0);
}

void TstSectionModel::blockedCellsOfBuiltSection()
{
    ModelDb f;
    // Row 2, grid column 4 (GR4) of section 2 is blocked; section 9 has nothing.
    f.db.exec("INSERT INTO T_Cell_ReadOnly (ID_Form, ID_Section, ID_Row, ID_Col) VALUES (?, 2, 2, 4)", {kFormId});
    SectionModel model(f.db);
    model.setView({ModelDb::kOrg, kFormId, 0, 2, GridKind::Section, 0});
    f.setValue(ModelDb::kOrg, 0, 2, 2, 0, 4, 7);
    model.reload();
    const int c = model.columnOfField("GR4");
    QCOMPARE(c, 3);
    const QModelIndex blocked = model.index(model.rowOf(2), c);
    const QModelIndex below = model.index(model.rowOf(3), c);
    const QModelIndex beside = model.index(model.rowOf(2), c + 1);

    QCOMPARE(model.data(blocked).toString(), QStringLiteral("X"));
    QCOMPARE(model.data(blocked, Qt::BackgroundRole).value<QColor>(), SectionModel::blockedColor());
    QCOMPARE(model.data(blocked, SectionModel::CellStateRole).toInt(), int(CellState::Blocked));
    QVERIFY(!(model.flags(blocked) & Qt::ItemIsEditable));
    QVERIFY(model.flags(below) & Qt::ItemIsEditable);
    QVERIFY(model.flags(beside) & Qt::ItemIsEditable);
    QVERIFY(!model.data(below, Qt::BackgroundRole).isValid());

    ScopedMessageRecorder rec;
    QVERIFY(!model.setData(blocked, "5"));
    QCOMPARE(f.stored(ModelDb::kOrg, 0, 2, 2, 0, 4).toDouble(), 7.0);
    QVERIFY(model.setData(below, "5"));
    QCOMPARE(f.stored(ModelDb::kOrg, 0, 2, 3, 0, 4).toDouble(), 5.0);
    QVERIFY(rec.messages.isEmpty());

    // Another section replaces the list; the appendix grid never blocks.
    model.setView({ModelDb::kOrg, kFormId, 1, 9, GridKind::Section, 0});
    for (int r = 0; r < model.rowCount(); ++r)
        for (int col = 2; col < model.columnCount(); ++col)
            QVERIFY(model.flags(model.index(r, col)) & Qt::ItemIsEditable);
    f.db.exec("INSERT INTO T_Cell_ReadOnly (ID_Form, ID_Section, ID_Row, ID_Col) VALUES (?, 21, 25, 3)", {kFormId});
    model.setView({ModelDb::kOrg, kFormId, 0, 21, GridKind::Appendix, 0});
    QVERIFY(model.flags(model.index(model.rowOf(25), 2)) & Qt::ItemIsEditable);
}

void TstSectionModel::headingColumnsAndKeyFilters()
{
    ModelDb f;
    SectionModel model(f.db);
    model.setView({ModelDb::kOrg, kFormId, 0, 1, GridKind::Section, 0});
    QCOMPARE(model.keyFilter(), KeyFilter::SectionOneCodes);
    for (int c = 0; c < model.frozenColumnCount(); ++c) {
        QVERIFY(model.isHeadingColumn(c));
        QVERIFY(!(model.flags(model.index(0, c)) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(model.index(0, c), "1"));
    }
    QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString(),
             model.data(model.index(0, 0)).toString());

    const SectionView rowPage{ModelDb::kOrg, kFormId, 1, 4, GridKind::SpecialityRows, 0};
    const SectionView totals{ModelDb::kOrg, kFormId, 1, 4, GridKind::Section, 0};
    const SectionView appendix{ModelDb::kOrg, kFormId, 0, 21, GridKind::Appendix, 0};
    const SectionView totalsAppendix{ModelDb::kOrg, kFormId, 1, 3, GridKind::Appendix, 0};
    const SectionView totals212{ModelDb::kOrg, kFormId, 1, 19, GridKind::Section, 0};
    // Every grid of a speciality section lets a sign through; built grids blank it.
    QCOMPARE(SectionModel::keyFilterFor(rowPage), KeyFilter::None);
    QCOMPARE(SectionModel::keyFilterFor(totals), KeyFilter::None);
    QCOMPARE(SectionModel::keyFilterFor(totalsAppendix), KeyFilter::None);
    QCOMPARE(SectionModel::keyFilterFor(totals212), KeyFilter::None);
    QCOMPARE(SectionModel::keyFilterFor(appendix), KeyFilter::SignsToBlank);
    QCOMPARE(SectionModel::keyFilterFor({ModelDb::kOrg, kFormId, 0, 2, GridKind::Section, 0}),
             KeyFilter::SignsToBlank);
}

void TstSectionModel::rowPageShowsItsRowsAndFormats()
{
    ModelDb f;
    const QList<int> spec = f.programmes(65, 2);
    const QList<int> bach = f.programmes(62, 1);
    QCOMPARE(spec.size(), 2);
    for (int d : spec)
        f.addSpeciality(ModelDb::kOrg, 3, 4, 2, d);
    f.addSpeciality(ModelDb::kOrg, 3, 4, 1, bach[0]);
    f.addSpeciality(ModelDb::kOrg, 5, 4, 2, spec[0]);

    SectionModel model(f.db);
    model.setView({ModelDb::kOrg, kFormId, 3, 4, GridKind::SpecialityRows, 1});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.frozenColumnCount(), 1);
    QCOMPARE(model.columnCount(), 1 + 59); // GR5..GR63
    QCOMPARE(model.columnField(1), QStringLiteral("GR5"));
    QCOMPARE(model.dicVal(0), spec[0]);
    const QString name = f.db.scalar("SELECT KOD || ' ' || NAME FROM T_DIC_NPS WHERE ID_DIC = ?", {spec[0]}).toString();
    QCOMPARE(model.data(model.index(0, 0)).toString(), name);

    // Whole numbers up to GR32, unrounded from GR33 on; a sign reaches the rule.
    ScopedMessageRecorder rec;
    QVERIFY(model.setData(model.index(0, model.columnOfField("GR20")), "1,26"));
    QVERIFY(model.setData(model.index(0, model.columnOfField("GR40")), "1,26"));
    QVERIFY(model.setData(model.index(1, model.columnOfField("GR5")), "-5"));
    QCOMPARE(f.stored(ModelDb::kOrg, 3, 4, 2, spec[0], 20).toDouble(), 1.0);
    QCOMPARE(f.stored(ModelDb::kOrg, 3, 4, 2, spec[0], 40).toDouble(), 1.26);
    QCOMPARE(f.stored(ModelDb::kOrg, 3, 4, 2, spec[1], 5).toDouble(), -5.0);
    QCOMPARE(model.data(model.index(0, model.columnOfField("GR40"))).toString(), QStringLiteral("1,26"));
    // The same speciality in another form of study was not touched.
    QCOMPARE(f.stored(ModelDb::kOrg, 5, 4, 2, spec[0], 20).toDouble(), 0.0);

    // Row 01 of 2.1.2 blocks GR47-GR53 in every row; GR46 is typed.
    model.setView({ModelDb::kOrg, kFormId, 3, 4, GridKind::SpecialityRows, 0});
    QCOMPARE(model.rowCount(), 1);
    for (int gr = 46; gr <= 54; ++gr) {
        const QModelIndex i = model.index(0, model.columnOfField(QStringLiteral("GR%1").arg(gr)));
        const bool blocked = gr >= 47 && gr <= 53;
        QCOMPARE(bool(model.flags(i) & Qt::ItemIsEditable), !blocked);
        QCOMPARE(model.data(i).toString() == QLatin1String("X"), blocked);
    }
    QVERIFY(rec.messages.isEmpty());

    // Section 19: the second row page shows the rows of row 6 by state.
    const QList<int> st = f.states(1);
    f.addSpeciality(ModelDb::kOrg, 7, 19, 6, st[0]);
    f.addSpeciality(ModelDb::kOrg, 7, 19, 3, st[0]);
    model.setView({ModelDb::kOrg, kFormId, 7, 19, GridKind::SpecialityRows, 1});
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rowNumber(0), 6);
    QVERIFY(!model.data(model.index(0, 0)).toString().isEmpty());
}

// "1E308" is a number, but two of them make an infinite total, which no package
// could carry: the second is refused before it is stored, and so is a value
// that would carry row 4 (the sum of rows 1-3) beyond the range. The database
// adds a total's rows in key order, so the rule looks at the absolute values:
// 1E308 and -1E308 are refused together too. The message names the total.
void TstSectionModel::valueThatWouldOverflowATotalIsRefused()
{
    ModelDb f;
    const QList<int> bach = f.programmes(62, 3);
    const QList<int> spec = f.programmes(65, 1);
    for (int d : bach)
        f.addSpeciality(ModelDb::kOrg, 1, 4, 1, d);
    f.addSpeciality(ModelDb::kOrg, 1, 4, 2, spec[0]);
    SectionModel model(f.db);
    model.setView({ModelDb::kOrg, kFormId, 1, 4, GridKind::SpecialityRows, 0});
    QCOMPARE(model.rowCount(), 3);
    const int gr40 = model.columnOfField("GR40");
    const QString column = QStringLiteral("«6 курс / всего (графа 40)»");
    ScopedMessageRecorder rec;
    // Accepted in one speciality row, refused in the next: the total of row 01 would overflow.
    QVERIFY(model.setData(model.index(0, gr40), "9,99e307"));
    QVERIFY(rec.messages.isEmpty());
    QVERIFY(!model.setData(model.index(1, gr40), "9,99e307"));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].caption, captionError());
    QCOMPARE(rec.messages[0].text,
             QStringLiteral("Значение не принято - с ним итог строки 01 «Программы бакалавриата» (Раздел 2.1.2) по "
                            "графе %1 вышел бы за допустимые пределы: значения этой графы у специальностей, входящих "
                            "в итог, вместе слишком велики. Введите меньшее значение.")
                 .arg(column));
    QCOMPARE(f.stored(ModelDb::kOrg, 1, 4, 1, bach[1], 40).toDouble(), 0.0);
    // A sum that cancels is refused all the same: in another order it overflows.
    QVERIFY(!model.setData(model.index(1, gr40), "-9,99e307"));
    QCOMPARE(rec.messages.size(), 2);
    QVERIFY(rec.messages[1].text.contains(QStringLiteral("итог строки 01")));
    // Typing over the same cell replaces its value: that total stays in range.
    QVERIFY(model.setData(model.index(0, gr40), "1,7E308"));
    QCOMPARE(rec.messages.size(), 2);
    // Row 2 alone is in range, but row 04 (rows 1-3) would not be, whatever the sign.
    model.setView({ModelDb::kOrg, kFormId, 1, 4, GridKind::SpecialityRows, 1});
    for (const char *text : {"1E308", "-1E308"}) {
        QVERIFY(!model.setData(model.index(0, gr40), text));
        QVERIFY2(rec.messages.last().text.contains(QStringLiteral("итог строки 04 «Всего (сумма строк 01–03)»")) &&
                     rec.messages.last().text.contains(column),
                 qPrintable(rec.messages.last().text));
    }
    QCOMPARE(rec.messages.size(), 4);
    QVERIFY(model.setData(model.index(0, gr40), "-5E306"));
    QCOMPARE(f.stored(ModelDb::kOrg, 1, 4, 2, spec[0], 40).toDouble(), -5e306);
    // The totals written from what was accepted are numbers that read back.
    rewriteDerivedTotals(f.db, ModelDb::kOrg, kFormId, 1);
    QSqlQuery q = f.db.exec("SELECT GR40 FROM T_DATA WHERE ID = ? AND ID_VO = 1 AND ID_SECTION = 4 AND DIC_VAL = 0",
                            {ModelDb::kOrg});
    int totals = 0;
    while (q.next()) {
        QVERIFY2(numtext::survivesG(q.value(0).toDouble()), qPrintable(q.value(0).toString()));
        ++totals;
    }
    QCOMPARE(totals, 3); // rows 1, 2 and 4

    // A total already beyond the range (the rows came from elsewhere) refuses
    // what would make it larger, and takes what makes it smaller.
    f.db.exec("UPDATE T_DATA SET GR40 = 1E308 WHERE ID = ? AND ID_SECTION = 4 AND ID_VO = 1 AND DIC_VAL <> 0",
              {ModelDb::kOrg});
    model.setView({ModelDb::kOrg, kFormId, 1, 4, GridKind::SpecialityRows, 0});
    QVERIFY(!model.setData(model.index(0, gr40), "1,1E308"));
    QCOMPARE(rec.messages.size(), 5);
    QVERIFY(model.setData(model.index(0, gr40), "0"));
    QVERIFY(model.setData(model.index(1, gr40), "-5E307"));
    QCOMPARE(rec.messages.size(), 5);
}

void TstSectionModel::totalsPageLocksDerivedRows()
{
    ModelDb f;
    SectionModel model(f.db);
    // 2.12 totals: row 05 refuses GR6 and takes GR5; row 04 takes every column.
    model.setView({ModelDb::kOrg, kFormId, 1, 19, GridKind::Section, 0});
    const int r5 = model.rowOf(5), r4 = model.rowOf(4), r3 = model.rowOf(3);
    QVERIFY(r5 >= 0 && r4 >= 0 && r3 >= 0);
    const int c5 = model.columnOfField("GR5"), c6 = model.columnOfField("GR6");
    QVERIFY(!(model.flags(model.index(r5, c6)) & Qt::ItemIsEditable));
    QCOMPARE(model.data(model.index(r5, c6)).toString(), QStringLiteral("X"));
    QVERIFY(model.flags(model.index(r5, c5)) & Qt::ItemIsEditable);
    for (int c = 2; c < model.columnCount(); ++c)
        QVERIFY(model.flags(model.index(r4, c)) & Qt::ItemIsEditable);
    // A derived row keeps its value visible on grey.
    f.setValue(ModelDb::kOrg, 1, 19, 3, 0, 5, 12);
    model.reload();
    QCOMPARE(model.data(model.index(r3, c5)).toString(), QStringLiteral("12"));
    QCOMPARE(model.data(model.index(r3, c5), Qt::BackgroundRole).value<QColor>(), SectionModel::blockedColor());
    QVERIFY(!(model.flags(model.index(r3, c5)) & Qt::ItemIsEditable));

    // 2.1.1 totals: nothing is typed in any row.
    model.setView({ModelDb::kOrg, kFormId, 1, 3, GridKind::Section, 0});
    QVERIFY(model.rowCount() > 0);
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            QVERIFY(!(model.flags(model.index(r, c)) & Qt::ItemIsEditable));
    // Its appendix grid is typed freely.
    model.setView({ModelDb::kOrg, kFormId, 1, 3, GridKind::Appendix, 0});
    QVERIFY(model.rowCount() > 0);
    QVERIFY(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
}

void TstSectionModel::followsItsConnection()
{
    ModelDb f;
    SectionModel model(f.db);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setView({ModelDb::kOrg, kFormId, 5, 10, GridKind::Section, 0});
    const int rows = model.rowCount();
    QVERIFY(rows > 0);
    f.setValue(ModelDb::kOrg, 5, 10, 1, 0, 3, 4);

    f.db.disconnect();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    {
        // Meanwhile another program changes the file.
        Database other(QStringLiteral("other"));
        other.connect(f.path());
        other.exec("UPDATE T_DATA SET GR3 = 6 WHERE ID = ? AND ID_ROW = 1 AND ID_SECTION = 10", {ModelDb::kOrg});
        other.exec("DELETE FROM T_DATA WHERE ID = ? AND ID_ROW = 2 AND ID_SECTION = 10", {ModelDb::kOrg});
    }
    ScopedMessageRecorder rec;
    f.db.connect(f.path());
    QCOMPARE(model.rowCount(), rows - 1); // read again, nothing created
    QCOMPARE(model.data(model.index(model.rowOf(1), model.columnOfField("GR3"))).toString(), QStringLiteral("6"));
    QVERIFY(rec.messages.isEmpty());
    model.reload(); // a load of the page creates the row again
    QCOMPARE(model.rowCount(), rows);
}

QTEST_GUILESS_MAIN(TstSectionModel)
#include "tst_sectionmodel.moc"
