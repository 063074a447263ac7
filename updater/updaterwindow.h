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

class UpdaterWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdaterWindow(QWidget *parent = nullptr);

    void readUpdateInfo();
    void installUpdate();

    QLabel *logo = nullptr;
    QLabel *nameCaption = nullptr;
    QLabel *formName = nullptr;
    QLabel *versionCaption = nullptr;
    QLabel *version = nullptr;
    QLabel *formId = nullptr;
    QLabel *downloadUrl = nullptr;
    QLabel *databaseName = nullptr;
    QPlainTextEdit *notice = nullptr;
    QProgressBar *progress = nullptr;
    QPushButton *updateButton = nullptr;
    QPushButton *exitButton = nullptr;
    HttpClient http;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The progress of the download: the bar's maximum is the expected size, its
    // position the bytes received so far; without a length it runs as busy.
    void showDownloadProgress(qint64 received, qint64 total);
    UpdateInfo currentInfo() const;
    bool m_shown = false;
};

} // namespace qira::updater
