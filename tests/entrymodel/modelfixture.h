#pragma once
// A default database with two organisations, for the model tests.
#include "testdb.h"

#include "data/defaultdb.h"

struct ModelDb : TestDb {
    static constexpr int kOrg = 101;
    static constexpr int kOther = 102;

    ModelDb()
    {
        db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)", {kOrg, kOrg, "Головная"});
        db.exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)", {kOther, kOrg, "Филиал"});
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
        db.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) VALUES (?, ?, ?, ?, ?, ?)",
                {org, qira::kFormId, vo, section, row, dic});
    }
    void setValue(int org, int vo, int section, int row, int dic, int gr, double v)
    {
        db.exec(QStringLiteral("UPDATE T_DATA SET GR%1 = ? WHERE ID = ? AND ID_FORM = ? AND ID_VO = ?"
                               " AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = ?")
                    .arg(gr),
                {v, org, qira::kFormId, vo, section, row, dic});
    }
    // A value as stored in the file, read through a connection of its own.
    QVariant stored(int org, int vo, int section, int row, int dic, int gr)
    {
        qira::Database other(QStringLiteral("reader_%1").arg(reinterpret_cast<quintptr>(this)));
        other.connect(path());
        return other.scalar(QStringLiteral("SELECT GR%1 FROM T_DATA WHERE ID = ? AND ID_FORM = ? AND ID_VO = ?"
                                           " AND ID_SECTION = ? AND ID_ROW = ? AND DIC_VAL = ?")
                                .arg(gr),
                            {org, qira::kFormId, vo, section, row, dic});
    }
};
