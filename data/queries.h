#pragma once
// The form's saved queries: SQL text stored in the database file (table T_QUERY)
// and run by name with positional '?' parameters (Database::callSaved).
//
// Every value reaches a query as a bound parameter; nothing is pasted into the text.
#include <QList>
#include <QPair>
#include <QString>

namespace qira {
class Database;

// Name and SQL text of every saved query this layer defines, in a fixed order.
QList<QPair<QString, QString>> savedQueries();

// Writes (or replaces) every saved query of savedQueries() into T_QUERY.
void installSavedQueries(Database &db);

// Classifier codes of the speciality rows, as the section pages pass them to
// Q_DIC_NPS / Q_DIC_NPS_PR.
namespace classifier {
constexpr int kHigherEducation = 1;  // [P_Classifier1]: programmes of higher education
constexpr int kListOrder1061 = 1;     // [P_Classifier2]: the current list only (admission)
constexpr int kListWithOkso = 2;      // [P_Classifier2]: current list and the older ОКСО
constexpr int kBachelor = 62;         // [P_KVAL]
constexpr int kSpecialist = 65;
constexpr int kMaster = 68;
} // namespace classifier

} // namespace qira
