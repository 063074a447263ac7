#pragma once
// The about box "О программе": the program's version and the collecting
// organisation's web site and support e-mail, both from the settings file.

#include <QDialog>

class QLabel;
class QPushButton;

namespace qira {

class LinkLabel;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // The version text "a.b.c.d" of the file named. The programs of this build
    // carry the build's version; a file without version information (every
    // other file: this platform keeps no version resource in a file) gives
    // "0.0.0.0".
    static QString fileVersion(const QString &fileName);

    QLabel *titleLabel = nullptr;
    QLabel *versionLabel = nullptr;
    LinkLabel *siteLink = nullptr;
    LinkLabel *mailLink = nullptr;
    QPushButton *okButton = nullptr;

    void openSite();
    void writeMail();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showVersion();
};

// Opens the about box modally over parent; it frees itself when closed.
void showAboutBox(QWidget *parent);

} // namespace qira
