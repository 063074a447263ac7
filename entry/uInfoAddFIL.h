#pragma once
// The branch dialog "Введите наименование филиала" of the details window.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qira {

class TfrmInfo;

// The branch dialog: the name of a new branch of the details window's
// organisation.
class TfrmINFOAddFIL : public QDialog {
    Q_OBJECT
public:
    explicit TfrmINFOAddFIL(TfrmInfo *info);

    QLabel *Label1 = nullptr;
    QPlainTextEdit *cxMemo1 = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnClose = nullptr;

    void btnSaveClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TfrmInfo *m_info;
};

} // namespace qira
