#pragma once
// Merging a branch's package into the head organisation's database.
//
// The package is read whole and checked before anything is written: the entry is
// taken by its name, every element and field name must be one the package writer
// writes, numbers are read strictly (in every form the writer produces), and a
// row that appears twice is refused. Only a package that passed all of it can
// replace a branch, and the replace (delete the branch, insert its new rows under
// the head organisation) is one transaction: it happens whole or not at all.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qira {
class Database;
}

namespace qira::exchange {

// A package that cannot be merged; text() tells the user why. templateMismatch
// marks the refusal of a package made for another form template.
class MergeError : public std::runtime_error {
public:
    explicit MergeError(const QString &text, bool templateMismatch = false)
        : std::runtime_error(text.toStdString()), m_template(templateMismatch)
    {
    }
    QString text() const { return QString::fromStdString(what()); }
    bool templateMismatch() const { return m_template; }

private:
    bool m_template;
};

// The largest package document a merge unpacks. A branch's real package is
// about a megabyte; the cap counts the bytes the archive actually gives, not
// the size it declares, so a small archive cannot expand into the memory.
inline constexpr qint64 kMaxPackageXmlSize = qint64(64) << 20;

// The file and entry names of a branch package.
inline QString branchArchiveName() { return QStringLiteral("dbqira1f.zip"); }
inline QString branchEntryName() { return QStringLiteral("dbqira1f.xml"); }

// The messages of the merge, as the user sees them.
QString mergeNoFileText();          // "Файл dbqira1f.zip для объединения не выбран."
QString mergeTemplateText();        // the other form template
QString mergeNoBranchesText();      // the database has no branches
QString mergeUnknownBranchText();   // the package's organisation is no branch here
QString mergeQuestionText(bool hasData, const QString &dbName, const QString &packageName);
QString mergeDoneText(const QString &packageName);

// One T_DATA row of a package.
struct PackageRow {
    int instId = 0;  // INSTITUTION_ID of its Sections
    int vo = 0;
    int section = 0;
    int row = 0;
    int dicVal = 0;
    std::vector<double> values; // GR3..GR63 in order; 0 where the package left it empty
};

// What a branch package holds, read whole.
struct BranchPackage {
    QString codeTemplate;
    // One map per Institution, column name -> value as the column takes it
    // (integers as qint64, the date as the database's date text, the rest as
    // text); a column the package left empty is absent.
    QList<QVariantMap> institutions;
    // The rows of the last organisation, the only one a merge can import; the
    // rows of the others were read and judged as written, and are not kept.
    // A package is read only when it has at least one organisation.
    QList<PackageRow> rows;

    int institutionId(int index) const { return institutions.at(index).value(QStringLiteral("ID")).toInt(); }
    QString institutionName(int index) const { return institutions.at(index).value(QStringLiteral("NAME")).toString(); }
};

// The package's number text as a value: "-12,5", "1E-5", "1,5E-7", "1E15"; an
// empty text is 0. Nothing when the text is no such number.
std::optional<double> parsePackageNumber(const QString &text);

// The most rows one organisation of a package may have: the places the form
// formId has for one organisation (FormRows::placeCount). Throws DbError.
qsizetype packageRowLimit(Database &db, int formId);

// Reads the package document (windows-1251 XML as the writer makes it). Throws
// MergeError: with templateMismatch when CodeTemplate differs from formCode, or
// naming the fault (element, field, value and line) otherwise; a document that
// is not plain (plainXmlFault) is refused before anything of it is read. The
// last organisation having more than rowLimit rows is refused as soon as the
// reading counts one more, so that memory stays within what a real package
// takes whatever the document holds.
BranchPackage parseBranchPackageXml(const QByteArray &xml, const QString &formCode, qsizetype rowLimit);

// Reads the archive zipPath: its entry "dbqira1f.xml" with the password, then the
// document. Throws MergeError.
BranchPackage readBranchPackage(const QString &zipPath, const QString &password, const QString &formCode,
                                qsizetype rowLimit);

// Refuses (MergeError naming the first fault) the package when the rows of its
// organisation `institution` (the one the merge imports) do not fit the form
// formId: a row the form has no place for (a section not in T_SECTION, a form
// of study the section's page does not offer, a row not among the section's
// rows, a speciality row off the section's row pages or with a code outside the
// row page's classifier); a non-zero value in a column the row's section does
// not have (FormRows::hasValueColumn); speciality rows whose derived totals
// (totalsFedBy) would leave the range in some order of addition. No grid would
// show such a row or value, no package would carry it on, yet each would
// change the branch's hash. Rows of the package's other organisations are not
// imported and not judged. The organisation's own fields are judged too
// (checkInstitutionFields). Throws DbError when the description cannot be read.
void checkPackageRows(Database &db, const BranchPackage &pkg, int formId, int institution);

// Refuses (MergeError naming the field and its size) the package's organisation
// `institution`, the one a merge imports, when one of its fields is longer than
// its T_INSTITUTION column, as the organisation list's import refuses it.
// Throws DbError when the table cannot be read.
void checkInstitutionFields(Database &db, const BranchPackage &pkg, int institution);

// A branch of the database: ID, PARENT_ID and NAME of a T_INSTITUTION row that is
// not its own parent.
struct BranchRow {
    int id = 0;
    int parentId = 0;
    QString name;
};
QList<BranchRow> loadBranches(Database &db);

// The organisation of the package a merge imports: the last one, when it is a
// branch of the database (its ID is the ID of one of branches); -1 otherwise.
// With several organisations each is matched in turn and the last match
// decides, as the window shows them.
int importedInstitution(const BranchPackage &pkg, const QList<BranchRow> &branches);

// True when the branch has rows whose GR3..GR35 add up to more than 0 (any form):
// the question then says the database already has its data.
bool branchHasData(Database &db, int branchId);

// Replaces the branch branchId: its T_INSTITUTION row (and with it every T_DATA
// row, by the cascade) goes, the package's organisation `institution` comes in
// under branchId with parentId as its head, and the package's rows of that
// organisation come in under branchId and formId. One transaction: a failure
// leaves the database as it was (and is thrown as DbError). afterDelete, when
// set, runs right after the delete (tests inject a failure there). An
// `institution` that is no organisation of the package (as in a package with
// none) is refused with MergeError before anything is written; so it is by
// checkPackageRows and checkInstitutionFields.
void replaceBranch(Database &db, const BranchPackage &pkg, int institution, int branchId, int parentId,
                   int formId, const std::function<void()> &afterDelete = {});

// What a merge shows the clerk between its messages. The developer tool shows
// nothing more; the merge window lists the package's organisations and offers
// the load once one is matched with a branch.
class MergeView {
public:
    virtual ~MergeView() = default;
    // A package was read and judged, and replaces the one taken before; its
    // organisations follow one by one.
    virtual void packageTaken(const BranchPackage &) {}
    // The package's organisation `index`, just before it is matched.
    virtual void organisationRead(int /*index*/) {}
    // Whether the organisation `index` matched a branch of the database.
    virtual void organisationMatched(int /*index*/, bool /*matched*/) {}
    // The question asked before a branch is replaced; true lets it go on. By
    // default it is asked through the message service.
    virtual bool confirmReplace(const QString &question);
};

// The merge's steps, run once for whoever asks the clerk: the branches of the
// database are listed; a package file is chosen, read, judged and its
// organisations matched with the branches; then, when the clerk agrees, the
// matched branch is replaced. Every refusal and notice goes through the
// message service. A refused package leaves the merge as the package before it
// left it.
class BranchMerge {
public:
    BranchMerge(Database &db, const QString &formCode, int formId, MergeView &view);

    // Lists the database's branches anew (the matched branch is kept, with its
    // details as they are now). Throws DbError, leaving the list empty.
    void loadBranches();
    const QList<BranchRow> &branches() const { return m_branches; }

    // Reads the package zipPath, judges the organisation it would import and
    // matches its organisations with the branches, telling the clerk of each
    // one that matches none. False, with the package before kept, when the
    // file is missing or the package refused. Throws DbError.
    bool open(const QString &zipPath, const QString &password);

    // The branch the package's organisation was matched with, if any.
    std::optional<BranchRow> matchedBranch() const { return m_branch; }

    // Asks the clerk and replaces the matched branch with the package's
    // organisation under parentId. False when nothing is matched or the clerk
    // declines. Throws DbError (the database then stays as it was).
    bool replace(int parentId);

private:
    void match(int institution);

    Database &m_db;
    QString m_formCode;
    int m_formId;
    MergeView &m_view;
    QList<BranchRow> m_branches;
    std::optional<BranchPackage> m_pkg;
    int m_institution = -1;
    std::optional<BranchRow> m_branch;
};

// The whole merge as the developer tool runs it, questions answered through
// the message service: the package's matched branch is replaced under headId
// (under the branch's own head when headId is 0). False when refused.
bool mergeBranchPackage(Database &db, const QString &zipPath, const QString &password, const QString &formCode,
                        int formId, int headId);

} // namespace qira::exchange
