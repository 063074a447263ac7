// Screenshots of the classifier pick dialogs, for looking at them: the main
// window on a scratch copy of the default form database, a row page with two
// speciality rows and its ellipsis button, and both dialogs as "Добавить запись"
// opens them, saved as PNG files into the folder given as the first argument.
// Run it under Xvfb (xvfb-run -a) or offscreen.
//   classifier_row_page.png     row page 01 of 2.1.1 with the ellipsis button
//   classifier_menu.png         its menu "Добавить запись" / "Удалить запись"
//   classifier_plain.png        PlainClassifierDialog over the list of section 2.1.1
//   classifier_states.png       PlainClassifierDialog over the states of section 2.12
//   classifier_spec.png         FilteredClassifierDialog of section 2.1.2, sorted by code
//   classifier_spec_okso.png    the same with the filter "2 - ОКСО"

#include "core/heap.h"
#include "core/formglobals.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "entry/classifier_controller.h"
#include "entry/classifierdialog.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdio>

using namespace qira;

namespace {

void prepare(const QString &folder)
{
    const QString path = folder + QStringLiteral("/") + QString::fromLatin1(Database::kFileName);
    buildDefaultDatabase(path);
    Database db(QStringLiteral("screens-setup"));
    db.connect(path);
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет')"));
    db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4)"
                           " SELECT 1, ?, 1, 3, 1, ID_DIC, 10 FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62"
                           " ORDER BY ID_DIC LIMIT 2"),
            {kFormId});
}

void save(QWidget *window, const QString &dir, const QString &name)
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    window->repaint();
    QApplication::processEvents();
    const QString file = QDir(dir).filePath(name);
    window->grab().save(file);
    std::printf("%s\n", qPrintable(file));
}

void showRowPage(MainWindow *window, int tag, int page)
{
    QTabWidget *pc = window->sectionTabs;
    for (int i = 0; i < pc->count(); ++i)
        if (pc->widget(i)->property("Tag").toInt() == tag)
            pc->setCurrentIndex(i);
    window->sectionPages()->innerPages(tag)->setCurrentIndex(page);
}

ClassifierDialog *openDialog(MainWindow *window)
{
    window->classifier().rowMenu()->actions().at(0)->trigger();
    ClassifierDialog *dialog = window->classifier().openDialog();
    if (dialog)
        (void)QTest::qWaitForWindowExposed(dialog);
    return dialog;
}

} // namespace

int main(int argc, char **argv)
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir folder;
    prepare(folder.path());
    setProgramDir(folder.path());
    MessageRecorder quiet;
    setMessageService(&quiet);
    DataModule dm;
    WidgetStartWindows windows;
    if (!dm.start(windows) || !windows.mainWindow())
        return 1;
    MainWindow *window = windows.mainWindow();
    window->showNormal();
    window->resize(1280, 860);
    if (!QTest::qWaitForWindowExposed(window))
        return 1;

    showRowPage(window, 3, 0);
    save(window, out, QStringLiteral("classifier_row_page.png"));
    {
        // The menu as the button opens it, drawn beside the window.
        QMenu *menu = window->classifier().rowMenu();
        menu->popup(window->mapToGlobal(QPoint(300, 300)));
        (void)QTest::qWaitForWindowExposed(menu);
        save(menu, out, QStringLiteral("classifier_menu.png"));
        menu->close();
    }

    if (ClassifierDialog *dialog = openDialog(window)) {
        save(dialog, out, QStringLiteral("classifier_plain.png"));
        dialog->close();
    }
    showRowPage(window, 19, 1);
    if (ClassifierDialog *dialog = openDialog(window)) {
        save(dialog, out, QStringLiteral("classifier_states.png"));
        dialog->close();
    }
    showRowPage(window, 4, 0);
    if (auto *dialog = qobject_cast<FilteredClassifierDialog *>(openDialog(window))) {
        dialog->sortByTitle(1);
        dialog->listView->selectRow(2);
        save(dialog, out, QStringLiteral("classifier_spec.png"));
        dialog->filterGroup->findChildren<QRadioButton *>().at(2)->click();
        save(dialog, out, QStringLiteral("classifier_spec_okso.png"));
        dialog->close();
    }

    std::printf("messages: %d\n", int(quiet.messages.size()));
    for (const auto &m : quiet.messages)
        std::printf("  %s\n", qPrintable(m.text));
    setMessageService(nullptr);
    window->close();
    return 0;
}
