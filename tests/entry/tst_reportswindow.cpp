// The report window "Отчеты": its texts as the user reads them, both runs with
// the buttons disabled while a run lasts, a missing template told with the
// window left ready, and the menu entry that opens it.

#include "support/datarows.h"
#include "support/mainwindowfixture.h"
#include "support/modal.h"

#include "core/formglobals.h"
#include "core/messages.h"
#include "data/dm.h"
#include "entry/orgselector.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/reportpreview.h"
#include "entry/reportswindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QPrintPreviewWidget>
#include <QSpinBox>
#include <QPrinter>
#include <QDir>
#include <QFileInfo>

using namespace qira;
using namespace qira::test;

// Drives the report window through its buttons and the main menu, against a small database seeded
// before each test with one form row for a head institution and its branch. Most tests replace the
// window's showPreview hook, which receives the finished document inside the button's click, so
// the outcome is stored in local variables and checked once the click returns. The window asks a
// callback for the current institution, so a test picks one in the main window's selector before
// it starts a run. Two tests let real modal windows open and have to arrange their closing
// beforehand.
class TestReportsWindow : public QObject, public MainWindowFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and cleanup after it, even after a failed
    // check, so a test that removes a template or changes the selection does not disturb the next
    // one.
    void init()
    {
        start({{1, 1, QStringLiteral("Университет")}, {2, 1, QStringLiteral("Филиал в Н")}},
              {QStringLiteral("Report_QIRA1_p1.html"), QStringLiteral("Report_QIRA1_P2_vo.html"),
               QStringLiteral("Report_QIRA1_p3.html")},
              [](Database &db) {
                  // Institution 1 holds 5 and institution 2 holds 7 in column 3 of the same row. A
                  // report for one of them therefore shows 5 or 7, and the consolidated one 5 + 7
                  // = 12, so the three results cannot be mistaken for each other.
                  insertRows(db, {{1, 0, 1, 1, 0, {{3, 5}}}, {2, 0, 1, 1, 0, {{3, 7}}}});
                  // Table 1 as the form describes it: one row, one value column.
                  db.exec(QStringLiteral("INSERT INTO T_FORM_ROW (ID_FORM, ID_SECTION, ID_ROW_NUM, ID_ROW_NUM_Display,"
                                         " NAME_ROW) VALUES (2306, 1, 1, '01', 'Строка 01')"));
                  // The column number 3 matches the column of the values inserted above. The row's
                  // name and display number, "Строка 01" and "01", are what the tests look for in
                  // front of the value.
                  db.exec(QStringLiteral("INSERT INTO T_FORM_COL (ID_FORM, ID_SECTION, ID_COLUMN_NUM, ID_Type_Col, NAME,"
                                         " Field) VALUES (2306, 1, 3, 2, 'Графа 3', 'GR3')"));
              });
    }
    void cleanup() { stop(); }

    void textsAsSpecified()
    {
        // No run is started in this test, so the callback can answer with no institution.
        ReportsWindow w(dm->connection(), [] { return std::optional<Institution>(); });
        QCOMPARE(w.windowTitle(), QStringLiteral("Отчеты"));
        QCOMPARE(w.durationNote->text(), QStringLiteral("1. Формирование заполненного отчета может занять некоторое время."));
        QCOMPARE(w.studyFormsNote->text(),
                 QStringLiteral("2. Для того, чтобы отобразились разделы по формам обучения, должна быть залолнена хотя "
                                "бы одна ячейка в любом разделе по соответствующей форме обучения. "));
        QCOMPARE(w.reportButton->text(), QStringLiteral("Отчет"));
        QCOMPARE(w.summaryButton->accessibleName(),
                 QStringLiteral("Свод (формирует головная образовательная организация при наличии  филиала (-ов))"));
        QVERIFY(w.durationNote->wordWrap() && w.studyFormsNote->wordWrap());
        w.show();
        // A child widget reports itself invisible until its window is shown, so this check means
        // something only after show().
        QVERIFY(!w.closeButton->isVisible());
        // Every caption fits: nothing of the labels is cut off.
        QVERIFY(w.studyFormsNote->height() >= w.studyFormsNote->heightForWidth(w.studyFormsNote->width()));
        // With the variable unset or empty no picture is written, so an ordinary run leaves no
        // file behind.
        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR"))
            w.grab().save(QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("reports-window.png")));
    }

    void runsDisableBothButtonsWhileTheyLast()
    {
        // The branch is selected, so the plain report must show 7, while the consolidated one must
        // still reach the head's 5.
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(2));
        ReportsWindow w(dm->connection(), [this] { return windows.mainWindow()->currentInstitution(); });
        QStringList texts;
        bool disabledDuring = false;
        w.showPreview = [&](const reports::ReportDocument &doc, const QString &) {
            // The buttons can only be seen disabled from inside the run, since they are enabled
            // again when click() returns. If the hook is not called at all, the flag stays false
            // and the check after the click fails.
            disabledDuring = !w.reportButton->isEnabled() && !w.summaryButton->isEnabled();
            texts << doc.toPlainText();
        };
        w.reportButton->click();
        QVERIFY(disabledDuring);
        QVERIFY(w.reportButton->isEnabled() && w.summaryButton->isEnabled());
        w.summaryButton->click();
        // Checked before the texts are indexed: a failed comparison leaves the test function, so
        // texts[0] and texts[1] exist below.
        QCOMPARE(texts.size(), 2);
        QVERIFY(recorder->messages.isEmpty());
        QVERIFY(!texts[0].contains(QStringLiteral("СВОД")));
        // The blanks before the number and the line break after it pin the whole value: neither 17
        // nor 70 would match. The amount of white space between the cells is left open.
        const QRegularExpression branchAlone(QStringLiteral("Строка 01\\s+01\\s+7\\n"));
        const QRegularExpression summed(QStringLiteral("Строка 01\\s+01\\s+12\\n"));
        QVERIFY(branchAlone.match(texts[0]).hasMatch()); // the branch alone
        QVERIFY(texts[1].contains(QStringLiteral("СВОД")));
        QVERIFY(summed.match(texts[1]).hasMatch()); // head and branch summed
    }

    // The preview offers print, export, zoom, paging and close, nothing of the page
    // set-up; its export menu writes each format to the file the user names.
    void previewOffersWhatAReportNeeds()
    {
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(1));
        ReportsWindow w(dm->connection(), [this] { return windows.mainWindow()->currentInstitution(); });
        QTemporaryDir dir;
        QStringList toolBar, formats, written, suggestions;
        int pages = 0, afterNext = 0, afterLast = 0;
        bool closed = false;
        w.showPreview = [&](const reports::ReportDocument &doc, const QString &name) {
            ReportPreview preview(doc, &w);
            preview.setExportName(name);
            // Separators are skipped. An entry without text, such as the page number field, is
            // listed by its object name, so the expected list covers both kinds in toolbar order.
            for (QAction *a : preview.toolBar()->actions())
                if (!a->isSeparator())
                    toolBar << (a->text().isEmpty() ? a->objectName() : a->text());
            for (QAction *a : preview.actExport->menu()->actions())
                formats << a->text();
            preview.askExportFile = [&](const QString &suggested, const QString &filter) {
                suggestions << QFileInfo(suggested).fileName() + QLatin1Char(' ') + filter;
                // The count of files written so far numbers the next one. It is 0 at the first
                // export and grows because the folder is listed again after each, giving form-0,
                // form-1 and form-2.
                return dir.filePath(QStringLiteral("form-%1").arg(written.size())); // the suffix is added
            };
            preview.askPrint = [](QPrinter &) { return false; };
            for (QAction *a : preview.actExport->menu()->actions()) {
                a->trigger();
                // Sorting by name makes the list independent of the order in which the file system
                // returns the files.
                const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
                written = files;
            }
            preview.show();
            pages = preview.view()->pageCount();
            preview.actNext->trigger();
            // The page is read from the number field here and from the view after the jump to the
            // last page, so both have to follow the paging actions.
            afterNext = preview.pageNumber->value();
            preview.actLast->trigger();
            afterLast = preview.view()->currentPage();
            preview.actPrint->trigger(); // the print dialog refused: nothing printed, no message
            preview.actClose->trigger();
            closed = !preview.isVisible() && preview.result() == QDialog::Accepted;
        };
        w.reportButton->click();
        QVERIFY(recorder->messages.isEmpty());
        QCOMPARE(toolBar, (QStringList{QStringLiteral("Печать"), QStringLiteral("Экспорт"), QStringLiteral("Увеличить"),
                                       QStringLiteral("Уменьшить"), QStringLiteral("По ширине"),
                                       QStringLiteral("Страница целиком"), QStringLiteral("Первая страница"),
                                       QStringLiteral("Предыдущая страница"), QStringLiteral("pageNumber"), QStringLiteral("pageCount"),
                                       QStringLiteral("Следующая страница"), QStringLiteral("Последняя страница"),
                                       QStringLiteral("Закрыть")}));
        QCOMPARE(formats, (QStringList{QStringLiteral("PDF"), QStringLiteral("Текст"), QStringLiteral("ODT")}));
        QCOMPARE(suggestions, (QStringList{QStringLiteral("Отчет.pdf Файл PDF (*.pdf)"),
                                           QStringLiteral("Отчет.txt Текстовый файл (*.txt)"),
                                           QStringLiteral("Отчет.odt Документ ODF (*.odt)")}));
        QCOMPARE(written, (QStringList{QStringLiteral("form-0.pdf"), QStringLiteral("form-1.txt"), QStringLiteral("form-2.odt")}));
        QFile text(dir.filePath(QStringLiteral("form-1.txt")));
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY(QRegularExpression(QStringLiteral("Строка 01\\s+01\\s+5\\n")).match(QString::fromUtf8(text.readAll())).hasMatch());
        // With at least three pages, page 2 is not the last one, so the two checks below tell the
        // next action from the last action.
        QVERIFY(pages >= 3);
        QCOMPARE(afterNext, 2);
        QCOMPARE(afterLast, pages);
        QVERIFY(closed);
    }

    // The preview the window opens suggests the name of the run for an
    // export: a consolidated form is not offered as "Отчет".
    void exportSuggestsTheNameOfTheRun()
    {
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(2));
        ReportsWindow w(dm->connection(), [this] { return windows.mainWindow()->currentInstitution(); });
        QStringList suggested;
        // The consolidated run goes first, so the second round also shows that its name does not
        // carry over to the plain report.
        for (QPushButton *button : {w.summaryButton, w.reportButton}) {
            // showPreview is left as the window set it, so a real modal preview opens. The handler
            // is registered before the click, because the click does not return until the preview
            // is closed, which the handler does as its last step.
            onModal([&](QWidget *modal) {
                auto *preview = qobject_cast<ReportPreview *>(modal);
                QVERIFY(preview);
                preview->askExportFile = [&](const QString &file, const QString &) {
                    suggested << QFileInfo(file).fileName();
                    return QString(); // cancelled: nothing written
                };
                for (QAction *format : preview->actExport->menu()->actions())
                    format->trigger();
                preview->actClose->trigger();
            });
            button->click();
        }
        QVERIFY(recorder->messages.isEmpty());
        QCOMPARE(suggested, (QStringList{QStringLiteral("Свод.pdf"), QStringLiteral("Свод.txt"),
                                         QStringLiteral("Свод.odt"), QStringLiteral("Отчет.pdf"),
                                         QStringLiteral("Отчет.txt"), QStringLiteral("Отчет.odt")}));
    }

    void missingTemplateIsToldAndTheWindowStaysReady()
    {
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(1));
        // Removed after init has set the folder up and before the run starts. Only one of the
        // three templates is gone, yet the run must show no preview at all, not a partial one.
        QFile::remove(folder->file(QStringLiteral("Report_QIRA1_P2_vo.html")));
        ReportsWindow w(dm->connection(), [this] { return windows.mainWindow()->currentInstitution(); });
        bool shown = false;
        w.showPreview = [&](const reports::ReportDocument &, const QString &) { shown = true; };
        w.reportButton->click();
        QVERIFY(!shown);
        QCOMPARE(recorder->messages.size(), 1);
        QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
        QVERIFY(recorder->lastText().contains(QStringLiteral("Не найден шаблон отчета")));
        QVERIFY(recorder->lastText().contains(QStringLiteral("Report_QIRA1_P2_vo.html")));
        // The failing path has to enable the buttons too, or the user could not try again once the
        // template is back.
        QVERIFY(w.reportButton->isEnabled() && w.summaryButton->isEnabled());
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }

    void menuEntryOpensTheWindow()
    {
        QAction *entry = windows.mainWindow()->menuAction(QStringLiteral("Отчет"));
        QVERIFY(entry && entry->isEnabled());
        QString title;
        // Queued before the entry is triggered: the window is modal and holds trigger() until it
        // closes, so the timer fires inside the window's own event loop.
        QTimer::singleShot(0, [&] {
            auto *w = qobject_cast<ReportsWindow *>(QApplication::activeModalWidget());
            // If something else is modal, or nothing is, the title stays empty and the comparison
            // below fails.
            if (!w)
                return;
            title = w->windowTitle();
            w->close();
        });
        entry->trigger();
        // A deletion that is only scheduled would leave the window among the main window's
        // children, so pending ones are carried out before the search below.
        flushDeletes();
        QCOMPARE(title, QStringLiteral("Отчеты"));
        QVERIFY(!windows.mainWindow()->findChild<ReportsWindow *>()); // freed when closed
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// after it; without that its meta-object would be undefined at link time.
QTEST_MAIN(TestReportsWindow)
#include "tst_reportswindow.moc"
