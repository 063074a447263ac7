#pragma once
// A default database with two organisations, for the model tests.
#include "support/datarows.h"
#include "support/testdb.h"

#include "data/defaultdb.h"

#include <QTest>

struct ModelDb : qira::test::TestDb {
    static constexpr int kOrg = 101;
    static constexpr int kOther = 102;

    ModelDb()
    {
        addInstitution(kOrg, kOrg, QStringLiteral("Головная"));
        addInstitution(kOther, kOrg, QStringLiteral("Филиал"));
    }

    // Classifier values of programmes of one level (62, 65, 68) in the current list.
    QList<int> programmes(int kval, int count)
    {
        QList<int> out;
        QSqlQuery q = db.exec("SELECT ID_DIC FROM T_DIC_NPS WHERE LIST_ID = 1 AND KVAL = ? ORDER BY ID_DIC LIMIT ?",
                              {kval, count});
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
    QList<int> states(int count)
    {
        QList<int> out;
        QSqlQuery q = db.exec("SELECT ID_DIC FROM T_DIC_REPUBLIC ORDER BY ID_DIC LIMIT ?", {count});
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }

    // A speciality row with its keys (the database fills the values with 0).
    void addSpeciality(int org, int vo, int section, int row, int dic)
    {
        qira::test::insertRow(db, {org, vo, section, row, dic});
    }
    // One value of a row that exists.
    void setValue(int org, int vo, int section, int row, int dic, int gr, double v)
    {
        qira::test::updateRow(db, {org, vo, section, row, dic, {{gr, v}}});
    }
    // A value as stored in the file, read through a connection of its own.
    QVariant stored(int org, int vo, int section, int row, int dic, int gr)
    {
        qira::Database other(qira::test::uniqueConnectionName(QStringLiteral("reader")));
        other.connect(path());
        return qira::test::storedValue(other, {org, vo, section, row, dic}, gr);
    }
};
