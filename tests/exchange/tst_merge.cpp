// Merging a branch package into the head organisation's database: the package is
// read whole and checked first, and a replace happens entirely or not at all.
#include "dbfolder.h"
#include "support/hostilexml.h"

#include "core/errortext.h"
#include "core/messages.h"
#include "core/settings.h"
#include "exchange/datahash.h"
#include "exchange/merge.h"
#include "exchange/package.h"
#include "exchange/ziparchive.h"
#include "core/numtext.h"
#include "data/formrows.h"

#include <QtTest>
#include <algorithm>
#include <functional>

using namespace qira;
using namespace qira::exchange;
using dbtest::DbFolder;

namespace {

const QString kLongFio = QStringLiteral("Константинопольская-Преображенская Александра Владиславовна (исп. обязанности)");

// A branch package as the writer lays it out, for organisation 101.
QString basePackage()
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
               "<Report>\n"
               "  <Service>\n"
               "    <ReportName>dbqira1f</ReportName>\n"
               "    <CodeTemplate>0714380_2019_P</CodeTemplate>\n"
               "    <VersionTemplate>1.0</VersionTemplate>\n"
               "    <Type_DB>1</Type_DB>\n"
               "    <Date>01.10.2019 10:15:00</Date>\n"
               "  </Service>\n"
               "  <Institutions>\n"
               "    <Institution>\n"
               "      <ID>101</ID>\n"
               "      <PARENT_ID>0</PARENT_ID>\n"
               "      <NAME>Филиал «Север» &amp; K°</NAME>\n"
               "      <NAME_FULL>Северный филиал</NAME_FULL>\n"
               "      <OKPO>12345678</OKPO>\n"
               "      <Responsible_Fio>%1</Responsible_Fio>\n"
               "      <Data>01.10.2019</Data>\n"
               "      <OKFS>16</OKFS>\n"
               "      <INN></INN>\n"
               "    </Institution>\n"
               "  </Institutions>\n"
               "  <Data>\n"
               "    <Sections INSTITUTION_ID=\"101\">\n"
               "      <Section ID=\"2\">\n"
               "        <Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\">\n"
               "          <Column Field=\"GR3\">12,5</Column>\n"
               "          <Column Field=\"GR4\">-3</Column>\n"
               "          <Column Field=\"GR5\">1E-5</Column>\n"
               "          <Column Field=\"GR6\">1,5E-7</Column>\n"
               "          <Column Field=\"GR7\">1E15</Column>\n"
               "          <Column Field=\"GR8\"></Column>\n"
               "        </Row>\n"
               "        <Row ID=\"2\" VO=\"0\" DIC_VAL=\"0\">\n"
               "          <Column Field=\"GR3\">0</Column>\n"
               "        </Row>\n"
               "      </Section>\n"
               "      <Section ID=\"2\"/>\n"
               "    </Sections>\n"
               "    <Sections INSTITUTION_ID=\"555\">\n"
               "      <Section ID=\"1\">\n"
               "        <Row ID=\"9\" VO=\"0\" DIC_VAL=\"0\">\n"
               "          <Column Field=\"GR3\">7</Column>\n"
               "        </Row>\n"
               "      </Section>\n"
               "    </Sections>\n"
               "  </Data>\n"
               "</Report>\n")
        .arg(kLongFio);
}

// What the branch writer of branch 101 is given.
exchange::PackageContext branchContext()
{
    exchange::PackageContext ctx;
    ctx.formId = FormId;
    ctx.formCode = FormCode;
    ctx.dbType = 1;
    ctx.instId = 101;
    ctx.zipPassword = dbtest::kZipPassword;
    return ctx;
}

// The branch package the program's own writer makes for branch 101 that has
// no data: its lists of organisations and rows are empty.
QString emptyBranchPackage()
{
    DbFolder branch(QStringLiteral("emptybranch"));
    branch.addInstitution(101, 0, QStringLiteral("Филиал без данных"));
    const exchange::PackageContext ctx = branchContext();
    QStringDecoder fromAnsi("windows-1251");
    const QString xml = fromAnsi.decode(exchange::buildPackageXml(branch.db, ctx, exchange::PackageKind::Branch, nullptr));
    if (!xml.contains(QStringLiteral("<Institutions/>")) || !xml.contains(QStringLiteral("<Data/>")))
        qFatal("the branch writer no longer writes empty lists for a branch without data");
    return xml;
}

// The head organisation 100 with its branch 101 (which has data), and another head 200.
void fillHead(DbFolder &f)
{
    f.addInstitution(100, 100, QStringLiteral("Головная"));
    f.addInstitution(101, 100, QStringLiteral("Филиал старый"));
    f.addInstitution(200, 200, QStringLiteral("Другая головная"));
    f.addRow(100, 1, 1, 1, 0, {{3, 40}});
    f.addRow(101, 1, 1, 1, 0, {{3, 5}, {10, 2}});
    f.addRow(101, 1, 1, 7, 0, {{3, 1}});
    f.addRow(101, 1, 1, 1, 0, {{3, 9}}, 9999); // a row of another form goes with the branch
}

QString writePackage(const DbFolder &f, const QString &xml, const QString &entry = branchEntryName(),
                     const QString &password = dbtest::kZipPassword)
{
    const QString zip = f.file(branchArchiveName());
    QFile::remove(zip);
    writeSingleEntry(zip, entry, dbtest::cp1251(xml), password);
    return zip;
}

} // namespace

class TestMerge : public QObject {
    Q_OBJECT
private slots:
    void numbers_data();
    void numbers();
    void replacesBranchWithPackage();
    void roundTripWithTheBranchPackageWriter();
    void questionWording_data();
    void questionWording();
    void refusals_data();
    void refusals();
    void emptyBranchPackageFromTheWriter();
    void noPasswordSetting();
    void failureAfterDeleteLeavesDatabase();
    void rowsOfTheForm_data();
    void rowsOfTheForm();
    void longNameIsCutInMessages();
    void fieldSizes_data();
    void fieldSizes();
    void documentTypeAnywhere_data();
    void documentTypeAnywhere();
    void totalsOutOfRange_data();
    void totalsOutOfRange();
    void repeatedRowOfAnyOrganisationRefusesTheFile();
    void onlyTheImportedOrganisationIsJudged_data();
    void onlyTheImportedOrganisationIsJudged();
    void questionCutsTheDatabaseName();
    void oversizedPackage_data();
    void oversizedPackage();
    void noBranches();
    void stepsInTheClerksOrder();
    void rowsBeyondTheFormsPlaces_data();
    void rowsBeyondTheFormsPlaces();
};

void TestMerge::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << "42" << true << 42.0;
    QTest::newRow("comma") << "12,5" << true << 12.5;
    QTest::newRow("negative") << "-3" << true << -3.0;
    QTest::newRow("tiny") << "1E-5" << true << 1e-5;
    QTest::newRow("tiny fraction") << "1,5E-7" << true << 1.5e-7;
    QTest::newRow("huge") << "1E15" << true << 1e15;
    QTest::newRow("huge fraction") << "1,23456789012345E20" << true << 1.23456789012345e20;
    QTest::newRow("empty is 0") << "" << true << 0.0;
    QTest::newRow("point") << "12.5" << false << 0.0;
    QTest::newRow("two commas") << "1,2,3" << false << 0.0;
    QTest::newRow("blank inside") << "1 000" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("plus") << "+5" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("overflow") << "1E400" << false << 0.0;
    // The writer writes DBL_MAX as 1,79769313486232E308, which no longer reads:
    // such a value could be merged but never sent on.
    QTest::newRow("largest double") << "1,7976931348623157E308" << false << 0.0;
    QTest::newRow("largest double, negative") << "-1,7976931348623157E308" << false << 0.0;
    QTest::newRow("largest 15 digits") << "1,79769313486231E308" << true << 1.79769313486231e308;
    // Only a value the next package carries exactly: its general form (15
    // significant digits) reads back as the value itself.
    QTest::newRow("16 digits") << "1234567890123456" << false << 0.0;
    QTest::newRow("16 digits, negative") << "-1234567890123456" << false << 0.0;
    QTest::newRow("20 decimals") << "0,12345678901234567890" << false << 0.0;
    QTest::newRow("0,1 + 0,2 as a double sums it") << "0,30000000000000004" << false << 0.0;
    QTest::newRow("16 digits in the exponent form") << "1,234567890123456E20" << false << 0.0;
    QTest::newRow("15 digits") << "123456789012345" << true << 123456789012345.0;
    QTest::newRow("15 digits of a fraction") << "0,123456789012346" << true << 0.123456789012346;
    QTest::newRow("1E15 less a tenth") << "999999999999999,9" << false << 0.0;
    QTest::newRow("zeros beyond 15 digits: the same value") << "1,50000000000000000000" << true << 1.5;
    QTest::newRow("smallest subnormal as written") << "4,94065645841247E-324" << true << 5e-324;
    QTest::newRow("smallest subnormal, more digits") << "4,9406564584124654E-324" << true << 5e-324;
    QTest::newRow("bare exponent") << "E5" << false << 0.0;
    QTest::newRow("comma without digits") << "5," << false << 0.0;
}

void TestMerge::numbers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const std::optional<double> v = parsePackageNumber(text);
    QCOMPARE(v.has_value(), ok);
    if (!ok)
        return;
    QCOMPARE(*v, value);
    // Accepted, stored and sent on: the branch writer's package carries the
    // value, and the merge reads it back unchanged.
    DbFolder branch(QStringLiteral("numberbranch"));
    branch.addInstitution(101, 0, QStringLiteral("Филиал"));
    branch.addRow(101, 0, 2, 1, 0, {{3, *v}});
    branch.addRow(101, 0, 2, 2, 0, {{3, 1}}); // the branch has data whatever the value's sign
    const exchange::PackageContext ctx = branchContext();
    const BranchPackage pkg = parseBranchPackageXml(
        exchange::buildPackageXml(branch.db, ctx, exchange::PackageKind::Branch, nullptr), FormCode,
        packageRowLimit(branch.db, FormId));
    QCOMPARE(pkg.rows.size(), 2);
    QCOMPARE(pkg.rows[0].row, 1);
    QCOMPARE(pkg.rows[0].values.at(0), *v);
}

void TestMerge::replacesBranchWithPackage()
{
    DbFolder f;
    fillHead(f);
    const QString zip = writePackage(f, basePackage());
    ScopedMessageRecorder rec;
    QVERIFY(mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100));

    QCOMPARE(rec.messages.size(), 2);
    QCOMPARE(rec.messages[0].caption, captionMessage());
    QCOMPARE(rec.messages[0].icon, MsgIcon::Warning);
    QCOMPARE(rec.messages[0].text, QStringLiteral("В БД уже есть данные по: Филиал старый\r\n"
                                                  "Заменить его данными: Филиал «Север» & K°?"));
    QCOMPARE(rec.messages[1].text, QStringLiteral("Филиал «Север» & K° заменен в БД"));
    QCOMPARE(rec.messages[1].icon, MsgIcon::Information);

    QSqlQuery inst = f.db.exec(QStringLiteral(
        "SELECT PARENT_ID, NAME, NAME_FULL, OKPO, Responsible_Fio, Data, OKFS, INN FROM T_INSTITUTION WHERE ID = 101"));
    QVERIFY(inst.next());
    QCOMPARE(inst.value(0).toInt(), 100);
    QCOMPARE(inst.value(1).toString(), QStringLiteral("Филиал «Север» & K°"));
    QCOMPARE(inst.value(2).toString(), QStringLiteral("Северный филиал"));
    QCOMPARE(inst.value(3).toString(), QStringLiteral("12345678"));
    QCOMPARE(inst.value(4).toString(), kLongFio); // kept whole
    QCOMPARE(inst.value(5).toString(), QStringLiteral("2019-10-01"));
    QCOMPARE(inst.value(6).toInt(), 16);
    QVERIFY(inst.value(7).isNull());

    QSqlQuery rows = f.db.exec(QStringLiteral("SELECT ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4, GR5, GR6, "
                                              "GR7, GR8, GR63 FROM T_DATA WHERE ID = 101 ORDER BY ID_ROW"));
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), FormId);
    QCOMPARE(rows.value(1).toInt(), 0);
    QCOMPARE(rows.value(3).toInt(), 1);
    QCOMPARE(rows.value(5).toDouble(), 12.5);
    QCOMPARE(rows.value(6).toDouble(), -3.0);
    QCOMPARE(rows.value(7).toDouble(), 1e-5);
    QCOMPARE(rows.value(8).toDouble(), 1.5e-7);
    QCOMPARE(rows.value(9).toDouble(), 1e15);
    QCOMPARE(rows.value(10).toDouble(), 0.0); // an empty Column is 0
    QCOMPARE(rows.value(11).toDouble(), 0.0);
    QVERIFY(rows.next());
    QCOMPARE(rows.value(1).toInt(), 0);
    QCOMPARE(rows.value(3).toInt(), 2);
    QVERIFY(!rows.next()); // the old rows, of every form, are gone
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID = 101")).toInt(), 2);
    // The other organisation of the package is not imported; the rest of the database stays.
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID = 555")).toInt(), 0);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM T_INSTITUTION WHERE ID = 555")).toInt(), 0);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = 100")).toDouble(), 40.0);

    // Merging the same package again gives the same state.
    const QString once = f.dump();
    QVERIFY(mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(f.dump(), once);
}

void TestMerge::roundTripWithTheBranchPackageWriter()
{
    // The branch's own database writes its package ...
    DbFolder branch(QStringLiteral("branchdb"));
    branch.addInstitution(101, 0, QStringLiteral("Филиал «Юг»"));
    branch.db.exec(QStringLiteral("UPDATE T_INSTITUTION SET OKPO = ?, Responsible_Fio = ?, Data = ?, OKFS = ? "
                                  "WHERE ID = 101"),
                   {QStringLiteral("87654321"), kLongFio, QStringLiteral("2019-09-30"), 16});
    // The package carries the data columns of each section: the rows use the
    // section of the form with the most of them.
    const int section = branch.db.scalar(QStringLiteral(
        "SELECT ID_SECTION FROM T_FORM_COL WHERE ID_FORM = ? AND ID_Type_Col = 2 GROUP BY ID_SECTION "
        "ORDER BY count(*) DESC, ID_SECTION LIMIT 1"), {FormId}).toInt();
    QList<int> cols;
    {
        QSqlQuery q = branch.db.exec(QStringLiteral("SELECT Field FROM T_FORM_COL WHERE ID_FORM = ? AND ID_SECTION = ? "
                                                    "AND ID_Type_Col = 2 ORDER BY ID_COLUMN_NUM"), {FormId, section});
        while (q.next())
            cols << q.value(0).toString().mid(2).toInt();
    }
    QVERIFY(cols.size() >= 6);
    branch.addRow(101, 1, section, 1, 0,
                  {{cols[0], 12.5}, {cols[1], 1e-5}, {cols[2], 1.5e-7}, {cols[3], 1e15}, {cols.last(), 0.35}});
    branch.addRow(101, 3, section, 2, 0, {{cols[0], 7}, {cols[5], -2}});
    branch.addRow(101, 1, section, 3, 0, {});
    exchange::PackageContext ctx;
    ctx.formId = FormId;
    ctx.formCode = FormCode;
    ctx.dbType = 1;
    ctx.instId = 101;
    ctx.parentId = 0;
    ctx.zipPassword = dbtest::kZipPassword;
    QTemporaryDir out;
    QCOMPARE(exchange::writeBranchPackage(branch.db, ctx, out.path()), QStringLiteral("dbqira1f"));
    const QString zip = QDir(out.path()).filePath(branchArchiveName());
    const QString sourceHash = exchange::md5Hex(exchange::dataHashText(branch.db, 101, exchange::kHashOneInst, FormId));
    QVERIFY(!exchange::dataHashText(branch.db, 101, exchange::kHashOneInst, FormId).isEmpty());

    // ... and the head organisation's database merges it.
    DbFolder head(QStringLiteral("headdb"));
    fillHead(head);
    ScopedMessageRecorder rec;
    QVERIFY(mergeBranchPackage(head.db, zip, dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 2);

    auto rowsOf = [](Database &db) {
        QStringList out;
        QSqlQuery q = db.exec(QStringLiteral("SELECT * FROM T_DATA WHERE ID = 101 "
                                             "ORDER BY ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL"));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << q.value(i).toString();
            out << cells.join('|');
        }
        return out;
    };
    QCOMPARE(rowsOf(head.db), rowsOf(branch.db));
    auto instOf = [](Database &db) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT * FROM T_INSTITUTION WHERE ID = 101"));
        QStringList cells;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.record().fieldName(i) == QLatin1String("PARENT_ID") ? QString() : q.value(i).toString());
        return cells;
    };
    QCOMPARE(instOf(head.db), instOf(branch.db));
    QCOMPARE(head.db.scalar(QStringLiteral("SELECT PARENT_ID FROM T_INSTITUTION WHERE ID = 101")).toInt(), 100);
    QCOMPARE(exchange::md5Hex(exchange::dataHashText(head.db, 101, exchange::kHashOneInst, FormId)), sourceHash);
}

void TestMerge::questionWording_data()
{
    QTest::addColumn<QList<int>>("columns"); // value columns holding 1 in the branch's one row
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("hasData");
    QTest::newRow("GR3") << QList<int>{3} << 0 << true;
    QTest::newRow("GR35") << QList<int>{35} << 0 << true;
    QTest::newRow("GR36 only") << QList<int>{36} << 0 << false;
    QTest::newRow("GR63 only") << QList<int>{63} << 0 << false;
    QTest::newRow("another form counts") << QList<int>{3} << 9999 << true;
    QTest::newRow("zeros") << QList<int>{} << 0 << false;
}

void TestMerge::questionWording()
{
    QFETCH(QList<int>, columns);
    QFETCH(int, form);
    QFETCH(bool, hasData);
    DbFolder f;
    f.addInstitution(100, 100, QStringLiteral("Головная"));
    f.addInstitution(101, 300, QStringLiteral("Филиал под другой головной"));
    QMap<int, double> values;
    for (int c : columns)
        values.insert(c, 1);
    f.addRow(101, 1, 1, 1, 0, values, form);
    const QString before = f.dump();
    const QString zip = writePackage(f, basePackage());

    ScopedMessageRecorder rec;
    rec.answers << No;
    QVERIFY(!mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, mergeQuestionText(hasData, QStringLiteral("Филиал под другой головной"),
                                                     QStringLiteral("Филиал «Север» & K°")));
    QCOMPARE(rec.messages[0].buttons, MsgButtons(Yes | No));
    QCOMPARE(f.dump(), before); // No changes nothing

    // Yes: the branch recorded under another head comes under the selected one.
    rec.clear();
    QVERIFY(mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT PARENT_ID FROM T_INSTITUTION WHERE ID = 101")).toInt(), 100);
}

void TestMerge::refusals_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("zipCut");      // >0: the archive cut to this many bytes; -1: no ZIP at all
    QTest::addColumn<QString>("message"); // the whole message, or a part of it after '~'
    QTest::addColumn<int>("icon");

    const QString base = basePackage();
    const QString pw = dbtest::kZipPassword;
    const QString entry = branchEntryName();
    const int warn = int(MsgIcon::Warning), err = int(MsgIcon::Error);
    auto with = [&](const QString &from, const QString &to) {
        QString s = base;
        Q_ASSERT(s.contains(from));
        return s.replace(from, to);
    };

    QTest::newRow("wrong template") << with("0714380_2019_P", "0714380_2018_P") << entry << pw << 0
                                    << mergeTemplateText() << warn;
    QTest::newRow("no template") << with("<CodeTemplate>0714380_2019_P</CodeTemplate>", "") << entry << pw << 0
                                 << mergeTemplateText() << warn;
    QTest::newRow("ministry package")
        << with("<INN></INN>", "<INN>7701000000</INN>\n      <Hash>0cc175b9c0f1b6a831c399e269772661</Hash>")
        << QStringLiteral("Minobr_2019_7701000000_20191001.xml") << pw << 0 << QStringLiteral("~dbqira1f.xml") << err;
    QTest::newRow("ministry document under the branch name")
        << with("<INN></INN>", "<INN>7701000000</INN>\n      <Hash>0cc175b9c0f1b6a831c399e269772661</Hash>")
        << entry << pw << 0 << QStringLiteral("~<Hash>") << err;
    QTest::newRow("truncated zip") << base << entry << pw << 200 << QStringLiteral("~Пакет филиала не прочитан") << err;
    QTest::newRow("no zip") << base << entry << pw << -1 << QStringLiteral("~Пакет филиала не прочитан") << err;
    QTest::newRow("wrong password") << base << entry << QStringLiteral("другой") << 0
                                    << QStringLiteral("~Пакет филиала не прочитан") << err;
    QTest::newRow("unknown field") << with("Field=\"GR7\"", "Field=\"GR64\"") << entry << pw << 0
                                   << QStringLiteral("~GR64") << err;
    QTest::newRow("field as SQL") << with("Field=\"GR7\"", "Field=\"GR7=0;DROP TABLE T_DATA\"") << entry << pw << 0
                                  << QStringLiteral("~DROP TABLE") << err;
    QTest::newRow("unknown organisation field") << with("<OKFS>16</OKFS>", "<OKFS2>16</OKFS2>") << entry << pw << 0
                                                << QStringLiteral("~OKFS2") << err;
    QTest::newRow("unknown element") << with("<Section ID=\"2\"/>", "<Part ID=\"2\"/>") << entry << pw << 0
                                     << QStringLiteral("~<Part>") << err;
    QTest::newRow("bad number point") << with("12,5", "12.5") << entry << pw << 0 << QStringLiteral("~12.5") << err;
    QTest::newRow("bad number text") << with("-3", "минус три") << entry << pw << 0 << QStringLiteral("~минус три")
                                     << err;
    QTest::newRow("bad integer") << with("<OKFS>16</OKFS>", "<OKFS>16,5</OKFS>") << entry << pw << 0
                                 << QStringLiteral("~16,5") << err;
    QTest::newRow("bad date") << with("<Data>01.10.2019</Data>", "<Data>31.02.2019</Data>") << entry << pw << 0
                              << QStringLiteral("~31.02.2019") << err;
    QTest::newRow("missing row attribute") << with("<Row ID=\"2\" VO=\"0\" DIC_VAL=\"0\">", "<Row ID=\"2\" DIC_VAL=\"0\">")
                                           << entry << pw << 0 << QStringLiteral("~VO") << err;
    QTest::newRow("duplicate row") << with("<Row ID=\"2\" VO=\"0\"", "<Row ID=\"1\" VO=\"0\"") << entry << pw << 0
                                   << QStringLiteral("~повторяется") << err;
    QTest::newRow("duplicate column") << with("Field=\"GR4\"", "Field=\"GR3\"") << entry << pw << 0
                                      << QStringLiteral("~повторяется") << err;
    QTest::newRow("malformed xml") << base.left(base.indexOf("</Data>")) << entry << pw << 0
                                   << QStringLiteral("~Пакет филиала не прочитан") << err;
    // The package format has no document type: a DTD is refused whatever it declares.
    const QString doctype = QStringLiteral("<!DOCTYPE Report [<!ENTITY xxe SYSTEM \"file:///etc/hostname\">]>\n");
    const QString prolog = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n");
    QTest::newRow("external entity as the name")
        << with(prolog, prolog + doctype).replace("<NAME>Филиал «Север» &amp; K°</NAME>", "<NAME>&xxe;</NAME>")
        << entry << pw << 0 << QStringLiteral("~DOCTYPE") << err;
    QTest::newRow("external entity inside a number")
        << with(prolog, prolog + doctype).replace(">12,5<", ">1&xxe;5<") << entry << pw << 0
        << QStringLiteral("~DOCTYPE") << err;
    QTest::newRow("internal entity")
        << with(prolog, prolog + "<!DOCTYPE Report [<!ENTITY n \"99\">]>\n").replace(">12,5<", ">&n;<") << entry
        << pw << 0 << QStringLiteral("~DOCTYPE") << err;
    QTest::newRow("document type alone") << with(prolog, prolog + "<!DOCTYPE Report>\n") << entry << pw << 0
                                         << QStringLiteral("~DOCTYPE") << err;
    QTest::newRow("undeclared entity") << with(">12,5<", ">1&xxe;5<") << entry << pw << 0
                                       << QStringLiteral("~Пакет филиала не прочитан, данные БД не изменены - ") << err;
    // XML errors in Russian first, the parser's own words after them.
    QTest::newRow("cut document in Russian") << base.left(base.indexOf("</Data>")) << entry << pw << 0
                                             << QStringLiteral("~Файл оборван: документ XML не закончен") << err;
    QTest::newRow("largest double") << with(">12,5<", ">1,7976931348623157E308<") << entry << pw << 0
                                    << QStringLiteral("~1,7976931348623157E308") << err;
    // Rows the form has no place for; the first one is named.
    const QString row1 = QStringLiteral("<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\">");
    QTest::newRow("section 999") << with("<Section ID=\"2\">\n        " + row1, "<Section ID=\"999\">\n        " + row1)
                                 << entry << pw << 0
                                 << QStringLiteral("~строка 1 раздела 999 (форма обучения 0, код 0) не предусмотрена "
                                                   "формой - раздел 999 не входит в форму")
                                 << err;
    QTest::newRow("form of study 42") << with(row1, "<Row ID=\"1\" VO=\"42\" DIC_VAL=\"0\">") << entry << pw << 0
                                      << QStringLiteral("~в разделе 2 нет формы обучения 42") << err;
    QTest::newRow("form of study in an unsplit section")
        << with(row1, "<Row ID=\"1\" VO=\"1\" DIC_VAL=\"0\">") << entry << pw << 0
        << QStringLiteral("~в разделе 2 нет формы обучения 1") << err;
    QTest::newRow("row 30000") << with(row1, "<Row ID=\"30000\" VO=\"0\" DIC_VAL=\"0\">") << entry << pw << 0
                               << QStringLiteral("~в разделе 2 нет строки 30000") << err;
    QTest::newRow("negative code") << with(row1, "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"-5\">") << entry << pw << 0
                                   << QStringLiteral("~нет страницы строк 1 со специальностями (код -5)") << err;
    // A value in a column its section does not have: the section's columns are
    // the ones a package carries, so it would count in the hash and go nowhere.
    QTest::newRow("column 50 in section 2")
        << with("<Column Field=\"GR8\"></Column>", "<Column Field=\"GR50\">777</Column>") << entry << pw << 0
        << QStringLiteral("Пакет филиала не принят: в строке 1 раздела 2 (форма обучения 0, код 0) заполнена графа "
                          "GR50 - в разделе 2 нет такой графы, её значение не вошло бы в пакет для министерства, а "
                          "контрольную сумму организации изменило бы. Данные БД не изменены.")
        << err;
    QTest::newRow("negative tiny value in a column of another section")
        << with("<Section ID=\"2\"/>", "<Section ID=\"3\"><Row ID=\"5\" VO=\"1\" DIC_VAL=\"0\">"
                                        "<Column Field=\"GR3\">-1E-300</Column></Row></Section>")
        << entry << pw << 0 << QStringLiteral("~в строке 5 раздела 3 (форма обучения 1, код 0) заполнена графа GR3")
        << err;
    // A package without organisations, in every order and shape of its lists;
    // the first is what the branch writer makes for a branch without data.
    const QString noOrganisation = QStringLiteral("~в пакете нет ни одной организации");
    QTest::newRow("empty package as the branch writer makes it")
        << emptyBranchPackage() << entry << pw << 0 << noOrganisation << err;
    const qsizetype instFrom = base.indexOf("  <Institutions>"), instTo = base.indexOf("\n  <Data>\n") + 1;
    const QString institutionsEmptied = QString(base).replace(instFrom, instTo - instFrom, "  <Institutions/>\n");
    QTest::newRow("no organisations, rows of one")
        << institutionsEmptied << entry << pw << 0 << noOrganisation << err;
    QTest::newRow("no organisations, open and closed list")
        << QString(base).replace(instFrom, instTo - instFrom, "  <Institutions>\n  </Institutions>\n") << entry << pw
        << 0 << noOrganisation << err;
    {
        // The rows before the (empty) list of organisations.
        QString dataFirst = institutionsEmptied;
        dataFirst.remove("  <Institutions/>\n");
        dataFirst.replace("</Data>\n", "</Data>\n  <Institutions/>\n");
        QTest::newRow("no organisations, after the rows") << dataFirst << entry << pw << 0 << noOrganisation << err;
    }
    QTest::newRow("no organisations, no rows, Data first")
        << QString(emptyBranchPackage()).replace("  <Institutions/>\n  <Data/>", "  <Data/>\n  <Institutions/>")
        << entry << pw << 0 << noOrganisation << err;
    QTest::newRow("unknown branch") << with("<ID>101</ID>", "<ID>777</ID>") << entry << pw << 0
                                    << mergeUnknownBranchText() << err;
    QTest::newRow("head organisation's package") << with("<ID>101</ID>", "<ID>100</ID>") << entry << pw << 0
                                                 << mergeUnknownBranchText() << err;
}

void TestMerge::refusals()
{
    QFETCH(QString, xml);
    QFETCH(QString, entry);
    QFETCH(QString, password);
    QFETCH(int, zipCut);
    QFETCH(QString, message);
    QFETCH(int, icon);

    DbFolder f;
    fillHead(f);
    const QString before = f.dump();
    const QString zip = writePackage(f, xml, entry, password);
    if (zipCut != 0) {
        QFile file(zip);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        file.resize(0);
        file.seek(0);
        file.write(zipCut > 0 ? bytes.left(zipCut) : QByteArray("это не архив ZIP").repeated(20));
    }

    ScopedMessageRecorder rec;
    QVERIFY(!mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    if (message.startsWith('~'))
        QVERIFY2(rec.messages[0].text.contains(message.mid(1)), qPrintable(rec.messages[0].text));
    else
        QCOMPARE(rec.messages[0].text, message);
    QCOMPARE(int(rec.messages[0].icon), icon);
    // The archive's own sentence and the merge's are joined by one full stop.
    QVERIFY2(!rec.messages[0].text.contains(QStringLiteral("..")), qPrintable(rec.messages[0].text));
    QCOMPARE(f.dump(), before);
}

void TestMerge::emptyBranchPackageFromTheWriter()
{
    // The archive exactly as a branch without data sends it, through the
    // merge as the developer tool and the menu command run it.
    DbFolder branch(QStringLiteral("emptybranch"));
    branch.addInstitution(101, 0, QStringLiteral("Филиал без данных"));
    const exchange::PackageContext ctx = branchContext();
    QTemporaryDir out;
    QCOMPARE(exchange::writeBranchPackage(branch.db, ctx, out.path()), branchPackageName());
    const QString zip = QDir(out.path()).filePath(branchArchiveName());

    DbFolder head;
    fillHead(head);
    const QString before = head.dump();
    ScopedMessageRecorder rec;
    QVERIFY(!mergeBranchPackage(head.db, zip, dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].icon, MsgIcon::Error);
    QVERIFY2(rec.messages[0].text.startsWith(QStringLiteral("Пакет филиала не прочитан: в пакете нет ни одной "
                                                            "организации")),
             qPrintable(rec.messages[0].text));
    QCOMPARE(head.dump(), before);

    // The functions the merge window calls refuse an organisation the package
    // does not have instead of reading past its list.
    BranchPackage none;
    QVERIFY_THROWS_EXCEPTION(MergeError, checkPackageRows(head.db, none, FormId, 0));
    QVERIFY_THROWS_EXCEPTION(MergeError, checkInstitutionFields(head.db, none, -1));
    QVERIFY_THROWS_EXCEPTION(MergeError, replaceBranch(head.db, none, 0, 101, 100, FormId));
    QCOMPARE(importedInstitution(none, loadBranches(head.db)), -1);
    QCOMPARE(head.dump(), before);
}

void TestMerge::noPasswordSetting()
{
    DbFolder f;
    fillHead(f);
    const QString before = f.dump();
    const QString zip = writePackage(f, basePackage(), branchEntryName(), dbtest::kZipPassword);
    ScopedMessageRecorder rec;
    QVERIFY(!mergeBranchPackage(f.db, zip, QString(), FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, qira::Settings::missingMessage(QStringLiteral("ZipPassword")));
    QCOMPARE(f.dump(), before);
}

void TestMerge::failureAfterDeleteLeavesDatabase()
{
    DbFolder f;
    fillHead(f);
    const QString before = f.dump();
    const BranchPackage pkg = readBranchPackage(writePackage(f, basePackage()), dbtest::kZipPassword, FormCode,
                                                packageRowLimit(f.db, FormId));
    QCOMPARE(pkg.institutions.size(), 1);
    QCOMPARE(pkg.rows.size(), 2); // organisation 555's row is not kept: it never comes in
    bool deleted = false;
    QVERIFY_THROWS_EXCEPTION(DbError, replaceBranch(f.db, pkg, 0, 101, 100, FormId, [&] {
        deleted = f.db.scalar(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID = 101")).toInt() == 0;
        throw DbError(QStringLiteral("диск заполнен"));
    }));
    QVERIFY(deleted); // the failure came after the branch's rows were gone
    QCOMPARE(f.db.transactionDepth(), 0);
    QCOMPARE(f.dump(), before);

    // A failing insert (a row the key refuses) is undone the same way.
    BranchPackage clash = pkg;
    clash.rows.append(clash.rows.first());
    QVERIFY_THROWS_EXCEPTION(DbError, replaceBranch(f.db, clash, 0, 101, 100, FormId));
    QCOMPARE(f.dump(), before);

    // The database's own refusal of a row reaches the clerk with a Russian
    // sentence first, the driver's English after it.
    f.db.exec(QStringLiteral("CREATE TRIGGER T_REFUSE BEFORE INSERT ON T_DATA "
                             "BEGIN SELECT RAISE(ABORT, 'CHECK constraint failed: GR3 = 0'); END"));
    const QString withTrigger = f.dump();
    try {
        replaceBranch(f.db, pkg, 0, 101, 100, FormId);
        QFAIL("imported");
    } catch (const DbError &e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("Запись нарушает правила базы данных (")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("CHECK constraint failed")), qPrintable(e.text()));
    }
    QCOMPARE(f.dump(), withTrigger);
}

void TestMerge::rowsOfTheForm_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("vo");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("code"); // a number, or "bachelor"/"master": an entry of that classifier
    QTest::addColumn<QString>("fault"); // empty: accepted
    QTest::newRow("plain row of section 1") << 1 << 0 << 3 << "0" << "";
    QTest::newRow("appendix row of section 3") << 3 << 1 << 5 << "0" << "";
    QTest::newRow("total row of section 4") << 4 << 5 << 4 << "0" << "";
    QTest::newRow("speciality on bachelor page") << 4 << 1 << 1 << "bachelor" << "";
    QTest::newRow("master speciality on master page") << 4 << 3 << 3 << "master" << "";
    QTest::newRow("state on row page 6 of 2.12") << 19 << 7 << 6 << "state" << "";
    QTest::newRow("section 13: only full-time") << 13 << 3 << 1 << "0" << "в разделе 13 нет формы обучения 3";
    QTest::newRow("section 5: external") << 5 << 7 << 1 << "0" << "";
    QTest::newRow("section 4: no external") << 4 << 7 << 1 << "0" << "в разделе 4 нет формы обучения 7";
    QTest::newRow("speciality off the row pages") << 4 << 1 << 4 << "bachelor"
                                                  << "в разделе 4 нет страницы строк 4";
    QTest::newRow("master code on bachelor page") << 4 << 1 << 1 << "master"
                                                  << "не входит в классификатор раздела";
    QTest::newRow("unknown code") << 4 << 1 << 1 << "987654" << "код 987654 строки 1 раздела 4 не входит";
    QTest::newRow("speciality in a plain section") << 9 << 1 << 1 << "bachelor" << "в разделе 9 нет страницы строк";
}

void TestMerge::rowsOfTheForm()
{
    QFETCH(int, section);
    QFETCH(int, vo);
    QFETCH(int, row);
    QFETCH(QString, code);
    QFETCH(QString, fault);
    DbFolder f;
    auto firstOf = [&f](const QString &query, const QVariantList &params, const QVariantList &notIn = {}) {
        QSqlQuery q = f.db.callSaved(query, params);
        QList<qint64> ids;
        while (q.next())
            ids << q.value(q.record().indexOf("ID_DIC")).toLongLong();
        if (!notIn.isEmpty()) {
            QSqlQuery other = f.db.callSaved(query, notIn);
            while (other.next())
                ids.removeAll(other.value(other.record().indexOf("ID_DIC")).toLongLong());
        }
        return ids.isEmpty() ? qint64(-1) : ids.first();
    };
    qint64 dic = code.toLongLong();
    if (code == "bachelor")
        dic = firstOf("Q_DIC_NPS", {1, 2, 62}, {1, 2, 68});
    else if (code == "master")
        dic = firstOf("Q_DIC_NPS", {1, 2, 68}, {1, 2, 62});
    else if (code == "state")
        dic = firstOf("Q_Republic_Str", {});
    QVERIFY(dic > 0 || code.toLongLong() == dic);

    QString xml = basePackage();
    xml.replace("<Section ID=\"2\"/>", QStringLiteral("<Section ID=\"%1\"><Row ID=\"%2\" VO=\"%3\" DIC_VAL=\"%4\"/></Section>")
                                             .arg(section).arg(row).arg(vo).arg(dic));
    const BranchPackage pkg = parseBranchPackageXml(dbtest::cp1251(xml), FormCode, packageRowLimit(f.db, FormId));
    try {
        checkPackageRows(f.db, pkg, FormId, 0);
        QVERIFY2(fault.isEmpty(), "accepted a row the form has no place for");
    } catch (const MergeError &e) {
        QVERIFY2(!fault.isEmpty() && e.text().contains(fault), qPrintable(e.text()));
        QVERIFY(e.text().contains(QStringLiteral("строка %1 раздела %2").arg(row).arg(section)));
    }
}

// Speciality rows are summed into their section's totals on the head's side,
// in the database's key order, not the package's: a package is refused when
// the absolute values of a total's addends add up beyond the range, so that
// no order of addition can overflow.
void TestMerge::totalsOutOfRange_data()
{
    QTest::addColumn<QStringList>("rows"); // "row:page level:code index:value" of section 4, full-time
    QTest::addColumn<QString>("fault");
    QTest::newRow("in range") << QStringList{"1:62:0:9E307", "2:65:0:-8E307"} << "";
    QTest::newRow("largest single value") << QStringList{"1:62:0:1,79769313486231E308"} << "";
    QTest::newRow("many addends just in range")
        << QStringList{"1:62:0:4,4E307", "1:62:1:4,4E307", "1:62:2:-4,4E307", "3:68:0:4,4E307"} << "";
    QTest::newRow("row 1 overflows") << QStringList{"1:62:0:1E308", "1:62:1:1E308"}
                                     << "итог строки 1 раздела 4 (форма обучения 1) по графе GR5";
    QTest::newRow("row 4 overflows") << QStringList{"1:62:0:1E308", "2:65:0:1E308"}
                                     << "итог строки 4 раздела 4 (форма обучения 1) по графе GR5";
    // 1E308, -1E308, 1E308 sum to 1E308 in this order, to an infinity in others.
    QTest::newRow("order that sums finite") << QStringList{"1:62:0:1E308", "1:62:1:-1E308", "1:62:2:1E308"}
                                            << "итог строки 1 раздела 4 (форма обучения 1) по графе GR5";
    QTest::newRow("order that overflows") << QStringList{"1:62:0:1E308", "1:62:1:1E308", "1:62:2:-1E308"}
                                          << "итог строки 1 раздела 4 (форма обучения 1) по графе GR5";
    QTest::newRow("cancelling pair") << QStringList{"1:62:0:1E308", "1:62:1:-1E308"}
                                     << "итог строки 1 раздела 4 (форма обучения 1) по графе GR5";
    QTest::newRow("row 4 from cancelling rows") << QStringList{"1:62:0:-1E308", "3:68:0:1E308"}
                                                << "итог строки 4 раздела 4 (форма обучения 1) по графе GR5";
    QTest::newRow("many addends just beyond")
        << QStringList{"1:62:0:4,5E307", "1:62:1:4,5E307", "1:62:2:-4,5E307", "3:68:0:4,5E307"}
        << "итог строки 4 раздела 4 (форма обучения 1) по графе GR5";
}

void TestMerge::totalsOutOfRange()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, fault);
    DbFolder f;
    auto codes = [&f](int level) {
        QList<int> out;
        QSqlQuery q = f.db.callSaved("Q_DIC_NPS", {1, 2, level});
        while (q.next())
            out << q.value(q.record().indexOf("ID_DIC")).toInt();
        return out;
    };
    QString section;
    QMap<QString, QList<double>> addends; // total row -> its addends
    for (const QString &r : rows) {
        const QStringList p = r.split(':');
        const QList<int> dics = codes(p[1].toInt());
        QVERIFY(dics.size() > p[2].toInt());
        section += QStringLiteral("<Row ID=\"%1\" VO=\"1\" DIC_VAL=\"%2\"><Column Field=\"GR5\">%3</Column></Row>")
                       .arg(p[0])
                       .arg(dics[p[2].toInt()])
                       .arg(p[3]);
        const double v = *parsePackageNumber(p[3]);
        addends[p[0]] << v;
        addends["4"] << v;
    }
    QString xml = basePackage();
    xml.replace("<Section ID=\"2\"/>", "<Section ID=\"4\">" + section + "</Section>");
    const BranchPackage pkg = parseBranchPackageXml(dbtest::cp1251(xml), FormCode, packageRowLimit(f.db, FormId));
    try {
        checkPackageRows(f.db, pkg, FormId, 0);
        QVERIFY2(fault.isEmpty(), "accepted");
    } catch (const MergeError &e) {
        QVERIFY2(!fault.isEmpty() && e.text().contains(fault), qPrintable(e.text()));
        QVERIFY(e.text().contains(QStringLiteral(" - ")));
        return;
    }
    // Accepted: every order of addition gives totals that survive the package's text.
    for (QList<double> values : std::as_const(addends)) {
        std::sort(values.begin(), values.end());
        do {
            double sum = 0;
            for (double v : values) {
                sum += v;
                QVERIFY2(numtext::survivesG(sum), qPrintable(QString::number(sum)));
            }
        } while (std::next_permutation(values.begin(), values.end()));
    }
}

// A row repeated is a fault of the file itself, under whichever organisation it
// stands: the package is refused, naming the first repetition and its line.
void TestMerge::repeatedRowOfAnyOrganisationRefusesTheFile()
{
    DbFolder f;
    fillHead(f);
    const QString other = QStringLiteral("<Sections INSTITUTION_ID=\"555\">");
    const QString base = basePackage();
    QVERIFY(base.contains(other));
    const QString row = QStringLiteral("<Row ID=\"8\" VO=\"0\" DIC_VAL=\"0\"/>");
    QString xml = base;
    xml.replace(other, other + QStringLiteral("<Section ID=\"1\">") + row + QStringLiteral("\n") + row
                           + QStringLiteral("\n<Row ID=\"9\" VO=\"0\" DIC_VAL=\"0\"/>\n<Row ID=\"9\" VO=\"0\" "
                                            "DIC_VAL=\"0\"/></Section>"));
    const int line = int(xml.left(xml.indexOf(row + QStringLiteral("\n") + row)).count(u'\n')) + 2;
    const QString before = f.dump();
    ScopedMessageRecorder rec;
    QVERIFY(!mergeBranchPackage(f.db, writePackage(f, xml), dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    const QString text = rec.messages[0].text;
    QVERIFY2(text.contains(QStringLiteral("строка 8 раздела 1 (форма обучения 0, код 0) повторяется (строка %1)").arg(line)),
             qPrintable(text));
    QCOMPARE(f.dump(), before);
}

// Only the organisation the merge imports is judged: rows of the package's other
// organisations never reach the database, so their faults refuse nothing.
void TestMerge::onlyTheImportedOrganisationIsJudged_data()
{
    QTest::addColumn<QString>("rows"); // Section elements with a fault
    QTest::addColumn<QString>("fault");
    QTest::newRow("row the form has no place for")
        << "<Section ID=\"1\"><Row ID=\"9\" VO=\"5\" DIC_VAL=\"0\"/></Section>" << "не предусмотрена формой";
    QTest::newRow("column outside the section")
        << "<Section ID=\"1\"><Row ID=\"8\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR50\">777</Column></Row>"
           "</Section>"
        << "заполнена графа GR50";
    QTest::newRow("totals out of range")
        << "<Section ID=\"4\"><Row ID=\"1\" VO=\"1\" DIC_VAL=\"%1\"><Column Field=\"GR5\">1E308</Column></Row>"
           "<Row ID=\"1\" VO=\"1\" DIC_VAL=\"%2\"><Column Field=\"GR5\">1E308</Column></Row></Section>"
        << "итог строки 1 раздела 4";
}

void TestMerge::onlyTheImportedOrganisationIsJudged()
{
    QFETCH(QString, rows);
    QFETCH(QString, fault);
    DbFolder f;
    fillHead(f);
    QList<int> dics;
    QSqlQuery q = f.db.callSaved("Q_DIC_NPS", {1, 2, 62});
    while (q.next() && dics.size() < 2)
        dics << q.value(q.record().indexOf("ID_DIC")).toInt();
    QCOMPARE(dics.size(), 2);
    rows = rows.arg(dics[0]).arg(dics[1]);
    const QString other = QStringLiteral("<Sections INSTITUTION_ID=\"555\">");
    const QString base = basePackage();
    QVERIFY(base.contains(other));

    // The other organisation's rows carry the fault: the package is merged.
    QString xml = base;
    xml.replace(other, other + rows);
    ScopedMessageRecorder rec;
    QVERIFY(mergeBranchPackage(f.db, writePackage(f, xml), dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 2);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID = 101")).toInt(), 2);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID = 555")).toInt(), 0);

    // The same rows under the imported organisation refuse it.
    const QString before = f.dump();
    xml = base;
    const QString own = QStringLiteral("<Sections INSTITUTION_ID=\"101\">");
    xml.replace(own, own + rows);
    rec.clear();
    QVERIFY(!mergeBranchPackage(f.db, writePackage(f, xml), dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].text.contains(fault), qPrintable(rec.messages[0].text));
    QCOMPARE(f.dump(), before);

    // A package whose last organisation is no branch imports nothing: its
    // rows are not judged, and the refusal says the branch is unknown.
    xml = base;
    xml.replace(own, own + rows);
    xml.replace(QStringLiteral("    </Institution>\n  </Institutions>"),
                QStringLiteral("    </Institution>\n    <Institution><ID>777</ID></Institution>\n  </Institutions>"));
    rec.clear();
    QVERIFY(!mergeBranchPackage(f.db, writePackage(f, xml), dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, mergeUnknownBranchText());
    QCOMPARE(f.dump(), before);
}

void TestMerge::longNameIsCutInMessages()
{
    DbFolder f;
    fillHead(f);
    QString xml = basePackage();
    // The longest name the column holds is still longer than a message shows.
    const QString huge = QString(QChar(u'Ф')).repeated(255);
    xml.replace("<NAME>Филиал «Север» &amp; K°</NAME>", "<NAME>" + huge + "</NAME>");
    const QString zip = writePackage(f, xml);
    ScopedMessageRecorder rec;
    QVERIFY(mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 2);
    const QString shown = huge.left(kFileTextMax) + QChar(0x2026);
    QCOMPARE(rec.messages[0].text, QStringLiteral("В БД уже есть данные по: Филиал старый\r\nЗаменить его данными: ") +
                                       shown + u'?');
    QCOMPARE(rec.messages[1].text, shown + QStringLiteral(" заменен в БД"));
    // The name itself is stored whole.
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT length(NAME) FROM T_INSTITUTION WHERE ID = 101")).toInt(), huge.size());
}

void TestMerge::fieldSizes_data()
{
    QTest::addColumn<QString>("element"); // the organisation's element, in place of its <INN>
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("fault");   // the reason; empty when merged
    QTest::newRow("NAME of 255") << "<NAME>" + QString(255, u'Я') + "</NAME>" << "NAME" << "";
    QTest::newRow("NAME of 256") << "<NAME>" + QString(256, u'Я') + "</NAME>" << "NAME"
                                 << "значение поля <NAME> длиннее 255 символов";
    QTest::newRow("NAME of 100000") << "<NAME>" + QString(100000, u'Я') + "</NAME>" << "NAME"
                                    << "значение поля <NAME> длиннее 255 символов";
    // A character outside the basic plane counts once (the package's code page
    // carries it as a character reference).
    QTest::newRow("OKPO of 8 with a wide character") << "<OKPO>1111111&#128512;</OKPO>" << "OKPO" << "";
    QTest::newRow("OKPO of 9") << "<OKPO>123456789</OKPO>" << "OKPO" << "значение поля <OKPO> длиннее 8 символов";
    QTest::newRow("TER of 6") << "<TER>450000</TER>" << "TER" << "значение поля <TER> длиннее 5 символов";
    QTest::newRow("INN of 12") << "<INN>770401759612</INN>" << "INN" << "";
    QTest::newRow("INN of 13") << "<INN>7704017596123</INN>" << "INN" << "значение поля <INN> длиннее 12 символов";
    QTest::newRow("Leader_Tel of 101") << "<Leader_Tel>" + QString(101, u'7') + "</Leader_Tel>" << "Leader_Tel"
                                       << "значение поля <Leader_Tel> длиннее 100 символов";
    QTest::newRow("Email of 51") << "<Email>" + QString(45, u'a') + "@ya.ru</Email>" << "Email"
                                 << "значение поля <Email> длиннее 50 символов";
    QTest::newRow("KPP of 256") << "<KPP>" + QString(256, u'1') + "</KPP>" << "KPP"
                                << "значение поля <KPP> длиннее 255 символов";
    QTest::newRow("NAME_FULL has no limit") << "<NAME_FULL>" + QString(5000, u'n') + "</NAME_FULL>" << "NAME_FULL"
                                            << "";
}

// An organisation field longer than its column is refused, as the organisation
// list's import refuses it, and the database stays as it was.
void TestMerge::fieldSizes()
{
    QFETCH(QString, element);
    QFETCH(QString, column);
    QFETCH(QString, fault);
    DbFolder f;
    fillHead(f);
    const QString before = f.dump();
    QString xml = basePackage();
    if (column != QLatin1String("INN"))
        xml.remove(QRegularExpression(QStringLiteral("\\s*<%1>[^<]*</%1>").arg(column)));
    xml.replace(QStringLiteral("<INN></INN>"), element);
    ScopedMessageRecorder rec;
    rec.answers << Yes;
    const bool merged = mergeBranchPackage(f.db, writePackage(f, xml), dbtest::kZipPassword, FormCode, FormId, 100);
    if (fault.isEmpty()) {
        QVERIFY2(merged, qPrintable(rec.lastText()));
        QString value = QRegularExpression(QStringLiteral(">(.*)<")).match(element).captured(1);
        value.replace(QStringLiteral("&#128512;"), QString::fromUcs4(U"\U0001F600"));
        QCOMPARE(f.db.scalar(QStringLiteral("SELECT %1 FROM T_INSTITUTION WHERE ID = 101").arg(column)).toString(),
                 value);
        return;
    }
    QVERIFY(!merged);
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].icon, MsgIcon::Error);
    QCOMPARE(rec.messages[0].text, QStringLiteral("Пакет филиала не принят, данные БД не изменены - ") + fault);
    QCOMPARE(f.dump(), before);
}

void TestMerge::documentTypeAnywhere_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason");
    for (const qira::test::XmlVariant &v :
         qira::test::xmlVariants(basePackage(), "windows-1251", QStringLiteral("Report"),
                                 QStringLiteral("Северный филиал"), QStringLiteral("12,5")))
        QTest::newRow(qPrintable(v.name)) << v.bytes << int(v.outcome) << v.reason;
    QFile golden(QStringLiteral(QIRA_SOURCE_DIR "/tests/exchange/golden/branch.xml"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QTest::newRow("the writer's own package") << golden.readAll() << -1 << QString();
}

// A document type is refused wherever it stands, before anything it declares
// reaches a value; the plain variants are read as the plain package.
void TestMerge::documentTypeAnywhere()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, outcome);
    QFETCH(QString, reason);
    using qira::test::XmlVariant;
    if (outcome < 0) {
        // The writer's package names organisation 2: read, not merged.
        DbFolder f;
        const BranchPackage pkg = parseBranchPackageXml(xml, FormCode, packageRowLimit(f.db, FormId));
        QCOMPARE(pkg.institutionId(0), 2);
        QVERIFY(!pkg.rows.isEmpty());
        return;
    }
    QString merged;
    if (outcome == XmlVariant::Plain) {
        DbFolder plain;
        fillHead(plain);
        ScopedMessageRecorder rec;
        QVERIFY(mergeBranchPackage(plain.db, writePackage(plain, basePackage()), dbtest::kZipPassword, FormCode,
                                   FormId, 100));
        merged = plain.dump();
    }

    DbFolder f;
    fillHead(f);
    const QString before = f.dump();
    auto fileBytes = [&] {
        QFile db(f.dbPath());
        return db.open(QIODevice::ReadOnly) ? db.readAll() : QByteArray();
    };
    const QByteArray beforeBytes = fileBytes();
    const QString zip = f.file(branchArchiveName());
    writeSingleEntry(zip, branchEntryName(), xml, dbtest::kZipPassword);
    ScopedMessageRecorder rec;
    const bool accepted = mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100);
    if (outcome == XmlVariant::Plain) {
        QVERIFY2(accepted, qPrintable(rec.lastText()));
        QCOMPARE(f.dump(), merged);
        return;
    }
    QVERIFY(!accepted);
    QCOMPARE(rec.messages.size(), 1);
    const QString text = rec.messages[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Пакет филиала не прочитан, данные БД не изменены - ")), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("4242")), qPrintable(text));
    QCOMPARE(f.dump(), before);
    QVERIFY(fileBytes() == beforeBytes);
}

// The branch's name in the database came from a file as well (an earlier
// package kept it whole): the question cuts it like the package's.
void TestMerge::questionCutsTheDatabaseName()
{
    DbFolder f;
    fillHead(f);
    const QString huge = QString(QChar(u'Ю')).repeated(100'000);
    f.db.exec(QStringLiteral("UPDATE T_INSTITUTION SET NAME = ? WHERE ID = 101"), {huge});
    const QString before = f.dump();
    ScopedMessageRecorder rec;
    rec.answers << No;
    QVERIFY(!mergeBranchPackage(f.db, writePackage(f, basePackage()), dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, QStringLiteral("В БД уже есть данные по: ") + huge.left(kFileTextMax) +
                                       QChar(0x2026) + QStringLiteral("\r\nЗаменить его данными: Филиал «Север» & K°?"));
    QCOMPARE(mergeQuestionText(false, huge, huge),
             QStringLiteral("Заменить в БД данные: ") + huge.left(kFileTextMax) + QChar(0x2026) +
                 QStringLiteral("\r\nна данные: ") + huge.left(kFileTextMax) + QChar(0x2026) + u'?');
    QCOMPARE(f.dump(), before);
}

// A package document may not expand beyond 64 MiB, whatever size its archive
// declares: the bytes actually unpacked are counted.
void TestMerge::oversizedPackage_data()
{
    QTest::addColumn<qint64>("size");    // the document's size
    QTest::addColumn<qint64>("declared"); // the size the archive's headers give; 0: the true one
    QTest::addColumn<bool>("accepted");
    const qint64 cap = qint64(64) << 20;
    QTest::newRow("exactly the cap") << cap << qint64(0) << true;
    QTest::newRow("one byte more") << cap + 1 << qint64(0) << false;
    QTest::newRow("declared small, expands beyond") << cap + (qint64(1) << 20) << qint64(4096) << false;
    QTest::newRow("declared at the cap, one byte more") << cap + 1 << cap << false;
}

void TestMerge::oversizedPackage()
{
    QFETCH(qint64, size);
    QFETCH(qint64, declared);
    QFETCH(bool, accepted);
    DbFolder f;
    fillHead(f);
    const QString before = f.dump();
    QByteArray xml = dbtest::cp1251(basePackage());
    const qsizetype end = xml.lastIndexOf("</Report>");
    xml.insert(end, QByteArray(qsizetype(size) - xml.size(), ' '));
    QCOMPARE(qint64(xml.size()), size);
    const QString zip = f.file(branchArchiveName());
    QFile::remove(zip);
    writeSingleEntry(zip, branchEntryName(), xml, dbtest::kZipPassword);
    xml.clear();
    if (declared) {
        // The uncompressed size in the local header (offset 22) and in the
        // central directory's entry (offset 24), both little-endian.
        QFile file(zip);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        auto put = [&bytes](qsizetype at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        QVERIFY(bytes.startsWith("PK\x03\x04"));
        put(22, quint32(declared));
        const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(central > 0);
        put(central + 24, quint32(declared));
        file.seek(0);
        file.write(bytes);
    }
    ScopedMessageRecorder rec;
    rec.answers << No;
    const bool merged = mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100);
    QVERIFY(!merged);
    QCOMPARE(rec.messages.size(), 1);
    if (accepted) {
        QCOMPARE(rec.messages[0].buttons, MsgButtons(Yes | No)); // read whole: the question comes
    } else {
        QVERIFY2(rec.messages[0].text.startsWith(QStringLiteral("Пакет филиала не прочитан: ")),
                 qPrintable(rec.messages[0].text));
        QVERIFY2(rec.messages[0].text.contains(QStringLiteral("больше допустимого размера (64 МБ)")) ||
                     declared != 0,
                 qPrintable(rec.messages[0].text));
    }
    QCOMPARE(f.dump(), before);
}

void TestMerge::noBranches()
{
    DbFolder f;
    f.addInstitution(100, 100, QStringLiteral("Головная"));
    const QString before = f.dump();
    ScopedMessageRecorder rec;
    QVERIFY(!mergeBranchPackage(f.db, writePackage(f, basePackage()), dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, mergeNoBranchesText());
    QCOMPARE(rec.messages[0].caption, captionMessage());
    QCOMPARE(rec.messages[0].icon, MsgIcon::Warning);
    QCOMPARE(f.dump(), before);
}


// The merge's steps in the order the clerk meets them, whoever shows them (the
// window lists them, the developer tool shows only the messages): the package
// is read and judged before any organisation is listed, an organisation with
// no branch is told as it is listed, and a replace asks first.
void TestMerge::stepsInTheClerksOrder()
{
    struct Steps : MergeView {
        explicit Steps(const MessageRecorder &r) : rec(r) {}
        const MessageRecorder &rec;
        QStringList seen;
        bool answer = false;
        void packageTaken(const BranchPackage &p) override { seen << QStringLiteral("taken %1").arg(p.institutions.size()); }
        void organisationRead(int i) override
        {
            seen << QStringLiteral("read %1 after %2 messages").arg(i).arg(rec.messages.size());
        }
        void organisationMatched(int i, bool matched) override
        {
            seen << QStringLiteral("%1 %2 after %3 messages").arg(i).arg(matched ? "matched" : "unknown").arg(rec.messages.size());
        }
        bool confirmReplace(const QString &question) override
        {
            seen << question;
            return answer;
        }
    };
    DbFolder f;
    fillHead(f);
    const QString stranger = QStringLiteral("  <Institutions>\n    <Institution><ID>777</ID><NAME>Чужая</NAME></Institution>\n");
    const QString xml = basePackage().replace(QStringLiteral("  <Institutions>\n"), stranger);
    ScopedMessageRecorder rec;
    Steps steps(rec);
    BranchMerge merge(f.db, FormCode, FormId, steps);
    merge.loadBranches();
    QVERIFY(merge.open(writePackage(f, xml), dbtest::kZipPassword));
    QCOMPARE(steps.seen, QStringList({"taken 2", "read 0 after 0 messages", "0 unknown after 1 messages",
                                      "read 1 after 1 messages", "1 matched after 1 messages"}));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, mergeUnknownBranchText());
    QCOMPARE(merge.matchedBranch()->id, 101);

    // Declined: nothing changes.
    const QString before = f.dump();
    steps.seen.clear();
    rec.clear();
    QVERIFY(!merge.replace(100));
    QCOMPARE(steps.seen, QStringList({mergeQuestionText(true, QStringLiteral("Филиал старый"),
                                                        QStringLiteral("Филиал «Север» & K°"))}));
    QVERIFY(rec.messages.isEmpty());
    QCOMPARE(f.dump(), before);

    // A package refused while read leaves the one before it matched, and
    // lists nothing.
    QString faulty = xml;
    faulty.replace(QStringLiteral("<Sections INSTITUTION_ID=\"101\">"),
                   QStringLiteral("<Sections INSTITUTION_ID=\"101\"><Section ID=\"1\"><Row ID=\"9\" VO=\"5\" "
                                  "DIC_VAL=\"0\"/></Section>"));
    const QString faultyZip = writePackage(f, faulty);
    steps.seen.clear();
    QVERIFY(!merge.open(faultyZip, dbtest::kZipPassword));
    QVERIFY(steps.seen.isEmpty());
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].text.contains(QStringLiteral("не предусмотрена формой")), qPrintable(rec.messages[0].text));
    QCOMPARE(merge.matchedBranch()->id, 101);

    // Agreed: the branch is replaced and, listed anew, stays matched with its new name.
    rec.clear();
    steps.answer = true;
    QVERIFY(merge.replace(100));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, mergeDoneText(QStringLiteral("Филиал «Север» & K°")));
    merge.loadBranches();
    QCOMPARE(merge.matchedBranch()->name, QStringLiteral("Филиал «Север» & K°"));
    QCOMPARE(merge.matchedBranch()->parentId, 100);

    // The developer tool takes the same steps: the refused package is told
    // once, before any organisation is matched.
    const QString merged = f.dump();
    rec.clear();
    QVERIFY(!mergeBranchPackage(f.db, faultyZip, dbtest::kZipPassword, FormCode, FormId, 100));
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].text.contains(QStringLiteral("не предусмотрена формой")), qPrintable(rec.messages[0].text));
    QCOMPARE(f.dump(), merged);
}

// Every place the form has for one organisation, as Row elements: each section
// row and each classifier entry of a row page, in every form of study of its
// section.
namespace {

QStringList everyPlace(Database &db)
{
    QStringList rows;
    QSqlQuery s = db.exec(QStringLiteral("SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = ? ORDER BY 1"), {FormId});
    while (s.next()) {
        const int section = s.value(0).toInt();
        QList<int> forms = formsOfStudyOf(section);
        if (forms.isEmpty())
            forms = {0};
        QList<QPair<int, qint64>> places; // row, code
        QSqlQuery r = db.exec(QStringLiteral("SELECT ID_ROW_NUM FROM T_FORM_ROW WHERE ID_FORM = ? AND ID_SECTION = ?"),
                              {FormId, section});
        while (r.next())
            places.append({r.value(0).toInt(), 0});
        for (int page : rowPagesOf(section)) {
            const auto [name, params] = rowPageClassifier(section, page);
            QSqlQuery q = db.callSaved(name, params);
            const int id = q.record().indexOf(QStringLiteral("ID_DIC"));
            while (q.next())
                places.append({page, q.value(id).toLongLong()});
        }
        QString list;
        for (int vo : forms)
            for (const auto &[row, code] : places)
                list += QStringLiteral("<Row ID=\"%1\" VO=\"%2\" DIC_VAL=\"%3\"/>\n").arg(row).arg(vo).arg(code);
        rows << QStringLiteral("<Section ID=\"%1\">\n%2</Section>").arg(section).arg(list);
    }
    return rows;
}

} // namespace

// A package may hold no more rows of the organisation it brings in than the
// form has places for one organisation: a row beyond them is refused as soon
// as it is counted, with the reason, before the rest of a huge document takes
// memory row by row. The package filling every place comes in; the rows of an
// organisation that never comes in are not counted. The same holds when the
// rows stand before the organisations in the document.
void TestMerge::rowsBeyondTheFormsPlaces_data()
{
    QTest::addColumn<QString>("extra");     // a Row element more, under the section given first
    QTest::addColumn<QString>("owner");     // INSTITUTION_ID of the rows
    QTest::addColumn<bool>("dataFirst");    // Data before Institutions
    QTest::addColumn<bool>("accepted");
    const QString none, beyond = QStringLiteral("<Section ID=\"1\"><Row ID=\"99999\" VO=\"0\" DIC_VAL=\"0\"/></Section>");
    QTest::newRow("every place, once") << none << "101" << false << true;
    QTest::newRow("one row more") << beyond << "101" << false << false;
    QTest::newRow("every place, rows before the organisations") << none << "101" << true << true;
    QTest::newRow("one row more, rows before the organisations") << beyond << "101" << true << false;
    QTest::newRow("one row more of an organisation not brought in") << beyond << "555" << false << true;
}

void TestMerge::rowsBeyondTheFormsPlaces()
{
    QFETCH(QString, extra);
    QFETCH(QString, owner);
    QFETCH(bool, dataFirst);
    QFETCH(bool, accepted);
    DbFolder f;
    fillHead(f);
    const qsizetype limit = packageRowLimit(f.db, FormId);
    const QStringList sections = everyPlace(f.db);
    QCOMPARE(qsizetype(QStringList(sections).join(QString()).count(QStringLiteral("<Row "))), limit);

    QString xml = basePackage();
    // The data rows, not the organisation's date field <Data>.
    const qsizetype from = xml.indexOf(QStringLiteral("  <Data>\n")), to = xml.lastIndexOf(QStringLiteral("</Data>")) + 8;
    const QString data = QStringLiteral("  <Data>\n<Sections INSTITUTION_ID=\"%1\">\n%2%3\n</Sections>\n  </Data>\n")
                             .arg(owner, sections.join(u'\n'), extra);
    xml.replace(from, to - from, dataFirst ? QString() : data);
    if (dataFirst)
        xml.replace(QStringLiteral("  <Institutions>"), data + QStringLiteral("  <Institutions>"));
    const QString before = f.dump();
    const QString zip = writePackage(f, xml);
    auto fileBytes = [&] {
        QFile db(f.dbPath());
        return db.open(QIODevice::ReadOnly) ? db.readAll() : QByteArray();
    };
    const QByteArray beforeBytes = fileBytes();

    ScopedMessageRecorder rec;
    rec.answers << Yes;
    const bool merged = mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100);
    QVERIFY2(merged == accepted, qPrintable(rec.lastText()));
    if (accepted) {
        QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID = 101")).toLongLong(),
                 owner == QLatin1String("101") ? qint64(limit) : 0);
        return;
    }
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].icon, MsgIcon::Error);
    QCOMPARE(rec.messages[0].text,
             QStringLiteral("Пакет филиала не принят: у организации 101 в пакете больше %1 строк, а в форме для одной "
                            "организации всего %1 мест (строки разделов и коды классификаторов во всех формах "
                            "обучения). Данные БД не изменены.")
                 .arg(limit));
    QCOMPARE(f.dump(), before);
    QVERIFY(fileBytes() == beforeBytes);
}

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
