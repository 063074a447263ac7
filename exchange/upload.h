#pragma once
// Sending a copy of the ministry package to the update server: a multipart POST
// to UpdateServer + "/up.php" with the package file first, then the field ID.

#include "exchange/httpclient.h"

#include <QString>
#include <functional>

namespace qira {

// The folder under the program's folder that receives the package to send.
inline constexpr const char *kSendDataFolder = "SendData";

// Posts the package file and shows the outcome by the reply's status digit.
// A missing file is reported and nothing is sent. A failed request, an empty
// reply or one that does not end in a digit throws (the command's guard shows it).
void sendPackageToServer(HttpClient &client, const QString &packagePath, int parentId);

// The whole upload command: makes "SendData" under the program's folder, lets
// writePackage write the ministry package there (it returns the package's base
// name without ".zip") and sends it for the head organisation parentId.
void uploadMinistryPackage(const std::function<QString(const QString &folder)> &writePackage, int parentId,
                           HttpClient &client);
// The same with a client of its own (the output command has none at hand).
void uploadMinistryPackage(const std::function<QString(const QString &folder)> &writePackage, int parentId);

} // namespace qira
