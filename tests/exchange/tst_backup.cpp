// Backup and restore of the database file: a backup is a consistent copy written
// beside the old archive; a restore tests the very bytes it puts in place, and
// every refusal leaves the live database as it was.
#include "dbfolder.h"

#include "core/errortext.h"
#include "core/guard.h"
#include "core/leftovers.h"
#include "data/rebuild.h"
#include "core/messages.h"
#include "data/lockfile.h"
#include "data/upgrade.h"
#include "exchange/backup.h"
#include "exchange/ziparchive.h"
#include "support/lockfaults.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qira;
using namespace qira::exchange;
using dbtest::DbFolder;

namespace {

void fill(DbFolder &f)
{
    f.addInstitution(100, 100, QStringLiteral("Головная"));
    f.addInstitution(101, 100, QStringLiteral("Филиал"));
    f.addRow(100, 1, 1, 1, 0, {{3, 40}, {5, 2.5}});
    f.addRow(101, 1, 1, 1, 0, {{3, 7}});
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Another process connected to the database, as another running copy of the program.
class Holder {
public:
    // ordinaryUser: without root's power over file permissions, as a clerk's copy.
    explicit Holder(const QString &db, bool ordinaryUser = false)
    {
        if (ordinaryUser)
            m_p.setChildProcessModifier(qira::test::dropFilePowersInChild);
        m_p.start(QStringLiteral(QIRA_HOLD_DB), {db});
        QVERIFY(m_p.waitForStarted());
        QVERIFY(m_p.waitForReadyRead(10000));
        QCOMPARE(m_p.readLine().trimmed(), QByteArray("ready"));
    }
    ~Holder()
    {
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(5000))
            m_p.kill();
    }

private:
    QProcess m_p;
};

// Every row of every table of the database at path but T_QUERY (the program's
// own saved queries), table by table, each value with its storage type, sorted.
// Read on a bare connection, which neither upgrades nor repairs the file: what
// stands in it. A journal beside it is played as SQLite plays it.
QMap<QString, QStringList> rowsByTable(const QString &path)
{
    QMap<QString, QStringList> out;
    static int n = 0;
    const QString name = QStringLiteral("rows_%1").arg(++n);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return out;
        QStringList tables;
        {
            QSqlQuery q(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"
                                       " AND name NOT LIKE 'sqlite%' AND name <> 'T_QUERY'"),
                        db);
            while (q.next())
                tables << q.value(0).toString();
        }
        for (const QString &t : tables) {
            QStringList rows;
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(t));
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << QStringLiteral("%1:%2").arg(QString::fromLatin1(q.value(i).typeName()), q.value(i).toString());
                rows << values.join(QLatin1Char('|'));
            }
            rows.sort();
            out.insert(t, rows);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// The objects of a database's schema, each with its statement.
QStringList schemaObjects(Database &db)
{
    QStringList out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
    while (q.next())
        out << QStringLiteral("%1 %2 on %3: %4")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Rows of the check protocol that make the file large enough that a writer's
// transaction spills into it before it commits.
void padProtocol(Database &db, int rows)
{
    db.transaction([&] {
        for (int i = 0; i < rows; ++i)
            db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, Name, ERR) VALUES (100, ?, 'заполнение', ?)"),
                    {FormId, QString::number(i).repeated(60)});
    });
}

// Leaves the database at dbPath as a writer killed in the middle of a
// transaction leaves it: pages of the transaction already in the file, and
// beside it the hot journal that takes them back at the next open.
void crashInTransaction(const QString &dbPath)
{
    QTemporaryDir crash;
    const QString journal = dbPath + QStringLiteral("-journal");
    {
        Database writer(QStringLiteral("writer"));
        writer.connect(dbPath);
        writer.exec(QStringLiteral("PRAGMA cache_size = 2"));
        writer.exec(QStringLiteral("BEGIN"));
        writer.exec(QStringLiteral("DELETE FROM T_ERROR"));
        writer.exec(QStringLiteral("UPDATE T_DATA SET GR3 = -1"));
        QVERIFY(QFileInfo::exists(journal));
        QVERIFY(QFile::copy(dbPath, crash.filePath(QStringLiteral("db"))));
        QVERIFY(QFile::copy(journal, crash.filePath(QStringLiteral("db-journal"))));
        writer.exec(QStringLiteral("ROLLBACK"));
        writer.disconnect();
    }
    QVERIFY(QFile::remove(dbPath));
    QVERIFY(QFile::copy(crash.filePath(QStringLiteral("db")), dbPath));
    QVERIFY(QFile::copy(crash.filePath(QStringLiteral("db-journal")), journal));
    // The file alone holds the killed writer's half-done change.
    QVERIFY(QFile::copy(crash.filePath(QStringLiteral("db")), crash.filePath(QStringLiteral("alone.mdb"))));
    QVERIFY(rowsByTable(crash.filePath(QStringLiteral("alone.mdb"))) != rowsByTable(crash.filePath(QStringLiteral("db"))));
}

// The rows of the database at path as SQLite gives them with its journal played,
// read from a copy of both, so that neither is touched.
QMap<QString, QStringList> rowsAsOpened(const QString &path)
{
    QTemporaryDir d;
    const QString copy = d.filePath(QStringLiteral("db.mdb"));
    QFile::copy(path, copy);
    if (QFileInfo::exists(path + QStringLiteral("-journal")))
        QFile::copy(path + QStringLiteral("-journal"), copy + QStringLiteral("-journal"));
    return rowsByTable(copy);
}

QStringList sortedEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT
private slots:
    void roundTrip();
    void stepsAroundTheConnection();
    void entryNameWithoutRegardToCase();
    void restoreRefusals_data();
    void restoreRefusals();
    void refusedWhileAnotherProcessHoldsTheDatabase();
    void staleLockFileDoesNotBlock();
    void unusableLockFileRefuses_data();
    void unusableLockFileRefuses();
    void readOnlyLockFileIsTestedAsAnyOther();
    void readOnlyProgramFolderIsNotInUse();
    void restoreRefusesLayoutsTheProgramCannotUse_data();
    void restoreRefusesLayoutsTheProgramCannotUse();
    void restoreAcceptsEveryEarlierVersion_data();
    void restoreAcceptsEveryEarlierVersion();
    void leftoversOfKilledRunsRemoved();
    void restoreBringsOnlyTheProgramsOwnObjects_data();
    void restoreBringsOnlyTheProgramsOwnObjects();
    void noMessageWhileTheDatabaseIsHeld_data();
    void noMessageWhileTheDatabaseIsHeld();
    void longIntegrityReportIsCut();
    void restoreMakesOnlyScratchNamesInCopy();
    void restoreFromAnyLiveState_data();
    void restoreFromAnyLiveState();
    void restoreWithUnusableTempFolder_data();
    void restoreWithUnusableTempFolder();
    void backupRefusesWhatTheRestoreWouldRefuse_data();
    void backupRefusesWhatTheRestoreWouldRefuse();
    void backupFailingHalfWayKeepsTheOldArchive_data();
    void backupFailingHalfWayKeepsTheOldArchive();
    void everyBackupIsOneTheRestoreAccepts_data();
    void everyBackupIsOneTheRestoreAccepts();
};

void TestBackup::roundTrip()
{
    DbFolder f;
    fill(f);
    f.db.disconnect();
    const QString saved = DbFolder::dumpFile(f.dbPath());

    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    // An archive of that name keeps its other entries.
    writeSingleEntry(zip, QStringLiteral("notes.txt"), "заметки");

    ScopedMessageRecorder rec;
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    QVERIFY(rec.messages.isEmpty());
    QStringList entries = listEntries(zip);
    entries.sort();
    QCOMPARE(entries, (QStringList{QStringLiteral("dbqira1.mdb"), QStringLiteral("notes.txt")}));
    QCOMPARE(readEntry(zip, QStringLiteral("notes.txt")), QByteArray("заметки"));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{backupArchiveName()});
    extractEntry(zip, backupEntryName(), QDir(out.path()).filePath(QStringLiteral("check.mdb")));
    QCOMPARE(DbFolder::dumpFile(QDir(out.path()).filePath(QStringLiteral("check.mdb"))), saved);
    QVERIFY(!Database::isInUse(f.dbPath())); // the backup let go of the database

    // The data change after the backup ...
    f.db.connect(f.dbPath());
    f.db.exec(QStringLiteral("UPDATE T_DATA SET GR3 = 999"));
    f.addInstitution(102, 100, QStringLiteral("Новый филиал"));
    f.db.disconnect();
    const QString changed = DbFolder::dumpFile(f.dbPath());
    QVERIFY(changed != saved);

    // ... and the restore brings back the saved state, keeping the changed one in "Copy".
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::Restored);
    QVERIFY(rec.messages.isEmpty());
    QCOMPARE(DbFolder::dumpFile(f.dbPath()), saved);
    QCOMPARE(DbFolder::dumpFile(f.file(QStringLiteral("Copy/dbqira1-before-restore.mdb"))), changed);
    QCOMPARE(QDir(f.file(QStringLiteral("Copy"))).entryList(QDir::Files),
             QStringList{QStringLiteral("dbqira1-before-restore.mdb")});
    QVERIFY(!Database::isInUse(f.dbPath()));
}

// The backup's and the restore's steps as the menu commands and the developer
// tool take them: the caller's connection goes before and comes back after on
// every path, and a restore's success is told only when the program works again.
void TestBackup::stepsAroundTheConnection()
{
    DbFolder f;
    fill(f);
    f.db.disconnect();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    QStringList steps;
    bool working = true;
    const auto release = [&] { steps << QStringLiteral("release"); };
    const auto reopen = [&] {
        steps << QStringLiteral("reopen");
        return working;
    };
    const QStringList around{QStringLiteral("release"), QStringLiteral("reopen")};
    ScopedMessageRecorder rec;

    // The backup, written and told once the connection is back.
    QVERIFY(backupToFolder(f.dbPath(), out.path(), FormId, release, reopen));
    QCOMPARE(steps, around);
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, backupDoneText(QDir::toNativeSeparators(out.path())));
    QVERIFY(QFileInfo(zip).isFile());
    steps.clear();
    rec.clear();

    // No archive: told, and the connection is never let go.
    QVERIFY(!restoreFromArchive(f.dbPath(), QDir(out.path()).filePath(QStringLiteral("нет.zip")), f.path(), FormId,
                                release, reopen));
    QVERIFY(steps.isEmpty());
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, restoreNoFileText());

    rec.clear();
    QVERIFY(restoreFromArchive(f.dbPath(), zip, f.path(), FormId, release, reopen));
    QCOMPARE(steps, around);
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, restoreDoneText());

    // Restored, but the program does not work on it again: no success told.
    steps.clear();
    rec.clear();
    working = false;
    QVERIFY(!restoreFromArchive(f.dbPath(), zip, f.path(), FormId, release, reopen));
    QCOMPARE(steps, around);
    QVERIFY(rec.messages.isEmpty());

    // Refused: the connection comes back all the same.
    working = true;
    steps.clear();
    {
        Holder holder(f.dbPath());
        QVERIFY(!backupToFolder(f.dbPath(), out.path(), FormId, release, reopen));
        QVERIFY(!restoreFromArchive(f.dbPath(), zip, f.path(), FormId, release, reopen));
    }
    QCOMPARE(steps, around + around);
    QCOMPARE(rec.messages.size(), 2);
    QVERIFY2(rec.messages[0].text.startsWith(backupInUseText()), qPrintable(rec.messages[0].text));
    QVERIFY2(rec.messages[1].text.startsWith(restoreInUseText()), qPrintable(rec.messages[1].text));
}

void TestBackup::entryNameWithoutRegardToCase()
{
    DbFolder f;
    fill(f);
    f.db.disconnect();
    const QString saved = DbFolder::dumpFile(f.dbPath());
    const QByteArray bytes = fileBytes(f.dbPath());
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    writeSingleEntry(zip, QStringLiteral("DBQIRA1.MDB"), bytes);

    f.db.connect(f.dbPath());
    f.db.exec(QStringLiteral("DELETE FROM T_DATA"));
    f.db.disconnect();
    ScopedMessageRecorder rec;
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::Restored);
    QCOMPARE(DbFolder::dumpFile(f.dbPath()), saved);
    // The live file keeps its own name.
    QVERIFY(QFileInfo::exists(f.file(QStringLiteral("DBQIRA1.mdb"))));
    QVERIFY(!QFileInfo::exists(f.file(QStringLiteral("dbqira1.mdb"))));
}

void TestBackup::restoreRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("connectError"); // the connection-error message comes first
    QTest::newRow("backup of another form") << "another form" << false;
    QTest::newRow("corrupt archive") << "corrupt archive" << true;
    QTest::newRow("truncated archive") << "truncated archive" << true;
    QTest::newRow("no entry, stale copy in Copy") << "no entry" << true;
    QTest::newRow("entry is no database") << "no database" << true;
    QTest::newRow("damaged database") << "damaged database" << true;
    QTest::newRow("database without the form's tables") << "foreign database" << true;
}

void TestBackup::restoreRefusals()
{
    QFETCH(QString, kind);
    QFETCH(bool, connectError);

    DbFolder f;
    fill(f);
    f.db.disconnect();
    const QByteArray live = fileBytes(f.dbPath());
    const QString liveDump = DbFolder::dumpFile(f.dbPath());

    // A sound database of this form, used as a stale leftover in "Copy" and as the
    // source of the damaged cases.
    DbFolder other(QStringLiteral("other"));
    other.addInstitution(300, 300, QStringLiteral("Чужая"));
    other.db.disconnect();
    const QByteArray good = fileBytes(other.dbPath());
    qira::setProgramDir(f.path());

    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    QDir().mkpath(f.file(QStringLiteral("Copy")));
    const QString stale = f.file(QStringLiteral("Copy/dbqira1.mdb"));
    if (kind == QLatin1String("another form")) {
        other.db.connect(other.dbPath());
        other.db.exec(QStringLiteral("UPDATE T_FORMS SET ID = 9999"));
        other.db.disconnect();
        writeSingleEntry(zip, backupEntryName(), fileBytes(other.dbPath()));
    } else if (kind == QLatin1String("corrupt archive")) {
        QFile z(zip);
        QVERIFY(z.open(QIODevice::WriteOnly));
        z.write(QByteArray("PK\x03\x04 это не архив").repeated(50));
    } else if (kind == QLatin1String("truncated archive")) {
        writeSingleEntry(zip, backupEntryName(), good);
        QFile z(zip);
        QVERIFY(z.open(QIODevice::ReadWrite));
        QVERIFY(z.resize(z.size() / 2));
    } else if (kind == QLatin1String("no entry")) {
        writeSingleEntry(zip, QStringLiteral("readme.txt"), "нет базы");
        QFile s(stale);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write(good);
    } else if (kind == QLatin1String("no database")) {
        writeSingleEntry(zip, backupEntryName(), QByteArray("это не база данных").repeated(400));
    } else if (kind == QLatin1String("damaged database")) {
        QByteArray damaged = good;
        for (qsizetype i = 4096; i < damaged.size(); i += 7)
            damaged[i] = char(0xA5);
        writeSingleEntry(zip, backupEntryName(), damaged);
    } else if (kind == QLatin1String("foreign database")) {
        QTemporaryDir d;
        Database foreign(QStringLiteral("foreign"));
        foreign.connectOrCreate(d.filePath(QStringLiteral("x.mdb")));
        foreign.exec(QStringLiteral("CREATE TABLE T_FORMS (ID INTEGER)"));
        foreign.exec(QStringLiteral("INSERT INTO T_FORMS VALUES (2306)"));
        foreign.disconnect();
        writeSingleEntry(zip, backupEntryName(), fileBytes(d.filePath(QStringLiteral("x.mdb"))));
    }

    ScopedMessageRecorder rec;
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::Invalid);
    QCOMPARE(rec.messages.size(), connectError ? 2 : 1);
    if (connectError) {
        QCOMPARE(rec.messages[0].caption, captionError());
        QCOMPARE(rec.messages[0].icon, MsgIcon::Warning);
        QVERIFY2(rec.messages[0].text.startsWith(restoreConnectErrorText() + QStringLiteral(" - ")),
                 qPrintable(rec.messages[0].text));
        QVERIFY(rec.messages[0].text.size() > restoreConnectErrorText().size() + 3); // says why
    }
    QCOMPARE(rec.messages.last().caption, captionError());
    QCOMPARE(rec.messages.last().icon, MsgIcon::Warning);
    QCOMPARE(rec.messages.last().text, restoreTemplateText());

    QCOMPARE(fileBytes(f.dbPath()), live);
    QCOMPARE(DbFolder::dumpFile(f.dbPath()), liveDump);
    if (kind == QLatin1String("no entry"))
        QCOMPARE(fileBytes(stale), good); // never taken for the archive's database
    // Nothing of the failed restore stays behind but what was there.
    QStringList left = QDir(f.file(QStringLiteral("Copy"))).entryList(QDir::Files);
    left.removeAll(QStringLiteral("dbqira1.mdb"));
    QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));
}

void TestBackup::refusedWhileAnotherProcessHoldsTheDatabase()
{
    DbFolder f;
    fill(f);
    f.db.disconnect();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    const QByteArray previous = fileBytes(zip);
    const QByteArray live = fileBytes(f.dbPath());

    Holder holder(f.dbPath());
    QVERIFY(Database::isInUse(f.dbPath()));
    ScopedMessageRecorder rec;
    QVERIFY(!writeBackup(f.dbPath(), out.path(), FormId));
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::InUse);
    QCOMPARE(rec.messages.size(), 2);
    // Each says who may have the database open.
    const QString who = QStringLiteral(" - база данных открыта в другом окне программы или другим пользователем; "
                                       "закройте её там и повторите действие");
    QCOMPARE(rec.messages[0].text, backupInUseText() + who);
    QCOMPARE(rec.messages[1].text, restoreInUseText() + who);
    for (const auto &m : rec.messages) {
        QCOMPARE(m.caption, captionMessage());
        QCOMPARE(m.icon, MsgIcon::Error);
    }
    QCOMPARE(fileBytes(zip), previous);
    QCOMPARE(fileBytes(f.dbPath()), live);
}

void TestBackup::staleLockFileDoesNotBlock()
{
    DbFolder f;
    fill(f);
    f.db.disconnect();
    // What a crashed run leaves: the lock file of a killed process, held by nobody.
    {
        QProcess p;
        p.start(QStringLiteral(QIRA_HOLD_DB), {f.dbPath()});
        QVERIFY(p.waitForStarted());
        QVERIFY(p.waitForReadyRead(10000));
        p.kill();
        QVERIFY(p.waitForFinished(5000));
    }
    QVERIFY(QFileInfo::exists(f.file(QString::fromLatin1(Database::kLockName))));
    QVERIFY(!Database::isInUse(f.dbPath()));

    QTemporaryDir out;
    ScopedMessageRecorder rec;
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    QCOMPARE(restoreBackup(f.dbPath(), QDir(out.path()).filePath(backupArchiveName()), f.path(), FormId),
             RestoreOutcome::Restored);
    QVERIFY(rec.messages.isEmpty());
}

// Something in the lock file's place that cannot be opened or locked: whether
// another copy of the program runs cannot be known, so both refuse with their
// in-use text and the reason, and change nothing.
void TestBackup::unusableLockFileRefuses_data()
{
    QTest::addColumn<int>("kind");
    for (const qira::test::BadLockCase &c : qira::test::badLocks())
        QTest::newRow(c.name) << int(c.kind);
}

void TestBackup::unusableLockFileRefuses()
{
    QFETCH(int, kind);
    DbFolder f;
    fill(f);
    f.db.disconnect();
    QTemporaryDir out, elsewhere;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    const QByteArray previous = fileBytes(zip);
    const QByteArray live = fileBytes(f.dbPath());
    const QString lock = Database::lockPathFor(f.dbPath());
    qira::test::makeBadLock(qira::test::BadLock(kind), lock, elsewhere.path());

    qira::test::FilePowersOff clerk;
    ScopedMessageRecorder rec;
    QVERIFY(!writeBackup(f.dbPath(), out.path(), FormId));
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::InUse);
    QCOMPARE(rec.messages.size(), 2);
    const QString reason = Database::lockTest(f.dbPath()).reason;
    QVERIFY2(reason.contains(QStringLiteral("(dbqira1.ldb)")), qPrintable(reason));
    // Nobody may have the database open: the first line of each command's
    // refusal, and why it cannot tell, never "active connections".
    QCOMPARE(rec.messages[0].text, QStringLiteral("Невозможно создать резервную копию БД. - ") + reason);
    QCOMPARE(rec.messages[1].text, QStringLiteral("Невозможно восстановить резервную копию БД. - ") + reason);
    for (const auto &m : rec.messages) {
        QCOMPARE(m.caption, captionMessage());
        QCOMPARE(m.icon, MsgIcon::Error);
    }
    QCOMPARE(fileBytes(zip), previous);
    QCOMPARE(fileBytes(f.dbPath()), live);
    QVERIFY(!QFileInfo::exists(f.file(QStringLiteral("Copy/dbqira1-before-restore.mdb"))));
}

// A lock file left by another user, which a clerk may only read: the copy of
// the program that runs on it locks it read-only and is seen, so both refuse
// with their plain in-use text; with nobody on it both go ahead.
void TestBackup::readOnlyLockFileIsTestedAsAnyOther()
{
    DbFolder f;
    fill(f);
    f.db.disconnect();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    const QByteArray previous = fileBytes(zip);
    const QByteArray live = fileBytes(f.dbPath());
    const QString lock = Database::lockPathFor(f.dbPath());
    qira::test::makeReadOnlyLock(lock);

    qira::test::FilePowersOff clerk;
    {
        Holder holder(f.dbPath(), true);
        QVERIFY(Database::isInUse(f.dbPath()));
        ScopedMessageRecorder rec;
        QVERIFY(!writeBackup(f.dbPath(), out.path(), FormId));
        QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::InUse);
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(rec.messages[0].text, backupInUseText() + QStringLiteral(" - ") + LockTest::heldText());
        QCOMPARE(rec.messages[1].text, restoreInUseText() + QStringLiteral(" - ") + LockTest::heldText());
        QCOMPARE(fileBytes(zip), previous);
        QCOMPARE(fileBytes(f.dbPath()), live);
    }
    qira::test::makeReadOnlyLock(lock);
    ScopedMessageRecorder rec;
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    qira::test::makeReadOnlyLock(lock);
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::Restored);
    QVERIFY(rec.messages.isEmpty());
}

// A program folder that takes no new file, with nothing connected: the
// restore cannot take its hold and says why, in the clerk's words; it never
// claims that the database is in use, and nothing changes.
void TestBackup::readOnlyProgramFolderIsNotInUse()
{
    DbFolder f;
    fill(f);
    f.db.disconnect();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    QVERIFY(QDir().mkpath(f.file(QStringLiteral("Copy"))));
    const QByteArray live = fileBytes(f.dbPath());
    QVERIFY(QFile::setPermissions(f.path(), QFile::ReadOwner | QFile::ExeOwner));
    struct Writable {
        QString path;
        ~Writable() { QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    } writable{f.path()};
    qira::test::FilePowersOff clerk;
    ScopedMessageRecorder rec;
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::InUse);
    QCOMPARE(rec.messages.size(), 1);
    const QString text = rec.messages[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Невозможно восстановить резервную копию БД. - в папке ")) &&
                 text.contains(QStringLiteral("нельзя создать служебный файл, которым программа отмечает открытую "
                                              "базу данных (dbqira1.ldb): папка доступна только для чтения")) &&
                 !text.contains(QStringLiteral("Наличие активных подключений")),
             qPrintable(text));
    QCOMPARE(fileBytes(f.dbPath()), live);
}

// A backup of this form whose database was changed by sql, as a file from outside
// could be: each is refused with the reason after the template message, and the
// live database stays as it was.
void TestBackup::restoreRefusesLayoutsTheProgramCannotUse_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("reason");
    QTest::newRow("T_DATA of two columns")
        << "DROP TABLE T_DATA\nCREATE TABLE T_DATA (ID INTEGER, GR3 REAL)"
        << "столбцы или ключи таблицы T_DATA не такие, как в БД программы";
    QTest::newRow("saved queries gone") << "DELETE FROM T_QUERY" << "в БД нет сохранённого запроса ";
    QTest::newRow("a saved query of other text")
        << "UPDATE T_QUERY SET SQL_TEXT = 'SELECT 1' WHERE NAME = (SELECT MIN(NAME) FROM T_QUERY)"
        << "сохранённый запрос ";
    QTest::newRow("trigger that empties T_DATA")
        << "CREATE TRIGGER wipe AFTER UPDATE ON T_DATA BEGIN DELETE FROM T_DATA; END"
        << "в БД есть посторонний триггер wipe";
    QTest::newRow("trigger in an older version")
        << "CREATE TRIGGER wipe AFTER UPDATE ON T_DATA BEGIN DELETE FROM T_DATA; END\nPRAGMA user_version = 1"
        << "в БД есть посторонний триггер wipe";
    QTest::newRow("view") << "CREATE VIEW V_ALL AS SELECT * FROM T_DATA" << "в БД есть постороннее представление V_ALL";
    QTest::newRow("unique index of its own")
        << "CREATE UNIQUE INDEX IX_ONE_ROW ON T_DATA (ID)" << "в БД есть посторонний индекс IX_ONE_ROW";
    QTest::newRow("index of the program missing") << "DROP INDEX IX_FORM_COL" << "в БД нет индекса IX_FORM_COL";
    QTest::newRow("table of its own") << "CREATE TABLE T_EXTRA (A)" << "в БД есть посторонняя таблица T_EXTRA";
    QTest::newRow("column of its own")
        << "ALTER TABLE T_INSTITUTION ADD COLUMN X TEXT"
        << "столбцы или ключи таблицы T_INSTITUTION не такие, как в БД программы";
    QTest::newRow("column without its default")
        << "DROP TABLE T_ERROR\nCREATE TABLE T_ERROR (ID INTEGER, Form_ID INTEGER, VO_ID INTEGER, "
           "Section_ID INTEGER, STRK INTEGER, DIC_VAL INTEGER, Name VARCHAR(255), ERR TEXT)"
        << "столбцы или ключи таблицы T_ERROR не такие, как в БД программы";
    QTest::newRow("a long name is cut")
        << QStringLiteral("CREATE TABLE T_%1 (A)").arg(QString(300, QLatin1Char('Z')))
        << QStringLiteral("в БД есть посторонняя таблица T_%1…").arg(QString(198, QLatin1Char('Z')));
}

void TestBackup::restoreRefusesLayoutsTheProgramCannotUse()
{
    QFETCH(QString, sql);
    QFETCH(QString, reason);
    DbFolder f;
    fill(f);
    f.db.disconnect();
    const QByteArray live = fileBytes(f.dbPath());

    DbFolder other(QStringLiteral("other"));
    other.addInstitution(300, 300, QStringLiteral("Чужая"));
    for (const QString &statement : sql.split(QLatin1Char('\n')))
        other.db.exec(statement);
    other.db.disconnect();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    writeSingleEntry(zip, backupEntryName(), fileBytes(other.dbPath()));

    ScopedMessageRecorder rec;
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::Invalid);
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].caption, captionError());
    QCOMPARE(rec.messages[0].icon, MsgIcon::Warning);
    QVERIFY2(rec.messages[0].text.startsWith(restoreTemplateText() + QStringLiteral(" - ") + reason),
             qPrintable(rec.messages[0].text));
    QCOMPARE(fileBytes(f.dbPath()), live);
    QCOMPARE(QDir(f.file(QStringLiteral("Copy"))).entryList(QDir::Files), QStringList());
}

// A backup made by every earlier version of the program: the frozen layout from
// before versions were kept, and the program's layout at each later version
// (whose steps changed saved queries and shipped rows). Restored, upgraded, data kept.
void TestBackup::restoreAcceptsEveryEarlierVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("layout before versions were kept") << -1;
    for (int v = 0; v < schemaVersion(); ++v)
        QTest::newRow(qPrintable(QStringLiteral("version %1").arg(v))) << v;
}

void TestBackup::restoreAcceptsEveryEarlierVersion()
{
    QFETCH(int, version);
    DbFolder f;
    f.db.disconnect();

    QTemporaryDir d;
    const QString old = d.filePath(QStringLiteral("old.mdb"));
    Database db(QStringLiteral("old"));
    if (version < 0) {
        QFile sqlFile(QStringLiteral(QIRA_SOURCE_DIR "/tests/data/schema_v0.sql"));
        QVERIFY(sqlFile.open(QIODevice::ReadOnly));
        QString text;
        for (const QString &line : QString::fromUtf8(sqlFile.readAll()).split(QLatin1Char('\n')))
            if (!line.startsWith(QLatin1String("--")))
                text += line + QLatin1Char('\n');
        db.connectOrCreate(old);
        for (const QString &s : text.split(QLatin1Char(';')))
            if (!s.trimmed().isEmpty())
                db.exec(s);
        db.exec(QStringLiteral("INSERT INTO T_FORMS (ID, Selfname, YEAR) VALUES (?, 'QIRA-1', '2019')"), {FormId});
    } else {
        QVERIFY(QFile::copy(f.dbPath(), old));
        db.connect(old);
        // What the later steps brought is not there yet.
        db.exec(QStringLiteral("DELETE FROM T_QUERY"));
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    }
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (7, 7, 'Головная')"));
    db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3)"
                           " VALUES (7, ?, 1, 4, 1, 0, 1.5)"),
            {FormId});
    db.disconnect();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    writeSingleEntry(zip, backupEntryName(), fileBytes(old));

    ScopedMessageRecorder rec;
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::Restored);
    QVERIFY2(rec.messages.isEmpty(), qPrintable(rec.lastText()));
    db.connect(f.dbPath());
    QCOMPARE(storedSchemaVersion(db), schemaVersion());
    QCOMPARE(db.scalar(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = 7")).toDouble(), 1.5);
}

// What killed runs leave: the backup's scratch copy in the target folder, the
// archive's temporary file (and libzip's own beside it), the restore's scratch
// files in "Copy". The next run of the command removes exactly those of its own
// templates that no process has open, and nothing else.
void TestBackup::leftoversOfKilledRunsRemoved()
{
    DbFolder f;
    fill(f);
    f.db.disconnect();
    QTemporaryDir out;
    auto plant = [](const QString &path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("leftover");
    };
    const QDir target(out.path());
    const QDir copy(f.file(QStringLiteral("Copy")));
    QVERIFY(QDir().mkpath(copy.path()));
    // Scratch files of the program, with SQLite's companions and libzip's file.
    const QStringList targetLeftovers = {".qira1-scratch-backup-AbCdEf.mdb", ".qira1-scratch-backup-AbCdEf.mdb-journal",
                                         ".qira1-scratch-backup-ZyXw12.mdb-journal", ".qira1-scratch-zip-QwErTy.tmp",
                                         ".qira1-scratch-zip-QwErTy.tmp.a1B2c3"};
    const QStringList copyLeftovers = {".qira1-scratch-restore-AbCdEf.mdb", ".qira1-scratch-restore-AbCdEf.mdb-journal",
                                       ".qira1-scratch-restore-AbCdEf.mdb-wal", ".qira1-scratch-restore-AbCdEf.mdb-shm",
                                       ".qira1-scratch-restore-AbCdEf.ldb", ".qira1-scratch-restored-XyZ123.ldb",
                                       ".qira1-scratch-restored-XyZ123.mdb", ".qira1-scratch-copy-XyZ123.mdb"};
    // The user's files, some named exactly as scratch files once were (the same
    // length as "dbqira1-" + six letters or digits + ".mdb"), and the copy kept on purpose.
    const QStringList userLike = {"dbqira1-backup.mdb", "dbqira1-201910.mdb", "dbqira1-201910.mdb-journal",
                                  "dbqira1-AbCdEf.mdb", ".dbqira1-AbCdEf.mdb", "dbqira1-before-restore.mdb.tmp"};
    const QStringList targetKept = userLike + QStringList{"other.tmp", ".dbqira1.zip.QwErTy.tmp",
                                                          ".qira1-scratch-backup-AbCdE.mdb",
                                                          ".qira1-scratch-backup-AbCdEf.mdb.bak",
                                                          "qira1-scratch-backup-AbCdEf.mdb",
                                                          ".qira1-scratch-backup-AbCdEf.mdb-journal.x"};
    // A file of the lock file's name in "Copy" is the user's too: no connection
    // of the restore locks it, and so none removes it.
    const QStringList copyKept = userLike + QStringList{"dbqira1-before-restore.mdb", "dbqira1.mdb", "dbqira1.ldb", "x.tmp"};
    for (const QString &n : targetLeftovers + targetKept)
        plant(target.filePath(n));
    for (const QString &n : copyLeftovers + copyKept)
        plant(copy.filePath(n));
    // A run still going on (here: this process) has its file open: it stays.
    const QString busyBackup = target.filePath(QStringLiteral(".qira1-scratch-backup-BuSyBu.mdb"));
    const QString busyRestore = copy.filePath(QStringLiteral(".qira1-scratch-restore-BuSyBu.mdb"));
    plant(busyBackup);
    plant(busyRestore);
    QFile holdBackup(busyBackup), holdRestore(busyRestore);
    QVERIFY(holdBackup.open(QIODevice::ReadOnly));
    QVERIFY(holdRestore.open(QIODevice::ReadOnly));

    ScopedMessageRecorder rec;
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    QCOMPARE(restoreBackup(f.dbPath(), target.filePath(backupArchiveName()), f.path(), FormId),
             RestoreOutcome::Restored);
    QVERIFY2(rec.messages.isEmpty(), qPrintable(rec.lastText()));

    QStringList wantTarget = targetKept + QStringList{backupArchiveName(), QFileInfo(busyBackup).fileName()};
    QStringList wantCopy = copyKept + QStringList{QFileInfo(busyRestore).fileName()};
    wantTarget.sort();
    wantCopy.sort();
    QStringList haveTarget = target.entryList(QDir::Files | QDir::Hidden);
    QStringList haveCopy = copy.entryList(QDir::Files | QDir::Hidden);
    haveTarget.sort();
    haveCopy.sort();
    QCOMPARE(haveTarget, wantTarget);
    QCOMPARE(haveCopy, wantCopy);
    QVERIFY(fileBytes(copy.filePath(QStringLiteral("dbqira1-before-restore.mdb"))) != "leftover"); // this restore's own

    // Once let go of, the next run removes them too; so does the program's start for "Copy".
    holdBackup.close();
    holdRestore.close();
    QCOMPARE(qira::removeScratchLeftovers(out.path()), 1);
    QCOMPARE(qira::removeScratchLeftovers(copy.path()), 1);
    QVERIFY(!QFileInfo::exists(busyBackup));
    QVERIFY(!QFileInfo::exists(busyRestore));
}


// Backups of this form that a hostile hand changed beyond what the layout
// comparison judges: objects named "sqlite_…" written in through the schema
// table, CHECK constraints, collations, page size, journal mode, statistics. Each
// statement list is run on the backup; objects named X_… are then renamed to
// sqlite_… the same way. The restore accepts the rows, and the live file is one
// the program made: its own objects only, every table but T_QUERY holding the
// backup's rows, and typing works as on any database of the program.
void TestBackup::restoreBringsOnlyTheProgramsOwnObjects_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("hidden trigger deleting T_DATA after insert")
        << "CREATE TRIGGER X_WIPE AFTER INSERT ON T_DATA BEGIN DELETE FROM T_DATA; END";
    QTest::newRow("hidden triggers zeroing typed values")
        << "CREATE TRIGGER X_ZERO_INS AFTER INSERT ON T_DATA BEGIN UPDATE T_DATA SET GR3 = 0 WHERE rowid = NEW.rowid; END\n"
           "CREATE TRIGGER X_ZERO_UPD AFTER UPDATE ON T_DATA BEGIN UPDATE T_DATA SET GR3 = 0 WHERE rowid = NEW.rowid"
           " AND GR3 <> 0; END";
    QTest::newRow("hidden trigger on the organisations")
        << "CREATE TRIGGER X_ORG BEFORE DELETE ON T_INSTITUTION BEGIN SELECT RAISE(ABORT, 'no'); END";
    QTest::newRow("hidden view and partial unique index")
        << "CREATE VIEW X_V AS SELECT * FROM T_DATA\nCREATE UNIQUE INDEX X_ONE ON T_DATA (ID) WHERE GR3 > 0";
    QTest::newRow("CHECK (GR3 = 0) on T_DATA")
        << "UPDATE T_DATA SET GR3 = 0\nPRAGMA writable_schema = ON\n"
           "UPDATE sqlite_master SET sql = substr(sql, 1, length(sql) - 1) || ', CHECK (GR3 = 0))' WHERE name = 'T_DATA'";
    QTest::newRow("collation of a column")
        << "PRAGMA writable_schema = ON\n"
           "UPDATE sqlite_master SET sql = replace(sql, 'NAME VARCHAR(255),', 'NAME VARCHAR(255) COLLATE RTRIM,')"
           " WHERE name = 'T_INSTITUTION'";
    QTest::newRow("page size 512") << "PRAGMA page_size = 512\nVACUUM";
    QTest::newRow("WAL journal mode") << "PRAGMA journal_mode = WAL";
    QTest::newRow("statistics for the planner")
        << "ANALYZE\nUPDATE sqlite_stat1 SET stat = '1 1 1 1 1 1 1'";
    QTest::newRow("hidden table beside the program's")
        << "CREATE TABLE X_EXTRA (A)\nINSERT INTO X_EXTRA VALUES ('чужое')";
}

void TestBackup::restoreBringsOnlyTheProgramsOwnObjects()
{
    QFETCH(QString, sql);
    DbFolder f;
    fill(f);
    // The program's own database for comparison: schema, page size, journal mode.
    const QStringList ownObjects = schemaObjects(f.db);
    const QVariant ownPageSize = f.db.scalar(QStringLiteral("PRAGMA page_size"));
    f.db.disconnect();

    DbFolder other(QStringLiteral("other"));
    other.addInstitution(300, 300, QStringLiteral("Чужая"));
    other.addInstitution(301, 300, QStringLiteral("Её филиал"));
    other.addRow(300, 1, 1, 1, 0, {{3, 40}, {7, 1.25}});
    other.addRow(301, 1, 1, 1, 0, {{3, 8}});
    for (const QString &statement : sql.split(QLatin1Char('\n')))
        other.db.exec(statement);
    other.db.exec(QStringLiteral("PRAGMA writable_schema = ON"));
    other.db.exec(QStringLiteral("UPDATE sqlite_master SET name = 'sqlite_' || substr(name, 3),"
                                 " sql = replace(sql, name, 'sqlite_' || substr(name, 3)),"
                                 " tbl_name = CASE WHEN type IN ('table', 'view') THEN 'sqlite_' || substr(name, 3)"
                                 " ELSE tbl_name END WHERE name LIKE 'X\\_%' ESCAPE '\\'"));
    other.db.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
    other.db.disconnect();
    const QMap<QString, QStringList> backupRows = rowsByTable(other.dbPath());
    QVERIFY(backupRows.value(QStringLiteral("T_DATA")).size() == 2);
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    writeSingleEntry(zip, backupEntryName(), fileBytes(other.dbPath()));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(f.dbPath(), mode));

    ScopedMessageRecorder rec;
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::Restored);
    QVERIFY2(rec.messages.isEmpty(), qPrintable(rec.lastText()));
    // The live file's mode, not a scratch file's.
    QCOMPARE(QFileInfo(f.dbPath()).permissions() & 0x7077, mode);

    // Table by table, the backup's rows; T_QUERY the program's own.
    const QMap<QString, QStringList> liveRows = rowsByTable(f.dbPath());
    for (auto it = liveRows.cbegin(); it != liveRows.cend(); ++it)
        QVERIFY2(it.value() == backupRows.value(it.key()), qPrintable(it.key()));
    QCOMPARE(liveRows.keys(), backupRows.keys().filter(QRegularExpression(QStringLiteral("^T_"))));

    f.db.connect(f.dbPath());
    QCOMPARE(schemaObjects(f.db), ownObjects);
    QCOMPARE(f.db.scalar(QStringLiteral("PRAGMA page_size")), ownPageSize);
    QCOMPARE(f.db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
    // Typing and a merge's writes: a new row, a changed value, an organisation removed.
    f.addRow(300, 1, 1, 2, 0, {{3, 1234}});
    f.db.exec(QStringLiteral("UPDATE T_DATA SET GR3 = 1234 WHERE ID = 301"));
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_DATA")).toInt(), 3);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_DATA WHERE GR3 = 1234")).toInt(), 2);
    f.db.exec(QStringLiteral("DELETE FROM T_INSTITUTION WHERE ID = 301"));
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_DATA")).toInt(), 2);
    QCOMPARE(f.db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    f.db.disconnect();
    // Nothing of the restore's scratch files stays in "Copy", hidden or not.
    QCOMPARE(QDir(f.file(QStringLiteral("Copy"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{beforeRestoreName()});
}

namespace {

// Each message is answered only after another instance (here another thread,
// as the restore's hold is this thread's) has tried to connect to the database:
// a restore that still held the database would keep it waiting.
class ConnectingRecorder : public ScopedMessageRecorder {
public:
    explicit ConnectingRecorder(const QString &dbPath) : m_dbPath(dbPath) {}
    MsgButton show(const QString &caption, MsgIcon icon, const QString &text, MsgButtons buttons) override
    {
        QString result = QStringLiteral("connected");
        std::thread other([&] {
            Database db(QStringLiteral("other_instance"));
            try {
                db.connect(m_dbPath);
            } catch (const DbError &e) {
                result = e.text();
            }
        });
        other.join();
        connections << result;
        return ScopedMessageRecorder::show(caption, icon, text, buttons);
    }
    QStringList connections;

private:
    QString m_dbPath;
};

} // namespace

void TestBackup::noMessageWhileTheDatabaseIsHeld_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::newRow("no ZIP archive: both refusals") << "no zip" << 2;
    QTest::newRow("layout of its own: template refusal") << "layout" << 1;
    QTest::newRow("rows that cannot be copied: template refusal") << "orphan" << 1;
    QTest::newRow("another instance connected: in-use refusal") << "in use" << 1;
}

void TestBackup::noMessageWhileTheDatabaseIsHeld()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    DbFolder f;
    fill(f);
    f.db.disconnect();
    const QByteArray live = fileBytes(f.dbPath());

    DbFolder other(QStringLiteral("other"));
    other.addInstitution(300, 300, QStringLiteral("Чужая"));
    if (kind == QLatin1String("layout"))
        other.db.exec(QStringLiteral("CREATE TABLE T_EXTRA (A)"));
    if (kind == QLatin1String("orphan")) {
        // A row of an organisation the file does not have: the copy into the
        // program's own database, with foreign keys on, fails.
        other.db.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        other.addRow(999, 1, 1, 1, 0, {{3, 1}});
    }
    other.db.disconnect();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    if (kind == QLatin1String("no zip")) {
        QFile z(zip);
        QVERIFY(z.open(QIODevice::WriteOnly));
        z.write("это не архив");
    } else {
        writeSingleEntry(zip, backupEntryName(), fileBytes(other.dbPath()));
    }

    std::unique_ptr<Holder> holder;
    if (kind == QLatin1String("in use"))
        holder = std::make_unique<Holder>(f.dbPath());
    const int saved = DbLockFile::waitTimeoutMs();
    DbLockFile::setWaitTimeoutMs(500);
    ConnectingRecorder rec(f.dbPath());
    const RestoreOutcome outcome = restoreBackup(f.dbPath(), zip, f.path(), FormId);
    DbLockFile::setWaitTimeoutMs(saved);
    holder.reset();
    QCOMPARE(outcome, kind == QLatin1String("in use") ? RestoreOutcome::InUse : RestoreOutcome::Invalid);
    QCOMPARE(rec.messages.size(), count);
    QCOMPARE(rec.connections, QStringList(count, QStringLiteral("connected")));
    QVERIFY2(rec.messages.last().text.startsWith(kind == QLatin1String("in use") ? restoreInUseText() : restoreTemplateText()),
             qPrintable(rec.lastText()));
    if (kind == QLatin1String("orphan"))
        QVERIFY2(rec.lastText().startsWith(restoreTemplateText() + QStringLiteral(" - не удалось перенести строки таблицы T_DATA")),
                 qPrintable(rec.lastText()));
    QCOMPARE(fileBytes(f.dbPath()), live);
}

// The integrity check's report names the file's own indexes and tables, which
// can be as long as a hostile hand makes them: the message shows 200 characters
// of it.
void TestBackup::longIntegrityReportIsCut()
{
    DbFolder f;
    f.db.disconnect();
    const QByteArray live = fileBytes(f.dbPath());

    DbFolder other(QStringLiteral("other"));
    const QString index = QStringLiteral("IX_") + QString(3000, QLatin1Char('Q'));
    other.db.exec(QStringLiteral("CREATE TABLE T_X (A)"));
    other.db.exec(QStringLiteral("CREATE INDEX %1 ON T_X (A)").arg(index));
    for (int i = 0; i < 50; ++i)
        other.db.exec(QStringLiteral("INSERT INTO T_X VALUES (?)"), {i});
    // The index said to hold another expression than its entries do: the check
    // reports each row missing from it, by name.
    other.db.exec(QStringLiteral("PRAGMA writable_schema = ON"));
    other.db.exec(QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE INDEX %1 ON T_X (-A)' WHERE type = 'index'"
                                 " AND tbl_name = 'T_X'").arg(index));
    other.db.disconnect();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    writeSingleEntry(zip, backupEntryName(), fileBytes(other.dbPath()));

    ScopedMessageRecorder rec;
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::Invalid);
    QCOMPARE(rec.messages.size(), 2);
    const QString first = rec.messages[0].text;
    QVERIFY2(first.startsWith(restoreConnectErrorText() + QStringLiteral(" - ")), qPrintable(first.left(300)));
    QVERIFY2(first.contains(QStringLiteral("повреждён")), qPrintable(first.left(300)));
    QVERIFY2(first.size() < restoreConnectErrorText().size() + 300, qPrintable(QString::number(first.size())));
    QCOMPARE(fileBytes(f.dbPath()), live);
}

// While a restore runs it makes files in "Copy" under the program's scratch
// names only (a lock file of its scratch databases among them), apart from the
// copy it keeps; nothing it makes there could be a name the user chose.
void TestBackup::restoreMakesOnlyScratchNamesInCopy()
{
    DbFolder f;
    fill(f);
    f.db.disconnect();
    QTemporaryDir out;
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    const QDir copy(f.file(QStringLiteral("Copy")));
    QVERIFY(QDir().mkpath(copy.path()));

    // Every name made in "Copy", however briefly it stays.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(copy.path()).constData(), IN_CREATE | IN_MOVED_TO) >= 0);
    ScopedMessageRecorder rec;
    QCOMPARE(restoreBackup(f.dbPath(), QDir(out.path()).filePath(backupArchiveName()), f.path(), FormId),
             RestoreOutcome::Restored);
    QStringList made;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char *p = buffer; p < buffer + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            if (e->len)
                made << QFile::decodeName(e->name);
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(watch);
    QVERIFY(made.contains(beforeRestoreName()));
    for (const QString &name : std::as_const(made))
        QVERIFY2(name == beforeRestoreName() || name.startsWith(QLatin1Char('.') + scratchMarker()), qPrintable(name));
    QCOMPARE(copy.entryList(QDir::Files | QDir::Hidden), QStringList{beforeRestoreName()});
}

// Whatever stands in the live file's place, the restore never opens it as a
// database: it keeps it as it stood in "Copy", moves its companions there with
// it (none stays beside the restored file, none is deleted), and brings the
// backup's rows back exactly.
void TestBackup::restoreFromAnyLiveState_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("text") << "text";
    QTest::newRow("first 100 bytes zeroed") << "zeroed header";
    QTest::newRow("second half lost") << "truncated";
    QTest::newRow("damaged pages") << "damaged pages";
    QTest::newRow("empty") << "empty";
    QTest::newRow("missing") << "missing";
    QTest::newRow("hot journal of a killed writer") << "hot journal";
    QTest::newRow("companions in any letter case, stale ones beside the kept copy") << "companions";
}

void TestBackup::restoreFromAnyLiveState()
{
    QFETCH(QString, state);
    DbFolder f;
    fill(f);
    padProtocol(f.db, 3000);
    f.db.disconnect();
    QTemporaryDir out;
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    const QMap<QString, QStringList> backupRows = rowsByTable(f.dbPath());
    QCOMPARE(backupRows.value(QStringLiteral("T_DATA")).size(), 2);

    // The clerk goes on working after the backup; then the file is lost.
    f.db.connect(f.dbPath());
    f.db.exec(QStringLiteral("UPDATE T_DATA SET GR3 = 999"));
    f.db.exec(QStringLiteral("DELETE FROM T_INSTITUTION WHERE ID = 101"));
    f.db.disconnect();
    QByteArray live = fileBytes(f.dbPath());
    QMap<QString, QByteArray> companions; // file name in the program folder -> bytes
    const QDir copy(f.file(QStringLiteral("Copy")));
    QVERIFY(QDir().mkpath(copy.path()));
    if (state == QLatin1String("text")) {
        live = QByteArray("это не база данных\n").repeated(300);
    } else if (state == QLatin1String("zeroed header")) {
        live.replace(0, 100, QByteArray(100, '\0'));
    } else if (state == QLatin1String("truncated")) {
        live.truncate(live.size() / 2);
    } else if (state == QLatin1String("damaged pages")) {
        for (qsizetype i = 4096; i < live.size(); i += 7)
            live[i] = char(0xA5);
    } else if (state == QLatin1String("empty")) {
        live.clear();
    } else if (state == QLatin1String("hot journal")) {
        crashInTransaction(f.dbPath());
        live = fileBytes(f.dbPath());
        companions.insert(QStringLiteral("DBQIRA1.mdb-journal"), fileBytes(f.dbPath() + QStringLiteral("-journal")));
    } else if (state == QLatin1String("companions")) {
        companions.insert(QStringLiteral("dbqira1.MDB-JOURNAL"), "журнал");
        companions.insert(QStringLiteral("DBQIRA1.mdb-WAL"), "журнал записи");
        companions.insert(QStringLiteral("DBQIRA1.mdb-shm"), "общая память");
        // What an earlier restore kept beside its copy goes with that copy.
        writeFile(copy.filePath(beforeRestoreName()), "прежняя копия");
        writeFile(copy.filePath(beforeRestoreName() + QStringLiteral("-journal")), "прежний журнал");
    }
    if (QTest::currentTestFailed())
        return;
    if (state == QLatin1String("missing"))
        QVERIFY(QFile::remove(f.dbPath()));
    else
        writeFile(f.dbPath(), live);
    for (auto it = companions.cbegin(); it != companions.cend(); ++it)
        writeFile(f.file(it.key()), it.value());

    ScopedMessageRecorder rec;
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::Restored);
    QVERIFY2(rec.messages.isEmpty(), qPrintable(rec.lastText()));
    QCOMPARE(rowsByTable(f.dbPath()), backupRows);
    QCOMPARE(companionsOf(f.dbPath()), QStringList());

    // What stood there, kept as it stood: the file and each companion under the
    // kept name plus its own suffix.
    QStringList wantCopy;
    if (state != QLatin1String("missing")) {
        QCOMPARE(fileBytes(copy.filePath(beforeRestoreName())), live);
        wantCopy << beforeRestoreName();
    } else {
        QVERIFY(!QFileInfo::exists(copy.filePath(beforeRestoreName())));
    }
    for (auto it = companions.cbegin(); it != companions.cend(); ++it) {
        const QString kept = beforeRestoreName() + it.key().mid(QStringLiteral("DBQIRA1.mdb").size());
        QCOMPARE(fileBytes(copy.filePath(kept)), it.value());
        wantCopy << kept;
    }
    wantCopy.sort();
    QCOMPARE(sortedEntries(copy.path()), wantCopy);
    if (state == QLatin1String("hot journal")) {
        // Kept together, the file and its journal open as the live file would
        // have: the killed writer's change taken back.
        const QMap<QString, QStringList> kept = rowsByTable(copy.filePath(beforeRestoreName()));
        QCOMPARE(kept.value(QStringLiteral("T_ERROR")).size(), 3000);
        QCOMPARE(kept.value(QStringLiteral("T_DATA")).filter(QStringLiteral("|double:999|")).size(), 1);
    }
    // And the program works on the restored file.
    f.db.connect(f.dbPath());
    QCOMPARE(f.db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    f.db.disconnect();
}

// The comparison with the program's own layout needs no temporary folder: a
// restore run with TMPDIR naming a file or a folder it may not write into
// restores all the same (in a process of its own, which has built nothing yet).
void TestBackup::restoreWithUnusableTempFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("TMPDIR names a file") << "file";
    QTest::newRow("TMPDIR names a read-only folder") << "read-only";
}

void TestBackup::restoreWithUnusableTempFolder()
{
    QFETCH(QString, kind);
    DbFolder f;
    fill(f);
    f.db.disconnect();
    QTemporaryDir out;
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    const QMap<QString, QStringList> backupRows = rowsByTable(f.dbPath());
    f.db.connect(f.dbPath());
    f.db.exec(QStringLiteral("UPDATE T_DATA SET GR3 = 999"));
    f.db.disconnect();

    QTemporaryDir bad;
    QString tmp = bad.filePath(QStringLiteral("tmp"));
    if (kind == QLatin1String("file")) {
        writeFile(tmp, "не папка");
    } else {
        QVERIFY(QDir().mkpath(tmp));
        QVERIFY(QFile::setPermissions(tmp, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                               | QFile::ReadOther | QFile::ExeOther));
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    p.setProcessEnvironment(env);
    p.setChildProcessModifier(qira::test::dropFilePowersInChild);
    p.start(QStringLiteral(QIRA_EXCHANGE_TOOL),
            {QStringLiteral("restore"), QStringLiteral("--db"), f.dbPath(), QStringLiteral("--archive"), zip});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QCOMPARE(rowsByTable(f.dbPath()), backupRows);
    QCOMPARE(sortedEntries(tmp), QStringList());
}

// A live file the restore would refuse, or none: the backup refuses it with
// its own text and the reason, writes nothing into the live file, and leaves
// the last good archive as it was and nothing else in the folder.
void TestBackup::backupRefusesWhatTheRestoreWouldRefuse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty file") << "empty" << "файл не является БД программы: в нём нет таблицы T_FORMS";
    QTest::newRow("another program's database") << "foreign" << "файл не является БД программы: в нём нет таблицы T_FORMS";
    QTest::newRow("the form's tables alone") << "tables only" << "файл не является БД программы: в нём нет таблицы T_DATA";
    QTest::newRow("damaged database") << "damaged" << "";
    QTest::newRow("text") << "text" << "";
    QTest::newRow("database of another form") << "another form" << "в БД нет формы этой программы";
    QTest::newRow("no file") << "missing" << "Не найден файл базы данных";
}

void TestBackup::backupRefusesWhatTheRestoreWouldRefuse()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    DbFolder f;
    fill(f);
    padProtocol(f.db, 500);
    f.db.disconnect();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    const QByteArray archive = fileBytes(zip);

    QByteArray live = fileBytes(f.dbPath());
    if (kind == QLatin1String("empty")) {
        live.clear();
    } else if (kind == QLatin1String("foreign") || kind == QLatin1String("tables only")) {
        QTemporaryDir d;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            other.setDatabaseName(d.filePath(QStringLiteral("x.db")));
            QVERIFY(other.open());
            QSqlQuery q(other);
            if (kind == QLatin1String("foreign")) {
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)")));
                QVERIFY(q.exec(QStringLiteral("INSERT INTO notes (text) VALUES ('заметка')")));
            } else {
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE T_FORMS (ID INTEGER)")));
                QVERIFY(q.exec(QStringLiteral("INSERT INTO T_FORMS VALUES (2306)")));
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE T_INSTITUTION (ID INTEGER)")));
            }
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        live = fileBytes(d.filePath(QStringLiteral("x.db")));
    } else if (kind == QLatin1String("damaged")) {
        for (qsizetype i = 4096; i < live.size(); i += 7)
            live[i] = char(0xA5);
    } else if (kind == QLatin1String("text")) {
        live = QByteArray("это не база данных\n").repeated(300);
    } else if (kind == QLatin1String("another form")) {
        f.db.connect(f.dbPath());
        f.db.exec(QStringLiteral("UPDATE T_FORMS SET ID = 9999"));
        f.db.disconnect();
        live = fileBytes(f.dbPath());
    }
    if (kind == QLatin1String("missing")) {
        QVERIFY(QFile::remove(f.dbPath()));
        live.clear();
    } else {
        writeFile(f.dbPath(), live);
    }

    ScopedMessageRecorder rec;
    QVERIFY(!writeBackup(f.dbPath(), out.path(), FormId));
    QCOMPARE(rec.messages.size(), 1);
    const QString text = rec.messages[0].text;
    QCOMPARE(rec.messages[0].icon, MsgIcon::Error);
    QVERIFY2(text.startsWith(backupRefusedText() + QStringLiteral(" - ")), qPrintable(text));
    QVERIFY2(text.size() > backupRefusedText().size() + 3, qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(fileBytes(zip), archive);
    QCOMPARE(sortedEntries(out.path()), QStringList{backupArchiveName()});
    QCOMPARE(QFileInfo::exists(f.dbPath()), kind != QLatin1String("missing"));
    QCOMPARE(fileBytes(f.dbPath()), live);
}

namespace {

// A file system of its own at path, of the given size, for the lifetime of the
// object; isMounted() false where the test may not mount one.
class SmallFileSystem {
public:
    SmallFileSystem(const QString &path, const QByteArray &size) : m_path(QFile::encodeName(path))
    {
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, ("size=" + size).constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Files this process writes can grow to limit bytes, no further, for the
// lifetime of the object: a write beyond fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_saved;
        l.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_saved{};
    sighandler_t m_signal = nullptr;
};

} // namespace

// The disk fills half-way through a backup: the old archive stays byte for
// byte, and nothing of the run is left in the folder.
void TestBackup::backupFailingHalfWayKeepsTheOldArchive_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file system full") << "full";
    QTest::newRow("file size limit") << "limit";
}

void TestBackup::backupFailingHalfWayKeepsTheOldArchive()
{
    QFETCH(QString, kind);
    DbFolder f;
    fill(f);
    f.db.disconnect();
    QTemporaryDir out;
    const QString target = QDir(out.path()).filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    std::unique_ptr<SmallFileSystem> small;
    if (kind == QLatin1String("full")) {
        small = std::make_unique<SmallFileSystem>(target, QByteArray("1536k"));
        if (!small->isMounted())
            QSKIP("no file system of its own can be mounted here");
    }
    const QString zip = QDir(target).filePath(backupArchiveName());
    QVERIFY(writeBackup(f.dbPath(), target, FormId));
    const QByteArray archive = fileBytes(zip);
    // Then the database grows past what the disk holds.
    f.db.connect(f.dbPath());
    padProtocol(f.db, 20000);
    f.db.disconnect();
    QVERIFY(QFileInfo(f.dbPath()).size() > 3 * 1024 * 1024);
    const QByteArray live = fileBytes(f.dbPath());

    ScopedMessageRecorder rec;
    bool written = true;
    QString thrown;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (kind == QLatin1String("limit"))
            limit = std::make_unique<FileSizeLimit>(1024 * 1024);
        try {
            written = writeBackup(f.dbPath(), target, FormId);
        } catch (...) {
            written = false;
            thrown = exceptionText(std::current_exception());
        }
    }
    QVERIFY(!written);
    if (thrown.isEmpty()) {
        QCOMPARE(rec.messages.size(), 1);
        QVERIFY2(rec.lastText().startsWith(backupRefusedText() + QStringLiteral(" - ")), qPrintable(rec.lastText()));
        if (kind == QLatin1String("full"))
            QVERIFY2(rec.lastText().contains(QStringLiteral("нет свободного места")), qPrintable(rec.lastText()));
    }
    QCOMPARE(fileBytes(zip), archive);
    QCOMPARE(sortedEntries(target), QStringList{backupArchiveName()});
    QCOMPARE(fileBytes(f.dbPath()), live);
}

// Whatever the live file holds beyond the program's own (objects of its own,
// a hidden trigger that the upgrade steps would set off, a killed writer's hot
// journal, an older version), the backup never writes into it, and its archive
// holds a file the program built, which the restore's own test accepts and the
// restore brings back with the rows the live file opens with.
void TestBackup::everyBackupIsOneTheRestoreAccepts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("the program's own") << "own";
    QTest::newRow("a view and an index of its own") << "view and index";
    QTest::newRow("a hidden trigger set off by the upgrade") << "trigger";
    QTest::newRow("hot journal of a killed writer") << "hot journal";
    QTest::newRow("an older version") << "older";
}

void TestBackup::everyBackupIsOneTheRestoreAccepts()
{
    QFETCH(QString, kind);
    DbFolder f;
    fill(f);
    if (kind == QLatin1String("view and index")) {
        f.db.exec(QStringLiteral("CREATE VIEW V_MINE AS SELECT ID, GR3 FROM T_DATA"));
        f.db.exec(QStringLiteral("CREATE INDEX IX_MINE ON T_DATA (GR5)"));
    } else if (kind == QLatin1String("trigger")) {
        f.db.exec(QStringLiteral("CREATE TRIGGER X_WIPE AFTER INSERT ON T_QUERY BEGIN DELETE FROM T_DATA; END"));
        f.db.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion() - 1));
        f.db.exec(QStringLiteral("PRAGMA writable_schema = ON"));
        f.db.exec(QStringLiteral("UPDATE sqlite_master SET name = 'sqlite_wipe', sql = replace(sql, 'X_WIPE', 'sqlite_wipe')"
                                 " WHERE name = 'X_WIPE'"));
        f.db.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
    } else if (kind == QLatin1String("older")) {
        f.db.exec(QStringLiteral("DELETE FROM T_QUERY"));
        f.db.exec(QStringLiteral("PRAGMA user_version = 3"));
    } else if (kind == QLatin1String("hot journal")) {
        padProtocol(f.db, 3000);
    }
    f.db.disconnect();
    if (kind == QLatin1String("hot journal"))
        crashInTransaction(f.dbPath());
    if (QTest::currentTestFailed())
        return;
    const QString journal = f.dbPath() + QStringLiteral("-journal");
    const QByteArray live = fileBytes(f.dbPath());
    const QByteArray liveJournal = fileBytes(journal);
    const QMap<QString, QStringList> rows = rowsAsOpened(f.dbPath());
    QCOMPARE(rows.value(QStringLiteral("T_DATA")).size(), 2);

    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(backupArchiveName());
    ScopedMessageRecorder rec;
    QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
    QVERIFY2(rec.messages.isEmpty(), qPrintable(rec.lastText()));
    // Nothing written into the live file or its journal.
    QCOMPARE(fileBytes(f.dbPath()), live);
    QCOMPARE(fileBytes(journal), liveJournal);
    QCOMPARE(sortedEntries(out.path()), QStringList{backupArchiveName()});

    const QString built = QDir(out.path()).filePath(QStringLiteral("built.mdb"));
    extractEntry(zip, backupEntryName(), built);
    QString mismatch;
    QVERIFY(testDatabaseFile(built, FormId, &mismatch));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(rowsByTable(built), rows);

    DbFolder other(QStringLiteral("other"));
    other.db.disconnect();
    QCOMPARE(restoreBackup(other.dbPath(), zip, other.path(), FormId), RestoreOutcome::Restored);
    QVERIFY2(rec.messages.isEmpty(), qPrintable(rec.lastText()));
    QCOMPARE(rowsByTable(other.dbPath()), rows);
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
