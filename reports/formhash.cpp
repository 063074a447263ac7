#include "reports/formhash.h"

#include "exchange/datahash.h"

namespace qira::reports {

QString printedFormHash(Database &db, int inst, int type, int formId)
{
    // The package's own hash, digested as it is made: the text is not kept.
    return exchange::dataHash(db, inst, type, formId);
}

} // namespace qira::reports
