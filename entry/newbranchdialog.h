#pragma once
// The branch dialog "Введите наименование филиала" of the details window.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qira {

class InstitutionDetailsDialog;

// The branch dialog: the name of a new branch of the details window's
// organisation.
class NewBranchDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewBranchDialog(InstitutionDetailsDialog *info);

    QLabel *promptLabel = nullptr;
    QPlainTextEdit *nameEdit = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;

    void save();
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;

private:
    InstitutionDetailsDialog *m_info;
};

} // namespace qira
