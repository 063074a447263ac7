/*
 * Supplies databases to tests, each TestDb with a temporary folder and a connection name of its
 * own. A Default database is a copy of a seed kept for the whole process, while a Schema one is
 * created on the spot with tables only. allRows() copies results into plain lists that outlive the
 * query.
 */
#include "support/testdb.h"

#include "data/defaultdb.h"
#include "data/schema.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QUuid>
#include <memory>

namespace qira::test {

QString uniqueConnectionName(const QString &prefix)
{
    return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QList<QVariantList> allRows(Database &db, const QString &sql, const QVariantList &params)
{
    QSqlQuery q = db.exec(sql, params);
    QList<QVariantList> out;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

void copyDefaultDatabase(const QString &path)
{
    // Building the seed costs more than a copy; every case still gets a file of its own.
    static std::unique_ptr<QTemporaryDir> cache;
    // Names a file inside the folder that cache owns, so cache must live as long. It is set only
    // after the build has finished: if the build throws, the next call starts again in a new
    // folder.
    static QString built;
    if (built.isEmpty()) {
        cache = std::make_unique<QTemporaryDir>();
        const QString target = QDir(cache->path()).filePath(QString::fromLatin1(Database::kFileName));
        buildDefaultDatabase(target);
        built = target;
    }
    // QFile::copy() does not overwrite, so path must not exist yet.
    if (!QFile::copy(built, path))
        qFatal("cannot copy the default database to %s", qPrintable(path));
}

TestDb::TestDb(Kind kind) : db(uniqueConnectionName(QStringLiteral("testdb")))
{
    if (!dir.isValid())
        qFatal("cannot make a temporary folder");
    if (kind == Kind::Default) {
        copyDefaultDatabase(path());
        db.connect(path());
        return;
    }
    db.connectOrCreate(path());
    // A throw-away file: no need to wait for the disk.
    db.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    db.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    createSchema(db);
}

// Members are destroyed in reverse order of declaration: db goes first, then dir removes the
// folder with the file.
TestDb::~TestDb() = default;

QString TestDb::path() const { return dir.filePath(QString::fromLatin1(Database::kFileName)); }

QStringList TestDb::columnsOf(const QSqlQuery &q)
{
    QStringList out;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        out << rec.fieldName(i);
    return out;
}

void TestDb::addInstitution(int id, int parent, const QString &name)
{
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"), {id, parent, name});
}

} // namespace qira::test
