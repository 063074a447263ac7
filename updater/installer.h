#pragma once
// The updater's work, without a window: reading the update information, the lock
// test, the download and the installation into the program's folder.
//
// Nothing is installed that has not been checked. The download goes to a
// temporary file outside the program's folder and must be a complete archive
// (HTTP status, length when the server gives one, every entry's checksum) whose
// entries are all plain files or folders, whose names all stay in the folder and
// replace none of the user's data nor the program's own working files. The
// entries are unpacked into a staging folder; then each file is swapped in by
// renames recorded in a journal. An error rolls the renames back; a journal
// found at start means an earlier run was killed midway, and the rollback is
// finished before anything else happens.
//
// From before the unpacking to the last rename (or the last step of a rollback)
// the database's lock file is held exclusively, as the restore holds it: that
// hold is the in-use test, and a program started meanwhile waits for it to end,
// or is refused after the wait, instead of running on a half-swapped folder.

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
    // what a killed run left in the staging folder, holding the database as the
    // swap does. Returns true when a rollback was done. Throws DatabaseInUse,
    // changing nothing, when a rollback is due but the database is open; a
    // staging folder is then left for a later run.
    bool recover();

    // True while the database named in the information is open, or while its
    // lock file cannot be tested (then *reason, when given, says why).
    bool databaseInUse(QString *reason = nullptr) const;

    // Downloads, checks and installs. Throws InstallError; on every failure the
    // program's folder is as it was.
    using Progress = HttpClient::Progress;
    void install(HttpClient &client, const Progress &progress = {});

    // Steps of install, public for the tests.
    // Checks the archive at zipPath: readable, every entry a plain file or folder,
    // every name acceptable. Returns the flat file names (folders skipped) in
    // order. Checksums are tested while unpacking.
    QStringList verifyArchive(const QString &zipPath) const;
    // Unpacks zipPath into the staging folder and swaps the files in, holding the
    // database throughout. Throws DatabaseInUse when it is open.
    void installArchive(const QString &zipPath);

    // Called after each rename of the swap (tests stop the process there).
    std::function<void(int step)> onSwapStep;
    // Called after each chunk of the download has been written.
    std::function<void(qint64 received)> onDownloaded;

private:
    QString stagingPath() const;
    QString journalPath() const;
    QString ownLockPath() const;
    // The exclusive hold of the database for the swap, or DatabaseInUse.
    void holdDatabase(DbExclusiveHold &hold) const;
    bool rollBackKilledRun();
    void rollBack(const QStringList &journal);
    // Why the entry stored as name (flat: its flat name) may not be installed, or
    // an empty string when it may.
    QString protectedReason(const QString &name, const QString &flat) const;

    QString m_folder;
    UpdateInfo m_info;
    QString m_updaterName;
};

} // namespace qira::updater
