#pragma once
// A fresh default database in a temporary folder, connected, for one test case.
#include "data/database.h"
#include "data/defaultdb.h"

#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

struct TestDb {
    QTemporaryDir dir;
    qira::Database db{QStringLiteral("test_%1").arg(reinterpret_cast<quintptr>(this))};

    TestDb()
    {
        const QString path = dir.filePath(QString::fromLatin1(qira::Database::kFileName));
        qira::buildDefaultDatabase(path);
        db.connect(path);
    }
    QString path() const { return dir.filePath(QString::fromLatin1(qira::Database::kFileName)); }

    // Column names of a query's result, in order.
    static QStringList columnsOf(const QSqlQuery &q)
    {
        QStringList out;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            out << rec.fieldName(i);
        return out;
    }
    int count(const QString &sql, const QVariantList &params = {})
    {
        return db.scalar(sql, params).toInt();
    }
};
