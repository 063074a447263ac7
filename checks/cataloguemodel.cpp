/*
 * Gives relations and cell references their short text, such as "(1,2,3,4)" for a Cell with v 1, s
 * 2, r 3 and c 4.
 */
#include "checks/cataloguemodel.h"

namespace qira::checks {

QString relName(Rel rel)
{
    switch (rel) {
    case Rel::Eq:
        return QStringLiteral("=");
    case Rel::Le:
        return QStringLiteral("<=");
    case Rel::Ge:
        return QStringLiteral(">=");
    case Rel::In:
        return QStringLiteral("in");
    case Rel::Iff:
        return QStringLiteral("iff");
    }
    // Every enumerator returns above, so only a value outside the enum gets this null string.
    return {};
}

QString CellRef::toString() const
{
    switch (kind) {
    case Cell:
        return QStringLiteral("(%1,%2,%3,%4)").arg(v).arg(s).arg(r).arg(c);
    case Star:
        return QStringLiteral("(any,%1,%2,%3)").arg(s).arg(r).arg(c);
    case Sql:
        return QStringLiteral("P(%1)").arg(r);
    case Own:
        return QStringLiteral("D(%1)").arg(c);
    }
    return {};
}

} // namespace qira::checks
