#pragma once
// How the process's heap gives memory back.

namespace qira {

// From the first call on, freed memory at the top of the heap is kept for reuse
// (up to 32 MiB) instead of being handed back to the system at once. SQLite
// builds a temporary b-tree with its own page cache for many statements (an
// INSERT ... SELECT from the same table, a GROUP BY) and frees it at the end:
// with glibc's defaults every such statement shrank the heap and the next one
// grew it again, page by page, which made the derived totals of a page change
// ten times dearer than the SQL. Blocks of 8 MiB and more still come straight
// from the system and go back to it. No effect outside glibc.
void keepFreedHeap();

} // namespace qira
