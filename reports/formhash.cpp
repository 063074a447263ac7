#include "reports/formhash.h"

#if __has_include("exchange/datahash.h")
#include "exchange/datahash.h"
#define QIRA_HAVE_DATA_HASH 1
#endif

namespace qira::reports {

QString printedFormHash(Database &db, int inst, int type, int formId)
{
#ifdef QIRA_HAVE_DATA_HASH
    return exchange::MD5(exchange::GetHash(db, inst, type, formId));
#else
    Q_UNUSED(db);
    Q_UNUSED(inst);
    Q_UNUSED(type);
    Q_UNUSED(formId);
    return QString();
#endif
}

} // namespace qira::reports
