#pragma once
// The one way tests write rows of T_DATA.
//
//   insertRow(db, {org, vo, section, row, dic, {{3, 12.5}, {5, 1}}});   // GR3 = 12.5, GR5 = 1, the rest 0
//   putRow(db, {org, vo, section, row});                                // made with zeros unless it exists
//   putRow(db, {org, vo, section, row, 0, {{8, 4}}});                   // ... then GR8 = 4
//   updateRow(db, {org, vo, section, row, 0, {{8, 5}}});                // GR8 = 5 of a row that exists
//   storedValue(db, {org, vo, section, row}, 8);                        // 5
//
// dic is 0 for a plain row; form is the form's own unless given.

#include "core/formglobals.h"

#include <QList>
#include <QPair>
#include <QVariant>
#include <utility>

namespace qira {
class Database;
}

namespace qira::test {

// {column number (3 for GR3 … 63 for GR63), value}.
using Cells = QList<QPair<int, double>>;

struct DataRow {
    DataRow(qint64 org, int vo, int section, int row, qint64 dic = 0, Cells cells = {}, int form = kFormId)
        : org(org), vo(vo), section(section), row(row), dic(dic), cells(std::move(cells)), form(form)
    {
    }
    qint64 org;
    int vo;
    int section;
    int row;
    qint64 dic;
    Cells cells;
    int form;
};

// Inserts the row with the cells given and 0 in every other value column; the
// database refuses it (DbError) when a row with that key exists.
void insertRow(Database &db, const DataRow &r);
void insertRows(Database &db, const QList<DataRow> &rows);

// Makes the row with zeros when it is missing, then sets the cells given, each
// by the row's whole key.
void putRow(Database &db, const DataRow &r);

// Sets the cells given of a row that must exist already (made by the code under
// test, say): throws DbError when there is no row with that key, so a fixture
// never makes up the row a test is about.
void updateRow(Database &db, const DataRow &r);

// One value column of the row with that key (the cells of r are not read);
// invalid when there is no such row.
QVariant storedValue(Database &db, const DataRow &key, int column);

} // namespace qira::test
