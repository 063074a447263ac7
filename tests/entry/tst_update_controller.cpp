// The main window's side of an accepted update: the information file, the start
// of the updater from the program's folder, and the window closing, or staying
// open with a message when the updater cannot be started.

#include "support/programfolder.h"
#include "exchange/testserver.h"

#include "core/formglobals.h"
#include "core/messages.h"
#include "data/dm.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/update_controller.h"
#include "exchange/ziparchive.h"

#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace qira;
using namespace httptest;
using qira::test::ProgramFolder;

namespace {

// Cyrillic letters take the password through text encoding twice: once into the settings, and once
// as the key that opens the finished archive.
const QString kPassword = QStringLiteral("Секрет-42");

QByteArray golden()
{
    QFile f(QStringLiteral(QIRA_SOURCE_DIR "/tests/exchange/golden/Updateinfo.xml"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Puts the fixed word DATE in place of the text of the first Date element, since that text changes
// from run to run. Only the produced XML is masked before the comparison, so the golden file has
// to hold DATE itself.
QByteArray maskDate(QByteArray xml)
{
    // Latin-1 turns each byte into one character, so the match positions are also byte positions
    // in xml. Decoded as UTF-8, a Cyrillic letter before the element would shift them. For
    // "<Date>01</Date>" the capture starts at 6 with length 2, giving "<Date>DATE</Date>".
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<Date>([^<]*)</Date>")).match(QString::fromLatin1(xml));
    if (m.hasMatch())
        xml.replace(m.capturedStart(1), m.capturedLength(1), "DATE");
    return xml;
}

// Notes, with each message, whether the main window was exposed and painted by
// the time it was shown.
class WindowWatchingRecorder : public ScopedMessageRecorder {
public:
    // The filter sits on the application because the main window does not exist yet when the
    // recorder is made. Only a reference to the windows is kept, so they must outlive the
    // recorder.
    explicit WindowWatchingRecorder(const WidgetStartWindows &windows) : m_windows(windows)
    {
        m_paints.windows = &windows;
        qApp->installEventFilter(&m_paints);
    }
    ~WindowWatchingRecorder() override { qApp->removeEventFilter(&m_paints); }

    // The state is noted before the base class handles the message, so entry i of windowDrawn
    // belongs to message i.
    MsgButton show(const QString &caption, MsgIcon icon, const QString &text, MsgButtons buttons) override
    {
        // The handle stays null until the widget has a native window; such a message is noted as
        // false.
        QWindow *handle = m_windows.mainWindow() ? m_windows.mainWindow()->windowHandle() : nullptr;
        windowDrawn << (handle && handle->isExposed() && m_paints.count > 0);
        return ScopedMessageRecorder::show(caption, icon, text, buttons);
    }

    QList<bool> windowDrawn;

private:
    // Paint events of the main window and the widgets in it.
    struct Paints : QObject {
        const WidgetStartWindows *windows = nullptr;
        int count = 0;
        // Sees the events of every object in the application, so the type is checked before the
        // cast. A paint of a child counts too, since window() leads up to its top-level widget.
        // Returning false lets the event go on to its receiver.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && watched->isWidgetType() && windows->mainWindow() &&
                static_cast<QWidget *>(watched)->window() == windows->mainWindow())
                ++count;
            return false;
        }
    } m_paints;
    const WidgetStartWindows &m_windows;
};

// Stands in for the real start of a process: calls logs each request, result is what the starter
// answers.
struct StarterCalls {
    QStringList calls;
    bool result = true;
};

} // namespace

class TestUpdateController : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        FormId = formIdValue();
        ProgramTitle = programTitleValue();
        QVERIFY(m_server.ok());
        qunsetenv("http_proxy");
        // The starter is set once for the whole class and reads m_starter at call time, so a test
        // can change result after this. Each call is logged as "path|folder".
        UpdateController::setStarter([this](const QString &path, const QString &folder) {
            m_starter.calls << path + u'|' + folder;
            return m_starter.result;
        });
    }
    // The starter holds a pointer to this object, so it is taken out before the object goes.
    void cleanupTestCase() { UpdateController::setStarter({}); }
    // Runs before each test, so neither logged calls nor a refusal set by one test reaches the
    // next.
    void init() { m_starter = {}; }

    void acceptedUpdateHandsOverAndCloses()
    {
        ProgramFolder folder;
        folder.writeSettings(kPassword, m_server.replying("http://updates.example.org/files/qira1-18.9.20.zip#1"));
        // The content does not matter, because the starter is replaced; the file only has to
        // exist.
        folder.write(QStringLiteral("update"), "updater");
        QWidget window;
        window.show();
        UpdateController controller(&window);
        ScopedMessageRecorder recorder;
        recorder.answers << Yes;
        controller.checkForUpdate(1);

        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).buttons, MsgButtons(Yes | No));
        // Comparing the whole list proves three things at once: a single start, the full path of
        // the updater, and the program's folder passed with it.
        QCOMPARE(m_starter.calls, QStringList{folder.file(QStringLiteral("update")) + u'|' + folder.path()});
        QVERIFY(!window.isVisible());

        const QString zip = folder.file(QStringLiteral("Updateinfo.zip"));
        QCOMPARE(exchange::listEntries(zip), QStringList{QStringLiteral("Updateinfo.xml")});
        QCOMPARE(maskDate(exchange::readEntry(zip, QStringLiteral("Updateinfo.xml"), kPassword)), golden());
    }

    // The two rows fail at different points: without the file the starter is not even called, with
    // it the starter is called and returns false.
    void updaterThatCannotStartKeepsWindowOpen_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("missing updater") << false;
        QTest::newRow("start refused") << true;
    }
    void updaterThatCannotStartKeepsWindowOpen()
    {
        QFETCH(bool, present);
        ProgramFolder folder;
        folder.writeSettings(kPassword, m_server.replying("http://u.example/x.zip#1"));
        if (present)
            folder.write(QStringLiteral("update"), "updater");
        m_starter.result = false;
        QWidget window;
        window.show();
        UpdateController controller(&window);
        ScopedMessageRecorder recorder;
        // No answer is queued, yet a second message about the failed start is expected, so the
        // recorder's reply to the question has to count as acceptance.
        controller.checkForUpdate(1);
        QCOMPARE(recorder.messages.size(), 2);
        QCOMPARE(recorder.messages.at(1).caption, QStringLiteral("Ошибка"));
        QCOMPARE(recorder.messages.at(1).text,
                 QStringLiteral("Не удалось запустить программу обновления %1.\r\nПрограмма не обновлена.")
                     .arg(folder.file(QStringLiteral("update"))));
        QCOMPARE(m_starter.calls.size(), present ? 1 : 0);
        QVERIFY(window.isVisible());
    }

    // A failed write of the information is the check's error; nothing is started.
    void failedWriteStartsNothing()
    {
        ProgramFolder folder;
        // The empty password is the only obstacle: the updater is present and the starter would
        // return true, so an empty call list can only come from the failed write.
        folder.writeSettings(QString(), m_server.replying("http://u.example/x.zip#1"));
        folder.write(QStringLiteral("update"), "updater");
        QWidget window;
        window.show();
        UpdateController controller(&window);
        ScopedMessageRecorder recorder;
        controller.checkForUpdate(1);
        QCOMPARE(recorder.messages.size(), 2);
        QVERIFY(recorder.messages.at(1).text.startsWith(
            QStringLiteral("Ошибка проверки наличия обновлений программы QIRA-1 (на 1 октября 2019 г.) - "
                           "Не задан параметр ZipPassword")));
        QVERIFY(m_starter.calls.isEmpty());
        QVERIFY(window.isVisible());
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("Updateinfo.zip"))));
    }

    // The silent check only hints at the menu entry; it never offers the installation.
    void silentCheckNeverHandsOver()
    {
        ProgramFolder folder;
        folder.writeSettings(kPassword, m_server.replying("http://u.example/x.zip#1"));
        folder.write(QStringLiteral("update"), "updater");
        QWidget window;
        window.show();
        UpdateController controller(&window);
        ScopedMessageRecorder recorder;
        // Everything needed for an update is in place, so the argument 0 alone makes the
        // difference from the accepted case, where 1 is passed.
        controller.checkForUpdate(0);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).buttons, MsgButtons(Ok));
        QVERIFY(m_starter.calls.isEmpty());
        QVERIFY(window.isVisible());
    }

    // The whole road in the main window: the silent check at start hints at the
    // button; the button offers the update; Yes hands over and closes the window,
    // which releases the database before the updater tests its lock.
    void mainWindowRoad()
    {
        qira::test::ProgramFolder folder;
        folder.makeDatabase({{1, 1, QStringLiteral("Университет")}});
        // Written as UTF-8 for the Cyrillic password. The two-argument arg() fills both places in
        // one pass, so a percent sign in the password could not be taken for a place marker.
        folder.write(QStringLiteral("QIRA1.ini"),
                     QStringLiteral("[General]\nZipPassword=%1\nUpdateServer=%2\n")
                         .arg(kPassword, m_server.replying("http://u.example/x.zip#1"))
                         .toUtf8());
        folder.write(QStringLiteral("update"), "updater");
        // Declared before the recorder, which refers to it, and outside the inner block, so it
        // also outlives the data module.
        WidgetStartWindows windows;
        WindowWatchingRecorder recorder(windows);
        {
            DataModule dm;
            QVERIFY(dm.start(windows));
            QVERIFY(windows.mainWindow() && windows.mainWindow()->isVisible());
            // The notice comes once the window stands drawn on the screen.
            QTRY_COMPARE(recorder.messages.size(), 1);
            QVERIFY(recorder.messages.at(0).text.endsWith(QStringLiteral("нажмите кнопку \"Обновление\"")));
            QCOMPARE(recorder.windowDrawn, QList<bool>{true});
            // Exposed again later (restored, uncovered), the window asks nothing more.
            windows.mainWindow()->hide();
            windows.mainWindow()->show();
            QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
            // Gives a check queued by the second exposure the chance to run before the messages
            // are counted.
            QApplication::processEvents();
            QCOMPARE(recorder.messages.size(), 1);
            // Shows that the lock is really held now, which gives the opposite check after the
            // closing its meaning.
            QVERIFY(Database::isInUse(folder.dbPath()));

            // Queued only after the notice has been shown, so this Yes goes to the question about
            // the update.
            recorder.answers << Yes;
            windows.mainWindow()->menuAction(QStringLiteral("Обновление"))->trigger();
            QCOMPARE(recorder.messages.size(), 2);
            QCOMPARE(m_starter.calls.size(), 1);
            // Carries out pending deletions, so the window may be gone or merely hidden
            // afterwards; the next check accepts both.
            qira::test::flushDeletes();
            QVERIFY(!windows.mainWindow() || !windows.mainWindow()->isVisible());
            // The data module is still alive here, so the release must come from the closing of
            // the window and not from the module's destructor.
            QVERIFY(!Database::isInUse(folder.dbPath()));
            QVERIFY(QFile::exists(folder.file(QStringLiteral("Updateinfo.zip"))));
        }
        qira::test::flushDeletes();
    }

private:
    TestServer m_server;
    StarterCalls m_starter;
};

QTEST_MAIN(TestUpdateController)
#include "tst_update_controller.moc"
