#include "reports/formhash.h"

#include "exchange/datahash.h"

namespace qira::reports {

QString printedFormHash(Database &db, int inst, int type, int formId)
{
    return exchange::MD5(exchange::GetHash(db, inst, type, formId));
}

} // namespace qira::reports
