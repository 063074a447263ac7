/*
 * Turns the selected organisation and the global form identity into the contexts the pre-check and
 * the writer take, then sends each call to the ministry or branch variant by package kind.
 */
#include "exchange/packagecommand.h"

#include "core/formglobals.h"
#include "core/settings.h"

namespace qira::exchange {

PackageContext packageContext(const PackageTarget &target)
{
    PackageContext ctx;
    ctx.formId = FormId;
    ctx.formCode = FormCode;
    ctx.dbType = DbType;
    ctx.instId = target.instId;
    ctx.parentId = target.parentId;
    ctx.zipPassword = Settings::zipPassword();
    // The clock stays invalid, so the package is dated with the current local time, and progress
    // stays null unless the caller sets it.
    return ctx;
}

PrecheckContext precheckContext(const PackageTarget &target)
{
    PrecheckContext ctx;
    ctx.formId = FormId;
    ctx.instId = target.instId;
    ctx.parentId = target.parentId;
    return ctx;
}

QString missingPackageSetting(bool upload)
{
    // Order decides the message: with both settings missing, the user hears about the ZIP password
    // first.
    QStringList needed{QString::fromLatin1(Settings::kZipPassword)};
    if (upload)
        needed << QString::fromLatin1(Settings::kUpdateServer);
    for (const QString &key : needed) {
        if (!Settings::has(key))
            return Settings::missingMessage(key);
    }
    return {};
}

bool precheckPackage(Database &db, PackageKind kind, const PrecheckContext &ctx)
{
    return kind == PackageKind::Ministry ? precheckMinistryPackage(db, ctx) : precheckBranchPackage(db, ctx);
}

QString writePackage(Database &db, PackageKind kind, const PackageContext &ctx, const QString &folder)
{
    const QString base = kind == PackageKind::Ministry ? writeMinistryPackage(db, ctx, folder)
                                                       : writeBranchPackage(db, ctx, folder);
    return base + QStringLiteral(".zip");
}

} // namespace qira::exchange
