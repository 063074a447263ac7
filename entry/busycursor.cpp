#include "entry/busycursor.h"

#include "data/lockfile.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace qira {

void installBusyCursorForDatabaseWaits()
{
    DbLockFile::setWaitHook([](bool waiting) {
        // The cursor belongs to the windows' thread; a connection waiting on
        // another thread has no window to show it in.
        if (!qGuiApp || QThread::currentThread() != qGuiApp->thread())
            return;
        if (waiting)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    });
}

} // namespace qira
