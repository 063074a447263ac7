#pragma once
// The main window's update check and hand-over to the updater.

#include "exchange/httpclient.h"
#include "exchange/updatecheck.h"

class QWidget;

namespace qira {

class UpdateController {
public:
    // window: the main window, closed when the updater has been started.
    explicit UpdateController(QWidget *window) : m_window(window) {}

    // mode 1: the "Обновление" button; any other: the silent check at start.
    void checkForUpdate(int mode);

    // How the updater is started; tests put a recorder in its place.
    static void setStarter(UpdaterStarter starter);

    HttpClient http;

private:
    QWidget *m_window;
};

} // namespace qira
