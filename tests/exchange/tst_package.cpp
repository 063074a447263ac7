// The data packages: documents compared byte for byte with hand-written expected
// files after an independent reader has unpacked them, the archive's life over
// repeated writes, and every refusal leaving the folder as it was.
#include "core/settings.h"
#include "support/testdb.h"
#include "exchange/datahash.h"
#include "exchange/package.h"
#include "exchange/ziparchive.h"
#include "pkgfixture.h"
#include "zipreader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <future>

using namespace qira::exchange;
using namespace ziptest;

namespace {

// Plain ASCII, so the bytes handed to the unpackers and the QString in the context are the same
// password.
const QByteArray kPassword = "pkg-pass";

// Reads an expected document from the source tree, without text mode, so that line ends count in
// the comparison. A file that cannot be opened yields a text no package equals, and the test fails
// with that text in its output.
QByteArray golden(const char *name)
{
    QFile f(QStringLiteral(QIRA_SOURCE_DIR "/tests/exchange/golden/%1").arg(QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly))
        return "<missing golden file>";
    return f.readAll();
}

// The placeholder keeps a missing file apart from an empty one when the contents before and after
// a refused write are compared.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Settings for organisation 2 writing under its head 1. The moment is fixed, so the document does
// not depend on the clock and can be compared with a stored file; its hour, minute and second all
// differ, which would show a mix-up.
PackageContext branchContext()
{
    PackageContext ctx;
    ctx.formId = PkgFixture::kForm;
    ctx.formCode = QStringLiteral("0714380_2019_P");
    ctx.dbType = 1;
    ctx.instId = 2;
    ctx.parentId = 1;
    ctx.zipPassword = QString::fromLatin1(kPassword);
    ctx.now = QDateTime(QDate(2019, 10, 5), QTime(14, 3, 9));
    return ctx;
}

// Starts from the branch settings and turns them into those of organisation 1. The time is
// midnight here, so the two expected files cover both a time of day and none.
PackageContext ministryContext()
{
    PackageContext ctx = branchContext();
    ctx.dbType = 0;
    ctx.instId = 1;
    ctx.now = QDateTime(QDate(2019, 10, 5), QTime(0, 0));
    return ctx;
}

// Gives organisation 2 a name with everything that is awkward in XML: quotes, an ampersand, angle
// brackets, a line break, a tab and letters outside the code page. The name is bound as a
// parameter, so SQL quoting cannot alter it. The date has no time part.
void fillBranchDetails(PkgFixture &f)
{
    f.db.exec(QStringLiteral("UPDATE T_INSTITUTION SET NAME_FULL = ?, Data = '2019-10-01', OKFS = 16, "
                             "ORG_TYPE = 'филиал' WHERE ID = 2"),
              {QStringLiteral("Филиал \"А&Б\" <№1>\r\nвторая строка\t\u0100, €")});
}

// The date of the head carries a time, 09:05:00, unlike the plain date that fillBranchDetails
// stores.
void fillHeadDetails(PkgFixture &f)
{
    f.exec("UPDATE T_INSTITUTION SET OKPO = '12345678', Data = '2019-09-30 09:05:00', ORG_TYPE = 'головная' "
           "WHERE ID = 1");
}

// Text of the failure of fn, or "" when it did not fail.
template <class Fn> QString failure(Fn fn)
{
    // Only the two error types that a refusal is expected to raise become text; an unrelated
    // exception passes through and is not taken for a refusal.
    try {
        fn();
    } catch (const PackageError &e) {
        return e.text();
    } catch (const ZipError &e) {
        return e.text();
    }
    // A write that wrongly succeeds gives an empty text, which then lacks the expected message and
    // fails the caller's check.
    return {};
}

// The cast to quint8 comes first because char may be signed: a byte 0xFF would otherwise widen to
// 0xFFFFFFFF and spoil the upper bits. The bytes 50 4B give 0x4B50. The caller must keep both
// positions inside the array.
quint32 le16(const QByteArray &b, qsizetype at) { return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8; }
// Low half first: the bytes 50 4B 05 06 give 0x06054B50, the signature of the end record.
quint32 le32(const QByteArray &b, qsizetype at) { return le16(b, at) | le16(b, at + 2) << 16; }

// The archive's entries as its headers describe them, read by hand: for each,
// "name flags=F method=M", with every header field the package entry relies on
// checked on the way (central and local header agree, sizes and CRC-32 in the
// local header, no extra field such as Zip64's, and the next header right after
// the data, so no data descriptor).
QStringList entryHeaders(const QString &zip)
{
    const QByteArray b = fileBytes(zip);
    QStringList out;
    // Without an archive comment the end record is exactly 22 bytes long, so it must start there.
    // The check for a negative position has to stay first, as it keeps a shorter file from being
    // read out of bounds; offset 20 holds the comment length.
    const qsizetype eocd = b.size() - 22;
    if (eocd < 0 || le32(b, eocd) != 0x06054b50u || le16(b, eocd + 20) != 0)
        return {QStringLiteral("no end of central directory without comment")};
    // The signatures of the Zip64 end record and of its locator. A finding is added to the list,
    // so the caller's comparison fails and names it.
    if (b.contains(QByteArray::fromHex("504b0606")) || b.contains(QByteArray::fromHex("504b0607")))
        out << QStringLiteral("Zip64 end record");
    const quint32 entries = le16(b, eocd + 10);
    qsizetype cd = qsizetype(le32(b, eocd + 16));
    const qsizetype cdEnd = cd + qsizetype(le32(b, eocd + 12));
    // The directory's offset plus its size must lead exactly to the end record, with no stray
    // bytes between them.
    if (cdEnd != eocd)
        out << QStringLiteral("central directory does not end at the end record");
    for (quint32 i = 0; i < entries; ++i) {
        if (le32(b, cd) != 0x02014b50u)
            return out << QStringLiteral("bad central record %1").arg(i);
        // From here on the offsets are those of the central record, whose fixed part is 46 bytes,
        // followed by name, extra field and comment.
        const quint32 flags = le16(b, cd + 8), method = le16(b, cd + 10), crc = le32(b, cd + 16);
        const quint32 comp = le32(b, cd + 20), size = le32(b, cd + 24);
        const quint32 nameLen = le16(b, cd + 28), extraLen = le16(b, cd + 30), commentLen = le16(b, cd + 32);
        // The central record points to the local header, so the two descriptions of an entry can
        // be compared.
        const qsizetype local = qsizetype(le32(b, cd + 42));
        const QString name = QString::fromUtf8(b.mid(cd + 46, nameLen));
        QString e = QStringLiteral("%1 flags=%2 method=%3").arg(name).arg(flags).arg(method);
        if (extraLen != 0)
            e += QStringLiteral(" central-extra");
        if (le32(b, local) != 0x04034b50u || le16(b, local + 6) != flags || le16(b, local + 8) != method)
            e += QStringLiteral(" local-header-differs");
        // With flag 8 the local header may hold zeros, because the real values follow the data, so
        // the comparison is made only without it. The flag itself still shows up in the entry's
        // text.
        if (!(flags & 8) && (le32(b, local + 14) != crc || le32(b, local + 18) != comp || le32(b, local + 22) != size))
            e += QStringLiteral(" local-sizes-differ");
        if (le16(b, local + 28) != 0)
            e += QStringLiteral(" local-extra");
        // The local header has 30 fixed bytes, then name and extra field; the packed data comes
        // next. A name of 12 bytes, no extra field and 100 packed bytes put the end at local +
        // 142.
        const qsizetype dataEnd = local + 30 + le16(b, local + 26) + le16(b, local + 28) + comp;
        // What follows the data must be another local header or the first central record. A data
        // descriptor is reported by its signature, anything else as a gap.
        if (le32(b, dataEnd) == 0x08074b50u)
            e += QStringLiteral(" data-descriptor");
        else if (le32(b, dataEnd) != 0x04034b50u && le32(b, dataEnd) != 0x02014b50u)
            e += QStringLiteral(" gap-after-data");
        out << e;
        // The comment length counts here although it is not reported, or the next record would be
        // looked for in the wrong place.
        cd += 46 + nameLen + extraLen + commentLen;
    }
    return out;
}

} // namespace

// Tests that write a package build their own fixture database and temporary folder, so no slot
// depends on what another one left behind. Qt Test pairs a slot with its rows by the _data suffix,
// so both names must change together.
class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void branchPackageMatchesGolden();
    void ministryPackageMatchesGolden();
    void writingAgainReplacesOnlyItsEntry();
    void entryHeadersCarryTheSizes();
    void nameTakesTheInnOnlyAsDigits_data();
    void nameTakesTheInnOnlyAsDigits();
    void refusalsLeaveTheFolderAlone_data();
    void refusalsLeaveTheFolderAlone();
    void emptyListStillWritten();
    void hashesEqualTheSavedQueries_data();
    void hashesEqualTheSavedQueries();
    void dateTexts_data();
    void dateTexts();
    void anotherInstanceWritesBetweenTheReadings();
};

// Writes a package for the branch, unpacks it with an outside tool and compares the document with
// the stored one, then checks that an XML parser recovers the awkward name.
void TestPackage::branchPackageMatchesGolden()
{
    PkgFixture f;
    fillBranchDetails(f);
    QTemporaryDir out;
    QCOMPARE(writeBranchPackage(f.db, branchContext(), out.path()), QStringLiteral("dbqira1f"));

    const QString zip = out.filePath(QStringLiteral("dbqira1f.zip"));
    const QByteArray expected = golden("branch.xml");
    QCOMPARE(pythonListing(zip), QStringList{QStringLiteral("dbqira1f.xml|8|1|%1").arg(expected.size())});
    const Run unzip = unzipEntry(zip, QStringLiteral("dbqira1f.xml"), kPassword);
    QCOMPARE(unzip.exitCode, 0);
    // Latin-1 turns each byte into one character, so no byte is lost to decoding, whatever code
    // page the document uses.
    QCOMPARE(QString::fromLatin1(unzip.out), QString::fromLatin1(expected));   // a readable diff on failure
    QVERIFY(unzip.out == expected);
    // Without this check an entry that was never encrypted could pass as well.
    QVERIFY(unzipEntry(zip, QStringLiteral("dbqira1f.xml"), "not-the-password").exitCode != 0);

    // A reader that knows XML gets the texts back: CR, TAB and the character the
    // code page lacks included.
    const Run parsed = python(QStringLiteral(
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.fromstring(open(sys.argv[1], 'rb').read())\n"
        "sys.stdout.buffer.write(r.find('Institutions/Institution/NAME_FULL').text.encode('utf-8'))\n"),
        {[&] {
            // The lambda closes the file when it returns, before Python starts, so the script
            // reads complete contents. If the file could not be written, the script fails and its
            // exit code tells.
            const QString p = out.filePath(QStringLiteral("doc.xml"));
            QFile d(p);
            if (d.open(QIODevice::WriteOnly))
                d.write(unzip.out);
            return p;
        }()});
    QCOMPARE(parsed.exitCode, 0);
    // An XML parser turns a literal CR LF into a single LF, so the CR comes back only if it was
    // written as a character reference. The same holds for U+0100, which the code page cannot
    // express directly.
    QCOMPARE(QString::fromUtf8(parsed.out), QStringLiteral("Филиал \"А&Б\" <№1>\r\nвторая строка\t\u0100, €"));
}

// The same comparison for the ministry's package, whose name is put together from data; here
// Python does the unpacking.
void TestPackage::ministryPackageMatchesGolden()
{
    PkgFixture f;
    fillHeadDetails(f);
    QTemporaryDir out;
    const QString name = writeMinistryPackage(f.db, ministryContext(), out.path());
    // 1234567894 is the INN of the head organisation and 20191005 the day in the context's moment.
    QCOMPARE(name, QStringLiteral("QIRA-1_2019_1234567894_20191005"));

    const QString zip = out.filePath(name + QStringLiteral(".zip"));
    const QByteArray expected = golden("ministry.xml");
    QCOMPARE(pythonListing(zip), QStringList{QStringLiteral("%1.xml|8|1|%2").arg(name).arg(expected.size())});
    const Run py = pythonRead(zip, name + QStringLiteral(".xml"), kPassword);
    QCOMPARE(py.exitCode, 0);
    QCOMPARE(QString::fromLatin1(py.out), QString::fromLatin1(expected));
    QVERIFY(py.out == expected);
    QVERIFY(pythonRead(zip, name + QStringLiteral(".xml"), "wrong").exitCode != 0);
    // Hidden files are listed too, so a temporary file left beside the archive would be noticed.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name + QStringLiteral(".zip")});
}

// Simulates a recipient who adds a letter to the archive before the package is written into it a
// second time.
void TestPackage::writingAgainReplacesOnlyItsEntry()
{
    PkgFixture f;
    QTemporaryDir out;
    const QString zip = out.filePath(QStringLiteral("dbqira1f.zip"));
    writeBranchPackage(f.db, branchContext(), out.path());
    const Run added = python(QStringLiteral(
        "import sys, zipfile\n"
        "zipfile.ZipFile(sys.argv[1], 'a').writestr('letter.txt', 'from the head organisation')\n"), {zip});
    QCOMPARE(added.exitCode, 0);

    // The value changes from 2 to 4, so the document read later shows which of the two writes it
    // came from.
    f.exec("UPDATE T_DATA SET GR3 = 4 WHERE ID = 2 AND ID_SECTION = 1");
    writeBranchPackage(f.db, branchContext(), out.path());

    // The order tells how replacing works: the old package entry goes, the letter stays, and the
    // new entry is added at the end.
    QCOMPARE(listEntries(zip), (QStringList{QStringLiteral("letter.txt"), QStringLiteral("dbqira1f.xml")}));
    QCOMPARE(unzipEntry(zip, QStringLiteral("letter.txt"), {}).out, QByteArray("from the head organisation"));
    const QByteArray doc = unzipEntry(zip, QStringLiteral("dbqira1f.xml"), kPassword).out;
    QVERIFY(doc.contains("<Column Field=\"GR3\">4</Column>"));
    QVERIFY(!doc.contains("<Column Field=\"GR3\">2</Column>"));
}

// The package entry is written while it is produced, yet its headers are those
// of a whole entry: encrypted (flag 1) and deflated (8), sizes and CRC-32 in the
// local header, no data descriptor (flag 8) and no Zip64 extra field, also when
// it replaces its entry in an archive that holds another.
void TestPackage::entryHeadersCarryTheSizes()
{
    PkgFixture f;
    fillHeadDetails(f);
    QTemporaryDir out;
    const QString name = writeMinistryPackage(f.db, ministryContext(), out.path());
    const QString zip = out.filePath(name + QStringLiteral(".zip"));
    // Flags of exactly 1 mean encrypted and no data descriptor; with one the number would be 9.
    // Any irregularity would be appended to the text and break the equality.
    QCOMPARE(entryHeaders(zip), QStringList{name + QStringLiteral(".xml flags=1 method=8")});
    QCOMPARE(pythonRead(zip, name + QStringLiteral(".xml"), kPassword).out, golden("ministry.xml"));

    QCOMPARE(python(QStringLiteral("import sys, zipfile\n"
                                   "zipfile.ZipFile(sys.argv[1], 'a').writestr('note.txt', 'keep me')\n"),
                    {zip})
                 .exitCode,
             0);
    // The context is the same, so the name is too, and this write has to replace its entry beside
    // the note.
    writeMinistryPackage(f.db, ministryContext(), out.path());
    // Python stores the note unencrypted and uncompressed, and the rewrite must carry it over in
    // just that form.
    QCOMPARE(entryHeaders(zip), (QStringList{QStringLiteral("note.txt flags=0 method=0"),
                                             name + QStringLiteral(".xml flags=1 method=8")}));
    QCOMPARE(unzipEntry(zip, name + QStringLiteral(".xml"), kPassword).out, golden("ministry.xml"));
    QCOMPARE(unzipEntry(zip, QStringLiteral("note.txt"), {}).out, QByteArray("keep me"));
}

// The INN comes from the database and becomes part of a file name. A value with anything but
// digits is left out, which shows as two underscores in a row; "../../evil" could otherwise lead
// out of the target folder.
void TestPackage::nameTakesTheInnOnlyAsDigits_data()
{
    QTest::addColumn<QVariant>("inn");
    QTest::addColumn<QString>("name");
    QTest::newRow("digits") << QVariant(QStringLiteral("7707083893")) << "QIRA-1_2019_7707083893_20191005";
    QTest::newRow("null") << QVariant() << "QIRA-1_2019__20191005";
    QTest::newRow("climbs out") << QVariant(QStringLiteral("../../evil")) << "QIRA-1_2019__20191005";
    QTest::newRow("folder") << QVariant(QStringLiteral("12\\34")) << "QIRA-1_2019__20191005";
    QTest::newRow("blank") << QVariant(QStringLiteral("1234 567894")) << "QIRA-1_2019__20191005";
}

void TestPackage::nameTakesTheInnOnlyAsDigits()
{
    QFETCH(QVariant, inn);
    QFETCH(QString, name);
    PkgFixture f;
    f.db.exec(QStringLiteral("UPDATE T_INSTITUTION SET INN = ? WHERE ID = 1"), {inn});
    QTemporaryDir out;
    QCOMPARE(writeMinistryPackage(f.db, ministryContext(), out.path()), name);
    // Exactly one file with the expected name: a package that landed elsewhere would leave this
    // folder empty.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name + QStringLiteral(".zip")});
    // The document repeats its file name, and it must use the cleaned one, not the stored INN.
    QCOMPARE(pythonRead(out.filePath(name + QStringLiteral(".zip")), name + QStringLiteral(".xml"), kPassword)
                 .out.contains(("<ReportName>" + name + "</ReportName>").toLatin1()),
             true);
}

// One row for each reason to refuse, with a part of the message that must reach the user. For a
// bad character that part names the field, the organisation and the character's code.
void TestPackage::refusalsLeaveTheFolderAlone_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");   // a part of the message
    QTest::newRow("no password") << "password" << qira::Settings::missingMessage(QStringLiteral("ZipPassword"));
    QTest::newRow("not an archive") << "letter" << "не является ZIP-архивом";
    QTest::newRow("control character") << "control" << "поле NAME организации 2 содержит недопустимый символ с кодом 7";
    QTest::newRow("C1 control character") << "C1 control" << "поле NAME организации 2 содержит недопустимый символ с кодом 152";
    QTest::newRow("delete character") << "delete" << "поле NAME организации 2 содержит недопустимый символ с кодом 127";
    QTest::newRow("unknown column") << "field" << "графа \"GR99\" раздела 1";
    QTest::newRow("no folder") << "folder" << "не найдена папка";
}

// Puts a file in place, remembers its bytes, brings in one fault and expects the write to fail
// without touching anything.
void TestPackage::refusalsLeaveTheFolderAlone()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    PkgFixture f;
    QTemporaryDir out;
    PackageContext ctx = branchContext();
    QString folder = out.path();
    const QString zip = out.filePath(QStringLiteral("dbqira1f.zip"));
    // A plain text file under the archive's name; it is closed at the end of this block, before
    // its bytes are read back.
    if (fault == "letter") {
        QFile letter(zip);
        QVERIFY(letter.open(QIODevice::WriteOnly));
        letter.write("not a zip");
    } else {
        // This has to succeed, so the fault is brought in only afterwards.
        writeBranchPackage(f.db, ctx, out.path());   // an earlier, good package
    }
    const QByteArray before = fileBytes(zip);

    if (fault == "password")
        ctx.zipPassword.clear();
    else if (fault == "control")
        f.exec("UPDATE T_INSTITUTION SET NAME = 'Фили' || char(7) || 'ал' WHERE ID = 2");
    else if (fault == "C1 control")
        f.exec("UPDATE T_INSTITUTION SET NAME = 'Фили' || char(152) || 'ал' WHERE ID = 2");
    else if (fault == "delete")
        f.exec("UPDATE T_INSTITUTION SET NAME = 'Фили' || char(127) || 'ал' WHERE ID = 2");
    else if (fault == "field")
        f.exec("INSERT INTO T_FORM_COL (ID_FORM, ID_SECTION, ID_COLUMN_NUM, ID_Type_Col, Field) "
               "VALUES (2306, 1, 9, 2, 'GR99')");
    else if (fault == "folder")
        folder = out.filePath(QStringLiteral("missing"));

    // Only the folder differs in the "folder" case; the checks below still look at the existing
    // one, where the earlier package lies.
    const QString text = failure([&] { writeBranchPackage(f.db, ctx, folder); });
    QVERIFY2(text.contains(message), qPrintable(text));
    QCOMPARE(fileBytes(zip), before);
    // Neither a new archive nor a half-written temporary file may remain after a refusal.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dbqira1f.zip")});
}

// With no rows to send, the package is written all the same, and both lists appear as empty
// elements instead of being left out.
void TestPackage::emptyListStillWritten()
{
    PkgFixture f(false);
    QTemporaryDir out;
    writeBranchPackage(f.db, branchContext(), out.path());
    const QByteArray doc = unzipEntry(out.filePath(QStringLiteral("dbqira1f.zip")), QStringLiteral("dbqira1f.xml"),
                                      kPassword).out;
    QVERIFY(doc.endsWith("  </Service>\n  <Institutions/>\n  <Data/>\n</Report>\n"));
}

// The writer makes its hashes from the rows it reads for the document; they must
// equal md5Hex(dataHashText) of the saved queries, which the printed form shows. The
// consolidated sums are the delicate part: double addition depends on its order,
// and 2^53 + 1 + 1 + 1 differs from 1 + 1 + 1 + 2^53 within 15 digits.
void TestPackage::hashesEqualTheSavedQueries_data()
{
    QTest::addColumn<QVariantList>("rows");   // (ID, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4), as inserted
    QTest::addColumn<int>("head");
    QTest::addColumn<QString>("consolidatedHolds");   // a text the consolidated hash text must hold
    // Doubles of this size lie 2 apart, so 2^53 + 1 falls halfway and rounds back to 2^53, while
    // 2^53 + 3 rounds up to 2^53 + 4.
    const double big = 9007199254740992.0;   // 2^53: adding 1 to it alone changes nothing
    auto r = [](int id, int vo, int section, int row, int dic, double gr3, double gr4) {
        return QVariant(QVariantList{id, vo, section, row, dic, gr3, gr4});
    };
    // Organisations 1, 2, 3, 4 have head 1; 5 is a head of its own; 8's head 77 does not exist.
    QTest::newRow("large value at the highest ID, stored first")
        << QVariantList{r(4, 0, 1, 1, 0, big, 0), r(1, 0, 1, 1, 0, 1, 0), r(2, 0, 1, 1, 0, 1, 0), r(3, 0, 1, 1, 0, 1, 0)}
        << 1 << "9,007199254741E15";   // 1 + 1 + 1 first, then 2^53: rounds to 2^53 + 4
    // The reverse of the row before: adding by ascending ID meets the large value first, though it
    // was stored last. An addition in storage order would fail in both rows.
    QTest::newRow("large value at the lowest ID, stored last")
        << QVariantList{r(3, 0, 1, 1, 0, 1, 0), r(2, 0, 1, 1, 0, 1, 0), r(4, 0, 1, 1, 0, 1, 0), r(1, 0, 1, 1, 0, big, 0)}
        << 1 << "9,00719925474099E15";   // 2^53 first: every 1 is lost
    // As doubles, 0.1 + 0.2 + 0.3 gives 0.6000000000000001, which 15 digits show as 0,6. The 100
    // belongs to organisation 5, which has another head and must stay out of the sum.
    QTest::newRow("tenths over branches; another head and a negative row apart")
        << QVariantList{r(3, 1, 4, 1, 501, 0.3, 0), r(1, 1, 4, 1, 501, 0.1, 0.7), r(2, 1, 4, 1, 501, 0.2, 0),
                        r(5, 1, 4, 1, 501, 100, 0), r(2, 0, 1, 1, 0, 5, -6), r(2, 0, 1, 2, 0, 2.5, 0),
                        r(4, 0, 99, 1, 0, 1e-7, 0)}
        << 1 << "0,6";
    QTest::newRow("head that does not exist")
        << QVariantList{r(8, 0, 1, 1, 0, 3, 0), r(1, 0, 1, 1, 0, 1, 0)} << 77 << "";
}

// Builds the document from the inserted rows and compares each hash in it with one computed
// separately through dataHashText.
void TestPackage::hashesEqualTheSavedQueries()
{
    QFETCH(QVariantList, rows);
    QFETCH(int, head);
    QFETCH(QString, consolidatedHolds);
    PkgFixture f(false);
    f.insertInst(4, 1, "Ещё филиал", "1234567894", "123456789", "1234567890127", "45");
    f.insertInst(8, 77, "Сирота", "1234567894", "123456789", "1234567890127", "45");
    for (const QVariant &row : rows) {
        const QVariantList v = row.toList();
        f.row(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt(), v[4].toInt(),
              {{3, v[5].toDouble()}, {4, v[6].toDouble()}});
    }
    // The context's head must be the one given to dataHashText below, or the two sides would sum
    // different organisations.
    PackageContext ctx = ministryContext();
    ctx.parentId = head;

    const QString doc = QString::fromLatin1(buildPackageXml(f.db, ctx, PackageKind::Ministry, nullptr));
    const QString consolidated = dataHashText(f.db, head, kHashConsolidated, PkgFixture::kForm);
    QVERIFY2(consolidated.contains(consolidatedHolds), qPrintable(consolidated));
    // Any text contains an empty one, so the check above proves nothing for such a row; here the
    // consolidated text itself must be empty.
    if (consolidatedHolds.isEmpty())
        QCOMPARE(consolidated, QString());
    // The dot has to match line breaks, since the element spans several lines. Without a match the
    // captured text is empty and the comparison below fails.
    const QRegularExpression service(QStringLiteral("<Service>.*<Hash>([0-9A-F]{32})</Hash>.*</Service>"),
                                     QRegularExpression::DotMatchesEverythingOption);
    QCOMPARE(service.match(doc).captured(1), md5Hex(consolidated));

    // The lazy quantifier stops at the nearest hash that closes an institution; a greedy one would
    // join the first ID to the last hash.
    const QRegularExpression institution(
        QStringLiteral("<Institution>\\s*<ID>(\\d+)</ID>.*?<Hash>([0-9A-F]{32})</Hash>\\s*</Institution>"),
        QRegularExpression::DotMatchesEverythingOption);
    QStringList written;
    for (auto it = institution.globalMatch(doc); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        written << m.captured(1);
        QCOMPARE(m.captured(2), md5Hex(dataHashText(f.db, m.captured(1).toInt(), kHashOneInst, PkgFixture::kForm)));
    }
    // If the pattern matched nothing, the loop would compare nothing and the test would pass
    // without a check.
    QVERIFY(!written.isEmpty());
}

// Stored dates may be ISO text, with a blank or a T before the time, Russian text or real date
// values. The hour is written without a leading zero, midnight is dropped, and text that is no
// date passes unchanged.
void TestPackage::dateTexts_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("iso date") << QVariant(QStringLiteral("2019-10-01")) << "01.10.2019";
    QTest::newRow("iso date and time") << QVariant(QStringLiteral("2019-10-01T07:08:09")) << "01.10.2019 7:08:09";
    QTest::newRow("midnight is the date alone") << QVariant(QStringLiteral("2019-10-01 00:00:00")) << "01.10.2019";
    QTest::newRow("already Russian") << QVariant(QStringLiteral("01.10.2019")) << "01.10.2019";
    QTest::newRow("a date value") << QVariant(QDate(2020, 2, 29)) << "29.02.2020";
    QTest::newRow("a date-time value") << QVariant(QDateTime(QDate(2020, 2, 29), QTime(23, 59, 58)))
                                       << "29.02.2020 23:59:58";
    QTest::newRow("not a date stays") << QVariant(QStringLiteral("в 2019 году")) << "в 2019 году";
    QTest::newRow("null") << QVariant() << "";
}

void TestPackage::dateTexts()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, text);
    QCOMPARE(packageDateColumnText(stored), text);
}


namespace {

// Runs a hook at every step of a package's progress.
class StepHook : public Progress {
public:
    std::function<void(int)> onStep;
    void begin(int, const QString &) override {}
    void step(int done, const QString &) override
    {
        // Calling an empty std::function throws, so a hook without a handler simply does nothing.
        if (onStep)
            onStep(done);
    }
    void end() override {}
};

} // namespace

// The package reads its rows twice, for the measure and for the document.
// Another instance that writes between the two readings waits for the package
// to finish instead of making it fail as "data changed while written"; the
// package is the state before that write, and the write is kept after it.
void TestPackage::anotherInstanceWritesBetweenTheReadings()
{
    PkgFixture f;
    fillBranchDetails(f);
    QTemporaryDir out;
    const QString path = f.path();
    std::future<QString> writer;
    StepHook hook;
    hook.onStep = [&](int done) {
        // Starts the writer once, after step 1; from then on the future is valid and later steps
        // return here.
        if (done != 1 || writer.valid())
            return;
        // The first reading is over: the other instance writes now, on a
        // connection of its own, with time enough to wait for its turn.
        writer = std::async(std::launch::async, [path] {
            // A Qt SQL connection may be used only in the thread that opened it, so this one is
            // created inside the task, under a name of its own.
            qira::Database other(qira::test::uniqueConnectionName(QStringLiteral("other")));
            try {
                // The wait must outlast the pause of 700 ms below and the rest of the package, or
                // the update would give up with an error.
                other.setBusyTimeout(30000);
                other.connect(path);
                other.exec(QStringLiteral("UPDATE T_DATA SET GR3 = 99 WHERE ID = 2 AND ID_SECTION = 1"));
                // An empty text stands for success; an error comes back as text, so the final
                // comparison can show it.
                return QString();
            } catch (const qira::DbError &e) {
                return e.text();
            }
        });
        // Give it the chance to write before the second reading; it must not get it.
        QCOMPARE(writer.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
    };
    PackageContext ctx = branchContext();
    ctx.progress = &hook;
    QCOMPARE(writeBranchPackage(f.db, ctx, out.path()), QStringLiteral("dbqira1f"));
    // Proves that the hook ran at all; calling get() on a future without a task is undefined.
    QVERIFY(writer.valid());
    // Blocks until the update is through, so the database read at the end sees its result.
    QCOMPARE(writer.get(), QString()); // the other instance's write went through after the package
    const QByteArray doc = unzipEntry(out.filePath(QStringLiteral("dbqira1f.zip")), QStringLiteral("dbqira1f.xml"),
                                      kPassword).out;
    // The package holds the value from before the update, although the update was asked for while
    // the package was being made.
    QVERIFY(doc.contains("<Column Field=\"GR3\">2</Column>"));
    QVERIFY(!doc.contains(">99<"));
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = 2 AND ID_SECTION = 1")).toInt(), 99);
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
