#pragma once
// The benchmark database: the default form with 1 head organisation and 100
// branches, every row of the form description filled with random values.
#include "data/database.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVariantList>
#include <utility>
#include <vector>

namespace benchdb {

using qira::Database;

// Every row of the form description for every organisation (form of study 0), and
// in the speciality sections five specialities for each of the forms of study 1, 3, 5.
inline int fill(Database &db)
{
    QRandomGenerator rng(20191001);
    std::vector<std::pair<int, int>> rows;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT DISTINCT ID_SECTION, ID_ROW_NUM FROM T_FORM_ROW "
                                             "WHERE ID_FORM = 2306 AND ID_ROW_NUM IS NOT NULL"));
        while (q.next())
            rows.emplace_back(q.value(0).toInt(), q.value(1).toInt());
    }
    QString cols, marks;
    for (int c = 3; c <= 63; ++c) {
        cols += QStringLiteral(", GR%1").arg(c);
        marks += QStringLiteral(", ?");
    }
    const QString insert = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL%1) "
                                          "VALUES (?, 2306, ?, ?, ?, ?%2)")
                               .arg(cols, marks);
    int count = 0;
    db.transaction([&] {
        for (int org = 1; org <= 101; ++org) {
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL, INN, KPP, OGRN, TER) "
                                   "VALUES (?, 1, ?, ?, '1234567894', '123456789', '1234567890127', "
                                   "(SELECT TER FROM T_REGION ORDER BY SortingAZ LIMIT 1))"),
                    {org, QStringLiteral("Организация %1").arg(org),
                     QStringLiteral("Федеральное государственное образовательное учреждение № %1").arg(org)});
            auto put = [&](int vo, int section, int row, int dic) {
                QVariantList v{org, vo, section, row, dic};
                for (int c = 3; c <= 63; ++c)
                    v << double(rng.bounded(100000)) / (rng.bounded(4) == 0 ? 10.0 : 1.0);
                db.exec(insert, v);
                ++count;
            };
            for (const auto &[section, row] : rows)
                put(0, section, row, 0);
            for (int section = 3; section <= 8; ++section)
                for (int vo : {1, 3, 5})
                    for (int dic = 1; dic <= 5; ++dic)
                        put(vo, section, 1, 100 + dic);
        }
    });
    return count;
}


} // namespace benchdb
