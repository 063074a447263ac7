#pragma once
// The printed form: "Отчет" for one organisation and "Свод" over a head
// organisation with its branches, built in three parts from the templates
// "Report_QIRA1_p1", "Report_QIRA1_P2_vo" (once per form of study with data) and
// "Report_QIRA1_p3", filled from the database's saved queries and the report
// variables, with the data hash and the identifier as barcodes.

#include "reports/dataset.h"
#include "reports/reportdocument.h"
#include "reports/reporttemplate.h"

#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <functional>

namespace qira {
class Database;
}

namespace qira::reports {

enum class ReportKind { Report, Svod };

// One printed table of the form: rows 1..rows, columns 3..lastColumn.
struct ReportTableSpec {
    int rows;
    int lastColumn;
};
constexpr int kReportTables = 29;
const std::array<ReportTableSpec, kReportTables> &reportTables();

// The text of a cell that has no value above 0: "2" in table 1, "-" elsewhere.
QString missingCellText(int table);
// The text of a cell value: its number text when above 0, else the missing text.
QString cellText(int table, const QVariant &value);
// Name of the variable of table i, row j, column c: "R" i "_S" j "_C" c.
QString cellVariable(int table, int row, int column);

// Sets the variable of every cell of the 29 tables from the cell rows (columns
// RAZDEL_ID, STRK, GR3...): the first row of each (table, row) is read, up to the
// table's last column. Throws DbError when a row of a table lacks a column it needs.
void setCellVariables(const ReportDataset &cellRows, ReportVariables &vars);

// The identifier: form, "-", the organisation padded with zeros to 10 digits
// (a longer number written whole).
QString identifierText(int formId, qint64 organisation);

// The forms of study with data, as the run lists them.
struct FormOfStudy {
    int id = 0;
    int code = 0; // T_VO.VO_1
    QString name; // T_VO.NAME
};
// ", "-joined names and codes, with the leading comma dropped: " Очная, Заочная".
QString formOfStudyNames(const QList<FormOfStudy> &forms);
QString formOfStudyCodes(const QList<FormOfStudy> &forms);

// A person as the title page prints them: who, then ", тел. " and the phone when
// there is one (nothing of it when the phone is empty).
QString personWithPhone(const QString &who, const QString &phone);
// Two details the title page prints on one line, "first / second": only the one
// there is when the other is empty, nothing when both are.
QString detailPair(const QString &first, const QString &second);

// The heading of a form of study's page set (N_VO); empty for an unknown code.
QString formOfStudyHeading(int formOfStudy);
// Pages of the part-2 template left out for a form of study.
QSet<int> hiddenPages(int formOfStudy);

// Forms of study with data above 0, in ascending order; named ones only (through
// T_VO) when named is true. org is the organisation ("Отчет") or the head ("Свод").
QList<FormOfStudy> formsWithData(Database &db, int org, ReportKind kind, bool named);

// The data hash the package carries: md5Hex(dataHashText(inst, type)) for organisation
// inst alone (type 0) or with its branches (type 1).
using HashFunction = std::function<QString(Database &db, int inst, int type)>;

class PrintedForm {
public:
    PrintedForm(Database &db, int formId, HashFunction hash);

    // Builds a whole run into doc (emptied first). current is the current
    // organisation; "Свод" works on its head (parentId). Throws DbError or
    // TemplateError; doc is left empty then.
    void build(ReportKind kind, int currentId, int parentId, ReportDocument &doc);

    // The template's text with the form description's tables written in
    // (<!--formtable ...-->, <!--spectable ...-->). Throws TemplateError / DbError.
    QString expandTemplate(const QString &text, const QString &sourceName);

    // Saved-query names of a run.
    static QString cellQueryP1(ReportKind kind);
    static QString cellQuery(ReportKind kind);
    static QString specQuery(ReportKind kind, int section);
    static const QList<int> &specSections();

private:
    ReportTemplate loadTemplate(const QString &baseName);
    ReportDataset cells(const QString &query, int org, int vo);
    void addTitle(ReportVariables &vars, QList<ReportDataset> &datasets, int org);

    Database &m_db;
    int m_formId;
    HashFunction m_hash;
};

} // namespace qira::reports
