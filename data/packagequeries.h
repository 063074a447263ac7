#pragma once
// Saved queries of the data packages, the pre-checks before them and the data
// hash. They select and order as the package format requires on any engine:
// a row counts as holding data when all of GR3..GR63 are non-Null and add up to
// more than 0 (a Null anywhere makes the sum Null, so the row does not count).
#include <QList>
#include <QPair>
#include <QString>

namespace qira {

namespace pkgq {
// (organisation, form): every row of one organisation that exists, by form of
// study, section, row, speciality; columns as kRows. The hash picks the
// qualifying rows itself.
inline constexpr const char *kHashInst = "Q_Hash_Inst";
// (head organisation, form): every row of every organisation whose parent is the
// head (when the head exists), by ascending organisation ID, then as kHashInst;
// columns as kRows. The hash sums the qualifying ones itself.
inline constexpr const char *kHashConsolidated = "Q_Hash_Consolidated";
// (organisation, form): the organisation's ID when it has a qualifying row.
inline constexpr const char *kHasData = "Q_Pkg_HasData";
// (form): every organisation with a qualifying row, ascending ID.
inline constexpr const char *kInstWithData = "Q_Pkg_InstWithData";
// (form, organisation): ID_SECTION, NAME_SHORT of the sections that must be
// filled (InRep) in which the organisation has no qualifying row.
inline constexpr const char *kEmptySections = "Q_Pkg_EmptySections";
// (organisation): ID, OKPO, INN, KPP, OGRN when its region sorts below 100 and
// its rows of every form sum to more than 0.
inline constexpr const char *kRequisites = "Q_Pkg_Requisites";
// (organisation, form) / (form): the protocol rows the gate counts.
inline constexpr const char *kGateInst = "Q_Pkg_Gate_Inst";
inline constexpr const char *kGateAll = "Q_Pkg_Gate_All";
// (form, form, head organisation, date text, form): rows (K, NAME) for K = 1
// Selfname, 2 YEAR, 3 INN, 4 the date, each present only when its source row exists.
inline constexpr const char *kName = "Q_Pkg_Name";
// (organisation): the organisation's columns in the order of each package.
inline constexpr const char *kDetailsBranch = "Q_Pkg_Details_Fil";
inline constexpr const char *kDetailsMinistry = "Q_Pkg_Details";
// (form): ID_SECTION of every section of the form, ascending.
inline constexpr const char *kSections = "Q_Pkg_Sections";
// (form): ID_SECTION, ID_COLUMN_NUM, Field of the data columns, ascending.
inline constexpr const char *kColumns = "Q_Pkg_Columns";
// (organisation, form): every T_DATA row, by form of study, section, row,
// speciality: ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3 .. GR63.
inline constexpr const char *kRows = "Q_Pkg_Rows";
} // namespace pkgq

// Name and SQL text of the queries above.
QList<QPair<QString, QString>> packageQueries();

} // namespace qira
