#include "entry/update_controller.h"

#include <QProcess>
#include <QWidget>

namespace qira {

namespace {

bool startDetached(const QString &path, const QString &folder)
{
    return QProcess::startDetached(path, {}, folder);
}

UpdaterStarter &starter()
{
    static UpdaterStarter current = startDetached;
    return current;
}

} // namespace

void UpdateController::setStarter(UpdaterStarter s) { starter() = s ? std::move(s) : UpdaterStarter(startDetached); }

void UpdateController::checkForUpdate(int mode)
{
    bool close = false;
    checkUpdate(mode, http, [&](const QString &url) { close = handOverToUpdater(url, starter()); });
    // Closing the window remembers the organisation and releases the database,
    // which the updater tests before it installs anything.
    if (close && m_window)
        m_window->close();
}

} // namespace qira
