// Screenshots of the details window, the branch dialog, the about box and the
// help window, for looking at them: on a scratch copy of the default form
// database with one head organisation and a branch, saved as PNG files into the
// folder given as the first argument. Run it under Xvfb (xvfb-run -a) or
// offscreen.
//   details_head.png    the details of the head organisation
//   details_branch.png  the details of a branch
//   details_date.png    the branch with its document date typed (and stored)
//   details_calendar.png the whole screen, the date's calendar open on that date
//   branch_dialog.png   the dialog that names a new branch
//   about_box.png       "О программе"
//   help_window.png     "Справка"

#include "core/heap.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/helpwindow.h"
#include "entry/institutiondetailsdialog.h"
#include "entry/newbranchdialog.h"
#include "entry/aboutdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace qira;

namespace {

void prepare(const QString &folder, const QString &ini)
{
    const QString path = folder + QStringLiteral("/") + QString::fromLatin1(Database::kFileName);
    buildDefaultDatabase(path);
    Database db(QStringLiteral("screens-setup"));
    db.connect(path);
    db.exec(QStringLiteral("UPDATE T_TYPE_DB SET TYPE_DB = 1"));
    const QVariant okogu = db.scalar(QStringLiteral("SELECT ID FROM T_TITUL_OKOGU ORDER BY ID LIMIT 1"));
    db.exec(QStringLiteral(
                "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL, POST, INN, KPP, OGRN, OKPO, OKOGU, OKFS, "
                "OKOPF, OKATO, TER, VID_OU, KAT_OU, TYPE_OU, Leader_Fio, Leader_Tel, Responsible_Position, "
                "Responsible_Fio, Responsible_Tel, Website, Email, Data) VALUES (1, 1, ?, ?, ?, '7701234567', "
                "'770101001', '1027700000000', '02068000', ?, 12, '75103', '45380000', '45', 1, 3, 1, "
                "'Иванов Иван Иванович', '(495) 123-45-67', 'Начальник отдела', 'Петрова Анна Сергеевна', "
                "'(495) 123-45-68', 'www.university.example.org', 'info@university.example.org', '2019-10-01')"),
            {QStringLiteral("Университет"),
             QStringLiteral("Федеральное государственное бюджетное образовательное учреждение высшего образования "
                            "«Университет»"),
             QStringLiteral("119991, г. Москва, ул. Примерная, д. 1"), okogu});
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, TER, POST) VALUES (2, 1, ?, '27', ?)"),
            {QStringLiteral("Филиал Университета в г. Калининграде"),
             QStringLiteral("236000, г. Калининград, ул. Примерная, д. 2")});
    QFile::copy(ini, folder + QStringLiteral("/QIRA1.ini"));
}

void save(QWidget *window, const QString &dir, const QString &name)
{
    QApplication::processEvents();
    window->repaint();
    QApplication::processEvents();
    const QString file = QDir(dir).filePath(name);
    window->grab().save(file);
    std::printf("%s\n", qPrintable(file));
}

// The window as the screen shows it, with a few pixels around it, at twice its
// size: where its edges can be seen.
void saveFromScreen(QWidget *window, const QString &dir, const QString &name)
{
    QApplication::processEvents();
    const QRect at(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QPixmap shot = window->screen()->grabWindow(0, at.x() - 8, at.y() - 8, at.width() + 16, at.height() + 16);
    const QString file = QDir(dir).filePath(name);
    shot.scaled(shot.size() * 2).save(file);
    std::printf("%s\n", qPrintable(file));
}

// Grabs the modal window once it is up, then closes it.
void grabModal(const QString &dir, const QString &name)
{
    QTimer::singleShot(50, [dir, name] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            save(w, dir, name);
            w->close();
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir folder;
    prepare(folder.path(), QStringLiteral(QIRA_DIST_DIR "/QIRA1.ini"));
    setProgramDir(folder.path());
    MessageRecorder quiet;
    setMessageService(&quiet);
    DataModule dm;
    WidgetStartWindows windows;
    if (!dm.start(windows) || !windows.mainWindow())
        return 1;

    auto *info = windows.mainWindow()->createDetailsDialog();
    info->show();
    info->showNormal();
    info->resize(1000, 720);
    if (!QTest::qWaitForWindowExposed(info))
        return 1;
    info->selectInstitution(1);
    save(info, out, QStringLiteral("details_head.png"));
    info->selectInstitution(2);
    save(info, out, QStringLiteral("details_branch.png"));

    // The document date typed as the clerk types it, then the next field.
    info->activateWindow();
    if (!QTest::qWaitForWindowActive(info))
        std::printf("the details window did not become active\n");
    info->Data->setFocus();
    QTest::keyClicks(info->Data, QStringLiteral("01.10.2019"));
    info->field(QStringLiteral("Website"))->setFocus();
    save(info, out, QStringLiteral("details_date.png"));
    std::printf("stored date: %s\n",
                qPrintable(dm.connection().scalar(QStringLiteral("SELECT Data FROM T_INSTITUTION WHERE ID = 2")).toString()));
    info->Data->setFocus();
    info->Data->showCalendar();
    QTest::qWait(200);
    const QString calendarShot = QDir(out).filePath(QStringLiteral("details_calendar.png"));
    info->screen()->grabWindow(0).save(calendarShot);
    std::printf("%s\n", qPrintable(calendarShot));
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();

    QTimer::singleShot(50, [out] {
        if (auto *dialog = qobject_cast<NewBranchDialog *>(QApplication::activeModalWidget())) {
            dialog->nameEdit->setPlainText(QStringLiteral("Филиал Университета в г. Твери"));
            save(dialog, out, QStringLiteral("branch_dialog.png"));
            saveFromScreen(dialog, out, QStringLiteral("branch_dialog_screen.png"));
            dialog->close();
        }
    });
    info->askNewBranch();
    info->close();

    grabModal(out, QStringLiteral("about_box.png"));
    showAboutBox(windows.mainWindow());
    grabModal(out, QStringLiteral("help_window.png"));
    showHelpWindow(windows.mainWindow());

    std::printf("messages: %d\n", int(quiet.messages.size()));
    for (const auto &m : quiet.messages)
        std::printf("  %s\n", qPrintable(m.text));
    setMessageService(nullptr);
    windows.mainWindow()->close();
    return 0;
}
