#pragma once
// The shipped default database as the grid tests want it: its real form
// description (titles of several levels, "|" between them, in the speciality
// sections) with a head organisation, its branch, and a few blocked cells
// planted in a built section, so that a grid has real titles and real locks to draw.
//
//   DefaultDbFixture f;                                       // connected, as TestDb
//   f.levelTitleSections();                                   // {3, 4, 5, ...}
//   f.valueTitles(4).first();                                 // "1 курс|всего (графа 5)"
//   DefaultDbFixture::blockedCells();                         // {{1, 3}, ...} of kBlockedSection
//
// A program folder gets the same with folder.makeDefaultDatabase() and
// plantGridFixture() on a connection to it.

#include "support/testdb.h"

#include <QList>
#include <QStringList>

namespace qira::test {

// One planted blocked cell: the row number (ID_ROW) and the grid column counted
// from 1, as T_Cell_ReadOnly keeps them.
struct BlockedAt {
    int row = 0;
    int col = 0;
    bool operator==(const BlockedAt &) const = default;
};

struct GridFixture {
    static constexpr int kHead = 1;
    static constexpr int kBranch = 2;
    // A built section (Раздел 2.2): its grid columns are the row name, the row
    // number and GR3 … so grid column 3 is GR3.
    static constexpr int kBlockedSection = 9;
    static QList<BlockedAt> blockedCells();
};

// Adds the organisations and blocked cells of GridFixture to a default database.
void plantGridFixture(Database &db);

class DefaultDbFixture : public TestDb, public GridFixture {
public:
    DefaultDbFixture();

    // Sections whose value column titles have more than one level, in order.
    QList<int> levelTitleSections();
    // Titles of a section's value columns (T_FORM_COL), in column order.
    QStringList valueTitles(int section);
};

} // namespace qira::test
