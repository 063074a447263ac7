#include "entry/branchmergedialog.h"
#include "entry/filedialogs.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/messages.h"
#include "core/settings.h"
#include "data/dm.h"

#include <algorithm>
#include <QFont>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace qira {

namespace {

BranchMergeDialog::FileChooser &chooser()
{
    static BranchMergeDialog::FileChooser c;
    return c;
}

struct GridColumn {
    const char *field;
    const char *title;
    int width;
    bool wraps; // a long text, broken between words over several lines
};
const GridColumn kColumns[] = {
    {"NAME", "Наименование филиала", 534, true},        {"OKPO", "ОКПО", 40, false},
    {"POST", "Адрес", 40, true},                        {"Responsible_Position", "Должность", 128, true},
    {"Responsible_Fio", "ФИО ответственного", 89, true}, {"Responsible_Tel", "Телефон", 88, true},
    {"Data", "Дата", 40, false},
};
constexpr int kNameColumn = 0;

} // namespace

void BranchMergeDialog::setFileChooser(FileChooser c) { chooser() = std::move(c); }

BranchMergeDialog::BranchMergeDialog(int headParentId, QWidget *parent)
    : QDialog(parent), m_headParentId(headParentId), m_merge(m_connection, FormCode, FormId, *this)
{
    setObjectName(QStringLiteral("branchMerge"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A window of fixed size: a window manager draws no resize handle under it.
    setFixedSize(877, 649);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setMovable(false);
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto add = [&](const QString &name, const QString &caption, QStyle::StandardPixmap icon) {
        QAction *a = bar->addAction(style()->standardIcon(icon), caption);
        a->setObjectName(name);
        a->setToolTip(caption);
        return a;
    };
    chooseFileAction = add(QStringLiteral("chooseFileAction"), QStringLiteral("Выбрать файл"),
                                QStyle::SP_DialogOpenButton);
    bar->addSeparator();
    loadAction = add(QStringLiteral("loadAction"), QStringLiteral("Загрузить данные филиала"),
                                  QStyle::SP_ArrowDown);
    bar->addSeparator();
    closeAction = add(QStringLiteral("closeAction"), QStringLiteral("Выйти"), QStyle::SP_DialogCloseButton);
    layout->addWidget(bar);

    packagePanel = new QWidget(this);
    packagePanel->setObjectName(QStringLiteral("packagePanel"));
    packagePanel->setFixedHeight(169);
    auto *panelLayout = new QVBoxLayout(packagePanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    packageGrid = new QTableView(packagePanel);
    packageGrid->setObjectName(QStringLiteral("packageGrid"));
    m_packageRows = new QStandardItemModel(0, int(std::size(kColumns)), this);
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        m_packageRows->setHeaderData(i, Qt::Horizontal, QString::fromUtf8(kColumns[i].title));
    packageGrid->setModel(m_packageRows);
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        packageGrid->setColumnWidth(i, kColumns[i].width);
    packageGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    packageGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    packageGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    packageGrid->verticalHeader()->hide();
    panelLayout->addWidget(packageGrid);
    layout->addWidget(packagePanel);
    layout->addStretch(1);

    // Empty: no package read yet.
    packagePanel->hide();
    loadAction->setEnabled(false);

    connect(chooseFileAction, &QAction::triggered, this, [this] { guard([&] { chooseFile(); }); });
    connect(loadAction, &QAction::triggered, this,
            [this] { guard([&] { loadBranch(); }); });
    connect(closeAction, &QAction::triggered, this, [this] { closeWindow(); });
}

BranchMergeDialog::~BranchMergeDialog() { m_connection.disconnect(); }

void BranchMergeDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        openOwnConnection();
    }
}

void BranchMergeDialog::openOwnConnection()
{
    setWindowTitle(QStringLiteral("Объединение данных филиала"));
    guard([&] { DataModule::connectDatabase(m_connection); }, connectErrorPrefix(), MsgIcon::Warning);
    guard([&] { m_merge.loadBranches(); });
}

void BranchMergeDialog::setMatched(bool matched)
{
    loadAction->setEnabled(matched);
    packagePanel->setVisible(matched);
}

void BranchMergeDialog::chooseFile()
{
    const QString file =
        chooser() ? chooser()(this)
                  : askArchiveToOpen(this, QStringLiteral("Архив ZIP (db1trelmf.zip) (dbqira1f.zip)"),
                                     exchange::branchArchiveName());
    if (file.isEmpty())
        return;
    if (m_merge.open(file, Settings::zipPassword()))
        fitColumns();
}

void BranchMergeDialog::packageTaken(const exchange::BranchPackage &pkg)
{
    m_pkg = &pkg;
    m_packageRows->removeRows(0, m_packageRows->rowCount());
}

void BranchMergeDialog::organisationRead(int index)
{
    QList<QStandardItem *> items;
    for (const GridColumn &c : kColumns)
        items << new QStandardItem(m_pkg->institutions.at(index).value(QString::fromLatin1(c.field)).toString());
    m_packageRows->appendRow(items);
}

void BranchMergeDialog::organisationMatched(int index, bool matched)
{
    setMatched(matched);
    if (matched)
        packageGrid->selectRow(index);
}

void BranchMergeDialog::fitColumns()
{
    // The widths the window was designed with are a floor only: an ОКПО, a
    // phone or a person's name cut short, or a clipped title, is of no use to a
    // clerk checking which branch a package brings. Every title shows whole,
    // short texts on one line; the name, the address and the position wrap
    // between words, and the name takes the room left, so that the whole row
    // is in sight without scrolling sideways.
    QTableView *grid = packageGrid;
    QHeaderView *header = grid->horizontalHeader();
    const QFontMetrics cellFont(grid->font());
    // Titles over a selected row are drawn bold: measured so, they fit either way.
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics titleFont(bold);
    QStyle *st = grid->style();
    const int cellMargin = 2 * (st->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 2;
    const int titleMargin = 2 * st->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    const int columns = int(std::size(kColumns));
    QList<int> floor(columns), line(columns);
    for (int c = 0; c < columns; ++c) {
        // The name's designed width is what it gives way from, not a floor.
        int least = titleFont.horizontalAdvance(QString::fromUtf8(kColumns[c].title)) + titleMargin;
        if (c != kNameColumn)
            least = qMax(least, kColumns[c].width);
        int whole = least;
        for (int r = 0; r < m_packageRows->rowCount(); ++r) {
            const QString text = m_packageRows->index(r, c).data().toString();
            whole = qMax(whole, cellFont.horizontalAdvance(text) + cellMargin);
            for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                least = qMax(least, cellFont.horizontalAdvance(word) + cellMargin);
        }
        floor[c] = kColumns[c].wraps ? least : whole;
        line[c] = whole;
    }
    // The room of the grid inside the fixed window, a vertical scroll bar kept
    // free so that it never pushes the last column out of sight.
    const int room = width() - 2 * grid->frameWidth() - st->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    QList<int> widths = floor;
    // The name gives way first, down to its longest word; the other wrapping
    // columns then get room up to one line each, the shortest first, so that
    // as many as can be are read on one line; the name takes what is left.
    const int nameLeast = widths[kNameColumn];
    int used = 0;
    QList<int> growing;
    for (int c = 0; c < columns; ++c) {
        used += c == kNameColumn ? 0 : widths[c];
        if (c != kNameColumn && kColumns[c].wraps)
            growing << c;
    }
    std::stable_sort(growing.begin(), growing.end(),
                     [&](int a, int b) { return line[a] - widths[a] < line[b] - widths[b]; });
    for (int c : std::as_const(growing)) {
        const int spare = room - used - nameLeast;
        if (spare <= 0)
            break;
        const int more = qMin(spare, line[c] - widths[c]);
        if (more > 0) {
            widths[c] += more;
            used += more;
        }
    }
    widths[kNameColumn] = qMax(nameLeast, room - used);
    grid->setWordWrap(true);
    for (int c = 0; c < columns; ++c)
        grid->setColumnWidth(c, widths[c]);
    grid->resizeRowsToContents();
}

void BranchMergeDialog::loadBranch()
{
    if (!m_merge.replace(m_headParentId))
        return;
    // The window stays matched with the same branch, read anew.
    openOwnConnection();
}

void BranchMergeDialog::closeWindow() { close(); }

void BranchMergeDialog::done(int result)
{
    closeOwnConnection();
    QDialog::done(result);
}

void BranchMergeDialog::closeOwnConnection()
{
    if (m_closed)
        return;
    m_closed = true;
    m_connection.disconnect();
    // The main window reads again what the merge may have changed.
    emit closed();
}

} // namespace qira
