// Messages about failures outside the program: the program's text first, then a
// Russian sentence, then the system's or parser's own words; text from files cut.
#include "core/errortext.h"

#include <QXmlStreamReader>
#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace qira;

// The tests pass raw texts, error strings and small XML documents to the core helpers and compare
// the wording. Where the helper quotes outside words, the check is split in two: the Russian
// sentence at the start, and the original words in brackets at the end.
class TestErrorText : public QObject {
    Q_OBJECT
private slots:
    void fileTextIsCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The letter is Cyrillic, two bytes in UTF-8, so keeping 200 of them shows that the limit
        // counts characters of the string and not bytes.
        const QString a200(200, u'а');
        QTest::newRow("short") << "Филиал" << "Филиал";
        QTest::newRow("200 kept") << a200 << a200;
        // The 201st letter is dropped and the ellipsis is added after the 200 that stay, so a cut
        // text is 201 characters long.
        QTest::newRow("201 cut") << a200 + u'б' << a200 + QChar(0x2026);
        QTest::newRow("20 MB cut") << QString(20 << 20, u'x') << QString(200, u'x') + QChar(0x2026);
        // A character outside the basic plane is not split in half.
        const QString wide = QString(199, u'x') + QString::fromUcs4(U"\U0001F600") + u'y';
        // The emoji takes units 200 and 201 of the string. A plain cut at 200 would keep half of
        // it, so the text stops at 199 instead.
        QTest::newRow("surrogate pair at the cut") << wide << QString(199, u'x') + QChar(0x2026);
    }
    void fileTextIsCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(fileText(text), shown);
    }

    void reasonFollowsTheMessage()
    {
        // The three parts are joined as "message - reason (detail)". The cases below leave one
        // out: without a detail there are no brackets, and with an empty message there is no
        // leading dash.
        QCOMPARE(withReason(QStringLiteral("Ошибка подключения к БД"), QStringLiteral("Файл занят"),
                            QStringLiteral("database is locked")),
                 QStringLiteral("Ошибка подключения к БД - Файл занят (database is locked)"));
        QCOMPARE(withReason(QStringLiteral("Текст."), QStringLiteral("Причина")), QStringLiteral("Текст. - Причина"));
        QCOMPARE(withReason(QString(), QStringLiteral("Причина"), QStringLiteral("x")), QStringLiteral("Причина (x)"));
    }

    void systemErrorsInRussian_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("Qt's permission denied") << "Permission denied" << "Нет прав доступа к файлу или папке";
        // strerror answers in the system's local encoding, hence fromLocal8Bit. The expected
        // sentence is shorter than the one above because the check only compares the beginning.
        QTest::newRow("C library's") << QString::fromLocal8Bit(std::strerror(EACCES)) << "Нет прав доступа";
        QTest::newRow("full disk") << "No space left on device" << "На диске нет свободного места";
        QTest::newRow("input/output") << QString::fromLocal8Bit(std::strerror(EIO)) << "Ошибка чтения или записи";
        // The known phrase stands after a prefix, so the helper has to search inside the text
        // instead of comparing all of it.
        QTest::newRow("inside libzip's text") << "Write error: " + QString::fromLocal8Bit(std::strerror(ENOSPC))
                                              << "На диске нет свободного места";
        QTest::newRow("read-only") << QString::fromLocal8Bit(std::strerror(EROFS)) << "Диск или папка доступны только для чтения";
        QTest::newRow("folder in a file's place") << QString::fromLocal8Bit(std::strerror(EISDIR))
                                                  << "На месте файла находится папка";
        QTest::newRow("unknown") << "Unknown error" << "Система сообщила об ошибке";
        // With no system text at all, the brackets are filled with "Unknown error" so that they
        // don't stay empty.
        QTest::newRow("empty") << "" << "Система сообщила об ошибке (Unknown error)";
    }
    void systemErrorsInRussian()
    {
        QFETCH(QString, system);
        QFETCH(QString, sentence);
        const QString text = systemErrorText(system);
        QVERIFY2(text.startsWith(sentence), qPrintable(text));
        // The empty case has no words of its own to quote, and its filler is already part of the
        // expected sentence.
        if (!system.isEmpty())
            QVERIFY2(text.endsWith(QStringLiteral(" (") + system + u')'), qPrintable(text));
    }

    void parserErrorsInRussian_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("sentence");
        // Input that simply ends is told apart from input that is wrong, because a truncated file
        // calls for a new copy. The other two cases share the general sentence.
        QTest::newRow("cut") << QByteArray("<a><b>1</b>") << "Файл оборван: документ XML не закончен, строка 1";
        QTest::newRow("not well formed") << QByteArray("<a><b></a>") << "Файл не является правильным документом XML";
        QTest::newRow("undeclared entity") << QByteArray("<a>&x;</a>") << "Файл не является правильным документом XML";
    }
    void parserErrorsInRussian()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, sentence);
        QXmlStreamReader r(xml);
        // atEnd() also becomes true after an error, so the loop stops at the first fault and
        // leaves the reader holding it.
        while (!r.atEnd())
            r.readNext();
        QVERIFY(r.hasError());
        const QString text = xmlErrorText(r);
        QVERIFY2(text.startsWith(sentence), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(" (") + r.errorString() + u')'), qPrintable(text));
    }

    // A byte the document's encoding does not have is placed where it stands,
    // not where the parser's decoding stood (which was line 1 for a bad byte
    // deep in the file).
    void badByteAtItsOwnLine_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("place");
        QByteArray deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report>\n";
        for (int line = 3; line < 14; ++line)
            deep += "  <Row>Строка " + QByteArray::number(line) + "</Row>\n";
        // Two spaces, six characters of the tag and three letters come first, so the byte is at
        // position 12. Counting bytes would give 15, as each of those letters takes two.
        deep += "  <Name>Фил\xE8ал</Name>\n</Report>\n";
        QTest::newRow("line 14, after Cyrillic") << deep << "байт 0xE8, которого нет в кодировке UTF-8 документа, "
                                                           "строка 14, позиция 12";
        QTest::newRow("with a byte-order mark, no declaration")
            << QByteArray("\xEF\xBB\xBF<a>\n<b>\xC0\xAF</b></a>") << "байт 0xC0, которого нет в кодировке UTF-8 "
                                                                     "документа, строка 2, позиция 4";
        QTest::newRow("sequence cut short") << QByteArray("<a>\n\n<b>x\xD0</b></a>") << "строка 3, позиция 5";
        // These three bytes would encode U+D800, half of a surrogate pair, which UTF-8 does not
        // allow even though the bit pattern is regular.
        QTest::newRow("encoded surrogate") << QByteArray("<a>\xED\xA0\x80</a>") << "байт 0xED, которого нет в кодировке "
                                                                                  "UTF-8 документа, строка 1, позиция 4";
    }
    void badByteAtItsOwnLine()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, place);
        QXmlStreamReader r(xml);
        while (!r.atEnd())
            r.readNext();
        QVERIFY(r.hasError());
        // The document's bytes are passed along with the reader, since the place of the bad byte
        // has to be found in them and not taken from the reader.
        const QString text = xmlErrorText(r, xml);
        QVERIFY2(text.contains(place), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(" (") + r.errorString() + u')'), qPrintable(text));
    }
    // Other faults keep the parser's place.
    void otherFaultsKeepTheirPlace()
    {
        const QByteArray xml("<a>\n<b>Филиал</c>\n</a>");
        QXmlStreamReader r(xml);
        while (!r.atEnd())
            r.readNext();
        QVERIFY(r.hasError());
        QCOMPARE(xmlErrorText(r, xml), xmlErrorText(r));
        QVERIFY2(xmlErrorText(r).contains(QStringLiteral("строка 2")), qPrintable(xmlErrorText(r)));
    }

    void documentTypeStopsTheReader_data()
    {
        // The two flags are separate because a refusal has two forms: stopped at a document type,
        // or no element found. The empty document sets neither.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("element");
        QTest::addColumn<bool>("doctype");
        QTest::newRow("plain") << QByteArray("<?xml version=\"1.0\"?>\n<!-- c --><a/>") << true << false;
        QTest::newRow("external entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>")
            << false << true;
        // The document type is refused whatever it contains, so this harmless entity and the bare
        // declaration below end the same way as the external one.
        QTest::newRow("internal entity") << QByteArray("<!DOCTYPE a [<!ENTITY x \"1\">]><a>&x;</a>") << false << true;
        QTest::newRow("bare document type") << QByteArray("<!DOCTYPE a><a/>") << false << true;
        QTest::newRow("empty") << QByteArray() << false << false;
    }
    void documentTypeStopsTheReader()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, element);
        QFETCH(bool, doctype);
        QXmlStreamReader r(xml);
        // On success the reader stands on the root element, past the declaration and the comment.
        // On a document type it stays on that token, so a caller can tell this refusal from an
        // empty or broken file.
        QCOMPARE(readDocumentElement(r), element);
        QCOMPARE(r.tokenType() == QXmlStreamReader::DTD, doctype);
        if (element)
            QCOMPARE(r.name(), QLatin1String("a"));
    }
};

QTEST_GUILESS_MAIN(TestErrorText)
#include "tst_errortext.moc"
