#include "data/database.h"
#include "data/upgrade.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlError>
#include <QSqlRecord>

namespace qira {

Database::Database(const QString &connectionName) : m_name(connectionName) {}

Database::~Database() { disconnect(); }

QString Database::lockPathFor(const QString &dbPath)
{
    return QFileInfo(dbPath).absoluteDir().filePath(QString::fromLatin1(kLockName));
}

bool Database::isInUse(const QString &dbPath)
{
    const QString lockPath = lockPathFor(dbPath);
    if (!QFileInfo::exists(lockPath))
        return false;
    QLockFile probe(lockPath);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        // Nobody held it: a leftover of a crashed run. Leave no file behind.
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

void Database::connect(const QString &path) { open(path, true); }

void Database::connectOrCreate(const QString &path) { open(path, false); }

void Database::open(const QString &path, bool mustExist)
{
    disconnect();
    if (mustExist && !QFileInfo::exists(path))
        throw DbError(QStringLiteral("Не найден файл базы данных %1").arg(QDir::toNativeSeparators(path)));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        const QString err = m_db.lastError().text();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw DbError(err);
    }
    m_path = QFileInfo(path).absoluteFilePath();
    ++m_session;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    applyBusyTimeout();

    m_lock = new QLockFile(lockPathFor(m_path));
    m_lock->setStaleLockTime(0);
    // Several connections of this program may be open at once (the branch name
    // window, the merge); only the first takes the lock, which is enough to mark
    // the file as in use.
    if (!m_lock->tryLock(0)) {
        delete m_lock;
        m_lock = nullptr;
    }
    if (mustExist) {
        // An installed database reaches the program's layout before anything
        // reads it; one made by a newer program is not touched.
        try {
            upgradeSchema(*this);
        } catch (...) {
            disconnect();
            throw;
        }
    }
    emit m_events.connected();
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
    if (m_lock) {
        m_lock->unlock();
        delete m_lock;
        m_lock = nullptr;
    }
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
        throw DbError(q.lastError().text());
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    if (!q.exec())
        throw DbError(q.lastError().text());
    return q;
}

QVariant Database::scalar(const QString &sql, const QVariantList &params)
{
    QSqlQuery q = exec(sql, params);
    if (q.next())
        return q.value(0);
    return {};
}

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
            throw DbError(m_db.lastError().text());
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
            const QString err = m_db.lastError().text();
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
