// Backup and restore of the database file: a backup is a consistent copy written
// beside the old archive; a restore tests the very bytes it puts in place, and
// every refusal leaves the live database as it was.
#include "dbfolder.h"

#include "core/messages.h"
#include "exchange/backup.h"
#include "exchange/ziparchive.h"

#include <QProcess>
#include <QtTest>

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
    explicit Holder(const QString &db)
    {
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

} // namespace

class TestBackup : public QObject {
    Q_OBJECT
private slots:
    void roundTrip();
    void entryNameWithoutRegardToCase();
    void restoreRefusals_data();
    void restoreRefusals();
    void refusedWhileAnotherProcessHoldsTheDatabase();
    void staleLockFileDoesNotBlock();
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
    QVERIFY(writeBackup(f.dbPath(), out.path()));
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
    QVERIFY(writeBackup(f.dbPath(), out.path()));
    const QByteArray previous = fileBytes(zip);
    const QByteArray live = fileBytes(f.dbPath());

    Holder holder(f.dbPath());
    QVERIFY(Database::isInUse(f.dbPath()));
    ScopedMessageRecorder rec;
    QVERIFY(!writeBackup(f.dbPath(), out.path()));
    QCOMPARE(restoreBackup(f.dbPath(), zip, f.path(), FormId), RestoreOutcome::InUse);
    QCOMPARE(rec.messages.size(), 2);
    QCOMPARE(rec.messages[0].text, backupInUseText());
    QCOMPARE(rec.messages[1].text, restoreInUseText());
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
    QVERIFY(writeBackup(f.dbPath(), out.path()));
    QCOMPARE(restoreBackup(f.dbPath(), QDir(out.path()).filePath(backupArchiveName()), f.path(), FormId),
             RestoreOutcome::Restored);
    QVERIFY(rec.messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
