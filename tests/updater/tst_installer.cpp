// The updater's installation against the loopback server: a good archive in every
// delivery (direct, redirected, without a length), and every fault leaving the
// program's folder byte-identical, including kills during the download and
// during the swap followed by the next start.

#include "updaterfixture.h"

#include "exchange/testserver.h"
#include "exchange/updatecheck.h"
#include "exchange/ziparchive.h"
#include "updater/installer.h"
#include "data/database.h"
#include "support/lockfaults.h"

#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace qira;
using namespace qira::updater;
using namespace httptest;
using qira::test::ProgramFolder;
using namespace updtest;

namespace {

// The bytes and the permissions of a snapshot's entry.
QByteArray bytesOf(const QByteArray &entry) { return entry.mid(entry.indexOf(':') + 1); }
QByteArray modeOf(const QByteArray &entry) { return entry.left(entry.indexOf(':')); }

UpdateInfo infoFor(const QString &url)
{
    UpdateInfo info;
    info.url = url;
    info.dbName = QStringLiteral("dbqira1.mdb");
    return info;
}

// The server's stalls end in the no-data time-out. Tests that wait for it set a
// short one; every other download keeps a long one, so that a slow, loaded
// machine does not turn a good download into a time-out.
constexpr int kPatientIdleMs = 20000;
constexpr int kStallIdleMs = 1500;
struct IdleTimeout {
    explicit IdleTimeout(int ms) : saved(updateTimeouts().downloadIdleMs) { updateTimeouts().downloadIdleMs = ms; }
    ~IdleTimeout() { updateTimeouts().downloadIdleMs = saved; }
    int saved;
};

QString installError(Installer &installer)
{
    HttpClient client;
    try {
        installer.install(client);
    } catch (const InstallError &e) {
        return e.text();
    }
    return QString();
}

} // namespace

class TestInstaller : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_server.ok());
        qunsetenv("http_proxy");
        updateTimeouts().downloadIdleMs = kPatientIdleMs;
    }

    void installs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("direct") << QStringLiteral("/files/good.zip");
        QTest::newRow("redirected") << QStringLiteral("/redirect/good.zip");
        QTest::newRow("no length") << QStringLiteral("/nolength/good.zip");
    }
    void installs()
    {
        QFETCH(QString, path);
        ProgramFolder folder;
        makeOldVersion(folder);
        const auto before = snapshot(folder.path());
        Installer installer(folder.path(), infoFor(m_server.base() + path), QStringLiteral("update"));
        HttpClient client;
        qint64 lastReceived = -1, lastTotal = -2;
        QVERIFY_THROWS_NO_EXCEPTION(installer.install(client, [&](qint64 received, qint64 total) {
            lastReceived = received;
            lastTotal = total;
        }));
        // The bar ends full.
        QVERIFY(lastReceived > 0);
        QCOMPARE(lastTotal, lastReceived);

        auto after = snapshot(folder.path());
        // The program is replaced and stays runnable; the folder part of
        // "sub/readme.txt" is dropped and it replaces "README.TXT" under that name.
        QCOMPARE(bytesOf(after.value(QStringLiteral("QIRA1"))), goodProgram());
        QCOMPARE(modeOf(after.value(QStringLiteral("QIRA1"))), modeOf(before.value(QStringLiteral("QIRA1"))));
        QCOMPARE(bytesOf(after.value(QStringLiteral("README.TXT"))), goodReadme());
        QCOMPARE(bytesOf(after.value(QStringLiteral("newfile.dat"))), goodNewFile());
        QVERIFY(!after.contains(QStringLiteral("readme.txt")));
        QVERIFY(!after.contains(QStringLiteral("sub")));
        // Everything else as it was; no staging folder or journal left.
        for (const QString &changed : {QStringLiteral("QIRA1"), QStringLiteral("README.TXT"), QStringLiteral("newfile.dat")})
            after.remove(changed);
        auto unchanged = before;
        unchanged.remove(QStringLiteral("QIRA1"));
        unchanged.remove(QStringLiteral("README.TXT"));
        QCOMPARE(after, unchanged);
    }

    // Each fault of the server or of the archive: a message, and the folder as before.
    void faultsLeaveFolderUnchanged_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        QTest::newRow("404") << QStringLiteral("/files/missing.zip") << "HTTP/1.1 404";
        QTest::newRow("500") << QStringLiteral("/status/500/x.zip") << "HTTP/1.1 500";
        QTest::newRow("truncated") << QStringLiteral("/truncated/good.zip") << "Сервер 127.0.0.1 прервал соединение";
        QTest::newRow("stalled") << QStringLiteral("/stall/good.zip") << "Превышено время ожидания";
        QTest::newRow("never answers") << QStringLiteral("/hang/good.zip") << "Превышено время ожидания";
        QTest::newRow("HTML page") << QStringLiteral("/html") << "не является архивом";
        QTest::newRow("bad CRC") << QStringLiteral("/files/badcrc.zip") << "повреждён";
        QTest::newRow("..") << QStringLiteral("/files/dotdot.zip") << "недопустимое имя файла «../evil.txt»";
        QTest::newRow("absolute") << QStringLiteral("/files/absolute.zip") << "недопустимое имя файла «/tmp/evil.txt»";
        QTest::newRow("drive") << QStringLiteral("/files/drive.zip") << "недопустимое имя файла";
        QTest::newRow("control character") << QStringLiteral("/files/control.zip") << "недопустимое имя файла";
        QTest::newRow("database") << QStringLiteral("/files/database.zip") << "файл «DBQIRA1.MDB»";
        QTest::newRow("lock file") << QStringLiteral("/files/lockfile.zip") << "файл «dbqira1.LDB»";
        QTest::newRow("Temp.txt") << QStringLiteral("/files/temptxt.zip") << "файл «TEMP.TXT»";
        QTest::newRow("settings") << QStringLiteral("/files/settings.zip") << "файл «qira1.ini»";
        QTest::newRow("updater") << QStringLiteral("/files/updater.zip") << "файл «Update»";
        QTest::newRow("no address") << QString() << "Неверный адрес новой версии программы";
        QTest::newRow("not http") << QStringLiteral("file:///etc/passwd") << "Неверный адрес новой версии программы";
    }
    void faultsLeaveFolderUnchanged()
    {
        QFETCH(QString, path);
        QFETCH(QString, why);
        ProgramFolder folder;
        makeOldVersion(folder);
        const auto before = snapshot(folder.path());
        const QString url = path.startsWith(u'/') ? m_server.base() + path : path;
        Installer installer(folder.path(), infoFor(url), QStringLiteral("update"));
        const IdleTimeout idle(why == QStringLiteral("Превышено время ожидания") ? kStallIdleMs : kPatientIdleMs);
        const QString error = installError(installer);
        QVERIFY2(!error.isEmpty(), "the fault was installed");
        QVERIFY2(error.contains(why), qPrintable(error));
        QCOMPARE(snapshot(folder.path()), before);
    }

    // The database open before the download, or opened while it ran: refused, nothing changed.
    void databaseInUse()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        {
            QLockFile lock(folder.file(QStringLiteral("dbqira1.ldb")));
            QVERIFY(lock.tryLock(0));
            const auto before = snapshot(folder.path());
            Installer installer(folder.path(), infoFor(m_server.base() + QStringLiteral("/files/good.zip")),
                                QStringLiteral("update"));
            QVERIFY(installer.databaseInUse());
            QCOMPARE(installError(installer), DatabaseInUse::inUseText() + QStringLiteral(" - ") + qira::LockTest::heldText());
            QCOMPARE(snapshot(folder.path()), before);
        }
        const auto before = snapshot(folder.path());
        Installer installer(folder.path(), infoFor(m_server.base() + QStringLiteral("/files/good.zip")),
                            QStringLiteral("update"));
        QVERIFY(!installer.databaseInUse());
        QLockFile late(folder.file(QStringLiteral("dbqira1.ldb")));
        installer.onDownloaded = [&](qint64) { late.tryLock(0); };
        QCOMPARE(installError(installer), DatabaseInUse::inUseText() + QStringLiteral(" - ") + qira::LockTest::heldText());
        late.unlock();
        QCOMPARE(snapshot(folder.path()), before);
    }

    // Something in the lock file's place that cannot be opened or locked: the
    // program may be running on the database, so the update is refused as for
    // a held lock, with the reason, and nothing changes.
    void unusableLockFileRefuses_data()
    {
        QTest::addColumn<int>("kind");
        for (const qira::test::BadLockCase &c : qira::test::badLocks())
            QTest::newRow(c.name) << int(c.kind);
    }
    void unusableLockFileRefuses()
    {
        QFETCH(int, kind);
        ProgramFolder folder;
        makeOldVersion(folder);
        QTemporaryDir elsewhere;
        qira::test::makeBadLock(qira::test::BadLock(kind), folder.file(QStringLiteral("dbqira1.ldb")),
                                elsewhere.path());
        // A pipe is not read for the comparison: reading it would wait forever.
        const bool pipe = qira::test::BadLock(kind) == qira::test::BadLock::Fifo;
        const auto before = pipe ? decltype(snapshot(QString()))() : snapshot(folder.path());
        qira::test::FilePowersOff clerk;
        Installer installer(folder.path(), infoFor(m_server.base() + QStringLiteral("/files/good.zip")),
                            QStringLiteral("update"));
        QString why;
        QVERIFY(installer.databaseInUse(&why));
        QVERIFY2(why.contains(QStringLiteral("(dbqira1.ldb)")), qPrintable(why));
        QCOMPARE(installError(installer), QStringLiteral("Невозможно обновить программу. - ") + why);
        if (!pipe)
            QCOMPARE(snapshot(folder.path()), before);
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("QIRA1.new"))));
        QCOMPARE(folder.read(QStringLiteral("QIRA1")), kOldProgram);
    }

    // A lock file another user left, which we may only read: the program running
    // on it locks it read-only and the update waits for it as for any other.
    void readOnlyLockFileIsTestedAsAnyOther()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        QFile::remove(folder.dbPath());
        folder.makeDatabase();
        const QString lock = folder.file(QStringLiteral("dbqira1.ldb"));
        qira::test::makeReadOnlyLock(lock);
        qira::test::FilePowersOff clerk;
        Installer installer(folder.path(), infoFor(m_server.base() + QStringLiteral("/files/good.zip")),
                            QStringLiteral("update"));
        {
            qira::Database program(QStringLiteral("program"));
            program.connect(folder.dbPath());
            const auto before = snapshot(folder.path());
            QString why = QStringLiteral("unset");
            QVERIFY(installer.databaseInUse(&why));
            QVERIFY(why.isEmpty());
            QCOMPARE(installError(installer), DatabaseInUse::inUseText() + QStringLiteral(" - ") + qira::LockTest::heldText());
            QCOMPARE(snapshot(folder.path()), before);
        }
        qira::test::makeReadOnlyLock(lock);
        QVERIFY(!installer.databaseInUse());
        QVERIFY(!QFileInfo::exists(lock)); // nobody's leftover, gone
    }

    // The lock file follows DBName: its name up to the first ".".
    void lockFileNames_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("lock");
        QTest::newRow("usual") << "dbqira1.mdb" << "dbqira1.ldb";
        QTest::newRow("no dot") << "dbqira1" << "dbqira1.ldb";
        QTest::newRow("empty") << "" << ".ldb";
        QTest::newRow("first dot") << "a.b.mdb" << "a.ldb";
    }
    void lockFileNames()
    {
        QFETCH(QString, db);
        QFETCH(QString, lock);
        QCOMPARE(lockFileName(db), lock);
    }
    void otherDatabaseLockIsItsFile()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        UpdateInfo info = infoFor(QString());
        info.dbName = QStringLiteral("other.mdb");
        Installer installer(folder.path(), info, QStringLiteral("update"));
        QVERIFY(!installer.databaseInUse());
        folder.write(QStringLiteral("OTHER.LDB"), "");
        QVERIFY(installer.databaseInUse());
    }

    // A failure at any rename of the swap rolls every earlier one back.
    void failureAtEverySwapStep()
    {
        for (int step = 1; step <= 5; ++step) {
            ProgramFolder folder;
            makeOldVersion(folder);
            const auto before = snapshot(folder.path());
            Installer installer(folder.path(), infoFor(m_server.base() + QStringLiteral("/files/good.zip")),
                                QStringLiteral("update"));
            installer.onSwapStep = [step](int at) {
                if (at == step)
                    throw InstallError(QStringLiteral("диск отключён"));
            };
            QCOMPARE(installError(installer), QStringLiteral("диск отключён"));
            QCOMPARE(snapshot(folder.path()), before);
        }
    }

    // kill -9 after each rename of the swap; the next start rolls back.
    void killDuringSwap_data()
    {
        QTest::addColumn<int>("step");
        for (int step = 1; step <= 5; ++step)
            QTest::addRow("after rename %d", step) << step;
    }
    void killDuringSwap()
    {
        QFETCH(int, step);
        ProgramFolder folder;
        makeOldVersion(folder);
        const auto before = snapshot(folder.path());
        killAtSwapStep(folder, step);
        QVERIFY(QFile::exists(folder.file(QString::fromLatin1(kJournalFile))));
        QVERIFY(snapshot(folder.path()) != before);
        QProcess next;
        QVERIFY(runUntil(next, {folder.path(), QStringLiteral("--recover")}, "RECOVERED"));
        next.waitForFinished(5000);
        QCOMPARE(snapshot(folder.path()), before);
    }

    // The rollback of a killed swap renames the program's files: it waits for a
    // program started on the half-swapped folder to close, changing nothing
    // meanwhile, and then brings the old version back (and with it the folder
    // exactly as before: the killed run's lock file goes too).
    void recoveryWaitsForTheProgramToClose()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        QFile::remove(folder.dbPath());
        folder.makeDatabase();
        const auto before = snapshot(folder.path());
        killAtSwapStep(folder, 2);
        Installer installer(folder.path(), infoFor(QString()), QStringLiteral("update"));
        {
            qira::Database program(QStringLiteral("program"));
            program.connect(folder.dbPath());
            const auto halfSwapped = snapshot(folder.path());
            QVERIFY_THROWS_EXCEPTION(DatabaseInUse, installer.recover());
            QCOMPARE(snapshot(folder.path()), halfSwapped);
        }
        QVERIFY(installer.recover());
        QCOMPARE(snapshot(folder.path()), before);
    }

    // kill -9 while the data arrive: nothing of it is in the program's folder. A
    // download a killed updater left in the temporary folder (Qt names its file
    // there at once where the file system cannot keep it unnamed) goes at the next
    // installation, unless some process still has it open; nothing else there is
    // touched.
    void killDuringDownload()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        const auto before = snapshot(folder.path());
        QTemporaryDir temp;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        const QDir tempDir(temp.path());
        // A user's own files, some of them named as a download once was, stay.
        const QStringList kept = {QStringLiteral("keep.tmp"), QStringLiteral("qira1-update-AbCdEfG.zip"),
                                  QStringLiteral("qira1-update.zip"), QStringLiteral("qira1-update-AbCdEf.zip.part"),
                                  QStringLiteral("qira1-update-LeFtOv.zip"), QStringLiteral("qira1-update-201910.zip"),
                                  QStringLiteral(".qira1-scratch-update-AbCdE.zip"),
                                  QStringLiteral(".qira1-scratch-update-BuSyBu.zip")};
        for (const QString &name : kept + QStringList{QStringLiteral(".qira1-scratch-update-LeFtOv.zip")}) {
            QFile f(tempDir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        // Open in this process, as another updater's download would be.
        QFile busy(tempDir.filePath(QStringLiteral(".qira1-scratch-update-BuSyBu.zip")));
        QVERIFY(busy.open(QIODevice::ReadOnly));

        QProcess killed;
        killed.setProcessEnvironment(env);
        QVERIFY(runUntil(killed,
                         {folder.path(), m_server.base() + QStringLiteral("/stall/good.zip"),
                          QStringLiteral("--announce-data")},
                         "DATA"));
        ::kill(pid_t(killed.processId()), SIGKILL);
        killed.waitForFinished(5000);
        QCOMPARE(snapshot(folder.path()), before);

        ProgramFolder second;
        makeOldVersion(second);
        QProcess next;
        next.setProcessEnvironment(env);
        QVERIFY(runUntil(next, {second.path(), m_server.base() + QStringLiteral("/files/good.zip")}, "OK"));
        next.waitForFinished(5000);
        QStringList left = tempDir.entryList(QDir::Files | QDir::Hidden);
        QStringList want = kept;
        left.sort();
        want.sort();
        QCOMPARE(left, want);
    }

    // The information file: found in any letter case, read and deleted; one that
    // cannot be read stays.
    void readsInformationFile()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        UpdateInfo info;
        QVERIFY(!readUpdateInfoFile(folder.path(), QStringLiteral("Секрет-42"), info));

        UpdateInfo written = infoFor(QStringLiteral("http://u.example/update.zip"));
        written.formName = QStringLiteral("Форма № QIRA-1 (на 1 октября 2019 г.)");
        written.versionProgram = QStringLiteral("18.9.19.0");
        written.idForm = QStringLiteral("2306");
        exchange::writeSingleEntry(folder.file(QStringLiteral("Updateinfo.zip")), QStringLiteral("Updateinfo.xml"),
                                   updateInfoXml(written), QStringLiteral("Секрет-42"));
        QVERIFY_THROWS_EXCEPTION(std::exception, readUpdateInfoFile(folder.path(), QStringLiteral("чужой"), info));
        QVERIFY(QFile::exists(folder.file(QStringLiteral("Updateinfo.zip"))));

        const auto before = snapshot(folder.path());
        QVERIFY(readUpdateInfoFile(folder.path(), QStringLiteral("Секрет-42"), info));
        QCOMPARE(info.url, written.url);
        QCOMPARE(info.formName, written.formName);
        QCOMPARE(info.versionProgram, written.versionProgram);
        QCOMPARE(info.dbName, written.dbName);
        QCOMPARE(info.idForm, written.idForm);
        // Deleted, and nothing of it extracted.
        auto expected = before;
        expected.remove(QStringLiteral("Updateinfo.zip"));
        QCOMPARE(snapshot(folder.path()), expected);
    }

    void findsNamesRegardlessOfCase()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        QCOMPARE(findFileNoCase(folder.path(), QStringLiteral("dbqira1.mdb")), folder.file(QStringLiteral("DBQIRA1.mdb")));
        QCOMPARE(findFileNoCase(folder.path(), QStringLiteral("Temp.txt")), folder.file(QStringLiteral("Temp.txt")));
        QCOMPARE(findFileNoCase(folder.path(), QStringLiteral("none.txt")), folder.file(QStringLiteral("none.txt")));
    }

private:
    // Installs the good archive into folder in a process of its own, killed
    // with SIGKILL right after the given rename of the swap.
    void killAtSwapStep(const ProgramFolder &folder, int step)
    {
        QProcess cli;
        QVERIFY(runUntil(cli,
                         {folder.path(), m_server.base() + QStringLiteral("/files/good.zip"),
                          QStringLiteral("--stop-at-swap"), QString::number(step)},
                         "SWAP"));
        ::kill(pid_t(cli.processId()), SIGKILL);
        cli.waitForFinished(5000);
    }

    TestServer m_server;
};

QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
