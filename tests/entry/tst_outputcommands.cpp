// The output commands of the main window: the folder picker with its start
// folders, the backup and restore entries, and the branch-data merge window, all
// driven through their widgets.

#include "support/programfolder.h"
#include "support/urlcatcher.h"
#include "support/modal.h"
#include "support/datarows.h"
#include "support/dbdump.h"
#include "support/filedialogtypes.h"

#include "core/formglobals.h"
#include "core/messages.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "core/qttranslation.h"
#include "core/settings.h"
#include "entry/orgselector.h"
#include "entry/output_controller.h"
#include "entry/packageprogress.h"
#include "entry/protocolview.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/branchmergedialog.h"
#include "exchange/backup.h"
#include "exchange/merge.h"
#include "exchange/packagecommand.h"
#include "exchange/ziparchive.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QScrollBar>
#include <QScreen>
#include <QScopeGuard>
#include <QHeaderView>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <functional>

using namespace qira;
using namespace qira::test;

namespace {

// Drives the output commands through the real main window: a test fills a program folder with
// settings and a small database, starts the data module on it, triggers a menu action found by its
// caption, then reads the recorded messages, the opened folders, the files and the tables. A modal
// window holds the trigger call until it closes, so what must happen inside it is queued
// beforehand with onModal or a polling timer. The folder, recorder and data module are made afresh
// for each test. The start is a separate call, so that a test can first change the database or the
// files the program will read.
const QString kPackage = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report><Service><ReportName>dbqira1f</ReportName>"
    "<CodeTemplate>%1</CodeTemplate></Service><Institutions><Institution><ID>2</ID><PARENT_ID>0</PARENT_ID>"
    "<NAME>Филиал новый</NAME></Institution></Institutions><Data><Sections INSTITUTION_ID=\"2\"><Section ID=\"1\">"
    "<Row ID=\"4\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">8,5</Column></Row></Section></Sections></Data>"
    "</Report>\n");

} // namespace

// Qt Test runs the private slots as tests, except init, cleanup and the _data functions, and calls
// init and cleanup around each test and each data row. The helpers stand under plain private so
// that they are not taken for tests.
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
    void mergeWindowRefusesTooLongField();
    void mergeWindowShowsItsFieldsWhole();
    void ministryPackageShowsItsProgress();
    void refusedPrecheckShowsItsProgressToo();
    void noProgressWindowUnderAMessage_data();
    void noProgressWindowUnderAMessage();
    void passingPrecheckTakesAnOldProtocolAway();
    void missingZipPasswordIsToldFirst();
    void pickerShowsItsStartFolder();
    void restoreFilterNamesTheArchiveOnce();
    void fileDialogsNameTypesInRussian();
    void menuEntriesHaveTheirComponentNames();

private:
    void start();
    int gr3(int id);
    // A head organisation (1) with data in every section that must be filled,
    // and count branches from 1001 with data of their own.
    void addOrganisations(int count);

    // Made first and released last, since the database file, the settings and the output folders
    // used by the others lie in it.
    std::unique_ptr<ProgramFolder> folder;
    // Takes the messages instead of the screen. A test that wants a particular reply to a question
    // puts it in answers before the question comes up.
    std::unique_ptr<ScopedMessageRecorder> recorder;
    std::unique_ptr<DataModule> dm;
    // One object serves the whole run, unlike the three pointers above, so cleanup has to close
    // the main window it holds before the next test starts another.
    WidgetStartWindows windows;
    // Receives the folders that a command asks the desktop to open. It also outlives the single
    // test, which is why init empties it.
    UrlCatcher urls;
};

// Builds the state that start() reads: settings, database and selected organisation must be on
// disk before the data module is created. Organisation 1 is its own parent and so the head
// organisation; 2 names 1 as parent and is its branch.
void TestOutputCommands::init()
{
    folder = std::make_unique<ProgramFolder>();
    recorder = std::make_unique<ScopedMessageRecorder>();
    // The merge tests pack their archives with this same ZIP password; change it here and their
    // packages no longer match the settings.
    folder->write(QStringLiteral("QIRA1.ini"), "[General]\nDbPassword=\nZipPassword=пакет\n");
    buildDefaultDatabase(folder->dbPath());
    Database db(QStringLiteral("seed"));
    db.connect(folder->dbPath());
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет'), "
                           "(2, 1, 'Филиал в Н')"));
    // The values run organisation, form of study, section, row, a further key left at 0, then
    // column and value: column 3 is GR3, so organisation 1 gets 10 and organisation 2 gets 20 in
    // the cell that gr3() reads.
    insertRows(db, {{1, 1, 1, 1, 0, {{3, 10}}}, {2, 1, 1, 1, 0, {{3, 20}}}});
    // The seeding connection is given up here, before the program opens the same file through its
    // own.
    db.disconnect();
    // The number is the organisation the program starts on. It decides which package command
    // applies: 1 gives the ministry's file, a branch's number the data for the head organisation.
    folder->write(QStringLiteral("Temp.txt"), "1\n");
    // Without the handler a successful backup would open a real file manager on the machine that
    // runs the tests. Qt calls the named slot of the object with the URL.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    urls.urls.clear();
    // The choosers belong to the classes, not to a window, so one set by an earlier test would
    // still be in force. An empty function brings back the real file dialog.
    OutputController::setFileChooser({});
    BranchMergeDialog::setFileChooser({});
}

// Runs after a failed test too, so it can't assume how far the test came. The order matters: the
// window goes before the data module whose connection it works on, and the folder goes last, when
// nothing should hold its database open any more.
void TestOutputCommands::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    OutputController::setFileChooser({});
    BranchMergeDialog::setFileChooser({});
    // There is no main window when a test never called start(), as the one that shows the folder
    // picker alone.
    if (windows.mainWindow())
        windows.mainWindow()->close();
    // Closed windows may still wait for their deferred deletion; they are dealt with while the
    // data module exists.
    flushDeletes();
    dm.reset();
    recorder.reset();
    folder.reset();
}

// Call it after the last change to the database, Temp.txt or the settings file that the program
// should see at its start.
void TestOutputCommands::start()
{
    dm = std::make_unique<DataModule>();
    QVERIFY(dm->start(windows));
    QVERIFY(windows.mainWindow());
    // Messages from the start itself are dropped, so that the tests can count theirs from zero.
    recorder->clear();
}

// Reads the one cell that init seeds for an organisation, so 10 for organisation 1 and 20 for
// organisation 2 mean that its data is as it was. It asks through the program's own connection and
// thereby also shows that this connection works after a command.
int TestOutputCommands::gr3(int id)
{
    return dm->connection().scalar(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = ? AND ID_FORM = 2306 AND ID_VO = 1 AND ID_SECTION = 1 AND ID_ROW = 1"), {id}).toInt();
}

// Follows a backup from the menu to the opened folder. The target folder doesn't exist beforehand,
// which proves that the command makes it.
void TestOutputCommands::backupThroughThePicker()
{
    start();
    const QString copy = folder->file(QStringLiteral("Copy"));
    QVERIFY(!QFileInfo::exists(copy));
    QAction *entry = windows.mainWindow()->menuAction(QStringLiteral("Создать резервную копию БД"));
    QVERIFY(entry->isEnabled());
    // The spy has to be connected before the trigger, since the reload happens inside that call.
    QSignalSpy reloaded(windows.mainWindow(), &MainWindow::sectionReloaded);
    bool seen = false;
    // Queued before the trigger because that call doesn't return while the picker is open. The
    // click on OK comes last: it ends the picker, and the checks before it need the dialog still
    // up.
    onModal([&](QWidget *w) {
        auto *picker = qobject_cast<FolderPickerDialog *>(w);
        QVERIFY(picker);
        seen = true;
        // The start folder was made and is selected; the caption names it.
        QVERIFY(QFileInfo(copy).isDir());
        // Canonical paths are compared because the temporary folder may be reached through a link,
        // and the same folder would then have two spellings.
        QCOMPARE(QDir(picker->selectedFolder()).canonicalPath(), QDir(copy).canonicalPath());
        QCOMPARE(picker->windowTitle(), QDir::toNativeSeparators(picker->selectedFolder()));
        QTest::mouseClick(picker->okButton, Qt::LeftButton);
    });
    entry->trigger();
    // A check that fails inside the handler leaves only the handler, and a handler that never ran
    // checks nothing; the flag tells that the picker did come up.
    QVERIFY(seen);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, captionMessage());
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Information);
    // Only the beginning is compared, as the text goes on with the path of the temporary folder,
    // which differs from run to run.
    QVERIFY(recorder->messages[0].text.startsWith(
        QStringLiteral("Копия БД сформирована.\r\nПроверьте наличие файла dbqira1.zip в папке\r\n")));
    QVERIFY(QFileInfo::exists(QDir(copy).filePath(QStringLiteral("dbqira1.zip"))));
    QCOMPARE(urls.urls.size(), 1);
    QCOMPARE(QDir(urls.urls[0].toLocalFile()).canonicalPath(), QDir(copy).canonicalPath());
    // The main window works on the database again and reloaded its section.
    QVERIFY(dm->connection().isConnected());
    QVERIFY(reloaded.count() >= 1);
    QCOMPARE(gr3(1), 10);
}

// Cancelling is silent: no message, no folder opened and no archive.
void TestOutputCommands::cancelWritesNothing()
{
    start();
    onModal([&](QWidget *w) {
        auto *picker = qobject_cast<FolderPickerDialog *>(w);
        QVERIFY(picker);
        QTest::mouseClick(picker->closeButton, Qt::LeftButton);
    });
    windows.mainWindow()->menuAction(QStringLiteral("Создать резервную копию БД"))->trigger();
    QVERIFY(recorder->messages.isEmpty());
    QVERIFY(urls.urls.isEmpty());
    // Only files are looked for. The Copy folder itself may be there, because the picker makes its
    // start folder before the user has decided anything.
    QCOMPARE(QDir(folder->file(QStringLiteral("Copy"))).entryList(QDir::Files), QStringList());
}

// Makes a backup, spoils the data, restores through the menu and expects the old value back. The
// second half gives the same entry a file name that leads nowhere.
void TestOutputCommands::restoreFromTheMenu()
{
    start();
    QTemporaryDir out;
    // The copy is taken with the program's connection closed, and the window reconnects
    // afterwards, so that the menu command starts from a normal running state.
    dm->connection().disconnect();
    QVERIFY(exchange::writeBackup(dm->databasePath(), out.path(), FormId));
    windows.mainWindow()->reconnect();
    // There is no WHERE, so the seeded 10 becomes 99 as well. Reading 10 later can then only come
    // from the archive.
    dm->connection().exec(QStringLiteral("UPDATE T_DATA SET GR3 = 99"));

    const QString zip = QDir(out.path()).filePath(QStringLiteral("dbqira1.zip"));
    // The function stands in for the file dialog and returns its result: a path for a chosen file,
    // an empty string for Cancel.
    OutputController::setFileChooser([&](QWidget *) { return zip; });
    QSignalSpy reloaded(windows.mainWindow(), &MainWindow::sectionReloaded);
    QAction *entry = windows.mainWindow()->menuAction(QStringLiteral("Восстановить резервную копию БД"));
    QVERIFY(entry->isEnabled());
    entry->trigger();
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, QStringLiteral("Резервная копия БД восстановлена"));
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Information);
    QVERIFY(dm->connection().isConnected());
    QCOMPARE(gr3(1), 10);
    QVERIFY(reloaded.count() >= 1);

    // A name of a file that is not there.
    recorder->clear();
    // A path to a missing file is answered with a message, whereas a cancelled dialog says
    // nothing, as restoreFilterNamesTheArchiveOnce checks. The connection must survive this
    // refusal too.
    OutputController::setFileChooser([&](QWidget *) { return QDir(out.path()).filePath(QStringLiteral("нет.zip")); });
    entry->trigger();
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, QStringLiteral("Файл dbqira1.zip не выбран."));
    QVERIFY(dm->connection().isConnected());
}

// A restore that can't use its archive must leave the running database in place and connected.
void TestOutputCommands::restoreRefusedKeepsWorking()
{
    start();
    QTemporaryDir out;
    const QString zip = QDir(out.path()).filePath(QStringLiteral("dbqira1.zip"));
    // The archive and its entry have the expected names, so the command gets past those and fails
    // on the content, which is no database.
    exchange::writeSingleEntry(zip, QStringLiteral("dbqira1.mdb"), QByteArray("мусор").repeated(300));
    OutputController::setFileChooser([&](QWidget *) { return zip; });
    windows.mainWindow()->menuAction(QStringLiteral("Восстановить резервную копию БД"))->trigger();
    // Two messages in this order: first the failed connection, with its detail after the dash,
    // then the statement about the template. The detail is left out of the comparison.
    QCOMPARE(recorder->messages.size(), 2);
    QVERIFY(recorder->messages[0].text.startsWith(exchange::restoreConnectErrorText() + QStringLiteral(" - ")));
    QCOMPARE(recorder->messages[1].text, exchange::restoreTemplateText());
    QVERIFY(dm->connection().isConnected());
    // The value seeded for the branch is still there, so the old file was neither replaced nor
    // damaged.
    QCOMPARE(gr3(2), 20);
}

// Loads a branch's package over a branch that already exists with the same number 2. The package
// brings a new name and one row, and both must replace what init seeded.
void TestOutputCommands::mergeWindow()
{
    start();
    QStringEncoder enc("windows-1251");
    const QString zip = folder->file(QStringLiteral("dbqira1f.zip"));
    // The XML declares windows-1251, so the text has to be encoded that way before it is packed;
    // the Cyrillic name would otherwise be misread. FormCode fills the template code, which must
    // match the program's for the package to be accepted.
    exchange::writeSingleEntry(zip, QStringLiteral("dbqira1f.xml"), enc.encode(kPackage.arg(FormCode)),
                               QStringLiteral("пакет"));
    BranchMergeDialog::setFileChooser([&](QWidget *) { return zip; });
    QAction *entry = windows.mainWindow()->menuAction(QStringLiteral("Загрузить данные филиала"));
    QVERIFY(entry->isEnabled());
    QVERIFY(entry->isVisible());
    QSignalSpy reloaded(windows.mainWindow(), &MainWindow::sectionReloaded);
    bool seen = false;
    onModal([&](QWidget *w) {
        auto *window = qobject_cast<BranchMergeDialog *>(w);
        QVERIFY(window);
        seen = true;
        QCOMPARE(window->windowTitle(), QStringLiteral("Объединение данных филиала"));
        // Before a package is chosen there is nothing to show and nothing to load; choosing a good
        // one turns both on.
        QVERIFY(!window->packagePanel->isVisible());
        QVERIFY(!window->loadAction->isEnabled());
        window->chooseFileAction->trigger();
        QVERIFY(window->packagePanel->isVisible());
        QVERIFY(window->loadAction->isEnabled());
        QCOMPARE(window->packageGrid->model()->index(0, 0).data().toString(), QStringLiteral("Филиал новый"));
        // Asks whether to replace the branch. No reply is queued, and the recorder's own answer
        // lets the replacement go ahead; the refusal is tested in
        // mergeWindowRefusesAndKeepsEarlierPackage, which queues No.
        window->loadAction->trigger();
        QVERIFY(window->loadAction->isEnabled()); // still matched with the same branch
        window->closeAction->trigger();
    });
    entry->trigger();
    // The merge window is cleared away before the results are read.
    flushDeletes();
    QVERIFY(seen);
    QCOMPARE(recorder->messages.size(), 2);
    QCOMPARE(recorder->messages[0].text,
             QStringLiteral("В БД уже есть данные по: Филиал в Н\r\nЗаменить его данными: Филиал новый?"));
    QCOMPARE(recorder->messages[1].text, QStringLiteral("Филиал новый заменен в БД"));
    // The main window reconnected and reads the merged data.
    QVERIFY(dm->connection().isConnected());
    QVERIFY(reloaded.count() >= 1);
    // The package writes the number with a decimal comma, 8,5, and it must arrive as 8.5 and not
    // be cut to 8.
    QCOMPARE(dm->connection().scalar(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = 2 AND ID_ROW = 4")).toDouble(), 8.5);
    // The branch had one row, row 1 with 20, and the package brings row 4. A count of 1 shows that
    // the old rows were removed rather than the new one added beside them.
    QCOMPARE(dm->connection().scalar(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID = 2")).toInt(), 1);
    QCOMPARE(dm->connection().scalar(QStringLiteral("SELECT NAME FROM T_INSTITUTION WHERE ID = 2")).toString(),
             QStringLiteral("Филиал новый"));
}

// The branch a package brings is told by its details: every title and every
// field of the grid is in sight whole, short ones on one line, the name, the
// address and the position wrapped between words, with no scrolling sideways.
void TestOutputCommands::mergeWindowShowsItsFieldsWhole()
{
    // The package gets long and short values for the remaining fields by widening the NAME
    // element, so the wrapping is tried on realistic text.
    start();
    QStringEncoder enc("windows-1251");
    const QString zip = folder->file(QStringLiteral("dbqira1f.zip"));
    QString package = kPackage.arg(FormCode);
    package.replace(QStringLiteral("<NAME>Филиал новый</NAME>"),
                    QStringLiteral("<NAME>Филиал федерального государственного бюджетного образовательного учреждения "
                                   "высшего образования в г. Нефтекамске</NAME><OKPO>02069204</OKPO>"
                                   "<POST>452680, Республика Башкортостан, г. Нефтекамск, ул. Трактовая, д. 1</POST>"
                                   "<Responsible_Position>Заместитель директора по учебной работе</Responsible_Position>"
                                   "<Responsible_Fio>Константинопольская Александра Вячеславовна</Responsible_Fio>"
                                   "<Responsible_Tel>+7 (34783) 2-43-19, доб. 105</Responsible_Tel>"
                                   "<Data>2019-10-01</Data>"));
    exchange::writeSingleEntry(zip, QStringLiteral("dbqira1f.xml"), enc.encode(package), QStringLiteral("пакет"));
    BranchMergeDialog::setFileChooser([&](QWidget *) { return zip; });
    bool seen = false;
    onModal([&](QWidget *w) {
        auto *window = qobject_cast<BranchMergeDialog *>(w);
        QVERIFY(window);
        seen = true;
        // A failing check returns from this handler at once. Without the guard the modal window
        // would then stay open and the trigger below would never come back.
        auto closed = qScopeGuard([window] { window->closeAction->trigger(); });
        window->chooseFileAction->trigger();
        QVERIFY(window->packagePanel->isVisible());
        // Lets the layout and the column widths settle, because the checks that follow measure
        // real pixels.
        QApplication::processEvents();
        QTableView *grid = window->packageGrid;
        QAbstractItemModel *model = grid->model();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("02069204"));
        const QFontMetrics fm(grid->font());
        // The header draws the titles of selected columns in bold, which is wider, so the room is
        // measured for that case.
        QFont bold = grid->horizontalHeader()->font(); // the titles of the selected row
        bold.setBold(true);
        const QFontMetrics titleFm(bold);
        // The space a cell keeps free of text: the style's margin plus one pixel, on both sides. A
        // style that answers 2 gives 2 * (2 + 1) = 6 pixels.
        const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString title = model->headerData(c, Qt::Horizontal).toString();
            const QString text = model->index(0, c).data().toString();
            const QString name = title + QStringLiteral(": ") + text;
            // In sight: nothing of the column is past the grid's right edge.
            QVERIFY2(grid->columnViewportPosition(c) >= 0, qPrintable(name));
            QVERIFY2(grid->columnViewportPosition(c) + grid->columnWidth(c) <= grid->viewport()->width(), qPrintable(name));
            QVERIFY2(titleFm.horizontalAdvance(title) + margin <= grid->columnWidth(c), qPrintable(name));
            // Whole: wrapped between words, its lines fit the row's height.
            const int room = grid->columnWidth(c) - margin;
            // Word wrap doesn't break inside a word. One that is too long would stick out sideways
            // without making the text any higher, so the height check below could not notice it.
            for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                QVERIFY2(fm.horizontalAdvance(word) <= room, qPrintable(name));
            // The rectangle has the cell's width but far more height than needed, so the result
            // tells how high the wrapped text really is.
            const QRect lines = fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text);
            QVERIFY2(lines.height() <= grid->rowHeight(0), qPrintable(name));
        }
        for (int c : {1, 6}) // ОКПО and Дата: one line each
            QVERIFY2(fm.horizontalAdvance(model->index(0, c).data().toString()) + margin <= grid->columnWidth(c),
                     qPrintable(model->index(0, c).data().toString()));
        // The whole row must also fit downwards, not just across.
        QVERIFY(grid->rowViewportPosition(0) + grid->rowHeight(0) <= grid->viewport()->height());
        QVERIFY(!grid->horizontalScrollBar()->isVisible());
        // The pictures are an extra for looking at the result by eye; they are saved only when the
        // variable names a folder, and no check depends on them.
        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR")) {
            const QDir shots(qEnvironmentVariable("QIRA_SHOT_DIR"));
            window->grab().save(shots.filePath(QStringLiteral("merge-window.png")));
            // The offscreen platform has no real screen to photograph. Elsewhere the short wait
            // gives the window system time to paint before the whole screen is taken.
            if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
                QTest::qWait(200);
                const QSize screen = window->screen()->size();
                window->screen()->grabWindow(0).save(
                    shots.filePath(QStringLiteral("merge-window-%1x%2.png").arg(screen.width()).arg(screen.height())));
            }
        }
    });
    windows.mainWindow()->menuAction(QStringLiteral("Загрузить данные филиала"))->trigger();
    flushDeletes();
    QVERIFY(seen);
    // Choosing a good package and closing the window without loading asks and reports nothing.
    QVERIFY(recorder->messages.isEmpty());
}

// The window reads the package through its own steps: a field longer than its
// column refuses it there too, before any question, and nothing is written.
void TestOutputCommands::mergeWindowRefusesTooLongField()
{
    start();
    QStringEncoder enc("windows-1251");
    const QString zip = folder->file(QStringLiteral("dbqira1f.zip"));
    // The OKPO value has nine digits where the column takes eight, the smallest excess that must
    // be refused.
    exchange::writeSingleEntry(
        zip, QStringLiteral("dbqira1f.xml"),
        enc.encode(kPackage.arg(FormCode).replace(QStringLiteral("<NAME>Филиал новый</NAME>"),
                                                  QStringLiteral("<NAME>Филиал новый</NAME><OKPO>123456789</OKPO>"))),
        QStringLiteral("пакет"));
    BranchMergeDialog::setFileChooser([&](QWidget *) { return zip; });
    // The whole content is taken as text before and after, so a change in any dumped table would
    // show, not just one in the branch's rows.
    const QString before = qira::test::dump(dm->connection());
    // loadable starts as true, the wrong result, so the check below can't pass unless the handler
    // really read the button.
    bool seen = false, loadable = true;
    onModal([&](QWidget *w) {
        auto *window = qobject_cast<BranchMergeDialog *>(w);
        QVERIFY(window);
        seen = true;
        // Refused as soon as it is read, as a row outside the form is: nothing to load.
        window->chooseFileAction->trigger();
        // Kept in a variable because the window is gone by the time the test looks at it.
        loadable = window->loadAction->isEnabled();
        window->closeAction->trigger();
    });
    windows.mainWindow()->menuAction(QStringLiteral("Загрузить данные филиала"))->trigger();
    flushDeletes();
    QVERIFY(seen);
    QVERIFY(!loadable);
    // Exactly one message means that the question about replacing the branch was never asked.
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Error);
    QCOMPARE(recorder->messages[0].text, QStringLiteral("Пакет филиала не принят, данные БД не изменены - значение "
                                                        "поля <OKPO> длиннее 8 символов"));
    QCOMPARE(qira::test::dump(dm->connection()), before);
}

// Puts seven choices through one open window. Cancel, the good package and the foreign one say
// nothing; the missing file, the other template, the row outside the form and the empty package
// give messages 0 to 3. The question on loading is message 4, five in all.
void TestOutputCommands::mergeWindowRefusesAndKeepsEarlierPackage()
{
    start();
    QStringEncoder enc("windows-1251");
    const QString good = folder->file(QStringLiteral("good.zip"));
    const QString other = folder->file(QStringLiteral("other.zip"));
    const QString outside = folder->file(QStringLiteral("outside.zip"));
    exchange::writeSingleEntry(good, QStringLiteral("dbqira1f.xml"), enc.encode(kPackage.arg(FormCode)),
                               QStringLiteral("пакет"));
    // Same content with another template code, so the version check is the one thing that can
    // refuse it.
    exchange::writeSingleEntry(other, QStringLiteral("dbqira1f.xml"), enc.encode(kPackage.arg("0714380_2018_P")),
                               QStringLiteral("пакет"));
    // A row the form has no place for (section 1 is not split by form of study).
    exchange::writeSingleEntry(outside, QStringLiteral("dbqira1f.xml"),
                               enc.encode(kPackage.arg(FormCode).replace("VO=\"0\"", "VO=\"42\"")),
                               QStringLiteral("пакет"));
    // No organisation at all, as the branch writer writes a branch without data.
    const QString empty = folder->file(QStringLiteral("empty.zip"));
    exchange::writeSingleEntry(
        empty, QStringLiteral("dbqira1f.xml"),
        enc.encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report>\n  <Service>\n"
                                  "    <ReportName>dbqira1f</ReportName>\n    <CodeTemplate>%1</CodeTemplate>\n"
                                  "  </Service>\n  <Institutions/>\n  <Data/>\n</Report>\n")
                       .arg(FormCode)),
        QStringLiteral("пакет"));
    // The same row under an organisation the window does not import refuses nothing.
    const QString foreign = folder->file(QStringLiteral("foreign.zip"));
    // The package holds a single closing Sections tag, so the replacement adds one second block,
    // for organisation 555, and leaves the block of organisation 2 as it was.
    exchange::writeSingleEntry(
        foreign, QStringLiteral("dbqira1f.xml"),
        enc.encode(kPackage.arg(FormCode).replace(
            "</Sections>", "</Sections><Sections INSTITUTION_ID=\"555\"><Section ID=\"1\"><Row ID=\"4\" "
                           "VO=\"42\" DIC_VAL=\"0\"/></Section></Sections>")),
        QStringLiteral("пакет"));
    QString chosen;
    int rowsAfterEmpty = -1;
    // The chooser reads chosen anew at each call, so the handler picks the next file by setting
    // the variable before it triggers the action.
    BranchMergeDialog::setFileChooser([&](QWidget *) { return chosen; });
    onModal([&](QWidget *w) {
        auto *window = qobject_cast<BranchMergeDialog *>(w);
        QVERIFY(window);
        chosen = QString(); // Cancel
        window->chooseFileAction->trigger();
        chosen = folder->file(QStringLiteral("нет.zip"));
        window->chooseFileAction->trigger();
        chosen = good;
        window->chooseFileAction->trigger();
        chosen = other;
        window->chooseFileAction->trigger();
        chosen = outside;
        window->chooseFileAction->trigger();
        chosen = empty;
        window->chooseFileAction->trigger();
        // Read while the window is open and compared later. The start value -1 can't be mistaken
        // for a real row count; 1 means that the good package is still in the grid after three
        // refusals.
        rowsAfterEmpty = window->packageGrid->model()->rowCount();
        // The earlier package stays shown and loadable.
        QVERIFY(window->loadAction->isEnabled());
        chosen = foreign;
        window->chooseFileAction->trigger();
        QVERIFY(window->loadAction->isEnabled());
        // Queued before the load, because the question is asked and answered inside that call.
        recorder->answers << No;
        window->loadAction->trigger();
        window->close();
    });
    windows.mainWindow()->menuAction(QStringLiteral("Загрузить данные филиала"))->trigger();
    flushDeletes();
    QCOMPARE(recorder->messages.size(), 5);
    QCOMPARE(recorder->messages[0].text, QStringLiteral("Файл dbqira1f.zip для объединения не выбран."));
    QCOMPARE(recorder->messages[1].text,
             QStringLiteral("Невозможно загрузить данные филиала. Несоответствие версий шаблонов формы"));
    QCOMPARE(recorder->messages[1].icon, MsgIcon::Warning);
    // The refused row is named by its keys: row 4 of section 1 with code 0 comes from the template
    // text, and 42 is the form of study put in place of 0.
    QVERIFY2(recorder->messages[2].text.contains(QStringLiteral("строка 4 раздела 1 (форма обучения 42, код 0) не "
                                                                "предусмотрена формой")),
             qPrintable(recorder->messages[2].text));
    QCOMPARE(recorder->messages[2].icon, MsgIcon::Error);
    QVERIFY2(recorder->messages[3].text.startsWith(QStringLiteral("Пакет филиала не прочитан: в пакете нет ни одной "
                                                                  "организации")),
             qPrintable(recorder->messages[3].text));
    QCOMPARE(recorder->messages[3].icon, MsgIcon::Error);
    QCOMPARE(rowsAfterEmpty, 1);
    QCOMPARE(recorder->messages[4].buttons, MsgButtons(Yes | No));
    QCOMPARE(gr3(2), 20); // No changed nothing
    QVERIFY(dm->connection().isConnected());
}

// Works on the file through a connection of its own, so the tests call it before start(). With a
// count of 3 it adds branches 1001, 1002 and 1003, each with one row whose value is its running
// number 1, 2 or 3. Together with the two seeded organisations that makes 5.
void TestOutputCommands::addOrganisations(int count)
{
    Database db(QStringLiteral("many"));
    db.connect(folder->dbPath());
    // One transaction for all the inserts: they are written together, and a hundred branches don't
    // cost a commit each.
    db.transaction([&] {
        for (const int section : {1, 4, 21})
            putRow(db, {1, 0, section, 1, 0, {{3, 1}}});
        for (int i = 0; i < count; ++i) {
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, 1, ?)"),
                    {1001 + i, QStringLiteral("Филиал %1").arg(i + 1)});
            insertRow(db, {1001 + i, 1, 1, 1, 0, {{3, double(i + 1)}}});
        }
    });
}

namespace {

// What the progress display showed while a command ran, looked at every time the
// command lets the window repaint.
struct ProgressWatch {
    // With interval 0 the timer fires whenever the event loop gets a turn, so it sees the display
    // at the moments when the command lets events through.
    QTimer timer;
    // The stage texts in the order they appeared. A text is added only when it differs from the
    // last one, so a long stage counts once, but a stage that came back would be listed again.
    QStringList stages;
    int maxSteps = 0;
    int maxValue = 0;
    // How many looks found the display on screen, which is not the number of steps. Zero means it
    // was never seen, and then the other fields still hold their start values.
    int seen = 0;
    // Turns false for good at the first look where the display is not the active modal window. It
    // is also true when nothing was seen, so it says something only together with the stages or
    // the count.
    bool alwaysModal = true;
    // Turns true for good once any button is found in the display, which is meant to offer no way
    // to interrupt the command.
    bool hadButtons = false;

    // Keeps a pointer to the start windows, so they must outlive the watch. The main window and
    // its display are looked up afresh at each tick, since the display exists only while a command
    // runs.
    explicit ProgressWatch(const WidgetStartWindows &windows)
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, start = &windows] {
            MainWindow *window = start->mainWindow();
            PackageProgressDialog *d = window ? window->output().progressDialog() : nullptr;
            if (!d || !d->isVisible())
                return;
            ++seen;
            if (stages.isEmpty() || stages.last() != d->stageText())
                stages << d->stageText();
            maxSteps = std::max(maxSteps, d->maximum());
            maxValue = std::max(maxValue, d->value());
            alwaysModal = alwaysModal && QApplication::activeModalWidget() == d && d->isModal();
            hadButtons = hadButtons || !d->findChildren<QAbstractButton *>().isEmpty();
        });
        timer.start();
    }
};

// Answers the folder picker with OK once it is up (the progress display may be
// the modal window before it).
struct PickerAnswer {
    QTimer timer;
    // Stays false if no picker ever came up, which is how the tests prove that a command stopped
    // before asking for a folder.
    bool answered = false;
    // Pass false to cancel the picker instead of accepting it. One object answers one picker; a
    // second command needs another object.
    explicit PickerAnswer(bool ok = true)
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, ok] {
            // Until the picker is the active modal window the cast gives null and the timer simply
            // tries again, so the progress display in front of it does no harm.
            auto *picker = qobject_cast<FolderPickerDialog *>(QApplication::activeModalWidget());
            if (!picker || answered)
                return;
            // Marked and stopped before the click, because the click closes the picker and lets
            // the command go on; a later tick must not click a second time.
            answered = true;
            timer.stop();
            QTest::mouseClick(ok ? picker->okButton : picker->closeButton, Qt::LeftButton);
        });
        timer.start();
    }
};

} // namespace

// Runs the ministry's package from the menu to the finished archive and checks what the progress
// display showed on the way.
void TestOutputCommands::ministryPackageShowsItsProgress()
{
    addOrganisations(100);
    start();
    // The rows are made up: the check run itself is another test's; here its
    // progress and the writer's are looked at.
    windows.mainWindow()->output().precheckMinistryPackage = [this] {
        exchange::PrecheckContext ctx = exchange::precheckContext({1, 1});
        // The empty function lets every organisation pass, while the pre-check still walks through
        // them and reports its steps.
        ctx.checkOrganisation = [](Database &, int, int) {};
        // Fetched here and not when the function is set up, because the display belongs to the
        // running command.
        ctx.progress = windows.mainWindow()->output().currentProgress();
        return exchange::precheckMinistryPackage(dm->connection(), ctx);
    };
    QAction *entry = windows.mainWindow()->menuAction(QStringLiteral("Сформировать выходной файл"));
    QVERIFY(entry->isVisible());
    // Both watchers must be ticking before the trigger, which returns only when the command is
    // over.
    ProgressWatch watch(windows);
    PickerAnswer answer;
    entry->trigger();
    QVERIFY(answer.answered);
    QCOMPARE(recorder->messages.size(), 1);
    QVERIFY2(recorder->messages[0].text.startsWith(QStringLiteral("Данные для Трелм России сформированы.")),
             qPrintable(recorder->messages[0].text));
    // Pre-check, then the package over 102 organisations, then the archive.
    QCOMPARE(watch.stages, (QStringList{QStringLiteral("Проверка данных"), QStringLiteral("Формирование пакета данных"),
                                        QStringLiteral("Запись файла пакета")}));
    // The two seeded organisations and the hundred added ones make 102 steps, and the value must
    // reach that end.
    QCOMPARE(watch.maxSteps, 102);
    QCOMPARE(watch.maxValue, 102);
    // More than a hundred sightings over 102 organisations show that the window is repainted along
    // the way and not just at the start and the end.
    QVERIFY(watch.seen > 100);
    QVERIFY(watch.alwaysModal);
    QVERIFY(!watch.hadButtons);
    // Gone once the command is over.
    QVERIFY(!windows.mainWindow()->output().progressDialog());
    QCOMPARE(QDir(folder->file(QStringLiteral("Outputdata"))).entryList({QStringLiteral("*.zip")}).size(), 1);
}

// Here the real checks run and refuse the data, so the command ends after its first stage and
// shows the protocol instead of asking for a folder.
void TestOutputCommands::refusedPrecheckShowsItsProgressToo()
{
    // A hundred further branches make the check long enough to be watched; their single made-up
    // rows are also what it objects to.
    addOrganisations(100);
    // The check run finds the branches' made-up rows wrong: the protocol is shown.
    folder->write(QStringLiteral("RezultProverka.html"),
                  [] {
                      QFile f(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/RezultProverka.html"));
                      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                  }());
    start();
    ProgressWatch watch(windows);
    PickerAnswer answer;
    windows.mainWindow()->menuAction(QStringLiteral("Сформировать выходной файл"))->trigger();
    // The refusal comes before the folder is asked for, so the picker never appeared.
    QVERIFY(!answer.answered);
    QCOMPARE(watch.stages, QStringList{QStringLiteral("Проверка данных")});
    // Refused data doesn't shorten the count: the maximum still covers the 102 organisations.
    QCOMPARE(watch.maxSteps, 102);
    QVERIFY(watch.alwaysModal);
    QVERIFY(!windows.mainWindow()->output().progressDialog());
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, exchange::ministryProtocolMessage());
    QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
}

namespace {

// Records, at the moment each message is shown, whether a progress window is on
// screen under it.
struct MessageWatch : MessageRecorder {
    // Runs parallel to messages: entry n tells whether a progress window was visible when message
    // n came up.
    QList<bool> progressShown;

    // Takes over from the recorder made in init, so a test that uses this must read watch.messages
    // and not recorder->messages. It is created after start() to leave the messages of the start
    // out.
    MessageWatch() { setMessageService(this); }
    // Leaves no message service behind rather than a pointer to the destroyed object.
    ~MessageWatch() override { setMessageService(nullptr); }

    // Looks through the existing widgets and not just the active modal one, since a progress
    // window under a message is exactly the case to catch. The look comes first; the base class
    // then records the message and gives the reply.
    MsgButton show(const QString &caption, MsgIcon icon, const QString &text, MsgButtons buttons) override
    {
        bool progress = false;
        for (QWidget *w : QApplication::allWidgets())
            progress = progress || (qobject_cast<PackageProgressDialog *>(w) && w->isVisible());
        progressShown << progress;
        return MessageRecorder::show(caption, icon, text, buttons);
    }
};

// Puts the project's own protocol template into the program folder, where a refused pre-check
// needs it to show its findings.
void writeProtocolTemplate(ProgramFolder &folder)
{
    QFile f(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/RezultProverka.html"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    folder.write(QStringLiteral("RezultProverka.html"), f.readAll());
}

} // namespace

// Covers the ways a package command can end: a protocol, missing sections, no data, an error
// thrown by a check, and success. The setup column takes away just the data that leads to the
// wanted ending.
void TestOutputCommands::noProgressWindowUnderAMessage_data()
{
    QTest::addColumn<int>("inst");           // the organisation selected
    QTest::addColumn<QString>("setup");      // SQL run before the start
    QTest::addColumn<QString>("precheck");   // "real", or the stand-in of the checks
    QTest::addColumn<QString>("message");    // how the first message begins

    QTest::newRow("ministry: protocol") << 1 << QString() << "real" << exchange::ministryProtocolMessage();
    QTest::newRow("branch: protocol") << 1002 << QString() << "real" << exchange::branchProtocolMessage();
    // Section 21 is one of the three that addOrganisations fills for the head organisation, so
    // deleting it alone leaves a gap. Only the first 30 characters are compared, because the
    // message is built here with an empty list of sections.
    QTest::newRow("ministry: sections not filled")
        << 1 << "DELETE FROM T_DATA WHERE ID = 1 AND ID_SECTION = 21" << "real"
        << exchange::ministrySectionsMessage({}).left(30);
    QTest::newRow("ministry: no data") << 1 << "DELETE FROM T_DATA WHERE ID = 1" << "real"
                                       << exchange::ministryNoDataMessage();
    QTest::newRow("branch: no data") << 1002 << "DELETE FROM T_DATA WHERE ID = 1002" << "real"
                                     << exchange::branchNoDataMessage();
    QTest::newRow("a check fails") << 1 << QString() << "throws" << QStringLiteral("сбой проверки");
    QTest::newRow("package written") << 1 << QString() << "passes"
                                     << QStringLiteral("Данные для Трелм России сформированы.");
}

void TestOutputCommands::noProgressWindowUnderAMessage()
{
    QFETCH(int, inst);
    QFETCH(QString, setup);
    QFETCH(QString, precheck);
    QFETCH(QString, message);
    // Also fills the sections the head organisation must have, so the setup statement has to run
    // after it.
    addOrganisations(3);
    writeProtocolTemplate(*folder);
    if (!setup.isEmpty()) {
        Database db(QStringLiteral("setup"));
        db.connect(folder->dbPath());
        db.exec(setup);
    }
    // Overrides the organisation 1 written by init, so that the branch rows start on 1002.
    folder->write(QStringLiteral("Temp.txt"), QByteArray::number(inst) + '\n');
    start();
    // Makes sure the start took that number; with another organisation current the row would test
    // the wrong command.
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, inst);
    if (precheck != QStringLiteral("real")) {
        windows.mainWindow()->output().precheckMinistryPackage = [this, precheck] {
            exchange::PrecheckContext ctx = exchange::precheckContext({1, 1});
            ctx.checkOrganisation = [precheck](Database &, int, int) {
                if (precheck == QStringLiteral("throws"))
                    throw DbError(QStringLiteral("сбой проверки"));
            };
            ctx.progress = windows.mainWindow()->output().currentProgress();
            return exchange::precheckMinistryPackage(dm->connection(), ctx);
        };
    }
    MessageWatch watch;
    ProgressWatch progress(windows);
    PickerAnswer answer;
    windows.mainWindow()->menuAction(inst == 1 ? QStringLiteral("Сформировать выходной файл")
                                  : QStringLiteral("Сформировать данные для головной ОО"))
        ->trigger();
    // Guards the access to the first message below.
    QVERIFY(!watch.messages.isEmpty());
    QVERIFY2(watch.messages[0].text.contains(message), qPrintable(watch.messages[0].text));
    // The checks ran under their progress window where they got that far, and no
    // message stood over it.
    if (!setup.startsWith(QStringLiteral("DELETE")))
        QVERIFY(progress.seen > 0);
    // One false for each message: the lists must agree in length as well as in content, so a
    // message that slipped past the watch would show too.
    QCOMPARE(watch.progressShown, QList<bool>(watch.messages.size(), false));
    QVERIFY(!windows.mainWindow()->output().progressDialog());
}

// Runs the branch command twice in one window, first with data that is refused, then with data
// that passes, to see that the protocol of the first run doesn't outlive the second.
void TestOutputCommands::passingPrecheckTakesAnOldProtocolAway()
{
    addOrganisations(2);
    writeProtocolTemplate(*folder);
    folder->write(QStringLiteral("Temp.txt"), "1001\n");
    start();
    MessageWatch watch;
    QAction *branch = windows.mainWindow()->menuAction(QStringLiteral("Сформировать данные для головной ОО"));
    // Refused: the message, then the protocol stays shown.
    {
        // The block ends this object and its timer before the second run; otherwise it would still
        // be armed, press OK and get ahead of the one that cancels.
        PickerAnswer answer;
        branch->trigger();
        QVERIFY(!answer.answered);
    }
    QCOMPARE(watch.messages.size(), 1);
    QCOMPARE(watch.messages[0].text, exchange::branchProtocolMessage());
    QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
    QVERIFY(windows.mainWindow()->protocolView()->isShown());

    // The clerk mends the data; the pre-check now passes and the old protocol goes,
    // whether the package is then written or the picker cancelled.
    // (Section 1 wants a yes/no code in each of its rows 01 to 13.)
    for (int row = 1; row <= 13; ++row)
        putRow(dm->connection(), {1001, 0, 1, row, 0, {{3, 1}}});
    // Forgets the refusal, so the later check for an empty list speaks of the second run only.
    watch.clear();
    {
        // Cancelling is the stricter case: no package is written, and still the passed pre-check
        // alone must take the old protocol away.
        PickerAnswer answer(false);
        branch->trigger();
        QVERIFY(answer.answered);
    }
    QVERIFY(watch.messages.isEmpty());
    QVERIFY(!windows.mainWindow()->protocolPanel->isVisible());
    QVERIFY(!windows.mainWindow()->protocolView()->isShown());
}

// Goes through the three commands that need the ZIP password with the setting missing. Each must
// name it before any checking or choosing begins, and the backup, which needs none, must still
// work.
void TestOutputCommands::missingZipPasswordIsToldFirst()
{
    // Replaces the file from init with one that lacks the password line; it has to happen before
    // start().
    folder->write(QStringLiteral("QIRA1.ini"), "[General]\nDbPassword=\n");
    addOrganisations(3);
    start();
    bool precheckRan = false;
    // The assignment is also the return value: a pre-check that did run would be noted and would
    // pass, so the command would go on and give itself away.
    windows.mainWindow()->output().precheckMinistryPackage = [&] { return precheckRan = true; };
    windows.mainWindow()->output().precheckBranchPackage = [&] { return precheckRan = true; };
    // Stays armed through the refused commands, where no picker may appear, and is used up by the
    // backup at the end.
    PickerAnswer answer;
    const QString missing = Settings::missingMessage(QStringLiteral("ZipPassword"));
    windows.mainWindow()->menuAction(QStringLiteral("Сформировать выходной файл"))->trigger();
    QVERIFY(!precheckRan);
    QVERIFY(!answer.answered);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, missing);
    QCOMPARE(recorder->messages[0].caption, captionError());

    // The branch package the same way.
    recorder->clear();
    // Setting the organisation from the program doesn't count as the user's choice and triggers no
    // reload, so the page is reloaded by hand before the branch's entry is looked for.
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(2));
    windows.mainWindow()->reloadVisiblePage();
    QAction *branch = windows.mainWindow()->menuAction(QStringLiteral("Сформировать данные для головной ОО"));
    QVERIFY(branch->isVisible());
    branch->trigger();
    QVERIFY(!precheckRan);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, missing);

    // The merge says the setting is missing, not that the password is wrong.
    recorder->clear();
    // Back to the head organisation, from which the merge is started.
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(1));
    windows.mainWindow()->reloadVisiblePage();
    QStringEncoder enc("windows-1251");
    const QString zip = folder->file(QStringLiteral("dbqira1f.zip"));
    exchange::writeSingleEntry(zip, QStringLiteral("dbqira1f.xml"), enc.encode(kPackage.arg(FormCode)),
                               QStringLiteral("пакет"));
    BranchMergeDialog::setFileChooser([&](QWidget *) { return zip; });
    onModal([&](QWidget *w) {
        auto *window = qobject_cast<BranchMergeDialog *>(w);
        QVERIFY(window);
        window->chooseFileAction->trigger();
        // The package itself is good; it stays unloaded because its archive can't be opened
        // without the setting.
        QVERIFY(!window->loadAction->isEnabled());
        window->close();
    });
    windows.mainWindow()->menuAction(QStringLiteral("Загрузить данные филиала"))->trigger();
    flushDeletes();
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, missing);
    QCOMPARE(gr3(2), 20);

    // The backup needs no password and still works.
    recorder->clear();
    // Still unanswered after the three refusals, so the picker of the backup is the first one it
    // meets.
    QVERIFY(!answer.answered);
    windows.mainWindow()->menuAction(QStringLiteral("Создать резервную копию БД"))->trigger();
    QVERIFY(answer.answered);
    QVERIFY(QFileInfo::exists(folder->file(QStringLiteral("Copy/dbqira1.zip"))));
}

void TestOutputCommands::pickerShowsItsStartFolder()
{
    // A start folder far down a long list, as the program's folder under a busy
    // parent is.
    QTemporaryDir root;
    // Gives a00 to a59. They sort before z, so the way to the start folder begins at the
    // sixty-first entry, well below the first screenful.
    for (int i = 0; i < 60; ++i)
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'))));
    const QString start = QDir(root.path()).filePath(QStringLiteral("z/Программа/Outputdata"));
    // The subfolder gives the start folder something to open, which the check on its expanded
    // state relies on.
    QVERIFY(QDir().mkpath(QDir(start).filePath(QStringLiteral("Филиалы"))));
    FolderPickerDialog picker(start, [](const QString &) { return false; });
    // Shown without a modal loop, so the test goes on and can look at the tree while it fills.
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QTreeView *tree = picker.folderTree;
    auto *model = qobject_cast<QFileSystemModel *>(tree->model());
    QVERIFY(model);
    // The tree reads the folders in the background; once it has, the start folder
    // is the current one, opened, and inside the visible part of the tree.
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(model->index(root.path())) == 61, 10000);
    // The 61 rows, a00 to a59 and z, only tell that the root has been read; the levels below it
    // and the scrolling to them need a little longer.
    QTest::qWait(200);
    const QModelIndex current = tree->currentIndex();
    QCOMPARE(QDir(model->filePath(current)).canonicalPath(), QDir(start).canonicalPath());
    QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(current)));
    QTRY_VERIFY(tree->isExpanded(current));
    // The tree has really been scrolled, so the start folder isn't in view merely because the list
    // was short.
    QCOMPARE(tree->verticalScrollBar()->value() > 0, true);
    // Size and caption as designed.
    QCOMPARE(picker.size(), QSize(336, 361));
    QCOMPARE(picker.windowTitle(), QDir::toNativeSeparators(model->filePath(current)));
}

void TestOutputCommands::restoreFilterNamesTheArchiveOnce()
{
    start();
    // Without a chooser the command opens the real file dialog, which is the thing to look at
    // here.
    OutputController::setFileChooser({});
    // As the program starts: Qt's own texts in Russian.
    QVERIFY(installQtTranslation(*qApp));
    // Copies taken inside the handler, as the dialog is gone once the trigger returns.
    QStringList filters, buttons;
    onModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            buttons << b->text();
        dialog->reject();
    });
    windows.mainWindow()->menuAction(QStringLiteral("Восстановить резервную копию БД"))->trigger();
    // Compared as a whole list: there is one filter, and the archive's name stands in it once.
    QCOMPARE(filters, QStringList{QStringLiteral("Архив ZIP (dbqira1.zip)")});
    QVERIFY2(buttons.contains(QStringLiteral("Отмена")), qPrintable(buttons.join(u'|')));
    QVERIFY(recorder->messages.isEmpty());
}

void TestOutputCommands::fileDialogsNameTypesInRussian()
{
    start();
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Архивы")));
    // Empty files are enough, since no file is opened and the dialog is rejected each time.
    for (const QString &name : {QStringLiteral("dbqira1.zip"), QStringLiteral("dbqira1f.zip")}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString folderType = QStringLiteral("Папка");
    const QString zipType = QStringLiteral("Архив ZIP");
    // Works on whichever dialog is the active modal one, so the same steps serve a dialog opened
    // by the main window and one opened from inside the merge window. The types are handed out by
    // reference because the dialog closes at the end.
    auto look = [&](const QString &archive, QMap<QString, QString> &types) {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->setDirectory(dir.path());
        types = typeColumn(dialog, {QStringLiteral("Архивы"), archive});
        dialog->reject();
    };

    // The restore of a backup.
    QMap<QString, QString> restore;
    onModal([&](QWidget *) { look(QStringLiteral("dbqira1.zip"), restore); });
    windows.mainWindow()->menuAction(QStringLiteral("Восстановить резервную копию БД"))->trigger();
    QCOMPARE(restore, (QMap<QString, QString>{{QStringLiteral("Архивы"), folderType},
                                              {QStringLiteral("dbqira1.zip"), zipType}}));

    // The merge window's choice of a branch's package.
    QMap<QString, QString> merge;
    onModal([&](QWidget *w) {
        auto *window = qobject_cast<BranchMergeDialog *>(w);
        QVERIFY(window);
        // The file dialog opens inside the trigger on the next line and blocks it, so the look
        // must be queued first; it then runs in the dialog's own event loop while the merge window
        // waits behind it.
        QTimer::singleShot(0, [&] { look(QStringLiteral("dbqira1f.zip"), merge); });
        window->chooseFileAction->trigger();
        window->close();
    });
    windows.mainWindow()->menuAction(QStringLiteral("Загрузить данные филиала"))->trigger();
    flushDeletes();
    QCOMPARE(merge, (QMap<QString, QString>{{QStringLiteral("Архивы"), folderType},
                                            {QStringLiteral("dbqira1f.zip"), zipType}}));
    QVERIFY(recorder->messages.isEmpty());
}

// Pairs the object names with the captions the user sees. Submenus are among them, and their name
// is expected on the action that stands for the submenu.
void TestOutputCommands::menuEntriesHaveTheirComponentNames()
{
    start();
    const QList<QPair<QString, QString>> names{
        {QStringLiteral("outputMenu"), QStringLiteral("Выходной файл")},
        {QStringLiteral("ministryPackageAction"), QStringLiteral("Сформировать выходной файл")},
        {QStringLiteral("serviceMenu"), QStringLiteral("Сервис")},
        {QStringLiteral("headPackageAction"), QStringLiteral("Сформировать данные для головной ОО")},
        {QStringLiteral("backupAction"), QStringLiteral("Создать резервную копию БД")},
        {QStringLiteral("printedFormsMenu"), QStringLiteral("Печатные формы")},
    };
    for (const auto &[name, caption] : names) {
        QAction *action = windows.mainWindow()->menuAction(caption);
        QVERIFY2(action, qPrintable(caption));
        QCOMPARE(action->objectName(), name);
        // The name must belong to one action only, or a lookup by name could find a different one
        // than the menu shows.
        QCOMPARE(windows.mainWindow()->findChildren<QAction *>(name).size(), 1);
    }
}

// Makes the application object and runs the tests; the moc file after it is needed because the
// class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestOutputCommands)
#include "tst_outputcommands.moc"
