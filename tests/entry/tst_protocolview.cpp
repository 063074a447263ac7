// The protocol panel at the bottom of the main window: shown over a protocol,
// closed over an empty one, printed, exported to text, closed, scrolled by the
// wheel; a missing template is told, never shown as an empty panel; the height
// it opens at leaves every section's grid its rows and keeps the user's own.

#include "../reports/pdftools.h"
#include "support/filedialogtypes.h"
#include "support/mainwindowfixture.h"
#include "support/modal.h"
#include "support/urlcatcher.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/programdir.h"
#include "core/messages.h"
#include "data/dm.h"
#include "entry/orgselector.h"
#include "entry/model/sectionload.h"
#include "entry/protocolview.h"
#include "entry/reportpreview.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/sheetview.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSqlQuery>
#include <QTabWidget>
#include <QImage>
#include <QPrinter>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <functional>

using namespace qira;
using namespace qira::test;

class TestProtocolView : public QObject, public MainWindowFixture {
    Q_OBJECT

    ProtocolView *view() const { return windows.mainWindow()->protocolView(); }

    void addErrors(int id, int count, const QString &what)
    {
        Database db(QStringLiteral("fixture-errors"));
        db.connect(folder->dbPath());
        db.transaction([&] {
            for (int i = 1; i <= count; ++i)
                db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                       "VALUES (?, 2306, 1, 9, ?, 0, ?, ?)"),
                        {id, i, QStringLiteral("%1 %2: строка %3 гр.3 <= строка 01 гр.3").arg(what).arg(id).arg(i),
                         QStringLiteral("%1 > 1").arg(i + 1)});
        });
    }

    void select(int id)
    {
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(id));
    }

    // The window maximised on a screen: the work area is the screen less the
    // task bar, and the window's title takes its share of that.
    static QSize windowOnScreen(QSize screen) { return screen - QSize(0, 40 + 31); }

    // The default form with six specialities on the first row page of every
    // speciality section and twenty protocol rows for organisation 1.
    void startWithSpecialities()
    {
        stop();
        startOnDefaultForm({{1, 1, QStringLiteral("Университет")}}, [](Database &db) {
            QList<int> programmes, states;
            for (QSqlQuery q = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = 62 "
                                                      "ORDER BY ID_DIC LIMIT 6"));
                 q.next();)
                programmes << q.value(0).toInt();
            for (QSqlQuery q = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_REPUBLIC ORDER BY ID_DIC LIMIT 6"));
                 q.next();)
                states << q.value(0).toInt();
            for (int section : entry::specialitySections())
                for (int dic : section == 19 ? states : programmes)
                    db.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) "
                                           "VALUES (1, 2306, 1, ?, ?, ?)"),
                            {section, entry::specialityRowOfPage(section, 0), dic});
        });
        QVERIFY(QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/RezultProverka.html"),
                            folder->file(QStringLiteral("RezultProverka.html"))));
        addErrors(1, 20, QStringLiteral("Правило"));
        windows.mainWindow()->setWindowState(Qt::WindowNoState);
    }

    // The grid's data rows drawn whole, and how many its viewport has room for;
    // the protocol keeps its heading and a row at the least.
    void checkRows(const QString &where, int wanted)
    {
        QVERIFY2(windows.mainWindow()->protocolPanel->isVisible(), qPrintable(where));
        const QList<SectionGrid *> grids = windows.mainWindow()->sectionPages()->boundGrids();
        QVERIFY2(!grids.isEmpty(), qPrintable(where));
        SectionGrid *grid = grids.first();
        const int viewport = grid->viewport()->height();
        int seen = 0;
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const int top = grid->rowViewportPosition(r);
            seen += top >= 0 && top + grid->rowHeight(r) <= viewport ? 1 : 0;
        }
        const int room = viewport / grid->verticalHeader()->defaultSectionSize();
        QVERIFY2(seen >= std::min(wanted, grid->model()->rowCount()) && room >= wanted,
                 qPrintable(QStringLiteral("%1: %2 rows seen of %3, room for %4, panel %5 px")
                                .arg(where)
                                .arg(seen)
                                .arg(grid->model()->rowCount())
                                .arg(room)
                                .arg(windows.mainWindow()->protocolPanel->height())));
        QVERIFY2(windows.mainWindow()->protocolPanel->height() >= view()->heightForRows(1),
                 qPrintable(QStringLiteral("%1: panel %2 px, less than a row").arg(where).arg(windows.mainWindow()->protocolPanel->height())));
    }

    // Every page of the form in turn, each tab of a section's row pages
    // included: the section and its row page turned to, then the check given
    // where it is.
    void forEachPage(const std::function<void(int section, int rowPage, const QString &where)> &check)
    {
        QTabWidget *pc = windows.mainWindow()->sectionTabs;
        for (int i = 0; i < pc->count(); ++i) {
            pc->setCurrentIndex(i);
            QApplication::processEvents();
            const QList<QTabWidget *> inner = pc->currentWidget()->findChildren<QTabWidget *>();
            const int rowPages = inner.isEmpty() ? 1 : inner.first()->count();
            for (int p = 0; p < rowPages; ++p) {
                check(i, inner.isEmpty() ? -1 : p,
                      inner.isEmpty() ? pc->tabText(i)
                                      : QStringLiteral("%1 «%2»").arg(pc->tabText(i), inner.first()->tabText(p)));
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }
    // Turns the section at index section to its row page rowPage (-1: a
    // section without row pages).
    void turnTo(int section, int rowPage)
    {
        QTabWidget *pc = windows.mainWindow()->sectionTabs;
        pc->setCurrentIndex(section);
        QApplication::processEvents();
        if (rowPage >= 0)
            pc->currentWidget()->findChildren<QTabWidget *>().first()->setCurrentIndex(rowPage);
        QApplication::processEvents();
    }

    // The user drags a splitter's handle by dy pixels (up when negative).
    static void dragHandle(QSplitterHandle *handle, int dy)
    {
        const QPoint from = handle->mapToGlobal(handle->rect().center());
        const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
            QMouseEvent e(type, handle->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(handle, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, from + QPoint(0, dy / 2), Qt::LeftButton);
        send(QEvent::MouseMove, from + QPoint(0, dy), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::NoButton);
    }

private slots:
    void init()
    {
        start({{1, 1, QStringLiteral("Университет")}, {2, 1, QStringLiteral("Филиал в Н")},
               {5, 5, QStringLiteral("Академия")}},
              {QStringLiteral("RezultProverka.html")});
    }
    void cleanup() { stop(); }

    void showsTheSelectedOrganisationsProtocol()
    {
        addErrors(1, 3, QStringLiteral("Правило"));
        addErrors(2, 2, QStringLiteral("Чужое"));
        QVERIFY(!windows.mainWindow()->protocolPanel->isVisible());
        select(1);
        windows.mainWindow()->showCurrentProtocol();
        QVERIFY(recorder->messages.isEmpty());
        QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
        QCOMPARE(windows.mainWindow()->protocolPanel->parentWidget(), windows.mainWindow()->protocolSplitter);
        const QString text = view()->document()->toPlainText();
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(text.contains(QStringLiteral("Правило 1: строка %1 гр.3").arg(i)), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Чужое")));
        QVERIFY(text.contains(QStringLiteral("Университет")));

        // A second display replaces the first; all organisations through the other query.
        windows.mainWindow()->showProtocol(QStringLiteral("Q_Err_Rep_All_OU"), {QStringLiteral("2306")});
        QVERIFY(view()->document()->toPlainText().contains(QStringLiteral("Чужое 2: строка 2")));

        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR")) {
            // For a look by eye: the window with the panel open, and the printed protocol.
            windows.mainWindow()->showMaximized();
            windows.mainWindow()->resize(1280, 800);
            QTest::qWait(200);
            windows.mainWindow()->grab().save(QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("protocol-panel.png")));
            view()->document()->writePdf(QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("protocol.pdf")));
        }
    }

    void emptyProtocolTellsAndClosesThePanel()
    {
        addErrors(1, 1, QStringLiteral("Правило"));
        select(1);
        windows.mainWindow()->showCurrentProtocol();
        QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
        select(5);
        windows.mainWindow()->showCurrentProtocol();
        QCOMPARE(recorder->messages.size(), 1);
        QCOMPARE(recorder->messages[0].caption, QStringLiteral("Сообщение"));
        QCOMPARE(recorder->messages[0].icon, MsgIcon::Information);
        QCOMPARE(recorder->messages[0].text, QStringLiteral("Ошибки в протоколе контроля отсутствуют."));
        QVERIFY(!windows.mainWindow()->protocolPanel->isVisible());
        QVERIFY(!view()->document());
    }

    void printExportAndClose()
    {
        addErrors(1, 4, QStringLiteral("Правило"));
        select(1);
        windows.mainWindow()->showCurrentProtocol();
        QTemporaryDir out;

        // Print: the dialog's choice is a PDF file here.
        const QString printed = out.filePath(QStringLiteral("printed.pdf"));
        bool asked = false;
        view()->askPrint = [&](QPrinter &printer) {
            asked = true;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            return true;
        };
        // The print button shows a printer, as the report preview's does, not the style's list icon.
        const QImage list = view()->printButton->style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(16).toImage();
        QVERIFY(view()->printButton->icon().pixmap(16).toImage() != list);
        QCOMPARE(view()->printButton->icon().pixmap(16).toImage(), printerIcon().pixmap(16).toImage());
        view()->printButton->click();
        QVERIFY(asked);
        const QString printedText = pdfText(printed);
        for (int i = 1; i <= 4; ++i)
            QVERIFY2(printedText.contains(QStringLiteral("Правило 1: строка %1 гр.3").arg(i)), qPrintable(printedText));
        QVERIFY2(printedText.contains(QStringLiteral("Страница 1 из 1")), qPrintable(printedText.right(300)));

        // A cancelled dialog prints nothing.
        QFile::remove(printed);
        view()->askPrint = [](QPrinter &) { return false; };
        view()->printButton->click();
        QVERIFY(!QFile::exists(printed));

        // Export asks for the file, writes it and opens it.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        const QString txt = out.filePath(QStringLiteral("protocol.txt"));
        view()->askExportFile = [&](const QString &suggested) {
            [&] { QVERIFY(suggested.endsWith(QStringLiteral("RezultProverka.txt"))); }();
            return txt;
        };
        view()->exportButton->click();
        QFile f(txt);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString exported = QString::fromUtf8(f.readAll());
        QCOMPARE(exported, view()->document()->toPlainText());
        for (int i = 1; i <= 4; ++i)
            QVERIFY(exported.contains(QStringLiteral("Правило 1: строка %1 гр.3 <= строка 01 гр.3").arg(i)));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(txt)});

        // A file that cannot be written is told, and nothing is opened.
        view()->askExportFile = [&](const QString &) { return out.filePath(QStringLiteral("no/such/dir/p.txt")); };
        view()->exportButton->click();
        QCOMPARE(recorder->messages.size(), 1);
        QVERIFY(recorder->lastText().startsWith(QStringLiteral("Не удалось записать файл")));
        QCOMPARE(catcher.urls.size(), 1);
        // Cancelled: nothing.
        view()->askExportFile = [&](const QString &) { return QString(); };
        view()->exportButton->click();
        QCOMPARE(catcher.urls.size(), 1);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        view()->closeButton->click();
        QVERIFY(!windows.mainWindow()->protocolPanel->isVisible());
        QVERIFY(!view()->document());
    }

    // A protocol long enough to take a while to lay out, draw and print, its
    // rules long enough to wrap so that rows are kept whole at the sheets' feet:
    // the busy cursor and the progress window, modal over the main window, while
    // it is laid out and drawn into the panel and while it is printed, and the
    // main window repainted meanwhile; neither is left behind after, nor after a
    // refusal (a missing template).
    void longProtocolShowsProgressAndRepaints()
    {
        const QString rule = QStringLiteral("Раздел 2.1.1 Графа 5 строка 01 не меньше суммы граф 6, 7, 8, 9, 10 и 11 "
                                            "строк 02, 03 и 04 по каждой форме обучения и каждой специальности");
        addErrors(1, 1500, rule);
        select(1);
        windows.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
        view()->progressDelayMs = 0;

        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        windows.mainWindow()->installEventFilter(&counter);
        // Something asks the window to repaint all the time, as a window dragged
        // over it would.
        // The clerk clicks the panel's "Закрыть" while a protocol is laid out into
        // it: the click goes nowhere, then or later.
        bool clickWhileBusy = false, clickSent = false;
        int closes = 0;
        connect(view()->closeButton, &QToolButton::clicked, this, [&] { ++closes; });
        bool busyCursor = false, progressModal = false;
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, this, [&] {
            windows.mainWindow()->update();
            busyCursor = busyCursor || (QGuiApplication::overrideCursor() &&
                                        QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
            QWidget *progress = view()->layoutProgress();
            const bool modalNow = progress && progress->isVisible() && progress->isModal() &&
                                  QApplication::activeModalWidget() == progress;
            progressModal = progressModal || modalNow;
            if (modalNow && clickWhileBusy && !clickSent && view()->closeButton->isVisible()) {
                clickSent = true;
                // Through the window system, as the clerk's click comes.
                QTest::mouseClick(windows.mainWindow()->windowHandle(), Qt::LeftButton, {},
                                  view()->closeButton->mapTo(windows.mainWindow(), view()->closeButton->rect().center()));
            }
        });
        ticker.start();
        const auto busyWhile = [&](const std::function<void()> &command) {
            QTest::qWait(20);
            busyCursor = progressModal = false;
            counter.paints = 0;
            command();
            QVERIFY(busyCursor);
            QVERIFY(progressModal);
            QVERIFY2(counter.paints >= 2, qPrintable(QString::number(counter.paints)));
            QVERIFY(!view()->layoutProgress());
            QVERIFY(!QGuiApplication::overrideCursor());
            QVERIFY(!QApplication::activeModalWidget());
        };
        busyWhile([&] { windows.mainWindow()->showCurrentProtocol(); });
        QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
        QVERIFY(view()->document()->toPlainText().contains(QStringLiteral("%1 1: строка 1500 гр.3").arg(rule)));
        QVERIFY(view()->document()->sheetCount() > 20);
        // Only the sheets in sight are drawn.
        view()->sheetView()->viewport()->repaint();
        QVERIFY(view()->sheetView()->lastPainted() >= 1);
        QVERIFY2(view()->sheetView()->lastPainted() <= 2, qPrintable(QString::number(view()->sheetView()->lastPainted())));

        QTemporaryDir out;
        const QString printed = out.filePath(QStringLiteral("printed.pdf"));
        view()->askPrint = [&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            return true;
        };
        busyWhile([&] { view()->print(); });
        QVERIFY(pdfText(printed).contains(QStringLiteral("Страница %1 из %1").arg(view()->document()->sheetCount())));

        // The package pre-check's protocol of every organisation, over the one shown.
        addErrors(2, 300, rule);
        clickWhileBusy = true;
        busyWhile([&] { windows.mainWindow()->showProtocol(QStringLiteral("Q_Err_Rep_All_OU"), {QStringLiteral("2306")}); });
        QVERIFY(clickSent);
        QTest::qWait(100);
        QCOMPARE(closes, 0);
        QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
        QVERIFY(view()->document()->toPlainText().contains(QStringLiteral("%1 2: строка 300 гр.3").arg(rule)));
        ticker.stop();
        windows.mainWindow()->removeEventFilter(&counter);
        QVERIFY(recorder->messages.isEmpty());

        // A refusal leaves neither the cursor nor the window either.
        QVERIFY(QFile::remove(folder->file(QStringLiteral("RezultProverka.html"))));
        QVERIFY(!guard([&] { windows.mainWindow()->showCurrentProtocol(); }));
        QCOMPARE(recorder->messages.size(), 1);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!view()->layoutProgress());
    }

    // The export dialog opens in the program's folder, then in the folder chosen
    // last; it names what it lists in Russian.
    void exportDialogStartsInTheProgramFolderThenTheLastUsed()
    {
        addErrors(1, 2, QStringLiteral("Правило"));
        select(1);
        windows.mainWindow()->showCurrentProtocol();
        const QDir program(programDir());
        QVERIFY(program.mkdir(QStringLiteral("Выгрузка")));
        QFile old(program.filePath(QStringLiteral("старый.txt")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        const QString chosen = program.filePath(QStringLiteral("Выгрузка/RezultProverka.txt"));
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");

        QString opened;
        QMap<QString, QString> types;
        onModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            opened = dialog->directory().canonicalPath();
            types = typeColumn(dialog, {QStringLiteral("Выгрузка"), QStringLiteral("старый.txt")});
            // The clerk goes into the folder and keeps the name offered.
            dialog->setDirectory(QFileInfo(chosen).path());
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides its own
        });
        view()->exportButton->click();
        QCOMPARE(opened, program.canonicalPath());
        QCOMPARE(types, (QMap<QString, QString>{{QStringLiteral("Выгрузка"), QStringLiteral("Папка")},
                                                {QStringLiteral("старый.txt"), QStringLiteral("Текстовый файл")}}));
        QVERIFY(QFileInfo::exists(chosen));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(chosen)});

        // The next export of the run starts where the last one went.
        onModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            opened = dialog->directory().canonicalPath();
            dialog->reject();
        });
        view()->exportButton->click();
        QCOMPARE(opened, QFileInfo(chosen).canonicalPath());
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QVERIFY(recorder->messages.isEmpty());
    }

    void wheelOnTheWindowScrollsTheSheets()
    {
        addErrors(1, 200, QStringLiteral("Правило"));
        select(1);
        windows.mainWindow()->showCurrentProtocol();
        windows.mainWindow()->resize(1000, 700);
        QApplication::processEvents();
        SheetView *pageView = view()->sheetView();
        QScrollBar *bar = pageView->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const int before = bar->value();
        QWheelEvent wheel(QPointF(5, 5), windows.mainWindow()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.setAccepted(false);
        QApplication::sendEvent(windows.mainWindow(), &wheel);
        QVERIFY(bar->value() > before);
        QVERIFY(!wheel.isAccepted()); // passed on as it came
        QWheelEvent back(QPointF(5, 5), windows.mainWindow()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(windows.mainWindow(), &back);
        QCOMPARE(bar->value(), before);
    }

    void missingTemplateIsToldNotShownEmpty()
    {
        addErrors(1, 2, QStringLiteral("Правило"));
        select(1);
        QFile::remove(folder->file(QStringLiteral("RezultProverka.html")));
        QVERIFY(!guard([&] { windows.mainWindow()->showCurrentProtocol(); }));
        QCOMPARE(recorder->messages.size(), 1);
        QVERIFY2(recorder->lastText().contains(QStringLiteral("Не найден шаблон отчета")), qPrintable(recorder->lastText()));
        QVERIFY(!windows.mainWindow()->protocolPanel->isVisible());

        folder->write(QStringLiteral("RezultProverka.html"), "<!--page--><!--band T_Control-->");
        QVERIFY(!guard([&] { windows.mainWindow()->showProtocol(QStringLiteral("Q_Err_Rep"), {1, QStringLiteral("2306")}); }));
        QVERIFY(recorder->lastText().contains(QStringLiteral("поврежден")));
        QVERIFY(!windows.mainWindow()->protocolPanel->isVisible());
    }

    // The panel opens at the grids' type size, at the height of eight one-line
    // protocol rows under the table's heading, and starts at that heading.
    void opensReadableAtItsDefaultHeight()
    {
        addErrors(1, 30, QStringLiteral("Правило"));
        windows.mainWindow()->setWindowState(Qt::WindowNoState);
        windows.mainWindow()->resize(1600, 1000);
        QTest::qWait(50);
        select(1);
        windows.mainWindow()->showCurrentProtocol();
        QVERIFY(windows.mainWindow()->protocolPanel->isVisible());
        SheetView *preview = view()->sheetView();
        const double gridPoints = QFontInfo(QApplication::font("QTableView")).pointSizeF();
        QVERIFY(qAbs(preview->zoomFactor() * 8 - gridPoints) < 0.01);
        // Eight rows as high as the grids' rows, near the 192 of the old designer form.
        const int height = windows.mainWindow()->protocolPanel->height();
        QCOMPARE(height, view()->heightForRows(ProtocolView::kRowsShown));
        QVERIFY2(height >= 150 && height <= 250, qPrintable(QString::number(height)));
        QTest::qWait(100);

        // Rows drawn in the panel: every row ends in a border line across the
        // table, so the lines seen are the rows seen, plus the heading's top.
        SheetView *pageView = preview;
        const QImage shot = pageView->viewport()->grab().toImage();
        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT"))
            windows.mainWindow()->grab().save(qEnvironmentVariable("QIRA_SHOT"));
        // The page: the white run across the middle of the picture.
        int left = -1, right = -1;
        for (int x = 0; x < shot.width(); ++x) {
            if (qGray(shot.pixel(x, shot.height() / 2)) >= 250) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        QVERIFY(right - left > 200);
        int lines = 0;
        int first = -1;
        bool inLine = false;
        for (int y = 0; y < shot.height(); ++y) {
            int dark = 0;
            for (int x = left + 5; x < right - 5; ++x)
                dark += qGray(shot.pixel(x, y)) < 200 ? 1 : 0;
            // Inside the page (its white margin at the left), across the table.
            const bool line = qGray(shot.pixel(left + 2, y)) >= 250 && dark > (right - left) * 6 / 10;
            if (line && !inLine && first < 0)
                first = y;
            lines += line && !inLine ? 1 : 0;
            inLine = line;
        }
        // The heading's top, the line under it, and the eight rows under that
        // (the organisation's line and seven protocol rows).
        QVERIFY2(lines >= 2 + ProtocolView::kRowsShown, qPrintable(QStringLiteral("%1 lines in %2 px").arg(lines).arg(shot.height())));
        // The view starts at the table, not at the sheet's margin and title.
        QVERIFY2(first >= 0 && first <= 10, qPrintable(QString::number(first)));
    }

    // On every section page of the form, maximised on screens from 1600×1000
    // down to 1024×768, the panel opens without hiding the grid: five of its
    // data rows stay in sight on the largest screen, three on the laptops', two
    // on 1024×768, each tab of a section's row pages included. Opened on
    // section 1.1 and then turned to another section and row page, it fits
    // itself to that page the same way.
    void leavesTheGridItsRowsOnEverySectionPage_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<bool>("openedOnFirst");
        for (const bool first : {false, true}) {
            const char *how = first ? "opened on 1.1" : "opened on the page";
            QTest::addRow("1600x1000, %s", how) << QSize(1600, 1000) << 5 << first;
            QTest::addRow("1366x768, %s", how) << QSize(1366, 768) << 3 << first;
            QTest::addRow("1280x800, %s", how) << QSize(1280, 800) << 3 << first;
            QTest::addRow("1024x768, %s", how) << QSize(1024, 768) << 2 << first;
        }
    }
    void leavesTheGridItsRowsOnEverySectionPage()
    {
        QFETCH(QSize, screen);
        QFETCH(int, wanted);
        QFETCH(bool, openedOnFirst);
        startWithSpecialities();
        QTabWidget *pc = windows.mainWindow()->sectionTabs;
        const QSize size = windowOnScreen(screen);
        windows.mainWindow()->resize(size);
        QTest::qWait(50);
        QCOMPARE(windows.mainWindow()->size(), size);
        forEachPage([&](int section, int rowPage, const QString &page) {
            const QString where = QStringLiteral("%1 on %2x%3").arg(page).arg(screen.width()).arg(screen.height());
            if (openedOnFirst) {
                turnTo(0, -1);
                view()->close();
                windows.mainWindow()->showCurrentProtocol();
                QApplication::processEvents();
                turnTo(section, rowPage);
            } else {
                turnTo(section, rowPage);
                view()->close();
                windows.mainWindow()->showCurrentProtocol();
            }
            QApplication::processEvents();
            if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR") && pc->tabText(section) == QStringLiteral("Раздел 2.1.3")) {
                // For a look by eye: the tallest pages with the panel open.
                QTest::qWait(100);
                windows.mainWindow()->grab().save(QDir(qEnvironmentVariable("QIRA_SHOT_DIR"))
                                         .filePath(QStringLiteral("panel-2.1.3-%1-%2x%3%4.png")
                                                       .arg(rowPage)
                                                       .arg(screen.width())
                                                       .arg(screen.height())
                                                       .arg(openedOnFirst ? QStringLiteral("-from-1.1") : QString())));
            }
            checkRows(where, wanted);
            // The window stays as the screen has it: its smallest size fits.
            QVERIFY2(windows.mainWindow()->size() == size, qPrintable(QStringLiteral("%1: the window grew to %2x%3").arg(where).arg(windows.mainWindow()->width()).arg(windows.mainWindow()->height())));
        });
        QVERIFY(recorder->messages.isEmpty());
    }

    // The window cannot be made so small that a section's grid would keep less
    // than two rows, or the protocol less than its heading and a row; and that
    // smallest window fits the work area of a 1024×768 screen, on every page
    // of every section, each tab of its row pages included.
    void smallestWindowKeepsGridAndProtocol()
    {
        startWithSpecialities();
        const QSize room = windowOnScreen(QSize(1024, 768));
        const auto check = [&](const QString &where) {
            // Asked to be smaller than anything, the window keeps its least size.
            windows.mainWindow()->resize(room.width(), 300);
            view()->close();
            windows.mainWindow()->showCurrentProtocol();
            QTest::qWait(50);
            checkRows(where + QStringLiteral(" in the smallest window"), 2);
            QVERIFY2(windows.mainWindow()->height() <= room.height(),
                     qPrintable(QStringLiteral("%1: the smallest window is %2 high").arg(where).arg(windows.mainWindow()->height())));
        };
        forEachPage([&](int section, int rowPage, const QString &where) {
            turnTo(section, rowPage);
            check(where);
        });
        const QSize least = windows.mainWindow()->minimumSize().expandedTo(windows.mainWindow()->minimumSizeHint());
        QVERIFY2(least.width() <= room.width() && least.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
        QVERIFY(recorder->messages.isEmpty());
    }

    // On the totals of a section with an appendix under them, with room to
    // spare, the totals keep the rows a large screen gives and the appendix
    // its titles and rows; the split the user drags to stays as they left it
    // when the page is loaded again.
    void totalsShareTheirPageWithTheAppendix()
    {
        startWithSpecialities();
        windows.mainWindow()->resize(windowOnScreen(QSize(1600, 1000)));
        QTest::qWait(50);
        QTabWidget *pc = windows.mainWindow()->sectionTabs;
        int section = -1;
        for (int i = 0; i < pc->count(); ++i)
            section = pc->tabText(i) == QStringLiteral("Раздел 2.1.3") ? i : section;
        QVERIFY(section >= 0);
        turnTo(section, 3);
        view()->close();
        windows.mainWindow()->showCurrentProtocol();
        QApplication::processEvents();
        checkRows(QStringLiteral("2.1.3 totals on 1600x1000"), 5);
        const QList<SectionGrid *> grids = windows.mainWindow()->sectionPages()->boundGrids();
        QCOMPARE(grids.size(), 2);
        SectionGrid *appendix = grids.at(1);
        const int row = appendix->verticalHeader()->defaultSectionSize();
        QVERIFY2(appendix->viewport()->height() >= row,
                 qPrintable(QStringLiteral("the appendix's rows have %1 px").arg(appendix->viewport()->height())));

        auto *splitter = qobject_cast<QSplitter *>(appendix->parentWidget());
        QVERIFY(splitter);
        const int before = appendix->height();
        dragHandle(splitter->handle(1), -40);
        const int dragged = appendix->height();
        QVERIFY2(qAbs(dragged - (before + 40)) <= 2, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(dragged)));
        turnTo(section, 0);
        turnTo(section, 3);
        QCOMPARE(appendix->height(), dragged);
    }

    // The height the user drags the panel to is the one it opens at for the
    // rest of the run.
    void keepsTheHeightTheUserDragsItTo()
    {
        addErrors(1, 30, QStringLiteral("Правило"));
        windows.mainWindow()->setWindowState(Qt::WindowNoState);
        windows.mainWindow()->resize(1600, 1000);
        QTest::qWait(50);
        select(1);
        windows.mainWindow()->showCurrentProtocol();
        QTest::qWait(50);
        QSplitter *splitter = windows.mainWindow()->protocolSplitter;
        const int opened = windows.mainWindow()->protocolPanel->height();
        QCOMPARE(view()->chosenHeight(), 0);

        // The user drags the splitter's handle 150 pixels up.
        dragHandle(splitter->handle(splitter->indexOf(windows.mainWindow()->protocolPanel)), -150);
        const int dragged = windows.mainWindow()->protocolPanel->height();
        QVERIFY2(qAbs(dragged - (opened + 150)) <= 2, qPrintable(QStringLiteral("%1 -> %2").arg(opened).arg(dragged)));
        QCOMPARE(view()->chosenHeight(), dragged);

        // Closed and opened again, on another organisation's protocol: the height
        // the user chose, not the one it opened at first.
        view()->closeButton->click();
        addErrors(5, 3, QStringLiteral("Другое"));
        select(5);
        windows.mainWindow()->showCurrentProtocol();
        QTest::qWait(50);
        QCOMPARE(windows.mainWindow()->protocolPanel->height(), dragged);
        // A display while it is open keeps it as it is.
        select(1);
        windows.mainWindow()->showCurrentProtocol();
        QCOMPARE(windows.mainWindow()->protocolPanel->height(), dragged);
    }
};

QTEST_MAIN(TestProtocolView)
#include "tst_protocolview.moc"
