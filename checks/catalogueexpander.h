#pragma once
// The catalogue's expansion: a group's loops run, its names bound and every check
// written out as draft parts, in the order the checks are evaluated.

#include "checks/cataloguemodel.h"

#include <QString>
#include <vector>

namespace qira::checks {

namespace syntax {
struct GroupAst;
}

// Every check of the catalogue files, before it is laid out as an image.
struct DraftCatalogue {
    std::vector<std::vector<draft::Check>> plain; // by group number
    std::vector<std::vector<draft::Check>> rows;  // by speciality-row group
    std::vector<std::vector<RowPass>> passes;     // by speciality-row group
};

// Adds the checks of group g of file `file`; throws syntax::SyntaxError.
void expandGroup(const QString &file, const syntax::GroupAst &g, DraftCatalogue &out);

} // namespace qira::checks
