// Screenshots of the section pages, for looking at them: the program's main
// window on a scratch copy of the default form database with some data, saved as
// PNG files into the folder given as the first argument. Run it under Xvfb
// (xvfb-run -a) or offscreen.
//   built_multilevel.png   section 2.7 with titles of two and three levels
//   row_page.png           a speciality row page of section 2.1.2
//   totals_page.png        the totals page of section 2.1.2 with its grey rows
//   widest_last_column.png section 2.1.2 scrolled to its last column
//   speciality_<n>.png     the first row page of each speciality section n
//   click_type_1_1.png     section 1.1 after 12 Enter, a click on row 02 and 2 at once
//   wide_value_3_1.png     section 3.1 holding 1234567890 in column 13 (one decimal)
//   org_dropdown.png       the organisation drop-down open over 152 organisations
//                          (the whole screen)

#include "core/heap.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/dm.h"
#include "entry/model/sectionload.h"
#include "entry/model/sectionmodel.h"
#include "entry/orgselector.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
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
    // branches, and a second head organisation, for the drop-down's tree
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES"
                           " (2, 1, 'Филиал Университета в г. Н'), (3, 1, 'Филиал Университета в г. К'),"
                           " (4, 4, 'Академия'), (5, 4, 'Филиал Академии')"));
    // As many as a large list has: 152 in all, for the drop-down's height.
    for (int head = 0; head < 7; ++head) {
        const int id = 100 + head * 100;
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                {id, id, QStringLiteral("Институт № %1").arg(head + 1)});
        for (int b = 1; b <= 20; ++b)
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                    {id + b, id, QStringLiteral("Филиал № %1 института № %2").arg(b).arg(head + 1)});
    }
    // Section 3.1, column 13 (one decimal): ten digits.
    db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR13)"
                           " VALUES (1, ?, 0, 21, 1, 0, 1234567890)"),
            {kFormId});
    // Titles of several levels on a built section.
    const QList<QPair<QString, QString>> titles{
        {"GR3", "Численность студентов|всего"},
        {"GR4", "Численность студентов|из них|обучающихся за счет бюджетных ассигнований"},
        {"GR5", "Численность студентов|из них|по договорам об оказании платных образовательных услуг"},
        {"GR6", "Выпуск|всего"},
        {"GR7", "Выпуск|из них женщины"},
    };
    for (const auto &t : titles)
        db.exec(QStringLiteral("UPDATE T_FORM_COL SET NAME = ? WHERE ID_FORM = ? AND ID_SECTION = 14 AND Field = ?"),
                {t.second, kFormId, t.first});
    // Speciality rows of section 2.1.2, bachelor and master, form of study 1.
    QSqlQuery dics = db.exec(QStringLiteral("SELECT ID_DIC, KVAL FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL IN (62, 68) "
                                            "ORDER BY ID_DIC LIMIT 12"));
    int k = 0;
    while (dics.next()) {
        const int row = dics.value(1).toInt() == 62 ? 1 : 3;
        QString sql = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
        QString values = QStringLiteral(") VALUES (1, ?, 1, 4, ?, ?");
        QVariantList params{kFormId, row, dics.value(0)};
        for (int gr = 5; gr <= 63; ++gr) {
            sql += QStringLiteral(", GR%1").arg(gr);
            values += QStringLiteral(", ?");
            params << double((k * 7 + gr) % 40);
        }
        db.exec(sql + values + QStringLiteral(")"), params);
        ++k;
    }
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
    SectionPages *pages = window->sectionPages();
    QTabWidget *pc = window->sectionTabs;

    pc->setCurrentIndex(13); // 2.7, with its appendix
    save(window, out, QStringLiteral("built_multilevel.png"));

    pc->setCurrentIndex(3); // 2.1.2
    pages->innerPages(4)->setCurrentIndex(0);
    save(window, out, QStringLiteral("row_page.png"));

    pages->innerPages(4)->setCurrentIndex(3);
    save(window, out, QStringLiteral("totals_page.png"));

    SectionGrid *grid = pages->grid(QStringLiteral("totalsGrid4"));
    grid->setCurrentIndex(grid->model()->index(4, grid->model()->columnCount() - 1));
    save(window, out, QStringLiteral("widest_last_column.png"));

    pages->innerPages(4)->setCurrentIndex(0);
    SectionGrid *rows = pages->grid(QStringLiteral("rowGrid4_1"));
    rows->horizontalScrollBar()->setValue(rows->horizontalScrollBar()->maximum());
    save(window, out, QStringLiteral("row_page_last_column.png"));

    // The column titles of every speciality section (their words must not break).
    for (int section : entry::specialitySections()) {
        for (int i = 0; i < pc->count(); ++i)
            if (pc->widget(i)->property("Tag").toInt() == section)
                pc->setCurrentIndex(i);
        pages->innerPages(section)->setCurrentIndex(0);
        save(window, out, QStringLiteral("speciality_%1.png").arg(section));
    }

    // Section 1.1 as a clerk types it: 12 Enter in row 01, a click on row 02
    // (current and selected by then) and 2 at once, then Enter.
    pc->setCurrentIndex(0);
    QApplication::processEvents();
    if (SectionGrid *codes = pages->grid(QStringLiteral("sectionGrid1"))) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return 1;
        const auto typeAtOnce = [](const QString &text) {
            for (QChar ch : text) {
                QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
                QApplication::processEvents();
            }
        };
        const auto click = [codes](int row) {
            const QModelIndex index = codes->model()->index(row, codes->frozenColumnCount());
            const QPoint at = codes->visualRect(index).center();
            QTest::mouseClick(codes->viewport(), Qt::LeftButton, {}, at);
            QApplication::processEvents();
        };
        click(0);
        typeAtOnce(QStringLiteral("12"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
        click(1);
        typeAtOnce(QStringLiteral("2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        save(window, out, QStringLiteral("click_type_1_1.png"));
    }

    // Section 3.1 with its widest value in column 13.
    for (int i = 0; i < pc->count(); ++i)
        if (pc->widget(i)->property("Tag").toInt() == 21)
            pc->setCurrentIndex(i);
    if (SectionGrid *grid31 = pages->grid(QStringLiteral("sectionGrid21"))) {
        const int col = static_cast<entry::SectionModel *>(grid31->model())->columnOfField(QStringLiteral("GR13"));
        grid31->scrollTo(grid31->model()->index(0, col));
        save(window, out, QStringLiteral("wide_value_3_1.png"));
    }

    // The organisation drop-down, open over the window (a window of its own).
    window->institutionSelector->showPopup();
    QTest::qWait(200);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QDir(out).filePath(QStringLiteral("org_dropdown.png")));
    window->institutionSelector->hidePopup();

    std::printf("messages: %d\n", int(quiet.messages.size()));
    for (const auto &m : quiet.messages)
        std::printf("  %s\n", qPrintable(m.text));
    setMessageService(nullptr);
    window->close();
    return 0;
}
