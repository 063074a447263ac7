#pragma once
// The benchmark database: the default form with 1 head organisation and its
// branches (100 unless told), filled as a clerk's database is at the end of a
// year: every row of the form description for each form of study its section
// is kept by (sections 2.1.1 to 2.13 by the four forms of study, the others
// once), and in the speciality sections six speciality rows for each form of
// study; the section's data columns hold random values from 0 to 999.9, the
// other value columns 0. About 1,000 plain and 200 speciality rows per
// organisation.
#include "data/database.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace benchdb {

using qira::Database;

inline bool keptByFormOfStudy(int section) { return section >= 3 && section <= 20; }
inline bool isSpecialitySection(int section) { return (section >= 3 && section <= 8) || section == 18 || section == 19; }

// Returns the number of T_DATA rows written.
inline int fill(Database &db, int organisations = 101)
{
    QRandomGenerator rng(20191001);
    std::vector<std::pair<int, int>> rows;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT DISTINCT ID_SECTION, ID_ROW_NUM FROM T_FORM_ROW "
                                             "WHERE ID_FORM = 2306 AND ID_ROW_NUM IS NOT NULL ORDER BY 1, 2"));
        while (q.next())
            rows.emplace_back(q.value(0).toInt(), q.value(1).toInt());
    }
    std::map<int, std::vector<int>> columns;   // section -> its data columns (3 .. 63)
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT ID_SECTION, Field FROM T_FORM_COL "
                                             "WHERE ID_FORM = 2306 AND ID_Type_Col = 2"));
        while (q.next()) {
            const int c = q.value(1).toString().mid(2).toInt();
            if (c >= 3 && c <= 63)
                columns[q.value(0).toInt()].push_back(c);
        }
    }
    std::vector<qint64> programmes, states;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_NPS ORDER BY ID_DIC LIMIT 6"));
        while (q.next())
            programmes.push_back(q.value(0).toLongLong());
        QSqlQuery r = db.exec(QStringLiteral("SELECT ID_DIC FROM T_DIC_REPUBLIC ORDER BY ID_DIC LIMIT 6"));
        while (r.next())
            states.push_back(r.value(0).toLongLong());
    }
    QString cols, marks;
    for (int c = 3; c <= 63; ++c) {
        cols += QStringLiteral(", GR%1").arg(c);
        marks += QStringLiteral(", ?");
    }
    int count = 0;
    db.transaction([&] {
        QSqlQuery insert(db.db());
        insert.prepare(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL%1) "
                                      "VALUES (?, 2306, ?, ?, ?, ?%2)")
                           .arg(cols, marks));
        for (int org = 1; org <= organisations; ++org) {
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL, INN, KPP, OGRN, TER) "
                                   "VALUES (?, 1, ?, ?, '1234567894', '123456789', '1234567890127', "
                                   "(SELECT TER FROM T_REGION ORDER BY SortingAZ LIMIT 1))"),
                    {org, QStringLiteral("Организация %1").arg(org),
                     QStringLiteral("Федеральное государственное образовательное учреждение № %1").arg(org)});
            auto put = [&](int vo, int section, int row, qint64 dic) {
                std::array<double, 61> v{};
                for (const int c : columns[section])
                    v[size_t(c - 3)] = double(rng.bounded(10000)) / 10.0;
                insert.addBindValue(org);
                insert.addBindValue(vo);
                insert.addBindValue(section);
                insert.addBindValue(row);
                insert.addBindValue(dic);
                for (const double x : v)
                    insert.addBindValue(x);
                if (!insert.exec())
                    throw qira::DbError(insert.lastError().text());
                ++count;
            };
            for (const auto &[section, row] : rows) {
                if (!keptByFormOfStudy(section)) {
                    put(0, section, row, 0);
                    continue;
                }
                for (const int vo : {1, 3, 5, 7})
                    put(vo, section, row, 0);
            }
            for (int section = 3; section <= 19; ++section) {
                if (!isSpecialitySection(section))
                    continue;
                const int row = section == 19 ? 3 : 1;
                for (const int vo : {1, 3, 5, 7})
                    for (const qint64 dic : section == 19 ? states : programmes)
                        put(vo, section, row, dic);
            }
        }
    });
    return count;
}

} // namespace benchdb
