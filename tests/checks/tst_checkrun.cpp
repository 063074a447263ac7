// The check run of "Протокол контроля" without its window: the protocol emptied,
// the no-data refusal, every control ratio before every speciality-row rule, the
// one transaction that keeps the rows found before a failure, and the outcome.

#include "checks_fixture.h"

#include "checks/checkrun.h"
#include "checks/protocolwriter.h"
#include "data/queries.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

using namespace qira;
using namespace qira::checks;
using namespace qira::testing;

namespace {

constexpr int kOther = 2002;

ProtocolRow row(int vo, int section, int strk, int dic, const QString &name, const QString &err)
{
    return {ChecksFixture::kOrg, ChecksFixture::kForm, vo, section, strk, dic, name, err};
}

// An organisation with two control-ratio faults of group 0 and one of group 6 in
// its plain rows, and speciality-row faults in sections 2.1.1, 2.1.4 and 2.12.
void plantFaults(ChecksFixture &f)
{
    f.setRow(1, 6, 5, {{4, 3}});
    f.setRow(1, 6, 1, {{4, 2}});
    f.setSpecRow(7, 19, 3, 40, {{4, 2}, {5, 1}});
    f.setSpecRow(1, 6, 1, 555, {{5, 3}, {4, 2}});
    f.setSpecRow(1, 3, 2, 700, {{9, 2}, {8, 1}, {10, 1}});
}

QList<ProtocolRow> plantedProtocol()
{
    return {
        row(1, 0, 0, 0, "Раздел 2.12 Графа 4 строка 05 = Раздел 2.1.4 Графа 4 строка 01", "0 = 2"),
        row(1, 0, 0, 0, "Раздел 2.12 Графа 5 строка 05 = Раздел 2.1.4 Графа 4 строка 01", "0 = 2"),
        row(1, 6, 0, 0, "Строка 05 <= cтрока 01 графа 4", "3 <= 2"),
        row(1, 3, 2, 700, "Графа 8 строка 02 <=  Сумме граф (4+7) строки 02", "1 <= 0+0"),
        row(1, 3, 2, 700, "Графа 9 строка 02 <=  Графа 8 строка 02", "2 <= 1"),
        row(1, 6, 1, 555, "Графа 5 строка 01 <=  Графа 4 строка 01", "3 <= 2"),
        row(7, 19, 3, 40, "Графа 4 строка 03 =  Сумме граф (5+6+7+8) строки 03", "2 = 1+0+0+0"),
    };
}

struct RunFixture : ChecksFixture {
    RunFixture()
    {
        installSavedQueries(db());
        db().exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, 'Другая')", {kOther, kOther});
        // a stale protocol of another run
        db().exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR)"
                  " VALUES (?, 2306, 0, 0, 0, 0, 'old', 'old')",
                  {kOther});
    }
    int errorRows() { return db().scalar("SELECT COUNT(*) FROM T_ERROR").toInt(); }
};

} // namespace

class TestCheckRun : public QObject {
    Q_OBJECT
private slots:
    void texts()
    {
        QCOMPARE(noDataMessage(), QString("Невозможно провести проверку по формулам контроля, т.к.\r\n"
                                          "отсутствуют данные по выбранной образовательной организации."));
        QCOMPARE(noErrorsMessage(), QString("Ошибки в протоколе контроля отсутствуют."));
    }

    // The fixture organisation gives exactly its planted faults: the control
    // ratios (groups in order) first, then the speciality-row rules by section.
    void plantedProtocolInOrder()
    {
        RunFixture f;
        plantFaults(f);
        const ControlResult r = runControl(f.db(), ChecksFixture::kOrg, ChecksFixture::kForm);
        QCOMPARE(r.outcome, ControlOutcome::Protocol);
        QCOMPARE(r.rows, 7);
        QCOMPARE(f.protocol(), plantedProtocol());
        QCOMPARE(f.db().transactionDepth(), 0);
        // what the protocol view lists, in the same order
        QSqlQuery q = f.db().callSaved("Q_Err_Rep", {ChecksFixture::kOrg, "2306"});
        QStringList names;
        while (q.next())
            names << q.value("err_name").toString();
        QStringList expected;
        for (const ProtocolRow &p : plantedProtocol())
            expected << p.name;
        QCOMPARE(names, expected);
    }

    // Refused without data: plain rows that add up to 0, rows of another form, or
    // speciality rows alone; the protocol is emptied all the same.
    void noData_data()
    {
        QTest::addColumn<int>("fill");
        QTest::newRow("no rows") << 0;
        QTest::newRow("plain rows of zeros") << 1;
        QTest::newRow("speciality rows only") << 2;
        QTest::newRow("rows of another form") << 3;
        QTest::newRow("values adding up to 0") << 4;
    }
    void noData()
    {
        QFETCH(int, fill);
        RunFixture f;
        switch (fill) {
        case 1:
            f.setRow(1, 6, 1);
            f.setRow(0, 1, 1);
            break;
        case 2:
            f.setSpecRow(1, 6, 1, 555, {{5, 3}, {4, 2}});
            break;
        case 3:
            f.setRow(1, 6, 1, {{4, 5}}, ChecksFixture::kOrg, 9999);
            break;
        case 4:
            f.setRow(1, 6, 1, {{4, 5}, {5, -5}});
            break;
        }
        const ControlResult r = runControl(f.db(), ChecksFixture::kOrg, ChecksFixture::kForm);
        QCOMPARE(r.outcome, ControlOutcome::NoData);
        QCOMPARE(f.errorRows(), 0);
    }

    // Consistent data: no protocol rows, and another organisation's old rows are
    // gone too.
    void noErrors()
    {
        RunFixture f;
        f.setRow(1, 6, 1, {{4, 5}});
        f.setRow(1, 6, 5, {{4, 5}});
        // group 0 compares 2.12 row 05 with 2.1.4 row 01; 2.12 row 05 is rows 06 + 07
        f.setRow(1, 19, 5, {{4, 5}, {5, 5}});
        f.setRow(1, 19, 6, {{4, 5}, {5, 5}});
        f.setSpecRow(1, 6, 1, 555, {{4, 2}, {5, 1}});
        QVERIFY(hasData(f.db(), ChecksFixture::kOrg, ChecksFixture::kForm));
        const ControlResult r = runControl(f.db(), ChecksFixture::kOrg, ChecksFixture::kForm);
        if (r.outcome != ControlOutcome::NoErrors)
            qWarning() << f.protocol();
        QCOMPARE(r.outcome, ControlOutcome::NoErrors);
        QCOMPARE(r.rows, 0);
        QCOMPARE(f.errorRows(), 0);
    }

    // Checking A and then B leaves only B's rows.
    void secondOrganisationReplacesFirst()
    {
        RunFixture f;
        plantFaults(f);
        f.setRow(1, 6, 5, {{4, 9}}, kOther);
        f.setRow(1, 6, 1, {{4, 1}}, kOther);
        runControl(f.db(), ChecksFixture::kOrg, ChecksFixture::kForm);
        const ControlResult r = runControl(f.db(), kOther, ChecksFixture::kForm);
        QCOMPARE(r.outcome, ControlOutcome::Protocol);
        const QList<ProtocolRow> p = f.protocol();
        QCOMPARE(int(p.size()), r.rows);
        for (const ProtocolRow &x : p)
            QCOMPARE(x.id, kOther);
        QVERIFY(p.contains(ProtocolRow{kOther, ChecksFixture::kForm, 1, 6, 0, 0, "Строка 05 <= cтрока 01 графа 4",
                                       "9 <= 1"}));
        // the organisation with data but nothing wrong in its own rows
        QCOMPARE(f.db().callSaved("Q_Err_Rep", {ChecksFixture::kOrg, "2306"}).next(), false);
    }

    // A failure part-way: the error goes on, the rows found before it and the
    // clearing are committed, and no transaction stays open.
    void failureKeepsRowsFound()
    {
        RunFixture f;
        plantFaults(f);
        // The fault lives on this connection only: a trigger in the file would
        // be rebuilt away by the other connection opened below.
        f.db().exec("CREATE TEMP TRIGGER refuse_2_12 BEFORE INSERT ON T_ERROR WHEN NEW.Section_ID = 19"
                    " BEGIN SELECT RAISE(ABORT, 'no room for section 2.12'); END");
        try {
            runControl(f.db(), ChecksFixture::kOrg, ChecksFixture::kForm);
            QFAIL("the refused row must end the run");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains("no room for section 2.12"), qPrintable(e.text()));
        }
        QCOMPARE(f.db().transactionDepth(), 0);
        // seen from another connection: committed
        Database other(QStringLiteral("checkrun-other-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        other.connect(f.path());
        QCOMPARE(other.scalar("SELECT COUNT(*) FROM T_ERROR").toInt(), 6);
        QCOMPARE(other.scalar("SELECT COUNT(*) FROM T_ERROR WHERE ID = ?", {kOther}).toInt(), 0);
        other.disconnect();
        QCOMPARE(f.protocol(), plantedProtocol().mid(0, 6));
    }

    // The one clearing of the check run, the pre-checks and the developer tool:
    // the old rows go, but the pages they leave are not zeroed one by one
    // (secure delete is off for the statement and as it was after), and an empty
    // protocol is not written at all.
    void clearingLeavesTheOldPagesAlone()
    {
        RunFixture f;
        const QString marker = QStringLiteral("строка-прошлого-протокола-");
        f.db().transaction([&] {
            for (int i = 0; i < 300; ++i)
                f.db().exec("INSERT INTO T_ERROR (ID, Name, ERR) VALUES (1, ?, 'x')", {marker + QString::number(i)});
        });
        f.db().exec("PRAGMA secure_delete = 1");
        auto fileBytes = [&] {
            QFile file(f.path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        clearProtocol(f.db());
        QCOMPARE(f.errorRows(), 0);
        QCOMPARE(f.db().scalar("PRAGMA secure_delete").toInt(), 1);
        QVERIFY2(fileBytes().contains(marker.toUtf8()), "the freed pages were zeroed");

        const QByteArray before = fileBytes();
        clearProtocol(f.db());
        QCOMPARE(fileBytes(), before);
    }

    // checkOrganisation appends: several organisations in one run, each after the other.
    void checkInstAppends()
    {
        RunFixture f;
        plantFaults(f);
        f.setRow(1, 6, 5, {{4, 9}}, kOther);
        f.setRow(1, 6, 1, {{4, 1}}, kOther);
        clearProtocol(f.db());
        QCOMPARE(checkOrganisation(f.db(), ChecksFixture::kOrg, ChecksFixture::kForm), 7);
        const int second = checkOrganisation(f.db(), kOther, ChecksFixture::kForm);
        QVERIFY(second > 0);
        const QList<ProtocolRow> p = f.protocol();
        QCOMPARE(p.mid(0, 7), plantedProtocol());
        QCOMPARE(int(p.size()), 7 + second);
        QCOMPARE(p.last().id, kOther);
    }

    // The writer stores each row as given: a null text as NULL and an empty one as
    // '', whole numbers as integers, a classifier code beyond 32 bits whole, and the
    // texts' characters unchanged.
    void writerStoresRowsExactly()
    {
        RunFixture f;
        clearProtocol(f.db());
        const QString text = QStringLiteral("Раздел 2.1.1 «ё» \"x\"\r\n\t") + QString(QChar(0x2116));
        const int n = writeProtocol(f.db(), QStringLiteral(" 1001 "), ChecksFixture::kForm, [&](ProtocolWriter &w) {
            w.write(1, 5, 255, 0, QString(), QStringLiteral(""));
            w.write(7, 19, 0, 9000000000LL, text, text.left(3));
        });
        QCOMPARE(n, 2);
        QSqlQuery q = f.db().exec(QStringLiteral(
            "SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, typeof(Name), typeof(ERR), Name, ERR,"
            " typeof(DIC_VAL) FROM T_ERROR ORDER BY rowid"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), 1001);
        QCOMPARE(q.value(1).toInt(), ChecksFixture::kForm);
        QCOMPARE(q.value(2).toInt(), 1);
        QCOMPARE(q.value(3).toInt(), 5);
        QCOMPARE(q.value(4).toInt(), 255);
        QCOMPARE(q.value(5).toLongLong(), 0);
        QCOMPARE(q.value(6).toString(), QStringLiteral("null"));
        QCOMPARE(q.value(7).toString(), QStringLiteral("text"));
        QCOMPARE(q.value(9).toString(), QString());
        QCOMPARE(q.value(10).toString(), QStringLiteral("integer"));
        QVERIFY(q.next());
        QCOMPARE(q.value(2).toInt(), 7);
        QCOMPARE(q.value(5).toLongLong(), 9000000000LL);
        QCOMPARE(q.value(8).toString(), text);
        QCOMPARE(q.value(9).toString(), text.left(3));
        QVERIFY(!q.next());
    }

    // Rows go into the table several to a statement. Whatever the count and
    // wherever a run ends, the table holds exactly the rows given before the end,
    // in order: a row refused by the database ends the run with its error and
    // keeps the rows before it, also inside a group that went in as one
    // statement; an error of the checks keeps every row given before it.
    void writerKeepsOrderAndRowsBeforeAnEnd_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("refusedStrk"); // -1: none
        QTest::addColumn<bool>("checksFail"); // a CheckError after the last row
        QTest::addColumn<int>("kept");
        QTest::newRow("fewer than a statement takes") << 5 << -1 << false << 5;
        QTest::newRow("several statements and some over") << 70 << -1 << false << 70;
        QTest::newRow("exactly two statements") << 32 << -1 << false << 32;
        QTest::newRow("refused in the first statement") << 40 << 3 << false << 3;
        QTest::newRow("refused in a later statement") << 40 << 20 << false << 20;
        QTest::newRow("refused among the rows held at the end") << 40 << 35 << false << 35;
        QTest::newRow("checks fail with rows held") << 37 << -1 << true << 37;
        QTest::newRow("checks fail after full statements") << 48 << -1 << true << 48;
    }
    void writerKeepsOrderAndRowsBeforeAnEnd()
    {
        QFETCH(int, rows);
        QFETCH(int, refusedStrk);
        QFETCH(bool, checksFail);
        QFETCH(int, kept);
        RunFixture f;
        clearProtocol(f.db());
        if (refusedStrk >= 0)
            f.db().exec(QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON T_ERROR WHEN NEW.STRK = %1"
                                       " BEGIN SELECT RAISE(ABORT, 'no room for row %1'); END")
                            .arg(refusedStrk));
        auto name = [](int i) { return i % 7 == 3 ? QString() : QStringLiteral("Строка %1 «ё»").arg(i); };
        auto err = [](int i) { return i % 5 == 0 ? QStringLiteral("") : QString::number(i * 1.5); };
        int written = -1;
        try {
            written = writeProtocol(f.db(), QStringLiteral("1001"), ChecksFixture::kForm, [&](ProtocolWriter &w) {
                for (int i = 0; i < rows; ++i)
                    w.write(i % 9, 19, i, i % 4 == 0 ? 0 : 9000000000LL + i, name(i), err(i));
                if (checksFail)
                    throw CheckError(QStringLiteral("no value"));
            });
            QVERIFY(refusedStrk < 0 && !checksFail);
            QCOMPARE(written, rows);
        } catch (const DbError &e) {
            QVERIFY2(refusedStrk >= 0, qPrintable(e.text()));
            QVERIFY2(e.text().contains(QStringLiteral("no room for row %1").arg(refusedStrk)), qPrintable(e.text()));
        } catch (const CheckError &) {
            QVERIFY(checksFail && refusedStrk < 0);
        }
        QCOMPARE(f.db().transactionDepth(), 0);
        QSqlQuery q = f.db().exec(QStringLiteral(
            "SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR ORDER BY rowid"));
        int i = 0;
        for (; q.next(); ++i) {
            QCOMPARE(q.value(0).toInt(), 1001);
            QCOMPARE(q.value(1).toInt(), ChecksFixture::kForm);
            QCOMPARE(q.value(2).toInt(), i % 9);
            QCOMPARE(q.value(3).toInt(), 19);
            QCOMPARE(q.value(4).toInt(), i);
            QCOMPARE(q.value(5).toLongLong(), i % 4 == 0 ? 0 : 9000000000LL + i);
            QCOMPARE(q.value(6).isNull(), name(i).isNull());
            QCOMPARE(q.value(6).toString(), name(i));
            QCOMPARE(q.value(7).isNull(), false);
            QCOMPARE(q.value(7).toString(), err(i));
        }
        QCOMPARE(i, kept);
    }
};

QTEST_GUILESS_MAIN(TestCheckRun)
#include "tst_checkrun.moc"
