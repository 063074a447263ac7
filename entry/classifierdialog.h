#pragma once
// The classifier pick dialogs of the speciality row pages: PlainClassifierDialog (the
// plain list: code, name) and FilteredClassifierDialog (classifier, code, name, with
// the filter "Выбор классификатора"). The user picks an entry with "Добавить"
// or a double click and the row page gets a speciality row for it; the dialog
// stays open for the next one. Ctrl+F searches the list; a click on a column
// title sorts by it. The list logic lives in entry/model/classifierpick.h.

#include "entry/model/classifierpick.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace qira {

class Database;
class RadioGroup;

// The row page a dialog adds to.
struct PickTarget {
    Database *db = nullptr;
    int inst = 0;    // the current organisation
    int form = 0;    // FormId
    int vo = 0;      // CurrentStudyForm when the dialog opened
    int section = 0; // Tag of the visible section page
    int page = 0;    // index of the visible inner page
};

class ClassifierDialog : public QDialog {
    Q_OBJECT
public:
    ~ClassifierDialog() override;

    // Opens the list of the target's row page and sets the caption and the name
    // column's title. Throws DbError (the dialog is then not shown).
    void loadList();

    // "Добавить" and a double click on a row: appends a speciality row for the
    // current entry (the first when none is current). An empty list closes the
    // dialog. A duplicate is refused with a message.
    void addCurrentEntry();
    // A click on a column title.
    void sortByTitle(int col);
    // Ctrl+F: the search window over the list.
    void showSearch();
    // Makes the next entry (after the current one) that contains text current;
    // says so and returns false when there is none.
    bool findNext(const QString &text);

    const PickTarget &target() const { return m_target; }
    entry::ClassifierList *list() const { return m_list; }

    QTableView *listView = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *hintLabel = nullptr;

signals:
    // A speciality row was stored (its T_DATA row and DIC_VAL).
    void rowAdded(int row, int dicVal);

protected:
    ClassifierDialog(const PickTarget &target, bool spec, QWidget *parent);
    // The controls above the grid (FilteredClassifierDialog's note and filter).
    virtual void addTopControls(QVBoxLayout *layout) { Q_UNUSED(layout); }
    void build();
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves the open search window off the row, so that the entry found is
    // read beside it.
    void keepSearchClearOf(int row);

    PickTarget m_target;
    bool m_spec;
    entry::ClassifierList *m_list = nullptr;
    QPointer<QDialog> m_search;
};

class PlainClassifierDialog : public ClassifierDialog {
    Q_OBJECT
public:
    explicit PlainClassifierDialog(const PickTarget &target, QWidget *parent = nullptr);
};

class FilteredClassifierDialog : public ClassifierDialog {
    Q_OBJECT
public:
    explicit FilteredClassifierDialog(const PickTarget &target, QWidget *parent = nullptr);

    // The filter "Выбор классификатора": 0 the whole list, 1 the list of order
    // 1061, 2 ОКСО.
    void applyFilter();

    RadioGroup *filterGroup = nullptr;
    QLabel *noteLabel = nullptr;

protected:
    void addTopControls(QVBoxLayout *layout) override;
};

// Creates the dialog the row page uses (FilteredClassifierDialog for sections 4, 5,
// 7, 8 and 18, PlainClassifierDialog otherwise).
ClassifierDialog *createClassifierDialog(const PickTarget &target, QWidget *parent = nullptr);

} // namespace qira
