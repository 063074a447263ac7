#pragma once
// A throw-away program folder, made the program's folder for the lifetime of the
// object. Each object has a folder of its own, so no settings, database or lock
// file is shared between cases.
//
//   ProgramFolder folder;
//   folder.writeSettings(QStringLiteral("Пароль"));            // QIRA1.ini
//   folder.makeDatabase({{1, 1, "Университет"}});             // schema, saved queries, orgs
//   folder.makeDefaultDatabase();                             // or the shipped database
//   folder.rows("SELECT ID FROM T_INSTITUTION");              // read back on a connection of its own

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <optional>

namespace qira::test {

struct OrgRow {
    int id;
    int parentId;
    QString name;
};

class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder &) = delete;
    ProgramFolder &operator=(const ProgramFolder &) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const;
    QString dbPath() const;

    // Writes a file of the folder whole; a failed write ends the test program.
    void write(const QString &name, const QByteArray &bytes) const;
    // The bytes of a file of the folder, empty when it cannot be read.
    QByteArray read(const QString &name) const;

    // "QIRA1.ini" with the given values; an empty value is an unset one.
    void writeSettings(const QString &zipPassword, const QString &updateServer = QString(),
                       const QString &dbPassword = QString()) const;

    // The database with the form's tables and saved queries, the given
    // organisations, and T_TYPE_DB holding typeDb (no row when typeDb is empty).
    void makeDatabase(const QList<OrgRow> &orgs = {}, std::optional<int> typeDb = 0) const;
    // The shipped default database, as the build lays it out.
    void makeDefaultDatabase() const;

    // Runs sql on a connection of the test's own and returns every row.
    QList<QVariantList> rows(const QString &sql, const QVariantList &params = {}) const;

private:
    QTemporaryDir m_dir;
};

// Lets windows that closed themselves (deleteLater) actually go.
void flushDeletes();

} // namespace qira::test
