#include "checks/checkrun.h"

#include "checks/controldata.h"
#include "core/formglobals.h"
#include "checks/ratiochecks.h"
#include "checks/rowchecks.h"
#include "checks/protocolwriter.h"
#include "data/database.h"
#include "data/transaction.h"

#include <QSqlError>

namespace qira::checks {

namespace {

} // namespace

QString noDataMessage()
{
    return QStringLiteral("Невозможно провести проверку по формулам контроля, т.к.\r\n"
                          "отсутствуют данные по выбранной образовательной организации.");
}

QString noErrorsMessage() { return QStringLiteral("Ошибки в протоколе контроля отсутствуют."); }

void clearProtocol(Database &db)
{
    // An empty protocol stays as it is: a run over clean data then writes nothing
    // and its commit costs no wait for the disk.
    if (db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM T_ERROR)")).toInt() == 0)
        return;
    // The protocol's rows are copies of what the database holds anyway: SQLite's
    // secure delete (on in Debian's build) would overwrite every page they leave
    // with zeros, which for the protocol of a refused ministry pre-check
    // (hundreds of thousands of rows) takes seconds and protects nothing. It is
    // turned off for this one statement only.
    const QVariant secure = db.scalar(QStringLiteral("PRAGMA secure_delete"));
    db.exec(QStringLiteral("PRAGMA secure_delete = 0"));
    auto restore = [&] {
        if (secure.isValid())
            db.exec(QStringLiteral("PRAGMA secure_delete = %1").arg(secure.toInt()));
    };
    try {
        db.exec(QStringLiteral("DELETE FROM T_ERROR"));
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

bool hasData(Database &db, qlonglong orgId, int form)
{
    // The sum of a row with a value missing is NULL and not greater than 0.
    static const QString sql = [] {
        QString sum;
        for (int c = ControlData::kFirstColumn; c <= ControlData::kLastColumn; ++c)
            sum += (sum.isEmpty() ? QString() : QStringLiteral("+")) + QStringLiteral("GR%1").arg(c);
        return QStringLiteral("SELECT 1 FROM T_DATA WHERE ID=? AND ID_FORM=? AND DIC_VAL=0 AND (") + sum
               + QStringLiteral(")>0 LIMIT 1");
    }();
    return db.scalar(sql, {orgId, form}).isValid();
}

int checkOrganisation(Database &db, qlonglong orgId, int form, const Catalogue &catalogue)
{
    return writeProtocol(db, QString::number(orgId), form, [&](ProtocolWriter &out) {
        {
            const ControlData plain = ControlData::load(db, static_cast<int>(orgId), form);
            for (int k = kFirstCheckGroup; k <= kLastCheckGroup; ++k)
                runRatioGroup(out, plain, k, catalogue);
        }
        const ControlData special = ControlData::loadSpeciality(db, static_cast<int>(orgId), form);
        for (int k = Catalogue::kRowGroupFirst; k <= Catalogue::kRowGroupLast; ++k)
            runRowGroup(out, special, k, catalogue);
    });
}

ControlResult runControl(Database &db, qlonglong orgId, int form, const Catalogue &catalogue)
{
    ControlResult result;
    {
        // one transaction from the clearing to the last protocol row
        Transaction tx(db);
        try {
            clearProtocol(db);
            if (!hasData(db, orgId, form)) {
                tx.commit();
                return result;
            }
            result.rows = checkOrganisation(db, orgId, form, catalogue);
        } catch (...) {
            tx.keepWritten();
            throw;
        }
        tx.commit();
    }
    // What the protocol view will list: the organisation's rows through the same
    // saved query. A run that wrote nothing leaves nothing to list: the protocol
    // was emptied in the same transaction.
    if (result.rows == 0) {
        result.outcome = ControlOutcome::NoErrors;
        return result;
    }
    QSqlQuery q = db.callSaved(QStringLiteral("Q_Err_Rep"), {orgId, QString::number(form)});
    result.outcome = q.next() ? ControlOutcome::Protocol : ControlOutcome::NoErrors;
    return result;
}

} // namespace qira::checks
