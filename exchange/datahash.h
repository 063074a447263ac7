#pragma once
// The data hash: the values an organisation (or a head organisation with its
// branches) has entered, condensed into 32 hexadecimal digits. The ministry
// package and the printed form carry the same digest for the same data, and the
// receiving side computes it the same way, so the text is kept exactly as it has
// always been built, its ambiguities included (row texts are joined without
// separators).
#include <QString>

namespace qira {
class Database;
}

namespace qira::exchange {

// Kinds of hash.
inline constexpr int kHashOneInst = 0;       // one organisation
inline constexpr int kHashConsolidated = 1;  // a head organisation and its branches (any value but 0)

// The hash text of organisation inst (typeReport 0) or of every organisation whose
// PARENT_ID is inst (any other typeReport), for form formId: per qualifying row,
// in order, ID_VO, ID_SECTION and the 61 values (or their sums) as number text,
// joined without separators. Empty when no row qualifies. Throws DbError.
QString GetHash(Database &db, int inst, int typeReport, int formId);

// MD5 of s, one byte per UTF-16 unit (codes from 128 on become '?'), as 32
// upper-case hexadecimal digits.
QString MD5(const QString &s);

} // namespace qira::exchange
