// The template layer: variables, bands, groups and pages filled in; every kind
// of broken or missing template refused with a message naming the fault.

#include "pdftools.h"

#include "reports/reportdocument.h"
#include "reports/reporttemplate.h"
#include "reports/sheetrecording.h"

#include "core/programdir.h"

#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QAbstractTextDocumentLayout>
#include <QSet>
#include <QTextBlock>
#include <QTest>
#include <QTextDocument>
#include <QTextTable>
#include <QRegularExpression>
#include <memory>

using namespace qira;
using namespace qira::reports;

namespace {

ReportDataset people()
{
    ReportDataset ds;
    ds.name = QStringLiteral("T_People");
    ds.fields = {QStringLiteral("ORG"), QStringLiteral("Name"), QStringLiteral("Value")};
    ds.rows = {{1, QStringLiteral("Анна"), 2.5},
               {1, QStringLiteral("Борис <b>"), QVariant()},
               {7, QStringLiteral("Вера"), 3.0}};
    return ds;
}

QString plain(const QList<RenderedPage> &pages)
{
    QString out;
    for (const RenderedPage &p : pages) {
        QTextDocument doc;
        doc.setHtml(p.html);
        out += doc.toPlainText() + QLatin1Char('|');
    }
    return out;
}

} // namespace

class TestReportTemplate : public QObject {
    Q_OBJECT
private slots:
    void fillsVariablesBandsAndGroups()
    {
        const ReportTemplate t = ReportTemplate::fromText(
            QStringLiteral("<style>p{}</style><!--page--><p>{{Title}} / {{ title }}</p>"
                           "<!--band T_People--><!--group ORG-->[org {{T_People.ORG}}]<!--end group-->"
                           "{{T_People.Name}}={{t_people.value}};<!--end band-->"
                           "<!--page landscape-->{{Count}}"),
            QStringLiteral("test.html"));
        QCOMPARE(t.pageCount(), 2);
        ReportVariables vars;
        vars.set(QStringLiteral("TITLE"), QStringLiteral("Протокол"));
        vars.set(QStringLiteral("Count"), 42);
        const QList<RenderedPage> pages = t.render(vars, {people()});
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0].orientation, QPageLayout::Portrait);
        QCOMPARE(pages[1].orientation, QPageLayout::Landscape);
        // A group header comes before the first row and whenever its field changes;
        // values are escaped, Null prints as nothing, numbers with a comma.
        QCOMPARE(plain(pages), QStringLiteral("Протокол / Протокол\n[org 1]Анна=2,5;Борис <b>=;[org 7]Вера=3;|42|"));
        QVERIFY(pages[0].html.startsWith(QStringLiteral("<style>")));
        QVERIFY(pages[1].html.startsWith(QStringLiteral("<style>")));
    }

    void hiddenPagesAreLeftOut()
    {
        const ReportTemplate t = ReportTemplate::fromText(
            QStringLiteral("<!--page-->a<!--page-->b<!--page-->c<!--page-->d"), QStringLiteral("t"));
        const QList<RenderedPage> pages = t.render({}, {}, {1, 3, 17});
        QCOMPARE(plain(pages), QStringLiteral("a|c|"));
        QCOMPARE(pages[1].templatePage, 2);
        // A template without page marks is one page.
        QCOMPARE(ReportTemplate::fromText(QStringLiteral("x"), QStringLiteral("t")).pageCount(), 1);
    }

    void valueTexts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QVariant() << QString();
        QTest::newRow("integral double") << QVariant(7.0) << QStringLiteral("7");
        QTest::newRow("fraction") << QVariant(2.5) << QStringLiteral("2,5");
        QTest::newRow("negative") << QVariant(-0.125) << QStringLiteral("-0,125");
        QTest::newRow("15 digits") << QVariant(1.0 / 3.0) << QStringLiteral("0,333333333333333");
        QTest::newRow("large") << QVariant(1e16) << QStringLiteral("10000000000000000");
        QTest::newRow("int") << QVariant(12345678901LL) << QStringLiteral("12345678901");
        QTest::newRow("text") << QVariant(QStringLiteral("Очная")) << QStringLiteral("Очная");
    }
    void valueTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(valueText(value), text);
    }

    void brokenTemplatesAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("atLoad");
        QTest::addColumn<QString>("fault");
        QTest::newRow("unclosed band") << "<!--page-->\n\n<!--band T_People-->x" << true << "(строка 3): блок \"T_People\" не закрыт";
        QTest::newRow("stray end") << "<!--page-->x<!--end band-->" << true << "лишняя отметка конца блока";
        QTest::newRow("group outside band") << "<!--page--><!--group ORG--><!--end group-->" << true
                                            << "группа \"ORG\" вне блока данных";
        QTest::newRow("end of wrong kind") << "<!--page--><!--band T_People--><!--end group-->" << true
                                           << "отметка \"end group\" закрывает блок \"band\"";
        QTest::newRow("bad name") << "<!--page-->{{a b}}" << true << "неверное имя \"a b\"";
        // Line numbers counted on from name to name stay right after thousands of them.
        QTest::newRow("bad name after many lines")
            << QStringLiteral("<!--page-->") + QStringLiteral("x{{A}}\n").repeated(5000) + QStringLiteral("{{B}}{{a b}}") << true
            << "(строка 5001): неверное имя \"a b\"";
        QTest::newRow("unknown variable after many lines")
            << QStringLiteral("<!--page-->") + QStringLiteral("<!--band T_People-->{{T_People.Name}}<!--end band-->\n").repeated(3000) +
                   QStringLiteral("\n{{Nope}}")
            << false << "(строка 3002): нет переменной \"Nope\"";
        QTest::newRow("empty name") << "<!--page-->{{}}" << true << "неверное имя \"\"";
        QTest::newRow("bad orientation") << "<!--page sideways-->" << true << "неизвестная ориентация \"sideways\"";
        QTest::newRow("page inside band") << "<!--page--><!--band T_People--><!--page-->" << true
                                          << "новая страница внутри незакрытого блока";
        QTest::newRow("empty") << "  \n" << true << "шаблон пуст";
        QTest::newRow("unknown variable") << "<!--page-->\n{{Nope}}" << false << "(строка 2): нет переменной \"Nope\"";
        QTest::newRow("unknown dataset") << "<!--page--><!--band T_X--><!--end band-->" << false
                                         << "нет набора данных \"T_X\"";
        QTest::newRow("unknown field") << "<!--page--><!--band T_People-->{{T_People.Nope}}<!--end band-->" << false
                                       << "в наборе данных \"T_People\" нет поля \"Nope\"";
        QTest::newRow("unknown group field") << "<!--page--><!--band T_People--><!--group Nope--><!--end group--><!--end band-->"
                                             << false << "в наборе данных \"T_People\" нет поля \"Nope\"";
        QTest::newRow("field outside band") << "<!--page-->{{T_People.Name}}" << false
                                            << "поле \"T_People.Name\" стоит вне своего набора данных";
    }
    void brokenTemplatesAreRefused()
    {
        QFETCH(QString, text);
        QFETCH(bool, atLoad);
        QFETCH(QString, fault);
        try {
            const ReportTemplate t = ReportTemplate::fromText(text, QStringLiteral("Report_X.html"));
            QVERIFY2(!atLoad, "the template was accepted");
            t.render({}, {people()});
            QFAIL("the template was rendered");
        } catch (const TemplateError &e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("Шаблон отчета \"Report_X.html\" поврежден")), qPrintable(e.text()));
            QVERIFY2(e.text().contains(fault), qPrintable(e.text()));
            QVERIFY(e.text().endsWith(QStringLiteral("\r\nОтчет не сформирован.")));
        }
    }

    void loadsFromTheProgramFolder()
    {
        QTemporaryDir dir;
        setProgramDir(dir.path());
        try {
            ReportTemplate::load(QStringLiteral("Missing"));
            QFAIL("a missing template was loaded");
        } catch (const TemplateError &e) {
            QCOMPARE(e.text(), QStringLiteral("Не найден шаблон отчета \"%1\".\r\nОтчет не сформирован.")
                                   .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("Missing.html")))));
        }
        QFile f(dir.filePath(QStringLiteral("Latin.html")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<!--page-->\xcf\xf0\xee"); // windows-1251, not UTF-8
        f.close();
        QVERIFY_THROWS_EXCEPTION(TemplateError, ReportTemplate::load(QStringLiteral("Latin")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<!--page-->Привет");
        f.close();
        QCOMPARE(ReportTemplate::load(QStringLiteral("Latin")).sourceName(), QStringLiteral("Latin.html"));
        setProgramDir(QString());
    }

    // A title is never left alone at the foot of a sheet: wherever the text before
    // it ends, the title and the first row of its table share a sheet.
    void titleKeptWithItsTable()
    {
        int moved = 0;
        for (int filler = 40; filler <= 75; ++filler) {
            QString html;
            for (int i = 0; i < filler; ++i)
                html += QStringLiteral("<p>Строка текста %1</p>").arg(i);
            html += QStringLiteral("<p>Раздел 9</p><table border=\"1\"><thead><tr><th>Наименование<br>показателя<br>"
                                   "в три строки</th><th>Графа 3</th></tr></thead><tr><td>Строка 01</td><td>5</td></tr>"
                                   "</table>");
            ReportDocument doc;
            doc.keepDocuments(true); // its laid-out documents are read below
            doc.append({RenderedPage{html, QPageLayout::Portrait, 0}});
            QTextDocument *d = doc.documents().first();
            const double page = d->pageSize().height();
            QTextBlock title = d->begin();
            while (title.isValid() && title.text() != QStringLiteral("Раздел 9"))
                title = title.next();
            QVERIFY(title.isValid());
            const QTextBlock cell = title.next();
            QVERIFY(cell.text().startsWith(QStringLiteral("Наименование"))); // the table's first cell
            const int titlePage = int(d->documentLayout()->blockBoundingRect(title).top() / page);
            QCOMPARE(titlePage, int(d->documentLayout()->blockBoundingRect(cell).top() / page));
            if (titlePage > 0 && d->documentLayout()->blockBoundingRect(title.previous()).top() / page < titlePage)
                ++moved; // the text before ends on the sheet before
        }
        QVERIFY(moved > 0);
    }

    // A row of a table is never cut by a sheet's foot: wherever the table starts,
    // every row, of one line or of two, lies whole on one sheet, with its code and
    // value beside its name, and a row moved over leaves nothing behind.
    void rowsKeptWholeOverSheets()
    {
        auto tableHtml = [](int filler) {
            QString html;
            for (int i = 0; i < filler; ++i)
                html += QStringLiteral("<p>Строка текста %1</p>").arg(i);
            html += QStringLiteral("<p>Раздел 9</p><table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"1\">"
                                   "<thead><tr><th width=\"30%\">Код и наименование</th><th>№ строки</th><th>Графа 3</th>"
                                   "</tr></thead>");
            for (int r = 1; r <= 60; ++r) {
                const QString name = r % 2 ? QStringLiteral("Имя%1 конец%1").arg(r)
                                           : QStringLiteral("Имя%1 направление подготовки с длинным названием конец%1").arg(r);
                html += QStringLiteral("<tr><td>%1</td><td align=\"center\">%2</td><td align=\"right\">%3</td></tr>")
                            .arg(name)
                            .arg(r, 2, 10, QLatin1Char('0'))
                            .arg(r * 7);
            }
            return html + QStringLiteral("</table>");
        };
        int twoLineMoved = 0;
        bool readBack = false;
        for (int filler = 40; filler <= 75; ++filler) {
            const int movedBefore = twoLineMoved;
            ReportDocument doc;
            doc.keepDocuments(true); // its laid-out documents are read below
            doc.append({RenderedPage{tableHtml(filler), QPageLayout::Portrait, 0}});
            QTextDocument *d = doc.documents().first();
            const double page = d->pageSize().height();
            QAbstractTextDocumentLayout *layout = d->documentLayout();
            // The rows in order, over every table the one was printed as.
            int row = 0;
            double previousBottom = 0;
            for (QTextFrame *f : d->rootFrame()->childFrames()) {
                auto *table = qobject_cast<QTextTable *>(f);
                QVERIFY(table);
                const int header = table->format().headerRowCount();
                QCOMPARE(header, 1);
                QCOMPARE(table->cellAt(0, 0).firstCursorPosition().block().text(), QStringLiteral("Код и наименование"));
                for (int r = header; r < table->rows(); ++r) {
                    ++row;
                    const QString where = QStringLiteral("filler %1, row %2").arg(filler).arg(row);
                    QList<QRectF> cells;
                    for (int c = 0; c < 3; ++c)
                        cells << layout->blockBoundingRect(table->cellAt(r, c).firstCursorPosition().block());
                    const QTextBlock nameBlock = table->cellAt(r, 0).firstCursorPosition().block();
                    QVERIFY2(nameBlock.text().startsWith(QStringLiteral("Имя%1 ").arg(row)), qPrintable(where));
                    QCOMPARE(nameBlock.layout()->lineCount(), row % 2 ? 1 : 2);
                    QCOMPARE(table->cellAt(r, 1).firstCursorPosition().block().text(), QStringLiteral("%1").arg(row, 2, 10, QLatin1Char('0')));
                    const int sheet = int(cells[0].top() / page);
                    for (const QRectF &cell : cells) {
                        QVERIFY2(int(cell.top() / page) == sheet, qPrintable(where));
                        QVERIFY2(int((cell.bottom() - 0.5) / page) == sheet, qPrintable(where));
                    }
                    // A two-line row that starts a sheet though its first line would have
                    // fitted at the foot of the sheet before.
                    if (row % 2 == 0 && int(previousBottom / page) < sheet &&
                        (sheet * page - previousBottom) > cells[0].height() / 2 + 4)
                        ++twoLineMoved;
                    previousBottom = cells[0].bottom();
                }
            }
            QCOMPARE(row, 60);
            if (twoLineMoved > movedBefore && !readBack) { // read back from the PDF, sheet by sheet
                readBack = true;
                QTemporaryDir dir;
                const QString pdf = dir.filePath(QStringLiteral("rows.pdf"));
                QVERIFY(doc.writePdf(pdf));
                const int pages = qira::test::pdfPages(pdf);
                QVERIFY(pages >= 2);
                QStringList sheets;
                for (int p = 1; p <= pages; ++p)
                    sheets << qira::test::pdfText(pdf, p);
                for (int r = 1; r <= 60; ++r) {
                    const QString first = QStringLiteral("Имя%1 ").arg(r), last = QStringLiteral("конец%1\\b").arg(r);
                    int at = -1, count = 0;
                    for (int p = 0; p < pages; ++p) {
                        const int here = int(sheets[p].count(first));
                        count += here;
                        if (here)
                            at = p;
                    }
                    QVERIFY2(count == 1, qPrintable(QStringLiteral("row %1 printed %2 times").arg(r).arg(count)));
                    QVERIFY2(sheets[at].contains(QRegularExpression(last)), qPrintable(sheets[at]));
                    QVERIFY2(sheets[at].contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(r * 7))), qPrintable(sheets[at]));
                }
            }
        }
        QVERIFY(twoLineMoved > 0);
    }

    // A long part is laid out a piece at a time and mended table by table; what
    // it ends as must be what the HTML gives, laid out as if in one go: every
    // paragraph between the tables with its own text and format, every row once
    // and in order, every paragraph placed where a layout of the whole puts it.
    void longPartMendedAsAWhole()
    {
        const QStringList around = {
            QStringLiteral("<p align=\"center\">По центру %1</p>"),
            QStringLiteral("<h3>Заголовок %1</h3>"),
            QStringLiteral("<p style=\"font-size: 10pt\">Крупно %1</p>"),
            QStringLiteral("<p></p><p style=\"page-break-before: always\">С нового листа %1</p>"),
            QStringLiteral("<p style=\"margin-left: 30px\"><b>Отступ %1</b></p>"),
        };
        QString html;
        int rows = 0;
        for (int t = 0; t < 10; ++t) {
            for (int i = 0; i < 3 + 7 * t % 11; ++i)
                html += QStringLiteral("<p>Текст %1.%2</p>").arg(t).arg(i);
            html += around[t % around.size()].arg(t);
            html += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"1\"><thead><tr>"
                                   "<th width=\"30%\">Код и наименование</th><th>№ строки</th></tr></thead>");
            for (int r = 0; r < 70 + 5 * t; ++r, ++rows)
                html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                            .arg(rows % 2 ? QStringLiteral("Имя%1 направление подготовки с длинным названием конец").arg(rows)
                                          : QStringLiteral("Имя%1").arg(rows))
                            .arg(rows);
            html += QStringLiteral("</table>") + around[(t + 2) % around.size()].arg(t);
        }
        html += QStringLiteral("<p align=\"right\" style=\"font-size: 12pt\"><i>Конец</i></p>");

        ReportDocument doc;
        doc.keepDocuments(true); // its laid-out documents are read below
        doc.append({RenderedPage{html, QPageLayout::Portrait, 0}});
        QTextDocument *mended = doc.documents().first();
        QTextDocument source;
        source.setHtml(html);
        QVERIFY2(source.characterCount() > 30000, qPrintable(QString::number(source.characterCount()))); // several pieces

        // The paragraphs between the tables, text and formats, the empty ones right
        // after a table included (the empty one between a table and its rest left
        // out); a moved title gains only its break before.
        auto paragraphs = [](QTextDocument *d) {
            QStringList out;
            for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) {
                if (d->frameAt(b.position()) != d->rootFrame())
                    continue;
                if (b.text().isEmpty() && qobject_cast<QTextTable *>(d->frameAt(b.position() + b.length())) &&
                    b.position() > 0 && qobject_cast<QTextTable *>(d->frameAt(b.position() - 1)))
                    continue;
                QTextBlockFormat f = b.blockFormat();
                f.clearProperty(QTextFormat::PageBreakPolicy);
                QString line = b.text();
                for (const QTextFormat &format : {QTextFormat(f), QTextFormat(b.charFormat())}) {
                    const auto props = format.properties();
                    for (auto it = props.begin(); it != props.end(); ++it)
                        if (it.key() != QTextFormat::ObjectIndex)
                            line += QStringLiteral(" %1=%2").arg(it.key(), 0, 16).arg(it.value().toString());
                }
                out << line;
            }
            return out;
        };
        QCOMPARE(paragraphs(mended), paragraphs(&source));

        // Every row once, in order; rows moved in tables past the first piece.
        QStringList names;
        int pieces = 0, splitLate = 0;
        for (QTextFrame *f : mended->rootFrame()->childFrames()) {
            auto *table = qobject_cast<QTextTable *>(f);
            QVERIFY(table);
            ++pieces;
            const QTextBlock before = mended->findBlock(table->firstPosition() - 1);
            if (before.text().isEmpty() && before.position() > 0 && table->firstPosition() > 10000 &&
                qobject_cast<QTextTable *>(mended->frameAt(before.position() - 1)))
                ++splitLate; // right after a piece of the table before it
            for (int r = table->format().headerRowCount(); r < table->rows(); ++r)
                names << table->cellAt(r, 0).firstCursorPosition().block().text().section(QLatin1Char(' '), 0, 0);
        }
        QCOMPARE(names.size(), rows);
        for (int r = 0; r < rows; ++r)
            QCOMPARE(names[r], QStringLiteral("Имя%1").arg(r));
        QVERIFY2(pieces > 12 && splitLate > 2, qPrintable(QStringLiteral("%1 tables, %2 split late").arg(pieces).arg(splitLate)));

        // Laid out as a layout of the whole document in one go lays it out.
        std::unique_ptr<QTextDocument> whole(mended->clone());
        whole->documentLayout()->setPaintDevice(ReportDocument::layoutDevice());
        whole->setPageSize(mended->pageSize());
        QCOMPARE(whole->pageCount(), mended->pageCount());
        QAbstractTextDocumentLayout *a = mended->documentLayout(), *b = whole->documentLayout();
        for (QTextBlock x = mended->begin(), y = whole->begin(); x.isValid(); x = x.next(), y = y.next()) {
            QVERIFY(y.isValid());
            const QString where = QStringLiteral("paragraph at %1: %2").arg(x.position()).arg(x.text().left(30));
            QVERIFY2(x.layout()->lineCount() == y.layout()->lineCount(), qPrintable(where));
            QVERIFY2(a->blockBoundingRect(x) == b->blockBoundingRect(y), qPrintable(where));
        }
    }

    // A table ending within a few pixels of a sheet's foot leaves the empty
    // paragraph after it past the foot: a page of the layout with nothing of the
    // form on it. No sheet is made of it, in the count, the numbers and the PDF
    // alike: with rows of the table moved to the next sheet and without.
    void noSheetWithoutContent()
    {
        // The last row grows a pixel at a time, so that the table's end passes the foot.
        auto html = [](int spacer, bool twoLineRows) {
            QString h;
            for (int i = 0; i < 20; ++i)
                h += QStringLiteral("<p>Строка текста %1</p>").arg(i);
            h += QStringLiteral("<p>Раздел 2</p><table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"1\">"
                                "<thead><tr><th width=\"30%\">Наименование</th><th>№ строки</th></tr></thead>");
            const int rows = twoLineRows ? 68 : 84;
            for (int r = 1; r <= rows; ++r)
                h += QStringLiteral("<tr><td style=\"padding-top: %1px\">%2</td><td>%3</td></tr>")
                         .arg(r == rows ? spacer : 0)
                         .arg(twoLineRows && r % 3 == 0 ? QStringLiteral("Имя%1 направление подготовки с длинным названием").arg(r)
                                                        : QStringLiteral("Имя%1").arg(r))
                         .arg(r);
            return h + QStringLiteral("</table><p></p><p></p>");
        };
        for (bool twoLineRows : {false, true}) {
            int blank = 0, readBack = 0;
            for (int spacer = 0; spacer <= 60; ++spacer) {
                ReportDocument doc;
                doc.keepDocuments(true); // its laid-out documents are read below
                doc.append({RenderedPage{html(spacer, twoLineRows), QPageLayout::Portrait, 0}});
                QTextDocument *d = doc.documents().first();
                const double page = d->pageSize().height();
                // The sheets hold every page of the layout a line of text lies on, once.
                QSet<int> withText;
                for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
                    if (!b.text().isEmpty())
                        withText << int(d->documentLayout()->blockBoundingRect(b).center().y() / page);
                const QString where = QStringLiteral("spacer %1, two-line rows %2").arg(spacer).arg(twoLineRows);
                QVERIFY2(doc.sheetCount() == withText.size(), qPrintable(where));
                // Only a layout page with nothing on it left out counts, and only where the
                // table's rows were moved to the next sheet in a piece of their own, or not.
                if (d->pageCount() == doc.sheetCount() || (d->rootFrame()->childFrames().size() > 1) != twoLineRows)
                    continue;
                ++blank;
                if (readBack >= 2)
                    continue;
                ++readBack;
                QTemporaryDir dir;
                const QString pdf = dir.filePath(QStringLiteral("sheets.pdf"));
                QVERIFY(doc.writePdf(pdf));
                const int pages = qira::test::pdfPages(pdf);
                QCOMPARE(pages, doc.sheetCount());
                for (int p = 1; p <= pages; ++p) {
                    QString text = qira::test::pdfText(pdf, p);
                    const QString number = QStringLiteral("Страница %1 из %2").arg(p).arg(pages);
                    QVERIFY2(text.contains(number), qPrintable(where + QLatin1Char(' ') + text));
                    text.remove(number);
                    QVERIFY2(!text.trimmed().isEmpty(), qPrintable(where + QStringLiteral(", sheet %1 is blank").arg(p)));
                }
            }
            // The layout did leave pages with nothing on them.
            QVERIFY2(blank > 0, twoLineRows ? "two-line rows" : "one-line rows");
        }
    }

    // A table of many sheets, rows of one to three lines, a row across all columns
    // now and then, headings of two levels with spans: every sheet it goes on to
    // starts under the same headings, no row is cut, every row comes once and in
    // order, and a row starts a new piece only when it would not have fitted at the
    // foot of the sheet before.
    void longTableSplitOnEverySheet()
    {
        QString html = QStringLiteral("<p>Протокол</p><table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\">"
                                      "<thead><tr><th rowspan=\"2\" width=\"10%\">Раздел</th><th colspan=\"2\">Строка и правило</th>"
                                      "<th rowspan=\"2\">Значения</th></tr>"
                                      "<tr><th width=\"8%\">Строка</th><th width=\"25%\">Правило</th></tr></thead>");
        const QString words = QStringLiteral("сумма граф по строке должна быть не меньше значения ");
        const int rows = 400;
        for (int r = 0; r < rows; ++r) {
            if (r % 50 == 0)
                html += QStringLiteral("<tr><td colspan=\"4\"><b>Организация %1</b></td></tr>").arg(r / 50);
            html += QStringLiteral("<tr><td>Р%1</td><td>%2</td><td>%3</td><td>%4 &gt; 0</td></tr>")
                        .arg(r)
                        .arg(r % 30)
                        .arg(words.repeated(1 + (r * 7) % 13 / 3))
                        .arg(r * 3);
        }
        html += QStringLiteral("</table><p>Конец</p>");
        ReportDocument doc;
        doc.keepDocuments(true); // its laid-out documents are read below
        doc.append({RenderedPage{html, QPageLayout::Landscape, 0}});
        QTextDocument *d = doc.documents().first();
        const double page = d->pageSize().height();
        QAbstractTextDocumentLayout *layout = d->documentLayout();
        auto extent = [&](QTextTable *t, int r) {
            QRectF out;
            for (int c = 0; c < t->columns(); ++c) {
                const QTextTableCell cell = t->cellAt(r, c);
                if (cell.column() == c)
                    for (auto it = cell.begin(); !it.atEnd(); ++it)
                        out |= layout->blockBoundingRect(it.currentBlock());
            }
            return out;
        };
        QStringList seen;
        double previousBottom = -1;
        int pieces = 0;
        for (QTextFrame *f : d->rootFrame()->childFrames()) {
            auto *t = qobject_cast<QTextTable *>(f);
            QVERIFY(t);
            ++pieces;
            QCOMPARE(t->format().headerRowCount(), 2);
            QCOMPARE(t->cellAt(0, 1).columnSpan(), 2);
            QCOMPARE(t->cellAt(0, 0).rowSpan(), 2);
            QCOMPARE(t->cellAt(1, 2).firstCursorPosition().block().text(), QStringLiteral("Правило"));
            QCOMPARE(t->format().columnWidthConstraints().size(), 4);
            if (pieces > 1) {
                QVERIFY(t->format().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
                // Its first row did not fit under the piece before: the row's text, its
                // paddings and borders and the table's bottom border (a dozen pixels).
                const QRectF first = extent(t, 2);
                const double foot = (std::floor(previousBottom / page) + 1) * page;
                QVERIFY2(previousBottom + first.height() + 12 > foot,
                         qPrintable(QStringLiteral("piece %1 starts a sheet early: %2 + %3, foot %4, next row %5").arg(pieces).arg(previousBottom).arg(first.height()).arg(foot).arg(extent(t, 3).height())));
            }
            for (int r = 2; r < t->rows(); ++r) {
                const QRectF row = extent(t, r);
                const QString where = QStringLiteral("piece %1, row %2").arg(pieces).arg(r);
                QVERIFY2(std::floor(row.top() / page) == std::floor((row.bottom() - 0.5) / page), qPrintable(where));
                seen << t->cellAt(r, 0).firstCursorPosition().block().text();
                previousBottom = row.bottom();
            }
        }
        QStringList expected;
        for (int r = 0; r < rows; ++r) {
            if (r % 50 == 0)
                expected << QStringLiteral("Организация %1").arg(r / 50);
            expected << QStringLiteral("Р%1").arg(r);
        }
        QCOMPARE(seen, expected);
        QVERIFY2(pieces > 10, qPrintable(QString::number(pieces)));

        // Laid out as a layout of the whole document in one go lays it out.
        std::unique_ptr<QTextDocument> whole(d->clone());
        whole->documentLayout()->setPaintDevice(ReportDocument::layoutDevice());
        whole->setPageSize(d->pageSize());
        QCOMPARE(whole->pageCount(), d->pageCount());
        for (QTextBlock x = d->begin(), y = whole->begin(); x.isValid(); x = x.next(), y = y.next())
            QVERIFY2(layout->blockBoundingRect(x) == whole->documentLayout()->blockBoundingRect(y), qPrintable(x.text()));
    }

    // A part keeps only what its sheets draw once it is laid out: every sheet is
    // drawn as its document draws it, pixel for pixel, the text export is the same,
    // and a part with something a recording cannot keep exactly (justified lines)
    // keeps its document.
    void sheetsDrawnAsTheirDocumentsDraw()
    {
        QString rows;
        for (int r = 1; r <= 120; ++r)
            rows += QStringLiteral("<tr><td>%1 <b>жирный</b> <i>курсив</i> <u>подчёркнутый</u></td>"
                                   "<td bgcolor=\"#e0e0e0\" align=\"center\">%2</td>"
                                   "<td align=\"right\"><font color=\"#c00000\">%3</font></td></tr>")
                        .arg(r % 3 ? QStringLiteral("Строка") : QStringLiteral("Строка с длинным названием, в две строки"))
                        .arg(r, 2, 10, QLatin1Char('0'))
                        .arg(r * 1234.5, 0, 'f', 1);
        const QString table = QStringLiteral("<h3>Раздел 1. Показатели</h3><table width=\"100%\" border=\"1\" "
                                             "cellspacing=\"0\" cellpadding=\"2\"><thead><tr bgcolor=\"#f0f0f0\">"
                                             "<th width=\"50%\">Наименование</th><th>№</th><th>Графа 3</th></tr></thead>") +
                              rows + QStringLiteral("</table><p>После таблицы</p>");
        QString wide = QStringLiteral("<table border=\"1\"><tr>");
        for (int c = 0; c < 40; ++c)
            wide += QStringLiteral("<td>9876543210</td>");
        wide += QStringLiteral("</tr></table>");
        QString justified = QStringLiteral("<p align=\"justify\">");
        for (int w = 0; w < 80; ++w)
            justified += QStringLiteral("слово%1 ").arg(w);
        justified += QStringLiteral("</p>");
        const QList<RenderedPage> pages{RenderedPage{table, QPageLayout::Portrait, 0},
                                        RenderedPage{wide, QPageLayout::Landscape, 1},
                                        RenderedPage{justified, QPageLayout::Portrait, 2}};
        const QList<BarcodeMark> marks{BarcodeMark{QStringLiteral("0123456789"), BarcodeMark::EverySheet}};

        ReportDocument kept;
        kept.keepDocuments(true);
        kept.append(pages, marks);
        ReportDocument recorded;
        recorded.append(pages, marks);
        QCOMPARE(recorded.sheetCount(), kept.sheetCount());
        QVERIFY(kept.sheetCount() >= 5);
        QCOMPARE(kept.documents().size(), 3);
        QCOMPARE(recorded.documents().size(), 1); // the justified page's
        QCOMPARE(recorded.shrinkFactors(), kept.shrinkFactors());
        QVERIFY(recorded.shrinkFactors().at(1) < 1);
        QCOMPARE(recorded.toPlainText(), kept.toPlainText());

        auto draw = [](const ReportDocument &doc, int sheet) {
            const QSizeF size = ReportDocument::printableSize(doc.sheetOrientations().at(sheet));
            QImage image(size.toSize() * 2, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.scale(2, 2);
            doc.paintSheet(painter, sheet);
            return image;
        };
        for (int sheet = 0; sheet < kept.sheetCount(); ++sheet) {
            const QImage a = draw(kept, sheet), b = draw(recorded, sheet);
            QVERIFY2(a == b, qPrintable(QStringLiteral("sheet %1 is drawn otherwise").arg(sheet + 1)));
        }
    }

    // The layout sets the brush's origin at every table cell it shades. A plain
    // colour looks the same from any origin: a report of thousands of cells keeps
    // a handful of looks, each found again at once. A pattern keeps its origin.
    void recordedLooksSharedWhateverTheirOrigin()
    {
        const auto pool = std::make_shared<SheetRecording::Pool>();
        const auto cells = [](QPainter &p, const QBrush &brush) {
            for (int i = 0; i < 400; ++i) {
                p.setBrushOrigin(QPointF(i % 20 * 17, i / 20 * 13));
                p.fillRect(QRectF(i % 20 * 17, i / 20 * 13, 15, 11), brush);
            }
        };
        const SheetRecording plain = SheetRecording::record(
            [&](QPainter &p) {
                cells(p, QColor(0xe0, 0xe0, 0xe0));
                cells(p, Qt::NoBrush);
            },
            pool);
        QVERIFY(plain.faithful());
        QVERIFY2(pool->lookCount() <= 3, qPrintable(QString::number(pool->lookCount())));

        const auto patterned = [&](QPainter &p) { cells(p, QBrush(Qt::darkBlue, Qt::Dense5Pattern)); };
        const SheetRecording recorded = SheetRecording::record(patterned, pool);
        QVERIFY(recorded.faithful());
        QImage direct(400, 300, QImage::Format_RGB32), replayed(400, 300, QImage::Format_RGB32);
        direct.fill(Qt::white);
        replayed.fill(Qt::white);
        {
            QPainter p(&direct);
            patterned(p);
            QPainter q(&replayed);
            recorded.replay(q);
        }
        QVERIFY(direct == replayed);
    }

    void documentPagesAndText()
    {
        // Cyrillic must be drawable, or every report prints boxes.
        QVERIFY(QFontMetrics(QFont(QStringLiteral("DejaVu Sans"))).inFont(QChar(u'Р')));
        QString rows;
        for (int i = 1; i <= 150; ++i)
            rows += QStringLiteral("<tr><td>Строка %1</td><td></td><td>%2</td></tr>").arg(i).arg(i * 10);
        ReportDocument doc;
        const QString first = QStringLiteral("<p>Заголовок</p><table><thead><tr><th>Имя</th><th></th><th>Значение</th></tr></thead>") +
                              rows + QStringLiteral("</table>");
        doc.append({RenderedPage{first, QPageLayout::Portrait, 0},
                    RenderedPage{QStringLiteral("<p>Широкий</p>"), QPageLayout::Landscape, 1}});
        // The pages as they were given, for the exports that start from them again.
        const QList<RenderedPage> given = doc.renderedPages();
        QCOMPARE(given.size(), 2);
        QCOMPARE(given[0].html, first);
        QCOMPARE(given[1].html, QStringLiteral("<p>Широкий</p>"));
        QCOMPARE(given[1].orientation, QPageLayout::Landscape);
        QCOMPARE(given[1].templatePage, 1);
        QVERIFY(doc.sheetCount() >= 3);
        QCOMPARE(doc.sheetOrientations().last(), QPageLayout::Landscape);
        QCOMPARE(doc.sheetOrientations().first(), QPageLayout::Portrait);
        const QStringList lines = doc.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + 1 + 150 + 1);
        QCOMPARE(lines[0], QStringLiteral("Заголовок"));
        // Columns aligned, the empty column dropped.
        QCOMPARE(lines[1], QStringLiteral("Имя         Значение"));
        QCOMPARE(lines[2], QStringLiteral("Строка 1    10"));
        QCOMPARE(lines[151], QStringLiteral("Строка 150  1500"));
        QCOMPARE(lines[152], QStringLiteral("Широкий"));

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        QString error;
        QVERIFY2(doc.writePdf(pdf, &error), qPrintable(error));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        QVERIFY(!doc.writePdf(dir.filePath(QStringLiteral("no/such/folder/out.pdf")), &error));
        QVERIFY(error.contains(QStringLiteral("Не удалось записать файл")));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestReportTemplate t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_reporttemplate.moc"
