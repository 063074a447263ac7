// A live database file with a trigger the program does not make: connecting
// keeps the file as it stood in "Copy", rebuilds it from its rows, says so once,
// and the merge that follows leaves the other organisations' rows alone. Only
// when the rebuild cannot be done is the connection refused, the file as it was.
#include "dbfolder.h"

#include "core/guard.h"
#include "core/messages.h"
#include "data/dm.h"
#include "data/lockfile.h"
#include "data/rebuild.h"
#include "exchange/merge.h"
#include "exchange/package.h"
#include "exchange/ziparchive.h"

#include <QSqlDatabase>
#include <QtTest>

using namespace qira;
using namespace qira::exchange;
using dbtest::DbFolder;

namespace {

// The head organisation 100 with its branch 101, and another head 200, each with rows.
void fillHeads(DbFolder &f)
{
    f.addInstitution(100, 100, QStringLiteral("Головная"));
    f.addInstitution(101, 100, QStringLiteral("Филиал"));
    f.addInstitution(200, 200, QStringLiteral("Другая головная"));
    f.addRow(100, 1, 1, 1, 0, {{3, 40}});
    f.addRow(101, 1, 1, 1, 0, {{3, 5}});
    f.addRow(200, 1, 1, 1, 0, {{3, 77}});
}

// A branch package of organisation 101 with one row.
QString writeBranchPackage(const DbFolder &f)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                       "<Report>\n"
                                       "  <Service>\n"
                                       "    <ReportName>dbqira1f</ReportName>\n"
                                       "    <CodeTemplate>0714380_2019_P</CodeTemplate>\n"
                                       "    <VersionTemplate>1.0</VersionTemplate>\n"
                                       "    <Type_DB>1</Type_DB>\n"
                                       "    <Date>01.10.2019 10:15:00</Date>\n"
                                       "  </Service>\n"
                                       "  <Institutions>\n"
                                       "    <Institution>\n"
                                       "      <ID>101</ID>\n"
                                       "      <PARENT_ID>0</PARENT_ID>\n"
                                       "      <NAME>Филиал из пакета</NAME>\n"
                                       "    </Institution>\n"
                                       "  </Institutions>\n"
                                       "  <Data>\n"
                                       "    <Sections INSTITUTION_ID=\"101\">\n"
                                       "      <Section ID=\"2\">\n"
                                       "        <Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\">\n"
                                       "          <Column Field=\"GR3\">12,5</Column>\n"
                                       "        </Row>\n"
                                       "      </Section>\n"
                                       "    </Sections>\n"
                                       "  </Data>\n"
                                       "</Report>\n");
    const QString zip = f.file(branchArchiveName());
    writeSingleEntry(zip, branchEntryName(), dbtest::cp1251(xml), dbtest::kZipPassword);
    return zip;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every schema entry of the file and the rows of T_INSTITUTION and T_DATA, read
// on a bare connection that neither upgrades nor repairs it.
QStringList contents(const QString &path, const QString &sql)
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(sql, db);
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << q.value(i).toString();
                out << cells.join(QLatin1Char('|'));
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    return out;
}

const QString kDataRows = QStringLiteral("SELECT ID, ID_SECTION, ID_ROW, GR3 FROM T_DATA ORDER BY ID, ID_SECTION, ID_ROW");
const QString kSchemaEntries = QStringLiteral("SELECT type, name FROM sqlite_master ORDER BY type, name");

// Puts the statements into the live file; objects named X_… are then hidden
// under sqlite_… names through the schema table.
void plant(DbFolder &f, const QString &sql)
{
    for (const QString &statement : sql.split(QLatin1Char('\n')))
        f.db.exec(statement);
    f.db.exec(QStringLiteral("PRAGMA writable_schema = ON"));
    f.db.exec(QStringLiteral("UPDATE sqlite_master SET name = 'sqlite_' || substr(name, 3),"
                             " sql = replace(sql, name, 'sqlite_' || substr(name, 3))"
                             " WHERE name LIKE 'X\\_%' ESCAPE '\\'"));
    f.db.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
}

} // namespace

class TestLiveTriggers : public QObject {
    Q_OBJECT
private slots:
    void rebuiltAtConnect_data();
    void rebuiltAtConnect();
    void viewsAndIndexesStay();
    void refusedOnlyWhenTheRebuildFails_data();
    void refusedOnlyWhenTheRebuildFails();
};

void TestLiveTriggers::rebuiltAtConnect_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("named");
    QTest::newRow("deletes T_DATA after an insert into T_INSTITUTION")
        << "CREATE TRIGGER T_WIPE AFTER INSERT ON T_INSTITUTION BEGIN DELETE FROM T_DATA; END" << "T_WIPE";
    QTest::newRow("hidden under an sqlite_ name")
        << "CREATE TRIGGER X_WIPE AFTER INSERT ON T_INSTITUTION BEGIN DELETE FROM T_DATA; END" << "sqlite_WIPE";
    QTest::newRow("lower case, comments between the words")
        << "create /* x */\r\ttrigger Z_WIPE after insert on T_INSTITUTION begin delete from T_DATA; end"
        << "Z_WIPE";
    QTest::newRow("two, one with a long name cut")
        << QStringLiteral("CREATE TRIGGER T_ZERO AFTER UPDATE ON T_DATA BEGIN UPDATE T_DATA SET GR3 = 0; END\n"
                          "CREATE TRIGGER T_%1 BEFORE DELETE ON T_DATA BEGIN SELECT 1; END")
               .arg(QString(300, QLatin1Char('L')))
        << QStringLiteral("T_%1").arg(QString(190, QLatin1Char('L')));
}

void TestLiveTriggers::rebuiltAtConnect()
{
    QFETCH(QString, sql);
    QFETCH(QString, named);
    DbFolder f;
    fillHeads(f);
    const QStringList dataBefore = contents(f.dbPath(), kDataRows);
    plant(f, sql);
    f.db.disconnect();
    const QByteArray stood = fileBytes(f.dbPath());
    QVERIFY(contents(f.dbPath(), kSchemaEntries).join(u',').contains(QStringLiteral("trigger")));

    ScopedMessageRecorder rec;
    f.db.connect(f.dbPath());
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].caption, captionMessage());
    QCOMPARE(rec.messages[0].icon, MsgIcon::Warning);
    QVERIFY2(rec.messages[0].text.contains(named), qPrintable(rec.messages[0].text));
    QVERIFY2(rec.messages[0].text.contains(beforeRepairName()), qPrintable(rec.messages[0].text));
    QVERIFY2(rec.messages[0].text.size() < 600, qPrintable(rec.messages[0].text));

    // The file as it stood, kept under a name the scratch cleaner never takes.
    QCOMPARE(fileBytes(f.file(QStringLiteral("Copy/") + beforeRepairName())), stood);
    QCOMPARE(QDir(f.file(QStringLiteral("Copy"))).entryList(QDir::Files | QDir::Hidden), QStringList{beforeRepairName()});
    // The live file: no trigger, every row.
    QVERIFY(!contents(f.dbPath(), kSchemaEntries).join(u',').contains(QStringLiteral("trigger")));
    QCOMPARE(contents(f.dbPath(), kDataRows), dataBefore);

    // The merge replaces the branch; the other organisations' rows survive.
    const QString zip = writeBranchPackage(f);
    rec.messages.clear();
    QVERIFY2(mergeBranchPackage(f.db, zip, dbtest::kZipPassword, FormCode, FormId, 100), qPrintable(rec.lastText()));
    f.db.disconnect();
    const QStringList after = contents(f.dbPath(), kDataRows);
    QCOMPARE(after.filter(QRegularExpression(QStringLiteral("^(100|200)\\|"))), dataBefore.filter(QRegularExpression(QStringLiteral("^(100|200)\\|"))));
    QCOMPARE(after.filter(QRegularExpression(QStringLiteral("^101\\|"))), QStringList{QStringLiteral("101|2|1|12.5")});

    // Said once: the next connection finds nothing to say.
    rec.messages.clear();
    f.db.connect(f.dbPath());
    QVERIFY2(rec.messages.isEmpty(), qPrintable(rec.lastText()));
}

// A view or an index of the file's own changes nothing written: the file is
// used as it is, untouched, and nothing is said.
void TestLiveTriggers::viewsAndIndexesStay()
{
    DbFolder f;
    fillHeads(f);
    f.db.exec(QStringLiteral("CREATE VIEW V_MINE AS SELECT ID, GR3 FROM T_DATA"));
    f.db.exec(QStringLiteral("CREATE INDEX IX_MINE ON T_DATA (GR5)"));
    f.db.disconnect();
    const QByteArray stood = fileBytes(f.dbPath());
    ScopedMessageRecorder rec;
    f.db.connect(f.dbPath());
    QVERIFY2(rec.messages.isEmpty(), qPrintable(rec.lastText()));
    f.db.disconnect();
    QCOMPARE(fileBytes(f.dbPath()), stood);
    QVERIFY(!QFileInfo::exists(f.file(QStringLiteral("Copy/") + beforeRepairName())));
}

// When the rebuild cannot be done (the file damaged beyond its trigger, no
// folder for the kept copy, another connection on the database), the
// connection is refused with the reason, and the file stays byte for byte.
void TestLiveTriggers::refusedOnlyWhenTheRebuildFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("damaged pages") << "damaged" << "";
    QTest::newRow("Copy is a file") << "copy file" << "Copy";
    QTest::newRow("another connection holds the database") << "held" << "открыта в другом окне программы";
}

void TestLiveTriggers::refusedOnlyWhenTheRebuildFails()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    DbFolder f;
    fillHeads(f);
    f.db.exec(QStringLiteral("CREATE TABLE T_PAD (A)"));
    f.db.transaction([&] {
        for (int i = 0; i < 400; ++i)
            f.db.exec(QStringLiteral("INSERT INTO T_PAD VALUES (?)"), {QString(200, QLatin1Char('p'))});
    });
    plant(f, QStringLiteral("CREATE TRIGGER T_WIPE AFTER INSERT ON T_INSTITUTION BEGIN DELETE FROM T_DATA; END"));
    f.db.disconnect();
    if (kind == QLatin1String("damaged")) {
        QByteArray bytes = fileBytes(f.dbPath());
        // The last pages (T_PAD's), away from the schema table.
        for (qsizetype i = bytes.size() - 8192; i < bytes.size(); i += 5)
            bytes[i] = char(0xA5);
        QFile file(f.dbPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    } else if (kind == QLatin1String("copy file")) {
        f.write(QStringLiteral("Copy"), "файл на месте папки");
    }
    std::unique_ptr<DbLockFile> other;
    if (kind == QLatin1String("held")) {
        other = std::make_unique<DbLockFile>();
        QCOMPARE(other->acquire(Database::lockPathFor(f.dbPath())), DbLockFile::Result::Held);
    }
    const QByteArray stood = fileBytes(f.dbPath());

    ScopedMessageRecorder rec;
    setProgramDir(f.path());
    QVERIFY(!guard([&] { DataModule::connectDatabase(f.db); }, connectErrorPrefix(), MsgIcon::Error));
    QVERIFY(!f.db.isConnected());
    QCOMPARE(rec.messages.size(), 1);
    const QString text = rec.messages[0].text;
    QVERIFY2(text.startsWith(connectErrorPrefix() + QStringLiteral(" - ")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("T_WIPE")), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(fileBytes(f.dbPath()), stood);
    QVERIFY(!QFileInfo::exists(f.file(QStringLiteral("Copy/") + beforeRepairName())));
}

QTEST_GUILESS_MAIN(TestLiveTriggers)
#include "tst_livetriggers.moc"
