#include "reports/printform.h"

#include "core/numtext.h"
#include "core/programdir.h"
#include "data/database.h"

#include <QFile>
#include <QFontMetricsF>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QDir>
#include <cmath>

namespace qira::reports {

namespace {

const char *const kP1 = "Report_QIRA1_p1";
const char *const kP2 = "Report_QIRA1_P2_vo";
const char *const kP3 = "Report_QIRA1_p3";

// The sum that decides whether a form of study has data: every value column of
// every row of that form of study.
QString rowSum()
{
    QStringList cols;
    for (int c = 3; c <= 63; ++c)
        cols << QStringLiteral("d.GR%1").arg(c);
    return cols.join(QLatin1Char('+'));
}

struct Column {
    int number = 0;     // c of GRc
    QStringList levels; // title levels, "|"-separated in the description
    double width = 0;   // share of the sheet's width, in per cent, once laid out
};

QString esc(const QString &s) { return s.toHtmlEscaped(); }

// Table cells print in the templates' 7 pt; widths are measured on the device the
// documents are laid out for.
class CellMeasure {
public:
    CellMeasure() : m_fm(font(), ReportDocument::layoutDevice()) {}

    // The widest word of text: a column narrower than that breaks the word.
    double word(const QString &text) const
    {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        double w = 0;
        for (const QString &part : text.split(blanks, Qt::SkipEmptyParts))
            w = std::max(w, m_fm.horizontalAdvance(part));
        return w;
    }

private:
    static QFont font()
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(7);
        return f;
    }
    QFontMetricsF m_fm;
};

// Room a cell needs beyond its text: padding, borders and rounding.
constexpr double kCellExtra = 6;
// The widest value a column is sized for; a wider one shrinks the sheet to fit.
const char *const kValueReserve = "9999999999";
// A value's cell: a number is never split over two lines (a line may otherwise
// break after its decimal comma).
const char *const kValueCell = "align=\"right\" style=\"white-space: nowrap\"";
// Share of a sheet's width the row titles take.
constexpr int kNamePercent = 20;

// Header rows of a table: the leading titles span every level; a column's title
// levels are merged with its neighbours' where the upper levels agree.
QString headerHtml(const QStringList &lead, const QList<Column> &cols, int numberPercent)
{
    int depth = 1;
    for (const Column &c : cols)
        depth = std::max(depth, int(c.levels.size()));
    QString html = QStringLiteral("<thead>");
    for (int level = 0; level < depth; ++level) {
        html += QStringLiteral("<tr>");
        if (level == 0)
            for (int i = 0; i < lead.size(); ++i)
                html += QStringLiteral("<th rowspan=\"%1\">%2</th>").arg(depth).arg(esc(lead.at(i)));
        for (int k = 0; k < cols.size();) {
            const Column &c = cols.at(k);
            const int d = int(c.levels.size());
            if (level >= d) {
                ++k;
                continue;
            }
            if (level == d - 1) { // its last level reaches down to the bottom
                html += QStringLiteral("<th rowspan=\"%1\">%2</th>").arg(depth - level).arg(esc(c.levels.at(level)));
                ++k;
                continue;
            }
            int span = 1;
            while (k + span < cols.size()) {
                const Column &n = cols.at(k + span);
                if (int(n.levels.size()) <= level + 1 || n.levels.mid(0, level + 1) != c.levels.mid(0, level + 1))
                    break;
                ++span;
            }
            html += QStringLiteral("<th colspan=\"%1\">%2</th>").arg(span).arg(esc(c.levels.at(level)));
            k += span;
        }
        html += QStringLiteral("</tr>");
    }
    // The column numbers, as the paper form prints them. Their cells, one per
    // column, carry the widths; the row titles take what is left.
    html += QStringLiteral("<tr>");
    for (int i = 1; i <= lead.size(); ++i)
        html += i == 1 ? QStringLiteral("<th>%1</th>").arg(i)
                       : QStringLiteral("<th width=\"%1%\">%2</th>").arg(numberPercent).arg(i);
    for (const Column &c : cols)
        html += QStringLiteral("<th width=\"%1%\">%2</th>").arg(c.width, 0, 'f', 2).arg(c.number);
    html += QStringLiteral("</tr></thead>");
    return html;
}

// The width each column needs so that no word of its titles and no value up to the
// reserve is broken: its own title, and its share of every title above it.
QList<double> columnWidths(const QList<Column> &cols, const CellMeasure &measure)
{
    const double value = measure.word(QString::fromLatin1(kValueReserve));
    QList<double> out;
    for (int k = 0; k < cols.size(); ++k) {
        const Column &c = cols.at(k);
        double w = std::max(value, measure.word(c.levels.isEmpty() ? QString() : c.levels.last()));
        for (int level = 0; level + 1 < c.levels.size(); ++level) {
            auto same = [&](int j) {
                return cols.at(j).levels.size() > level + 1 && cols.at(j).levels.mid(0, level + 1) == c.levels.mid(0, level + 1);
            };
            int from = k, to = k;
            while (from > 0 && same(from - 1))
                --from;
            while (to + 1 < cols.size() && same(to + 1))
                ++to;
            w = std::max(w, (measure.word(c.levels.at(level)) + kCellExtra) / (to - from + 1) - kCellExtra);
        }
        out << w + kCellExtra;
    }
    return out;
}

// Splits the columns into printed tables that fit the room beside the row titles,
// at most maxColumns each. A group under one top title stays in one table when it
// fits in one.
QList<QList<Column>> chunks(QList<Column> cols, const QList<double> &widths, double room, int maxColumns)
{
    for (int k = 0; k < cols.size(); ++k)
        cols[k].width = widths.at(k);
    QList<QList<Column>> out;
    QList<Column> current;
    double used = 0;
    auto flush = [&] {
        if (!current.isEmpty())
            out << current;
        current.clear();
        used = 0;
    };
    for (int i = 0; i < cols.size();) {
        int j = i + 1;
        while (j < cols.size() && cols.at(i).levels.size() > 1 && cols.at(j).levels.size() > 1 &&
               cols.at(j).levels.first() == cols.at(i).levels.first())
            ++j;
        double group = 0;
        for (int k = i; k < j; ++k)
            group += widths.at(k);
        const bool groupFits = group <= room && j - i <= maxColumns;
        if (groupFits && (used + group > room || current.size() + (j - i) > maxColumns))
            flush();
        for (int k = i; k < j; ++k) {
            if (!current.isEmpty() && (used + widths.at(k) > room || current.size() >= maxColumns))
                flush();
            current << cols.at(k);
            used += widths.at(k);
        }
        i = j;
    }
    flush();
    if (out.isEmpty())
        out << QList<Column>{};
    return out;
}


// A table mark of a template, <!--formtable N ...--> or <!--spectable N ...-->,
// with its options: cols=K (value columns per printed table at most),
// rows=A-B and columns=A-B (the part of the section's table it prints).
struct TableMark {
    bool speciality = false;
    int number = 0; // the report table, which is section number of the form description
    int perChunk = 1000, fromRow = 1, toRow = 1000, fromColumn = 3, toColumn = 63;
};

TableMark readTableMark(const QRegularExpressionMatch &m)
{
    static const QRegularExpression option(QStringLiteral(R"((\w+)=(\d+)(?:-(\d+))?)"));
    TableMark t;
    t.speciality = m.captured(1) == QLatin1String("spectable");
    t.number = m.captured(2).toInt();
    for (auto opts = option.globalMatch(m.captured(3)); opts.hasNext();) {
        const QRegularExpressionMatch o = opts.next();
        if (o.captured(1) == QLatin1String("cols"))
            t.perChunk = std::max(1, o.captured(2).toInt());
        else if (o.captured(1) == QLatin1String("rows")) {
            t.fromRow = o.captured(2).toInt();
            t.toRow = o.captured(3).isEmpty() ? t.fromRow : o.captured(3).toInt();
        } else if (o.captured(1) == QLatin1String("columns")) { // a wide table split over sheets
            t.fromColumn = o.captured(2).toInt();
            t.toColumn = o.captured(3).isEmpty() ? t.fromColumn : o.captured(3).toInt();
        }
    }
    return t;
}

// The sheet a table of a template is printed on: that of the last page mark
// (<!--page landscape-->) before it, portrait before the first.
class SheetOrientations {
public:
    explicit SheetOrientations(const QString &text)
    {
        static const QRegularExpression pageMark(QStringLiteral(R"(<!--\s*page\b\s*([^>]*?)\s*-->)"));
        for (auto pages = pageMark.globalMatch(text); pages.hasNext();) {
            const QRegularExpressionMatch p = pages.next();
            m_marks << qMakePair(p.capturedStart(), p.captured(1) == QLatin1String("landscape") ? QPageLayout::Landscape
                                                                                                  : QPageLayout::Portrait);
        }
    }

    QPageLayout::Orientation at(qsizetype position) const
    {
        QPageLayout::Orientation o = QPageLayout::Portrait;
        for (const auto &[where, orientation] : m_marks) {
            if (where >= position)
                break;
            o = orientation;
        }
        return o;
    }

private:
    QList<QPair<qsizetype, QPageLayout::Orientation>> m_marks;
};

// A row of a section's table as the form description gives it.
struct FormRow {
    int number;
    QString display, name;
};

// The HTML of one table mark: the section's title and its printed tables, the
// columns sized to the sheet and split over as many tables as they need, from
// the form description.
class TableWriter {
public:
    TableWriter(Database &db, int formId, const TableMark &mark, QPageLayout::Orientation orientation,
                const CellMeasure &measure)
        : m_db(db), m_formId(formId), m_mark(mark), m_spec(reportTables()[mark.number - 1]), m_measure(measure),
          m_sheet(ReportDocument::contentWidth(orientation)),
          // The row number's title "№ строки" wraps between its words, never inside.
          m_numberPercent(int(std::ceil((measure.word(QStringLiteral("строки")) + kCellExtra) * 100 / m_sheet))),
          m_room(m_sheet * (100 - kNamePercent - m_numberPercent) / 100.0 - kCellExtra)
    {
    }

    QString html() const
    {
        // Table number i is section i of the form description.
        QSqlQuery sec = m_db.exec(QStringLiteral("SELECT NAME, CAPTION FROM T_SECTION WHERE ID_FORM = ? AND ID_SECTION = ?"),
                                  {m_formId, m_mark.number});
        const bool described = sec.next();
        const QString name = described ? sec.value(0).toString() : QStringLiteral("Раздел %1").arg(m_mark.number);
        const QString caption = described ? sec.value(1).toString() : QString();
        const QList<QList<Column>> parts =
            sizedParts(valueColumns(QStringLiteral("T_FORM_COL"), m_mark.fromColumn, m_mark.toColumn));
        return m_mark.speciality ? specialityHtml(name, parts) : sectionHtml(name, caption, parts);
    }

private:
    // The value columns of the section's table (T_FORM_COL) or of its appendix
    // (T_FORM_COL_Appendix) that the report table has, within [first, last].
    QList<Column> valueColumns(const QString &from, int first, int last) const
    {
        QList<Column> out;
        QSqlQuery cq = m_db.exec(QStringLiteral("SELECT Field, NAME FROM %1 WHERE ID_FORM = ? AND ID_SECTION = ? "
                                                "AND ID_Type_Col = 2 ORDER BY ID_COLUMN_NUM")
                                     .arg(from),
                                 {m_formId, m_mark.number});
        while (cq.next()) {
            const QString field = cq.value(0).toString();
            if (!field.startsWith(QLatin1String("GR"), Qt::CaseInsensitive))
                continue;
            const int c = field.mid(2).toInt();
            if (c < 3 || c > m_spec.lastColumn || c < first || c > last)
                continue;
            out << Column{c, cq.value(1).toString().split(QLatin1Char('|'))};
        }
        return out;
    }

    // The columns split into printed tables, each column's width in per cent of
    // the sheet.
    QList<QList<Column>> sizedParts(const QList<Column> &columns) const
    {
        QList<QList<Column>> parts =
            chunks(columns, columnWidths(columns, m_measure), m_room, m_mark.perChunk);
        for (QList<Column> &part : parts) {
            // The room left over is shared by the value columns in proportion, up to
            // twice their need; the row titles get the rest.
            double need = 0;
            for (const Column &c : part)
                need += c.width;
            const double spread = need > 0 ? std::min(2.0, m_room / need) : 1.0;
            for (Column &c : part)
                c.width = c.width * spread * 100 / m_sheet;
        }
        return parts;
    }

    // The rows of the section's table (SECTION_TYPE 1) or of its appendix (2).
    QList<FormRow> rowsOf(bool appendix) const
    {
        QList<FormRow> out;
        QSqlQuery rq = m_db.exec(QStringLiteral("SELECT ID_ROW_NUM, ID_ROW_NUM_Display, NAME_ROW FROM T_FORM_ROW "
                                                "WHERE ID_FORM = ? AND ID_SECTION = ? AND ID_ROW_NUM BETWEEN ? AND ? "
                                                "AND (COALESCE(SECTION_TYPE, 1) = 2) = ? "
                                                "GROUP BY ID_ROW_NUM ORDER BY ID_ROW_NUM"),
                                 {m_formId, m_mark.number, std::max(1, m_mark.fromRow), std::min(m_spec.rows, m_mark.toRow),
                                  appendix ? 1 : 0});
        while (rq.next())
            out << FormRow{rq.value(0).toInt(), rq.value(1).toString(), rq.value(2).toString()};
        return out;
    }

    QString tablesHtml(const QStringList &lead, const QList<QList<Column>> &parts, const QList<FormRow> &rows) const
    {
        QString t;
        for (const QList<Column> &part : parts) {
            t += QStringLiteral("<table class=\"form\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"1\">");
            t += headerHtml(lead, part, m_numberPercent);
            for (const FormRow &r : rows) {
                t += QStringLiteral("<tr><td class=\"name\">%1</td><td align=\"center\">%2</td>").arg(esc(r.name), esc(r.display));
                for (const Column &c : part)
                    t += QStringLiteral("<td %1>{{%2}}</td>").arg(QLatin1String(kValueCell), cellVariable(m_mark.number, r.number, c.number));
                t += QStringLiteral("</tr>");
            }
            t += QStringLiteral("</table><p></p>");
        }
        return t;
    }

    QString sectionHtml(const QString &name, const QString &caption, const QList<QList<Column>> &parts) const
    {
        QString html = QStringLiteral("<p class=\"sec\">%1. %2</p>").arg(esc(name), esc(caption));
        html += tablesHtml({QStringLiteral("Наименование показателя"), QStringLiteral("№ строки")}, parts, rowsOf(false));
        return html + appendixHtml();
    }

    // The appendix: its own table with its own column titles, as the section's
    // page shows it, after the part of the section's table that ends it. Under
    // its caption and units line where the section has them.
    QString appendixHtml() const
    {
        const QList<FormRow> rows = m_mark.toColumn >= m_spec.lastColumn ? rowsOf(true) : QList<FormRow>{};
        const QList<Column> cols = rows.isEmpty() ? QList<Column>{} : valueColumns(QStringLiteral("T_FORM_COL_Appendix"), 3, 63);
        if (cols.isEmpty())
            return {};
        QStringList lead{QStringLiteral("Наименование показателя"), QStringLiteral("№ строки")};
        QSqlQuery lq = m_db.exec(QStringLiteral("SELECT NAME FROM T_FORM_COL_Appendix WHERE ID_FORM = ? AND ID_SECTION = ? "
                                                "AND ID_Type_Col = 1 ORDER BY ID_COLUMN_NUM LIMIT 2"),
                                 {m_formId, m_mark.number});
        for (int i = 0; lq.next(); ++i)
            if (!lq.value(0).toString().trimmed().isEmpty())
                lead[i] = lq.value(0).toString();
        QString html;
        QSqlQuery aq = m_db.exec(QStringLiteral("SELECT CAPTION, OKEI FROM T_SECTION_Appendix WHERE ID_FORM = ? "
                                                "AND ID_SECTION = ? AND ID_TYPE = 2"),
                                 {m_formId, m_mark.number});
        if (aq.next()) {
            // One paragraph: the caption and the units line go over to a new sheet together.
            QStringList lines;
            if (!aq.value(0).toString().trimmed().isEmpty())
                lines << QStringLiteral("<b>%1</b>").arg(esc(aq.value(0).toString()));
            if (!aq.value(1).toString().trimmed().isEmpty())
                lines << esc(aq.value(1).toString());
            if (!lines.isEmpty())
                html += QStringLiteral("<p style=\"font-size: 8pt\">%1</p>").arg(lines.join(QStringLiteral("<br>")));
        }
        return html + tablesHtml(lead, sizedParts(cols), rows);
    }

    // A speciality section: one band row a speciality, filled from its dataset.
    QString specialityHtml(const QString &name, const QList<QList<Column>> &parts) const
    {
        const QString ds = QStringLiteral("frDS_R%1").arg(m_mark.number);
        QString html = QStringLiteral("<p class=\"sec\">%1. Строки по направлениям подготовки и специальностям</p>")
                           .arg(esc(name));
        for (const QList<Column> &part : parts) {
            html += QStringLiteral("<table class=\"form\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"1\">");
            html += headerHtml({QStringLiteral("Код и наименование"), QStringLiteral("№ строки")}, part, m_numberPercent);
            html += QStringLiteral("<!--band %1--><tr><td class=\"name\">{{%1.KOD_NAME}}</td>"
                                   "<td align=\"center\">{{%1.ID_ROW}}</td>")
                        .arg(ds);
            for (const Column &c : part)
                html += QStringLiteral("<td %1>{{%2.GR%3}}</td>").arg(QLatin1String(kValueCell), ds).arg(c.number);
            html += QStringLiteral("</tr><!--end band--></table><p></p>");
        }
        return html;
    }

    Database &m_db;
    const int m_formId;
    const TableMark m_mark;
    const ReportTableSpec &m_spec;
    const CellMeasure &m_measure;
    const double m_sheet;       // the sheet's text width, in layout pixels
    const int m_numberPercent;  // the row number column's share of it
    const double m_room;        // for the value columns
};

} // namespace

const std::array<ReportTableSpec, kReportTables> &reportTables()
{
    static const std::array<ReportTableSpec, kReportTables> t{{
        {13, 3},  {3, 18},  {7, 17},  {8, 63},  {15, 26}, {7, 6},   {7, 21},  {8, 12},  {16, 17}, {23, 11},
        {7, 11},  {10, 11}, {19, 6},  {8, 11},  {17, 10}, {12, 14}, {9, 6},   {7, 33},  {7, 48},  {20, 20},
        {28, 13}, {24, 17}, {22, 13}, {2, 3},   {20, 15}, {8, 10},  {24, 12}, {24, 23}, {5, 23},
    }};
    return t;
}

QString missingCellText(int table) { return table == 1 ? QStringLiteral("2") : QStringLiteral("-"); }

QString cellText(int table, const QVariant &value)
{
    if (value.isNull() || !value.isValid() || !(value.toDouble() > 0))
        return missingCellText(table);
    // The number text the package and the hash write.
    return numtext::G(value.toDouble());
}

QString cellVariable(int table, int row, int column)
{
    return QStringLiteral("R%1_S%2_C%3").arg(table).arg(row).arg(column);
}

void setCellVariables(const ReportDataset &cellRows, ReportVariables &vars)
{
    const int tableCol = cellRows.fieldIndex(QStringLiteral("RAZDEL_ID"));
    const int rowCol = cellRows.fieldIndex(QStringLiteral("STRK"));
    if (tableCol < 0 || rowCol < 0)
        throw DbError(QStringLiteral("Поле %1 не найдено").arg(tableCol < 0 ? QStringLiteral("RAZDEL_ID")
                                                                             : QStringLiteral("STRK")));
    // The first row of each (table, row), as a filter on the fetched rows would give it.
    QHash<QPair<int, int>, int> first;
    for (int i = 0; i < cellRows.rows.size(); ++i) {
        const QPair<int, int> key(cellRows.rows.at(i).value(tableCol).toInt(), cellRows.rows.at(i).value(rowCol).toInt());
        if (!first.contains(key))
            first.insert(key, i);
    }
    int grIndex[64];
    for (int c = 3; c <= 63; ++c)
        grIndex[c] = cellRows.fieldIndex(QStringLiteral("GR%1").arg(c));

    for (int t = 1; t <= kReportTables; ++t) {
        const ReportTableSpec &spec = reportTables()[t - 1];
        for (int j = 1; j <= spec.rows; ++j) {
            const auto found = first.constFind({t, j});
            for (int c = 3; c <= spec.lastColumn; ++c) {
                if (found == first.cend()) {
                    vars.set(cellVariable(t, j, c), missingCellText(t));
                    continue;
                }
                if (grIndex[c] < 0)
                    throw DbError(QStringLiteral("Поле GR%1 не найдено").arg(c));
                vars.set(cellVariable(t, j, c), cellText(t, cellRows.rows.at(*found).value(grIndex[c])));
            }
        }
    }
}

QString identifierText(int formId, qint64 organisation)
{
    const QString digits = QString::number(organisation);
    const QString padded = QStringLiteral("000000000") + digits;
    return QString::number(formId) + QLatin1Char('-') + padded.right(std::max<qsizetype>(digits.size(), 10));
}

QString formOfStudyNames(const QList<FormOfStudy> &forms)
{
    QString l;
    for (const FormOfStudy &f : forms)
        l += QStringLiteral(", ") + f.name;
    if (l.startsWith(QLatin1Char(',')))
        l.remove(0, 1);
    return l;
}

QString formOfStudyCodes(const QList<FormOfStudy> &forms)
{
    QString n;
    for (const FormOfStudy &f : forms)
        n += QStringLiteral(", ") + QString::number(f.code);
    if (n.startsWith(QLatin1Char(',')))
        n.remove(0, 1);
    return n;
}

QString personWithPhone(const QString &who, const QString &phone)
{
    const QString w = who.trimmed();
    const QString p = phone.trimmed();
    if (p.isEmpty())
        return w;
    return w.isEmpty() ? QStringLiteral("тел. ") + p : w + QStringLiteral(", тел. ") + p;
}

QString detailPair(const QString &first, const QString &second)
{
    QStringList present;
    for (const QString &part : {first.trimmed(), second.trimmed()})
        if (!part.isEmpty())
            present << part;
    return present.join(QStringLiteral(" / "));
}

QString formOfStudyHeading(int formOfStudy)
{
    switch (formOfStudy) {
    case 1: return QStringLiteral("Очное обучение");
    case 3: return QStringLiteral("Очно-заочное обучение");
    case 5: return QStringLiteral("Заочное обучение");
    case 7: return QStringLiteral("Аттестация экстернов");
    default: return QString();
    }
}

QSet<int> hiddenPages(int formOfStudy)
{
    switch (formOfStudy) {
    case 3:
    case 5: return {14, 17, 18};
    case 7: return {1, 2, 3, 4, 5, 8, 9, 11, 14, 15, 16, 17, 18};
    default: return {};
    }
}

QList<FormOfStudy> formsWithData(Database &db, int org, ReportKind kind, bool named)
{
    const QString who = kind == ReportKind::Report
                            ? QStringLiteral("d.ID = CAST(? AS INTEGER)")
                            : QStringLiteral("d.ID IN (SELECT i.ID FROM T_INSTITUTION i JOIN T_INSTITUTION h "
                                             "ON i.PARENT_ID = h.ID WHERE h.ID = CAST(? AS INTEGER))");
    // Every form (not only this one) counts, as the sum over all of the
    // organisation's rows of that form of study decides.
    const QString sql =
        named ? QStringLiteral("SELECT d.ID_VO, v.VO_1, v.NAME FROM T_DATA d JOIN T_VO v ON v.VO = d.ID_VO\n"
                               "WHERE %1 GROUP BY d.ID_VO, v.VO_1, v.NAME\n"
                               "HAVING d.ID_VO > 0 AND SUM(%2) > 0 ORDER BY d.ID_VO")
                    .arg(who, rowSum())
              : QStringLiteral("SELECT d.ID_VO, NULL, NULL FROM T_DATA d\n"
                               "WHERE %1 GROUP BY d.ID_VO HAVING d.ID_VO > 0 AND SUM(%2) > 0 ORDER BY d.ID_VO")
                    .arg(who, rowSum());
    QSqlQuery q = db.exec(sql, {org});
    QList<FormOfStudy> out;
    while (q.next())
        out << FormOfStudy{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()};
    return out;
}

PrintedForm::PrintedForm(Database &db, int formId, HashFunction hash)
    : m_db(db), m_formId(formId), m_hash(std::move(hash))
{
}

QString PrintedForm::cellQueryP1(ReportKind kind)
{
    return kind == ReportKind::Report ? QStringLiteral("Q_Report_P1") : QStringLiteral("Q_Report_P1_S");
}
QString PrintedForm::cellQuery(ReportKind kind)
{
    return kind == ReportKind::Report ? QStringLiteral("Q_Report") : QStringLiteral("Q_Report_S");
}
QString PrintedForm::specQuery(ReportKind kind, int section)
{
    return QStringLiteral("Q_R%1_SPEC%2").arg(section).arg(kind == ReportKind::Svod ? QStringLiteral("_S") : QString());
}
const QList<int> &PrintedForm::specSections()
{
    static const QList<int> s{3, 4, 5, 6, 7, 8, 18, 19};
    return s;
}

ReportDataset PrintedForm::cells(const QString &query, int org, int vo)
{
    QSqlQuery q = m_db.callSaved(query, {org, m_formId, vo});
    return ReportDataset::fromQuery(QStringLiteral("frDS_R"), q);
}

void PrintedForm::addTitle(ReportVariables &vars, QList<ReportDataset> &datasets, int org)
{
    QSqlQuery q = m_db.callSaved(QStringLiteral("Q_Titul"), {org});
    ReportDataset titul = ReportDataset::fromQuery(QStringLiteral("frDS_Titul"), q);
    for (int i = 0; i < titul.fields.size(); ++i)
        vars.set(titul.fields.at(i), titul.rows.isEmpty() ? QVariant() : titul.rows.first().value(i));
    datasets << titul;
}

ReportTemplate PrintedForm::loadTemplate(const QString &baseName)
{
    const QString path = ReportTemplate::filePath(baseName);
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        throw TemplateError(QStringLiteral("Не найден шаблон отчета \"%1\".\r\nОтчет не сформирован.")
                                .arg(QDir::toNativeSeparators(path)));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(f.readAll());
    const QString name = QFileInfo(path).fileName();
    if (utf8.hasError())
        throw TemplateError(QStringLiteral("Шаблон отчета \"%1\" поврежден (строка 1): текст не в кодировке UTF-8.\r\n"
                                           "Отчет не сформирован.")
                                .arg(name));
    return ReportTemplate::fromText(expandTemplate(text, name), name);
}

QString PrintedForm::expandTemplate(const QString &text, const QString &sourceName)
{
    static const QRegularExpression mark(
        QStringLiteral(R"(<!--\s*(formtable|spectable)\s+(\d+)((?:\s+\w+=[\d-]+)*)\s*-->)"));
    const CellMeasure measure;
    const SheetOrientations sheets(text);
    QString out;
    out.reserve(text.size() * 4);
    qsizetype pos = 0;
    for (auto it = mark.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(pos, m.capturedStart() - pos);
        pos = m.capturedEnd();
        const TableMark table = readTableMark(m);
        if (table.number < 1 || table.number > kReportTables || (table.speciality && !specSections().contains(table.number)))
            throw TemplateError(QStringLiteral("Шаблон отчета \"%1\" поврежден (строка %2): нет таблицы %3.\r\n"
                                               "Отчет не сформирован.")
                                    .arg(sourceName)
                                    .arg(text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1)
                                    .arg(table.number));
        out += TableWriter(m_db, m_formId, table, sheets.at(m.capturedStart()), measure).html();
    }
    out += text.mid(pos);
    return out;
}

void PrintedForm::build(ReportKind kind, int currentId, int parentId, ReportDocument &doc)
{
    doc.clear();
    try {
        const int org = kind == ReportKind::Report ? currentId : parentId;
        const QString hash = m_hash ? m_hash(m_db, org, kind == ReportKind::Report ? 0 : 1) : QString();
        const QList<BarcodeMark> hashMark{{hash, BarcodeMark::EverySheet, Qt::AlignBottom | Qt::AlignLeft}};
        const QString reportType = kind == ReportKind::Svod ? QStringLiteral("СВОД") : QString();

        // The templates are read first: a missing one stops the run before any work.
        const ReportTemplate p1 = loadTemplate(QString::fromLatin1(kP1));
        const ReportTemplate p2 = loadTemplate(QString::fromLatin1(kP2));
        const ReportTemplate p3 = loadTemplate(QString::fromLatin1(kP3));

        // Part 1.
        {
            ReportVariables vars;
            QList<ReportDataset> datasets;
            const QList<FormOfStudy> forms = formsWithData(m_db, org, kind, true);
            vars.set(QStringLiteral("list_vo"), formOfStudyNames(forms));
            vars.set(QStringLiteral("list_vo_num"), formOfStudyCodes(forms));
            setCellVariables(cells(cellQueryP1(kind), org, 0), vars);
            addTitle(vars, datasets, org);
            vars.set(QStringLiteral("Leader_Line"), personWithPhone(vars.value(QStringLiteral("Leader_Fio")).toString(),
                                                                   vars.value(QStringLiteral("Leader_Tel")).toString()));
            vars.set(QStringLiteral("Responsible_Line"),
                     personWithPhone(QStringList{vars.value(QStringLiteral("Responsible_Position")).toString().trimmed(),
                                                 vars.value(QStringLiteral("Responsible_Fio")).toString().trimmed()}
                                         .join(QLatin1Char(' ')),
                                     vars.value(QStringLiteral("Responsible_Tel")).toString()));
            auto text = [&](const char *name) { return vars.value(QLatin1String(name)).toString(); };
            vars.set(QStringLiteral("INN_KPP_Line"), detailPair(text("INN"), text("KPP")));
            vars.set(QStringLiteral("Web_Line"), detailPair(text("Website"), text("Email")));
            vars.set(QStringLiteral("Report_Type"), reportType);
            QList<BarcodeMark> marks = hashMark;
            marks << BarcodeMark{identifierText(m_formId, org), BarcodeMark::FirstSheet, Qt::AlignBottom | Qt::AlignRight};
            doc.append(p1.render(vars, datasets), marks);
        }
        // Part 2: one page set per form of study with data. "Отчет" takes every
        // code with data; "Свод" only those T_VO names.
        for (const FormOfStudy &vo : formsWithData(m_db, org, kind, kind == ReportKind::Svod)) {
            ReportVariables vars;
            QList<ReportDataset> datasets;
            for (int n : specSections()) {
                QSqlQuery q = m_db.callSaved(specQuery(kind, n), {org, m_formId, vo.id});
                datasets << ReportDataset::fromQuery(QStringLiteral("frDS_R%1").arg(n), q);
            }
            setCellVariables(cells(cellQuery(kind), org, vo.id), vars);
            addTitle(vars, datasets, org);
            vars.set(QStringLiteral("Report_Type"), reportType);
            if (!formOfStudyHeading(vo.id).isEmpty())
                vars.set(QStringLiteral("N_VO"), formOfStudyHeading(vo.id));
            else
                vars.set(QStringLiteral("N_VO"), QString());
            doc.append(p2.render(vars, datasets, hiddenPages(vo.id)), hashMark);
        }
        // Part 3.
        {
            ReportVariables vars;
            QList<ReportDataset> datasets;
            setCellVariables(cells(cellQuery(kind), org, 0), vars);
            addTitle(vars, datasets, org);
            vars.set(QStringLiteral("Report_Type"), reportType);
            doc.append(p3.render(vars, datasets), hashMark);
        }
    } catch (...) {
        doc.clear();
        throw;
    }
}

} // namespace qira::reports
