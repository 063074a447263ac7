// The branch name window of a branch database's first start.

#include "support/programfolder.h"

#include "data/dm.h"
#include "core/messages.h"
#include "entry/orgselector.h"
#include "app/startwindows.h"
#include "entry/branchnamewindow.h"
#include "entry/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace qira;
using namespace qira::test;

namespace {
// Types text key by key (keyClicks takes Latin-1 only).
void typeText(QWidget *widget, const QString &text)
{
    // One key event for each character, with the character as the event's text; the edit inserts
    // that text, so the key code may be unknown. A tab in the text arrives the same way and not as
    // Key_Tab, so it does not move the focus.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, ch == u' ' ? Qt::Key_Space : Qt::Key_unknown, QString(ch),
                            Qt::NoModifier);
}
} // namespace

// Each test begins with the branch name window open, no main window and no row in T_INSTITUTION,
// as init checks. From there a test saves, is refused, cancels or fails to write, then looks at
// which window is left and what the table holds.
class TestBranchNameWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void blankNameIsRefused_data();
    void blankNameIsRefused();
    void savedAsTyped();
    void cancelClosesWithoutWriting();
    void tabLeavesTheNameForTheButtons();
    void failedWriteKeepsTheWindow();

private:
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<ScopedMessageRecorder> recorder;
    std::unique_ptr<DataModule> dm;
    // Gives null for a window that was not opened or is already deleted, so the tests ask it again
    // each time and keep no window pointers of their own.
    WidgetStartWindows windows;
};

void TestBranchNameWindow::init()
{
    folder = std::make_unique<ProgramFolder>();
    // With no organisations and this second argument, start opens the branch name window in place
    // of the main one. A check that fails in init keeps the test function from running.
    folder->makeDatabase({}, 1);
    recorder = std::make_unique<ScopedMessageRecorder>();
    dm = std::make_unique<DataModule>();
    QVERIFY(dm->start(windows));
    QVERIFY(windows.branchNameWindow());
    QVERIFY(windows.branchNameWindow()->isVisible());
    QVERIFY(!windows.mainWindow());
    QCOMPARE(windows.branchNameWindow()->windowTitle(), QStringLiteral("Введите наименование филиала"));
}

void TestBranchNameWindow::cleanup()
{
    // Which windows are left depends on how the test ended, so each is asked for before it is
    // closed. Both go before the module, and the module before the folder with its database.
    if (windows.mainWindow())
        windows.mainWindow()->close();
    if (windows.branchNameWindow())
        windows.branchNameWindow()->close();
    flushDeletes();
    dm.reset();
    recorder.reset();
    folder.reset();
}

void TestBranchNameWindow::blankNameIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("nothing") << "";
    QTest::newRow("blanks") << "    ";
    // White space of any kind counts as blank for the refusal, though a name that is accepted
    // keeps its leading blanks, as savedAsTyped shows.
    QTest::newRow("blanks and a tab") << "  \t ";
}

void TestBranchNameWindow::blankNameIsRefused()
{
    QFETCH(QString, typed);
    typeText(windows.branchNameWindow()->nameEdit, typed);
    QTest::mouseClick(windows.branchNameWindow()->saveButton, Qt::LeftButton);

    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Error);
    QCOMPARE(recorder->messages[0].text,
             QStringLiteral("Не введено наименование филиала.\r\nВведите полное наименование филиала."));
    // A refusal changes nothing: the window stays for another try, the main window is not opened
    // and no row is written.
    QVERIFY(windows.branchNameWindow() && windows.branchNameWindow()->isVisible());
    QVERIFY(!windows.mainWindow());
    QVERIFY(folder->rows(QStringLiteral("SELECT * FROM T_INSTITUTION")).isEmpty());
}

void TestBranchNameWindow::savedAsTyped()
{
    typeText(windows.branchNameWindow()->nameEdit, QStringLiteral("  Филиал"));
    // Enter keeps the name on one line.
    QTest::keyClick(windows.branchNameWindow()->nameEdit, Qt::Key_Return);
    // Return is the main key and Enter the one on the keypad. They have different key codes, so
    // both are tried.
    QTest::keyClick(windows.branchNameWindow()->nameEdit, Qt::Key_Enter);
    typeText(windows.branchNameWindow()->nameEdit, QStringLiteral(" в г. Н"));
    // "  Филиал" and " в г. Н" join with nothing between them; a line break let through would show
    // here as a newline.
    QCOMPARE(windows.branchNameWindow()->nameEdit->toPlainText(), QStringLiteral("  Филиал в г. Н"));

    QTest::mouseClick(windows.branchNameWindow()->saveButton, Qt::LeftButton);
    QVERIFY2(recorder->messages.isEmpty(), qPrintable(recorder->lastText()));

    const auto rows = folder->rows(QStringLiteral("SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION"));
    QCOMPARE(rows.size(), 1);
    // The branch's own row has a fixed ID and parent 0, so a database can hold only one such row;
    // failedWriteKeepsTheWindow relies on that.
    QCOMPARE(rows[0][0].toInt(), 999000);
    QCOMPARE(rows[0][1].toInt(), 0);
    QCOMPARE(rows[0][2].toString(), QStringLiteral("  Филиал в г. Н"));

    // The main window takes over; the branch name window waits hidden.
    QVERIFY(windows.mainWindow() && windows.mainWindow()->isVisible());
    QVERIFY(windows.branchNameWindow() && !windows.branchNameWindow()->isVisible());
    QCOMPARE(windows.mainWindow()->institutions().size(), 1);
    const std::optional<Institution> current = windows.mainWindow()->currentInstitution();
    QVERIFY(current);
    QCOMPARE(current->id, 999000);
    QVERIFY(!current->isHead());
    // A branch can prepare data for the head organisation but is not offered the loading of branch
    // data, so exactly one of the two entries is visible.
    QVERIFY(windows.mainWindow()->menuAction(QStringLiteral("Сформировать данные для головной ОО"))->isVisible());
    QVERIFY(!windows.mainWindow()->menuAction(QStringLiteral("Загрузить данные филиала"))->isVisible());

    // Closing the main window closes the hidden one too and remembers the branch.
    windows.mainWindow()->close();
    flushDeletes();
    QVERIFY(!windows.mainWindow());
    QVERIFY(!windows.branchNameWindow());
    // Just the digits of the ID, with no line end.
    QCOMPARE(folder->read(QStringLiteral("Temp.txt")), QByteArray("999000"));
    QVERIFY(!QFile::exists(folder->file(QStringLiteral("dbqira1.ldb"))));
}

// Tab goes from the name on to «Сохранить» and types nothing into the name;
// Enter there saves, as a click does. Enter in the name stays swallowed.
void TestBranchNameWindow::tabLeavesTheNameForTheButtons()
{
    windows.branchNameWindow()->activateWindow();
    // Activation may arrive later from the window system, so the test waits for it before setting
    // the focus and sending keys.
    QVERIFY(QTest::qWaitForWindowActive(windows.branchNameWindow()));
    windows.branchNameWindow()->nameEdit->setFocus(Qt::MouseFocusReason);
    // From here on keys go to whatever has the focus, as a user's would, so focus in the wrong
    // place shows up as a wrong text or a wrong button.
    typeText(windows.branchNameWindow()->focusWidget(), QStringLiteral("Филиал в г. Н"));
    QTest::keyClick(windows.branchNameWindow()->focusWidget(), Qt::Key_Return);
    QCOMPARE(windows.branchNameWindow()->focusWidget(), windows.branchNameWindow()->nameEdit);
    QTest::keyClick(windows.branchNameWindow()->focusWidget(), Qt::Key_Tab);
    QCOMPARE(windows.branchNameWindow()->nameEdit->toPlainText(), QStringLiteral("Филиал в г. Н"));
    QCOMPARE(windows.branchNameWindow()->focusWidget(), windows.branchNameWindow()->saveButton);
    // Shift+Tab goes back into the name, again typing nothing.
    QTest::keyClick(windows.branchNameWindow()->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(windows.branchNameWindow()->focusWidget(), windows.branchNameWindow()->nameEdit);
    QTest::keyClick(windows.branchNameWindow()->focusWidget(), Qt::Key_Tab);
    QTest::keyClick(windows.branchNameWindow()->focusWidget(), Qt::Key_Return);
    QVERIFY2(recorder->messages.isEmpty(), qPrintable(recorder->lastText()));
    const auto rows = folder->rows(QStringLiteral("SELECT NAME FROM T_INSTITUTION"));
    QCOMPARE(rows.size(), 1);
    // The name went through Return, Tab, Shift+Tab and Tab again; the exact match shows that none
    // of them left a character in it.
    QCOMPARE(rows[0][0].toString(), QStringLiteral("Филиал в г. Н"));
    QVERIFY(windows.mainWindow() && windows.mainWindow()->isVisible());
}

void TestBranchNameWindow::cancelClosesWithoutWriting()
{
    typeText(windows.branchNameWindow()->nameEdit, QStringLiteral("Филиал"));
    QTest::mouseClick(windows.branchNameWindow()->closeButton, Qt::LeftButton);
    // The closed window is deleted later, through the event loop, so the pending deletions have to
    // run before the check for null.
    flushDeletes();
    QVERIFY(!windows.branchNameWindow());
    QVERIFY(!windows.mainWindow());
    QVERIFY(recorder->messages.isEmpty());
    QVERIFY(folder->rows(QStringLiteral("SELECT * FROM T_INSTITUTION")).isEmpty());
}

void TestBranchNameWindow::failedWriteKeepsTheWindow()
{
    // Someone else stored the branch's row meanwhile: the second one is refused.
    {
        // The braces end this second connection before the window writes, so what the window meets
        // is the stored row and not a connection still open. It has a name of its own to keep it
        // apart from the program's.
        Database other(QStringLiteral("other"));
        other.connect(folder->dbPath());
        other.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (999000, 0, 'Другой')"));
    }
    typeText(windows.branchNameWindow()->nameEdit, QStringLiteral("Филиал"));
    QTest::mouseClick(windows.branchNameWindow()->saveButton, Qt::LeftButton);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
    // Only the word from SQLite's constraint message is matched, which shows that the database's
    // own error reaches the user without tying the test to the full text.
    QVERIFY2(recorder->messages[0].text.contains(QStringLiteral("UNIQUE")), qPrintable(recorder->lastText()));
    QVERIFY(windows.branchNameWindow() && windows.branchNameWindow()->isVisible());
    QVERIFY(!windows.mainWindow());
    // The typed name survives the failure, so the user need not enter it again.
    QCOMPARE(windows.branchNameWindow()->nameEdit->toPlainText(), QStringLiteral("Филиал"));
}

QTEST_MAIN(TestBranchNameWindow)
#include "tst_branchnamewindow.moc"
