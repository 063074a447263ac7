#pragma once
// The update check: a multipart POST of the program's version and the form's id to
// UpdateServer + "/update/CheckVersion.php". The reply ends in a status digit; the
// text before its first "#" is the download address.

#include "exchange/httpclient.h"

#include <QString>
#include <functional>

namespace qira {

struct UpdateReply {
    int status = 0;
    QString address;
};

// Reads a reply. The status is the very last character, taken before anything is
// trimmed, so a reply ending in a line break is refused like an empty one.
// Throws std::runtime_error when there is no status digit.
UpdateReply parseUpdateReply(const QByteArray &body);

// How long a check may take. The silent check at start must never hold up the
// window for long; the button waits longer; a download ends after a minute without
// data. Tests make them tiny.
struct UpdateTimeouts {
    int silentMs = 5000;
    int interactiveMs = 30000;
    int downloadIdleMs = 60000;
};
UpdateTimeouts &updateTimeouts();

// Asks the server (UpdateServer from the settings) and returns its reply. Throws
// when the setting is empty, the request fails or the reply has no status digit.
UpdateReply askUpdateServer(HttpClient &client, int totalMs);

// The whole check as the main window runs it. mode 1 is the "Обновление" button
// and reports every outcome; any other mode is the silent check at start, which
// speaks only when a newer version exists. When the user accepts an update,
// handOver is called with the download address; whatever it throws is reported
// like a failed check.
void checkUpdate(int mode, HttpClient &client, const std::function<void(const QString &url)> &handOver);

} // namespace qira

namespace qira {

// Starts the program at path in folder without waiting for it; false when it could not be started.
using UpdaterStarter = std::function<bool(const QString &path, const QString &folder)>;

// The updater's file in the program's folder.
QString updaterPath();

// The hand-over of an accepted update: writes the update information for url and
// the database "dbqira1.mdb", then starts the updater. Returns true when the
// updater runs and the main window is to close. A failed write throws (the check
// reports it); an updater that cannot be started is reported here, and false
// keeps the main program open.
bool handOverToUpdater(const QString &url, const UpdaterStarter &starter);

} // namespace qira
