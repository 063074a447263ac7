// qira1-exchange: the tool calls the same code as the program, reads the settings
// beside the database, speaks on stderr and fails with a non-zero code.
#include "data/dberrors.h"
#include "exchange/datahash.h"
#include "pkgfixture.h"
#include "zipreader.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace ziptest;

namespace {

// Runs the tool as a separate process from the path the build sets, so a test sees only its exit
// code, stdout and stderr.
Run tool(const QStringList &args) { return run(QStringLiteral(QIRA_EXCHANGE_TOOL), args); }

// Opening for writing truncates, so a second call replaces the settings. The file is closed when
// ini goes out of scope, before the tool starts.
void writeSettings(const QString &folder, const QByteArray &text)
{
    QFile ini(QDir(folder).filePath(QStringLiteral("QIRA1.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(text);
}

QByteArray golden(const char *name)
{
    QFile f(QStringLiteral(QIRA_SOURCE_DIR "/tests/exchange/golden/%1").arg(QString::fromLatin1(name)));
    // A missing file gives marker bytes instead of an empty array, so it cannot match a tool run
    // that printed nothing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing golden file>");
}

} // namespace

class TestTool : public QObject {
    Q_OBJECT
private slots:
    void hashLines();
    void packageAsTheProgramWritesIt();
    void refusals();
    void passwordWithNulRefused();
    void foreignDatabaseIsNamedAsSuch_data();
    void foreignDatabaseIsNamedAsSuch();
};

void TestTool::hashLines()
{
    PkgFixture f;
    for (int kind : {0, 1}) {
        const Run r = tool({"hash", "--db", f.path(), "--org", "1", "--kind", QString::number(kind)});
        QCOMPARE(r.exitCode, 0);
        // The expected text is computed in this process from the same database. The tool must
        // print it, then its MD5 on a line of its own.
        const QString text = qira::exchange::dataHashText(f.db, 1, kind, PkgFixture::kForm);
        QCOMPARE(QString::fromUtf8(r.out), text + "\n" + qira::exchange::md5Hex(text) + "\n");
    }
}

void TestTool::packageAsTheProgramWritesIt()
{
    PkgFixture f;
    f.exec("UPDATE T_INSTITUTION SET OKPO = '12345678', Data = '2019-09-30 09:05:00', ORG_TYPE = 'головная' "
           "WHERE ID = 1");
    writeSettings(f.dir.path(), "ZipPassword=tool-pass\n");
    QTemporaryDir out;
    // --now fixes the date that ends the package name: 2019-10-05 becomes 20191005. Without it the
    // names expected below would hold for one day only.
    const Run r = tool({"package", "--db", f.path(), "--org", "2", "--kind", "ministry", "--out", out.path(),
                        "--now", "2019-10-05 00:00:00", "--no-prechecks"});
    QCOMPARE(QString::fromUtf8(r.err), QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("QIRA-1_2019_1234567894_20191005.zip\n"));
    const Run xml = unzipEntry(out.filePath("QIRA-1_2019_1234567894_20191005.zip"),
                               "QIRA-1_2019_1234567894_20191005.xml", "tool-pass");
    QCOMPARE(xml.exitCode, 0);
    // Compared byte for byte, so encoding and line ends count as well as the content.
    QVERIFY(xml.out == golden("ministry.xml"));
}

void TestTool::refusals()
{
    PkgFixture f;
    QTemporaryDir out;
    // No password in the settings beside the database.
    Run r = tool({"package", "--db", f.path(), "--org", "2", "--kind", "branch", "--out", out.path(),
                  "--no-prechecks"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains("ZipPassword"), r.err.constData());
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
    // Said before the pre-check runs, as the menu command does.
    r = tool({"package", "--db", f.path(), "--org", "3", "--kind", "branch", "--out", out.path()});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains("ZipPassword"), r.err.constData());
    // Organisation 3 has no data, so this message would be there if the pre-check had come first.
    QVERIFY2(!QString::fromUtf8(r.err).contains("Отсутствуют данные"), r.err.constData());

    // The pre-check's own message: an organisation without data.
    writeSettings(f.dir.path(), "ZipPassword=tool-pass\n");
    r = tool({"package", "--db", f.path(), "--org", "3", "--kind", "branch", "--out", out.path()});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains("Отсутствуют данные по филиалу(ам)."), r.err.constData());
    QCOMPARE(r.out, QByteArray());

    // A malformed code: the protocol on stderr.
    f.exec("UPDATE T_INSTITUTION SET KPP = '1' WHERE ID = 2");
    // Region 99 turns the code test off, which leaves organisation 2 as the only one whose codes
    // can be at fault.
    f.exec("UPDATE T_INSTITUTION SET TER = '99' WHERE ID <> 2");
    r = tool({"package", "--db", f.path(), "--org", "2", "--kind", "branch", "--out", out.path()});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains("Некорректное значение КПП в реквизитах организации\t1"),
             r.err.constData());
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());

    // Bad arguments.
    QCOMPARE(tool({"package", "--db", f.path(), "--org", "2", "--kind", "nobody", "--out", out.path()}).exitCode, 1);
    // 2 is for a command the tool does not know; a known command that fails gives 1.
    QCOMPARE(tool({"nothing"}).exitCode, 2);
    QCOMPARE(tool({"hash", "--db", f.dir.filePath("missing.mdb"), "--org", "1"}).exitCode, 1);
}

// A NUL in ZipPassword (which would lock the package with a shorter password
// than the merge tries) is refused by the commands that read it, before
// anything is written.
void TestTool::passwordWithNulRefused()
{
    PkgFixture f;
    f.db.disconnect();
    // The NUL is added as a character, since one inside a literal would end the QByteArray there.
    // The password has 10 characters; cut at the NUL it would be the 4 of "tool".
    writeSettings(f.dir.path(), QByteArray("[General]\nZipPassword=tool") + '\0' + QByteArray("-pass\n"));
    QTemporaryDir out;
    const Run package = tool({"package", "--db", f.path(), "--org", "2", "--kind", "branch", "--out", out.path(),
                              "--no-prechecks"});
    QCOMPARE(package.exitCode, 1);
    QVERIFY2(QString::fromUtf8(package.err).contains(QStringLiteral("Значение параметра ZipPassword")) &&
                 QString::fromUtf8(package.err).contains(QStringLiteral("(NUL)")),
             package.err.constData());
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
    const QString zip = out.filePath(QStringLiteral("dbqira1f.zip"));
    {
        // The two bytes "PK" are not a whole archive, yet the expected error is about the NUL: the
        // settings are judged before the package is read. The block closes the file, so that the
        // bytes are on disk for the tool.
        QFile any(zip);
        QVERIFY(any.open(QIODevice::WriteOnly));
        any.write("PK");
    }
    const Run merge = tool({"merge", "--db", f.path(), "--package", zip});
    QCOMPARE(merge.exitCode, 1);
    QVERIFY2(QString::fromUtf8(merge.err).contains(QStringLiteral("(NUL)")), merge.err.constData());
}

// An SQLite file that is not the program's database, in the database's place:
// every command that opens it says so, whatever it first misses (a table, a
// column, a saved query of its own shape), and nothing in it changes.
void TestTool::foreignDatabaseIsNamedAsSuch_data()
{
    QTest::addColumn<QString>("sql");
    // The commands leave out --db and --out; the test adds them once its temporary folders exist.
    QTest::addColumn<QStringList>("command");
    const QStringList hash{"hash", "--org", "1"};
    const QStringList package{"package", "--org", "2", "--kind", "branch", "--no-prechecks"};
    const QStringList prechecked{"package", "--org", "2", "--kind", "branch"};
    const char *other = "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes VALUES (1, 'x')";
    const char *noSections = "DROP TABLE T_SECTION";
    const char *noColumn = "ALTER TABLE T_FORM_COL DROP COLUMN Field";
    // The saved queries still run but return one column holding 1, so the mismatch shows only in
    // the result and not as an SQL error.
    const char *queries = "UPDATE T_QUERY SET SQL_TEXT = 'SELECT 1'";
    for (const auto &[name, sql] : {std::pair{"another program's database", other}, {"no T_SECTION", noSections},
                                    {"a column missing", noColumn}, {"saved queries of other shape", queries}}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, package").arg(name))) << sql << package;
        QTest::newRow(qPrintable(QStringLiteral("%1, package with pre-checks").arg(name))) << sql << prechecked;
    }
    // The hash reads only the organisations and their rows.
    QTest::newRow("another program's database, hash") << QString::fromLatin1(other) << hash;
}

void TestTool::foreignDatabaseIsNamedAsSuch()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, command);
    PkgFixture f;
    writeSettings(f.dir.path(), "ZipPassword=tool-pass\n");
    // The foreign database replaces the whole file. The fixture's connection must be closed first,
    // or it would still hold the file being removed.
    if (sql.startsWith(u"CREATE TABLE notes")) {
        f.db.disconnect();
        QVERIFY(QFile::remove(f.path()));
        qira::Database other(QStringLiteral("other"));
        other.connectOrCreate(f.path());
        // One exec runs one statement, so the text is cut at ';'. That works because no value in
        // it contains one and none stands at the end.
        for (const QString &s : sql.split(u';'))
            other.exec(s);
        other.disconnect();
    } else {
        f.exec(sql.toUtf8().constData());
        f.db.disconnect();
    }
    QFile file(f.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read after the connections are closed, so the bytes on disk are final and the later
    // comparison catches only what the tool changes.
    const QByteArray before = file.readAll();
    file.close();
    QTemporaryDir out;
    // The command word must come first, so the list is put together as: package --db F --out O
    // --org 2, and so on.
    QStringList args{command.first(), "--db", f.path()};
    if (command.first() == u"package")
        args << "--out" << out.path();
    const Run r = tool(args + command.mid(1));
    const QString err = QString::fromUtf8(r.err);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(err.contains(qira::notProgramDatabaseSentence()), qPrintable(err));
    // The general database error must be absent: the tool has to recognise the case, not pass on
    // the driver's message beside the sentence.
    QVERIFY2(!err.contains(QStringLiteral("База данных сообщила об ошибке")), qPrintable(err));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestTool)
#include "tst_tool.moc"
