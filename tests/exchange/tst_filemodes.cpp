// Files the program writes keep the mode of the file they replace; a new one gets
// the usual mode under the user's umask, never the private mode of the temporary
// file it was written in: packages, backups and the update information alike.
#include "dbfolder.h"
#include "pkgfixture.h"

#include "exchange/backup.h"
#include "exchange/package.h"
#include "exchange/updateinfo.h"
#include "exchange/ziparchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace qira;
using namespace qira::exchange;

namespace {

int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

void chmodTo(const QString &path, int mode) { QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0); }

// Sets the umask for the scope of a case and puts the old one back.
struct Umask {
    explicit Umask(int mask) : old(::umask(mode_t(mask))) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

QString octal(int mode) { return QString::number(mode, 8); }

} // namespace

class TestFileModes : public QObject {
    Q_OBJECT
private slots:
    void archives_data();
    void archives();
    void backupPackageAndUpdateInfo();
};

void TestFileModes::archives_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("existing"); // the mode of the archive there before; -1: none
    QTest::addColumn<bool>("replace"); // putEntry (an entry replaced) or writeSingleEntry
    QTest::addColumn<int>("expected");

    QTest::newRow("new, umask 022") << 0022 << -1 << true << 0644;
    QTest::newRow("new, umask 002") << 0002 << -1 << false << 0664;
    QTest::newRow("new, umask 077") << 0077 << -1 << true << 0600;
    QTest::newRow("entry replaced in a 0644 archive") << 0022 << 0644 << true << 0644;
    QTest::newRow("entry replaced in a 0640 archive") << 0077 << 0640 << true << 0640;
    QTest::newRow("0604 archive written anew") << 0022 << 0604 << false << 0604;
    QTest::newRow("0600 archive stays private") << 0022 << 0600 << true << 0600;
}

void TestFileModes::archives()
{
    QFETCH(int, umask);
    QFETCH(int, existing);
    QFETCH(bool, replace);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString zip = QDir(dir.path()).filePath(QStringLiteral("a.zip"));
    if (existing >= 0) {
        writeSingleEntry(zip, QStringLiteral("other.xml"), "<a/>");
        chmodTo(zip, existing);
    }
    const Umask mask(umask);
    if (replace)
        putEntry(zip, QStringLiteral("a.xml"), "<b/>", QStringLiteral("p"));
    else
        writeSingleEntry(zip, QStringLiteral("a.xml"), "<b/>", QStringLiteral("p"));
    QCOMPARE(octal(modeOf(zip)), octal(expected));
    QCOMPARE(readEntry(zip, QStringLiteral("a.xml"), QStringLiteral("p")), QByteArray("<b/>"));
}

void TestFileModes::backupPackageAndUpdateInfo()
{
    const Umask mask(0022);
    {
        dbtest::DbFolder f;
        QTemporaryDir out;
        f.db.disconnect();
        QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
        const QString backup = QDir(out.path()).filePath(backupArchiveName());
        QCOMPARE(octal(modeOf(backup)), octal(0644));
        // A backup over an archive the user made readable to the group only.
        chmodTo(backup, 0640);
        QVERIFY(writeBackup(f.dbPath(), out.path(), FormId));
        QCOMPARE(octal(modeOf(backup)), octal(0640));

        writeUpdateInfoFile(QStringLiteral("http://localhost/update.zip"), QStringLiteral("dbqira1.mdb"));
        QCOMPARE(octal(modeOf(f.file(QString::fromLatin1(kUpdateInfoZip)))), octal(0644));
    }
    {
        PkgFixture f;
        PackageContext ctx;
        ctx.formId = PkgFixture::kForm;
        ctx.formCode = QStringLiteral("0714380_2019_P");
        ctx.instId = 2;
        ctx.parentId = 1;
        ctx.zipPassword = QStringLiteral("p");
        QTemporaryDir out;
        const QString name = writeBranchPackage(f.db, ctx, out.path());
        const QString zip = QDir(out.path()).filePath(name + QStringLiteral(".zip"));
        QCOMPARE(octal(modeOf(zip)), octal(0644));
        chmodTo(zip, 0664);
        writeBranchPackage(f.db, ctx, out.path());
        QCOMPARE(octal(modeOf(zip)), octal(0664));
    }
}

QTEST_MAIN(TestFileModes)
#include "tst_filemodes.moc"
