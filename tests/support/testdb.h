#pragma once
// A database file in a temporary folder, connected, for one test case.
//
//   TestDb t;                         // the shipped default database (description, lookups)
//   TestDb s(TestDb::Kind::Schema);   // only the tables, for fixtures that describe their own form
//   t.db.exec(...); t.count("SELECT COUNT(*) FROM T_DATA");
//
// Each object has a connection name of its own, so several can be open at once.

#include "data/database.h"

#include <QList>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

namespace qira::test {

// A connection name no other connection of the test program has.
QString uniqueConnectionName(const QString &prefix);

// Every row of a query's result.
QList<QVariantList> allRows(Database &db, const QString &sql, const QVariantList &params = {});

// Copies the shipped default database to path. The database is built once per
// test program by buildDefaultDatabase and copied for every case after that.
void copyDefaultDatabase(const QString &path);

class TestDb {
public:
    enum class Kind {
        Default, // the shipped default database
        Schema,  // the form's tables only, nothing in them; a throw-away file not synced to disk
    };

    explicit TestDb(Kind kind = Kind::Default);
    virtual ~TestDb();
    TestDb(const TestDb &) = delete;
    TestDb &operator=(const TestDb &) = delete;

    QString path() const;
    QString folder() const { return dir.path(); }

    // Column names of a query's result, in order.
    static QStringList columnsOf(const QSqlQuery &q);
    int count(const QString &sql, const QVariantList &params = {}) { return db.scalar(sql, params).toInt(); }
    QList<QVariantList> rows(const QString &sql, const QVariantList &params = {})
    {
        return allRows(db, sql, params);
    }
    void addInstitution(int id, int parent, const QString &name);

    QTemporaryDir dir;
    Database db;
};

} // namespace qira::test
