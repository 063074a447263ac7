// The updater's window offscreen: what it shows from the information file, and
// what the user sees after "Обновить" in each outcome.
// With QIRA_SHOTS_DIR set it saves pictures of the window before and during a download.

#include "updaterfixture.h"

#include "exchange/testserver.h"
#include "exchange/updatecheck.h"
#include "exchange/ziparchive.h"
#include "updater/installer.h"
#include "updater/updaterwindow.h"

#include "core/messages.h"

#include <QApplication>
#include <QLabel>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>

using namespace qira;
using namespace qira::updater;
using namespace httptest;
using qira::test::ProgramFolder;
using namespace updtest;

namespace {

// Encrypts the information archive in writeInfo(). A folder from makeOldVersion() without a second
// argument opens it; wrongPasswordKeepsFile() gives the folder another password to make the
// reading fail.
const QString kPassword = QStringLiteral("Секрет-42");

// Puts an encrypted one-entry archive where the window looks for it. Call it before the window is
// shown, because by then the file has been read. A test that skips this call gets the message
// about the missing file instead. dbName also decides the lock file the tests use: "dbqira1.mdb"
// gives "dbqira1.ldb".
void writeInfo(ProgramFolder &folder, const QString &url, const QString &fileName = QStringLiteral("Updateinfo.zip"))
{
    UpdateInfo info;
    info.idForm = QStringLiteral("2306");
    info.formName = QStringLiteral("Форма № QIRA-1 (на 1 октября 2019 г.)");
    info.dbName = QStringLiteral("dbqira1.mdb");
    info.codeTemplate = QStringLiteral("0714380_2019_P");
    info.url = url;
    info.versionProgram = QStringLiteral("18.9.19.0");
    exchange::writeSingleEntry(folder.file(fileName), QStringLiteral("Updateinfo.xml"), updateInfoXml(info), kPassword);
}

// Does nothing unless QIRA_SHOTS_DIR is set. The result of save() is dropped, so a picture that
// cannot be written does not fail a test.
void saveShot(QWidget &w, const char *name)
{
    const QByteArray dir = qgetenv("QIRA_SHOTS_DIR");
    if (!dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + u'/' + QLatin1String(name));
}

} // namespace

// The tests share one order of steps: build the program folder, write the information file, start
// recording messages, then create and show the window. The window is given no path, so the folder
// must exist before it. The recorder must also come first, because reading the file or recovering
// an interrupted update can already report something. The locals are destroyed in reverse order,
// so the window goes before the folder it works on.
class TestUpdaterWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure here stops the whole run: Qt Test executes no test function after a failed
        // initTestCase().
        QVERIFY(m_server.ok());
        // A proxy from the environment would otherwise receive the requests meant for the loopback
        // server.
        qunsetenv("http_proxy");
        // A long no-data time-out, so that a loaded machine does not turn a good
        // download into a time-out; the stalling test sets a short one.
        updateTimeouts().downloadIdleMs = 20000;
    }

    void withoutInformation()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        ScopedMessageRecorder recorder;
        UpdaterWindow form;
        form.show();
        // The exact count matters in these tests: a second message for the same event would be one
        // more box for the user to close.
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Ошибка"));
        QCOMPARE(recorder.messages.at(0).icon, MsgIcon::Error);
        QCOMPARE(recorder.messages.at(0).text,
                 QStringLiteral("Не найден файл с информацией для обновления программы.\r\n"
                                "Обратитесь к разработчикам программного обеспечения."));
        // There is no address to download from, so the window must not offer the update.
        QVERIFY(!form.updateButton->isEnabled());
    }

    // The window as designed, filled from the information file, which is then gone.
    void showsInformation()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        // The name is in capitals here, while writeInfo() uses "Updateinfo.zip" by default, so the
        // lookup has to ignore case.
        writeInfo(folder, QStringLiteral("http://u.example/update.zip"), QStringLiteral("UPDATEINFO.ZIP"));
        ScopedMessageRecorder recorder;
        UpdaterWindow form;
        form.show();
        QVERIFY(recorder.messages.isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Обновление программы"));
        QCOMPARE(form.size(), QSize(436, 207));
        QCOMPARE(form.formName->text(), QStringLiteral("Форма № QIRA-1 (на 1 октября 2019 г.)"));
        QCOMPARE(form.version->text(), QStringLiteral("18.9.19.0"));
        QCOMPARE(form.downloadUrl->text(), QStringLiteral("http://u.example/update.zip"));
        QCOMPARE(form.databaseName->text(), QStringLiteral("dbqira1.mdb"));
        QCOMPARE(form.formId->text(), QStringLiteral("2306"));
        // These three are filled in but kept hidden. The check means something only after show(),
        // since isVisible() is false for every child of a hidden window.
        QVERIFY(!form.downloadUrl->isVisible() && !form.databaseName->isVisible() && !form.formId->isVisible());
        // The space that ends the second line and the one that begins the fourth are part of the
        // expected text.
        QCOMPARE(form.notice->toPlainText().split(u'\n'),
                 (QStringList{QStringLiteral("Для обновления программы нажмите \"Обновить\"."),
                              QStringLiteral("В случае возникновения проблем с автоматическим "),
                              QStringLiteral("обновлением новую версию программы можно скачать"),
                              QStringLiteral(" в личном кабинете образовательной организации.")}));
        QVERIFY(!form.progress->isVisible());
        QVERIFY(form.updateButton->isEnabled());
        QCOMPARE(form.updateButton->text(), QStringLiteral("Обновить"));
        QCOMPARE(form.exitButton->text(), QStringLiteral("Выйти"));
        // Reading consumes the file, so a second window on this folder would end as in
        // withoutInformation().
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("UPDATEINFO.ZIP"))));
        // Every text fits its place.
        for (QLabel *l : {form.nameCaption, form.versionCaption, form.version})
            QVERIFY2(l->geometry().right() < form.width() && l->sizeHint().width() <= l->width() + 1,
                     qPrintable(l->text()));
        // The form's name may wrap, so its height at the given width is compared, not its width.
        QVERIFY(form.formName->heightForWidth(form.formName->width()) <= form.formName->height());
        // Each line must fit the width unwrapped; only then is four times the line spacing, for
        // the four lines above, the height the notice needs.
        const QFontMetrics fm(form.notice->font());
        for (const QString &line : form.notice->toPlainText().split(u'\n'))
            QVERIFY2(fm.horizontalAdvance(line) <= form.notice->width(),
                     qPrintable(QStringLiteral("%1: %2 > %3").arg(line).arg(fm.horizontalAdvance(line)).arg(form.notice->width())));
        QVERIFY(fm.lineSpacing() * 4 <= form.notice->height());
        saveShot(form, "updater-before.png");
    }

    // The file is written with kPassword but the folder expects another password. The failed
    // reading gives one error, leaves the fields empty and keeps the file, so it is still there
    // for another attempt.
    void wrongPasswordKeepsFile()
    {
        ProgramFolder folder;
        makeOldVersion(folder, QStringLiteral("другой"));
        writeInfo(folder, QStringLiteral("http://u.example/update.zip"));
        ScopedMessageRecorder recorder;
        UpdaterWindow form;
        form.show();
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Ошибка"));
        QVERIFY(form.downloadUrl->text().isEmpty());
        QVERIFY(QFile::exists(folder.file(QStringLiteral("Updateinfo.zip"))));
    }

    void installs()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        writeInfo(folder, m_server.base() + QStringLiteral("/redirect/good.zip"));
        ScopedMessageRecorder recorder;
        UpdaterWindow form;
        form.show();
        // The click returns only when the download and the swap are over, so the results can be
        // checked at once without waiting for a signal.
        QTest::mouseClick(form.updateButton, Qt::LeftButton);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Сообщение"));
        QCOMPARE(recorder.messages.at(0).icon, MsgIcon::Information);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Новая версия программы установлена."));
        // After a success the bar is hidden and back at zero, and the button stays disabled, so
        // one window installs once.
        QVERIFY(!form.progress->isVisible());
        QCOMPARE(form.progress->value(), 0);
        QVERIFY(!form.updateButton->isEnabled());
        QVERIFY(form.isVisible()); // the main program is not started; "Выйти" ends
        QFile program(folder.file(QStringLiteral("QIRA1")));
        QVERIFY(program.open(QIODevice::ReadOnly));
        QCOMPARE(program.readAll(), goodProgram());
        QTest::mouseClick(form.exitButton, Qt::LeftButton);
        QVERIFY(!form.isVisible());
    }

    void databaseInUse()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        writeInfo(folder, m_server.base() + QStringLiteral("/files/good.zip"));
        // Held by this process until the end of the test, as an open program would hold it.
        // tryLock(0) does not wait: a lock that is not free fails the test at once.
        QLockFile lock(folder.file(QStringLiteral("dbqira1.ldb")));
        QVERIFY(lock.tryLock(0));
        ScopedMessageRecorder recorder;
        UpdaterWindow form;
        form.show();
        // Taken after show(), because showing the window deletes the information file; an earlier
        // snapshot would differ for that reason alone.
        const auto before = snapshot(folder.path());
        QTest::mouseClick(form.updateButton, Qt::LeftButton);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Сообщение"));
        QCOMPARE(recorder.messages.at(0).icon, MsgIcon::Error);
        // The first line break is "\n\r" here, not the "\r\n" of the other messages, and the
        // comparison is exact.
        QCOMPARE(recorder.messages.at(0).text,
                 QStringLiteral("Невозможно обновить программу.\n\rНаличие активных подключений к БД. - база данных "
                                "открыта в другом окне программы или другим пользователем; закройте её там и "
                                "повторите действие"));
        // Unlike after a success or a fault, the bar stays visible when the update is refused for
        // a held lock.
        QVERIFY(form.progress->isVisible());
        QVERIFY(!form.updateButton->isEnabled());
        QCOMPARE(snapshot(folder.path()), before);
    }

    // A lock file that cannot be tested (a folder in its place): refused as for a
    // held one, with the reason after the text.
    void unusableLockFileRefuses()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        writeInfo(folder, m_server.base() + QStringLiteral("/files/good.zip"));
        // A folder cannot be opened for writing as a file, whatever the user's rights, so the lock
        // test fails without anyone holding the lock.
        QVERIFY(QDir().mkdir(folder.file(QStringLiteral("dbqira1.ldb"))));
        ScopedMessageRecorder recorder;
        UpdaterWindow form;
        form.show();
        const auto before = snapshot(folder.path());
        QTest::mouseClick(form.updateButton, Qt::LeftButton);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Сообщение"));
        QCOMPARE(recorder.messages.at(0).icon, MsgIcon::Error);
        const QString text = recorder.messages.at(0).text;
        // The reason must name the lock file, and the text about active connections must be
        // absent, since nobody is known to have the database open.
        QVERIFY2(text.startsWith(QStringLiteral("Невозможно обновить программу. - ")) &&
                     !text.contains(QStringLiteral("Наличие активных подключений")) &&
                     text.contains(QStringLiteral("(dbqira1.ldb)")),
                 qPrintable(text));
        QVERIFY(!form.updateButton->isEnabled());
        QCOMPARE(snapshot(folder.path()), before);
    }

    // A fault is reported, so the user knows the old version stays, and nothing is installed.
    void faultIsReported()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        // This archive downloads completely and is refused for its entry "../evil.txt", so the
        // fault comes after the transfer and before any file is replaced.
        writeInfo(folder, m_server.base() + QStringLiteral("/files/dotdot.zip"));
        ScopedMessageRecorder recorder;
        UpdaterWindow form;
        form.show();
        const auto before = snapshot(folder.path());
        QTest::mouseClick(form.updateButton, Qt::LeftButton);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Ошибка"));
        // Only the start and the end are compared; the reason between them comes from the
        // installer.
        QVERIFY2(recorder.messages.at(0).text.startsWith(QStringLiteral("Ошибка обновления программы - ")),
                 qPrintable(recorder.messages.at(0).text));
        QVERIFY(recorder.messages.at(0).text.endsWith(QStringLiteral("\r\nПрограмма осталась в прежней версии.")));
        QVERIFY(!form.progress->isVisible());
        QVERIFY(!form.updateButton->isEnabled());
        QCOMPARE(snapshot(folder.path()), before);
    }

    // The bar moves while the data arrive (a server that stalls halfway).
    void progressDuringDownload()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        writeInfo(folder, m_server.base() + QStringLiteral("/stall/good.zip"));
        const int patient = updateTimeouts().downloadIdleMs;
        updateTimeouts().downloadIdleMs = 1500;
        // A failed QVERIFY returns from the function at once, so the guard, not a last statement,
        // puts the long time-out back for the tests that follow.
        const auto restore = qScopeGuard([patient] { updateTimeouts().downloadIdleMs = patient; });
        ScopedMessageRecorder recorder;
        UpdaterWindow form;
        form.show();
        int seen = 0;
        bool shot = false;
        // The click below blocks until the time-out, so the bar can be watched only from a timer
        // that the waiting download's event loop serves. At 20 ms a look, the 1500 ms stall gives
        // about 75 chances to see a value above zero.
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            if (form.progress->isVisible() && form.progress->value() > 0) {
                // The highest value is kept, because the bar is hidden again once the download has
                // failed.
                seen = std::max(seen, form.progress->value());
                if (!shot) {
                    shot = true;
                    saveShot(form, "updater-downloading.png");
                }
            }
        });
        probe.start(20);
        QTest::mouseClick(form.updateButton, Qt::LeftButton);
        probe.stop();
        QVERIFY(seen > 0);
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY(recorder.messages.at(0).text.contains(QStringLiteral("Превышено время ожидания")));
    }

    // A journal left by a killed run: the window first restores the old version.
    void startAfterKilledSwapRestores()
    {
        ProgramFolder folder;
        makeOldVersion(folder);
        const auto before = snapshot(folder.path());
        // kill -9 in the middle of the swap leaves the journal and half the renames.
        {
            // A process of its own is needed: SIGKILL lets no destructor or handler run, so
            // nothing is rolled back before the window starts.
            QProcess cli;
            QVERIFY(runUntil(cli,
                             {folder.path(), m_server.base() + QStringLiteral("/files/good.zip"),
                              QStringLiteral("--stop-at-swap"), QStringLiteral("3")},
                             "SWAP"));
            ::kill(pid_t(cli.processId()), SIGKILL);
            // The killed process must be gone before the window opens the same folder.
            cli.waitForFinished(5000);
        }
        // Proves the kill came during the swap. Without a journal there would be nothing to
        // restore, and the checks below would test nothing.
        QVERIFY(QFile::exists(folder.file(QString::fromLatin1(kJournalFile))));

        ScopedMessageRecorder recorder;
        UpdaterWindow form;
        form.show();
        // The first message reports the restored version. The second is the one about the missing
        // information file, as this test never calls writeInfo().
        QCOMPARE(recorder.messages.size(), 2);
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Сообщение"));
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Предыдущее обновление программы было прервано.\r\n"
                                                              "Восстановлена прежняя версия программы."));
        // The snapshot dates from before the killed run, so the journal and the renamed files must
        // be gone too.
        QCOMPARE(snapshot(folder.path()), before);
    }

private:
    // One server for all the tests; they choose good or faulty behaviour by the path they add to
    // base().
    TestServer m_server;
};

// Widgets need a QApplication, which this macro creates; the guiless one used for the installer's
// tests would not do.
QTEST_MAIN(TestUpdaterWindow)
#include "tst_window.moc"
