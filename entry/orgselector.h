#pragma once
// The organisation selector: a drop-down tree of the organisations, each branch
// under its head organisation.

#include "data/institutions.h"

#include <QComboBox>
#include <optional>

class QStandardItemModel;
class QTreeView;

namespace qira {

class OrgSelector : public QComboBox {
    Q_OBJECT
public:
    explicit OrgSelector(QWidget *parent = nullptr);

    // Rebuilds the tree from list. Emits nothing; the current organisation is
    // kept when it is still in the list, otherwise nothing is current.
    void setInstitutions(const QList<Institution> &list);
    // Makes the organisation with this ID current (false when it is not in the tree).
    bool setCurrentId(int id);
    std::optional<int> currentId() const;

    QTreeView *tree() const { return m_tree; }
    QStandardItemModel *treeModel() const { return m_model; }

    void showPopup() override;
    void hidePopup() override;

protected:
    // The organisation is chosen in the drop-down only, so that every change ends
    // with the drop-down closing and the section reloading for it.
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

signals:
    // Before the drop-down opens: the owner refreshes the list.
    void aboutToPopup();
    // The drop-down closed.
    void closedUp();
    // The user or the program made another organisation current.
    void currentIdChanged();

private:
    QStandardItemModel *m_model;
    QTreeView *m_tree;
    std::optional<int> m_lastId;
};

} // namespace qira
