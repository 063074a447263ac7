// Screenshots of the exchange windows as a clerk sees them, for looking at them:
// the whole screen grabbed while each is up, on a scratch program folder with
// the default form database, a head organisation and 100 branches. Run under
// Xvfb (xvfb-run -a -s '-screen 0 1600x1000x24'); PNG files go into the folder
// given as the first argument.
//   picker.png        the folder picker of "Создать резервную копию БД" on its start folder
//   progress.png      the progress display halfway through a ministry package
//   protocol.png      the check protocol panel at its default height
//   help.png          the help document of "Содержание F1"
//   file_dialog.png   the file dialog of "Восстановить резервную копию БД"
//   merge.png         the branch-data merge window before a file is chosen
//   toolbar.png       the bar after the commands (twice its size)

#include "core/heap.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "core/qttranslation.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "entry/output_controller.h"
#include "entry/packageprogress.h"
#include "entry/protocolview.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/helpwindow.h"
#include "entry/branchmergedialog.h"
#include "exchange/packagecommand.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdio>

using namespace qira;

namespace {

QString outDir;

// The whole screen; with a window given, also that window alone at twice its
// size (name with "_window" before ".png"), where its edges can be seen.
void shoot(const QString &name, const QWidget *window = nullptr)
{
    QApplication::processEvents();
    const QString file = QDir(outDir).filePath(name);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    screen.save(file);
    std::printf("%s\n", qPrintable(file));
    if (!window)
        return;
    const QRect at(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QPixmap alone = screen.copy(at.adjusted(-4, -4, 4, 4));
    const QString zoomed = QDir(outDir).filePath(QString(name).replace(QStringLiteral(".png"), QStringLiteral("_window.png")));
    alone.scaled(alone.size() * 2).save(zoomed);
    std::printf("%s\n", qPrintable(zoomed));
}

void prepare(const QString &folder)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(Database::kFileName));
    buildDefaultDatabase(path);
    Database db(QStringLiteral("screens-setup"));
    db.connect(path);
    db.transaction([&] {
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет')"));
        for (const int section : {1, 4, 21})
            db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) "
                                   "VALUES (1, 2306, 0, ?, 1, 0, 1)"),
                    {section});
        for (int i = 1; i <= 100; ++i) {
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, 1, ?)"),
                    {1000 + i, QStringLiteral("Филиал Университета № %1").arg(i)});
            for (int row = 1; row <= 40; ++row)
                db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4) "
                                       "VALUES (?, 2306, 1, 9, ?, 0, ?, ?)"),
                        {1000 + i, row, row * 3, row});
        }
    });
    QFile ini(QDir(folder).filePath(QStringLiteral("QIRA1.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[General]\nZipPassword=пакет\n");
    for (const char *name : {"RezultProverka.html"})
        QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/") + QLatin1String(name),
                    QDir(folder).filePath(QLatin1String(name)));
    QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/dist/qira1help.html"), QDir(folder).filePath(QStringLiteral("qira1help.html")));
}

// Runs fn on the modal window of the given kind once it is up.
template <typename W>
void whenModal(std::function<void(W *)> fn)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (auto *w = qobject_cast<W *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            fn(w);
        }
    });
    timer->start();
}

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QApplication app(argc, argv);
    installQtTranslation(app);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir folder;
    prepare(folder.path());
    setProgramDir(folder.path());
    MessageRecorder quiet;
    setMessageService(&quiet);
    DataModule dm;
    WidgetStartWindows windows;
    if (!dm.start(windows) || !windows.mainWindow())
        return 1;
    // No window manager under Xvfb: the window takes the screen as a maximised one would.
    windows.mainWindow()->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    if (!QTest::qWaitForWindowExposed(windows.mainWindow()))
        return 1;
    QTest::qWait(500);
    // The folder picker on its start folder.
    whenModal<FolderPickerDialog>([](FolderPickerDialog *picker) {
        QTest::qWait(800); // the tree reads the folders in the background
        shoot(QStringLiteral("picker.png"), picker);
        picker->reject();
    });
    windows.mainWindow()->menuAction(QStringLiteral("Создать резервную копию БД"))->trigger();

    // The progress display halfway through a ministry package over 101
    // organisations; the check run is left out (the rows are made up).
    windows.mainWindow()->output().precheckMinistryPackage = [&] {
        exchange::PrecheckContext ctx = exchange::precheckContext({1, 1});
        ctx.checkOrganisation = [](Database &, int, int) {};
        ctx.progress = windows.mainWindow()->output().currentProgress();
        return exchange::precheckMinistryPackage(dm.connection(), ctx);
    };
    whenModal<FolderPickerDialog>([](FolderPickerDialog *picker) { picker->okButton->click(); });
    bool shot = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        PackageProgressDialog *d = windows.mainWindow()->output().progressDialog();
        if (shot || !d || !d->isVisible() || d->stageText() != QStringLiteral("Формирование пакета данных") ||
            d->value() < 50)
            return;
        shot = true;
        shoot(QStringLiteral("progress.png"), d);
    });
    watch.start();
    windows.mainWindow()->menuAction(QStringLiteral("Сформировать выходной файл"))->trigger();
    watch.stop();

    // The protocol panel as it opens (the package's pre-check emptied the protocol).
    dm.connection().transaction([&] {
        for (int i = 1; i <= 30; ++i)
            dm.connection().exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                           "VALUES (1, 2306, 1, 9, ?, 0, ?, ?)"),
                            {i, QStringLiteral("Раздел 2.2: строка %1 гр.4 должна быть не больше строки %1 гр.3").arg(i),
                             QStringLiteral("%1 > %2").arg(i * 4).arg(i * 3)});
    });
    windows.mainWindow()->showCurrentProtocol();
    QTest::qWait(500);
    shoot(QStringLiteral("protocol.png"));
    windows.mainWindow()->protocolView()->close();

    // The help document.
    windows.mainWindow()->menuAction(QStringLiteral("Содержание F1"))->trigger();
    QTest::qWait(500);
    shoot(QStringLiteral("help.png"));
    if (auto *help = windows.mainWindow()->findChild<HelpContentsWindow *>())
        help->close();

    // The restore's file dialog.
    OutputController::setFileChooser({});
    whenModal<QFileDialog>([](QFileDialog *dialog) {
        QTest::qWait(500);
        shoot(QStringLiteral("file_dialog.png"));
        dialog->reject();
    });
    windows.mainWindow()->menuAction(QStringLiteral("Восстановить резервную копию БД"))->trigger();

    // The merge window as it opens.
    whenModal<BranchMergeDialog>([](BranchMergeDialog *window) {
        QTest::qWait(300);
        shoot(QStringLiteral("merge.png"), window);
        window->close();
    });
    windows.mainWindow()->menuAction(QStringLiteral("Загрузить данные филиала"))->trigger();
    QTest::qWait(300);
    {
        QToolBar *tools = windows.mainWindow()->menuBarTools();
        const QPoint at = tools->mapToGlobal(QPoint(0, 0));
        const QPixmap bar = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), tools->width(), tools->height());
        const QString file = QDir(outDir).filePath(QStringLiteral("toolbar.png"));
        bar.scaled(bar.size() * 2).save(file);
        std::printf("%s\n", qPrintable(file));
    }

    std::printf("messages: %d\n", int(quiet.messages.size()));
    for (const auto &m : quiet.messages)
        std::printf("  %s\n", qPrintable(m.text));
    setMessageService(nullptr);
    windows.mainWindow()->close();
    return 0;
}
