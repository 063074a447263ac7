#pragma once
// A small form database for the package, hash and pre-check tests: three sections
// with a handful of data columns, three organisations of head 1 and one of another
// head, a few rows each. Small enough that the expected packages are written by
// hand (golden/).
#include "support/datarows.h"
#include "support/testdb.h"

#include "data/database.h"
#include "data/queries.h"
#include "data/schema.h"

#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>

struct PkgFixture : qira::test::TestDb {
    static constexpr int kForm = 2306;

    explicit PkgFixture(bool withData = true) : TestDb(Kind::Schema)
    {
        qira::installSavedQueries(db);
        exec("INSERT INTO T_TYPE_DB (TYPE_DB) VALUES (0)");
        exec("INSERT INTO T_FORMS (ID, Selfname, YEAR) VALUES (2306, 'QIRA-1', '2019')");
        exec("INSERT INTO T_SECTION (ID_FORM, ID_TYPE, ID_SECTION, NAME, NAME_SHORT, InRep) VALUES "
             "(2306, 2, 1, 'Раздел 1.1', 'Раздел 1.1', 1), (2306, 1, 4, 'Раздел 2.1.2', 'Раздел 2.1.2', 1), "
             "(2306, 2, 9, 'Раздел 2.2', 'Раздел 2.2', 0), (9999, 2, 2, 'Чужая', 'Чужая', 1)");
        // Data columns (type 2) by column number; section 4 lists GR5 before GR3.
        exec("INSERT INTO T_FORM_COL (ID_FORM, ID_SECTION, ID_COLUMN_NUM, ID_Type_Col, NAME, Field) VALUES "
             "(2306, 1, 1, 1, 'Наименование', 'ID_ROW_NAME'), (2306, 1, 3, 2, 'Графа 3', 'GR3'), "
             "(2306, 1, 4, 2, 'Графа 4', 'GR4'), (2306, 4, 6, 2, 'Графа 6', 'GR3'), "
             "(2306, 4, 5, 2, 'Графа 5', 'GR5'), (2306, 9, 3, 2, 'Графа 3', 'GR3')");
        exec("INSERT INTO T_REGION (TER, ER, Name, SortingAZ) VALUES ('45', '', 'Москва', 5), "
             "('99', '', 'Прочие', 100)");
        // 1: head; 2 and 3: its branches; 5: another head stored here too.
        insertInst(1, 1, "Университет", "1234567894", "123456789", "1234567890127", "45");
        insertInst(2, 1, "Филиал", "7830002293", "ABCDEFGHI", "1027700132195", "45");
        insertInst(3, 1, "Пустой филиал", "1234567894", "123456789", "1234567890127", "45");
        insertInst(5, 5, "Другой вуз", "1234567894", "123456789", "1234567890127", "45");
        if (!withData)
            return;
        row(1, 0, 1, 1, 0, {{3, 12.5}});
        row(1, 0, 1, 2, 0, {});                       // zeros: written, not hashed
        row(1, 1, 4, 1, 501, {{3, 3}, {5, 1.0 / 3}});
        row(1, 1, 4, 1, 42, {{5, 1e15}});
        row(1, 0, 99, 1, 0, {{3, 7}});                 // no such section: hashed, not written
        row(2, 0, 1, 1, 0, {{3, 2}, {4, -0.5}});
        row(2, 0, 9, 1, 0, {{3, 1}, {4, -2}});         // sums to less than 0
        row(3, 0, 1, 1, 0, {});
        row(5, 0, 9, 1, 0, {{3, 0.00001}});
    }

    void exec(const char *sql, const QVariantList &params = {}) { db.exec(QString::fromUtf8(sql), params); }

    void insertInst(int id, int parent, const char *name, const char *inn, const char *kpp, const char *ogrn,
                    const char *ter)
    {
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, INN, KPP, OGRN, TER) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {id, parent, QString::fromUtf8(name), QString::fromUtf8(inn), QString::fromUtf8(kpp),
                 QString::fromUtf8(ogrn), QString::fromUtf8(ter)});
    }

    void row(int id, int vo, int section, int r, int dic, const QList<QPair<int, double>> &values)
    {
        qira::test::insertRow(db, {id, vo, section, r, dic, values, kForm});
    }
};
