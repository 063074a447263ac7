// An open model on the shared connection survives the main window's reconnection.
#include "support/programfolder.h"

#include "core/messages.h"
#include "data/dm.h"
#include "data/querymodel.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QTest>

using namespace qira;
using namespace qira::test;

// Runs one start-to-close cycle on a two-row database, with a live query model held across the
// reconnect and its rows read before and after.
class TestReconnectWindow : public QObject {
    Q_OBJECT
private slots:
    void modelAliveAfterDbActivate()
    {
        // Qt warns with this text when a connection is removed while queries still use it; set
        // first, it turns such a warning into a failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
        ProgramFolder folder;
        folder.makeDatabase({{1, 1, QStringLiteral("Университет")}, {2, 1, QStringLiteral("Филиал")}});
        ScopedMessageRecorder recorder;
        WidgetStartWindows windows;
        {
            // Locals die in reverse order: tester, model, then dm, so the model never outlives the
            // module whose connection it was given.
            DataModule dm;
            QVERIFY(dm.start(windows));
            QVERIFY(windows.mainWindow());
            SqlQueryModel model(dm.connection(), QStringLiteral("SELECT ID, NAME FROM T_INSTITUTION ORDER BY ID"));
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            QCOMPARE(model.rowCount(), 2);

            windows.mainWindow()->reconnect();
            QVERIFY(dm.connection().isConnected());
            QCOMPARE(model.rowCount(), 2);
            // ORDER BY ID puts ID 2 in row 1, and column 1 is NAME.
            QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("Филиал"));
            QVERIFY(recorder.messages.isEmpty());

            windows.mainWindow()->close();
            flushDeletes();
        }
    }
};

QTEST_MAIN(TestReconnectWindow)
#include "tst_reconnect.moc"
