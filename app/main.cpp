// The program's entry: the application object, the data module, the message loop.

#include "data/dm.h"
#include "core/guard.h"
#include "core/messagebox.h"
#include "core/qttranslation.h"
#include "entry/startwindows.h"

#include <QApplication>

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
    Application app(argc, argv);
    app.setApplicationName(QStringLiteral("QIRA1"));
    qira::installQtTranslation(app);

    qira::MessageBoxService messageBoxes;
    qira::setMessageService(&messageBoxes);

    qira::TDM dm;
    qira::WidgetStartWindows windows;
    if (!dm.DataModuleCreate(windows))
        return 1;
    return app.exec();
}
