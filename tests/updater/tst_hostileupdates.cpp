// Update archives made to harm the program's folder, through the installer: each
// is refused whole and every file of the folder (the clerk's database, the
// restore's kept copy in "Copy", the settings, the program) stays byte for byte;
// plain files and folders as the usual archivers store them still install. And
// the swap holds the database: a program started meanwhile waits for its end, or
// is refused after the wait, and never runs on a half-swapped folder.

#include "updaterfixture.h"

#include "data/database.h"
#include "data/lockfile.h"
#include "updater/installer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <zip.h>

using namespace qira;
using namespace qira::updater;
using qira::test::ProgramFolder;
using namespace updtest;

namespace {

// Unix modes as archivers store them in the upper half of the external attributes.
constexpr quint32 kRegular = 0100644u << 16;
constexpr quint32 kExecutable = 0100755u << 16;
constexpr quint32 kFolderMode = 040755u << 16;
constexpr quint32 kLinkMode = 0120777u << 16;

struct Entry {
    QString name;
    QByteArray data;
    quint8 host = ZIP_OPSYS_UNIX;
    quint32 attributes = kRegular;
};

// Writes an archive whose entries carry exactly the host system and attributes given.
void writeArchive(const QString &path, const QList<Entry> &entries)
{
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY2(za, "cannot create the archive");
    for (const Entry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t idx;
        if (e.name.endsWith(u'/')) {
            idx = zip_dir_add(za, name.chopped(1).constData(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t *src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
            idx = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
            if (idx < 0)
                zip_source_free(src);
        }
        QVERIFY2(idx >= 0, zip_strerror(za));
        QCOMPARE(zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, e.host, e.attributes), 0);
    }
    QVERIFY2(zip_close(za) == 0, zip_strerror(za));
}

const QByteArray kNewProgram("new program 19.10.1\n");
const QByteArray kNewReadme("новая версия\n");

// What an honest update carries besides the entry under test.
QList<Entry> honestEntries()
{
    return {{QStringLiteral("QIRA1"), kNewProgram, ZIP_OPSYS_UNIX, kExecutable},
            {QStringLiteral("docs/readme.txt"), kNewReadme},
            {QStringLiteral("newfile.dat"), "added"}};
}

// The old version with a real database of the clerk's, a hot journal's worth
// of room beside it, and the restore's kept copy in "Copy".
void makeClerkFolder(ProgramFolder &folder)
{
    makeOldVersion(folder);
    QFile::remove(folder.dbPath());
    folder.makeDatabase({{1, 0, QStringLiteral("Университет")}, {2, 1, QStringLiteral("Филиал")}});
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("Copy")));
    folder.write(QStringLiteral("Copy/dbqira1-before-restore.mdb"), "the database before the last restore");
}

// The clerk's folder, and an update archive of the given entries downloaded
// outside it.
struct Download {
    explicit Download(const QList<Entry> &entries)
    {
        makeClerkFolder(folder);
        zip = QDir(dir.path()).filePath(QStringLiteral("update.zip"));
        writeArchive(zip, entries);
    }
    ProgramFolder folder;
    QTemporaryDir dir;
    QString zip;
};

UpdateInfo ownInfo()
{
    UpdateInfo info;
    info.dbName = QStringLiteral("dbqira1.mdb");
    return info;
}

QString installError(Installer &installer, const QString &zip)
{
    try {
        installer.installArchive(zip);
    } catch (const InstallError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QStringLiteral("unexpected: ") + QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TestHostileUpdates : public QObject {
    Q_OBJECT
private slots:
    void hostileArchiveIsRefusedWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("host");
        QTest::addColumn<uint>("attributes");
        QTest::addColumn<QString>("why");
        const QByteArray journal("a hot journal made from an older copy");
        const QString notReplaced = QStringLiteral("который обновление не может заменить");
        auto row = [&](const char *title, const QString &name, const QString &why, int host = ZIP_OPSYS_UNIX,
                       uint attributes = kRegular, const QByteArray &data = QByteArrayLiteral("x")) {
            QTest::newRow(title) << name << data << host << attributes << why;
        };
        // SQLite's companions of the database, in any letter case and under any folder.
        row("journal", QStringLiteral("DBQIRA1.mdb-journal"), notReplaced, ZIP_OPSYS_UNIX, kRegular, journal);
        row("journal, other case", QStringLiteral("dbqira1.MDB-JOURNAL"), notReplaced, ZIP_OPSYS_UNIX, kRegular, journal);
        row("journal in a folder", QStringLiteral("data/DBQIRA1.mdb-journal"), notReplaced, ZIP_OPSYS_UNIX, kRegular, journal);
        row("write-ahead log", QStringLiteral("DBQIRA1.mdb-wal"), notReplaced);
        row("shared memory", QStringLiteral("dbqira1.mdb-Shm"), notReplaced);
        // The kept copies of the clerk's database and their companions.
        row("before restore", QStringLiteral("dbqira1-before-restore.mdb"), notReplaced);
        row("before repair", QStringLiteral("DBQIRA1-BEFORE-REPAIR.MDB"), notReplaced);
        row("before restore journal", QStringLiteral("dbqira1-before-restore.mdb-journal"), notReplaced);
        // The program's scratch files, which its cleaners take for leftovers.
        row("scratch database", QStringLiteral(".qira1-scratch-restore-AbC123.mdb"), QStringLiteral("рабочего файла"));
        row("scratch, other case", QStringLiteral(".QIRA1-SCRATCH-zip-abcdef.tmp"), QStringLiteral("рабочего файла"));
        row("scratch companion", QStringLiteral(".qira1-scratch-restored-AbCdEf.mdb-wal"), QStringLiteral("рабочего файла"));
        // "Copy" as a file, as a folder, and anything under it.
        row("Copy as a file", QStringLiteral("Copy"), notReplaced);
        row("COPY as a folder", QStringLiteral("COPY/"), QStringLiteral("хранит копии"), ZIP_OPSYS_UNIX, kFolderMode);
        row("kept copy in Copy", QStringLiteral("copy/dbqira1-before-restore.mdb"), notReplaced);
        row("anything in Copy", QStringLiteral("Copy/readme.txt"), QStringLiteral("хранит копии"));
        row("Copy deeper", QStringLiteral("x/Copy/y.txt"), QStringLiteral("хранит копии"));
        // What was protected already stays so.
        row("database", QStringLiteral("DBQIRA1.MDB"), notReplaced);
        row("settings", QStringLiteral("qira1.INI"), notReplaced);
        row("staging folder", QStringLiteral("Update.Staging"), notReplaced);
        // Entries that are no plain file or folder, by the attributes of their host system.
        row("link named as the program", QStringLiteral("QIRA1"), QStringLiteral("символической ссылкой"),
            ZIP_OPSYS_UNIX, kLinkMode, "/bin/sh");
        row("link on OS X", QStringLiteral("lib.so"), QStringLiteral("символической ссылкой"), ZIP_OPSYS_OS_X, kLinkMode,
            "/etc/passwd");
        row("link as a folder entry", QStringLiteral("lib/"), QStringLiteral("символической ссылкой"), ZIP_OPSYS_UNIX,
            kLinkMode);
        row("character device", QStringLiteral("tty"), QStringLiteral("устройством"), ZIP_OPSYS_UNIX, 020666u << 16);
        row("block device", QStringLiteral("disk"), QStringLiteral("устройством"), ZIP_OPSYS_UNIX, 060660u << 16);
        row("pipe", QStringLiteral("fifo"), QStringLiteral("каналом"), ZIP_OPSYS_UNIX, 010644u << 16);
        row("socket", QStringLiteral("sock"), QStringLiteral("сокетом"), ZIP_OPSYS_UNIX, 0140755u << 16);
        row("unknown Unix type", QStringLiteral("odd"), QStringLiteral("тип 170000"), ZIP_OPSYS_UNIX, 0170644u << 16);
        row("Windows link", QStringLiteral("QIRA1"), QStringLiteral("точкой повторной обработки"),
            ZIP_OPSYS_WINDOWS_NTFS, 0x420);
        row("Windows device", QStringLiteral("aux.dat"), QStringLiteral("устройством"), ZIP_OPSYS_DOS, 0x40);
        row("volume label", QStringLiteral("label"), QStringLiteral("меткой тома"), ZIP_OPSYS_DOS, 0x08);
        row("Unix link kept by a DOS archiver", QStringLiteral("QIRA1"), QStringLiteral("символической ссылкой"),
            ZIP_OPSYS_DOS, kLinkMode | 0x20);
        row("DOS link bit from a Unix archiver", QStringLiteral("QIRA1"), QStringLiteral("точкой повторной обработки"),
            ZIP_OPSYS_UNIX, kRegular | 0x400);
        row("unknown host", QStringLiteral("QIRA1"), QStringLiteral("код системы 1"), ZIP_OPSYS_AMIGA, 0);
        row("folder under a file's name", QStringLiteral("QIRA1"), QStringLiteral("папкой, записанной под именем файла"),
            ZIP_OPSYS_UNIX, kFolderMode);
        row("DOS folder under a file's name", QStringLiteral("README.TXT"),
            QStringLiteral("папкой, записанной под именем файла"), ZIP_OPSYS_DOS, 0x10);
    }
    void hostileArchiveIsRefusedWhole()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(int, host);
        QFETCH(uint, attributes);
        QFETCH(QString, why);
        // The hostile entry comes last: the honest ones before it must not be installed either.
        QList<Entry> entries;
        for (const Entry &e : honestEntries())
            if (e.name.compare(name, Qt::CaseInsensitive) != 0)
                entries << e;
        entries << Entry{name, data, quint8(host), quint32(attributes)};
        Download update(entries);
        const ProgramFolder &folder = update.folder;
        const QString &zip = update.zip;

        const auto before = snapshot(folder.path());
        Installer installer(folder.path(), ownInfo(), QStringLiteral("update"));
        const QString error = installError(installer, zip);
        QVERIFY2(error.startsWith(QStringLiteral("Архив с новой версией программы содержит")), qPrintable(error));
        QVERIFY2(error.contains(why), qPrintable(error));
        QCOMPARE(snapshot(folder.path()), before);
        // The clerk's organisations read as before.
        QCOMPARE(folder.rows(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION")).value(0).value(0).toInt(), 2);
    }

    // Plain files and folders as the usual archivers store them: Info-ZIP and
    // libzip on Unix, Java and Explorer on Windows (no mode, DOS bits only),
    // 7-Zip (a Unix mode beside the DOS bits), with or without folder entries.
    void plainEntriesInstall_data()
    {
        QTest::addColumn<int>("host");
        QTest::addColumn<uint>("fileAttributes");
        QTest::addColumn<uint>("folderAttributes");
        QTest::newRow("Unix modes") << int(ZIP_OPSYS_UNIX) << uint(kRegular) << uint(kFolderMode | 0x10);
        QTest::newRow("no attributes") << int(ZIP_OPSYS_DOS) << 0u << 0u;
        QTest::newRow("Unix, no type") << int(ZIP_OPSYS_UNIX) << (0644u << 16) << (0755u << 16);
        QTest::newRow("Windows bits") << int(ZIP_OPSYS_WINDOWS_NTFS) << 0x21u << 0x10u;
        QTest::newRow("FAT bits") << int(ZIP_OPSYS_VFAT) << 0x20u << 0x30u;
        QTest::newRow("DOS with a Unix mode") << int(ZIP_OPSYS_DOS) << (kExecutable | 0x8020u) << (kFolderMode | 0x8010u);
        QTest::newRow("OS X") << int(ZIP_OPSYS_OS_X) << uint(kExecutable) << uint(kFolderMode);
    }
    void plainEntriesInstall()
    {
        QFETCH(int, host);
        QFETCH(uint, fileAttributes);
        QFETCH(uint, folderAttributes);
        Download update({{QStringLiteral("docs/"), {}, quint8(host), quint32(folderAttributes)},
                         {QStringLiteral("QIRA1"), kNewProgram, quint8(host), quint32(fileAttributes)},
                         {QStringLiteral("docs/readme.txt"), kNewReadme, quint8(host), quint32(fileAttributes)}});
        const ProgramFolder &folder = update.folder;
        const QString &zip = update.zip;
        const QByteArray database = folder.read(QStringLiteral("DBQIRA1.mdb"));
        Installer installer(folder.path(), ownInfo(), QStringLiteral("update"));
        QCOMPARE(installError(installer, zip), QString());
        QCOMPARE(folder.read(QStringLiteral("QIRA1")), kNewProgram);
        QCOMPARE(folder.read(QStringLiteral("README.TXT")), kNewReadme);
        QCOMPARE(folder.read(QStringLiteral("DBQIRA1.mdb")), database);
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("dbqira1.ldb"))));
    }

    // A program started while the files are swapped opens the database only
    // once the swap has ended, on the new version; one that cannot wait so long
    // is refused with the reason. Its connection runs on a thread of its own, as
    // another process's would.
    void programStartedDuringSwapWaits()
    {
        Download update(honestEntries());
        const ProgramFolder &folder = update.folder;
        const QString &zip = update.zip;
        Installer installer(folder.path(), ownInfo(), QStringLiteral("update"));

        std::atomic<bool> waiting{false}, connected{false};
        QByteArray programSeen;
        QString refusal;
        DbLockFile::setWaitHook([&](bool on) {
            if (on)
                waiting = true;
        });
        std::thread program;
        bool connectedBeforeEnd = true;
        installer.onSwapStep = [&](int step) {
            if (step == 1) {
                program = std::thread([&] {
                    Database db(QStringLiteral("started meanwhile"));
                    try {
                        db.connect(folder.dbPath());
                        connected = true;
                        programSeen = folder.read(QStringLiteral("QIRA1"));
                    } catch (const DbError &e) {
                        refusal = e.text();
                    }
                });
            }
            if (step == 5) { // the last rename: the connection must be waiting now
                QTRY_VERIFY_WITH_TIMEOUT(waiting.load(), 10000);
                connectedBeforeEnd = connected.load();
            }
        };
        QCOMPARE(installError(installer, zip), QString());
        program.join();
        DbLockFile::setWaitHook({});
        QVERIFY(!connectedBeforeEnd);
        QVERIFY2(connected.load(), qPrintable(refusal));
        QCOMPARE(programSeen, kNewProgram);
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("dbqira1.ldb"))));
    }

    void programStartedDuringSwapIsRefusedAfterTheWait()
    {
        Download update(honestEntries());
        const ProgramFolder &folder = update.folder;
        const QString &zip = update.zip;
        Installer installer(folder.path(), ownInfo(), QStringLiteral("update"));
        const int savedWait = DbLockFile::waitTimeoutMs();
        DbLockFile::setWaitTimeoutMs(300);
        QString outcome;
        installer.onSwapStep = [&](int step) {
            if (step != 2)
                return;
            std::thread([&] {
                Database db(QStringLiteral("started meanwhile"));
                try {
                    db.connect(folder.dbPath());
                    outcome = QStringLiteral("connected");
                } catch (const DbError &e) {
                    outcome = e.text();
                }
            }).join();
        };
        const QString error = installError(installer, zip);
        const QString timedOut = DbLockFile::timedOutText();
        DbLockFile::setWaitTimeoutMs(savedWait);
        QCOMPARE(error, QString());
        QCOMPARE(outcome, timedOut);
        QVERIFY(timedOut.contains(QStringLiteral("обновление программы")));
        QCOMPARE(folder.read(QStringLiteral("QIRA1")), kNewProgram);
    }

    // The database open when the swap would begin: refused before anything is
    // unpacked, as the hold cannot be taken.
    void openDatabaseRefusesTheSwap()
    {
        Download update(honestEntries());
        const ProgramFolder &folder = update.folder;
        const QString &zip = update.zip;
        Database program(QStringLiteral("program"));
        program.connect(folder.dbPath());
        const auto before = snapshot(folder.path());
        Installer installer(folder.path(), ownInfo(), QStringLiteral("update"));
        QCOMPARE(installError(installer, zip), DatabaseInUse::inUseText() + QStringLiteral(" - ") + qira::LockTest::heldText());
        QCOMPARE(snapshot(folder.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestHostileUpdates)
#include "tst_hostileupdates.moc"
