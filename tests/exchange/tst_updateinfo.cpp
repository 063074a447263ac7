// The update information file: its XML against a golden file written by hand,
// the archive around it, and the reading the updater does.

#include "support/hostilexml.h"
#include "support/programfolder.h"
#include "zipreader.h"

#include "exchange/updateinfo.h"
#include "exchange/ziparchive.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace qira;
using qira::test::ProgramFolder;

namespace {

const QString kPassword = QStringLiteral("Секрет-42");
const QString kUrl = QStringLiteral("http://updates.example.org/files/qira1-18.9.20.zip");

QByteArray golden()
{
    QFile f(QStringLiteral(QIRA_SOURCE_DIR "/tests/exchange/golden/Updateinfo.xml"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The written date is "now": the golden file holds DATE in its place.
QByteArray maskDate(QByteArray xml)
{
    static const QRegularExpression date(QStringLiteral("<Date>([^<]*)</Date>"));
    const QString latin = QString::fromLatin1(xml);
    const QRegularExpressionMatch m = date.match(latin);
    if (m.hasMatch())
        xml.replace(m.capturedStart(1), m.capturedLength(1), "DATE");
    return xml;
}

} // namespace

class TestUpdateInfo : public QObject {
    Q_OBJECT
private slots:
    // The archive as another reader sees it: one entry, encrypted, decrypting to
    // the golden document byte for byte.
    void writtenFileMatchesGolden()
    {
        ProgramFolder folder;
        folder.writeSettings(kPassword, QString());
        writeUpdateInfoFile(kUrl, QStringLiteral("dbqira1.mdb"));
        const QString zip = folder.file(QStringLiteral("Updateinfo.zip"));
        const QStringList listing = ziptest::pythonListing(zip);
        QCOMPARE(listing.size(), 1);
        QVERIFY2(listing.at(0).startsWith(QStringLiteral("Updateinfo.xml|8|1|")), qPrintable(listing.at(0)));
        // The password is windows-1251 bytes, as Windows peers type it.
        const ziptest::Run read1251 = ziptest::pythonRead(
            zip, QStringLiteral("Updateinfo.xml"), QStringEncoder("windows-1251").encode(kPassword));
        QCOMPARE(read1251.exitCode, 0);
        QCOMPARE(maskDate(read1251.out), golden());

        // The date in the system's short format, then the time.
        const QString date = QString::fromLatin1(read1251.out).section(QStringLiteral("<Date>"), 1).section(u'<', 0, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^.+ \\d{2}:\\d{2}:\\d{2}$")).match(date).hasMatch(), qPrintable(date));
    }

    // A leftover archive from a hand-over the updater never read is replaced whole:
    // the updater reads the first entry, which must be the new information.
    void leftoverArchiveIsReplaced()
    {
        ProgramFolder folder;
        folder.writeSettings(kPassword, QString());
        const QString zip = folder.file(QStringLiteral("Updateinfo.zip"));
        exchange::writeSingleEntry(zip, QStringLiteral("Aaa.xml"), "<Info><url>old</url></Info>", kPassword);
        exchange::putEntry(zip, QStringLiteral("Updateinfo.xml"), "<Info><url>older</url></Info>", kPassword);
        writeUpdateInfoFile(QString(), QStringLiteral("dbqira1.mdb"));
        const QStringList entries = exchange::listEntries(zip);
        QCOMPARE(entries, QStringList{QStringLiteral("Updateinfo.xml")});
        const UpdateInfo info = parseUpdateInfoXml(exchange::readEntry(zip, entries.first(), kPassword));
        QCOMPARE(info.url, QString()); // an empty address is written as an empty element
        QCOMPARE(info.dbName, QStringLiteral("dbqira1.mdb"));
    }

    void roundTripKeepsCyrillicAndNumero()
    {
        UpdateInfo info = currentUpdateInfo(kUrl, QStringLiteral("dbqira1.mdb"));
        const UpdateInfo back = parseUpdateInfoXml(updateInfoXml(info));
        QCOMPARE(back.idForm, QStringLiteral("2306"));
        QCOMPARE(back.formName, QStringLiteral("Форма № QIRA-1 (на 1 октября 2019 г.)"));
        QCOMPARE(back.versionProgram, QStringLiteral("18.9.19.0"));
        QCOMPARE(back.codeTemplate, QStringLiteral("0714380_2019_P"));
        QCOMPARE(back.url, kUrl);
        QCOMPARE(back.date, info.date);
        // Characters outside the code page cannot be written.
        info.formName = QStringLiteral("Форма 😀");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, updateInfoXml(info));
    }

    void readerToleratesMissingElements()
    {
        const UpdateInfo empty = parseUpdateInfoXml("<?xml version=\"1.0\"?><Info/>");
        QVERIFY(empty.url.isEmpty() && empty.dbName.isEmpty() && empty.formName.isEmpty());
        const UpdateInfo some = parseUpdateInfoXml("<Info><url>u</url><Other>x</Other></Info>");
        QCOMPARE(some.url, QStringLiteral("u"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parseUpdateInfoXml("<Info><url>u</Info>"));
    }

    // The information has no document type: an entity could give the updater
    // another address than the one the file shows, or none.
    void readerRefusesDocumentType_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        QTest::newRow("external entity as the address")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Info [<!ENTITY u SYSTEM \"file:///etc/hostname\">]>\n"
                          "<Info><url>&u;</url></Info>")
            << QStringLiteral("Файл сведений об обновлении не принят - В файле есть объявление типа документа (DOCTYPE)");
        QTest::newRow("internal entity")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Info [<!ENTITY u \"http://other\">]>\n"
                          "<Info><url>&u;</url></Info>")
            << QStringLiteral("Файл сведений об обновлении не принят - ");
        QTest::newRow("cut file in Russian, parser's words after")
            << QByteArray("<?xml version=\"1.0\"?>\n<Info><url>u</url>")
            << QStringLiteral("Файл сведений об обновлении повреждён - Файл оборван: документ XML не закончен");
    }
    void readerRefusesDocumentType()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        try {
            parseUpdateInfoXml(xml);
            QFAIL("accepted");
        } catch (const std::runtime_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
    }

    // A document type is refused wherever it stands: one inside <Info> or
    // after it would otherwise hand the updater another address.
    void documentTypeAnywhere_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("reason");
        const QString plain = QStringDecoder("windows-1251")(golden());
        for (const qira::test::XmlVariant &v : qira::test::xmlVariants(plain, "windows-1251", QStringLiteral("Info"),
                                                                        QStringLiteral("dbqira1.mdb"), kUrl))
            QTest::newRow(qPrintable(v.name)) << v.bytes << int(v.outcome) << v.reason;
        QTest::newRow("the writer's own file")
            << updateInfoXml(currentUpdateInfo(kUrl, QStringLiteral("dbqira1.mdb"))) << -1 << QString();
    }
    void documentTypeAnywhere()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, outcome);
        QFETCH(QString, reason);
        using qira::test::XmlVariant;
        if (outcome == XmlVariant::Plain || outcome < 0) {
            UpdateInfo info;
            try {
                info = parseUpdateInfoXml(xml);
            } catch (const std::runtime_error &e) {
                QFAIL(e.what());
            }
            QCOMPARE(info.url, kUrl);
            QCOMPARE(info.dbName, QStringLiteral("dbqira1.mdb"));
            QCOMPARE(info.formName, QStringLiteral("Форма № QIRA-1 (на 1 октября 2019 г.)"));
            return;
        }
        try {
            const UpdateInfo info = parseUpdateInfoXml(xml);
            QFAIL(qPrintable(QStringLiteral("accepted, address %1").arg(info.url)));
        } catch (const std::runtime_error &e) {
            const QString text = QString::fromUtf8(e.what());
            const QString message = outcome == XmlVariant::NotPlain
                                        ? QStringLiteral("Файл сведений об обновлении не принят - ")
                                        : QStringLiteral("Файл сведений об обновлении повреждён - ");
            QVERIFY2(text.startsWith(message), qPrintable(text));
            QVERIFY2(text.contains(reason), qPrintable(text));
        }
    }

    void refusedWithoutPassword()
    {
        ProgramFolder folder;
        folder.writeSettings(QString(), QString());
        try {
            writeUpdateInfoFile(kUrl, QStringLiteral("dbqira1.mdb"));
            QFAIL("written without a password");
        } catch (const std::runtime_error &e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Не задан параметр ZipPassword")));
        }
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("Updateinfo.zip"))));
    }
};

QTEST_GUILESS_MAIN(TestUpdateInfo)
#include "tst_updateinfo.moc"
