#pragma once
// The details of one organisation as the details window edits them, the code
// lists its pick lists offer, and new branches.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace qira {
class Database;

// One column of T_INSTITUTION that the details window edits.
struct DetailColumn {
    enum Kind { Text, Integer, Date };
    QString name;
    Kind kind = Text;
    int maxLength = 0; // characters a text column holds; 0: no limit (memo)
};

// Every column the details window edits, in the order of the window.
const QList<DetailColumn> &detailColumns();
// The column of that name (as the table spells it); nothing for any other name.
std::optional<DetailColumn> detailColumn(const QString &name);

// Column -> value of every detail column of organisation id, NULL where empty;
// a date as a QDate. Nothing when there is no such organisation. Throws DbError.
std::optional<QVariantMap> loadInstitutionDetails(Database &db, int id);

// Writes the given detail columns of organisation id in one transaction, every
// value bound. An empty text or an invalid date is stored as NULL, a date as the
// database's date text "yyyy-MM-dd". Throws DbError, writing nothing, for a
// column that is no detail column, a text longer than its column, a value that
// is no whole number for a code column, or an organisation that does not exist.
void saveInstitutionDetails(Database &db, int id, const QVariantMap &values);

// One entry of a pick list: the code stored and the text shown.
struct LookupItem {
    QVariant code;
    QString text;
};

// The pick lists of the details window.
enum class DetailLookup {
    Okogu,  // T_TITUL_OKOGU, shown by KODNAME
    Okfs,   // T_TITUL_OKFS, shown by KODNAME, only the rows marked Selected
    Vid,    // T_TITUL_VID, shown by NAME
    Kat,    // T_TITUL_KAT
    Type,   // T_TITUL_TYPE
};
// The column of T_INSTITUTION that stores the list's code.
QString lookupColumn(DetailLookup lookup);
// The entries of the list in the order of their codes.
// Throws DbError.
QList<LookupItem> loadLookup(Database &db, DetailLookup lookup);

// Adds a branch: the new ID is the highest ID plus 1 (1 for an empty table),
// taken in the same transaction as the insert, so that no other writer can take
// it in between; PARENT_ID is parentId and NAME the name as typed. Returns the
// new ID. Throws DbError, writing nothing.
int addBranch(Database &db, int parentId, const QString &name);

} // namespace qira
