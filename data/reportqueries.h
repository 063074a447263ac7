#pragma once
// Saved queries of the printed form: the title data (Q_Titul), the cell rows of
// each part (Q_Report_P1, Q_Report) and the speciality rows of sections 3-8, 18
// and 19 (Q_R{n}_SPEC), each with its "_S" twin that sums a head organisation
// with every organisation whose head it is.
#include <QList>
#include <QPair>
#include <QString>

namespace qira {

QList<QPair<QString, QString>> reportSavedQueries();

} // namespace qira
