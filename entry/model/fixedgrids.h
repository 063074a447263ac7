#pragma once
// The blocked cells of the designed grids of the speciality sections: the row
// pages, which list speciality rows, and the totals pages "Итоговые строки",
// which list the section's plain rows. Unlike the built sections these come
// with the program, not from T_Cell_ReadOnly. Cells are named by their value
// column (n of GRn), so the tables read the same on a row page (value columns
// from grid position 1) and on a totals page (from position 2).

namespace qira::entry {

// How a cell looks and whether it can be typed into.
enum class CellState {
    Normal,  // typed freely, drawn normally
    Blocked, // grey, "X" in place of the value, cannot be typed into
    Greyed,  // grey with its value still shown (a derived total), cannot be typed into
    Locked   // drawn normally but cannot be typed into
};

// True for a state that refuses typing.
inline bool isLocked(CellState s) { return s != CellState::Normal; }

// A cell of a speciality row page: section, the T_DATA row of the page (1, 2,
// 3; 3 or 6 in section 19) and the value column. Blocked cells: 2.1.2 row 01
// GR47-GR53, row 03 GR26-GR53; 2.1.5 row 01 GR17-GR18, row 03 GR11-GR18; 2.12
// row 06 the columns of set Q; nothing else.
CellState rowPageCellState(int section, int row, int grColumn);

// A cell of a totals page: section, the plain row number (1 for "01") and the
// value column. Derived total rows (1-4; 3 and 6 in 2.12) are grey and locked,
// with an "X" where the row page blocks the column; rows 5 and 7 of 2.1.2,
// 2.1.5 and 2.12 lock (with an "X") what rows 1 and 3 (2.12: set Q) block.
CellState totalsCellState(int section, int row, int grColumn);

// Set Q of section 2.12: GR6-GR8, GR11-GR13, ..., GR46-GR48.
bool inSetQ(int grColumn);

} // namespace qira::entry
