// The pre-checks: fixture -> accepted, or the exact message, or the protocol rows
// shown. The check run is replaced by a stand-in that writes the rows a test asks
// for, so that each case shows one cause; one case runs the real checks.
#include "core/messages.h"
#include "core/formglobals.h"
#include "data/defaultdb.h"
#include "data/institutions.h"
#include "exchange/package.h"
#include "support/datarows.h"
#include "exchange/precheck.h"
#include "pkgfixture.h"

#include <QSqlQuery>
#include <QTest>

using namespace qira;
using namespace qira::exchange;

namespace {

struct Shown {
    QString query;
    QVariantList params;
};

// T_ERROR as "ID|Form_ID|VO_ID|Section_ID|STRK|DIC_VAL|Name|ERR" lines, in insertion order.
QStringList protocol(Database &db)
{
    QStringList out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR "
                                         "FROM T_ERROR ORDER BY rowid"));
    while (q.next()) {
        QStringList f;
        // A NULL turns into an empty string here, so an expected line does not tell NULL from ''.
        // The planted row of organisation 7 has an empty ERR and reads "7|2306|0|0|0|0|old|", with
        // the last bar kept.
        for (int i = 0; i < 8; ++i)
            f << q.value(i).toString();
        out << f.join(u'|');
    }
    return out;
}

// The surroundings of one pre-check call: a database, a message recorder and two callbacks that
// log what they are asked to do. The callbacks made by ctx() hold a pointer to this object, so it
// must outlive the context and stay where it is.
struct Run {
    PkgFixture f;
    ScopedMessageRecorder recorder;
    QList<Shown> shown;
    QList<int> checked;               // organisations the check run visited
    QHash<int, QString> findings;     // organisation -> a protocol row the stand-in writes

    PrecheckContext ctx(int inst, int parent)
    {
        PrecheckContext c;
        c.formId = PkgFixture::kForm;
        c.instId = inst;
        c.parentId = parent;
        c.showProtocol = [this](const QString &query, const QVariantList &params) { shown.append({query, params}); };
        c.checkOrganisation = [this](Database &db, int id, int form) {
            checked << id;
            // Only the organisation, form and name vary; the rest is fixed. Organisation 2 with
            // "ratio" becomes "2|2306|1|3|1|0|ratio|1 > 0" in the lines of protocol().
            if (findings.contains(id))
                db.exec(QStringLiteral("INSERT INTO T_ERROR VALUES (?, ?, 1, 3, 1, 0, ?, '1 > 0')"),
                        {id, form, findings.value(id)});
        };
        return c;
    }
    // Folds the recorded messages into one string, so a single comparison covers their number,
    // order, captions and texts. An icon other than the warning adds a line that no expected text
    // contains, and no message at all gives an empty string.
    QString messages() const
    {
        QStringList out;
        for (const auto &m : recorder.messages) {
            out << m.caption + QStringLiteral(" / ") + m.text;
            if (m.icon != MsgIcon::Warning)
                out << QStringLiteral("(not a warning)");
        }
        return out.join(QStringLiteral("\n--\n"));
    }
};

const QString kCaption = QStringLiteral("Сообщение / ");

} // namespace

// Qt Test calls a slot ending in _data first and then its namesake once per row. The class holds
// no state: the tests build their own databases, so one can run alone.
class TestPrecheck : public QObject {
    Q_OBJECT
private slots:
    void branch_data();
    void branch();
    void ministry_data();
    void ministry();
    void realCheckRun();
    void shippedSampleOrganisationsMakeBothPackages();
    void failingCheckKeepsEarlierRows();
    void validCodesNeedNoDataSum();
};

void TestPrecheck::branch_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("inst");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");      // T_ERROR afterwards
    QTest::addColumn<bool>("protocolShown");

    const QString none;
    QTest::newRow("clean") << "" << 2 << true << none << QStringList() << false;
    // The planted row of organisation 7 is still there: this refusal comes before the old protocol
    // is cleared. The other rows of this table expect it gone.
    QTest::newRow("only zeros: refused, old protocol kept")
        << "" << 3 << false << kCaption + branchNoDataMessage() << QStringList{"7|2306|0|0|0|0|old|"} << false;
    QTest::newRow("speciality rows alone count as data")
        << "speciality" << 3 << true << none << QStringList() << false;
    // 13 characters, the right length for an OGRN, but the twelfth is a letter. In the result STRK
    // is 4 and ERR carries the value as stored.
    QTest::newRow("malformed OGRN")
        << "UPDATE T_INSTITUTION SET OGRN = '10277001321A5' WHERE ID = 2" << 2 << false
        << kCaption + branchProtocolMessage()
        << QStringList{"2|2306|0|0|4|0|Некорректное значение ОГРН в реквизитах организации|10277001321A5"} << true;
    // An empty string and a NULL take different paths. The empty INN counts as a wrong value: the
    // complaint stands in Name and the value, here nothing, in ERR. The missing KPP has "Код КПП"
    // in Name and the complaint in ERR.
    QTest::newRow("empty INN, missing KPP")
        << "UPDATE T_INSTITUTION SET INN = '', KPP = NULL WHERE ID = 2" << 2 << false
        << kCaption + branchProtocolMessage()
        << QStringList{"2|2306|0|0|1|0|Некорректное значение ИНН в реквизитах организации|",
                       "2|2306|0|0|2|0|Код КПП|Не заполнено поле КПП в реквизитах организации"}
        << true;
    // The codes are tested in the order INN, KPP, OGRN and are told apart by STRK 1, 2 and 4.
    QTest::newRow("all three missing")
        << "UPDATE T_INSTITUTION SET INN = NULL, KPP = NULL, OGRN = NULL WHERE ID = 2" << 2 << false
        << kCaption + branchProtocolMessage()
        << QStringList{"2|2306|0|0|1|0|Код ИНН|Не заполнено поле ИНН в реквизитах организации",
                       "2|2306|0|0|2|0|Код КПП|Не заполнено поле КПП в реквизитах организации",
                       "2|2306|0|0|4|0|Код ОГРН|Не заполнено поле ОГРН в реквизитах организации"}
        << true;
    // INN 'x' and the missing KPP would give two rows elsewhere; the region alone keeps them out.
    // The check run still visits the organisation.
    QTest::newRow("region sorting 100: codes not tested")
        << "UPDATE T_INSTITUTION SET TER = '99', INN = 'x', KPP = NULL WHERE ID = 2" << 2 << true << none
        << QStringList() << false;
    QTest::newRow("unknown region: codes not tested")
        << "UPDATE T_INSTITUTION SET TER = '00', OGRN = NULL WHERE ID = 2" << 2 << true << none << QStringList()
        << false;
    QTest::newRow("a violated check")
        << "finding" << 2 << false << kCaption + branchProtocolMessage()
        << QStringList{"2|2306|1|3|1|0|ratio|1 > 0"} << true;
}

void TestPrecheck::branch()
{
    QFETCH(QString, setup);
    QFETCH(int, inst);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    QFETCH(bool, protocolShown);

    Run run;
    run.f.exec("INSERT INTO T_ERROR VALUES (7, 2306, 0, 0, 0, 0, 'old', '')");   // an earlier run's protocol
    // setup is one of two key words handled here, or SQL to run as it stands, or empty for the
    // fixture unchanged. It must be applied before the pre-check reads the database.
    if (setup == "speciality")
        run.f.row(3, 1, 4, 1, 501, {{3, 1}});
    else if (setup == "finding")
        run.findings.insert(2, QStringLiteral("ratio"));
    else if (!setup.isEmpty())
        run.f.db.exec(setup);

    QCOMPARE(precheckBranchPackage(run.f.db, run.ctx(inst, 1)), accepted);
    QCOMPARE(run.messages(), message);
    QCOMPARE(protocol(run.f.db), rows);
    QCOMPARE(run.shown.size(), protocolShown ? 1 : 0);
    if (protocolShown) {
        QCOMPARE(run.shown[0].query, QStringLiteral("Q_Err_Rep"));
        QCOMPARE(run.shown[0].params, (QVariantList{inst, QStringLiteral("2306")}));
    }
    // Only the refusal for lack of data stops before the check run. With a bad code the run still
    // takes place, so one protocol can hold both kinds of finding.
    QCOMPARE(run.checked, message == kCaption + branchNoDataMessage() ? QList<int>() : QList<int>{inst});
}

void TestPrecheck::ministry_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("checked");

    const QString none;
    // Organisation 3 is left out because it holds only zeros. Organisation 5 is in, though it does
    // not belong to the selected head.
    QTest::newRow("clean: every organisation with data is checked")
        << "" << true << none << QStringList() << QList<int>{1, 2, 5};
    QTest::newRow("head without data")
        << "DELETE FROM T_DATA WHERE ID = 1" << false << kCaption + ministryNoDataMessage()
        << QStringList{"7|2306|0|0|0|0|old|"} << QList<int>();
    QTest::newRow("one section to fill is empty")
        << "DELETE FROM T_DATA WHERE ID = 1 AND ID_SECTION = 4" << false
        << kCaption + ministrySectionsMessage({"Раздел 2.1.2"}) << QStringList{"7|2306|0|0|0|0|old|"} << QList<int>();
    // The text is written out here, not built by ministrySectionsMessage(), which pins the
    // wording, the ", " between sections and the "\n\r" line ends.
    QTest::newRow("two sections, joined by a comma")
        << "DELETE FROM T_DATA WHERE ID = 1 AND ID_SECTION IN (1, 4)" << false
        << kCaption + QStringLiteral("Данные для Трелм не формируются.\n\rНе заполнены следующие разделы по "
                                     "головной образовательной организации:\n\rРаздел 1.1, Раздел 2.1.2")
        << QStringList{"7|2306|0|0|0|0|old|"} << QList<int>();
    QTest::newRow("a zero row does not fill a section")
        << "UPDATE T_DATA SET GR3 = 0, GR5 = 0 WHERE ID = 1 AND ID_SECTION = 4" << false
        << kCaption + ministrySectionsMessage({"Раздел 2.1.2"}) << QStringList{"7|2306|0|0|0|0|old|"} << QList<int>();
    // Ten digits, but the last one is wrong. By the INN rule the first nine, weighted 2, 4, 10, 3,
    // 5, 9, 4, 6, 8, add up to 279; 279 mod 11 is 4, so 1234567894 would pass and 1234567890 does
    // not.
    QTest::newRow("another head's bad code refuses too")
        << "UPDATE T_INSTITUTION SET INN = '1234567890' WHERE ID = 5" << false
        << kCaption + ministryProtocolMessage()
        << QStringList{"5|2306|0|0|1|0|Некорректное значение ИНН в реквизитах организации|1234567890"}
        << QList<int>{1, 2, 5};
    QTest::newRow("a branch's violated check")
        << "finding" << false << kCaption + ministryProtocolMessage() << QStringList{"2|2306|1|3|1|0|ratio|1 > 0"}
        << QList<int>{1, 2, 5};
}

void TestPrecheck::ministry()
{
    QFETCH(QString, setup);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, checked);

    Run run;
    run.f.exec("INSERT INTO T_ERROR VALUES (7, 2306, 0, 0, 0, 0, 'old', '')");
    if (setup == "finding")
        run.findings.insert(2, QStringLiteral("ratio"));
    else if (!setup.isEmpty())
        run.f.db.exec(setup);

    // Selected: the branch 2, whose head is 1.
    QCOMPARE(precheckMinistryPackage(run.f.db, run.ctx(2, 1)), accepted);
    QCOMPARE(run.messages(), message);
    QCOMPARE(protocol(run.f.db), rows);
    QCOMPARE(run.checked, checked);
    // The protocol is opened for the protocol message alone. A refusal for missing data or
    // sections has written no row to show.
    if (message == kCaption + ministryProtocolMessage()) {
        QCOMPARE(run.shown.size(), 1);
        QCOMPARE(run.shown[0].query, QStringLiteral("Q_Err_Rep_All_OU"));
        QCOMPARE(run.shown[0].params, QVariantList{QStringLiteral("2306")});
    } else {
        QCOMPARE(run.shown.size(), 0);
    }
}

void TestPrecheck::realCheckRun()
{
    // The default database with one organisation: the real checks run, and the
    // answer agrees with the protocol they leave.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(path);
    Database db(QStringLiteral("precheck_real"));
    db.connect(path);
    // The codes are valid and add no row: 279 mod 11 = 4 ends the INN, and 123456789012 mod 11 = 7
    // ends the OGRN. The region is taken from those sorting below 100, where the codes are tested.
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, INN, KPP, OGRN, TER) "
                           "SELECT 1, 1, 'ВУЗ', '1234567894', '123456789', '1234567890127', TER FROM T_REGION "
                           "WHERE SortingAZ < 100 LIMIT 1"));
    // One value is enough to get past the refusal for lack of data, which would return false with
    // no row in T_ERROR and break the comparison below.
    qira::test::insertRow(db, {1, 0, 1, 1, 0, {{3, 5}}});
    ScopedMessageRecorder recorder;
    QList<Shown> shown;
    PrecheckContext ctx;
    ctx.formId = kFormId;
    ctx.instId = 1;
    ctx.parentId = 1;
    ctx.showProtocol = [&](const QString &query, const QVariantList &params) { shown.append({query, params}); };
    const bool ok = precheckBranchPackage(db, ctx);
    const int rows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ERROR WHERE ID = 1")).toInt();
    // Either answer is accepted, since it depends on the checks in the default database. What is
    // tested is that the outcomes agree: no row means true, no report and no message.
    QCOMPARE(ok, rows == 0);
    QCOMPARE(shown.size(), ok ? 0 : 1);
    QCOMPARE(recorder.messages.size(), ok ? 0 : 1);
}

// A fresh program folder with the shipped sample organisation list: once data are
// typed, the branch package and the ministry package are both made. The sample
// codes pass the program's own code check (the control ratios are the check
// run's, tested on their own, and stand aside here).
void TestPrecheck::shippedSampleOrganisationsMakeBothPackages()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DBQIRA1.mdb"));
    buildDefaultDatabase(path);
    Database db(QStringLiteral("precheck_sample"));
    db.connect(path);
    importInstitutionsXml(db, QStringLiteral(QIRA_DIST_DIR "/InfoScriptGenerate.xml"));
    QList<int> orgs, sections;
    {
        // The block ends both queries before rows are inserted, so no SELECT stays open on the
        // connection during the writes.
        QSqlQuery q = db.exec(QStringLiteral("SELECT ID FROM T_INSTITUTION ORDER BY ID"));
        while (q.next())
            orgs << q.value(0).toInt();
        QSqlQuery s = db.exec(QStringLiteral("SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = ? AND InRep <> 0"),
                              {kFormId});
        while (s.next())
            sections << s.value(0).toInt();
    }
    QCOMPARE(orgs, (QList<int>{1, 2, 3}));
    QVERIFY(!sections.isEmpty());
    for (const int org : orgs)
        for (const int section : sections)
            qira::test::insertRow(db, {org, 1, section, 1, 0, {{3, 1}}});

    ScopedMessageRecorder recorder;
    PrecheckContext ctx;
    ctx.formId = kFormId;
    // Must be set even though it does nothing: left empty, the real checks would run, as in
    // realCheckRun(), and judge the values of 1 filled in above.
    ctx.checkOrganisation = [](Database &, int, int) {};
    ctx.instId = 2;
    ctx.parentId = 1;
    QVERIFY(precheckBranchPackage(db, ctx));
    ctx.instId = 1;
    QVERIFY(precheckMinistryPackage(db, ctx));
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.lastText()));
    QCOMPARE(protocol(db), QStringList());

    PackageContext pc;
    pc.formId = kFormId;
    pc.formCode = formCodeValue();
    pc.instId = 2;
    pc.parentId = 1;
    pc.zipPassword = QStringLiteral("пароль");
    pc.now = QDateTime(QDate(2019, 10, 5), QTime(10, 0));
    QTemporaryDir out;
    // The writers return the name without its extension, hence the ".zip" added below.
    const QString branch = writeBranchPackage(db, pc, out.path());
    const QString ministry = writeMinistryPackage(db, pc, out.path());
    QVERIFY(QFileInfo::exists(QDir(out.path()).filePath(branch + QStringLiteral(".zip"))));
    QVERIFY(QFileInfo::exists(QDir(out.path()).filePath(ministry + QStringLiteral(".zip"))));
    QVERIFY2(ministry.contains(QStringLiteral("0000000000")), qPrintable(ministry));
}

// The ministry pre-check writes its protocol in one transaction (one write to
// disk, not one per organisation); a check that fails leaves the rows written
// before it, and no transaction open.
void TestPrecheck::failingCheckKeepsEarlierRows()
{
    Run run;
    run.f.exec("UPDATE T_INSTITUTION SET KPP = NULL WHERE ID = 5");
    run.findings.insert(1, QStringLiteral("ratio"));
    PrecheckContext ctx = run.ctx(2, 1);
    // A copy, taken before the member is replaced. Going through ctx in the new function would
    // make it call itself without end.
    const auto standIn = ctx.checkOrganisation;
    QList<int> depth;
    ctx.checkOrganisation = [&](Database &db, int id, int form) {
        // Noted before the throw, so depth has three entries while checked has two.
        depth << db.transactionDepth();
        if (id == 5)
            throw DbError(QStringLiteral("диск заполнен"));
        standIn(db, id, form);
    };
    QVERIFY_THROWS_EXCEPTION(DbError, precheckMinistryPackage(run.f.db, ctx));
    QCOMPARE(run.checked, (QList<int>{1, 2}));
    QCOMPARE(depth, (QList<int>{1, 1, 1}));   // inside the pre-check's one transaction
    QCOMPARE(run.f.db.transactionDepth(), 0);
    // The row of organisation 5 shows the order within an organisation: its codes are tested
    // before its check is called. Both rows survive the exception, so the transaction is committed
    // and not rolled back.
    QCOMPARE(protocol(run.f.db), (QStringList{"1|2306|1|3|1|0|ratio|1 > 0",
                                              "5|2306|0|0|2|0|Код КПП|Не заполнено поле КПП в реквизитах организации"}));
}

// Codes that pass add no row whatever the data, so the requisites query, which
// adds up every value of the organisation, is not run for them: here it is made
// to fail, and only the organisation with a bad code meets it.
void TestPrecheck::validCodesNeedNoDataSum()
{
    Run run;
    run.f.db.storeSaved(QStringLiteral("Q_Pkg_Requisites"), QStringLiteral("SELECT * FROM no_such_table WHERE 1 = ?"));
    run.f.exec("UPDATE T_INSTITUTION SET KPP = NULL WHERE ID = 3");
    // Organisations 1 and 2 have good codes and return 0 although the saved query now names a
    // table that does not exist.
    QCOMPARE(checkRequisites(run.f.db, 1, PkgFixture::kForm), 0);
    QCOMPARE(checkRequisites(run.f.db, 2, PkgFixture::kForm), 0);
    QVERIFY_THROWS_EXCEPTION(DbError, checkRequisites(run.f.db, 3, PkgFixture::kForm));
    QCOMPARE(protocol(run.f.db), QStringList{});
}

QTEST_GUILESS_MAIN(TestPrecheck)
#include "tst_precheck.moc"
