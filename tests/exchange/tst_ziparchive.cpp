// The ZIP wrapper, checked against readers that are not ours.
#include "exchange/ziparchive.h"
#include "zipreader.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <zlib.h>

using namespace qira::exchange;
using namespace ziptest;

namespace {

// Writes archives with the ZIP wrapper and reads them back with unzip and Python as well as with
// the wrapper, so that an error made the same way in writing and reading cannot hide. Python also
// builds or alters the archives the wrapper would not produce itself. Tests that touch files work
// in temporary folders of their own and share no state, so their order does not matter. Besides
// the content they check what a refusal leaves behind: the old file unchanged, no temporary file,
// and an error text that names the cause. The function here supplies the long, repetitive document
// used as content.
QByteArray sampleXml()
{
    // Text in the package's code page, long enough for deflate to matter.
    QStringEncoder toAnsi("windows-1251");
    QByteArray out = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report>\n";
    // The field number runs from 3 to 63 and starts again: i = 0 gives GR3 with "0,5", i = 61
    // gives GR3 with "61,5". The changing numbers keep the lines different while the repeated
    // markup compresses well.
    for (int i = 0; i < 2000; ++i)
        out += toAnsi.encode(QStringLiteral("  <Column Field=\"GR%1\">%2,5 Раздел №</Column>\n").arg(i % 61 + 3).arg(i));
    out += "</Report>\n";
    return out;
}

// A file that cannot be opened gives a marker instead of empty bytes, so it is not mistaken for an
// empty file in a comparison.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden files are listed too, and ".tmp" may stand anywhere in the name. An empty list means that
// no temporary file was left, after success or after a refusal.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp"));
}

} // namespace

class TestZipArchive : public QObject {
    Q_OBJECT
private slots:
    void roundTripReadByOthers();
    void cyrillicPasswordIsWindows1251();
    void wrongPasswordRefused();
    void replaceKeepsForeignEntries();
    void entryInPieces();
    void notAZipIsLeftUntouched();
    void flatNames_data();
    void flatNames();
    void hostileArchiveExtractsOnlySafeNames();
    void sizesAreCapped();
    void plainEntryNamesOnlyWhenWriting();
    void refusalsSayWhatIsWrong();
    void folderInTheArchivesPlace_data();
    void folderInTheArchivesPlace();
};

// Goes through the same entry with three readers, then repeats the check for an archive without a
// password.
void TestZipArchive::roundTripReadByOthers()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("dbqira1f.zip"));
    const QByteArray xml = sampleXml();
    writeSingleEntry(zip, QStringLiteral("dbqira1f.xml"), xml, QStringLiteral("s3cret!"));

    // One entry, deflated (8), encrypted, of the right size.
    QCOMPARE(pythonListing(zip), QStringList{QStringLiteral("dbqira1f.xml|8|1|%1").arg(xml.size())});
    const Run unzip = unzipEntry(zip, QStringLiteral("dbqira1f.xml"), "s3cret!");
    QCOMPARE(unzip.exitCode, 0);
    QVERIFY(unzip.out == xml);
    const Run py = pythonRead(zip, QStringLiteral("dbqira1f.xml"), "s3cret!");
    QCOMPARE(py.exitCode, 0);
    QVERIFY(py.out == xml);
    // The entry is asked for in capitals: the wrapper finds names without regard to Latin letter
    // case.
    QVERIFY(readEntry(zip, QStringLiteral("DBQIRA1F.XML"), QStringLiteral("s3cret!")) == xml);
    // Less than a quarter of the original size shows that the data really was compressed, whatever
    // the method field says.
    QVERIFY(QFileInfo(zip).size() < xml.size() / 4);

    // Without a password: stored in the clear, still deflated.
    const QString plain = dir.filePath(QStringLiteral("dbqira1.zip"));
    writeSingleEntry(plain, QStringLiteral("dbqira1.mdb"), xml);
    // The third field is the encryption flag: 0 here, 1 in the listing above.
    QCOMPARE(pythonListing(plain), QStringList{QStringLiteral("dbqira1.mdb|8|0|%1").arg(xml.size())});
    QVERIFY(unzipEntry(plain, QStringLiteral("dbqira1.mdb"), {}).out == xml);
    QCOMPARE(leftovers(dir.path()), QStringList());
}

// The wrapper takes the password as text, the other reader as bytes. "Пароль" is six bytes in
// windows-1251 and twelve in UTF-8, so a wrapper that used UTF-8 would derive other keys and this
// read would fail.
void TestZipArchive::cyrillicPasswordIsWindows1251()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("u.zip"));
    writeSingleEntry(zip, QStringLiteral("u.xml"), "data", QStringLiteral("Пароль"));
    QStringEncoder toAnsi("windows-1251");
    const Run py = pythonRead(zip, QStringLiteral("u.xml"), toAnsi.encode(QStringLiteral("Пароль")));
    QCOMPARE(py.exitCode, 0);
    QCOMPARE(py.out, QByteArray("data"));
}

// The same encrypted entry is tried with two outside readers, with readEntry and with extractAll.
// The wrapper's two functions fail differently: readEntry throws, extractAll reports the entry as
// skipped.
void TestZipArchive::wrongPasswordRefused()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("p.zip"));
    const QByteArray xml = sampleXml();
    writeSingleEntry(zip, QStringLiteral("p.xml"), xml, QStringLiteral("right"));

    const Run unzip = unzipEntry(zip, QStringLiteral("p.xml"), "wrong");
    QVERIFY(unzip.exitCode != 0);
    QVERIFY(unzip.out != xml);
    QVERIFY(pythonRead(zip, QStringLiteral("p.xml"), "wrong").exitCode != 0);
    QVERIFY(pythonRead(zip, QStringLiteral("p.xml"), {}).exitCode != 0);

    // An empty string stands for no password, which must be refused for an encrypted entry just
    // like a wrong one.
    for (const QString &pw : {QStringLiteral("wrong"), QString()}) {
        try {
            readEntry(zip, QStringLiteral("p.xml"), pw);
            QFAIL("a wrong password was accepted");
        } catch (const ZipError &e) {
            // The text has to name the archive, so the user knows which file the password did not
            // fit.
            QVERIFY2(e.text().contains(QStringLiteral("p.zip")), qPrintable(e.text()));
        }
    }
    QTemporaryDir out;
    // No exception here: the entry moves to the skipped list and no partly written file stays in
    // the folder.
    const ExtractResult r = extractAll(zip, out.path(), QStringLiteral("wrong"));
    QCOMPARE(r.extracted, QStringList());
    QCOMPARE(r.skipped.size(), 1);
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("p.xml"))));
}

// Replacing one entry must carry the others over as they are, including one whose password the
// writer does not have.
void TestZipArchive::replaceKeepsForeignEntries()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("pkg.zip"));
    // A foreign archive: a clear entry, an entry under a password we never learn,
    // and the package entry in other letter case.
    writeSingleEntry(zip, QStringLiteral("secret.txt"), "foreign secret", QStringLiteral("theirs"));
    // Mode 'a' appends to the archive just written, so the order is secret.txt, notes/readme.txt,
    // PKG.XML.
    const Run made = python(QStringLiteral(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'a')\n"
        "z.writestr('notes/readme.txt', 'keep me')\n"
        "z.writestr('PKG.XML', 'old package')\n"), {zip});
    QCOMPARE(made.exitCode, 0);

    // The first call replaces PKG.XML despite the other letter case; the second replaces the
    // wrapper's own encrypted entry. Either one adding instead of replacing would leave a fourth
    // name in the list below.
    putEntry(zip, QStringLiteral("pkg.xml"), "new package", QStringLiteral("ours"));
    putEntry(zip, QStringLiteral("pkg.xml"), "newer package", QStringLiteral("ours"));

    const QStringList names = listEntries(zip);
    // The replaced entry takes the spelling given by the caller, and the foreign entries keep
    // their names and order.
    QCOMPARE(names, (QStringList{QStringLiteral("secret.txt"), QStringLiteral("notes/readme.txt"),
                                 QStringLiteral("pkg.xml")}));
    // This entry still opens with its own password, so it was copied without being decrypted and
    // encrypted again.
    QCOMPARE(unzipEntry(zip, QStringLiteral("secret.txt"), "theirs").out, QByteArray("foreign secret"));
    QCOMPARE(unzipEntry(zip, QStringLiteral("notes/readme.txt"), {}).out, QByteArray("keep me"));
    QCOMPARE(unzipEntry(zip, QStringLiteral("pkg.xml"), "ours").out, QByteArray("newer package"));
    QCOMPARE(pythonRead(zip, QStringLiteral("pkg.xml"), "ours").out, QByteArray("newer package"));
    // "-t" makes unzip test the entry against its stored checksum without writing it out.
    QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-t"), QStringLiteral("-P"), QStringLiteral("theirs"), zip,
                                           QStringLiteral("secret.txt")}).exitCode, 0);
    QCOMPARE(leftovers(dir.path()), QStringList());
}

// An entry given in pieces (empty ones among them) is stored as the pieces joined,
// in a new archive and in place of the entry of an existing one.
void TestZipArchive::entryInPieces()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("p.zip"));
    const QByteArray xml = sampleXml();
    // The views point into xml and own nothing, so xml has to live until the call returns.
    const QByteArrayView all(xml);
    // The division rounds down and the last piece takes the rest: 100 bytes would be cut into 33,
    // 0, 33 and 34.
    const qsizetype third = xml.size() / 3;
    putEntryParts(zip, QStringLiteral("p.xml"), {all.first(third), {}, all.sliced(third, third), all.sliced(2 * third)},
                  QStringLiteral("pw"));
    Run unzip = unzipEntry(zip, QStringLiteral("p.xml"), "pw");
    QCOMPARE(unzip.exitCode, 0);
    QVERIFY(unzip.out == xml);

    const QByteArray other = "<a/>\n";
    // The five bytes are given as 2, 0 and 3. The new content is far shorter than the old, so any
    // remainder of the old entry would show in the size.
    putEntryParts(zip, QStringLiteral("p.xml"), {QByteArrayView(other).first(2), {}, QByteArrayView(other).sliced(2)},
                  QStringLiteral("pw"));
    QCOMPARE(pythonListing(zip), QStringList{QStringLiteral("p.xml|8|1|%1").arg(other.size())});
    unzip = unzipEntry(zip, QStringLiteral("p.xml"), "pw");
    QCOMPARE(unzip.exitCode, 0);
    QCOMPARE(unzip.out, other);

    // Nothing but empty pieces still makes an entry: it exists, can be read with the password and
    // holds no bytes.
    putEntryParts(zip, QStringLiteral("p.xml"), {{}, {}}, QStringLiteral("pw"));
    QCOMPARE(readEntry(zip, QStringLiteral("p.xml"), QStringLiteral("pw")), QByteArray());
    QCOMPARE(leftovers(dir.path()), QStringList());
}

// Putting an entry into an existing file needs that file to be an archive. If it is something
// else, the call must throw and not replace it.
void TestZipArchive::notAZipIsLeftUntouched()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("dbqira1f.zip"));
    {
        // The inner block closes the file, so its bytes are on disk before the wrapper opens it.
        QFile f(zip);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is a letter, not an archive");
    }
    try {
        putEntry(zip, QStringLiteral("dbqira1f.xml"), "x", QStringLiteral("pw"));
        QFAIL("a file that is not an archive was overwritten");
    } catch (const ZipError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("не является ZIP-архивом")), qPrintable(e.text()));
    }
    // The error alone is not enough: the content is compared in full to show that nothing was
    // written before the refusal.
    QCOMPARE(fileBytes(zip), QByteArray("this is a letter, not an archive"));
    QCOMPARE(leftovers(dir.path()), QStringList());

    // A folder that does not exist: refused, nothing created.
    const QString nowhere = dir.filePath(QStringLiteral("missing/p.zip"));
    // The wrapper does not create missing folders on the way to the archive.
    QVERIFY_THROWS_EXCEPTION(ZipError, writeSingleEntry(nowhere, QStringLiteral("p.xml"), "x"));
    QVERIFY(!QFile::exists(nowhere));
}

// The rule behind the rows: both slashes separate parts, and the last part is the result. The
// whole name is refused if it starts with a separator, has a drive, holds a ".." part or a control
// character, or ends without a file name.
void TestZipArchive::flatNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("flat");   // empty: refused
    QTest::newRow("plain") << "dbqira1.mdb" << "dbqira1.mdb";
    QTest::newRow("folder part") << "Program/update.exe" << "update.exe";
    // "a\b\c.txt" is split at the backslashes on every platform, so the result does not depend on
    // the system's own separator.
    QTest::newRow("backslash folder") << "a\\b\\c.txt" << "c.txt";
    QTest::newRow("cyrillic") << "Справка.txt" << "Справка.txt";
    // A "." part is harmless and dropped, unlike "..".
    QTest::newRow("dot folder") << "./x.txt" << "x.txt";
    QTest::newRow("parent") << "../x.txt" << "";
    // One ".." part is enough, wherever it stands; the path is not resolved first to see where it
    // would lead.
    QTest::newRow("parent inside") << "a/../../x.txt" << "";
    QTest::newRow("parent backslash") << "a\\..\\x.txt" << "";
    QTest::newRow("absolute") << "/etc/passwd" << "";
    QTest::newRow("absolute backslash") << "\\Windows\\x.dll" << "";
    QTest::newRow("drive") << "C:/x.txt" << "";
    // There is no slash after the colon, yet on Windows this still names a file on drive C.
    QTest::newRow("drive relative") << "c:x.txt" << "";
    QTest::newRow("control") << QString::fromUtf8("a\x01.txt") << "";
    QTest::newRow("newline") << "a\nb.txt" << "";
    // Nothing follows the last slash, so no file name is left.
    QTest::newRow("folder entry") << "dir/" << "";
    QTest::newRow("empty") << "" << "";
    // Dots count as a parent folder only when they are a whole part; inside a name they are
    // ordinary characters.
    QTest::newRow("two dots file") << "a..b.txt" << "a..b.txt";
}

void TestZipArchive::flatNames()
{
    QFETCH(QString, name);
    QFETCH(QString, flat);
    QString why;
    QCOMPARE(flatEntryName(name, &why), flat);
    // A reason is given exactly when the name is refused: an accepted name leaves it empty.
    QCOMPARE(why.isEmpty(), !flat.isEmpty());
}

// Names that point outside the target folder are skipped one by one, while the good entries of the
// same archive are still extracted.
void TestZipArchive::hostileArchiveExtractsOnlySafeNames()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("hostile.zip"));
    // The doubled backslash leaves "\x01" for Python to read, so the entry name holds a real
    // control character.
    const Run made = python(QStringLiteral(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "for n in ['../evil.txt', '/abs.txt', 'C:/drive.txt', 'ctl\\x01.txt', 'sub/', 'sub/ok.txt', 'UPDATE.EXE']:\n"
        "    z.writestr(zipfile.ZipInfo(n), 'payload ' + n)\n"), {zip});
    QCOMPARE(made.exitCode, 0);
    // The target is a subfolder of the temporary folder, so "../evil.txt" would land in a place
    // the test can look at.
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const QString out = dir.filePath(QStringLiteral("out"));
    {
        // A file with the same name is already there; its content shows later that extraction
        // overwrites it.
        QFile old(QDir(out).filePath(QStringLiteral("ok.txt")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    const ExtractResult r = extractAll(zip, out);
    // "sub/ok.txt" loses its folder, and the list follows the order of the archive.
    QCOMPARE(r.extracted, (QStringList{QStringLiteral("ok.txt"), QStringLiteral("UPDATE.EXE")}));
    // Of seven entries two are extracted and four skipped: the parent path, the absolute path, the
    // drive and the control character. The folder entry "sub/" is in neither list.
    QCOMPARE(r.skipped.size(), 4);
    QStringList present = QDir(out).entryList(QDir::Files | QDir::Hidden);
    // The sort is by character code, so the capital "U" comes before the small "o".
    present.sort();
    QCOMPARE(present, (QStringList{QStringLiteral("UPDATE.EXE"), QStringLiteral("ok.txt")}));
    QCOMPARE(fileBytes(QDir(out).filePath(QStringLiteral("ok.txt"))), QByteArray("payload sub/ok.txt"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));

    // One name, matched without regard to the case of Latin letters.
    QTemporaryDir one;
    // The last argument limits extraction to one name; the result keeps the spelling stored in the
    // archive, not the one asked for.
    QCOMPARE(extractAll(zip, one.path(), {}, QStringLiteral("update.exe")).extracted,
             QStringList{QStringLiteral("UPDATE.EXE")});
    QCOMPARE(QDir(one.path()).entryList(QDir::Files), QStringList{QStringLiteral("UPDATE.EXE")});

    // A refused name is never found by readEntry either.
    QVERIFY_THROWS_EXCEPTION(ZipError, readEntry(zip, QStringLiteral("evil.txt")));
}

// The cap applies to the unpacked size. A mebibyte of one letter deflates to about a kilobyte,
// below the cap of 4096, so a check of the packed size would let it through.
void TestZipArchive::sizesAreCapped()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("big.zip"));
    const QByteArray big(1 << 20, 'A');   // deflates to almost nothing
    writeSingleEntry(zip, QStringLiteral("big.bin"), big, QStringLiteral("pw"));
    // Without a cap argument the same entry is read in full, so the refusal below comes from the
    // 4096 and not from the archive.
    QVERIFY(readEntry(zip, QStringLiteral("big.bin"), QStringLiteral("pw")) == big);
    try {
        readEntry(zip, QStringLiteral("big.bin"), QStringLiteral("pw"), 4096);
        QFAIL("an entry over the cap was read");
    } catch (const ZipError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("больше допустимого")), qPrintable(e.text()));
    }
    QTemporaryDir out;
    // Extraction reports no extracted file instead of throwing, and nothing of the entry stays on
    // disk.
    const ExtractResult r = extractAll(zip, out.path(), QStringLiteral("pw"), {}, 4096);
    QCOMPARE(r.extracted, QStringList());
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("big.bin"))));
}

// Writing is stricter than extraction: "sub/w.xml" is refused here, although flatEntryName would
// reduce such a name to its last part when reading.
void TestZipArchive::plainEntryNamesOnlyWhenWriting()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("w.zip"));
    for (const QString &bad : {QStringLiteral("../w.xml"), QStringLiteral("sub/w.xml"), QStringLiteral("C:w.xml")}) {
        QVERIFY_THROWS_EXCEPTION(ZipError, writeSingleEntry(zip, bad, "x"));
        QVERIFY_THROWS_EXCEPTION(ZipError, putEntry(zip, bad, "x"));
    }
    // The names are refused by both functions before any archive appears on disk.
    QVERIFY(!QFile::exists(zip));
    QCOMPARE(leftovers(dir.path()), QStringList());
}


namespace {

// One piece of bytes, handed over as a stream.
class OnePiece : public EntryStream {
public:
    // The stream takes over the bytes, so the views it hands out do not depend on the caller's
    // array.
    explicit OnePiece(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    quint64 size() const override { return quint64(m_bytes.size()); }
    quint32 crc32() const override
    {
        // The leading "::" picks zlib's function; without it the name would mean this method.
        return quint32(::crc32(0, reinterpret_cast<const Bytef *>(m_bytes.constData()), uInt(m_bytes.size())));
    }
    // Gives the whole content once and then reports the end. The view stays valid as long as the
    // stream lives. Empty content still yields one empty piece, and the stream cannot be started
    // again.
    bool next(QByteArrayView &piece) override
    {
        if (m_done)
            return false;
        piece = m_bytes;
        m_done = true;
        return true;
    }

private:
    QByteArray m_bytes;
    bool m_done = false;
};

} // namespace

// A folder named as the archive (the package's or the backup's output name):
// every way of writing or reading it says so in words a clerk can act on, not
// libzip's "Operation not supported", and the folder stays as it was.
void TestZipArchive::folderInTheArchivesPlace_data()
{
    // The three writing operations share one opening phrase and the three reading ones another;
    // the cause after it is the same for all six.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("start");
    for (const char *op : {"write", "put", "stream"})
        QTest::newRow(op) << op << "Не удалось записать архив «";
    for (const char *op : {"read", "list", "extract"})
        QTest::newRow(op) << op << "Не удалось открыть архив «";
}

void TestZipArchive::folderInTheArchivesPlace()
{
    QFETCH(QString, operation);
    QFETCH(QString, start);
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("QIRA-1_2019_1234567894_20191005.zip"));
    // Creates the folder under the archive's name with a subfolder in it, so removing or replacing
    // it would be noticed.
    QVERIFY(QDir().mkpath(zip + QStringLiteral("/inside")));
    // Stays in place if the operation throws nothing, and the comparison then fails with a
    // readable value.
    QString text = QStringLiteral("<accepted>");
    try {
        if (operation == u"write")
            writeSingleEntry(zip, QStringLiteral("p.xml"), "x", QStringLiteral("pw"));
        else if (operation == u"put")
            putEntry(zip, QStringLiteral("p.xml"), "x", QStringLiteral("pw"));
        else if (operation == u"stream") {
            OnePiece data("<Report/>");
            putEntryStream(zip, QStringLiteral("p.xml"), data, QStringLiteral("pw"));
        } else if (operation == u"read")
            readEntry(zip, QStringLiteral("p.xml"), QStringLiteral("pw"));
        else if (operation == u"list")
            listEntries(zip);
        else
            extractAll(zip, dir.path(), QStringLiteral("pw"));
    } catch (const ZipError &e) {
        text = e.text();
    }
    // The whole text is compared, with the path written in the system's own separators.
    QCOMPARE(text, start + QDir::toNativeSeparators(zip) + QStringLiteral("»: на месте файла архива находится папка с тем же именем"));
    QVERIFY(QFileInfo(zip + QStringLiteral("/inside")).isDir());
    // The folder is still the single item here, so neither a temporary file nor an extracted one
    // was left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QFileInfo(zip).fileName()});
}

// Each refusal names its own cause in Russian, with libzip's or the system's
// words after it, and quotes a name from the archive cut short.
void TestZipArchive::refusalsSayWhatIsWrong()
{
    QTemporaryDir dir;
    // Turns a refusal into its text. Another kind of exception is not caught and fails the test.
    auto refusal = [](const std::function<void()> &fn) {
        try {
            fn();
        } catch (const ZipError &e) {
            return e.text();
        }
        return QStringLiteral("<accepted>");
    };

    // More entries than are ever read: not "the entry is missing".
    const QString many = dir.filePath(QStringLiteral("many.zip"));
    // Python writes kMaxEntries small files and then the wanted one, so the archive is one entry
    // over the limit and the wanted name comes last.
    QCOMPARE(python(QStringLiteral("import sys, zipfile\n"
                                   "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                   "for i in range(%1):\n"
                                   "    z.writestr('f%06d' % i, '')\n"
                                   "z.writestr('dbqira1f.xml', '<a/>')\n")
                        .arg(kMaxEntries),
                    {many})
                 .exitCode,
             0);
    QString text = refusal([&] { readEntry(many, QStringLiteral("dbqira1f.xml"), QString()); });
    QVERIFY2(text.contains(QStringLiteral("слишком много файлов")), qPrintable(text));
    // Looking through the first kMaxEntries names and then reporting the file as missing would be
    // misleading, because it is there.
    QVERIFY2(!text.contains(QStringLiteral("нет файла")), qPrintable(text));

    // An entry compressed with a method libzip does not know: an archive all the
    // same, not "not a ZIP archive".
    const QString method = dir.filePath(QStringLiteral("method.zip"));
    // The method number is stored twice: at offset 8 of the local header, which starts the file,
    // and at offset 10 of the central directory record, found by its signature. Both are changed
    // so that the two records agree.
    QCOMPARE(python(QStringLiteral("import sys, zipfile, struct\n"
                                   "zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED).writestr('dbqira1f.xml', '<a/>' * 50)\n"
                                   "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                                   "b[8:10] = struct.pack('<H', 99)\n"
                                   "c = b.find(b'PK\\x01\\x02')\n"
                                   "b[c + 10:c + 12] = struct.pack('<H', 99)\n"
                                   "open(sys.argv[1], 'wb').write(b)\n"),
                    {method})
                 .exitCode,
             0);
    text = refusal([&] { readEntry(method, QStringLiteral("dbqira1f.xml"), QString()); });
    QVERIFY2(!text.contains(QStringLiteral("не является ZIP-архивом")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("неизвестным методом сжатия")), qPrintable(text));
    // The library's own words stay in brackets after the Russian explanation.
    QVERIFY2(text.contains(QStringLiteral("(Zip archive inconsistent)")), qPrintable(text));

    // A system error: the folder is a file. Russian first, the system's words after.
    const QString file = dir.filePath(QStringLiteral("plain"));
    {
        // Opening for writing creates an empty regular file, which is then used as if it were a
        // folder.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    text = refusal([&] { writeSingleEntry(file + QStringLiteral("/p.zip"), QStringLiteral("p.xml"), "x"); });
    // Systems differ in the error they give for a path that runs through a file, so either of the
    // two explanations is accepted.
    QVERIFY2(text.contains(QStringLiteral("Часть пути не является папкой (")) ||
                 text.contains(QStringLiteral("Файл или папка не найдены (")),
             qPrintable(text));

    // A hostile entry name of a megabyte is cut in what the extraction reports.
    const QString longName = dir.filePath(QStringLiteral("long.zip"));
    // The name has 60003 characters with its "../", which still fits the 16-bit length field of
    // the format.
    QCOMPARE(python(QStringLiteral("import sys, zipfile\n"
                                   "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                   "z.writestr(zipfile.ZipInfo('../' + 'x' * 60000), 'p')\n"),
                    {longName})
                 .exitCode,
             0);
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const ExtractResult r = extractAll(longName, dir.filePath(QStringLiteral("out")));
    QCOMPARE(r.skipped.size(), 1);
    // The limit covers the whole report, name and reason together. The failure output is cut too,
    // so a broken limit does not flood the log.
    QVERIFY2(r.skipped.first().size() < 400, qPrintable(r.skipped.first().left(400)));
    // The report starts with the beginning of the name, so the entry can still be recognised after
    // the cut.
    QVERIFY(r.skipped.first().startsWith(QStringLiteral("../xxx")));
}

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
