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

    // Opens the drop-down, after aboutToPopup; a handler of aboutToPopup may
    // keep it shut with keepClosed().
    void showPopup() override;
    void keepClosed() { m_keepClosed = true; }

protected:
    // The organisation is chosen in the drop-down only, so that every change ends
    // with the drop-down closing and the section reloading for it.
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

signals:
    // Before the drop-down opens: the owner commits what belongs to the current
    // organisation and refreshes the list.
    void aboutToPopup();
    // The user or the program made another organisation current.
    void currentIdChanged();
    // The user chose another organisation in the drop-down, and it is current
    // now. (Qt closes the drop-down before it applies the choice, so the close
    // itself still sees the old organisation.)
    void institutionChosen();

private:
    QStandardItemModel *m_model;
    QTreeView *m_tree;
    std::optional<int> m_lastId;
    bool m_settingCurrent = false; // the program, not the user, changes the organisation
    bool m_keepClosed = false;
};

} // namespace qira
