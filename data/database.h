#pragma once
// The one connection to the form's database file and the calls every part of the
// program makes through it.
//
// The database is an SQLite file named "DBQIRA1.mdb" in the program's folder. The
// form's own queries are stored inside that file (table T_QUERY: name -> SQL text
// with positional '?' parameters), so a database carries its own queries.

#include "data/lockfile.h"
#include "data/transaction.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <stdexcept>


namespace qira {

// A failure of the database layer; what() carries the driver's text.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// What a Database announces to the models that read through it. A model holding
// a query must let go of it on aboutToDisconnect() (the connection, and every
// query on it, ends right after) and may read again on connected().
class DatabaseEvents : public QObject {
    Q_OBJECT
signals:
    // The connection is about to close: release every query on it now.
    void aboutToDisconnect();
    // The connection is open (again), on the file path().
    void connected();
};

// Every connection has the SQL function PACKAGE_VALUE(x): x as the package's
// number text carries it (numtext::throughG), so that a value the database
// computes, such as a derived total, is stored as the next package will carry
// it; a null, a text and a value whose text would not read back stay as they
// are.
inline constexpr char kPackageValueFunction[] = "PACKAGE_VALUE";

class Database {
public:
    static constexpr const char *kFileName = "DBQIRA1.mdb";
    static constexpr const char *kLockName = "dbqira1.ldb";

    // connectionName must be unique among open connections of the process.
    explicit Database(const QString &connectionName = QStringLiteral("database"));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the file at path (it must exist: connecting never creates a database).
    // Turns on foreign keys, takes the lock file beside it and upgrades an older
    // layout (data/upgrade.h); a database of a newer program is refused, and so
    // is one whose lock file cannot be taken. Throws DbError, and is then not
    // connected.
    void connect(const QString &path);
    // Opens, creating the file when missing (the builder and tests use this).
    void connectOrCreate(const QString &path);
    // Opens a new, empty database that lives in memory only, with no file and
    // no lock file: what the program builds for comparison needs no folder.
    void connectInMemory();
    void disconnect();
    bool isConnected() const;

    QString path() const { return m_path; }
    QSqlDatabase &db() { return m_db; }

    // Runs one statement with positional values bound in order. Throws DbError.
    QSqlQuery exec(const QString &sql, const QVariantList &params = {});
    // First column of the first row, or an invalid QVariant when no row.
    QVariant scalar(const QString &sql, const QVariantList &params = {});

    // SQLite's data_version of this connection: it changes whenever another
    // connection (another window of the program, another process) commits a
    // change to the file, and never for this connection's own writes. Cheap:
    // no table is read. Throws DbError.
    qint64 dataVersion();

    // Runs a saved query stored in the database by name. Throws DbError when the
    // query is missing or fails.
    QSqlQuery callSaved(const QString &name, const QVariantList &params = {});
    QString savedSql(const QString &name);
    void storeSaved(const QString &name, const QString &sql);

    // Runs fn inside one Transaction (see data/transaction.h): commits when fn
    // returns, rolls back and rethrows on any exception or a failed COMMIT. Calls
    // nest as savepoints.
    template <class Fn> void transaction(Fn &&fn)
    {
        Transaction tx(*this);
        fn();
        tx.commit();
    }
    // Open transaction levels: 0 outside any, 1 in the outermost, more in savepoints.
    int transactionDepth() const { return m_depth; }

    // How long a statement waits for another connection's lock before it fails
    // with "database is locked" (5 s unless set). Applies now and to later opens.
    void setBusyTimeout(int ms);

    // Disconnect and (re)connect announcements for the models reading through here.
    DatabaseEvents &events() { return m_events; }

    // Path of the lock file for the database at dbPath: kLockName beside it;
    // for one of the program's scratch files (core/leftovers.h) a scratch name
    // of its own, its name with ".ldb" for its suffix.
    static QString lockPathFor(const QString &dbPath);
    // The in-use test of the database at dbPath (DbLockFile::testAndRemoveStale
    // of its lock file): held by some connection, of this process or another, or
    // a lock file that cannot be tested; a file nobody locks does not count, and
    // is removed.
    static LockTest lockTest(const QString &dbPath);
    static bool isInUse(const QString &dbPath);

private:
    friend class Transaction;
    void open(const QString &path, bool mustExist);
    // The lock, then the file: open() without the checks and upgrade after.
    void openFile(const QString &path, bool mustExist);
    void applyBusyTimeout();
    // The steps of Transaction; each level is one call of begin().
    void begin();
    void commit();
    void rollback() noexcept;

    QString m_name;
    QString m_path;
    QSqlDatabase m_db;
    std::unique_ptr<DbLockFile> m_lock;
    int m_depth = 0; // open transaction levels (savepoints beyond the first)
    unsigned m_session = 0; // changes at every open and close, so that a stale
                            // Transaction never acts on a later connection
    int m_busyTimeoutMs = 5000;
    DatabaseEvents m_events;
};

// What the clerk is told once when the live file was rebuilt without the
// triggers named (data/rebuild.h).
QString foreignTriggersRebuiltText(const QStringList &triggers);

} // namespace qira
