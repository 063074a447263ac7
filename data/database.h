#pragma once
// The one connection to the form's database file and the calls every part of the
// program makes through it.
//
// The database is an SQLite file named "DBQIRA1.mdb" in the program's folder. The
// form's own queries are stored inside that file (table T_QUERY: name -> SQL text
// with positional '?' parameters), so a database carries its own queries.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <stdexcept>

class QLockFile;

namespace qira {

// A failure of the database layer; what() carries the driver's text.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

class Database {
public:
    static constexpr const char *kFileName = "DBQIRA1.mdb";
    static constexpr const char *kLockName = "dbqira1.ldb";

    // connectionName must be unique among open connections of the process.
    explicit Database(const QString &connectionName = QStringLiteral("DBConn"));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the file at path (it must exist: connecting never creates a database).
    // Turns on foreign keys and takes the lock file beside it. Throws DbError.
    void connect(const QString &path);
    // Opens, creating the file when missing (the builder and tests use this).
    void connectOrCreate(const QString &path);
    void disconnect();
    bool isConnected() const;

    QString path() const { return m_path; }
    QSqlDatabase &db() { return m_db; }

    // Runs one statement with positional values bound in order. Throws DbError.
    QSqlQuery exec(const QString &sql, const QVariantList &params = {});
    // First column of the first row, or an invalid QVariant when no row.
    QVariant scalar(const QString &sql, const QVariantList &params = {});

    // Runs a saved query stored in the database by name. Throws DbError when the
    // query is missing or fails.
    QSqlQuery callSaved(const QString &name, const QVariantList &params = {});
    QString savedSql(const QString &name);
    void storeSaved(const QString &name, const QString &sql);

    // Runs fn inside one transaction; rolls back and rethrows on any exception.
    // Calls nest: an inner call runs under a savepoint of the outer transaction,
    // so a helper that guards its own writes can be used inside a larger one.
    template <class Fn> void transaction(Fn &&fn)
    {
        begin();
        try {
            fn();
        } catch (...) {
            rollback();
            throw;
        }
        commit();
    }
    void begin();
    void commit();
    void rollback();

    // Path of the lock file for the database at dbPath.
    static QString lockPathFor(const QString &dbPath);
    // True while some process holds the lock of the database at dbPath (a stale
    // lock file left by a crash does not count).
    static bool isInUse(const QString &dbPath);

private:
    void open(const QString &path, bool mustExist);

    QString m_name;
    QString m_path;
    QSqlDatabase m_db;
    QLockFile *m_lock = nullptr;
    int m_depth = 0; // open transaction levels (savepoints beyond the first)
};

} // namespace qira
