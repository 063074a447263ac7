#pragma once
// The progress display of a long package command (pre-check and writing over many
// organisations): modal, without Cancel and without a close box, because a command
// runs to its end. The exchange layer drives it through exchange::Progress.
#include "exchange/progress.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qira {

class PackageProgressDialog : public QDialog, public exchange::Progress {
    Q_OBJECT
public:
    explicit PackageProgressDialog(QWidget *parent = nullptr);

    void begin(int total, const QString &text) override;
    void step(int done, const QString &text) override;
    void end() override;

    QString stageText() const;
    QString stepText() const;
    int value() const;
    int maximum() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;   // Escape: the command cannot be stopped

private:
    void repaintNow();

    QLabel *m_stage;
    QLabel *m_step;
    QProgressBar *m_bar;
};

} // namespace qira
