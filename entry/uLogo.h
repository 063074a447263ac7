#pragma once
// The about box "О программе": the program's version and the collecting
// organisation's web site and support e-mail, both from the settings file.

#include <QDialog>

class QLabel;
class QPushButton;

namespace qira {

class LinkLabel;

class TfrmLogo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogo(QWidget *parent = nullptr);

    // The version text "a.b.c.d" of the file named. The programs of this build
    // carry the build's version; a file without version information (every
    // other file: this platform keeps no version resource in a file) gives
    // "0.0.0.0".
    static QString DllVersion(const QString &FileName);

    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    LinkLabel *lblURL = nullptr;
    LinkLabel *lblEMail = nullptr;
    QPushButton *Button1 = nullptr;

    void lblURLClick();
    void lblEMailClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
};

// Opens the about box modally over parent; it frees itself when closed.
void showAboutBox(QWidget *parent);

} // namespace qira
