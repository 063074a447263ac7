// The main window: start sequence, organisation selector, remembered
// organisation, menu bar, and what closing it leaves behind.

#include "support/programfolder.h"
#include "support/urlcatcher.h"
#include "support/datarows.h"

#include "data/dm.h"
#include "core/formglobals.h"
#include "core/messagebox.h"
#include "core/messages.h"
#include "entry/orgselector.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/helpwindow.h"
#include "checks/controldata.h"

#include <QSqlQuery>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

using namespace qira;
using namespace qira::test;

namespace {

// A head organisation 1 with branches 2 and 17, a second head organisation 5,
// and a branch database's own row 999000.
const QList<OrgRow> kOrgs{
    {1, 1, QStringLiteral("Университет")},
    {2, 1, QStringLiteral("Филиал в Н")},
    {5, 5, QStringLiteral("Академия")},
    {17, 1, QStringLiteral("Филиал в К")},
    {999000, 0, QStringLiteral("Свой филиал")},
};

} // namespace

// One object of this class serves all the tests, so the members carry over from one to the next
// and have to be emptied in between. A test first writes a database into the folder, and
// "Temp.txt" if it needs one, then calls start(), and reads the result from the main window, the
// recorder or the files.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void cyrillicFontAvailable();
    void startSequence();
    void menuBar();
    void menuFollowsOrganisation_data();
    void menuFollowsOrganisation();
    void treeOfOrganisations();
    void singleOrganisationHasNoLines();
    void changedOnlyInTheDropDown();
    void reloadsTheChosenOrganisation_data();
    void reloadsTheChosenOrganisation();
    void startOrganisation_data();
    void startOrganisation();
    void rememberedAcrossRuns();
    void namesCleanedAtStart();
    void reconnectFailureIsAWarning();
    void keptThroughAFailedReconnection();
    void lockFileWhileOpen();
    void helpDocuments();
    void barButtonsComeBackToRest();
    void messageBoxShowsTheMessage_data();
    void messageBoxShowsTheMessage();
    void checkGroupRunsOverControlData();

private:
    // Starts the program on the folder's database the way the program does.
    void start();
    void closeWindow();

    // Declared first and reset last: the window and the data module work on files inside it.
    std::unique_ptr<ProgramFolder> folder;
    // Collects the program's messages, so that a test can count them and read caption, icon and
    // text.
    std::unique_ptr<ScopedMessageRecorder> recorder;
    // Empty outside a run. start() fills it and closeWindow() empties it.
    std::unique_ptr<DataModule> dm;
    // Not rebuilt between tests. It gives access to the main window of the current run, and
    // mainWindow() is null once that window has been closed and deleted.
    WidgetStartWindows windows;
};

// Qt Test calls this before each test function and again before each data row, so no file or
// message of an earlier row is seen. No database is made here, because the tests differ in the
// organisations they need.
void TestMainWindow::init()
{
    folder = std::make_unique<ProgramFolder>();
    recorder = std::make_unique<ScopedMessageRecorder>();
}

// Qt Test runs this after a failed test too. The window goes first, since closing it may write
// "Temp.txt" into the folder; the folder goes last.
void TestMainWindow::cleanup()
{
    closeWindow();
    recorder.reset();
    folder.reset();
}

// Needs the database in the folder already. A test that starts a second time calls closeWindow()
// in between, as rememberedAcrossRuns() does, so that two data modules do not overlap on one
// database.
void TestMainWindow::start()
{
    dm = std::make_unique<DataModule>();
    QVERIFY(dm->start(windows));
    QVERIFY(windows.mainWindow());
    QVERIFY(windows.mainWindow()->isVisible());
}

// Ends a run in the program's order: the window is closed, its pending deletion is carried out,
// and then the data module is released. May be called twice: menuBar() has closed the window by
// then, and other tests call this themselves before cleanup() does. The second call finds no
// window and an empty pointer.
void TestMainWindow::closeWindow()
{
    if (windows.mainWindow())
        windows.mainWindow()->close();
    flushDeletes();
    dm.reset();
}

void TestMainWindow::cyrillicFontAvailable()
{
    // Without a font that has Cyrillic, Qt draws boxes and says nothing.
    QWidget probe;
    // Asks the application's font and then a plain widget's own font, because Qt can give widget
    // classes fonts that differ from the application's.
    QVERIFY(QFontMetrics(QApplication::font()).inFont(u'Р'));
    QVERIFY(QFontMetrics(probe.font()).inFont(u'Ж'));
}

void TestMainWindow::startSequence()
{
    // The second argument, 3, comes back as DbType below. Most tests leave it out because they do
    // not look at it.
    folder->makeDatabase(kOrgs, 3);
    start();
    QCOMPARE(windows.mainWindow()->windowTitle(), QStringLiteral("Форма № QIRA-1 (на 1 октября 2019 г.)"));
    // The window state is a set of flags, so the maximised bit is tested alone and not compared
    // with the whole value.
    QVERIFY(windows.mainWindow()->windowState() & Qt::WindowMaximized);
    QCOMPARE(FormId, 2306);
    QCOMPARE(FormCode, QStringLiteral("0714380_2019_P"));
    QCOMPARE(ProgramTitle, QStringLiteral("QIRA-1 (на 1 октября 2019 г.)"));
    QCOMPARE(DbType, 3);
    // A QLocale made without arguments is the program-wide default, so this checks that numbers
    // are written with a decimal comma once the program is up.
    QCOMPARE(QLocale().toString(1.5), QStringLiteral("1,5"));
    QVERIFY(!windows.mainWindow()->protocolPanel->isVisible());
    // A database without a form description still has the eight designed speciality pages.
    QCOMPARE(windows.mainWindow()->sectionTabs->count(), 8);
    QCOMPARE(windows.mainWindow()->sectionTabs->currentIndex(), 0);
    // A start on a sound database says nothing; reconnectFailureIsAWarning() shows the other case.
    QVERIFY(recorder->messages.isEmpty());
}

void TestMainWindow::menuBar()
{
    folder->makeDatabase(kOrgs);
    start();

    // Top-level items in order, with group lines between them.
    QStringList top;
    // Separators are actions too. Writing them as "|" puts the group lines into the comparison:
    // eight captions with seven lines between them make fifteen entries.
    for (QAction *a : windows.mainWindow()->menuBarTools()->actions())
        top << (a->isSeparator() ? QStringLiteral("|") : a->text());
    QCOMPARE(top, (QStringList{"Реквизиты", "|", "Выходной файл", "|", "Сервис", "|", "Печатные формы", "|",
                               "Контроль", "|", "Справка", "|", "Обновление", "|", "Выйти"}));

    // Lists what the menu holds, hidden entries included. That is why "Сформировать данные для
    // головной ОО" is expected under "Сервис" although organisation 1 is current and the entry is
    // hidden.
    auto entries = [&](const QString &menuCaption) {
        QStringList out;
        for (QAction *a : windows.mainWindow()->menuAction(menuCaption)->menu()->actions())
            out << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return out;
    };
    QCOMPARE(entries("Выходной файл"), QStringList{"Сформировать выходной файл"});
    QCOMPARE(entries("Сервис"), (QStringList{"Сформировать данные для головной ОО", "Загрузить данные филиала", "|",
                                             "Создать резервную копию БД", "Восстановить резервную копию БД"}));
    QCOMPARE(entries("Печатные формы"), QStringList{"Отчет"});
    QCOMPARE(entries("Контроль"), QStringList{"Протокол контроля"});
    QCOMPARE(entries("Справка"),
             (QStringList{"Содержание F1", "О Программе", "Указания по заполнению формы QIRA-1"}));

    // Hints repeat the caption except for the update button; every entry works.
    struct Entry {
        // Kept as a plain C string because QVERIFY2 takes one as its message, so that a failure
        // names the entry.
        const char *caption;
        bool enabled;
    };
    const Entry all[] = {
        {"Реквизиты", true}, {"Сформировать выходной файл", true},
        // hidden while a head organisation is current, and a hidden entry cannot be triggered
        {"Сформировать данные для головной ОО", false}, {"Загрузить данные филиала", true},
        {"Создать резервную копию БД", true}, {"Восстановить резервную копию БД", true},
        {"Отчет", true}, {"Протокол контроля", true}, {"Содержание F1", true}, {"О Программе", true},
        {"Указания по заполнению формы QIRA-1", true}, {"Выйти", true}, {"Обновление", true},
    };
    for (const Entry &e : all) {
        QAction *a = windows.mainWindow()->menuAction(QString::fromUtf8(e.caption));
        QVERIFY2(a, e.caption);
        QVERIFY2(a->isEnabled() == e.enabled, e.caption);
        // "Обновление" is left out here because its hint has a text of its own, checked after the
        // loop.
        if (a->text() != QStringLiteral("Обновление"))
            QCOMPARE(a->toolTip(), a->text());
    }
    QCOMPARE(windows.mainWindow()->menuAction("Обновление")->toolTip(), QStringLiteral("Проверить наличие новой версии ПО"));

    // "Выйти" closes the window like the close box.
    windows.mainWindow()->menuAction("Выйти")->trigger();
    // The closed window is deleted later, not inside close(), so the pending deletions have to run
    // before mainWindow() can be expected to be null.
    flushDeletes();
    QVERIFY(!windows.mainWindow());
}

// In kOrgs a head organisation carries its own number in the second field: 1 with 1, 5 with 5.
// Branch 17 carries 1 and the row 999000 carries 0, so neither counts as a head organisation.
void TestMainWindow::menuFollowsOrganisation_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("head");
    QTest::newRow("head organisation") << 1 << true;
    QTest::newRow("other head organisation") << 5 << true;
    QTest::newRow("branch") << 17 << false;
    QTest::newRow("branch database's own row") << 999000 << false;
}

void TestMainWindow::menuFollowsOrganisation()
{
    QFETCH(int, id);
    QFETCH(bool, head);
    folder->makeDatabase(kOrgs);
    start();
    // Start on the other kind, so that the switch is seen.
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(head ? 17 : 1));
    // For id 5 the selector goes 17, then 5; for id 17 it goes 1, then 17. Without the detour, the
    // row for organisation 1 would find the window already in the expected state and prove nothing
    // about the switch.
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(id));
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, id);
    QCOMPARE(windows.mainWindow()->menuAction("Выходной файл")->isVisible(), head);
    QCOMPARE(windows.mainWindow()->menuAction("Загрузить данные филиала")->isVisible(), head);
    // This entry is the counterpart of the two above: a branch prepares data for its head
    // organisation, which in turn loads it.
    QCOMPARE(windows.mainWindow()->menuAction("Сформировать данные для головной ОО")->isVisible(), !head);
    // The bar shows no two group lines side by side.
    QStringList shown;
    for (QAction *a : windows.mainWindow()->menuBarTools()->actions())
        if (a->isVisible())
            shown << (a->isSeparator() ? QStringLiteral("|") : a->text());
    // The list for a head organisation. For a branch, two items from index 2 are taken out,
    // "Выходной файл" and the line after it, which leaves "Реквизиты", "|", "Сервис" and so on.
    // Had just the menu been hidden, two "|" would stand together and the comparison would fail.
    QStringList expected{"Реквизиты", "|", "Выходной файл", "|", "Сервис", "|", "Печатные формы", "|",
                         "Контроль", "|", "Справка", "|", "Обновление", "|", "Выйти"};
    if (!head)
        expected.remove(2, 2);
    QCOMPARE(shown, expected);
    // The tool button of the head-only menu goes with it.
    QWidget *button = windows.mainWindow()->menuBarTools()->widgetForAction(windows.mainWindow()->menuAction("Выходной файл"));
    // Polled, because the button may follow its action only after later events have been handled.
    QTRY_COMPARE(button->isVisible(), head);
}

void TestMainWindow::treeOfOrganisations()
{
    folder->makeDatabase(kOrgs);
    start();
    const QStandardItemModel *model = windows.mainWindow()->institutionSelector->treeModel();
    // Top level: both head organisations and the branch database's own row.
    QStringList top;
    // The database rows come as 1, 2, 5, 17, 999000. Rows 2 and 17 name organisation 1 as their
    // head and move below it. Row 999000 names 0, which is no organisation in the list, and stays
    // at the top.
    for (int r = 0; r < model->rowCount(); ++r)
        top << model->item(r)->text();
    QCOMPARE(top, (QStringList{"Университет", "Академия", "Свой филиал"}));
    QStringList branches;
    for (int r = 0; r < model->item(0)->rowCount(); ++r)
        branches << model->item(0)->child(r)->text();
    QCOMPARE(branches, (QStringList{"Филиал в Н", "Филиал в К"}));
    QCOMPARE(model->item(1)->rowCount(), 0);
    // Branch lines are drawn when there is something to nest; singleOrganisationHasNoLines()
    // checks the opposite.
    QVERIFY(windows.mainWindow()->institutionSelector->tree()->rootIsDecorated());
    // The drop-down shows every node open.
    windows.mainWindow()->institutionSelector->showPopup();
    QVERIFY(windows.mainWindow()->institutionSelector->tree()->isVisible());
    QVERIFY(windows.mainWindow()->institutionSelector->tree()->isExpanded(model->item(0)->index()));
    windows.mainWindow()->institutionSelector->hidePopup();

    // A branch chosen in the drop-down becomes the current organisation and is shown.
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    // The closed selector shows the branch's own name, without the name of its head organisation.
    QCOMPARE(windows.mainWindow()->institutionSelector->currentText(), QStringLiteral("Филиал в К"));
}

void TestMainWindow::changedOnlyInTheDropDown()
{
    folder->makeDatabase(kOrgs);
    start();
    OrgSelector *selector = windows.mainWindow()->institutionSelector;
    QCOMPARE(selector->currentId(), std::optional<int>(1));
    // Created after start(), so that a reload belonging to the start is not counted.
    QSignalSpy reloaded(windows.mainWindow(), &MainWindow::sectionReloaded);

    // Wheel and typing leave the organisation alone; arrow keys open the drop-down.
    QWheelEvent wheel(QPointF(5, 5), selector->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers at once, so the comparison below already sees whatever the wheel did.
    // An angle of -120 is one notch towards the user, which would move an ordinary combo box to
    // its next item.
    QApplication::sendEvent(selector, &wheel);
    QTest::keyClicks(selector, "A");
    QCOMPARE(selector->currentId(), std::optional<int>(1));

    QTest::keyClick(selector, Qt::Key_Down);
    QVERIFY(selector->view()->isVisible());
    // The arrow key has opened the list but chosen nothing yet.
    QCOMPARE(selector->currentId(), std::optional<int>(1));
    // Closing it without a choice changes and reloads nothing.
    QTest::keyClick(selector->view(), Qt::Key_Escape);
    QTRY_VERIFY(!selector->view()->isVisible());
    QCOMPARE(selector->currentId(), std::optional<int>(1));
    QCOMPARE(reloaded.count(), 0);
}

// Both ways of choosing go through the same checks, since keyboard and mouse reach the selector by
// different events.
void TestMainWindow::reloadsTheChosenOrganisation_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("Enter on a node") << false;
    QTest::newRow("click on a node") << true;
}

void TestMainWindow::reloadsTheChosenOrganisation()
{
    QFETCH(bool, byMouse);
    folder->makeDatabase(kOrgs);
    start();
    OrgSelector *selector = windows.mainWindow()->institutionSelector;
    QCOMPARE(selector->currentId(), std::optional<int>(1));

    // The organisation the section is reloaded for is the one current at the reload.
    QList<int> reloadedFor;
    // Records who is current at the moment of the signal. A reload sent before the switch would
    // put the old number in the list, and one with no organisation current would put -1; either
    // breaks the comparison with 17, 5.
    connect(windows.mainWindow(), &MainWindow::sectionReloaded, windows.mainWindow(),
            [&] { reloadedFor << (windows.mainWindow()->currentInstitution() ? windows.mainWindow()->currentInstitution()->id : -1); });
    QSignalSpy changed(windows.mainWindow(), &MainWindow::currentInstitutionChanged);

    // Branch 17 under head organisation 1, then head organisation 5.
    for (int target : {17, 5}) {
        selector->showPopup();
        QVERIFY(selector->view()->isVisible());
        // The search has to be recursive because branch 17 sits below "Университет" and not at the
        // top level. If nothing matches, value(0) gives an invalid index instead of reading past
        // the end, and the next check reports it.
        const QModelIndex node = selector->treeModel()
                                     ->match(selector->treeModel()->index(0, 0), Qt::DisplayRole,
                                             target == 17 ? QStringLiteral("Филиал в К") : QStringLiteral("Академия"),
                                             1, Qt::MatchExactly | Qt::MatchRecursive)
                                     .value(0);
        QVERIFY(node.isValid());
        if (byMouse) {
            // visualRect() answers in the viewport's coordinates, so the click goes to the
            // viewport and not to the view.
            const QRect rect = selector->view()->visualRect(node);
            QVERIFY(rect.isValid());
            QTest::mouseClick(selector->view()->viewport(), Qt::LeftButton, {}, rect.center());
        } else {
            // This just moves the highlight; Enter makes the choice.
            selector->view()->setCurrentIndex(node);
            QTest::keyClick(selector->view(), Qt::Key_Return);
        }
        QTRY_VERIFY(!selector->view()->isVisible());
        QCOMPARE(selector->currentId(), std::optional<int>(target));
    }
    QCOMPARE(reloadedFor, (QList<int>{17, 5}));
    // One change signal for each of the two choices. Neither opening nor closing the list adds
    // one.
    QCOMPARE(changed.count(), 2);
    // The menu follows the new organisation: 5 is a head organisation.
    QVERIFY(windows.mainWindow()->menuAction("Выходной файл")->isVisible());

    // Choosing the current organisation again changes nothing and reloads nothing.
    selector->showPopup();
    // Puts the highlight on the row that is already current, so that Enter confirms organisation 5
    // again.
    selector->view()->setCurrentIndex(selector->view()->currentIndex());
    QTest::keyClick(selector->view(), Qt::Key_Return);
    QTRY_VERIFY(!selector->view()->isVisible());
    QCOMPARE(reloadedFor, (QList<int>{17, 5}));

    // A reconnection keeps the organisation current before it, whatever
    // "Temp.txt" says now, and reloads nothing of its own: whoever reconnects
    // reloads the section afterwards.
    folder->write(QStringLiteral("Temp.txt"), "2");
    windows.mainWindow()->reconnect();
    QCOMPARE(selector->currentId(), std::optional<int>(5));
    QCOMPARE(reloadedFor, (QList<int>{17, 5}));
    // When that organisation is gone, "Temp.txt" decides.
    {
        // A second connection under its own name, kept in a block so that it is gone before the
        // window reconnects.
        Database db(QStringLiteral("remove"));
        db.connect(folder->dbPath());
        db.exec(QStringLiteral("DELETE FROM T_INSTITUTION WHERE ID = 5"));
    }
    windows.mainWindow()->reconnect();
    // Organisation 5 can no longer be found, so the "2" written to "Temp.txt" above comes into
    // effect, still without a reload.
    QCOMPARE(selector->currentId(), std::optional<int>(2));
    QCOMPARE(reloadedFor, (QList<int>{17, 5}));
    QVERIFY(recorder->messages.isEmpty());
}

void TestMainWindow::singleOrganisationHasNoLines()
{
    folder->makeDatabase({{1, 1, QStringLiteral("Университет")}});
    start();
    QVERIFY(!windows.mainWindow()->institutionSelector->tree()->rootIsDecorated());
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, 1);
}

void TestMainWindow::startOrganisation_data()
{
    // Raw bytes, so that a row can hold a line end or text that is not a number exactly as it
    // would stand in the file.
    QTest::addColumn<QByteArray>("temp"); // "<none>": no Temp.txt
    QTest::addColumn<bool>("withOne");
    QTest::addColumn<int>("id");
    QTest::newRow("remembered") << QByteArray("17") << true << 17;
    QTest::newRow("remembered, with a line end") << QByteArray("5\r\n") << true << 5;
    QTest::newRow("no file: organisation 1") << QByteArray("<none>") << true << 1;
    // With organisation 1 taken out, the list begins with 2, so 2 is both the first row and the
    // expected answer.
    QTest::newRow("no file, no organisation 1: first") << QByteArray("<none>") << false << 2;
    QTest::newRow("remembered one is gone: first") << QByteArray("4242") << true << 1;
    QTest::newRow("not a number: first") << QByteArray("abc") << true << 1;
}

void TestMainWindow::startOrganisation()
{
    QFETCH(QByteArray, temp);
    QFETCH(bool, withOne);
    QFETCH(int, id);
    QList<OrgRow> orgs = kOrgs;
    if (!withOne)
        orgs.removeFirst();
    folder->makeDatabase(orgs);
    if (temp != "<none>")
        folder->write(QStringLiteral("Temp.txt"), temp);
    // "Temp.txt" has to be in place by now, because it is consulted during the start.
    start();
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, id);
    QVERIFY(recorder->messages.isEmpty());
}

void TestMainWindow::rememberedAcrossRuns()
{
    folder->makeDatabase(kOrgs);
    start();
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    closeWindow(); // the close box
    // The number stands alone in the file, with no line end. startOrganisation() shows that one
    // with a line end is read as well.
    QCOMPARE(folder->read(QStringLiteral("Temp.txt")), QByteArray("17"));

    start();
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, 17);
    QCOMPARE(windows.mainWindow()->institutionSelector->currentText(), QStringLiteral("Филиал в К"));
}

void TestMainWindow::namesCleanedAtStart()
{
    folder->makeDatabase({{1, 1, QStringLiteral("Универ\r\nситет\t")}});
    start();
    QCOMPARE(windows.mainWindow()->institutionSelector->currentText(), QStringLiteral("Университет"));
    // Read from the table itself: the line break and the tab are removed in the database and not
    // merely on screen. They go without a space in their place, so the two halves join into one
    // word.
    QCOMPARE(folder->rows(QStringLiteral("SELECT NAME FROM T_INSTITUTION"))[0][0].toString(),
             QStringLiteral("Университет"));
}

// The table is dropped before the start, so the first connection already fails part of the way.
// start() still expects success and a visible window: the failure is reported and does not end the
// program.
void TestMainWindow::reconnectFailureIsAWarning()
{
    folder->makeDatabase(kOrgs);
    {
        Database db(QStringLiteral("break"));
        db.connect(folder->dbPath());
        db.exec(QStringLiteral("DROP TABLE T_VO"));
    }
    start();
    QCOMPARE(recorder->messages.size(), 1);
    const auto &m = recorder->messages[0];
    QCOMPARE(m.caption, QStringLiteral("Ошибка"));
    QCOMPARE(m.icon, MsgIcon::Warning);
    QVERIFY2(m.text.startsWith(QStringLiteral("Ошибка подключения к БД - ")), qPrintable(m.text));
    // The fixed beginning of the text is followed by the cause, which has to name the missing
    // table.
    QVERIFY2(m.text.contains(QStringLiteral("T_VO")), qPrintable(m.text));
    // The window stays; the steps after the failing one were not done.
    QVERIFY(windows.mainWindow() && windows.mainWindow()->isVisible());
    QVERIFY(windows.mainWindow()->institutions().isEmpty());
    QCOMPARE(windows.mainWindow()->institutionSelector->count(), 0);
    // With no organisation current, closing writes no "Temp.txt".
    closeWindow();
    QVERIFY(!QFile::exists(folder->file(QStringLiteral("Temp.txt"))));
}

void TestMainWindow::keptThroughAFailedReconnection()
{
    folder->makeDatabase(kOrgs);
    start();
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    // A decoy. If the later reconnection went by the file, organisation 5 would become current
    // instead of 17.
    folder->write(QStringLiteral("Temp.txt"), "5");
    // The file is away for one reconnection: nothing is listed then.
    const QString moved = folder->file(QStringLiteral("elsewhere.mdb"));
    QVERIFY(QFile::rename(folder->dbPath(), moved));
    windows.mainWindow()->reconnect();
    QCOMPARE(recorder->messages.size(), 1);
    // Nothing is current after the failure, so the number 17 has to be kept somewhere other than
    // in the current organisation.
    QVERIFY(!windows.mainWindow()->currentInstitution());
    // Back again, the next reconnection returns to the organisation of before.
    QVERIFY(QFile::rename(moved, folder->dbPath()));
    windows.mainWindow()->reconnect();
    // Still the one message from the failed attempt; the successful one adds none.
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, 17);
}

// The lock file and isInUse() have to agree, both while the program runs and after closeWindow()
// has released the data module.
void TestMainWindow::lockFileWhileOpen()
{
    folder->makeDatabase(kOrgs);
    const QString lock = folder->file(QStringLiteral("dbqira1.ldb"));
    start();
    QVERIFY(QFile::exists(lock));
    QVERIFY(Database::isInUse(folder->dbPath()));
    closeWindow();
    QVERIFY(!QFile::exists(lock));
    QVERIFY(!Database::isInUse(folder->dbPath()));
}

void TestMainWindow::helpDocuments()
{
    folder->makeDatabase(kOrgs);
    start();
    UrlCatcher catcher;
    // From here on, Qt hands "file" addresses to the catcher's "open" slot and not to the system.
    // The handler has to be taken off again before the catcher goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // Looks the window up afresh at each call, because a pointer kept from before would dangle
    // once the window has been closed and deleted.
    auto helpWindow = [this] { return windows.mainWindow()->findChild<HelpContentsWindow *>(); };

    // The entry shows its hot key once: in its caption.
    QAction *contents = windows.mainWindow()->menuAction("Содержание F1");
    // F1 works without being the action's shortcut. Set there, it would be shown a second time
    // beside the caption.
    QVERIFY(contents->shortcut().isEmpty());

    // Missing documents: nothing happens, nothing is said.
    contents->trigger();
    windows.mainWindow()->menuAction("Указания по заполнению формы QIRA-1")->trigger();
    QVERIFY(catcher.urls.isEmpty());
    QVERIFY(!helpWindow());

    // The shipped help document is shown in the program's own window, by the
    // entry and by F1 wherever the focus is.
    QFile shipped(QStringLiteral(QIRA_DIST_DIR "/qira1help.html"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    folder->write(QStringLiteral("qira1help.html"), shipped.readAll());
    // Four bytes are enough, since the file just has to exist: the request to open it ends in the
    // catcher.
    folder->write(QStringLiteral("info.pdf"), "%PDF");
    contents->trigger();
    HelpContentsWindow *window = helpWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    const QString text = window->browser->toPlainText();
    for (const char *part : {"Главное окно", "Команды меню", "Ввод данных", "1 — «да»", "2 — «нет»",
                             "Обмен данными", "Выходной файл", "Резервная копия базы данных"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), part);
    // The totals page of a speciality section is typed into below its derived
    // rows, the appendix rows included: the help must not send the clerk away.
    QVERIFY(!text.contains(QStringLiteral("«Итоговые строки» рассчитывается программой")));
    QVERIFY(text.contains(QStringLiteral("строки справки к разделу")));
    window->close();
    flushDeletes();
    // Closing deletes the help window instead of hiding it, so the F1 check below starts from none
    // and has to create one.
    QVERIFY(!helpWindow());
    windows.mainWindow()->activateWindow();
    // F1 is sent to the section tabs as a user would press it there, which needs the main window
    // to be active first.
    QVERIFY(QTest::qWaitForWindowActive(windows.mainWindow()));
    QTest::keyClick(windows.mainWindow()->sectionTabs, Qt::Key_F1);
    QVERIFY(helpWindow());
    QVERIFY(helpWindow()->isVisible());
    QCOMPARE(windows.mainWindow()->findChildren<HelpContentsWindow *>().size(), 1);

    // The collecting organisation's instructions go to the system's viewer.
    windows.mainWindow()->menuAction("Указания по заполнению формы QIRA-1")->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Exactly one address: the help page, opened twice above, never went to the system's viewer.
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(folder->file(QStringLiteral("info.pdf")))}));
    QVERIFY(recorder->messages.isEmpty());
}

void TestMainWindow::barButtonsComeBackToRest()
{
    folder->makeDatabase(kOrgs);
    start();
    QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
    auto *button = qobject_cast<QToolButton *>(
        windows.mainWindow()->menuBarTools()->widgetForAction(windows.mainWindow()->menuAction(QStringLiteral("Реквизиты"))));
    QVERIFY(button);
    QTest::mouseMove(button);
    QTRY_VERIFY(button->underMouse());
    // The pointer leaves the bar while the command's window is up; the main
    // window is blocked then and hears nothing of it.
    bool seen = false;
    // Set up before the click, because the click does not return while the command's modal window
    // is open. The timer fires inside that window's event loop, moves the pointer to the lower
    // middle of the main window and closes the modal window, which lets the click return.
    QTimer::singleShot(0, [&] {
        QWidget *w = QApplication::activeModalWidget();
        QVERIFY(w);
        seen = true;
        QCursor::setPos(windows.mainWindow()->mapToGlobal(QPoint(windows.mainWindow()->width() / 2, windows.mainWindow()->height() - 20)));
        w->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // A failed check inside the timer leaves just the timer's function. The flag is what tells the
    // test that the window really came up.
    QVERIFY(seen);
    flushDeletes();
    QTest::qWait(50);
    // Looks at the whole bar, since a button other than the clicked one could be left pressed or
    // lit.
    auto atRest = [&] {
        for (QToolButton *b : windows.mainWindow()->menuBarTools()->findChildren<QToolButton *>()) {
            QVERIFY2(!b->isDown(), qPrintable(b->text()));
            QVERIFY2(!b->underMouse(), qPrintable(b->text()));
        }
    };
    atRest();

    // An entry of a drop-down menu whose command opens a window.
    QAction *service = windows.mainWindow()->menuAction(QStringLiteral("Сервис"));
    auto *serviceButton = qobject_cast<QToolButton *>(windows.mainWindow()->menuBarTools()->widgetForAction(service));
    QVERIFY(serviceButton);
    QAction *backup = windows.mainWindow()->menuAction(QStringLiteral("Создать резервную копию БД"));
    seen = false;
    bool picked = false;
    // Two timers, one inside the other, because two things block in turn. The outer one fires
    // while the drop-down menu is open. It sets up the inner one before clicking the entry, as
    // that click may not return until the command's window has been closed.
    QTimer::singleShot(50, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QTimer::singleShot(50, [&] {
            QWidget *w = QApplication::activeModalWidget();
            QVERIFY(w);
            seen = true;
            QCursor::setPos(windows.mainWindow()->mapToGlobal(QPoint(windows.mainWindow()->width() / 2, windows.mainWindow()->height() - 20)));
            w->close();
        });
        picked = true;
        // actionGeometry() is in the menu's own coordinates, so its centre can be clicked
        // directly.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(backup).center());
    });
    QTest::mouseMove(serviceButton);
    QTest::mouseClick(serviceButton, Qt::LeftButton);
    // Polled, because the command's window may appear only after the click on the bar has
    // returned.
    QTRY_VERIFY(seen);
    QVERIFY(picked);
    flushDeletes();
    QTest::qWait(50);
    atRest();
}

void TestMainWindow::messageBoxShowsTheMessage_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<uint>("buttons");
    // The caption of the button to press, so the Russian button texts are checked along with the
    // answer they give. The two question rows offer the same buttons and differ in this, so a
    // fixed answer would fail one of them.
    QTest::addColumn<QString>("press");
    QTest::addColumn<uint>("answer");
    QTest::addColumn<int>("boxIcon");
    QTest::newRow("error, OK") << int(MsgIcon::Error) << uint(Ok) << "OK" << uint(Ok) << int(QMessageBox::Critical);
    QTest::newRow("question, no") << int(MsgIcon::Question) << uint(Yes | No) << "Нет" << uint(No)
                                  << int(QMessageBox::Question);
    QTest::newRow("question, yes") << int(MsgIcon::Question) << uint(Yes | No) << "Да" << uint(Yes)
                                   << int(QMessageBox::Question);
    QTest::newRow("warning, cancel") << int(MsgIcon::Warning) << uint(Ok | Cancel) << "Отмена" << uint(Cancel)
                                     << int(QMessageBox::Warning);
}

void TestMainWindow::messageBoxShowsTheMessage()
{
    QFETCH(int, icon);
    QFETCH(uint, buttons);
    QFETCH(QString, press);
    QFETCH(uint, answer);
    QFETCH(int, boxIcon);

    QString title, text;
    QStringList offered;
    // No message box icon has the value -1, so a box that never appeared fails the comparison.
    int shownIcon = -1;
    // Has to be set up before show(), which does not return until the box is answered.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        shownIcon = int(box->icon());
        QPushButton *target = nullptr;
        for (QAbstractButton *b : box->buttons()) {
            offered << b->text();
            if (b->text() == press)
                target = qobject_cast<QPushButton *>(b);
        }
        // Without the expected button the box is dismissed, so that the test fails on the missing
        // caption instead of waiting for ever.
        if (target)
            target->click();
        else
            box->reject();
    });
    MessageBoxService service;
    const MsgButton result = service.show(QStringLiteral("Сообщение"), MsgIcon(icon),
                                          QStringLiteral("Первая строка.\n\rВторая строка."), buttons);
    QCOMPARE(title, QStringLiteral("Сообщение"));
    // The message's own line break shows as one line break.
    QCOMPARE(text, QStringLiteral("Первая строка.\nВторая строка."));
    QCOMPARE(shownIcon, boxIcon);
    // On failure, prints the captions that were really offered.
    QVERIFY2(offered.contains(press), qPrintable(offered.join(',')));
    QCOMPARE(uint(result), answer);
}

void TestMainWindow::checkGroupRunsOverControlData()
{
    folder->makeDatabase(kOrgs, 3);
    start();
    Database &db = dm->connection();
    // Section 1.1 row 05 must hold the code 1 or 2; 0 is a violation of group 1 only.
    insertRow(db, {17, 0, 1, 5, 0, {{3, 0}}});
    // Empties the error table, so that the counts below start from zero.
    db.exec(QStringLiteral("DELETE FROM T_ERROR"));

    // Without a loaded controlData there is nothing to check.
    windows.mainWindow()->checkGroup(QStringLiteral("17"), FormId, 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ERROR")).toInt(), 0);

    windows.mainWindow()->controlData = std::make_unique<checks::ControlData>(checks::ControlData::load(db, 17, FormId));
    // The violating row is in place and the control data is loaded, yet none of these numbers may
    // report it: 2 and 30 are other groups, 0 and -1 are no group of this row's check.
    for (int group : {0, 2, 30, -1})
        windows.mainWindow()->checkGroup(QStringLiteral("17"), FormId, group);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_ERROR")).toInt(), 0);

    windows.mainWindow()->checkGroup(QStringLiteral("17"), FormId, 1);
    // The inserted row comes back field by field: organisation 17, speciality value 0, section 1,
    // row 5, and 0 again for DIC_VAL. The form number 2306 comes from the FormId passed to
    // checkGroup().
    QSqlQuery q = db.exec(QStringLiteral("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 17);
    QCOMPARE(q.value(1).toInt(), 2306);
    QCOMPARE(q.value(2).toInt(), 0);
    QCOMPARE(q.value(3).toInt(), 1);
    QCOMPARE(q.value(4).toInt(), 5);
    QCOMPARE(q.value(5).toInt(), 0);
    QCOMPARE(q.value(6).toString(), QStringLiteral("Графа 3 строка 05 - проставляется код 1-да или код 2-нет"));
    // The rule's text is stored in Name and the value that broke it in ERR, here 0 in column 3.
    QCOMPARE(q.value(7).toString(), QStringLiteral("Графа 3 строка 05 = 0"));
    // One wrong value makes one error row, and the groups tried before have left none.
    QVERIFY(!q.next());
}

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// below because the class is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
