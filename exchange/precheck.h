#pragma once
// The pre-checks before a data package: the organisation has data, (ministry
// package) the sections that must be filled are filled, and the check run finds
// nothing, the organisation codes included. A refusal is explained before false
// is returned: a message, and where the check run found something, the protocol.
#include "exchange/progress.h"

#include <QString>
#include <QVariantList>
#include <functional>

namespace qira {
class Database;
}

namespace qira::exchange {

struct PrecheckContext {
    int formId = 0;     // FormId
    int instId = 0;     // ID of the selected organisation (branch package)
    int parentId = 0;   // PARENT_ID of the selected organisation (ministry package)
    // Shows the protocol in the main window's panel: the saved query's name and its
    // values. Empty: the protocol is left in T_ERROR unshown (the developer tool).
    std::function<void(const QString &queryName, const QVariantList &params)> showProtocol;
    // The check run of one organisation (every check, rows appended to T_ERROR).
    // Empty: checkOrganisationDefault.
    std::function<void(Database &db, int id, int formId)> checkOrganisation;
    Progress *progress = nullptr;
};

// The program's check run of one organisation, as the control command runs it.
void checkOrganisationDefault(Database &db, int id, int formId);

// The exact messages of the pre-checks.
QString branchNoDataMessage();
QString branchProtocolMessage();
QString ministryNoDataMessage();
QString ministrySectionsMessage(const QStringList &sections);
QString ministryProtocolMessage();

// The requisites check of organisation id: a protocol row for each of INN, KPP and
// OGRN that is missing or malformed, when its region sorts below 100 and its rows
// sum to more than 0. Returns the rows added.
int checkRequisites(Database &db, int id, int formId);

// Pre-check of the branch package for ctx.instId. True: the package may be built.
bool precheckBranchPackage(Database &db, const PrecheckContext &ctx);
// Pre-check of the ministry package: the head ctx.parentId must have data in every
// section that must be filled, and every organisation with data must pass its checks.
bool precheckMinistryPackage(Database &db, const PrecheckContext &ctx);

} // namespace qira::exchange
