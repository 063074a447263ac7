// The start-up decision and the import of the organisation list.

#include "support/hostilexml.h"
#include "support/programfolder.h"

#include "data/database.h"
#include "data/institutions.h"

#include "data/defaultdb.h"
#include "data/dm.h"
#include "core/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>
#include <stdexcept>

using namespace qira;
using namespace qira::test;

namespace {

// Runs the whole start-up through DataModule::start and checks what is left behind: the window
// opened, the messages shown and the rows of T_INSTITUTION. FakeWindows stands in for the real
// windows and notes which one was asked for; it can also be told to fail. A test first lays out
// the program folder (database, organisation list, scratch files), then creates the recorder and
// the data module, and starts it. The connection outlives a successful start, so tests that read
// the folder's tables afterwards close it first. A failed start is expected to show one message.
struct FakeWindows : StartWindows {
    QStringList opened;
    bool failMain = false;
    void openMainWindow(Database &) override
    {
        // Thrown before anything is noted, so opened stays empty when the window fails.
        if (failMain)
            throw std::runtime_error("окно не создано");
        opened << QStringLiteral("main");
    }
    void openBranchNameWindow(Database &) override { opened << QStringLiteral("branch"); }
};

// The lower-case okogu of the first organisation is skipped by the import, so the rows expected
// from this list show "-" for OKOGU in both organisations.
const QByteArray kList = R"(<?xml version="1.0" encoding="UTF-8"?>
<List>
  <Org><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>Головная</NAME><okogu>7</okogu></Org>
  <Org><ID>2</ID><PARENT_ID>1</PARENT_ID><NAME>Филиал</NAME></Org>
</List>
)";

// "ID|PARENT_ID|NAME|OKOGU" per organisation, NULL as "-".
QStringList institutionRows(const ProgramFolder &folder)
{
    QStringList out;
    for (const QVariantList &row :
         folder.rows(QStringLiteral("SELECT ID, PARENT_ID, NAME, OKOGU FROM T_INSTITUTION ORDER BY ID"))) {
        QStringList cells;
        for (const QVariant &v : row)
            cells << (v.isNull() ? QStringLiteral("-") : v.toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstWindow_data();
    void firstWindow();
    void missingListEndsTheProgram();
    void connectionFailures_data();
    void connectionFailures();
    void importList_data();
    void importList();
    void documentTypeAnywhere_data();
    void documentTypeAnywhere();
    void importValues_data();
    void importValues();
    void shippedSampleList();
    void startRemovesWhatAKilledRestoreLeft();
};

void TestStartup::firstWindow_data()
{
    QTest::addColumn<bool>("hasRows");
    QTest::addColumn<int>("typeDb"); // -1: T_TYPE_DB has no row
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("organisations");

    const QStringList existing{QStringLiteral("5|5|Есть|-")};
    const QStringList imported{QStringLiteral("1|1|Головная|-"), QStringLiteral("2|1|Филиал|-")};
    // With rows in the table the type does not matter: 1, 0 and no type all open the main window
    // and import nothing.
    QTest::newRow("rows, branch database") << true << 1 << "main" << existing;
    QTest::newRow("rows, type 0") << true << 0 << "main" << existing;
    QTest::newRow("rows, no type") << true << -1 << "main" << existing;
    // Of the types tried, 1 alone leaves the empty table empty and asks for the branch name
    // window; 0, 2 and no type import the list and go on to the main window.
    QTest::newRow("empty, branch database") << false << 1 << "branch" << QStringList();
    QTest::newRow("empty, type 0: import") << false << 0 << "main" << imported;
    QTest::newRow("empty, type 2: import") << false << 2 << "main" << imported;
    QTest::newRow("empty, no type: import") << false << -1 << "main" << imported;
}

void TestStartup::firstWindow()
{
    QFETCH(bool, hasRows);
    QFETCH(int, typeDb);
    QFETCH(QString, window);
    QFETCH(QStringList, organisations);

    ProgramFolder folder;
    QList<OrgRow> orgs;
    if (hasRows)
        orgs << OrgRow{5, 5, QStringLiteral("Есть")};
    // -1 stands for no value and becomes std::nullopt, which leaves T_TYPE_DB without a row.
    folder.makeDatabase(orgs, typeDb < 0 ? std::nullopt : std::optional<int>(typeDb));
    // Written for every row, also where it must not be read: an unwanted import would add
    // organisations 1 and 2 to the compared rows.
    folder.write(QStringLiteral("InfoScriptGenerate.xml"), kList);

    ScopedMessageRecorder recorder;
    FakeWindows windows;
    DataModule dm;
    QVERIFY(dm.start(windows));
    QCOMPARE(windows.opened, QStringList{window});
    QVERIFY(recorder.messages.isEmpty());
    // The connection stays open for the first window.
    QVERIFY(dm.connection().isConnected());
    QVERIFY(Database::isInUse(folder.dbPath()));
    // Closed only after the two checks above, which need it open, and before the folder reads the
    // table.
    dm.connection().disconnect();
    QCOMPARE(institutionRows(folder), organisations);
}

void TestStartup::missingListEndsTheProgram()
{
    ProgramFolder folder;
    folder.makeDatabase({}, 0);

    ScopedMessageRecorder recorder;
    FakeWindows windows;
    DataModule dm;
    QVERIFY(!dm.start(windows));
    QVERIFY(windows.opened.isEmpty());
    QCOMPARE(recorder.messages.size(), 1);
    QCOMPARE(recorder.messages[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(recorder.messages[0].icon, MsgIcon::Error);
    // Compared whole: unlike the failures in the next test, this message carries no "Ошибка
    // подключения к БД - " in front.
    QCOMPARE(recorder.messages[0].text,
             QStringLiteral("Не найден файл со списком образовательных организаций\r\n"
                            "Обратитесь к разработчикам программного обеспечения."));
    QVERIFY(!dm.connection().isConnected());
    // A start that fails must not leave dbqira1.ldb beside the database.
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("dbqira1.ldb"))));
    QVERIFY(institutionRows(folder).isEmpty());
}

void TestStartup::connectionFailures_data()
{
    // Names the set-up branch in connectionFailures. "nofile" matches none of them, so the folder
    // stays without a database.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("textContains");
    QTest::newRow("no database file") << "nofile" << "DBQIRA1.mdb";
    // This fault appears twice: the message has to name the missing table and, in the next row,
    // say that the file is not this program's database.
    QTest::newRow("no T_INSTITUTION") << "notable" << "T_INSTITUTION";
    // Another program's database: said to be not the program's, not the
    // driver's "no such table" alone.
    QTest::newRow("another program's database") << "notable"
                                                 << "Ошибка подключения к БД - Файл не является базой данных программы";
    // The database is sound here; an exception from the window has to end the start in the same
    // way as a failed connection.
    QTest::newRow("main window fails") << "window" << "окно не создано";
    QTest::newRow("database of a newer program") << "newer" << "более новой версией программы";
}

void TestStartup::connectionFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, textContains);

    ProgramFolder folder;
    FakeWindows windows;
    if (fault == QLatin1String("notable")) {
        // connectOrCreate makes the file, and T_OTHER turns it into a real database that lacks
        // T_INSTITUTION, rather than an empty file.
        Database db(QStringLiteral("setup"));
        db.connectOrCreate(folder.dbPath());
        db.exec(QStringLiteral("CREATE TABLE T_OTHER (X INTEGER)"));
    } else if (fault == QLatin1String("window")) {
        // One organisation is enough to lead the start straight to the main window, where the
        // failure waits.
        folder.makeDatabase({{1, 1, QStringLiteral("Головная")}});
        windows.failMain = true;
    } else if (fault == QLatin1String("newer")) {
        folder.makeDatabase({{1, 1, QStringLiteral("Головная")}});
        Database db(QStringLiteral("setup"));
        db.connectOrCreate(folder.dbPath());
        // user_version is a number SQLite keeps in the file for the application's use; 1000 has
        // only to exceed the version this program knows.
        db.exec(QStringLiteral("PRAGMA user_version = 1000"));
    }

    ScopedMessageRecorder recorder;
    DataModule dm;
    QVERIFY(!dm.start(windows));
    QVERIFY(windows.opened.isEmpty());
    QCOMPARE(recorder.messages.size(), 1);
    const auto &m = recorder.messages[0];
    QCOMPARE(m.caption, QStringLiteral("Ошибка"));
    QCOMPARE(m.icon, MsgIcon::Error);
    QVERIFY2(m.text.startsWith(QStringLiteral("Ошибка подключения к БД - ")), qPrintable(m.text));
    QVERIFY2(m.text.contains(textContains), qPrintable(m.text));
    QVERIFY(!dm.connection().isConnected());
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("dbqira1.ldb"))));
}

void TestStartup::importList_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("organisations");
    QTest::addColumn<QString>("error"); // part of the message; empty when the import succeeds

    auto list = [](const QByteArray &orgs) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n") + orgs + "</Root>\n";
    };

    // Of the spellings tried, only the all-lower-case okogu is skipped: 11 is not stored, 1322500
    // under OKOGU is. In the next row Okogu counts as OKOGU and stores 9.
    QTest::newRow("okogu skipped, OKOGU imported")
        << list("<I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>А</NAME><okogu>11</okogu></I>\n"
                "<I><ID>2</ID><PARENT_ID>1</PARENT_ID><NAME>Б</NAME><OKOGU>1322500</OKOGU></I>\n")
        << QStringList{"1|1|А|-", "2|1|Б|1322500"} << QString();
    QTest::newRow("names matched without regard to case")
        << list("<I><id>4</id><Parent_Id>4</Parent_Id><name>Четыре</name><Okogu>9</Okogu></I>\n")
        << QStringList{"4|4|Четыре|9"} << QString();
    // Both ways of writing an empty element give NULL, shown as "-", and not an empty string.
    QTest::newRow("empty element leaves the column empty")
        << list("<I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME/><OKOGU></OKOGU></I>\n")
        << QStringList{"1|1|-|-"} << QString();
    QTest::newRow("no organisations") << list("") << QStringList() << QString();
    QStringEncoder cp1251("windows-1251");
    const QByteArray legacy = cp1251(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<Root><I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>Университет №1</NAME></I></Root>\n"));
    // The bytes are windows-1251, as the declaration inside them says. Read as UTF-8, the Cyrillic
    // name would not be valid text.
    QTest::newRow("windows-1251 file") << legacy << QStringList{"1|1|Университет №1|-"} << QString();

    // Each fault sits in the second organisation: the first must not stay behind.
    const QByteArray first = "<I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>А</NAME></I>\n";
    QTest::newRow("element that names no column")
        << list(first + "<I><ID>2</ID><ADDRESS>улица</ADDRESS></I>\n") << QStringList()
        << "<ADDRESS>";
    QTest::newRow("text in an integer column")
        << list(first + "<I><ID>2</ID><OKFS>двенадцать</OKFS></I>\n") << QStringList()
        << "двенадцать";
    // UNIQUE comes from SQLite's own message: the database turns down the second row with ID 1.
    QTest::newRow("the same ID twice")
        << list(first + "<I><ID>1</ID><NAME>Снова</NAME></I>\n") << QStringList() << "UNIQUE";
    QTest::newRow("file cut off")
        << QByteArray("<?xml version=\"1.0\"?>\n<Root>\n" + first + "<I><ID>2</ID>") << QStringList()
        << "XML";
    // A value may hold text only; the <b> is refused, not flattened to its text.
    QTest::newRow("nested element in a value")
        << list(first + "<I><ID>2</ID><NAME><b>Б</b></NAME></I>\n") << QStringList() << "XML";
    // Organisations the database would give made-up codes.
    QTest::newRow("organisation without ID")
        << list(first + "<I><PARENT_ID>1</PARENT_ID><NAME>Б</NAME></I>\n") << QStringList()
        << "у организации <I> в файле InfoScriptGenerate.xml (строка 4) нет кода (элемента <ID>)";
    // An empty <ID/> would reach the table as NULL, so it counts as no code at all.
    QTest::newRow("organisation with an empty ID")
        << list(first + "<I><ID/><NAME>Б</NAME></I>\n") << QStringList() << "(строка 4) нет кода";
    // Skipping okogu leaves this organisation with no columns to store, yet it is reported and not
    // passed over.
    QTest::newRow("organisation of nothing but okogu")
        << list(first + "<I><okogu>7</okogu></I>\n") << QStringList() << "(строка 4) нет кода";
    QTest::newRow("document element is itself one organisation")
        << QByteArray("<?xml version=\"1.0\"?>\n<I>\n<ID>1</ID>\n<PARENT_ID>1</PARENT_ID>\n</I>\n")
        << QStringList()
        << "элемент <ID> в файле InfoScriptGenerate.xml (строка 3) не содержит сведений об организации";
    // Nothing may follow the document element.
    QTest::newRow("second document element")
        << QByteArray(list(first) + "<Root>" + first + "</Root>\n") << QStringList() << "не является правильным XML";
    QTest::newRow("junk after the document element")
        << QByteArray(list(first) + "мусор\n") << QStringList() << "не является правильным XML";
    // The list has no document type: an entity would change what is imported.
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Root [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"
                      "<Root><I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>&x;</NAME></I></Root>\n")
        << QStringList() << "файл InfoScriptGenerate.xml не принят - В файле есть объявление типа документа (DOCTYPE)";
    // Expanded, 1&x; would read 17, a code nobody sees in the file.
    QTest::newRow("internal entity")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Root [<!ENTITY x \"7\">]>\n"
                      "<Root><I><ID>1&x;</ID><PARENT_ID>1</PARENT_ID></I></Root>\n")
        << QStringList() << "DOCTYPE";
    QTest::newRow("parser's words after a Russian sentence")
        << QByteArray("<?xml version=\"1.0\"?>\n<Root>\n" + first + "<I><ID>2</ID>") << QStringList()
        << "не является правильным XML - Файл оборван: документ XML не закончен, строка 4";
    // A comment may follow the document element in XML, so this file is imported, unlike the two
    // with a second element or loose text.
    QTest::newRow("comment after the document element")
        << QByteArray(list(first) + "<!-- конец -->\n") << QStringList{"1|1|А|-"} << QString();
    // Names and values from the file are cut in the message: the 200 characters
    // and "…" right after them.
    const QByteArray longName = "Столбец" + QByteArray(3000, 'x');
    // The cut counts characters of the decoded text: the 7 Cyrillic letters and 193 of the x's.
    // Counted in UTF-8 bytes it would keep 186 x's, since those letters take 14 bytes.
    const QString shownName = QString::fromUtf8(longName).left(200) + QChar(0x2026);
    QTest::newRow("long element name is cut")
        << list(first + "<I><ID>2</ID><" + longName + ">1</" + longName + "></I>\n") << QStringList()
        << "<" + shownName + "> в файле InfoScriptGenerate.xml (строка 4) не соответствует";
    QTest::newRow("long organisation name is cut")
        << list(first + "<" + longName + "><NAME>Б</NAME></" + longName + ">\n") << QStringList()
        << "у организации <" + shownName + "> в файле InfoScriptGenerate.xml (строка 4) нет кода";
    QTest::newRow("long organisation without elements is cut")
        << QByteArray("<?xml version=\"1.0\"?>\n<Root>\n<" + longName + ">1</" + longName + ">\n</Root>\n")
        << QStringList() << "элемент <" + shownName + "> в файле InfoScriptGenerate.xml (строка 3) не содержит";
    QTest::newRow("long value is cut")
        << list(first + "<I><ID>2</ID><OKFS>" + longName + "</OKFS></I>\n") << QStringList()
        << "значение \"" + shownName + "\" элемента <OKFS>";
}

void TestStartup::importValues_data()
{
    QTest::addColumn<QByteArray>("element"); // one element of the second organisation, on line 4
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");     // the value as stored; empty when refused
    QTest::addColumn<QString>("error");      // part of the message; empty when imported

    // Whole numbers are 32-bit: a larger one would be cut down to another code.
    QTest::newRow("largest ID") << QByteArray("<ID>2147483647</ID>") << "ID" << "2147483647" << "";
    // 4294967298 is 2^32 + 2, so cut to 32 bits it would become 2, a code that looks quite
    // ordinary.
    QTest::newRow("ID over 32 bits")
        << QByteArray("<ID>4294967298</ID>") << "ID" << ""
        << "значение \"4294967298\" элемента <ID> в файле InfoScriptGenerate.xml (строка 4) выходит за пределы "
           "допустимого (от -2147483648 до 2147483647)";
    // One below the smallest value; cut to 32 bits it would turn into 2147483647.
    QTest::newRow("PARENT_ID under 32 bits")
        << QByteArray("<PARENT_ID>-2147483649</PARENT_ID>") << "PARENT_ID" << "" << "<PARENT_ID>";
    QTest::newRow("smallest OKFS") << QByteArray("<OKFS> -2147483648 </OKFS>") << "OKFS" << "-2147483648" << "";
    QTest::newRow("OKOGU over 32 bits") << QByteArray("<OKOGU>99999999999</OKOGU>") << "OKOGU" << ""
                                        << "элемента <OKOGU> в файле InfoScriptGenerate.xml (строка 4)";

    // Text no longer than its column.
    const QString name255(255, u'Я');
    // 255 letters Я take 510 bytes in UTF-8: the limit is on characters, not bytes.
    QTest::newRow("NAME of 255") << QByteArray("<NAME>" + name255.toUtf8() + "</NAME>") << "NAME" << name255 << "";
    QTest::newRow("NAME of 256")
        << QByteArray("<NAME>" + QString(256, u'Я').toUtf8() + "</NAME>") << "NAME" << ""
        << "значение элемента <NAME> в файле InfoScriptGenerate.xml (строка 4) длиннее 255 символов";
    // The leading zero must survive, so the code has to be kept as text although it looks like a
    // number.
    QTest::newRow("OKPO of 8") << QByteArray("<OKPO>02068574</OKPO>") << "OKPO" << "02068574" << "";
    QTest::newRow("OKPO of 9") << QByteArray("<OKPO>020685741</OKPO>") << "OKPO" << ""
                               << "элемента <OKPO> в файле InfoScriptGenerate.xml (строка 4) длиннее 8 символов";
    // This row and the next three each exceed their column by one: 6 against 5, 13 against 12, 45
    // + 6 = 51 against 50, 101 against 100.
    QTest::newRow("TER of 6") << QByteArray("<TER>450000</TER>") << "TER" << "" << "<TER> в файле InfoScriptGenerate.xml (строка 4) длиннее 5";
    QTest::newRow("INN of 13") << QByteArray("<INN>770401759612X</INN>") << "INN" << "" << "<INN> в файле InfoScriptGenerate.xml (строка 4) длиннее 12";
    QTest::newRow("Email of 51") << QByteArray("<Email>" + QByteArray(45, 'a') + "@ya.ru</Email>") << "Email"
                                 << "" << "<Email> в файле InfoScriptGenerate.xml (строка 4) длиннее 50";
    QTest::newRow("Leader_Fio of 101") << QByteArray("<Leader_Fio>" + QByteArray(101, 'f') + "</Leader_Fio>")
                                       << "Leader_Fio" << "" << "<Leader_Fio> в файле InfoScriptGenerate.xml (строка 4) длиннее 100";
    QTest::newRow("NAME_FULL has no limit")
        << QByteArray("<NAME_FULL>" + QByteArray(5000, 'n') + "</NAME_FULL>") << "NAME_FULL"
        << QString(5000, u'n') << "";
    // A character outside the basic plane counts once.
    const QString emoji = QString(7, u'1') + QString::fromUcs4(U"\U0001F600");
    // Seven digits and the wide character are 8 code points but 9 QChars, so a limit checked with
    // QString::size() would refuse them.
    QTest::newRow("OKPO of 8 with a wide character")
        << QByteArray("<OKPO>" + emoji.toUtf8() + "</OKPO>") << "OKPO" << emoji << "";

    // Dates in the database's own date text.
    QTest::newRow("date as the database writes it") << QByteArray("<Data>2019-10-01</Data>") << "Data" << "2019-10-01" << "";
    QTest::newRow("date and time as the database writes it")
        << QByteArray("<Data>2019-10-01 09:05:00</Data>") << "Data" << "2019-10-01 09:05:00" << "";
    // Read as day, month, year and stored year first: 1 October, not 10 January.
    QTest::newRow("date as users write it") << QByteArray("<Data>01.10.2019</Data>") << "Data" << "2019-10-01" << "";
    // The one-digit hour is padded: 9:05:00 is stored as 09:05:00.
    QTest::newRow("date and short hour as users write it")
        << QByteArray("<Data>01.10.2019 9:05:00</Data>") << "Data" << "2019-10-01 09:05:00" << "";
    // The form is right but the calendar has no such day; it is refused, not carried over to 3
    // March.
    QTest::newRow("no such day")
        << QByteArray("<Data>31.02.2019</Data>") << "Data" << ""
        << "значение \"31.02.2019\" элемента <Data> в файле InfoScriptGenerate.xml (строка 4) не является датой";
    QTest::newRow("no date at all")
        << QByteArray("<Data>вчера</Data>") << "Data" << "" << "элемента <Data> в файле InfoScriptGenerate.xml (строка 4)";
    QTest::newRow("date in another order") << QByteArray("<Data>10/01/2019</Data>") << "Data" << "" << "не является датой";
}

void TestStartup::importValues()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QString, error);

    // Line 3 holds a sound organisation, line 4 the one with the value: a refused
    // value must take the first one with it.
    QByteArray second = "<ID>2</ID><PARENT_ID>1</PARENT_ID>";
    // The tested element takes the place of the usual one of the same name, so the organisation
    // does not hold two. For the largest ID the line becomes
    // <PARENT_ID>1</PARENT_ID><ID>2147483647</ID>.
    if (column == QLatin1String("ID") || column == QLatin1String("PARENT_ID"))
        second = column == QLatin1String("ID") ? "<PARENT_ID>1</PARENT_ID>" : "<ID>2</ID>";
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n"
                           "<I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>А</NAME></I>\n"
                           "<I>" + second + element + "</I>\n</Root>\n";
    ProgramFolder folder;
    folder.makeDatabase({}, 0);
    folder.write(QStringLiteral("InfoScriptGenerate.xml"), xml);

    ScopedMessageRecorder recorder;
    FakeWindows windows;
    DataModule dm;
    const bool opened = dm.start(windows);
    dm.connection().disconnect();
    // The second organisation is found as the one that is not 1, because its own ID may be the
    // value under test, such as 2147483647.
    const QList<QVariantList> rows = folder.rows(
        QStringLiteral("SELECT %1 FROM T_INSTITUTION WHERE ID <> 1 ORDER BY ID").arg(column));
    if (error.isEmpty()) {
        QVERIFY2(opened, qPrintable(recorder.lastText()));
        QVERIFY(recorder.messages.isEmpty());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), stored);
    } else {
        QVERIFY(!opened);
        QVERIFY(windows.opened.isEmpty());
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(recorder.messages[0].icon, MsgIcon::Error);
        const QString text = recorder.messages[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Ошибка подключения к БД - ")), qPrintable(text));
        QVERIFY2(text.contains(error), qPrintable(text));
        QVERIFY(!dm.connection().isConnected());
        QCOMPARE(folder.rows(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION"))[0][0].toInt(), 0);
    }
}

// Puts each file through the whole start-up, so a row checks the stored organisations, the message
// and the window together. The table is compared after a refusal as well: there the expected list
// is empty, so a sound organisation read before the fault must not be kept.
void TestStartup::importList()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, organisations);
    QFETCH(QString, error);

    ProgramFolder folder;
    folder.makeDatabase({}, 0);
    folder.write(QStringLiteral("InfoScriptGenerate.xml"), xml);

    ScopedMessageRecorder recorder;
    FakeWindows windows;
    DataModule dm;
    const bool opened = dm.start(windows);
    dm.connection().disconnect();
    if (error.isEmpty()) {
        QVERIFY(opened);
        QVERIFY(recorder.messages.isEmpty());
    } else {
        QVERIFY(!opened);
        QVERIFY(windows.opened.isEmpty());
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages[0].icon, MsgIcon::Error);
        const QString text = recorder.messages[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Ошибка подключения к БД - ")), qPrintable(text));
        QVERIFY2(text.contains(error), qPrintable(text));
    }
    QCOMPARE(institutionRows(folder), organisations);
}

void TestStartup::documentTypeAnywhere_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason");
    // The variants are made from kList, so a plain one must import the same two organisations as
    // firstWindow does. Each brings the outcome and a piece of the message that are expected of
    // it.
    for (const XmlVariant &v : xmlVariants(QString::fromUtf8(kList), "UTF-8", QStringLiteral("List"),
                                           QStringLiteral("Головная"), QStringLiteral("2")))
        QTest::newRow(qPrintable(v.name)) << v.bytes << int(v.outcome) << v.reason;
}

// The list is read only when no document type stands anywhere in it: one inside
// or after the document element would otherwise give the organisations other
// names and codes than the file shows.
void TestStartup::documentTypeAnywhere()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, outcome);
    QFETCH(QString, reason);

    ProgramFolder folder;
    folder.makeDatabase({}, 0);
    folder.write(QStringLiteral("InfoScriptGenerate.xml"), xml);
    ScopedMessageRecorder recorder;
    FakeWindows windows;
    DataModule dm;
    const bool opened = dm.start(windows);
    dm.connection().disconnect();
    // Only a plain variant is imported. The return keeps it from the checks for a refusal that
    // follow.
    if (outcome == XmlVariant::Plain) {
        QVERIFY2(opened, qPrintable(recorder.lastText()));
        QCOMPARE(institutionRows(folder), (QStringList{"1|1|Головная|-", "2|1|Филиал|-"}));
        return;
    }
    QVERIFY(!opened);
    QCOMPARE(recorder.messages.size(), 1);
    const QString text = recorder.messages[0].text;
    // NotPlain expects the words for a file that is not accepted; the outcome left over expects
    // those for a file that is not correct XML.
    const QString message = outcome == XmlVariant::NotPlain
                                ? QStringLiteral("Ошибка подключения к БД - файл InfoScriptGenerate.xml не принят - ")
                                : QStringLiteral("Ошибка подключения к БД - файл InfoScriptGenerate.xml не является "
                                                 "правильным XML - ");
    QVERIFY2(text.startsWith(message), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("4242")), qPrintable(text));
    QCOMPARE(institutionRows(folder), QStringList());
}

void TestStartup::shippedSampleList()
{
    // The default database and the organisation list as the build lays them out.
    ProgramFolder folder;
    // The OKOGU codes joined further down must come from this default database; the list file
    // brings only organisations.
    buildDefaultDatabase(folder.dbPath());
    // QIRA_DIST_DIR has to be a string literal, as the compiler joins it to the file name.
    // QFile::copy returns false for a missing source, so an absent list fails here and not as a
    // start-up message.
    QVERIFY(QFile::copy(QStringLiteral(QIRA_DIST_DIR "/InfoScriptGenerate.xml"),
                        folder.file(QStringLiteral("InfoScriptGenerate.xml"))));

    ScopedMessageRecorder recorder;
    FakeWindows windows;
    DataModule dm;
    QVERIFY(dm.start(windows));
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.lastText()));
    // The main window with three organisations loaded shows that the default database starts empty
    // and with a type that imports the list.
    QCOMPARE(windows.opened, QStringList{QStringLiteral("main")});

    const QList<Institution> list = loadInstitutions(dm.connection());
    QCOMPARE(list.size(), 3);
    // The head organisation is expected first in the loaded list; the other two point to it
    // through parentId.
    QVERIFY(list[0].isHead());
    QCOMPARE(list[1].parentId, list[0].id);
    QCOMPARE(list[2].parentId, list[0].id);
    // Every sample organisation names its authority by a code the OKOGU lookup lists.
    QCOMPARE(dm.connection().scalar(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION i JOIN T_TITUL_OKOGU o"
                                             " ON o.ID = i.OKOGU"))
                 .toInt(),
             3);
    QCOMPARE(dm.connection().scalar(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION WHERE INN IS NULL")).toInt(), 0);
}

// A restore killed at any moment leaves its scratch files in "Copy"; the next
// start removes them, and keeps the copy of the database the restore keeps, the
// user's files and a file another running restore still has open.
void TestStartup::startRemovesWhatAKilledRestoreLeft()
{
    ProgramFolder folder;
    folder.makeDatabase({OrgRow{5, 5, QStringLiteral("Есть")}}, 0);
    // The names share the prefix .qira1-scratch-. The endings -journal, -wal and -shm are files
    // SQLite keeps beside a database, which a killed process can leave as well.
    const QStringList leftovers = {QStringLiteral("Copy/.qira1-scratch-restore-AbCdEf.mdb"),
                                   QStringLiteral("Copy/.qira1-scratch-restore-AbCdEf.mdb-journal"),
                                   QStringLiteral("Copy/.qira1-scratch-restore-XyZ123.mdb-wal"),
                                   QStringLiteral("Copy/.qira1-scratch-restore-XyZ123.mdb-shm"),
                                   QStringLiteral("Copy/.qira1-scratch-copy-AbCdEf.mdb")};
    // A clerk's files, named as scratch files once were, stay.
    const QStringList kept = {QStringLiteral("Copy/dbqira1-before-restore.mdb"), QStringLiteral("Copy/notes.tmp"),
                              QStringLiteral("Copy/dbqira1-AbCdEfGh.mdb"), QStringLiteral("Copy/dbqira1-backup.mdb"),
                              QStringLiteral("Copy/dbqira1-201910.mdb"), QStringLiteral("Copy/dbqira1-201910.mdb-journal"),
                              QStringLiteral("Copy/dbqira1-before-restore.mdb.tmp"),
                              QStringLiteral("Copy/.qira1-scratch-restore-BuSyBu.mdb")};
    QVERIFY(QDir().mkpath(folder.file(QStringLiteral("Copy"))));
    for (const QString &name : leftovers + kept)
        folder.write(name, "old");
    // This name is of the same kind as the leftovers; only the open handle tells it apart. busy
    // therefore has to stay open throughout the start, and it closes when the test ends.
    QFile busy(folder.file(QStringLiteral("Copy/.qira1-scratch-restore-BuSyBu.mdb")));
    QVERIFY(busy.open(QIODevice::ReadOnly));

    ScopedMessageRecorder recorder;
    FakeWindows windows;
    DataModule dm;
    QVERIFY(dm.start(windows));
    dm.connection().disconnect();
    for (const QString &name : leftovers)
        QVERIFY2(!QFileInfo::exists(folder.file(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFileInfo::exists(folder.file(name)), qPrintable(name));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
