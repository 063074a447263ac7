// The program's entry: the application object, the data module, the message loop.

#include "core/heap.h"
#include "checks/catalogue.h"
#include "data/dm.h"
#include "core/guard.h"
#include "core/messagebox.h"
#include "core/qttranslation.h"
#include "entry/busycursor.h"
#include "app/startwindows.h"

#include <QApplication>
#include <QThreadPool>

namespace {

// The last line of defence of the command guard: an exception that still
// escapes an event handler is shown instead of ending the program.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        QString text;
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            text = qira::exceptionText(std::current_exception());
        }
        qira::showError(text);
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    qira::keepFreedHeap(); // SQLite's temporary b-trees come and go with every statement
    Application app(argc, argv);
    app.setApplicationName(QStringLiteral("QIRA1"));
    qira::installQtTranslation(app);

    qira::MessageBoxService messageBoxes;
    qira::setMessageService(&messageBoxes);
    qira::installBusyCursorForDatabaseWaits();

    qira::DataModule dm;
    qira::WidgetStartWindows windows;
    if (!dm.start(windows))
        return 1;
    // The check run's catalogue is read on a spare thread while the user looks at
    // the window, so that the first "Протокол контроля" or package of the session
    // does not wait for it (a check run that comes sooner waits only for the rest).
    QThreadPool::globalInstance()->start([] {
        try {
            qira::checks::Catalogue::builtin();
        } catch (...) {
            // the check run's own first use reports it
        }
    });
    return app.exec();
}
