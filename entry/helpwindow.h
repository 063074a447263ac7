#pragma once
// The help window "Справка": which classifiers the speciality sections are
// filled by. Opened from the "Справка" labels of the section pages.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

namespace qira {

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);

    static QString helpText();

    QPlainTextEdit *textView = nullptr;
    QPushButton *okButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

// Opens the help window modally over parent; it frees itself when closed.
void showHelpWindow(QWidget *parent);

// The program's help document ("Содержание F1") in a window of its own beside
// the main window, so that the clerk can read it while typing. One window: asking
// again brings it to the front at the start of the document.
class HelpContentsWindow : public QWidget {
    Q_OBJECT
public:
    HelpContentsWindow(const QString &path, QWidget *parent);
    QTextBrowser *browser = nullptr;
};

// Shows the help document at path; a missing document shows nothing and returns
// nullptr (the document is shipped with the program).
HelpContentsWindow *showHelpContents(const QString &path, QWidget *parent);

} // namespace qira
