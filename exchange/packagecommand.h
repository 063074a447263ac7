#pragma once
// The package commands without their windows: what the output command calls once
// the user has asked for a package (the pre-check), and once a folder is chosen
// (the writer). The developer tool calls exactly these.
#include "exchange/package.h"
#include "exchange/precheck.h"

namespace qira {
class Database;
}

namespace qira::exchange {

// The organisation the command works on: the selected one and its head.
struct PackageTarget {
    int instId = 0;
    int parentId = 0;
};

// A package of the selected organisation with the program's form identity
// (FormId, FormCode, DbType) and the ZipPassword setting.
PackageContext packageContext(const PackageTarget &target);
PrecheckContext precheckContext(const PackageTarget &target);

// The settings a package command cannot do without (ZipPassword; for the copy sent
// to the server UpdateServer too), checked before the pre-check runs over every
// organisation: the message for the first one missing, empty when all are set.
QString missingPackageSetting(bool upload = false);

// The pre-check of the package kind: precheckMinistryPackage or precheckBranchPackage.
bool precheckPackage(Database &db, PackageKind kind, const PrecheckContext &ctx);

// Writes the package into folder and returns its file name (base name + ".zip").
// Throws PackageError, ZipError or DbError; nothing is written then.
QString writePackage(Database &db, PackageKind kind, const PackageContext &ctx, const QString &folder);

} // namespace qira::exchange
