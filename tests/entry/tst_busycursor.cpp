// While a connection waits for another instance's restore to let go of the
// database, the windows show the busy cursor, and take it back when the wait ends
// (connected or refused).
#include "entry/busycursor.h"

#include "data/database.h"
#include "data/defaultdb.h"
#include "data/lockfile.h"

#include <QApplication>
#include <QCursor>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace qira;

class TestBusyCursor : public QObject {
    Q_OBJECT
private slots:
    void shownWhileWaitingForTheHold_data();
    void shownWhileWaitingForTheHold();
};

void TestBusyCursor::shownWhileWaitingForTheHold_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("connects");
    QTest::newRow("the hold ends in time") << 300 << true;
    QTest::newRow("the wait runs out") << 3000 << false;
}

void TestBusyCursor::shownWhileWaitingForTheHold()
{
    QFETCH(int, holdMs);
    QFETCH(bool, connects);
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QString::fromLatin1(Database::kFileName));
    buildDefaultDatabase(dbPath);

    installBusyCursorForDatabaseWaits();
    // What the cursor is at each call of the windows' hook, just after it ran.
    QList<int> seen;
    const DbLockFile::WaitHook installed = DbLockFile::waitHook();
    QVERIFY(installed);
    DbLockFile::setWaitHook([&](bool waiting) {
        installed(waiting);
        seen << (QGuiApplication::overrideCursor() ? int(QGuiApplication::overrideCursor()->shape()) : -1);
    });
    const int savedTimeout = DbLockFile::waitTimeoutMs();
    DbLockFile::setWaitTimeoutMs(1000);

    // Another instance's restore, here another thread: it holds the lock file.
    QSemaphore held;
    std::thread restore([&] {
        DbExclusiveHold hold;
        QVERIFY(hold.tryAcquire(Database::lockPathFor(dbPath)));
        held.release();
        QThread::msleep(holdMs);
    });
    held.acquire();
    QVERIFY(!QGuiApplication::overrideCursor());
    bool connected = false;
    {
        Database db(QStringLiteral("waiting"));
        try {
            db.connect(dbPath);
            connected = db.isConnected();
        } catch (const DbError &) {
        }
    }
    restore.join();
    DbLockFile::setWaitTimeoutMs(savedTimeout);
    DbLockFile::setWaitHook({});

    QCOMPARE(connected, connects);
    QCOMPARE(seen, (QList<int>{int(Qt::WaitCursor), -1}));
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(TestBusyCursor)
#include "tst_busycursor.moc"
