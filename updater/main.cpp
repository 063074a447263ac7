// The updater: started by the main program with no arguments once the user has
// accepted an update; installs the new version into its own folder.

#include "updater/updaterwindow.h"

#include "core/messages.h"
#include "core/messagebox.h"
#include "core/qttranslation.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("update"));
    qira::installQtTranslation(app);

    qira::MessageBoxService messageBoxes;
    qira::setMessageService(&messageBoxes);

    qira::updater::UpdaterWindow window;
    window.show();
    return app.exec();
}
