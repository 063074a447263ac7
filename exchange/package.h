#pragma once
// The data package: the form's data as one windows-1251 XML document in a
// password-protected ZIP archive. The ministry package (made at the head
// organisation) carries every organisation of the database that has data, with
// the data hashes; the branch package (made at a branch for its head
// organisation) carries the branch alone.
#include "exchange/progress.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <stdexcept>

namespace qira {
class Database;
}

namespace qira::exchange {

// A package that was not written; text() tells the user why. Nothing was written.
class PackageError : public std::runtime_error {
public:
    explicit PackageError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// What a package is made of besides the database.
struct PackageContext {
    int formId = 0;           // FormId
    QString formCode;         // FormCode, written as CodeTemplate
    int dbType = 0;           // DbType, written as Type_DB
    int instId = 0;           // ID of the selected organisation (branch package)
    int parentId = 0;         // PARENT_ID of the selected organisation (ministry package)
    QString zipPassword;      // the ZipPassword setting
    QDateTime now;            // the clock; invalid: the current local time
    Progress *progress = nullptr;
};

enum class PackageKind { Ministry, Branch };

// The branch package's base name.
inline QString branchPackageName() { return QStringLiteral("dbqira1f"); }

// The document of a package, in windows-1251 bytes, and its base name. Reads the
// database, writes nothing. Throws PackageError (a value that cannot be written)
// or DbError.
QByteArray buildPackageXml(Database &db, const PackageContext &ctx, PackageKind kind, QString *baseName);

// Writes the ministry package into folder and returns its base name.
// An archive of that name keeps its other entries; its package entry is replaced.
// Throws PackageError, ZipError or DbError; the folder is then as it was.
QString writeMinistryPackage(Database &db, const PackageContext &ctx, const QString &folder);
// The same for the branch package; returns "dbqira1f".
QString writeBranchPackage(Database &db, const PackageContext &ctx, const QString &folder);

// The text forms of the package's dates, whatever the machine's locale:
// "dd.MM.yyyy H:mm:ss", the date alone exactly at midnight.
QString packageDateTimeText(const QDateTime &t);
// The organisation's date column: a stored date or date and time in the form above;
// a text that is no date, as stored.
QString packageDateColumnText(const QVariant &v);

} // namespace qira::exchange
