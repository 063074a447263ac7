#pragma once
// The branch name window: on the first start of a branch's database it asks for
// the branch's name and stores the branch's own organisation row.

#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qira {

// The controls both branch-name windows share: the prompt, a memo for the name
// that drops Enter, "Сохранить" and "Отмена", laid out in owner.
struct BranchNameControls {
    QLabel *label = nullptr;
    QPlainTextEdit *memo = nullptr;
    QPushButton *save = nullptr;
    QPushButton *close = nullptr;
};
BranchNameControls buildBranchNameControls(QWidget *owner);

class BranchNameWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBranchId = 999000;

    // openMainWindow runs once the branch is stored; this window then hides.
    explicit BranchNameWindow(std::function<void()> openMainWindow, QWidget *parent = nullptr);
    ~BranchNameWindow() override;

    QLabel *promptLabel = nullptr;
    QPlainTextEdit *nameEdit = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;

    void save();
    void cancel();

    static QString emptyNameText();

private:
    std::function<void()> m_openMainWindow;
};

} // namespace qira
