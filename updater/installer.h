#pragma once
// The updater's work, without a window: reading the update information, the lock
// test, the download and the installation into the program's folder.
//
// Nothing is installed that has not been checked. The download goes to a
// temporary file outside the program's folder and must be a complete archive
// (HTTP status, length when the server gives one, every entry's checksum) whose
// entry names all stay in the folder and replace none of the user's data. The
// entries are unpacked into a staging folder; then, with the lock tested again,
// each file is swapped in by renames recorded in a journal. An error rolls the
// renames back; a journal found at start means an earlier run was killed midway,
// and the rollback is finished before anything else happens.

#include "core/errortext.h"
#include "data/lockfile.h"
#include "exchange/httpclient.h"
#include "exchange/updateinfo.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace qira::updater {

// A refused or failed installation; text() is for the user.
class InstallError : public std::runtime_error {
public:
    explicit InstallError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// The database is open: the installation must wait until the main program has closed.
// reason: why the lock file could not be tested, when that was the cause.
class DatabaseInUse : public InstallError {
public:
    explicit DatabaseInUse(const QString &reason = QString())
        : InstallError(LockTest{reason.isEmpty() ? LockTest::State::Held : LockTest::State::Unusable, reason}
                           .refusal(inUseText()))
    {
    }
    static QString inUseText() { return QStringLiteral("Невозможно обновить программу.\n\rНаличие активных подключений к БД."); }
};

inline constexpr const char *kStagingFolder = "update.staging";
inline constexpr const char *kJournalFile = "update.journal";

// The file in folder whose name equals name regardless of letter case (as the
// Windows file system matches names), or folder/name when there is none.
QString findFileNoCase(const QString &folder, const QString &name);

// The lock file of the database dbName: its name up to the first "." + ".ldb".
QString lockFileName(const QString &dbName);

// Reads "updateinfo.zip" (any letter case) of folder with password: the first
// entry's XML. Returns false when there is no such file. The file is deleted after
// a successful read; one that cannot be read throws and stays.
bool readUpdateInfoFile(const QString &folder, const QString &password, UpdateInfo &info);

class Installer {
public:
    // folder: the program's folder. updaterName: the updater's own file name,
    // which an update may not replace while it runs.
    Installer(const QString &folder, const UpdateInfo &info, const QString &updaterName);

    // Finishes the rollback of a run that was killed during the swap, and removes
    // what a killed run left in the staging folder. Returns true when a rollback
    // was done.
    bool recover();

    // True while the database named in the information is open, or while its
    // lock file cannot be tested (then *reason, when given, says why).
    bool databaseInUse(QString *reason = nullptr) const;

    // Downloads, checks and installs. Throws InstallError; on every failure the
    // program's folder is as it was.
    using Progress = HttpClient::Progress;
    void install(HttpClient &client, const Progress &progress = {});

    // Steps of install, public for the tests.
    // Checks the archive at zipPath: readable, every entry's checksum right, every
    // name acceptable. Returns the flat file names (folders skipped) in order.
    QStringList verifyArchive(const QString &zipPath) const;
    // Unpacks zipPath into the staging folder and swaps the files in.
    void installArchive(const QString &zipPath);

    // Called after each rename of the swap (tests stop the process there).
    std::function<void(int step)> onSwapStep;
    // Called after each chunk of the download has been written.
    std::function<void(qint64 received)> onDownloaded;

private:
    QString stagingPath() const;
    QString journalPath() const;
    void rollBack(const QStringList &journal);
    bool isProtected(const QString &flatName) const;

    QString m_folder;
    UpdateInfo m_info;
    QString m_updaterName;
};

} // namespace qira::updater
