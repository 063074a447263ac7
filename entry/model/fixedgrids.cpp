#include "entry/model/fixedgrids.h"

namespace qira::entry {

namespace {

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Columns that a speciality row page blocks in every row, by section and T_DATA
// row. In 2.1.2 and 2.1.5 these are courses that the row's programmes do not
// have; in 2.12 row 06 the columns that the quota does not apply to.
bool rowPageBlocks(int section, int row, int gr)
{
    switch (section) {
    case 4: // 2.1.2
        if (row == 1)
            return in(gr, 47, 53);
        if (row == 3)
            return in(gr, 26, 53);
        return false;
    case 7: // 2.1.5
        if (row == 1)
            return in(gr, 17, 18);
        if (row == 3)
            return in(gr, 11, 18);
        return false;
    case 19: // 2.12
        return row == 6 && inSetQ(gr);
    default:
        return false;
    }
}

} // namespace

bool inSetQ(int gr)
{
    // GR6-GR8, GR11-GR13, ... GR46-GR48: the last three of every group of five.
    return in(gr, 6, 48) && (gr - 6) % 5 <= 2;
}

CellState rowPageCellState(int section, int row, int grColumn)
{
    return rowPageBlocks(section, row, grColumn) ? CellState::Blocked : CellState::Normal;
}

CellState totalsCellState(int section, int row, int gr)
{
    switch (section) {
    case 3:
    case 5:
    case 6:
    case 8: // 2.1.1, 2.1.3, 2.1.4, 2.1.6: nothing is typed on the totals page
        return in(row, 1, 4) ? CellState::Greyed : CellState::Locked;
    case 18: // 2.11: rows 5-7 are typed here
        if (in(row, 1, 4))
            return CellState::Greyed;
        return in(row, 5, 7) ? CellState::Normal : CellState::Locked;
    case 4:
    case 7: { // 2.1.2, 2.1.5: rows 5 and 7 follow what row pages 01 and 03 block
        if (in(row, 1, 4)) {
            const int page = row == 1 ? 1 : row == 3 ? 3 : 0;
            return page && rowPageBlocks(section, page, gr) ? CellState::Blocked : CellState::Greyed;
        }
        if (row == 5)
            return rowPageBlocks(section, 1, gr) ? CellState::Blocked : CellState::Normal;
        if (row == 6)
            return CellState::Normal;
        if (row == 7)
            return rowPageBlocks(section, 3, gr) ? CellState::Blocked : CellState::Normal;
        return CellState::Locked;
    }
    case 19: // 2.12: rows 3 and 6 are the totals; rows 5 and 7 follow row 06
        if (row == 3)
            return CellState::Greyed;
        if (row == 6)
            return inSetQ(gr) ? CellState::Blocked : CellState::Greyed;
        if (row == 5 || row == 7)
            return inSetQ(gr) ? CellState::Blocked : CellState::Normal;
        if (row == 1 || row == 2 || row == 4)
            return CellState::Normal;
        return CellState::Locked;
    default:
        return CellState::Normal;
    }
}

} // namespace qira::entry
