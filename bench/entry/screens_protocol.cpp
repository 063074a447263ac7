// Screenshots of the check protocol beside the grid it points to, for looking at
// them: the program's main window on a scratch copy of the default form database
// with speciality rows on 2.1.1 that break its rules, the check run of
// "Протокол контроля" shown in the bottom panel. Run under Xvfb
// (xvfb-run -a -s '-screen 0 1600x1000x24'); files go into the folder given as
// the first argument.
//   protocol_1600x1000.png  2.1.1 "Бакалавриат" with the panel at its opening height
//   protocol_1280x800.png   the same in a smaller window
//   protocol.pdf            the printed protocol (look at it with pdftoppm -png)
//   row_deleted.png         the whole screen after another copy of the program
//                           deleted the row typed into: the message over the page
// It prints, for every section page at both sizes, the data rows its grid shows
// whole with the panel open.

#include "core/messagebox.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "core/qttranslation.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "entry/model/classifierpick.h"
#include "entry/model/sectionmodel.h"
#include "entry/protocolview.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace qira;

namespace {

QString outDir;

void prepare(const QString &folder, QList<int> &dics)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(Database::kFileName));
    buildDefaultDatabase(path);
    Database db(QStringLiteral("screens-setup"));
    db.connect(path);
    db.transaction([&] {
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'Университет')"));
        // Some plain data, so that the check run has something to check.
        db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) "
                               "VALUES (1, 2306, 0, 1, 1, 0, 1)"));
        // Bachelor programmes on 2.1.1, full-time: later columns larger than the
        // totals they are part of, so that the rules between the columns complain.
        QSqlQuery q = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62 "
                                             "ORDER BY ID_DIC LIMIT 14"));
        while (q.next())
            dics << q.value(0).toInt();
        int k = 0;
        for (int dic : std::as_const(dics)) {
            QString sql = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
            QString values = QStringLiteral(") VALUES (1, 2306, 1, 3, 1, ?");
            QVariantList params{dic};
            for (int gr = 5; gr <= 40; ++gr) {
                sql += QStringLiteral(", GR%1").arg(gr);
                values += QStringLiteral(", ?");
                params << double((k * 7 + gr * 3) % 50);
            }
            db.exec(sql + values + QStringLiteral(")"), params);
            ++k;
        }
    });
    QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/RezultProverka.html"),
                QDir(folder).filePath(QStringLiteral("RezultProverka.html")));
}

void showSection(MainWindow *window, int tag)
{
    QTabWidget *pc = window->sectionTabs;
    for (int i = 0; i < pc->count(); ++i)
        if (pc->widget(i)->property("Tag").toInt() == tag)
            pc->setCurrentIndex(i);
}

// Data rows of the page's first grid that are in sight whole (rows the model
// does not have counted at the height they would take).
int rowsInSight(SectionPages *pages)
{
    const QList<SectionGrid *> grids = pages->boundGrids();
    if (grids.isEmpty())
        return -1;
    SectionGrid *grid = grids.first();
    const int rowHeight = grid->verticalHeader()->defaultSectionSize();
    return grid->viewport()->height() / std::max(1, rowHeight);
}

void resizeTo(MainWindow *window, int w, int h)
{
    window->setGeometry(0, 0, w, h);
    QTest::qWait(150);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    installQtTranslation(app);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir folder;
    QList<int> dics;
    prepare(folder.path(), dics);
    setProgramDir(folder.path());
    MessageRecorder quiet;
    setMessageService(&quiet);
    DataModule dm;
    WidgetStartWindows windows;
    if (!dm.start(windows) || !windows.mainWindow())
        return 1;
    MainWindow *window = windows.mainWindow();
    window->showNormal();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    SectionPages *pages = window->sectionPages();
    ProtocolView *view = window->protocolView();

    // The protocol of a check run, opened on each section page at both sizes.
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
        resizeTo(window, size.width(), size.height());
        std::printf("window %dx%d\n", size.width(), size.height());
        for (int i = 0; i < window->sectionTabs->count(); ++i) {
            window->sectionTabs->setCurrentIndex(i);
            view->close();
            window->runChecks();
            QTest::qWait(50);
            std::printf("  %-14s panel %d px, grid rows in sight %d\n",
                        qPrintable(window->sectionTabs->tabText(i)), window->protocolPanel->height(),
                        rowsInSight(pages));
            if (qEnvironmentVariableIsSet("SHOT_ALL"))
                window->grab().save(QDir(outDir).filePath(QStringLiteral("page_%1_%2.png").arg(size.height()).arg(i)));
        }
        showSection(window, 3);
        pages->innerPages(3)->setCurrentIndex(0);
        view->close();
        window->runChecks();
        QTest::qWait(300);
        const QString file =
            QDir(outDir).filePath(QStringLiteral("protocol_%1x%2.png").arg(size.width()).arg(size.height()));
        window->grab().save(file);
        std::printf("%s\n", qPrintable(file));
    }
    if (view->document()) {
        const QString pdf = QDir(outDir).filePath(QStringLiteral("protocol.pdf"));
        view->document()->writePdf(pdf);
        std::printf("%s\n", qPrintable(pdf));
    }
    view->close();

    // Another copy of the program deletes the second row of 2.1.1 "Бакалавриат";
    // this window still shows it and the clerk types into it.
    resizeTo(window, 1280, 800);
    showSection(window, 3);
    pages->innerPages(3)->setCurrentIndex(0);
    QTest::qWait(100);
    {
        Database other(QStringLiteral("screens-other"));
        other.connect(QDir(folder.path()).filePath(QString::fromLatin1(Database::kFileName)));
        entry::deleteSpecialityRow(other, DataKey{1, 2306, 1, 3, 1, dics.value(1)});
    }
    MessageBoxService boxes;
    setMessageService(&boxes);
    auto *timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            timer->stop();
            QTest::qWait(300);
            const QString file = QDir(outDir).filePath(QStringLiteral("row_deleted.png"));
            QGuiApplication::primaryScreen()->grabWindow(0).save(file);
            std::printf("%s\n", qPrintable(file));
            box->accept();
        }
    });
    timer->start();
    SectionGrid *grid = pages->boundGrids().value(0);
    entry::SectionModel *rows = pages->rowsModel();
    window->activateWindow(); // no window manager under Xvfb gives it the keyboard
    QApplication::setActiveWindow(window);
    grid->setFocus();
    grid->setCurrentIndex(rows->index(rows->rowOf(1, dics.value(1)), 3));
    QTest::keyClick(grid, '7');
    QTest::qWait(50);
    if (QWidget *editor = QApplication::focusWidget())
        QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(1500);
    setMessageService(&quiet);

    std::printf("messages: %d\n", int(quiet.messages.size()));
    for (const auto &m : quiet.messages)
        std::printf("  %s\n", qPrintable(m.text));
    setMessageService(nullptr);
    window->close();
    return 0;
}
