// A full disk under each command that writes a file: the clerk reads that the
// disk is full, in Russian, whatever layer met it (the archive writer, SQLite,
// a plain file), and nothing else changes.
//
// The folder the command writes into becomes a small file system of its own,
// filled up, inside a mount namespace that only the command's run sees; where
// the machine allows no such namespace the test is skipped.
#include "dbfolder.h"
#include "zipreader.h"

#include "exchange/backup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ziptest;
using dbtest::DbFolder;

namespace {

Run tool(const QStringList &args) { return run(QStringLiteral(QIRA_EXCHANGE_TOOL), args); }

// The tool run with `folder` on a file system of `space` bytes, full from the
// start when space is 0.
Run inSmallFolder(const QString &folder, qint64 space, const QStringList &args)
{
    const QString fill = space == 0 ? QStringLiteral("cat /dev/zero > \"$1/.filler\" 2>/dev/null\n") : QString();
    const QString script = QStringLiteral("mount -t tmpfs -o size=%1k tmpfs \"$1\" || exit 97\n%2"
                                          "shift\n"
                                          "exec \"$@\"\n")
                               .arg(space == 0 ? 64 : (space + 1023) / 1024)
                               .arg(fill);
    return run(QStringLiteral("unshare"),
               QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                           QStringLiteral("sh"), folder, QStringLiteral(QIRA_EXCHANGE_TOOL)} +
                   args);
}

bool namespacesAllowed()
{
    const QTemporaryDir probe;
    const Run r = run(QStringLiteral("unshare"),
                      {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("mount -t tmpfs tmpfs \"$1\""), QStringLiteral("sh"), probe.path()});
    return r.exitCode == 0;
}

QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDiskFull : public QObject {
    Q_OBJECT
private slots:
    void fullDiskSaysSo_data();
    void fullDiskSaysSo();
};

void TestDiskFull::fullDiskSaysSo_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<double>("space"); // the folder's room, in database sizes; 0: full from the start
    QTest::newRow("package into a full folder") << "package" << 0.0;
    QTest::newRow("backup into a full folder") << "backup" << 0.0;
    QTest::newRow("backup, the folder filling up while it is written") << "backup" << 0.3;
    QTest::newRow("restore with the program's Copy folder full") << "restore" << 0.0;
    QTest::newRow("restore, Copy filling up while the backup is unpacked") << "restore" << 0.3;
    QTest::newRow("restore, Copy filling up while the file is rebuilt") << "restore" << 1.4;
}

void TestDiskFull::fullDiskSaysSo()
{
    QFETCH(QString, command);
    QFETCH(double, space);
    if (!namespacesAllowed())
        QSKIP("no mount namespace for a small file system here");
    DbFolder f;
    f.addInstitution(1, 1, QStringLiteral("Университет"));
    // Rows enough that no file the command writes fits into a few bytes.
    for (int row = 1; row <= 200; ++row)
        f.addRow(1, 0, 1, row, 0, {{3, row * 1.5}, {4, row / 7.0}});
    f.db.disconnect();
    QTemporaryDir elsewhere;
    const Run made = tool({"backup", "--db", f.dbPath(), "--out", elsewhere.path()});
    QCOMPARE(made.exitCode, 0);
    const QString archive = QDir(elsewhere.path()).filePath(qira::exchange::backupArchiveName());

    const QByteArray live = bytes(f.dbPath());
    const qint64 room = qint64(space * double(live.size()));
    QTemporaryDir target;
    Run r;
    if (command == u"package") {
        r = inSmallFolder(target.path(), room, {"package", "--db", f.dbPath(), "--org", "1", "--kind", "ministry", "--out",
                                         target.path(), "--no-prechecks"});
    } else if (command == u"backup") {
        r = inSmallFolder(target.path(), room, {"backup", "--db", f.dbPath(), "--out", target.path()});
    } else {
        const QString copy = f.file(QStringLiteral("Copy"));
        QVERIFY(QDir().mkpath(copy));
        r = inSmallFolder(copy, room, {"restore", "--db", f.dbPath(), "--archive", archive});
    }
    QVERIFY2(r.exitCode != 97, "the small file system was not mounted");
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(r.exitCode == 1, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("На диске нет свободного места")), qPrintable(err));
    // Not a general word, and not a write into the database the command only reads.
    QVERIFY2(!err.contains(QStringLiteral("Unknown error")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("Система сообщила об ошибке")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("в базу данных")), qPrintable(err));
    QCOMPARE(bytes(f.dbPath()), live);
    // What the command wrote was on the small file system, gone with its
    // namespace: the real folder holds nothing of it.
    QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestDiskFull)
#include "tst_diskfull.moc"
