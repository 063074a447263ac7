#pragma once
// Adding and deleting speciality rows from the main window.
//
// The name column of every speciality row-page grid carries an ellipsis button
// on the current row (on the first line while the page is empty) whose menu
// rowMenu holds "Добавить запись" and "Удалить запись"; a right click
// on the grid opens the same menu. Adding opens the row page's pick dialog
// (entry/classifierdialog.h); deleting asks first, then removes the current
// speciality row and brings the derived totals up to date.

#include "entry/commandcontext.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace qira {

class ClassifierDialog;
class SectionGrid;
class SectionPages;
struct PickTarget;

class ClassifierController : public QObject {
    Q_OBJECT
public:
    ClassifierController(CommandContext context, QObject *parent = nullptr);
    ~ClassifierController() override;

    // Puts the ellipsis button and the right-click menu on every row-page grid
    // of the pages (once per grid), and on those of each page built later.
    void attach(SectionPages *pages);

    // "Добавить запись": opens the pick dialog of the visible row page, modal.
    // Throws DbError when the list cannot be read.
    void addSpecialityRow();
    // "Удалить запись": asks "Удалить запись?" and on OK deletes the current
    // speciality row of the visible row page. Throws DbError.
    void removeSpecialityRow();

    QMenu *rowMenu() const { return m_popup; }
    // The pick dialog open now, if any.
    ClassifierDialog *openDialog() const;

private:
    // The button and menu on the row-page grids of the pages built so far.
    void attachGrids();
    // The row-page grid bound now, if the visible page is a row page.
    SectionGrid *boundRowGrid() const;
    void commitOpenEditors() const;
    void rowAdded(int row, int dicVal);

    CommandContext m_context;
    QPointer<SectionPages> m_pages;
    QMenu *m_popup = nullptr;
    QAction *m_add = nullptr;
    QAction *m_delete = nullptr;
    QPointer<ClassifierDialog> m_dialog;
};

} // namespace qira
