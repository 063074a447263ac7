// The start-up decision and the import of the organisation list.

#include "fixture.h"

#include "data/defaultdb.h"
#include "data/dm.h"
#include "core/messages.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>
#include <stdexcept>

using namespace qira;
using namespace qira::test;

namespace {

struct FakeWindows : StartWindows {
    QStringList opened;
    bool failMain = false;
    void openMainWindow() override
    {
        if (failMain)
            throw std::runtime_error("окно не создано");
        opened << QStringLiteral("main");
    }
    void openBranchNameWindow() override { opened << QStringLiteral("branch"); }
};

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
    void shippedSampleList();
};

void TestStartup::firstWindow_data()
{
    QTest::addColumn<bool>("hasRows");
    QTest::addColumn<int>("typeDb"); // -1: T_TYPE_DB has no row
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("organisations");

    const QStringList existing{QStringLiteral("5|5|Есть|-")};
    const QStringList imported{QStringLiteral("1|1|Головная|-"), QStringLiteral("2|1|Филиал|-")};
    QTest::newRow("rows, branch database") << true << 1 << "main" << existing;
    QTest::newRow("rows, type 0") << true << 0 << "main" << existing;
    QTest::newRow("rows, no type") << true << -1 << "main" << existing;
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
    folder.makeDatabase(orgs, typeDb < 0 ? std::nullopt : std::optional<int>(typeDb));
    folder.write(QStringLiteral("InfoScriptGenerate.xml"), kList);

    ScopedMessageRecorder recorder;
    FakeWindows windows;
    TDM dm;
    QVERIFY(dm.DataModuleCreate(windows));
    QCOMPARE(windows.opened, QStringList{window});
    QVERIFY(recorder.messages.isEmpty());
    // The connection stays open for the first window.
    QVERIFY(dm.DBConn.isConnected());
    QVERIFY(Database::isInUse(folder.dbPath()));
    dm.DBConn.disconnect();
    QCOMPARE(institutionRows(folder), organisations);
}

void TestStartup::missingListEndsTheProgram()
{
    ProgramFolder folder;
    folder.makeDatabase({}, 0);

    ScopedMessageRecorder recorder;
    FakeWindows windows;
    TDM dm;
    QVERIFY(!dm.DataModuleCreate(windows));
    QVERIFY(windows.opened.isEmpty());
    QCOMPARE(recorder.messages.size(), 1);
    QCOMPARE(recorder.messages[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(recorder.messages[0].icon, MsgIcon::Error);
    QCOMPARE(recorder.messages[0].text,
             QStringLiteral("Не найден файл со списком образовательных организаций\r\n"
                            "Обратитесь к разработчикам программного обеспечения."));
    QVERIFY(!dm.DBConn.isConnected());
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("dbqira1.ldb"))));
    QVERIFY(institutionRows(folder).isEmpty());
}

void TestStartup::connectionFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("textContains");
    QTest::newRow("no database file") << "nofile" << "DBQIRA1.mdb";
    QTest::newRow("no T_INSTITUTION") << "notable" << "T_INSTITUTION";
    QTest::newRow("main window fails") << "window" << "окно не создано";
}

void TestStartup::connectionFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, textContains);

    ProgramFolder folder;
    FakeWindows windows;
    if (fault == QLatin1String("notable")) {
        Database db(QStringLiteral("setup"));
        db.connectOrCreate(folder.dbPath());
        db.exec(QStringLiteral("CREATE TABLE T_OTHER (X INTEGER)"));
    } else if (fault == QLatin1String("window")) {
        folder.makeDatabase({{1, 1, QStringLiteral("Головная")}});
        windows.failMain = true;
    }

    ScopedMessageRecorder recorder;
    TDM dm;
    QVERIFY(!dm.DataModuleCreate(windows));
    QVERIFY(windows.opened.isEmpty());
    QCOMPARE(recorder.messages.size(), 1);
    const auto &m = recorder.messages[0];
    QCOMPARE(m.caption, QStringLiteral("Ошибка"));
    QCOMPARE(m.icon, MsgIcon::Error);
    QVERIFY2(m.text.startsWith(QStringLiteral("Ошибка подключения к БД - ")), qPrintable(m.text));
    QVERIFY2(m.text.contains(textContains), qPrintable(m.text));
    QVERIFY(!dm.DBConn.isConnected());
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

    QTest::newRow("okogu skipped, OKOGU imported")
        << list("<I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>А</NAME><okogu>11</okogu></I>\n"
                "<I><ID>2</ID><PARENT_ID>1</PARENT_ID><NAME>Б</NAME><OKOGU>1322500</OKOGU></I>\n")
        << QStringList{"1|1|А|-", "2|1|Б|1322500"} << QString();
    QTest::newRow("names matched without regard to case")
        << list("<I><id>4</id><Parent_Id>4</Parent_Id><name>Четыре</name><Okogu>9</Okogu></I>\n")
        << QStringList{"4|4|Четыре|9"} << QString();
    QTest::newRow("empty element leaves the column empty")
        << list("<I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME/><OKOGU></OKOGU></I>\n")
        << QStringList{"1|1|-|-"} << QString();
    QTest::newRow("no organisations") << list("") << QStringList() << QString();
    QStringEncoder cp1251("windows-1251");
    const QByteArray legacy = cp1251(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<Root><I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>Университет №1</NAME></I></Root>\n"));
    QTest::newRow("windows-1251 file") << legacy << QStringList{"1|1|Университет №1|-"} << QString();

    // Each fault sits in the second organisation: the first must not stay behind.
    const QByteArray first = "<I><ID>1</ID><PARENT_ID>1</PARENT_ID><NAME>А</NAME></I>\n";
    QTest::newRow("element that names no column")
        << list(first + "<I><ID>2</ID><ADDRESS>улица</ADDRESS></I>\n") << QStringList()
        << "<ADDRESS>";
    QTest::newRow("text in an integer column")
        << list(first + "<I><ID>2</ID><OKFS>двенадцать</OKFS></I>\n") << QStringList()
        << "двенадцать";
    QTest::newRow("the same ID twice")
        << list(first + "<I><ID>1</ID><NAME>Снова</NAME></I>\n") << QStringList() << "UNIQUE";
    QTest::newRow("file cut off")
        << QByteArray("<?xml version=\"1.0\"?>\n<Root>\n" + first + "<I><ID>2</ID>") << QStringList()
        << "XML";
    QTest::newRow("nested element in a value")
        << list(first + "<I><ID>2</ID><NAME><b>Б</b></NAME></I>\n") << QStringList() << "XML";
}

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
    TDM dm;
    const bool opened = dm.DataModuleCreate(windows);
    dm.DBConn.disconnect();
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

void TestStartup::shippedSampleList()
{
    // The default database and the organisation list as the build lays them out.
    ProgramFolder folder;
    buildDefaultDatabase(folder.dbPath());
    QVERIFY(QFile::copy(QStringLiteral(QIRA_DIST_DIR "/InfoScriptGenerate.xml"),
                        folder.file(QStringLiteral("InfoScriptGenerate.xml"))));

    ScopedMessageRecorder recorder;
    FakeWindows windows;
    TDM dm;
    QVERIFY(dm.DataModuleCreate(windows));
    QVERIFY2(recorder.messages.isEmpty(), qPrintable(recorder.lastText()));
    QCOMPARE(windows.opened, QStringList{QStringLiteral("main")});

    const QList<Institution> list = loadInstitutions(dm.DBConn);
    QCOMPARE(list.size(), 3);
    QVERIFY(list[0].isHead());
    QCOMPARE(list[1].parentId, list[0].id);
    QCOMPARE(list[2].parentId, list[0].id);
    // The sample's "okogu" elements are left out.
    QVERIFY(dm.DBConn.scalar(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION WHERE OKOGU IS NOT NULL"))
                .toInt() == 0);
    QCOMPARE(dm.DBConn.scalar(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION WHERE INN IS NULL")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
