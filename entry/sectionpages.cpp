#include "entry/sectionpages.h"
#include "entry/sectiongrid.h"
#include "entry/linklabel.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/messages.h"
#include "data/database.h"
#include "data/formrows.h"
#include "entry/model/derivedtotals.h"
#include "entry/model/sectionload.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace qira {

using entry::GridKind;
using entry::SectionModel;
using entry::SectionView;

namespace {

const char *kTag = "Tag";

const QString kFull = QStringLiteral("Очная ");
const QString kPart = QStringLiteral("Очно-заочная");
const QString kExtra = QStringLiteral("Заочная");
const QString kExtern = QStringLiteral("Аттестация экстернов");

// The note of the built sections 9-17 and 20.
const QString kBuiltNote = QStringLiteral(
    "(без учета студентов из числа иностранных граждан и лиц без гражданства, в том числе соотечественников, "
    "проживающих за рубежом, обучавшихся в соответствии  с установленной Правительством Российской Федерации "
    "квотой на образование иностранных граждан и лиц без гражданства в Российской Федерации)");
// The note of section 2.1.3 (and 2.11).
const QString kGraduatesNote = QStringLiteral(
    "(без учета выпуска из числа иностранных граждан и лиц без гражданства, в том числе соотечественников, "
    "проживающих за рубежом, обучавшихся в соответствии с установленной Правительством Российской Федерации "
    "квотой на образование иностранных граждан и лиц без гражданства в Российской Федерации)");

// A page designed into the window: one speciality section.
struct Designed {
    int tag;
    QString caption;
    QStringList radioItems;
    int radioColumns;
    QString pageControl;
    QStringList pageCaptions; // row pages, then "Итоговые строки"
    QStringList grids;        // row page grids, then the totals grid
    QString appendixGrid;     // empty: none
    QString title;
    QString note;
};

QList<Designed> designedPages()
{
    const QStringList rows{QStringLiteral("Бакалавриат (стр.01)"), QStringLiteral("Специалитет (стр.02)"),
                           QStringLiteral("Магистратура (стр.03)"), QStringLiteral("Итоговые строки")};
    // A section's row page grids, then its totals grid.
    const auto grids = [](int section) {
        return QStringList{QStringLiteral("rowGrid%1_1").arg(section), QStringLiteral("rowGrid%1_2").arg(section),
                           QStringLiteral("rowGrid%1_3").arg(section), QStringLiteral("totalsGrid%1").arg(section)};
    };
    return {
        {3, QStringLiteral("Раздел 2.1.1"), {kFull, kPart, kExtra}, 3, QStringLiteral("rowPages3"), rows,
         grids(3), QStringLiteral("appendixGrid3"),
         QStringLiteral("2.1.1 Распределение приема по направлениям подготовки и специальностям"),
         QStringLiteral("(без учета приема иностранных граждан и лиц без гражданства, в том числе соотечественников, "
                        "проживающих за рубежом, в соответствии с установленной Правительством Российской Федерации "
                        "квотой на образование иностранных граждан и лиц без гражданства в Российской Федерации)")},
        {4, QStringLiteral("Раздел 2.1.2"), {kFull, kPart, kExtra}, 3, QStringLiteral("rowPages4"), rows,
         grids(4), QStringLiteral("appendixGrid4"),
         QStringLiteral("2.1.2. Распределение численности студентов по курсам, направлениям подготовки и "
                        "специальностям"),
         QStringLiteral("(без учета численности студентов из числа иностранных граждан и лиц без гражданства, в том "
                        "числе соотечественников, проживающих за рубежом, обучающихся в соответствии с установленной "
                        "Правительством Российской Федерации квотой на образование иностранных граждан и лиц без "
                        "гражданства в Российской Федерации)")},
        {5, QStringLiteral("Раздел 2.1.3"), {kFull, kPart, kExtra, kExtern}, 4, QStringLiteral("rowPages5"), rows,
         grids(5), QStringLiteral("appendixGrid5"),
         QStringLiteral("2.1.3 Распределение выпуска бакалавров, специалистов, магистров по направлениям подготовки и "
                        "специальностям"),
         kGraduatesNote},
        {6, QStringLiteral("Раздел 2.1.4"), {kFull, kPart, kExtra}, 3, QStringLiteral("rowPages6"), rows,
         grids(6), QStringLiteral("appendixGrid6"),
         QStringLiteral("Раздел 2.1.4. Распределение приема иностранных граждан и лиц без гражданства, в том числе "
                        "соотечественников, проживающих за рубежом, в соответствии с установленной Правительством "
                        "Российской Федерации квотой на образование иностранных граждан и лиц без гражданства в "
                        "Российской Федерации по направлениям подготовки и специальностям (за счет бюджетных "
                        "ассигнований федерального бюджета)"),
         QString()},
        {7, QStringLiteral("Раздел 2.1.5"), {kFull, QStringLiteral("Очно-заочная (вечерняя)"), kExtra}, 3,
         QStringLiteral("rowPages7"), rows,
         grids(7),
         QString(),
         QStringLiteral("Распределение численности студентов из числа иностранных граждан и лиц без гражданства, в том "
                        "числе соотечественников, проживающих за рубежом, обучающихся в соответствии с установленной "
                        "Правительством Российской Федерации квотой на образование иностранных граждан и лиц без "
                        "гражданства в Российской Федерации, по курсам, направлениям подготовки и специальностям (за "
                        "счет бюджетных ассигнований федерального бюджета) "),
         QString()},
        {8, QStringLiteral("Раздел 2.1.6"), {kFull, kPart, kExtra, kExtern}, 4, QStringLiteral("rowPages8"),
         {QStringLiteral("Бакалавриат (строка 01)"), QStringLiteral("Специалитет (строка 02)"),
          QStringLiteral("Магистратура (строка 03)"), QStringLiteral("Итоговые строки")},
         grids(8), QStringLiteral("appendixGrid8"),
         QStringLiteral("2.1.6. Распределение выпуска бакалавров, специалистов, магистров из числа иностранных граждан "
                        "и лиц без гражданства, в том числе соотечественников,  проживающих за рубежом, обучавшихся в "
                        "соответствии с установленной Правительством Российской Федерации квотой на образование "
                        "иностранных граждан  и лиц без гражданства в Российской Федерации, по направлениям "
                        "подготовки и специальностям (за счет бюджетных ассигнований федерального бюджета)"),
         QString()},
        {18, QStringLiteral("Раздел 2.11"), {QStringLiteral("Очная")}, 4, QStringLiteral("rowPages18"), rows,
         grids(18),
         QString(),
         QStringLiteral("2.11. Направление на работу выпускников, обучавшихся по очной форме обучения за счет "
                        "бюджетных ассигнований"),
         kGraduatesNote},
        {19, QStringLiteral("Раздел 2.12"), {kFull, kPart, kExtra, kExtern}, 4, QStringLiteral("rowPages19"),
         {QStringLiteral("На условиях общего приема (иностр. государства), стр.03"),
          QStringLiteral("В рамках квоты Правительства РФ (иностр.государства), стр.06"),
          QStringLiteral("Итоговые строки")},
         {QStringLiteral("rowGrid19_1"), QStringLiteral("rowGrid19_2"), QStringLiteral("totalsGrid19")},
         QString(), QStringLiteral("2.12. Распределение численности студентов, приема и выпуска по гражданству"),
         QString()},
    };
}

// The centred line over a row page.
QString rowLine(int section, int page)
{
    if (section == 19)
        return page == 0 ? QStringLiteral("Строка 03. Граждане иностранных государств, обучающиеся на условиях "
                                          "общего приема")
                         : QStringLiteral("Строка 06. Граждане иностранных государств, в том числе "
                                          "соотечественники, проживающие за рубежом, обучающиеся в соответствии с "
                                          "установленной Правительством Российской Федерации квотой");
    static const QStringList lines{QStringLiteral("Строка 01. Программы бакалавриата"),
                                   QStringLiteral("Строка 02. Программы специалитета"),
                                   QStringLiteral("Строка 03. Программы магистратуры")};
    return lines.value(page);
}

QString unitsLine(int section)
{
    return section == 3 ? QStringLiteral("Код по ОКЕИ: единица-642; человек-792")
                        : QStringLiteral("Код по ОКЕИ: человек-792");
}

// Radio groups of the built pages, by section.
struct RadioSpec {
    QStringList items;
    int columns = 0;
};
RadioSpec builtRadio(int section)
{
    // The forms of study a section offers come first in this order (1, 3, 5, 7).
    const QStringList four{QStringLiteral("Очная"), kPart, kExtra, kExtern};
    const int n = int(formsOfStudyOf(section).size());
    return {four.mid(0, n), n};
}

// A word-wrapped line of a page whose least height is that of its text at the
// width it has been given. Qt's own guess wraps at about 80 characters: on a
// wide page it claims lines that the text does not take, and the window's
// smallest size grows by them.
class WrappedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Once placed, the label asks for the height its text takes at its width
    // and follows later widths itself (resizeEvent): a row of a layout that
    // asked for a height for its width would ask it at the row's least width,
    // where every word is a line of its own.
    bool hasHeightForWidth() const override { return !placed() && QLabel::hasHeightForWidth(); }
    QSize minimumSizeHint() const override { return fitted(QLabel::minimumSizeHint()); }
    QSize sizeHint() const override { return fitted(QLabel::sizeHint()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        if (event->size().width() == event->oldSize().width())
            return;
        // A line laid out beside another keeps its least height in that
        // row's own layout, which the window's does not ask again by itself.
        if (QLayout *holder = parentWidget() ? layoutHolding(parentWidget()->layout()) : nullptr)
            holder->invalidate();
        updateGeometry();
    }

private:
    // Until a layout has placed it, its width is no page's.
    bool placed() const { return wordWrap() && testAttribute(Qt::WA_Resized); }
    QSize fitted(QSize size) const
    {
        if (placed())
            size.setHeight(std::max(minimumHeight(), heightForWidth(width())));
        return size;
    }
    QLayout *layoutHolding(QLayout *layout) const
    {
        if (!layout)
            return nullptr;
        if (layout->indexOf(const_cast<WrappedLabel *>(this)) >= 0)
            return layout;
        for (int i = 0; i < layout->count(); ++i)
            if (QLayout *found = layoutHolding(layout->itemAt(i)->layout()))
                return found;
        return nullptr;
    }
};

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new WrappedLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(25);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QLabel *makeTitle(QWidget *parent, const QString &name, const QString &text)
{
    QLabel *label = makeLabel(parent, name, text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setFrameShape(QFrame::StyledPanel);
    return label;
}

QLabel *makeNote(QWidget *parent, const QString &name, const QString &text, bool red)
{
    QLabel *label = makeLabel(parent, name, text);
    if (red) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        label->setPalette(palette);
    } else {
        QFont italic = label->font();
        italic.setItalic(true);
        label->setFont(italic);
    }
    return label;
}

QVBoxLayout *pageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    return layout;
}

// The totals grid of a section over its appendix. The totals are the page's
// main grid and keep their rows first: the appendix gives way before they
// lose one, takes its titles and a few rows once there is room, and the
// totals take the rest. Once the user drags the handle, the appendix keeps
// the height they chose for the run, as far as the totals keep their least.
class TotalsSplitter : public QSplitter {
public:
    explicit TotalsSplitter(QWidget *parent) : QSplitter(Qt::Vertical, parent)
    {
        setChildrenCollapsible(false);
        // As thin as the handle over the protocol panel: its height is the
        // totals' share.
        setHandleWidth(4);
        connect(this, &QSplitter::splitterMoved, this, [this] { m_chosen = sizes().value(1); });
    }

    void share()
    {
        auto *totals = qobject_cast<SectionGrid *>(widget(0));
        auto *appendix = qobject_cast<SectionGrid *>(widget(1));
        if (!totals || !appendix || !totals->model())
            return;
        const QList<int> now = sizes();
        const int room = now.value(0) + now.value(1);
        if (room <= 0)
            return;
        const int row = totals->verticalHeader()->defaultSectionSize();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const int totalsWanted = totals->minimumSizeHint().height() + (kTotalsRows - SectionGrid::kRowsAlwaysShown) * row;
        const int appendixLeast = appendix->minimumSizeHint().height();
        const int appendixWanted = appendixLeast + appendix->horizontalHeader()->sizeHint().height() +
                                   kAppendixRows * row + bar;
        const int lower = m_chosen > 0
                              ? std::clamp(m_chosen, appendixLeast,
                                           std::max(appendixLeast, room - totals->minimumSizeHint().height()))
                              : std::clamp(room - totalsWanted, appendixLeast, std::max(appendixLeast, appendixWanted));
        if (now.value(1) != lower)
            setSizes({room - lower, lower});
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QSplitter::resizeEvent(event);
        share();
    }

private:
    // The rows the totals keep before the appendix grows past its titles, and
    // the appendix's rows before the totals take the rest.
    static constexpr int kTotalsRows = 3;
    static constexpr int kAppendixRows = 3;
    int m_chosen = 0; // the appendix's height the user dragged to
};

} // namespace

// ---------------------------------------------------------------- RadioGroup

RadioGroup::RadioGroup(const QStringList &items, int columns, QWidget *parent, TitlePlace place)
    : QGroupBox(parent), m_items(items), m_buttons(new QButtonGroup(this))
{
    const QString title = QStringLiteral("Выберите форму обучения");
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    int first = 0;
    if (place == TitleBeside) {
        // On a section page the choice takes one line, title and all: the
        // line above the items would be taken from the grid's rows.
        auto *label = new QLabel(title, this);
        label->setObjectName(QStringLiteral("titleLabel"));
        layout->addWidget(label, 0, 0, qMax(1, int((items.size() + qMax(1, columns) - 1) / qMax(1, columns))), 1);
        layout->setColumnMinimumWidth(0, label->sizeHint().width() + 12);
        setAccessibleName(title);
        setFlat(true);
        layout->setContentsMargins(6, 0, 6, 0);
        first = 1;
    } else {
        setTitle(title);
    }
    const int perLine = qMax(1, columns);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        m_buttons->addButton(button, i);
        layout->addWidget(button, i / perLine, first + i % perLine);
    }
    for (int c = 0; c < perLine; ++c)
        layout->setColumnStretch(first + c, 1);
    setItemIndex(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_buttons, &QButtonGroup::idClicked, this, [this] { emit clicked(); });
}

int RadioGroup::itemIndex() const { return m_buttons->checkedId(); }

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton *button = m_buttons->button(index))
        button->setChecked(true);
}

// ---------------------------------------------------------------- SectionPages

SectionPages::SectionPages(QTabWidget *pageControl, QLabel *infoLine,
                           std::function<std::optional<int>()> currentInst, QObject *parent)
    : QObject(parent), m_pc(pageControl), m_panel(infoLine), m_currentInst(std::move(currentInst))
{
    connect(m_pc, &QTabWidget::currentChanged, this, [this] { reloadFromUser(); });
    // The keys that turn the pages of a tabbed window, wherever the focus is in
    // it: the grid's own Ctrl+Tab (its Tab with Ctrl held) would stay inside it,
    // and a row page's inner tabs would take them for their own.
    const auto sectionKeys = [this](const QList<QKeySequence> &keys, int step) {
        auto *shortcut = new QShortcut(m_pc);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { stepSection(step); });
    };
    sectionKeys({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    sectionKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                 QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
                -1);
}

void SectionPages::stepSection(int step)
{
    const int count = m_pc->count();
    if (count == 0)
        return;
    QWidget *focus = QApplication::focusWidget();
    const bool inPage = focus && m_pc->currentWidget() && m_pc->currentWidget()->isAncestorOf(focus);
    m_pc->setCurrentIndex((m_pc->currentIndex() + step + count) % count);
    // The keys go on into the grid of the page now shown, as they went into
    // the one of the page left.
    if (inPage && !m_boundGrids.isEmpty())
        m_boundGrids.first()->setFocus(Qt::TabFocusReason);
}

SectionPages::~SectionPages() = default;

void SectionPages::reloadFromUser()
{
    if (m_building)
        return;
    guard([&] { reloadVisiblePage(); });
}

SectionGrid *SectionPages::makeGrid(QWidget *parent, const QString &name)
{
    auto *grid = new SectionGrid(parent);
    grid->setObjectName(name);
    connect(grid, &SectionGrid::focusLeft, this, &SectionPages::gridLeft);
    return grid;
}

void SectionPages::buildPages(Database &db, int formId)
{
    m_db = &db;
    if (!m_section) {
        m_section = new SectionModel(db, this);
        m_appendix = new SectionModel(db, this);
        m_rows = new SectionModel(db, this);
        for (SectionModel *model : {m_section, m_appendix, m_rows}) {
            connect(model, &SectionModel::rowMissing, this, [this] { pageOutdated(Outdated::Missing); });
            connect(model, &SectionModel::rowChanged, this, [this] { pageOutdated(Outdated::Changed); });
            connect(model, &SectionModel::pageOutdated, this, [this] { pageOutdated(Outdated::Stored); });
        }
    }
    m_building = true;
    auto done = qScopeGuard([&] { m_building = false; });

    // Every page is in the page control from the start, but empty: its title,
    // grids and the rest are made when it is first shown (ensureBuilt), so
    // the window is usable as soon as the first page is. The description is
    // read and checked here all the same, so a broken one stops the start
    // as it always did.
    for (const Designed &d : designedPages()) {
        m_pc->addTab(emptyPage(d.tag), d.caption);
        m_unbuilt.insert(d.tag, PageToBuild{true, QString(), false, QString(), QString()});
    }

    // The built sections go in between the designed ones, at the index of their section.
    QSqlQuery sections = db.exec(QStringLiteral("SELECT ID_SECTION, NAME, NAME_SHORT, CAPTION FROM T_SECTION"
                                                " WHERE ID_FORM = ? AND ID_TYPE = 2 ORDER BY ID_SECTION"),
                                 {formId});
    while (sections.next()) {
        const int n = sections.value(0).toInt();
        if (entry::isSpecialitySection(n) || m_pc->findChild<QWidget *>(QStringLiteral("sectionPage%1").arg(n)))
            throw DbError(QStringLiteral("раздел %1 описан дважды").arg(n));
        const QString title = sections.value(2).toString() + QStringLiteral(". ") + sections.value(3).toString();
        m_pc->insertTab(qBound(0, n - 1, m_pc->count()), emptyPage(n), sections.value(1).toString());
        m_unbuilt.insert(n, PageToBuild{false, title, false, QString(), QString()});
    }

    QSqlQuery appendix = db.exec(QStringLiteral("SELECT ID_SECTION, CAPTION, OKEI FROM T_SECTION_Appendix"
                                                " WHERE ID_FORM = ? AND ID_TYPE = 2 ORDER BY ID_SECTION"),
                                 {formId});
    while (appendix.next()) {
        const int n = appendix.value(0).toInt();
        const auto page = m_unbuilt.find(n);
        if (page == m_unbuilt.end() || page->designed)
            throw DbError(QStringLiteral("приложение к разделу %1 без страницы раздела").arg(n));
        page->hasAppendix = true;
        page->appendixCaption = appendix.value(1).toString();
        page->appendixOkei = appendix.value(2).toString();
    }

    done.dismiss();
    m_building = false;
    if (m_pc->currentIndex() != 0)
        m_pc->setCurrentIndex(0); // loads it
    else
        reloadVisiblePage();
}

QWidget *SectionPages::emptyPage(int section)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("sectionPage%1").arg(section));
    page->setProperty(kTag, section);
    return page;
}

void SectionPages::ensureBuilt(QWidget *page)
{
    if (!page)
        return;
    const int section = page->property(kTag).toInt();
    const auto found = m_unbuilt.find(section);
    if (found == m_unbuilt.end())
        return;
    const PageToBuild what = *found;
    m_unbuilt.erase(found);
    // Widgets added to a page on screen would only appear once the event loop
    // comes back; hidden while it is filled, the page shows them all at once.
    const bool shown = page->isVisible();
    if (shown)
        page->hide();
    const bool building = m_building;
    m_building = true; // the new controls choose their first items without reloading
    if (what.designed) {
        buildDesignedPage(page, section);
    } else {
        buildPage(page, section, what.title);
        if (what.hasAppendix)
            addAppendix(page, section, what.appendixCaption, what.appendixOkei);
    }
    m_building = building;
    if (shown)
        page->show();
    emit pageBuilt(section);
}

void SectionPages::buildPage(QWidget *page, int section, const QString &title)
{
    QVBoxLayout *layout = pageLayout(page);
    layout->addWidget(makeTitle(page, QStringLiteral("titleLabel%1").arg(section), title));
    if ((section >= 9 && section <= 17) || section == 20)
        layout->addWidget(makeNote(page, QStringLiteral("noteLabel%1").arg(section), kBuiltNote, false));
    else if (section == 22)
        layout->addWidget(makeNote(page, QStringLiteral("noteLabel%1").arg(section),
                                   QStringLiteral("Заполняется с периодичностью 1 раз в 3 года, очередной отчет - за "
                                                  "2020/2021 учебный год"),
                                   true));
    else if (section == 27)
        layout->addWidget(makeNote(page, QStringLiteral("noteLabel%1").arg(section),
                                   QStringLiteral("Графы с 6 по 12 заполняется с периодичностью 1 раз в 3 года, "
                                                  "очередной отчет - за 2020/2021 учебный год"),
                                   true));
    const RadioSpec radio = builtRadio(section);
    if (!radio.items.isEmpty()) {
        auto *group = new RadioGroup(radio.items, radio.columns, page, RadioGroup::TitleBeside);
        group->setObjectName(QStringLiteral("studyForms%1").arg(section));
        connect(group, &RadioGroup::clicked, this, &SectionPages::reloadFromUser);
        layout->addWidget(group);
    }
    SectionGrid *grid = makeGrid(page, QStringLiteral("sectionGrid%1").arg(section));
    grid->setProperty(kTag, section);
    layout->addWidget(grid, 1);
}

void SectionPages::addAppendix(QWidget *page, int section, const QString &caption, const QString &okei)
{
    auto *grid = page->findChild<SectionGrid *>(QStringLiteral("sectionGrid%1").arg(section));
    auto *layout = qobject_cast<QVBoxLayout *>(page->layout());
    if (!grid || !layout)
        return;
    // The section grid, a splitter that resizes it, and below it the appendix
    // caption, its units and the appendix grid.
    auto *splitter = new QSplitter(Qt::Vertical, page);
    splitter->setObjectName(QStringLiteral("appendixSplitter%1").arg(section));
    splitter->setHandleWidth(8);
    splitter->setChildrenCollapsible(false);
    layout->replaceWidget(grid, splitter);
    splitter->addWidget(grid);

    auto *lower = new QWidget(splitter);
    auto *lowerLayout = pageLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QFrame(lower);
    panel->setObjectName(QStringLiteral("appendixPanel%1").arg(section));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    auto *panelLayout = pageLayout(panel);
    auto *name = new QLabel(caption, panel);
    name->setObjectName(QStringLiteral("appendixTitle%1").arg(section));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setWordWrap(true);
    auto *units = new QLabel(okei, panel);
    units->setObjectName(QStringLiteral("appendixUnits%1").arg(section));
    units->setWordWrap(true);
    panelLayout->addWidget(name);
    panelLayout->addWidget(units);
    lowerLayout->addWidget(panel);
    SectionGrid *appendix = makeGrid(lower, QStringLiteral("appendixGrid%1").arg(section));
    lowerLayout->addWidget(appendix, 1);
    splitter->addWidget(lower);
    splitter->setSizes({400, 300});
    splitter->setStretchFactor(1, 1);
}

void SectionPages::buildDesignedPage(QWidget *page, int section)
{
    Designed d;
    for (const Designed &each : designedPages())
        if (each.tag == section)
            d = each;
    QVBoxLayout *layout = pageLayout(page);
    // The sections whose rows come from the combined classifier say which
    // classifier that is, by a link at the end of the title's line (a line of
    // its own would be taken from the grid's rows).
    QLabel *title = makeTitle(page, QStringLiteral("titleLabel%1").arg(section), d.title);
    // The height of its text: these pages stack a note, the forms of study, the
    // row pages' tabs and the totals' appendix over the grid, and in a small
    // window every line is a grid row's share.
    title->setMinimumHeight(0);
    if (section == 4 || section == 5 || section == 7 || section == 8 || section == 18) {
        auto *help = new LinkLabel(QStringLiteral("Справка"), page);
        help->setObjectName(QStringLiteral("helpLink%1").arg(section));
        connect(help, &LinkLabel::clicked, this, &SectionPages::helpRequested);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(title, 1);
        line->addWidget(help, 0, Qt::AlignRight | Qt::AlignVCenter);
        layout->addLayout(line);
    } else {
        layout->addWidget(title);
    }
    if (!d.note.isEmpty())
        layout->addWidget(makeNote(page, QStringLiteral("noteLabel%1").arg(section), d.note, false));
    auto *group = new RadioGroup(d.radioItems, d.radioColumns, page, RadioGroup::TitleBeside);
    group->setObjectName(QStringLiteral("studyForms%1").arg(section));
    connect(group, &RadioGroup::clicked, this, &SectionPages::reloadFromUser);
    layout->addWidget(group);

    auto *inner = new QTabWidget(page);
    inner->setObjectName(d.pageControl);
    inner->setProperty(kTag, section);
    const int rowPages = entry::rowPageCount(section);
    for (int p = 0; p < d.pageCaptions.size(); ++p) {
        auto *rowPage = new QWidget;
        QVBoxLayout *rowLayout = pageLayout(rowPage);
        // The tabs' own frame sets the page apart above and below.
        rowLayout->setContentsMargins(2, 0, 2, 0);
        const bool totals = p == rowPages;
        QLabel *line = makeLabel(rowPage, QString(), totals ? d.caption : rowLine(section, p));
        line->setMinimumHeight(0); // one line of text high, as the units beside it
        QFont bold = line->font();
        bold.setBold(true);
        line->setFont(bold);
        // The units at the start of the row's line, which stays centred.
        auto *units = new QLabel(unitsLine(section), rowPage);
        auto *heading = new QHBoxLayout;
        heading->setSpacing(6);
        heading->addWidget(units, 0, Qt::AlignLeft | Qt::AlignVCenter);
        heading->addWidget(line, 1);
        // As wide again on the right, so that the line is centred on the page.
        heading->addSpacing(units->sizeHint().width());
        rowLayout->addLayout(heading);
        SectionGrid *grid = makeGrid(rowPage, d.grids.value(p));
        grid->setProperty(kTag, section);
        rowPage->setProperty("grid", d.grids.value(p));
        if (totals)
            rowPage->setProperty("appendixGrid", d.appendixGrid);
        if (totals && !d.appendixGrid.isEmpty()) {
            auto *splitter = new TotalsSplitter(rowPage);
            splitter->addWidget(grid);
            splitter->addWidget(makeGrid(splitter, d.appendixGrid));
            splitter->setSizes({400, 150});
            rowLayout->addWidget(splitter, 1);
        } else {
            rowLayout->addWidget(grid, 1);
        }
        inner->addTab(rowPage, d.pageCaptions[p]);
    }
    // Section 2.12 opens on its totals; the others on their first row page.
    inner->setCurrentIndex(section == 19 ? entry::totalsPageIndex(section) : 0);
    connect(inner, &QTabWidget::currentChanged, this, [this] {
        reloadFromUser();
        if (!m_building)
            emit rowPageShown();
    });
    layout->addWidget(inner, 1);
}

int SectionPages::visibleSection() const
{
    QWidget *page = m_pc->currentWidget();
    return page ? page->property(kTag).toInt() : 0;
}

QTabWidget *SectionPages::innerPages(int section) const
{
    QWidget *page = m_pc->findChild<QWidget *>(QStringLiteral("sectionPage%1").arg(section));
    if (!page)
        return nullptr;
    for (QTabWidget *tabs : page->findChildren<QTabWidget *>())
        if (tabs->property(kTag).toInt() == section)
            return tabs;
    return nullptr;
}

RadioGroup *SectionPages::radioGroup(int section) const
{
    return m_pc->findChild<RadioGroup *>(QStringLiteral("studyForms%1").arg(section));
}

SectionGrid *SectionPages::grid(const QString &name) const { return m_pc->findChild<SectionGrid *>(name); }

void SectionPages::commitPendingEdits()
{
    for (SectionGrid *grid : std::as_const(m_boundGrids))
        grid->commitPendingEdit();
    // Leaving a speciality row page brings every derived total of its
    // organisation and form of study up to date.
    if (m_boundRows && m_db)
        entry::rewriteDerivedTotals(*m_db, m_boundRows->inst, m_boundRows->form, m_boundRows->vo);
}

void SectionPages::pageOutdated(Outdated why)
{
    if (!m_outdatedNotice || *m_outdatedNotice < why)
        m_outdatedNotice = why;
    if (m_outdatedReload)
        return;
    m_outdatedReload = true;
    // After the editor that wrote has closed: the reload commits open edits
    // first, which must not run inside the write that asked for it.
    QMetaObject::invokeMethod(this, &SectionPages::readOutdatedPage, Qt::QueuedConnection);
}

void SectionPages::readOutdatedPage()
{
    // Writes committed by the reload itself (an editor opened meanwhile) join
    // this reload and its message.
    auto done = qScopeGuard([&] { m_outdatedReload = false; });

    // Where the clerk was: the cell (by its row's key and its column) and the
    // scrolled position of each grid, to be found again in what is read.
    struct Place {
        QPointer<SectionGrid> grid;
        int rowNumber = 0;
        int dicVal = 0;
        int column = -1;
        int hScroll = 0;
        int vScroll = 0;
    };
    QList<Place> places;
    for (SectionGrid *grid : std::as_const(m_boundGrids)) {
        Place p{grid};
        const auto *model = qobject_cast<const SectionModel *>(grid->model());
        const QModelIndex current = grid->currentIndex();
        if (model && current.isValid()) {
            p.rowNumber = model->rowNumber(current.row());
            p.dicVal = model->dicVal(current.row());
            p.column = current.column();
        }
        p.hScroll = grid->horizontalScrollBar()->value();
        p.vScroll = grid->verticalScrollBar()->value();
        places << p;
    }
    guard([&] { reloadVisiblePage(); });
    for (const Place &p : std::as_const(places)) {
        if (!p.grid || !m_boundGrids.contains(p.grid))
            continue;
        const auto *model = qobject_cast<const SectionModel *>(p.grid->model());
        p.grid->doItemsLayout(); // the scroll ranges of what was read, not of the page before
        if (model && p.column >= 0) {
            const int row = model->rowOf(p.rowNumber, p.dicVal);
            if (row >= 0 && p.column < model->columnCount())
                p.grid->setCurrentIndex(model->index(row, p.column));
        }
        p.grid->horizontalScrollBar()->setValue(p.hScroll);
        p.grid->verticalScrollBar()->setValue(p.vScroll);
    }
    // The page is read again first, so that the message tells of what is shown.
    const std::optional<Outdated> notice = std::exchange(m_outdatedNotice, std::nullopt);
    if (notice == Outdated::Missing)
        showWarning(SectionModel::rowMissingText());
    else if (notice == Outdated::Changed)
        showWarning(SectionModel::rowChangedText());
}

void SectionPages::unbind()
{
    for (SectionGrid *grid : std::as_const(m_boundGrids))
        grid->setModel(nullptr);
    m_boundGrids.clear();
    m_boundRows.reset();
}

void SectionPages::bind(SectionGrid *grid, SectionModel *model, const SectionView &view)
{
    if (!grid)
        return;
    model->setView(view);
    grid->setModel(model);
    QList<int> widths;
    QList<int> lengths;
    for (int c = 0; c < model->columnCount(); ++c) {
        widths << model->columnWidth(c);
        lengths << model->valueLength(c);
    }
    grid->setFrozenColumnCount(model->frozenColumnCount());
    grid->setValueLengths(lengths);
    grid->setColumnWidths(widths);
    grid->cellDelegate()->setKeyFilter(model->keyFilter());
    grid->setRowsKept(m_boundGrids.isEmpty() ? SectionGrid::kRowsAlwaysShown : 0);
    m_boundGrids << grid;
}

void SectionPages::reloadVisiblePage()
{
    QWidget *page = m_pc->currentWidget();
    if (!page || !m_db)
        return;
    // What the page loaded last holds is stored before anything is read again.
    commitPendingEdits();
    unbind();
    ensureBuilt(page);

    // The load runs to its end before the event loop comes back, so the page is
    // never drawn half-loaded; nothing needs to be hidden meanwhile.
    const int tag = visibleSection();
    const RadioGroup *group = radioGroup(tag);
    CurrentStudyForm = entry::currentStudyFormFor(tag, group ? group->itemIndex() : -1, CurrentStudyForm);
    const entry::InfoLineText info = entry::infoLine(m_pc->tabText(m_pc->currentIndex()), CurrentStudyForm);
    m_panel->setText(info.text);
    QPalette palette = m_panel->palette();
    palette.setColor(QPalette::WindowText, info.color);
    m_panel->setPalette(palette);

    const std::optional<int> inst = m_currentInst();
    if (!inst) {
        m_section->clear();
        m_appendix->clear();
        m_rows->clear();
        return;
    }
    SectionView view{*inst, FormId, CurrentStudyForm, tag, GridKind::Section, 0};
    if (!entry::isSpecialitySection(tag)) {
        bind(grid(QStringLiteral("sectionGrid%1").arg(tag)), m_section, view);
        if (SectionGrid *appendix = grid(QStringLiteral("appendixGrid%1").arg(tag))) {
            view.grid = GridKind::Appendix;
            bind(appendix, m_appendix, view);
        }
        return;
    }
    QTabWidget *inner = innerPages(tag);
    const int p = inner ? inner->currentIndex() : 0;
    QWidget *rowPage = inner ? inner->currentWidget() : nullptr;
    if (!rowPage)
        return;
    SectionGrid *main = grid(rowPage->property("grid").toString());
    if (p == entry::totalsPageIndex(tag)) {
        bind(main, m_section, view);
        const QString appendix = rowPage->property("appendixGrid").toString();
        if (!appendix.isEmpty()) {
            view.grid = GridKind::Appendix;
            bind(grid(appendix), m_appendix, view);
        }
        // The titles' height is known once the grids have their columns.
        if (auto *splitter = dynamic_cast<TotalsSplitter *>(main ? main->parentWidget() : nullptr))
            splitter->share();
        return;
    }
    view.grid = GridKind::SpecialityRows;
    view.page = p;
    bind(main, m_rows, view);
    m_boundRows = view;
}

} // namespace qira
