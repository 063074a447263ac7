// The output commands of the main window: the folder picker with its start
// folders, the backup and restore entries, and the branch-data merge window, all
// driven through their widgets.

#include "support/programfolder.h"
#include "support/urlcatcher.h"
#include "support/modal.h"
#include "support/datarows.h"

#include "core/formglobals.h"
#include "core/messages.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "entry/output_controller.h"
#include "entry/startwindows.h"
#include "entry/uData.h"
#include "entry/uLoadData.h"
#include "exchange/backup.h"
#include "exchange/merge.h"
#include "exchange/ziparchive.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <functional>

using namespace qira;
using namespace qira::test;

namespace {

const QString kPackage = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report><Service><ReportName>dbqira1f</ReportName>"
    "<CodeTemplate>%1</CodeTemplate></Service><Institutions><Institution><ID>2</ID><PARENT_ID>0</PARENT_ID>"
    "<NAME>Филиал новый</NAME></Institution></Institutions><Data><Sections INSTITUTION_ID=\"2\"><Section ID=\"1\">"
    "<Row ID=\"4\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">8,5</Column></Row></Section></Sections></Data>"
    "</Report>\n");

} // namespace

class TestOutputCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void backupThroughThePicker();
    void cancelWritesNothing();
    void restoreFromTheMenu();
    void restoreRefusedKeepsWorking();
    void mergeWindow();
    void mergeWindowRefusesAndKeepsEarlierPackage();

private:
    void start();
    int gr3(int id);

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<ScopedMessageRecorder> recorder;
    std::unique_ptr<TDM> dm;
    WidgetStartWindows windows;
    UrlCatcher urls;
};

void TestOutputCommands::init()
{
    folder = std::make_unique<ProgramFolder>();
    recorder = std::make_unique<ScopedMessageRecorder>();
    folder->write(QStringLiteral("QIRA1.ini"), "[General]\nDbPassword=\nZipPassword=пакет\n");
    buildDefaultDatabase(folder->dbPath());
    Database db(QStringLiteral("seed"));
    db.connect(folder->dbPath());
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет'), "
                           "(2, 1, 'Филиал в Н')"));
    insertRows(db, {{1, 1, 1, 1, 0, {{3, 10}}}, {2, 1, 1, 1, 0, {{3, 20}}}});
    db.disconnect();
    folder->write(QStringLiteral("Temp.txt"), "1\n");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    urls.urls.clear();
    OutputController::setFileChooser({});
    TfrmLoadData::setFileChooser({});
}

void TestOutputCommands::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    OutputController::setFileChooser({});
    TfrmLoadData::setFileChooser({});
    if (frmData)
        frmData->close();
    flushDeletes();
    dm.reset();
    recorder.reset();
    folder.reset();
}

void TestOutputCommands::start()
{
    dm = std::make_unique<TDM>();
    QVERIFY(dm->DataModuleCreate(windows));
    QVERIFY(frmData);
    recorder->clear();
}

int TestOutputCommands::gr3(int id)
{
    return DM->DBConn.scalar(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = ? AND ID_FORM = 2306 AND ID_VO = 1 AND ID_SECTION = 1 AND ID_ROW = 1"), {id}).toInt();
}

void TestOutputCommands::backupThroughThePicker()
{
    start();
    const QString copy = folder->file(QStringLiteral("Copy"));
    QVERIFY(!QFileInfo::exists(copy));
    QAction *entry = frmData->menuAction(QStringLiteral("Создать резервную копию БД"));
    QVERIFY(entry->isEnabled());
    QSignalSpy reloaded(frmData, &TfrmData::sectionReloaded);
    bool seen = false;
    onModal([&](QWidget *w) {
        auto *picker = qobject_cast<TfrmShellTView *>(w);
        QVERIFY(picker);
        seen = true;
        // The start folder was made and is selected; the caption names it.
        QVERIFY(QFileInfo(copy).isDir());
        QCOMPARE(QDir(picker->selectedFolder()).canonicalPath(), QDir(copy).canonicalPath());
        QCOMPARE(picker->windowTitle(), QDir::toNativeSeparators(picker->selectedFolder()));
        QTest::mouseClick(picker->btnOK, Qt::LeftButton);
    });
    entry->trigger();
    QVERIFY(seen);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, captionMessage());
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Information);
    QVERIFY(recorder->messages[0].text.startsWith(
        QStringLiteral("Копия БД сформирована.\r\nПроверьте наличие файла dbqira1.zip в папке\r\n")));
    QVERIFY(QFileInfo::exists(QDir(copy).filePath(QStringLiteral("dbqira1.zip"))));
    QCOMPARE(urls.urls.size(), 1);
    QCOMPARE(QDir(urls.urls[0].toLocalFile()).canonicalPath(), QDir(copy).canonicalPath());
    // The main window works on the database again and reloaded its section.
    QVERIFY(DM->DBConn.isConnected());
    QVERIFY(reloaded.count() >= 1);
    QCOMPARE(gr3(1), 10);
}

void TestOutputCommands::cancelWritesNothing()
{
    start();
    onModal([&](QWidget *w) {
        auto *picker = qobject_cast<TfrmShellTView *>(w);
        QVERIFY(picker);
        QTest::mouseClick(picker->btnClose, Qt::LeftButton);
    });
    frmData->menuAction(QStringLiteral("Создать резервную копию БД"))->trigger();
    QVERIFY(recorder->messages.isEmpty());
    QVERIFY(urls.urls.isEmpty());
    QCOMPARE(QDir(folder->file(QStringLiteral("Copy"))).entryList(QDir::Files), QStringList());
}

void TestOutputCommands::restoreFromTheMenu()
{
    start();
    QTemporaryDir out;
    DM->DBConn.disconnect();
    QVERIFY(exchange::writeBackup(DM->databasePath(), out.path()));
    frmData->DbActivate();
    DM->DBConn.exec(QStringLiteral("UPDATE T_DATA SET GR3 = 99"));

    const QString zip = QDir(out.path()).filePath(QStringLiteral("dbqira1.zip"));
    OutputController::setFileChooser([&](QWidget *) { return zip; });
    QSignalSpy reloaded(frmData, &TfrmData::sectionReloaded);
    QAction *entry = frmData->menuAction(QStringLiteral("Восстановить резервную копию БД"));
    QVERIFY(entry->isEnabled());
    entry->trigger();
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, QStringLiteral("Резервная копия БД восстановлена"));
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Information);
    QVERIFY(DM->DBConn.isConnected());
    QCOMPARE(gr3(1), 10);
    QVERIFY(reloaded.count() >= 1);

    // A name of a file that is not there.
    recorder->clear();
    OutputController::setFileChooser([&](QWidget *) { return QDir(out.path()).filePath(QStringLiteral("нет.zip")); });
    entry->trigger();
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, QStringLiteral("Файл dbqira1.zip не выбран."));
    QVERIFY(DM->DBConn.isConnected());
}

void TestOutputCommands::restoreRefusedKeepsWorking()
{
    start();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(QStringLiteral("dbqira1.zip"));
    exchange::writeSingleEntry(zip, QStringLiteral("dbqira1.mdb"), QByteArray("мусор").repeated(300));
    OutputController::setFileChooser([&](QWidget *) { return zip; });
    frmData->menuAction(QStringLiteral("Восстановить резервную копию БД"))->trigger();
    QCOMPARE(recorder->messages.size(), 2);
    QVERIFY(recorder->messages[0].text.startsWith(exchange::restoreConnectErrorText() + QStringLiteral(" - ")));
    QCOMPARE(recorder->messages[1].text, exchange::restoreTemplateText());
    QVERIFY(DM->DBConn.isConnected());
    QCOMPARE(gr3(2), 20);
}

void TestOutputCommands::mergeWindow()
{
    start();
    QStringEncoder enc("windows-1251");
    const QString zip = folder->file(QStringLiteral("dbqira1f.zip"));
    exchange::writeSingleEntry(zip, QStringLiteral("dbqira1f.xml"), enc.encode(kPackage.arg(FormCode)),
                               QStringLiteral("пакет"));
    TfrmLoadData::setFileChooser([&](QWidget *) { return zip; });
    QAction *entry = frmData->menuAction(QStringLiteral("Загрузить данные филиала"));
    QVERIFY(entry->isEnabled());
    QVERIFY(entry->isVisible());
    QSignalSpy reloaded(frmData, &TfrmData::sectionReloaded);
    bool seen = false;
    onModal([&](QWidget *w) {
        auto *window = qobject_cast<TfrmLoadData *>(w);
        QVERIFY(window);
        seen = true;
        QCOMPARE(window->windowTitle(), QStringLiteral("Объединение данных филиала"));
        QVERIFY(!window->Panel3->isVisible());
        QVERIFY(!window->dxBarButtonReloadDataOU->isEnabled());
        window->dxBarButtonChooseFile->trigger();
        QVERIFY(window->Panel3->isVisible());
        QVERIFY(window->dxBarButtonReloadDataOU->isEnabled());
        QCOMPARE(window->DBGrid_OU_FROM_XML->model()->index(0, 0).data().toString(), QStringLiteral("Филиал новый"));
        window->dxBarButtonReloadDataOU->trigger();
        QVERIFY(window->dxBarButtonReloadDataOU->isEnabled()); // still matched with the same branch
        window->dxBaButtonClose->trigger();
    });
    entry->trigger();
    flushDeletes();
    QVERIFY(seen);
    QCOMPARE(recorder->messages.size(), 2);
    QCOMPARE(recorder->messages[0].text,
             QStringLiteral("В БД уже есть данные по: Филиал в Н\r\nЗаменить его данными: Филиал новый?"));
    QCOMPARE(recorder->messages[1].text, QStringLiteral("Филиал новый заменен в БД"));
    // The main window reconnected and reads the merged data.
    QVERIFY(DM->DBConn.isConnected());
    QVERIFY(reloaded.count() >= 1);
    QCOMPARE(DM->DBConn.scalar(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = 2 AND ID_ROW = 4")).toDouble(), 8.5);
    QCOMPARE(DM->DBConn.scalar(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID = 2")).toInt(), 1);
    QCOMPARE(DM->DBConn.scalar(QStringLiteral("SELECT NAME FROM T_INSTITUTION WHERE ID = 2")).toString(),
             QStringLiteral("Филиал новый"));
}

void TestOutputCommands::mergeWindowRefusesAndKeepsEarlierPackage()
{
    start();
    QStringEncoder enc("windows-1251");
    const QString good = folder->file(QStringLiteral("good.zip"));
    const QString other = folder->file(QStringLiteral("other.zip"));
    const QString outside = folder->file(QStringLiteral("outside.zip"));
    exchange::writeSingleEntry(good, QStringLiteral("dbqira1f.xml"), enc.encode(kPackage.arg(FormCode)),
                               QStringLiteral("пакет"));
    exchange::writeSingleEntry(other, QStringLiteral("dbqira1f.xml"), enc.encode(kPackage.arg("0714380_2018_P")),
                               QStringLiteral("пакет"));
    // A row the form has no place for (section 1 is not split by form of study).
    exchange::writeSingleEntry(outside, QStringLiteral("dbqira1f.xml"),
                               enc.encode(kPackage.arg(FormCode).replace("VO=\"0\"", "VO=\"42\"")),
                               QStringLiteral("пакет"));
    QString chosen;
    TfrmLoadData::setFileChooser([&](QWidget *) { return chosen; });
    onModal([&](QWidget *w) {
        auto *window = qobject_cast<TfrmLoadData *>(w);
        QVERIFY(window);
        chosen = QString(); // Cancel
        window->dxBarButtonChooseFile->trigger();
        chosen = folder->file(QStringLiteral("нет.zip"));
        window->dxBarButtonChooseFile->trigger();
        chosen = good;
        window->dxBarButtonChooseFile->trigger();
        chosen = other;
        window->dxBarButtonChooseFile->trigger();
        chosen = outside;
        window->dxBarButtonChooseFile->trigger();
        // The earlier package stays shown and loadable.
        QVERIFY(window->dxBarButtonReloadDataOU->isEnabled());
        recorder->answers << No;
        window->dxBarButtonReloadDataOU->trigger();
        window->close();
    });
    frmData->menuAction(QStringLiteral("Загрузить данные филиала"))->trigger();
    flushDeletes();
    QCOMPARE(recorder->messages.size(), 4);
    QCOMPARE(recorder->messages[0].text, QStringLiteral("Файл dbqira1f.zip для объединения не выбран."));
    QCOMPARE(recorder->messages[1].text,
             QStringLiteral("Невозможно загрузить данные филиала. Несоответствие версий шаблонов формы"));
    QCOMPARE(recorder->messages[1].icon, MsgIcon::Warning);
    QVERIFY2(recorder->messages[2].text.contains(QStringLiteral("строка 4 раздела 1 (форма обучения 42, код 0) не "
                                                                "предусмотрена формой")),
             qPrintable(recorder->messages[2].text));
    QCOMPARE(recorder->messages[2].icon, MsgIcon::Error);
    QCOMPARE(recorder->messages[3].buttons, MsgButtons(Yes | No));
    QCOMPARE(gr3(2), 20); // No changed nothing
    QVERIFY(DM->DBConn.isConnected());
}

QTEST_MAIN(TestOutputCommands)
#include "tst_outputcommands.moc"
