// The menu entry "Протокол контроля" driven in the main window: the no-data
// refusal, the empty protocol, the protocol in the bottom panel, and a failure
// shown by the command guard, all read from the message recorder.

#include "support/datarows.h"
#include "support/mainwindowfixture.h"

#include "checks/checkrun.h"
#include "core/messages.h"
#include "data/dm.h"
#include "entry/orgselector.h"
#include "entry/protocolview.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "reports/reportdocument.h"

#include <QAction>
#include <QFile>
#include <QFrame>
#include <QTest>

using namespace qira;
using namespace qira::test;

class TestCheckCommand : public QObject, public MainWindowFixture {
    Q_OBJECT

    // Data rows written through a connection of their own, as another program would.
    void dataRows(const QList<DataRow> &rows)
    {
        Database db(uniqueConnectionName(QStringLiteral("rows")));
        db.connect(folder->dbPath());
        insertRows(db, rows);
    }
    // Organisation 1: consistent data; a speciality fault when `fault` is set.
    void fillOrganisation1(bool fault)
    {
        dataRows({{1, 1, 6, 1, 0, {{4, 5}}},
                  {1, 1, 6, 5, 0, {{4, 5}}},
                  {1, 1, 19, 5, 0, {{4, 5}, {5, 5}}},
                  {1, 1, 19, 6, 0, {{4, 5}, {5, 5}}},
                  {1, 1, 6, 1, 555, {{4, 2}, {5, fault ? 3.0 : 1.0}}}});
    }
    // Protocol rows, all or those the condition (our own SQL text) selects.
    int errorRows(const QString &where = QStringLiteral("1"))
    {
        Database db(QStringLiteral("fixture-reader"));
        db.connect(folder->dbPath());
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ERROR WHERE ") + where).toInt();
    }
    void run()
    {
        QAction *entry = windows.mainWindow()->menuAction(QStringLiteral("Протокол контроля"));
        QVERIFY(entry);
        QVERIFY(entry->isEnabled());
        recorder->clear();
        entry->trigger();
    }
    QString shownText() const
    {
        const reports::ProtocolDocument *doc = windows.mainWindow()->protocolView()->document();
        return doc ? doc->toPlainText() : QString();
    }

private slots:
    void init()
    {
        start({{1, 1, QStringLiteral("Университет")}, {5, 5, QStringLiteral("Академия")}},
              {QStringLiteral("RezultProverka.html")}, [](Database &db) {
                  // a protocol left by an earlier run
                  db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR)"
                                         " VALUES (5, 2306, 0, 0, 0, 0, 'старое', 'старое')"));
              });
    }
    void cleanup() { stop(); }

    void noDataIsRefused()
    {
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(5));
        run();
        QCOMPARE(recorder->messages.size(), 1);
        QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(recorder->messages[0].icon, MsgIcon::Warning);
        QCOMPARE(recorder->messages[0].text, checks::noDataMessage());
        QCOMPARE(errorRows(), 0);
        QVERIFY(!windows.mainWindow()->protocolPanel->isVisible());
    }

    // A protocol is shown; once the data are right the next run says so and the
    // panel goes.
    void protocolThenNoErrors()
    {
        fillOrganisation1(true);
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(1));
        run();
        QVERIFY2(recorder->messages.isEmpty(), qPrintable(recorder->lastText()));
        QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
        const QString text = shownText();
        QVERIFY2(text.contains(QStringLiteral("Графа 5 строка 01")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("3 <= 2")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("старое")));
        // The section loads rewrite the derived total rows from the speciality rows,
        // so the plain rows of the fixture may break ratios of their own: count the
        // speciality row's fault alone.
        QCOMPARE(errorRows(QStringLiteral("DIC_VAL = 555")), 1);

        // A form that breaks no rule: one code of section 1.1.
        sql(QStringLiteral("DELETE FROM T_DATA WHERE ID = 1"));
        dataRows({{1, 0, 1, 1, 0, {{3, 1}}}});
        run();
        QCOMPARE(recorder->messages.size(), 1);
        QCOMPARE(recorder->messages[0].caption, QStringLiteral("Сообщение"));
        QCOMPARE(recorder->messages[0].icon, MsgIcon::Information);
        QCOMPARE(recorder->messages[0].text, checks::noErrorsMessage());
        QVERIFY(!windows.mainWindow()->protocolPanel->isVisible());
        QCOMPARE(errorRows(), 0);
    }

    // The refusal leaves a shown protocol on the screen, though T_ERROR is empty.
    void refusalKeepsTheShownProtocol()
    {
        fillOrganisation1(true);
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(1));
        run();
        QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(5));
        run();
        QCOMPARE(recorder->lastText(), checks::noDataMessage());
        QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
        QVERIFY(shownText().contains(QStringLiteral("Графа 5 строка 01")));
        QCOMPARE(errorRows(), 0);
    }

    // A failure part-way is shown by the guard and keeps the rows found before it.
    void failureIsShown()
    {
        fillOrganisation1(true);
        dataRows({{1, 1, 6, 2, 0, {{4, 9}}}});
        sql(QStringLiteral("CREATE TRIGGER refuse_speciality BEFORE INSERT ON T_ERROR WHEN NEW.DIC_VAL <> 0"
                           " BEGIN SELECT RAISE(ABORT, 'protocol refused'); END"));
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(1));
        run();
        QCOMPARE(recorder->messages.size(), 1);
        QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
        QVERIFY2(recorder->messages[0].text.contains(QStringLiteral("protocol refused")),
                 qPrintable(recorder->messages[0].text));
        // Dropped through the program's own connection before a connection of
        // the test's own reads: that one would find a trigger the program does
        // not make in the file, and refuse while the program's holds it.
        dm->connection().exec(QStringLiteral("DROP TRIGGER refuse_speciality"));
        QVERIFY(errorRows() > 0); // the control-ratio rows found before it
        QVERIFY(windows.mainWindow()->isVisible());
    }
};

QTEST_MAIN(TestCheckCommand)
#include "tst_checkcommand.moc"
