// The lock file "dbqira1.ldb" with two instances of the program on one database:
// it stays while any of them holds the database, goes with the last one, and a
// file that no process locks (left by a power cut) is never "in use".
//
// The second instance is this test program itself, started with
// "--hold <database>": it connects, prints "open", and disconnects when its
// standard input closes.
//
// A lock file that exists but may not be written is locked read-only all the
// same; one that cannot be opened at all (a folder, a link, a pipe, a socket, a
// file nobody may read) refuses the connection, says which it is, and counts as
// in use.
#include "core/guard.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "data/lockfile.h"
#include "support/lockfaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

using qira::Database;

namespace {

int holdDatabase(const QString &path)
{
    Database db(QStringLiteral("holder"));
    try {
        db.connect(path);
    } catch (const qira::DbError &e) {
        std::fprintf(stdout, "error %s\n", qPrintable(e.text()));
        return 1;
    }
    std::fprintf(stdout, "open\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line); // until the test closes our input
    db.disconnect();
    return 0;
}

// The other instance.
class Instance {
public:
    // ordinaryUser: without root's power over file permissions, as a clerk's instance.
    explicit Instance(const QString &dbPath, bool ordinaryUser = false)
    {
        if (ordinaryUser)
            m_proc.setChildProcessModifier(qira::test::dropFilePowersInChild);
        m_proc.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), dbPath});
        if (!m_proc.waitForStarted(10000) || !m_proc.waitForReadyRead(10000))
            qFatal("second instance did not start");
        m_out = m_proc.readAll();
    }
    ~Instance() { close(); }
    bool isOpen() const { return m_out.startsWith("open"); }
    void close()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.closeWriteChannel();
        m_proc.waitForFinished(10000);
    }
    void kill()
    {
        m_proc.kill();
        m_proc.waitForFinished(10000);
    }

private:
    QProcess m_proc;
    QByteArray m_out;
};

} // namespace

class TestLockFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_db;
    QString lock() const { return Database::lockPathFor(m_db); }

private slots:
    void initTestCase()
    {
        m_db = m_dir.filePath(QString::fromLatin1(Database::kFileName));
        qira::buildDefaultDatabase(m_db);
    }
    void cleanup()
    {
        // Whatever a case put in the lock file's place.
        if (QFileInfo(lock()).isDir() && !QFileInfo(lock()).isSymLink())
            QDir().rmdir(lock());
        else
            QFile::remove(lock());
    }

    // Whichever instance closes first, the file stays for the other one.
    void staysWhileAnyInstanceHolds_data()
    {
        QTest::addColumn<bool>("otherFirst");
        QTest::newRow("the other instance opened first") << true;
        QTest::newRow("this instance opened first") << false;
    }
    void staysWhileAnyInstanceHolds()
    {
        QFETCH(bool, otherFirst);
        Database mine(QStringLiteral("mine"));
        std::unique_ptr<Instance> other;
        if (otherFirst) {
            other = std::make_unique<Instance>(m_db);
            mine.connect(m_db);
        } else {
            mine.connect(m_db);
            other = std::make_unique<Instance>(m_db);
        }
        QVERIFY(other->isOpen());
        QVERIFY(QFile::exists(lock()));
        QVERIFY(Database::isInUse(m_db));

        // The first to close leaves the file to the second.
        if (otherFirst)
            mine.disconnect();
        else
            other->close();
        QVERIFY(QFile::exists(lock()));
        QVERIFY(Database::isInUse(m_db));

        if (otherFirst)
            other->close();
        else
            mine.disconnect();
        QVERIFY(!QFile::exists(lock()));
        QVERIFY(!Database::isInUse(m_db));
    }

    // Two connections of one process count as two holders too.
    void twoConnectionsInOneProcess()
    {
        Database a(QStringLiteral("a")), b(QStringLiteral("b"));
        a.connect(m_db);
        b.connect(m_db);
        a.disconnect();
        QVERIFY(QFile::exists(lock()));
        QVERIFY(Database::isInUse(m_db));
        b.disconnect();
        QVERIFY(!QFile::exists(lock()));
    }

    // Files nobody locks: left by a power cut (empty, with old content) or by an
    // instance that was killed. None of them is "in use", and connecting over
    // one works and cleans it up on closing.
    void staleFileIsNotInUse_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("killed");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("old content") << QByteArray("12345\nqira\nhost\n\x01\x02") << false;
        QTest::newRow("instance killed") << QByteArray() << true;
    }
    void staleFileIsNotInUse()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, killed);
        if (killed) {
            Instance other(m_db);
            QVERIFY(other.isOpen());
            QVERIFY(Database::isInUse(m_db));
            other.kill();
        } else {
            QFile f(lock());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QVERIFY(!Database::isInUse(m_db));
        Database mine(QStringLiteral("mine"));
        mine.connect(m_db);
        QVERIFY(Database::isInUse(m_db));
        mine.disconnect();
        QVERIFY(!QFile::exists(lock()));
    }

    // Something in the lock file's place that cannot be opened or locked: the
    // connection is refused with the reason after the connection message, the
    // in-use test and the restore's hold count it as in use, and it stays as it
    // was (nothing is made through a link).
    void unusableLockFileRefusesTheConnection_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        for (const qira::test::BadLockCase &c : qira::test::badLocks())
            QTest::newRow(c.name) << int(c.kind) << QString::fromUtf8(c.reason);
    }
    void unusableLockFileRefusesTheConnection()
    {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        QTemporaryDir elsewhere;
        qira::test::makeBadLock(qira::test::BadLock(kind), lock(), elsewhere.path());
        const QFileInfo before(lock());
        const QStringList elsewhereBefore = QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        qira::setProgramDir(m_dir.path());
        qira::test::FilePowersOff clerk;
        qira::ScopedMessageRecorder recorder;
        Database db(QStringLiteral("refused"));
        QVERIFY(!qira::guard([&] { qira::DataModule::connectDatabase(db); }, qira::connectErrorPrefix(),
                             qira::MsgIcon::Warning));
        QVERIFY(!db.isConnected());
        QCOMPARE(recorder.messages.size(), 1);
        const QString text = recorder.messages[0].text;
        // Said in the clerk's words, the file's name only as a detail.
        QVERIFY2(text.startsWith(QStringLiteral("Ошибка подключения к БД - ")) &&
                     text.contains(QStringLiteral("служебный файл, которым программа отмечает открытую базу данных "
                                                  "(dbqira1.ldb)")) &&
                     !text.contains(QStringLiteral("файл блокировки")) && text.contains(reason),
                 qPrintable(text));

        const qira::LockTest test = Database::lockTest(m_db);
        QCOMPARE(test.state, qira::LockTest::State::Unusable);
        QVERIFY(Database::isInUse(m_db));
        QCOMPARE(QStringLiteral("Ошибка подключения к БД - ") + test.reason, text);
        qira::DbExclusiveHold hold;
        QVERIFY(!hold.tryAcquire(lock()));
        QCOMPARE(hold.test().reason, test.reason);
        QVERIFY(!hold.isHeld());

        const QFileInfo after(lock());
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.exists() || after.isSymLink(), true);
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), elsewhereBefore);
    }

    // A program folder that takes no new file: nobody can have the database
    // open, and the refusals say that the folder is read-only, never that the
    // database is in use. Held, a refusal says who may hold it.
    void readOnlyFolderIsNotInUse()
    {
        const QString inUse = QStringLiteral("Невозможно восстановить резервную копию БД.\n\rНаличие активных "
                                             "подключений к БД.");
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        struct Writable {
            QString path;
            ~Writable() { QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
        } writable{m_dir.path()};
        qira::test::FilePowersOff clerk;
        QVERIFY(!Database::isInUse(m_db));
        qira::DbExclusiveHold hold;
        QVERIFY(!hold.tryAcquire(lock()));
        QVERIFY(!hold.inUse());
        QCOMPARE(hold.test().state, qira::LockTest::State::Unusable);
        const QString reason = hold.test().reason;
        QVERIFY2(reason.contains(QStringLiteral("папка доступна только для чтения")) &&
                     reason.contains(QStringLiteral("(dbqira1.ldb)")) &&
                     reason.contains(QDir::toNativeSeparators(m_dir.path())),
                 qPrintable(reason));
        QCOMPARE(hold.test().refusal(inUse), QStringLiteral("Невозможно восстановить резервную копию БД. - ") + reason);
        QVERIFY(!QFileInfo::exists(lock()));

        // The connection is refused with the same reason.
        Database db(QStringLiteral("readonly"));
        try {
            db.connect(m_db);
            QFAIL("connected without a lock");
        } catch (const qira::DbError &e) {
            QCOMPARE(e.text(), reason);
        }
    }

    // A lock file left by another user that we may only read: each instance
    // locks it read-only, so each sees the other, and a restore's hold waits
    // its turn; the last to close removes it as any other.
    void readOnlyLockFileIsLockedAllTheSame()
    {
        qira::test::makeReadOnlyLock(lock());
        qira::test::FilePowersOff clerk;
        Database mine(QStringLiteral("mine"));
        mine.connect(m_db);
        QCOMPARE(Database::lockTest(m_db).state, qira::LockTest::State::Held);
        Instance other(m_db, true);
        QVERIFY(other.isOpen());
        mine.disconnect();
        QCOMPARE(Database::lockTest(m_db).state, qira::LockTest::State::Held);
        qira::DbExclusiveHold hold;
        QVERIFY(!hold.tryAcquire(lock()));
        QVERIFY(hold.inUse());
        QCOMPARE(hold.test().refusal(QStringLiteral("занято")), QStringLiteral("занято - ") + qira::LockTest::heldText());
        other.close();
        QVERIFY(!Database::isInUse(m_db));

        // Free again: the restore's hold takes it read-only, and connections wait.
        qira::test::makeReadOnlyLock(lock());
        QVERIFY(hold.tryAcquire(lock()));
        QProcess waiting;
        waiting.setChildProcessModifier(qira::test::dropFilePowersInChild);
        waiting.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), m_db});
        QVERIFY(waiting.waitForStarted(10000));
        QVERIFY(!waiting.waitForReadyRead(1000));
        hold.release();
        QVERIFY(waiting.waitForReadyRead(10000));
        QVERIFY(waiting.readAll().startsWith("open"));
        waiting.closeWriteChannel();
        QVERIFY(waiting.waitForFinished(10000));
    }

    // A restore holds the lock file exclusively while it replaces the database:
    // another instance that connects meanwhile waits and opens the file only
    // after the hold ends; the holder's own thread connects without waiting.
    void exclusiveHoldMakesOthersWait()
    {
        qira::DbExclusiveHold hold;
        QVERIFY(hold.tryAcquire(lock()));
        QVERIFY(Database::isInUse(m_db));
        QProcess other;
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), m_db});
        QVERIFY(other.waitForStarted(10000));
        QVERIFY(!other.waitForReadyRead(1000)); // still waiting for the hold
        {
            Database own(QStringLiteral("own"));
            own.connect(m_db);
            QCOMPARE(own.scalar(QStringLiteral("SELECT COUNT(*) FROM T_FORMS")).toInt() > 0, true);
        }
        hold.release();
        QVERIFY(other.waitForReadyRead(10000));
        QVERIFY2(other.readAll().startsWith("open"), "the other instance did not open the database");
        QVERIFY(Database::isInUse(m_db));
        // Held by a connection: no exclusive hold, and it says why.
        qira::DbExclusiveHold second;
        QVERIFY(!second.tryAcquire(lock()));
        QVERIFY(second.inUse());
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        QVERIFY(!Database::isInUse(m_db));
        QVERIFY(second.tryAcquire(lock()));
    }

    // A wait that runs out ends in the connection refusal with a Russian reason;
    // nothing is opened.
    void waitForHoldTimesOut()
    {
        qira::setProgramDir(m_dir.path());
        const int saved = qira::DbLockFile::waitTimeoutMs();
        qira::DbLockFile::setWaitTimeoutMs(300);
        qira::DbExclusiveHold hold;
        QVERIFY(hold.tryAcquire(lock()));
        qira::ScopedMessageRecorder recorder;
        bool connected = true;
        // Another thread waits as another instance would (the hold is this thread's).
        std::thread waiter([&] {
            Database db(QStringLiteral("waiter"));
            qira::guard([&] { qira::DataModule::connectDatabase(db); }, qira::connectErrorPrefix(), qira::MsgIcon::Warning);
            connected = db.isConnected();
        });
        waiter.join();
        const QString reason = qira::DbLockFile::timedOutText();
        qira::DbLockFile::setWaitTimeoutMs(saved);
        QVERIFY(!connected);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages[0].text, QStringLiteral("Ошибка подключения к БД - ") + reason);
        QVERIFY2(reason.contains(QStringLiteral("0,3 с")), qPrintable(reason));
        QVERIFY(recorder.messages[0].text.contains(QStringLiteral("восстановление резервной копии")));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--hold")
        return holdDatabase(QString::fromLocal8Bit(argv[2]));
    TestLockFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lockfile.moc"
