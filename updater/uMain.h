#pragma once
// The updater's window: which program is about to be updated, the button that
// installs the new version, and the progress of its download.

#include "exchange/httpclient.h"
#include "exchange/updateinfo.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qira::updater {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    void FormShow();
    void Button1Click();
    void btnExitClick() { close(); }

    QLabel *cxImage1 = nullptr;
    QLabel *cxLabel1 = nullptr;
    QLabel *lblFormName = nullptr;
    QLabel *cxLabel2 = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblID_FORM = nullptr;
    QLabel *lblURL = nullptr;
    QLabel *lblDBName = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *btnExit = nullptr;
    HttpClient IdHTTP1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The progress of the download: the bar's maximum is the expected size, its
    // position the bytes received so far; without a length it runs as busy.
    void IdHTTP1Work(qint64 received, qint64 total);
    UpdateInfo currentInfo() const;
    bool m_shown = false;
};

} // namespace qira::updater
