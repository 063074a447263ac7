#pragma once
// The update information: what the main program hands to the updater when the
// user accepts an update. A password-protected "Updateinfo.zip" in the program's
// folder holding "Updateinfo.xml" (windows-1251), root Info with seven elements.

#include <QByteArray>
#include <QString>

namespace qira {

struct UpdateInfo {
    QString idForm;          // id_form
    QString formName;        // FormName
    QString dbName;          // DBName
    QString codeTemplate;    // CodeTemplate
    QString url;             // url
    QString versionProgram;  // VersionProgram
    QString date;            // Date
};

inline constexpr const char *kUpdateInfoZip = "Updateinfo.zip";
inline constexpr const char *kUpdateInfoXml = "Updateinfo.xml";

// The running program's version as the update server and the updater see it.
QString programVersion();

// The document as written: declaration with encoding windows-1251, one element per
// line, the text in that code page.
QByteArray updateInfoXml(const UpdateInfo &info);

// Reads the children of the root that the updater uses; missing ones stay empty.
// Throws std::runtime_error on a document that is not well-formed or not plain
// (plainXmlFault: a document type or entity anywhere, deep nesting).
UpdateInfo parseUpdateInfoXml(const QByteArray &xml);

// The values the main program writes for url and databaseName now.
UpdateInfo currentUpdateInfo(const QString &url, const QString &databaseName);

// Writes "Updateinfo.zip" into the program's folder, encrypted with ZipPassword.
// The archive is always made afresh through a temporary file: the updater reads
// its first entry, so a leftover of an earlier hand-over must never stay in front.
// Throws with the reason (no ZipPassword, no write access).
void writeUpdateInfoFile(const QString &url, const QString &databaseName);

} // namespace qira
