#include "exchange/precheck.h"

#include "checks/checkrun.h"
#include "core/messages.h"
#include "data/database.h"
#include "data/packagequeries.h"
#include "data/transaction.h"
#include "exchange/orgcodes.h"

#include <QSqlQuery>

#include <vector>

namespace qira::exchange {

namespace {

QString q(const char *name) { return QString::fromLatin1(name); }

// The progress display closes first: the refusal is the command's last word.
void refuse(ProgressScope &progress, const QString &text)
{
    progress.end();
    messages().show(captionMessage(), MsgIcon::Warning, text, Ok);
}

void checkOrganisation(const PrecheckContext &ctx, Database &db, int id)
{
    if (ctx.checkOrganisation)
        ctx.checkOrganisation(db, id, ctx.formId);
    else
        checkOrganisationDefault(db, id, ctx.formId);
}

// The protocol of a whole pre-check is one write to disk instead of one per
// organisation. When a check fails, the rows written before it stay, as they
// would have organisation by organisation. The clearing is a write of its own
// before it: the pages the old rows leave are then free when the transaction
// starts, and the new rows take them without SQLite first copying each into the
// rollback journal (for a refused ministry pre-check, as much as the whole
// protocol). An interrupted pre-check leaves an empty protocol instead of the
// one before it, which no longer stood for the data anyway.
template <class Fn> void inOneTransaction(Database &db, Fn &&fn)
{
    Transaction tx(db);
    try {
        fn();
    } catch (...) {
        tx.keepWritten();
        throw;
    }
    tx.commit();
}

bool gateHasRows(Database &db, const char *query, const QVariantList &params)
{
    QSqlQuery gate = db.callSaved(q(query), params);
    return gate.next();
}

struct CodeRule {
    const char *column;
    int strk;
    const char *nullName;
    const char *nullErr;
    const char *badName;
    bool (*valid)(const QString &);
};

const CodeRule kCodes[] = {
    {"INN", 1, "Код ИНН", "Не заполнено поле ИНН в реквизитах организации",
     "Некорректное значение ИНН в реквизитах организации", isValidInn},
    {"KPP", 2, "Код КПП", "Не заполнено поле КПП в реквизитах организации",
     "Некорректное значение КПП в реквизитах организации", isValidKpp},
    {"OGRN", 4, "Код ОГРН", "Не заполнено поле ОГРН в реквизитах организации",
     "Некорректное значение ОГРН в реквизитах организации", isValidOgrn},
};

// A stored code as text: a number in decimal, a text as it stands.
QString codeText(const QVariant &v)
{
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    return v.toString();
}

} // namespace

void checkOrganisationDefault(Database &db, int id, int formId)
{
    // The same check run as the "Протокол контроля" command: the control ratios,
    // then the speciality-row rules.
    checks::checkOrganisation(db, id, formId);
}

QString branchNoDataMessage()
{
    return QStringLiteral("Данные для головной образовательной организации не формируются.\n\r"
                          "Отсутствуют данные по филиалу(ам).");
}

QString branchProtocolMessage()
{
    return QStringLiteral("Данные для головной образовательной организации не формируются.\n\r"
                          "Наличие ошибок в протоколе контроля.");
}

QString ministryNoDataMessage()
{
    return QStringLiteral("Данные для Трелм России не формируются.\n\r"
                          "Отсутствуют данные по головной образовательной организации.");
}

QString ministrySectionsMessage(const QStringList &sections)
{
    return QStringLiteral("Данные для Трелм не формируются.\n\r"
                          "Не заполнены следующие разделы по головной образовательной организации:\n\r") +
           sections.join(QStringLiteral(", "));
}

QString ministryProtocolMessage()
{
    return QStringLiteral("Данные для Трелм России не формируются.\n\r"
                          "Наличие ошибок в протоколе контроля.");
}

namespace {

struct Finding {
    int strk;
    QString name, err;
};

// The rows the three codes of one organisation give, value(column) reading each.
template <class Value> std::vector<Finding> codeFindings(const Value &value)
{
    std::vector<Finding> rows;
    for (const CodeRule &rule : kCodes) {
        const QVariant v = value(QString::fromLatin1(rule.column));
        if (v.isNull()) {
            rows.push_back({rule.strk, QString::fromUtf8(rule.nullName), QString::fromUtf8(rule.nullErr)});
            continue;
        }
        const QString text = codeText(v);
        if (!rule.valid(text))
            rows.push_back({rule.strk, QString::fromUtf8(rule.badName), text});
    }
    return rows;
}

} // namespace

int checkRequisites(Database &db, int id, int formId)
{
    // The codes first: when all three pass, no row is added whatever the region
    // and the data, so the organisation's rows are not added up at all (the
    // requisites query sums every value of every row).
    {
        QSqlQuery codes = db.exec(QStringLiteral("SELECT INN, KPP, OGRN FROM T_INSTITUTION WHERE ID = ?"), {id});
        if (!codes.next() || codeFindings([&](const QString &c) { return codes.value(c); }).empty())
            return 0;
    }
    std::vector<Finding> rows;
    {
        QSqlQuery req = db.callSaved(q(pkgq::kRequisites), {id});
        while (req.next()) {
            const std::vector<Finding> found = codeFindings([&](const QString &c) { return req.value(c); });
            rows.insert(rows.end(), found.begin(), found.end());
        }
    }
    if (rows.empty())
        return 0;
    db.transaction([&] {
        for (const Finding &f : rows)
            db.exec(QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                                   "VALUES (?, ?, 0, 0, ?, 0, ?, ?)"),
                    {id, formId, f.strk, f.name, f.err});
    });
    return int(rows.size());
}

bool precheckBranchPackage(Database &db, const PrecheckContext &ctx)
{
    ProgressScope progress(ctx.progress);
    std::vector<int> orgs;
    {
        QSqlQuery hasData = db.callSaved(q(pkgq::kHasData), {ctx.instId, ctx.formId});
        while (hasData.next())
            orgs.push_back(hasData.value(0).toInt());
    }
    if (orgs.empty()) {
        refuse(progress, branchNoDataMessage());
        return false;
    }
    progress.begin(int(orgs.size()), QStringLiteral("Проверка данных"));
    checks::clearProtocol(db);
    inOneTransaction(db, [&] {
        checkRequisites(db, ctx.instId, ctx.formId);
        int done = 0;
        for (const int id : orgs) {
            progress.step(done, QStringLiteral("Организация %1").arg(id));
            checkOrganisation(ctx, db, id);
            progress.step(++done, QStringLiteral("Организация %1").arg(id));
        }
    });
    if (!gateHasRows(db, pkgq::kGateInst, {ctx.instId, ctx.formId}))
        return true;
    refuse(progress, branchProtocolMessage());
    if (ctx.showProtocol)
        ctx.showProtocol(QStringLiteral("Q_Err_Rep"), {ctx.instId, QString::number(ctx.formId)});
    return false;
}

bool precheckMinistryPackage(Database &db, const PrecheckContext &ctx)
{
    ProgressScope progress(ctx.progress);
    {
        QSqlQuery hasData = db.callSaved(q(pkgq::kHasData), {ctx.parentId, ctx.formId});
        if (!hasData.next()) {
            refuse(progress, ministryNoDataMessage());
            return false;
        }
    }
    QStringList empty;
    {
        QSqlQuery sections = db.callSaved(q(pkgq::kEmptySections), {ctx.formId, ctx.parentId});
        while (sections.next())
            empty << sections.value(1).toString();
    }
    if (!empty.isEmpty()) {
        refuse(progress, ministrySectionsMessage(empty));
        return false;
    }
    std::vector<int> orgs;
    {
        QSqlQuery list = db.callSaved(q(pkgq::kInstWithData), {ctx.formId});
        while (list.next())
            orgs.push_back(list.value(0).toInt());
    }
    progress.begin(int(orgs.size()), QStringLiteral("Проверка данных"));
    checks::clearProtocol(db);
    inOneTransaction(db, [&] {
        int done = 0;
        for (const int id : orgs) {
            progress.step(done, QStringLiteral("Проверка организации %1").arg(id));
            checkRequisites(db, id, ctx.formId);
            checkOrganisation(ctx, db, id);
            progress.step(++done, QStringLiteral("Проверка организации %1").arg(id));
        }
    });
    if (!gateHasRows(db, pkgq::kGateAll, {ctx.formId}))
        return true;
    refuse(progress, ministryProtocolMessage());
    if (ctx.showProtocol)
        ctx.showProtocol(QStringLiteral("Q_Err_Rep_All_OU"), {QString::number(ctx.formId)});
    return false;
}

} // namespace qira::exchange
