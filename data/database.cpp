#include "data/database.h"
#include "core/leftovers.h"
#include "data/dberrors.h"
#include "data/lockfile.h"
#include "data/rebuild.h"
#include "data/schemacheck.h"
#include "data/sqlitehandle.h"
#include "core/errortext.h"
#include "core/messages.h"
#include "data/upgrade.h"

#include "core/numtext.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <cmath>
#include <sqlite3.h>

namespace qira {

namespace {

void packageValue(sqlite3_context *context, int, sqlite3_value **args)
{
    sqlite3_value *v = args[0];
    const int type = sqlite3_value_type(v);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
        sqlite3_result_value(context, v);
        return;
    }
    const double x = sqlite3_value_double(v);
    if (numtext::keptByG(x)) {
        sqlite3_result_value(context, v); // an integer stays one
        return;
    }
    const double carried = numtext::throughG(x);
    if (std::isnan(carried))
        sqlite3_result_value(context, v);
    else
        sqlite3_result_double(context, carried);
}

// False when the driver is not SQLite's or the function cannot be made.
bool addPackageValueFunction(QSqlDatabase &db)
{
    sqlite3 *handle = sqliteHandle(db);
    return handle && sqlite3_create_function_v2(handle, kPackageValueFunction, 1,
                                                SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, packageValue, nullptr,
                                                nullptr, nullptr) == SQLITE_OK;
}

} // namespace

Database::Database(const QString &connectionName) : m_name(connectionName) {}

Database::~Database() { disconnect(); }

QString Database::lockPathFor(const QString &dbPath)
{
    const QFileInfo info(dbPath);
    const QString name = info.fileName();
    // A scratch database (the restore's copies in "Copy") is locked through a
    // scratch file of its own name, which the leftover clean-up takes after a
    // killed run: the lock file's usual name there could be a file of the
    // user's, which a connection would lock and its end remove.
    if (isScratchName(name)) {
        const qsizetype dot = name.indexOf(u'.', 1);
        return info.absoluteDir().filePath((dot < 0 ? name : name.left(dot)) + QStringLiteral(".ldb"));
    }
    return info.absoluteDir().filePath(QString::fromLatin1(kLockName));
}

LockTest Database::lockTest(const QString &dbPath) { return DbLockFile::testAndRemoveStale(lockPathFor(dbPath)); }

bool Database::isInUse(const QString &dbPath) { return lockTest(dbPath).inUse(); }

void Database::connect(const QString &path) { open(path, true); }

void Database::connectOrCreate(const QString &path) { open(path, false); }

void Database::connectInMemory()
{
    disconnect();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    if (!m_db.open()) {
        const QString err = dbErrorText(m_db.lastError());
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw DbError(err);
    }
    m_path = QStringLiteral(":memory:");
    ++m_session;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    applyBusyTimeout();
    emit m_events.connected();
}

QString foreignTriggersRebuiltText(const QStringList &triggers)
{
    return QStringLiteral("В БД был триггер, которого программа не создаёт (%1): он менял бы данные при каждой записи. "
                          "БД собрана заново из её строк без него; файл в прежнем виде сохранён в папке Copy "
                          "под именем %2.")
        .arg(fileText(triggers.join(QStringLiteral(", "))), beforeRepairName());
}

void Database::open(const QString &path, bool mustExist)
{
    openFile(path, mustExist);
    if (!mustExist) {
        emit m_events.connected();
        return;
    }
    // A trigger put into the live file from outside would act on every write
    // of every command. The file is rebuilt from its rows before anything,
    // the upgrade steps included, writes into it; a scratch copy (a backup
    // being tested) is judged by its caller instead.
    QStringList rebuilt;
    if (!isScratchName(QFileInfo(path).fileName())) {
        QStringList foreign;
        try {
            foreign = foreignTriggers(*this);
        } catch (...) {
            disconnect();
            throw;
        }
        if (!foreign.isEmpty()) {
            disconnect();
            try {
                rebuilt = rebuildWithoutTriggers(QFileInfo(path).absoluteFilePath());
            } catch (const DbError &e) {
                throw DbError(QStringLiteral("в БД есть триггер, которого программа не создаёт (%1), и собрать БД "
                                             "заново без него не удалось: %2")
                                  .arg(fileText(foreign.join(QStringLiteral(", "))), e.text()));
            }
            openFile(path, mustExist);
        }
    }
    // An installed database reaches the program's layout before anything
    // reads it; one made by a newer program is not touched.
    try {
        upgradeSchema(*this);
    } catch (...) {
        disconnect();
        throw;
    }
    emit m_events.connected();
    if (!rebuilt.isEmpty())
        messages().show(captionMessage(), MsgIcon::Warning, foreignTriggersRebuiltText(rebuilt), Ok);
}

void Database::openFile(const QString &path, bool mustExist)
{
    disconnect();
    if (mustExist && !QFileInfo::exists(path))
        throw DbError(QStringLiteral("Не найден файл базы данных %1").arg(QDir::toNativeSeparators(path)));
    // The lock comes before the file is opened: a restore holds it while it
    // replaces the file, and a connection opened before the swap would go on
    // writing into the file the swap throws away. Without the lock nothing
    // opens: a restore could not see this connection.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_lock = std::make_unique<DbLockFile>();
    switch (m_lock->acquire(lockPathFor(absolute))) {
    case DbLockFile::Result::Held:
        break;
    case DbLockFile::Result::TimedOut:
        m_lock.reset();
        throw DbError(DbLockFile::timedOutText());
    case DbLockFile::Result::Unavailable: {
        const QString why = m_lock->failure();
        m_lock.reset();
        throw DbError(why);
    }
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        const QString err = dbErrorText(m_db.lastError());
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_lock.reset();
        throw DbError(err);
    }
    // The derived totals are stored through it: without it they could not be
    // written at all, so the connection is refused at once.
    if (!addPackageValueFunction(m_db)) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_lock.reset();
        throw DbError(QStringLiteral("Не удалось подготовить подключение к базе данных SQLite (функция %1)")
                          .arg(QLatin1String(kPackageValueFunction)));
    }
    m_path = absolute;
    ++m_session;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    applyBusyTimeout();
}

void Database::disconnect()
{
    if (m_db.isValid()) {
        // Models let go of their queries first: a query left on a removed
        // connection stops working without a word.
        emit m_events.aboutToDisconnect();
        if (m_db.isOpen())
            m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    m_lock.reset();
    m_path.clear();
    m_depth = 0;
    ++m_session;
}

bool Database::isConnected() const { return m_db.isValid() && m_db.isOpen(); }

QSqlQuery Database::exec(const QString &sql, const QVariantList &params)
{
    if (!isConnected())
        throw DbError(QStringLiteral("Нет подключения к базе данных"));
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(dbErrorText(q.lastError()));
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    if (!q.exec())
        throw DbError(dbErrorText(q.lastError()));
    return q;
}

QVariant Database::scalar(const QString &sql, const QVariantList &params)
{
    QSqlQuery q = exec(sql, params);
    if (q.next())
        return q.value(0);
    return {};
}

qint64 Database::dataVersion() { return scalar(QStringLiteral("PRAGMA data_version")).toLongLong(); }

QString Database::savedSql(const QString &name)
{
    QSqlQuery q = exec(QStringLiteral("SELECT SQL_TEXT FROM T_QUERY WHERE NAME = ?"), {name});
    if (!q.next())
        throw DbError(QStringLiteral("Не найден запрос %1").arg(name));
    return q.value(0).toString();
}

QSqlQuery Database::callSaved(const QString &name, const QVariantList &params)
{
    return exec(savedSql(name), params);
}

void Database::storeSaved(const QString &name, const QString &sql)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO T_QUERY (NAME, SQL_TEXT) VALUES (?, ?)"), {name, sql});
}

void Database::setBusyTimeout(int ms)
{
    m_busyTimeoutMs = ms;
    if (isConnected())
        applyBusyTimeout();
}

void Database::applyBusyTimeout()
{
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(m_busyTimeoutMs));
}

void Database::begin()
{
    if (!isConnected())
        throw DbError(QStringLiteral("Нет подключения к базе данных"));
    if (m_depth == 0) {
        if (!m_db.transaction())
            throw DbError(dbErrorText(m_db.lastError()));
    } else {
        exec(QStringLiteral("SAVEPOINT qira_sp%1").arg(m_depth));
    }
    ++m_depth;
}

void Database::commit()
{
    if (m_depth <= 1) {
        if (!m_db.commit()) {
            // SQLite leaves the transaction open when COMMIT is refused (another
            // connection still reads): end it here, or every later write would
            // pile up in it and never reach the file.
            const QString err = dbErrorText(m_db.lastError());
            m_db.rollback();
            m_depth = 0;
            throw DbError(err);
        }
        m_depth = 0;
        return;
    }
    --m_depth;
    try {
        exec(QStringLiteral("RELEASE SAVEPOINT qira_sp%1").arg(m_depth));
    } catch (...) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT qira_sp%1").arg(m_depth));
        q.exec(QStringLiteral("RELEASE SAVEPOINT qira_sp%1").arg(m_depth));
        throw;
    }
}

void Database::rollback() noexcept
{
    if (m_depth <= 0)
        return;
    if (m_depth == 1) {
        m_db.rollback();
        m_depth = 0;
        return;
    }
    --m_depth;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT qira_sp%1").arg(m_depth));
    q.exec(QStringLiteral("RELEASE SAVEPOINT qira_sp%1").arg(m_depth));
}

} // namespace qira
