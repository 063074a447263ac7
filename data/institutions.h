#pragma once
// The organisations of the database as the program handles them: the list the
// selector shows, the cleaning of their names, the import of the organisation
// list file, and the remembered organisation in "Temp.txt".

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace qira {
class Database;

constexpr const char *kInstitutionListFile = "InfoScriptGenerate.xml";
constexpr const char *kTempFile = "Temp.txt";

// A row of Q_INSTITUTION.
struct Institution {
    int id = 0;
    int parentId = 0;
    QString name;
    int iconIndex = 0; // icon index in the selector
    // A head organisation is its own parent; anything else is a branch (the branch
    // database's own row has parent 0).
    bool isHead() const { return id == parentId; }
};

// Every organisation, through the saved query Q_INSTITUTION. Throws DbError.
QList<Institution> loadInstitutions(Database &db);

// Adds a branch database's own organisation row: ID id, PARENT_ID 0, NAME as
// typed (not trimmed). Throws DbError (a row with that ID exists already).
void addOwnBranchRow(Database &db, int id, const QString &name);

// Opens each of the tables once without reading a row, so that a table missing
// from the database is reported now (DbError naming it) rather than later.
void requireTables(Database &db, const QStringList &tables);

// T_TYPE_DB.TYPE_DB of the first row, 0 when the table is empty. Throws DbError.
int readDbType(Database &db);

// name without tab, line-feed and carriage-return characters.
QString cleanInstitutionName(QString name);
// Removes those characters from NAME in every row of T_INSTITUTION that holds one
// (one statement); rows with clean names are not written.
void cleanInstitutionNames(Database &db);

// Whether text fits a text column of size characters (0: no limit). Characters
// are counted as a user counts them: one outside the basic plane is one.
bool fitsColumn(const QString &text, qsizetype size);

// The sizes of T_INSTITUTION's text columns as the table declares them (NAME
// 255, OKPO 8, TER 5, INN 12, ...). A value longer than its column is refused,
// never cut: the organisation list's import and the branch package's merge both
// judge organisation fields here. Throws DbError.
class InstitutionFieldSizes {
public:
    explicit InstitutionFieldSizes(Database &db);
    // Characters the column (named in any case) holds; 0 when it has no limit
    // (long text, a number, a date) or is no column of the table.
    qsizetype size(const QString &column) const;
    // The first value of organisation (values by column name, in the order of
    // institutionColumns()) longer than its column, as a refusal's reason that
    // names the field and its size; empty when every value fits.
    QString fault(const QVariantMap &organisation) const;

private:
    QHash<QString, qsizetype> m_size; // upper-case column name -> characters
};

// Fills T_INSTITUTION from the organisation list file at path, all or nothing.
// Throws DbError naming the fault: an element that names no column; a value its
// column cannot hold (no whole number or outside 32 bits, longer than the
// column, no date), with the element and its line; an organisation without ID,
// or a document element that is itself one organisation; a file that is not
// well-formed XML, anything after the document element included, or not plain
// (plainXmlFault: a document type or entity anywhere), checked over the whole
// file before any value is taken. A date is
// stored as the database's date text "yyyy-MM-dd" (" HH:mm:ss" with a time); the
// file may give it so or as "dd.MM.yyyy" with an optional " H:mm:ss".
void importInstitutionsXml(Database &db, const QString &path);

// The first line of "Temp.txt" in the program's folder; nothing when the file is
// missing, an empty text when it cannot be read or its first line is longer
// than any code (only the start of the file is read).
std::optional<QString> readRememberedInst();
// Index into list of the organisation to start on: the one "Temp.txt" names
// (remembered), organisation 1 when there is no such file, else the first one;
// -1 for an empty list.
int locateInstitution(const QList<Institution> &list, const std::optional<QString> &remembered);
// Writes inst in decimal, with no line break, to "Temp.txt" in the program's
// folder. The old file stays when the write fails. Throws std::runtime_error.
void rememberInstitution(int inst);

} // namespace qira
