// Making the default database: a complete file, and never over a user's data.
#include "support/testdb.h"

#include "data/defaultdb.h"

#include <QTest>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

using qira::test::TestDb;

using qira::DbError;

// Builds databases in temporary folders, both by calling the library function and by running the
// builder program and the CMake script as separate processes. The tests check that a new file has
// the expected tables and that a file already in place keeps its exact bytes. For the second part
// they write known content, take a digest, try to build, and compare the digest again. Each test
// has its own QTemporaryDir, which removes the files at the end.
class TestBuilder : public QObject {
    Q_OBJECT

    static QByteArray digest(const QString &path)
    {
        QFile f(path);
        // An unreadable file gives an empty array, which differs from the digest of an empty file,
        // since SHA-256 of no data still has 32 bytes.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        // Opening with WriteOnly cuts an existing file to nothing first, so the content is
        // replaced and not appended. The QFile closes at the end of the function, which flushes
        // the bytes before anyone reads them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Returns the exit code, or -1 when the program does not start, takes longer than 60 seconds
    // or crashes. errText is filled only once the program has finished.
    static int run(const QString &program, const QStringList &args, QString *errText = nullptr)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000))
            return -1;
        if (errText)
            *errText = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private slots:
    void freshDatabaseIsComplete()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("DBQIRA1.mdb");
        qira::buildDefaultDatabase(path);
        // Only the database is left behind: no half-made file, no lock file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"DBQIRA1.mdb"});
        // Opened only after the folder has been listed, so the listing shows what the builder
        // itself left behind.
        qira::Database db("builder_check");
        db.connect(path);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM T_INSTITUTION").toInt(), 0);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM T_DATA").toInt(), 0);
        // The tables for a user's own records start empty, while the fixed content must be there.
        // The sections are counted exactly; the queries and T_DIC_NPS have only a lower bound.
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM T_SECTION").toInt(), 29);
        QVERIFY(db.scalar("SELECT COUNT(*) FROM T_QUERY").toInt() >= 6);
        QVERIFY(db.scalar("SELECT COUNT(*) FROM T_DIC_NPS").toInt() > 0);
    }

    void existingFileIsKept_data()
    {
        // The empty file makes sure that the builder goes by the file's existence and not by its
        // size.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("user data") << QByteArray("not to be touched");
        QTest::newRow("empty file") << QByteArray();
    }
    void existingFileIsKept()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("DBQIRA1.mdb");
        writeFile(path, content);
        const QByteArray before = digest(path);
        try {
            qira::buildDefaultDatabase(path);
            // Reached only when no exception came. QFAIL then returns from the slot, so the checks
            // below are not run.
            QFAIL("an existing file was overwritten");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains("уже существует"), qPrintable(e.text()));
        }
        QCOMPARE(digest(path), before);
        // The refusal must also leave no half-made file beside the old one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"DBQIRA1.mdb"});
    }

    void missingFolderRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("no/such/folder/DBQIRA1.mdb");
        QVERIFY_THROWS_EXCEPTION(DbError, qira::buildDefaultDatabase(path));
        // The missing folders are not created on the way, and no file appears at the path.
        QVERIFY(!QFile::exists(path));
    }

    void builderProgram()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("DBQIRA1.mdb");
        QCOMPARE(run(QStringLiteral(QIRA_DBBUILD), {path}), 0);
        QVERIFY(QFile::exists(path));
        {
            // The inner block ends the life of db before the file is overwritten below.
            qira::Database db("builder_program_check");
            db.connect(path);
            QCOMPARE(db.scalar("SELECT COUNT(*) FROM T_FORMS WHERE ID = 2306").toInt(), 1);
        }

        // A second run refuses and leaves the file as it is.
        writeFile(path, "user data");
        // The real database has been replaced by a few plain bytes, so a second build could not go
        // unnoticed in the digest.
        const QByteArray before = digest(path);
        QString err;
        QVERIFY(run(QStringLiteral(QIRA_DBBUILD), {path}, &err) != 0);
        // A crash or a timeout gives -1 and would also pass as non-zero, so the message has to
        // show that the program refused.
        QVERIFY2(err.contains("уже существует"), qPrintable(err));
        QCOMPARE(digest(path), before);

        // Without a path argument the program ends with code 2.
        QCOMPARE(run(QStringLiteral(QIRA_DBBUILD), {}), 2);
    }

    // The build step that provides the program folder's database runs the
    // builder only when the folder has none.
    void buildStepOnlyWhenMissing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("DBQIRA1.mdb");
        writeFile(path, "user data");
        const QByteArray before = digest(path);
        // A builder that would fail shows that it is not even started.
        QCOMPARE(run(QStringLiteral(QIRA_CMAKE), {"-DBUILDER=/bin/false", "-DDB_FILE=" + path, "-P",
                                                   QStringLiteral(QIRA_ENSURE_DB_SCRIPT)}),
                 0);
        // The script has to succeed without touching the file that is already there.
        QCOMPARE(digest(path), before);

        QFile::remove(path);
        // The same script now finds no file and has to start the real builder. The -D settings
        // stand before -P because CMake must know them when it runs the script.
        QCOMPARE(run(QStringLiteral(QIRA_CMAKE), {"-DBUILDER=" + QStringLiteral(QIRA_DBBUILD), "-DDB_FILE=" + path,
                                                   "-P", QStringLiteral(QIRA_ENSURE_DB_SCRIPT)}),
                 0);
        QVERIFY(QFile::exists(path));
        // The new file must differ from the earlier plain bytes, so it was made by the builder.
        QVERIFY(digest(path) != before);
    }
};

QTEST_GUILESS_MAIN(TestBuilder)
#include "tst_builder.moc"
