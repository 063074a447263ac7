// The report preview against the PDF: every sheet shown in its own size and
// orientation, page for page as the PDF has it, with the foot of a portrait sheet
// (both barcodes and the sheet number) on the sheet.

#include "../reports/pdftools.h"
#include "support/datarows.h"
#include "support/filedialogtypes.h"
#include "support/modal.h"
#include "support/testdb.h"

#include "core/programdir.h"
#include "entry/reportpreview.h"
#include "reports/printform.h"
#include "reports/reportdocument.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

using namespace qira;
using namespace qira::reports;
using namespace qira::test;

class TestReportPreview : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDb> t;
    QTemporaryDir programFolder;
    QTemporaryDir out;
    ReportDocument doc;
    QString pdf;

    // Dark pixels of image within rect.
    static int ink(const QImage &image, const QRect &rect)
    {
        int n = 0;
        const QRect r = rect.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    ++n;
        return n;
    }

    static void shot(ReportPreview &preview, int page, const QString &name)
    {
        if (qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR"))
            return;
        preview.view()->setCurrentPage(page);
        preview.grab().save(QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(name));
    }

private slots:
    void initTestCase()
    {
        t = std::make_unique<TestDb>();
        setProgramDir(programFolder.path());
        for (const char *name : {"Report_QIRA1_p1.html", "Report_QIRA1_P2_vo.html", "Report_QIRA1_p3.html"})
            QVERIFY(QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/") + QLatin1String(name),
                                programFolder.filePath(QLatin1String(name))));
        t->addInstitution(1, 1, QStringLiteral("Университет"));
        t->db.transaction([&] {
            insertRow(t->db, {1, 0, 1, 1, 0, {{3, 5}}});
            insertRow(t->db, {1, 1, 4, 1, 0, {{5, 12}, {63, 7}}});
            insertRow(t->db, {1, 1, 20, 1, 0, {{3, 4}}});
            insertRow(t->db, {1, 7, 5, 1, 0, {{5, 3}}});
            insertRow(t->db, {1, 0, 21, 1, 0, {{3, 9}}});
        });
        PrintedForm form(t->db, 2306, [](Database &, int, int) { return QStringLiteral("0123456789ABCDEF0123456789ABCDEF"); });
        form.build(ReportKind::Report, 1, 1, doc);
        pdf = out.filePath(QStringLiteral("form.pdf"));
        QVERIFY(doc.writePdf(pdf));
    }
    void cleanupTestCase()
    {
        t.reset();
        setProgramDir(QString());
    }

    // The export dialog names what it lists in Russian.
    void exportDialogNamesTypesInRussian()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Отчеты")));
        for (const QString &name : {QStringLiteral("Отчет.pdf"), QStringLiteral("Отчет.txt")}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ReportPreview preview(doc);
        QMap<QString, QString> types;
        onModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            dialog->setDirectory(dir.path());
            types = typeColumn(dialog, {QStringLiteral("Отчеты"), QStringLiteral("Отчет.pdf")});
            dialog->reject();
        });
        preview.exportTo(ExportFormat::Pdf);
        QCOMPARE(types, (QMap<QString, QString>{{QStringLiteral("Отчеты"), QStringLiteral("Папка")},
                                                {QStringLiteral("Отчет.pdf"), QStringLiteral("Файл PDF")}}));
    }

    // Each page of the preview is the PDF's page in size and orientation.
    void previewPagesAreThePdfsPages()
    {
        ReportPreview preview(doc);
        const QList<QSizeF> shown = preview.view()->pageSizes();
        const QList<QSizeF> printed = pdfPageSizes(pdf);
        QCOMPARE(printed.size(), doc.sheetCount());
        QCOMPARE(shown.size(), printed.size());
        int portrait = 0, landscape = 0;
        for (int p = 0; p < shown.size(); ++p) {
            QVERIFY2(std::abs(shown[p].width() - printed[p].width()) < 1 &&
                         std::abs(shown[p].height() - printed[p].height()) < 1,
                     qPrintable(QStringLiteral("page %1: shown %2 x %3, printed %4 x %5")
                                    .arg(p + 1)
                                    .arg(shown[p].width())
                                    .arg(shown[p].height())
                                    .arg(printed[p].width())
                                    .arg(printed[p].height())));
            (printed[p].width() < printed[p].height() ? portrait : landscape)++;
        }
        QVERIFY(portrait > 0 && landscape > 0);
    }

    // A portrait sheet shows its foot: the barcodes at the bottom left and right
    // and the sheet number at the bottom right lie on the sheet, drawn.
    void portraitSheetShowsItsFoot()
    {
        ReportPreview preview(doc);
        preview.resize(900, 1000);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        preview.view()->setCurrentPage(1);
        preview.view()->fitInView();
        const QRect page = preview.view()->pageRectInView(1);
        QVERIFY(page.height() > page.width()); // portrait
        QVERIFY(preview.view()->viewport()->rect().contains(page.adjusted(0, 0, -1, -1)));
        const QImage image = preview.view()->viewport()->grab().toImage();
        const double perMm = page.width() / 210.0;
        auto strip = [&](double fromBottomMm, double toBottomMm, double fromLeftMm, double toLeftMm) {
            return QRect(QPoint(page.left() + int(fromLeftMm * perMm), page.bottom() - int(fromBottomMm * perMm)),
                         QPoint(page.left() + int(toLeftMm * perMm), page.bottom() - int(toBottomMm * perMm)));
        };
        // The hash at the left, the identifier at the right of the barcode band,
        // the sheet number in the last 10 mm at the right.
        QVERIFY(ink(image, strip(60, 17, 10, 100)) > 200);
        QVERIFY(ink(image, strip(60, 17, 120, 200)) > 100);
        QVERIFY(ink(image, strip(17, 8, 160, 200)) > 5);
        shot(preview, 1, QStringLiteral("preview-page1.png"));
    }

    // The bar names its print, export and close commands beside their icons, and
    // print shows a printer of its own even where the desktop has no icon theme.
    void barNamesItsCommands()
    {
        ReportPreview preview(doc);
        preview.resize(1000, 700);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        for (QAction *a : {preview.actPrint, preview.actExport, preview.actClose}) {
            auto *button = qobject_cast<QToolButton *>(preview.toolBar()->widgetForAction(a));
            QVERIFY(button);
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            QVERIFY(!button->icon().isNull());
            // The caption is drawn: the button is wider than its icon by the text.
            QVERIFY2(button->width() > button->iconSize().width() + button->fontMetrics().horizontalAdvance(a->text()),
                     qPrintable(a->text()));
        }
        QCOMPARE(preview.actPrint->text(), QStringLiteral("Печать"));
        QCOMPARE(preview.actExport->text(), QStringLiteral("Экспорт"));
        // Not the style's list icon it once was.
        const QImage list = preview.style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(16).toImage();
        QVERIFY(preview.actPrint->icon().pixmap(16).toImage() != list);
        if (!qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR"))
            preview.grab().save(QDir(qEnvironmentVariable("QIRA_SHOT_DIR")).filePath(QStringLiteral("preview-bar.png")));
    }

    // For the record: a landscape sheet of section 2.1.2 and the sheet of 2.13.
    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("QIRA_SHOT_DIR"))
            QSKIP("QIRA_SHOT_DIR not set");
        ReportPreview preview(doc);
        preview.resize(1400, 1000);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        int section212 = 0, section213 = 0;
        for (int p = 1; p <= doc.sheetCount(); ++p) {
            const QString text = pdfText(pdf, p);
            if (!section212 && text.contains(QStringLiteral("Раздел 2.1.2.")))
                section212 = p;
            if (!section213 && text.contains(QStringLiteral("Раздел 2.13.")))
                section213 = p;
        }
        QVERIFY(section212 > 0 && section213 > 0);
        preview.view()->fitInView();
        shot(preview, 1, QStringLiteral("preview-page1-fit.png"));
        shot(preview, section212, QStringLiteral("preview-2.1.2.png"));
        shot(preview, section213, QStringLiteral("preview-2.13.png"));
    }
};

QTEST_MAIN(TestReportPreview)
#include "tst_reportpreview.moc"
