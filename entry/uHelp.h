#pragma once
// The help window "Справка": which classifiers the speciality sections are
// filled by. Opened from the "Справка" labels of the section pages.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace qira {

class TfrmHelp : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHelp(QWidget *parent = nullptr);

    static QString helpText();

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button1 = nullptr;
};

// Opens the help window modally over parent; it frees itself when closed.
void showHelpWindow(QWidget *parent);

} // namespace qira
