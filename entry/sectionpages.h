#pragma once
// The section pages of the main window and the loading of the visible one.
//
// One page per section: the eight designed speciality pages (row pages and a
// totals page "Итоговые строки") and the pages built from the form description.
// Three models feed the grids: the section grid, the appendix grid and the
// speciality rows of a row page. A load binds them to the grids of the visible
// page only; a grid that is not visible has no model.
//
// Every reload first commits what was typed on the page loaded last (and, when
// that was a speciality row page, rewrites the derived total rows of its
// organisation and form of study), so no value is ever dropped by a page,
// form-of-study or organisation change.

#include "entry/model/sectionmodel.h"

#include <QGroupBox>
#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QTabWidget;

namespace qira {

class Database;
class SectionGrid;

// The form-of-study choice "Выберите форму обучения": one radio button per item.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    // Where the title "Выберите форму обучения" stands: in the frame above the
    // items, or on their line before them.
    enum TitlePlace { TitleAbove, TitleBeside };
    RadioGroup(const QStringList &items, int columns, QWidget *parent = nullptr, TitlePlace place = TitleAbove);
    int itemIndex() const;
    void setItemIndex(int index);
    QStringList items() const { return m_items; }

signals:
    // The user chose an item.
    void clicked();

private:
    QStringList m_items;
    QButtonGroup *m_buttons;
};

class SectionPages : public QObject {
    Q_OBJECT
public:
    // The pages go into pageControl; infoLine gets the information line.
    // currentInst gives the current organisation's ID (none: nothing to show).
    SectionPages(QTabWidget *pageControl, QLabel *infoLine, std::function<std::optional<int>()> currentInst,
                 QObject *parent = nullptr);
    ~SectionPages() override;

    // Puts every page into the page control: the designed speciality pages, and
    // one page per section of the form described with ID_TYPE 2, with its
    // appendix where described; then makes the first page active and loads it.
    // A page's controls (titles, choices, grids) are made when it is first
    // shown, so until then radioGroup(), innerPages() and grid() know nothing
    // of it; pageBuilt() tells when they do. Throws DbError.
    void buildPages(Database &db, int formId);
    // Loads the visible page for the current organisation, form of study and row
    // page, after committing what the page loaded last holds. Throws DbError.
    void reloadVisiblePage();

    // Commits the open cell editor of the loaded page (the model writes it at
    // once) and, on a speciality row page, rewrites the derived total rows.
    // Throws DbError.
    void commitPendingEdits();

    // Shows the section step pages on (back when negative), wrapping round:
    // Ctrl+Tab, Ctrl+PgDn and Ctrl+Shift+Tab, Ctrl+PgUp anywhere in the window.
    void stepSection(int step);

    // Leaves the loaded page without committing (the connection is going away).
    void unbind();

    // The section (Tag) of the visible page; 0 when there is none.
    int visibleSection() const;
    // The inner page control of a speciality section ("rowPages3" ...).
    QTabWidget *innerPages(int section) const;
    RadioGroup *radioGroup(int section) const;
    // A grid by its name ("sectionGrid9", "rowGrid4_1" ...).
    SectionGrid *grid(const QString &name) const;
    // The grids bound by the last load (section or row grid first, then the appendix grid).
    QList<SectionGrid *> boundGrids() const { return m_boundGrids; }

    entry::SectionModel *sectionModel() const { return m_section; }
    entry::SectionModel *appendixModel() const { return m_appendix; }
    entry::SectionModel *rowsModel() const { return m_rows; }

signals:
    // A grid of the pages lost the focus to another control of the window.
    void gridLeft();
    // A "Справка" label of a speciality page was clicked.
    void helpRequested();
    // The controls of a page were made (just before its first load).
    void pageBuilt(int section);
    // A section's row page (or its totals) was turned to and loaded.
    void rowPageShown();

private:
    // A page not built yet: what its controls are made from.
    struct PageToBuild {
        bool designed = false;
        QString title;
        bool hasAppendix = false;
        QString appendixCaption;
        QString appendixOkei;
    };
    QWidget *emptyPage(int section);
    void ensureBuilt(QWidget *page);
    void buildDesignedPage(QWidget *page, int section);
    void buildPage(QWidget *page, int section, const QString &title);
    void addAppendix(QWidget *page, int section, const QString &caption, const QString &okei);
    SectionGrid *makeGrid(QWidget *parent, const QString &name);
    void bind(SectionGrid *grid, entry::SectionModel *model, const entry::SectionView &view);
    void reloadFromUser();
    // What another window changed meanwhile meant for a write.
    enum class Outdated { Stored, Changed, Missing };
    // A write found the page out of date: the page is read again once the
    // write is over, keeping the current cell, and when the typed value was
    // not stored the user is told why. Several writes before the reload share
    // one reload and one message.
    void pageOutdated(Outdated why);
    void readOutdatedPage();

    QTabWidget *m_pc;
    QLabel *m_panel;
    std::function<std::optional<int>()> m_currentInst;
    Database *m_db = nullptr;
    entry::SectionModel *m_section = nullptr;
    entry::SectionModel *m_appendix = nullptr;
    entry::SectionModel *m_rows = nullptr;
    QList<SectionGrid *> m_boundGrids;
    std::optional<entry::SectionView> m_boundRows; // the row page loaded last, for its totals
    bool m_building = false;
    bool m_outdatedReload = false; // a reload for pageOutdated() is queued or running
    std::optional<Outdated> m_outdatedNotice; // the worst news of the writes it answers
    QHash<int, PageToBuild> m_unbuilt; // by section
};

} // namespace qira
