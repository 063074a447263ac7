#include "reports/protocol.h"

#include "core/formglobals.h"
#include "core/numtext.h"
#include "data/database.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>

namespace qira::reports {

namespace {

// Until the database carries its own protocol queries, the protocol reads T_ERROR
// with the names joined in, rows in the order they were written. Outer joins:
// a row whose section, form of study or speciality has no name is shown all the same.
QString fallbackSql(bool allOrganisations)
{
    return QStringLiteral(
               "SELECT i.PARENT_ID, e.ID, e.Form_ID, i.NAME AS INSTITUTION, e.Section_ID AS Section,\n"
               "       s.NAME AS Section_name, e.VO_ID AS VO, v.NAME AS VO_NAME,\n"
               "       CASE WHEN e.Section_ID = 19 THEN r.KOD || ' ' || r.NAME ELSE n.KOD || ' ' || n.NAME END\n"
               "         AS KOD_NAME1,\n"
               "       e.STRK AS strk, e.Name AS err_name, e.ERR AS err_value\n"
               "FROM T_ERROR e\n"
               "LEFT JOIN T_INSTITUTION i ON i.ID = e.ID\n"
               "LEFT JOIN T_SECTION s ON s.ID_FORM = e.Form_ID AND s.ID_SECTION = e.Section_ID\n"
               "LEFT JOIN T_VO v ON v.VO = e.VO_ID\n"
               "LEFT JOIN T_DIC_NPS n ON n.ID_DIC = e.DIC_VAL\n"
               "LEFT JOIN T_DIC_REPUBLIC r ON r.ID_DIC = e.DIC_VAL\n") +
           (allOrganisations ? QStringLiteral("WHERE e.Form_ID = CAST(? AS INTEGER)\n")
                             : QStringLiteral("WHERE e.ID = CAST(? AS INTEGER) AND e.Form_ID = CAST(? AS INTEGER)\n")) +
           QStringLiteral("ORDER BY e.rowid");
}

// A number of more digits than the general form writes, as a check writes a
// value typed as 9,99E307 (three hundred digits and more), in the exponent
// form: one unbreakable word that long would widen its column past the sheet
// and shrink the whole protocol to fit it.
QString shortenLongNumbers(const QString &text)
{
    static const QRegularExpression longNumber(QStringLiteral("\\d{16,}(?:,\\d+)?"));
    if (!text.contains(longNumber))
        return text;
    QString out;
    qsizetype from = 0;
    for (auto it = longNumber.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        QString digits = m.captured();
        digits.replace(QLatin1Char(','), QLatin1Char('.'));
        out += numtext::E(digits.toDouble(), 15);
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

bool hasSaved(Database &db, const QString &name)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_QUERY WHERE NAME = ?"), {name}).toInt() > 0;
}

} // namespace

ReportDataset protocolRows(Database &db, const QString &queryName, const QVariantList &params)
{
    QSqlQuery q;
    if (!hasSaved(db, queryName) && queryName.compare(QLatin1String("Q_Err_Rep"), Qt::CaseInsensitive) == 0)
        q = db.exec(fallbackSql(false), params);
    else if (!hasSaved(db, queryName) &&
             queryName.compare(QLatin1String("Q_Err_Rep_All_OU"), Qt::CaseInsensitive) == 0)
        q = db.exec(fallbackSql(true), params);
    else
        q = db.callSaved(queryName, params);
    ReportDataset ds = ReportDataset::fromQuery(QStringLiteral("T_Control"), q);
    const int kod = ds.fieldIndex(QStringLiteral("KOD_NAME1"));
    if (kod >= 0)
        ds.fields[kod] = QStringLiteral("KOD_NAME");
    const int values = ds.fieldIndex(QStringLiteral("err_value"));
    if (values >= 0)
        for (QVariantList &row : ds.rows)
            if (values < row.size() && !row[values].isNull())
                row[values] = shortenLongNumbers(row[values].toString());
    return ds;
}

void buildProtocol(ProtocolDocument &doc, const ReportDataset &rows, const std::function<void()> &layoutStep)
{
    const ReportTemplate t = ReportTemplate::load(protocolTemplateName());
    ReportVariables vars;
    vars.set(QStringLiteral("ProgramTitle"), programTitleValue());
    vars.set(QStringLiteral("ReportDate"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    const QList<RenderedPage> pages = t.render(vars, {rows});
    // The rows are laid out as rows of the page's one table, sheet by sheet.
    if (pages.size() != 1 || !doc.setPage(pages.first(), layoutStep))
        throw TemplateError(QStringLiteral("Шаблон отчета \"%1\" поврежден: строки протокола должны стоять в одной "
                                           "таблице одной страницы.\r\nОтчет не сформирован.")
                                .arg(t.sourceName()));
}

} // namespace qira::reports
