// The about box and the help window: the version of the build, the links from
// the settings file, the menu entry, and the "Справка" labels of the section
// pages.

#include "support/programfolder.h"
#include "support/urlcatcher.h"
#include "support/modal.h"

#include "core/messages.h"
#include "core/settings.h"
#include "data/dm.h"
#include "entry/linklabel.h"
#include "entry/sectionpages.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/helpwindow.h"
#include "entry/aboutdialog.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

using namespace qira;
using namespace qira::test;

// Qt Test runs all the test functions on one object of this class, so init builds the state afresh
// and cleanup takes it down around each function and data row. Tests of the dialog alone make an
// AboutDialog on the stack; those that go through the main window first make a database in the
// folder and start a DataModule.
class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void versionOfTheBuild();
    void linksFromTheSettings();
    void missingLinkSaysWhichSetting_data();
    void missingLinkSaysWhichSetting();
    void menuEntryOpensIt();
    void helpLabelsOpenTheHelpWindow();
    void escClosesTheHelpWindow();

private:
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<ScopedMessageRecorder> recorder;
    // Handed to QDesktopServices by address and kept for the whole run, so the list of caught URLs
    // carries over between tests unless init clears it.
    UrlCatcher catcher;
    std::unique_ptr<DataModule> dm;
    WidgetStartWindows windows;
};

void TestAboutBox::init()
{
    folder = std::make_unique<ProgramFolder>();
    recorder = std::make_unique<ScopedMessageRecorder>();
    catcher.urls.clear();
    // URL handlers are global to the process. While these are set, a link click ends in the
    // catcher's "open" slot and starts no browser or mail program.
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
}

void TestAboutBox::cleanup()
{
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // Only the tests that started the data module have a main window. It goes first, then the
    // module that opened it, and last the folder that holds the module's database.
    if (windows.mainWindow())
        windows.mainWindow()->close();
    flushDeletes();
    dm.reset();
    recorder.reset();
    folder.reset();
}

void TestAboutBox::versionOfTheBuild()
{
    // The running program's file carries the build's version; nothing else does.
    const QString version = AboutDialog::fileVersion(QCoreApplication::applicationFilePath());
    QCOMPARE(version, QStringLiteral(QIRA_VERSION));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch(),
             qPrintable(version));
    // A file of just the two bytes "MZ", a missing file and an empty path all give the same
    // four-part fallback, not an error.
    folder->write(QStringLiteral("other.dll"), "MZ");
    QCOMPARE(AboutDialog::fileVersion(folder->file(QStringLiteral("other.dll"))), QStringLiteral("0.0.0.0"));
    QCOMPARE(AboutDialog::fileVersion(folder->file(QStringLiteral("missing.exe"))), QStringLiteral("0.0.0.0"));
    QCOMPARE(AboutDialog::fileVersion(QString()), QStringLiteral("0.0.0.0"));

    AboutDialog box;
    // show() returns at once, unlike exec(), so the test can look at the box without a modal loop.
    box.show();
    QCOMPARE(box.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(box.versionLabel->text(), QStringLiteral(QIRA_VERSION));
    QCOMPARE(box.titleLabel->text(), QStringLiteral("Программное обеспечение QIRA-1 (на начало 2019/20 учебного года)"));
    // A single border with only a close box.
    QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(box.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
}

void TestAboutBox::linksFromTheSettings()
{
    folder->write(QStringLiteral("QIRA1.ini"),
                  "[General]\nWebSite=http://stat.example.org/qira\nSupportEMail=help@example.org\n");
    AboutDialog box;
    box.show();
    QCOMPARE(box.siteLink->text(), QStringLiteral("http://stat.example.org/qira"));
    QCOMPARE(box.mailLink->text(), QStringLiteral("help@example.org"));
    QCOMPARE(box.siteLink->cursor().shape(), Qt::PointingHandCursor);

    // Bold while the mouse is over a link, plain again when it leaves.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // Sent straight to the label, so the result does not depend on where the real pointer is.
    // sendEvent delivers before it returns, and the font can be checked on the next line.
    QApplication::sendEvent(box.mailLink, &enter);
    QVERIFY(box.mailLink->font().bold());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(box.mailLink, &leave);
    QVERIFY(!box.mailLink->font().bold());

    QTest::mouseClick(box.siteLink, Qt::LeftButton);
    QTest::mouseClick(box.mailLink, Qt::LeftButton);
    // The mail label shows the bare address, but the URL opened has "mailto:" in front. Comparing
    // the whole list also catches a link that opens twice or not at all.
    QCOMPARE(catcher.urls,
             (QList<QUrl>{QUrl(QStringLiteral("http://stat.example.org/qira")), QUrl(QStringLiteral("mailto:help@example.org"))}));
    QVERIFY(recorder->messages.isEmpty());

    // "OK" closes it.
    QTest::mouseClick(box.okButton, Qt::LeftButton);
    QVERIFY(!box.isVisible());
}

void TestAboutBox::missingLinkSaysWhichSetting_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("site");   // which link is clicked
    QTest::addColumn<QString>("key"); // the setting the message names
    // An empty ini stands for no settings file at all, as the test writes the file only when there
    // is text for it.
    QTest::newRow("no settings file, web site") << QByteArray() << true << "WebSite";
    QTest::newRow("no e-mail") << QByteArray("[General]\nWebSite=http://a.example.org\n") << false << "SupportEMail";
    // A key that is present with an empty value has to count as not set, just like a key that is
    // absent.
    QTest::newRow("empty web site") << QByteArray("[General]\nWebSite=\nSupportEMail=a@b.ru\n") << true << "WebSite";
}

void TestAboutBox::missingLinkSaysWhichSetting()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, site);
    QFETCH(QString, key);
    if (!ini.isEmpty())
        folder->write(QStringLiteral("QIRA1.ini"), ini);
    AboutDialog box;
    box.show();
    LinkLabel *link = site ? box.siteLink : box.mailLink;
    // Both links show the same placeholder when their setting is missing; only the message after
    // the click tells which setting it is.
    QCOMPARE(link->text(), QStringLiteral("не задан"));
    QTest::mouseClick(link, Qt::LeftButton);
    QVERIFY(catcher.urls.isEmpty());
    QCOMPARE(recorder->messages.size(), 1);
    // The expected text is built by Settings from the key, so a change of wording there needs no
    // change here, while naming the wrong key still fails.
    QCOMPARE(recorder->messages[0].text, Settings::missingMessage(key));
}

void TestAboutBox::menuEntryOpensIt()
{
    folder->makeDatabase({{1, 1, QStringLiteral("Университет")}});
    dm = std::make_unique<DataModule>();
    QVERIFY(dm->start(windows));
    // The menu entry is spelled with a capital "П" in the second word and the window title with a
    // small one; both are matched exactly.
    QAction *entry = windows.mainWindow()->menuAction(QStringLiteral("О Программе"));
    QVERIFY(entry && entry->isEnabled());
    QString caption, version;
    // Has to be set up before the trigger, which does not return while the modal box is open. The
    // texts are copied out because the box may be gone afterwards. A failed QVERIFY in here leaves
    // only the lambda, and the strings then stay empty and fail the comparisons below.
    onModal([&](QWidget *w) {
        auto *box = qobject_cast<AboutDialog *>(w);
        QVERIFY(box);
        caption = box->windowTitle();
        version = box->versionLabel->text();
        box->okButton->click();
    });
    entry->trigger();
    flushDeletes();
    QCOMPARE(caption, QStringLiteral("О программе"));
    QCOMPARE(version, QStringLiteral(QIRA_VERSION));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(recorder->messages.isEmpty());
    windows.mainWindow()->close();
    flushDeletes();
}

void TestAboutBox::helpLabelsOpenTheHelpWindow()
{
    folder->makeDatabase({{1, 1, QStringLiteral("Университет")}});
    dm = std::make_unique<DataModule>();
    QVERIFY(dm->start(windows));

    // One label on each page whose rows come from the combined classifier.
    QList<int> withLabel;
    // Pages 3, 6 and 19 are visited to show that they have no label, so the comparison below fails
    // for an extra label as well as for a lost one.
    for (int section : {3, 4, 5, 6, 7, 8, 18, 19}) {
        // A page's controls are made when it is first shown.
        windows.mainWindow()->sectionTabs->setCurrentWidget(
            windows.mainWindow()->sectionTabs->findChild<QWidget *>(QStringLiteral("sectionPage%1").arg(section)));
        if (windows.mainWindow()->sectionTabs->findChild<LinkLabel *>(QStringLiteral("helpLink%1").arg(section)))
            withLabel << section;
    }
    QCOMPARE(withLabel, (QList<int>{4, 5, 7, 8, 18}));

    // The page is made current again because the loop above ended on page 19, and a label on a
    // hidden tab page is not visible.
    for (int section : withLabel) {
        windows.mainWindow()->sectionTabs->setCurrentWidget(
            windows.mainWindow()->sectionTabs->findChild<QWidget *>(QStringLiteral("sectionPage%1").arg(section)));
        auto *label = windows.mainWindow()->sectionTabs->findChild<LinkLabel *>(QStringLiteral("helpLink%1").arg(section));
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Справка"));
        QVERIFY(label->font().underline());
        QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        QString caption;
        // False to begin with, so the checks after the click fail if the callback never ran.
        bool onTop = false, readOnly = false;
        QString text;
        onModal([&](QWidget *w) {
            auto *help = qobject_cast<HelpWindow *>(w);
            QVERIFY(help);
            caption = help->windowTitle();
            onTop = help->windowFlags() & Qt::WindowStaysOnTopHint;
            readOnly = help->textView->isReadOnly();
            text = help->textView->toPlainText();
            help->okButton->click();
        });
        // Returns once the callback has pressed the help window's button, so the values captured
        // by reference are filled in by the checks below.
        QTest::mouseClick(label, Qt::LeftButton);
        flushDeletes();
        QCOMPARE(caption, QStringLiteral("Справка"));
        QVERIFY(onTop);
        QVERIFY(readOnly);
        // The literals are UTF-8 bytes and not Latin-1, hence fromUtf8. A missing part is named in
        // the failure.
        for (const char *part : {"ОКСО", "№ 1060", "№ 1061", "№ 1136", "№ 337", "№ 1245"})
            QVERIFY2(text.contains(QString::fromUtf8(part)), part);
    }
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(recorder->messages.isEmpty());
    windows.mainWindow()->close();
    flushDeletes();
}

// Esc closes the modal help window: pressed right after it opens, on the text
// that has the focus from the start, or on its button.
void TestAboutBox::escClosesTheHelpWindow()
{
    folder->makeDatabase({{1, 1, QStringLiteral("Университет")}});
    dm = std::make_unique<DataModule>();
    QVERIFY(dm->start(windows));
    for (const bool onButton : {false, true}) {
        bool closed = false;
        QString focused;
        // Becomes null if the window is deleted when it closes, so it can still be asked about
        // after Esc.
        QPointer<HelpWindow> window;
        onModal([&](QWidget *w) {
            window = qobject_cast<HelpWindow *>(w);
            QVERIFY(window);
            if (onButton)
                window->okButton->setFocus();
            // The window's own record of its focused child, which does not depend on the window
            // being the active one on the desktop.
            QWidget *target = window->focusWidget();
            // The window has to be closed before QFAIL, which leaves only the lambda: the modal
            // loop would go on and showClassifierHelp would not return.
            if (!target) {
                window->close();
                QFAIL("nothing in the help window has the focus");
            }
            focused = target->objectName();
            QTest::keyClick(target, Qt::Key_Escape);
            closed = !window || !window->isVisible();
            if (!closed)
                window->close(); // let the test go on
        });
        // Opens the window without a label or menu entry, and comes back when it is closed. The
        // second pass also shows that it opens again after Esc.
        windows.mainWindow()->showClassifierHelp();
        flushDeletes();
        QVERIFY2(closed, qPrintable(focused));
        QCOMPARE(focused, onButton ? QStringLiteral("okButton") : QStringLiteral("textView"));
    }
    windows.mainWindow()->close();
    flushDeletes();
}

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
