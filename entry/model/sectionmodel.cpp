#include "entry/model/sectionmodel.h"

#include "core/messages.h"
#include "data/database.h"
#include "data/datarows.h"
#include "data/schema.h"
#include "entry/model/derivedtotals.h"

#include <QSqlQuery>

namespace qira::entry {

namespace {

constexpr int kFirstGr = 3;
constexpr int kLastGr = 63;

int grOf(const QString &field)
{
    if (!field.startsWith(QLatin1String("GR")))
        return 0;
    bool ok = false;
    const int n = field.mid(2).toInt(&ok);
    return ok && n >= kFirstGr && n <= kLastGr ? n : 0;
}

const QString &selectRowsSql()
{
    static const QString s = QStringLiteral("SELECT ID_ROW, DIC_VAL, %1 FROM T_DATA\n"
                                            "WHERE ID = ? AND ID_FORM = ? AND ID_VO = ? AND ID_SECTION = ? AND %2\n"
                                            "ORDER BY ID_ROW, DIC_VAL")
                                 .arg(valueColumns().join(QStringLiteral(", ")));
    return s;
}

} // namespace

SectionModel::SectionModel(Database &db, QObject *parent) : QAbstractTableModel(parent), m_db(db)
{
    connect(&db.events(), &DatabaseEvents::aboutToDisconnect, this, &SectionModel::clear);
    connect(&db.events(), &DatabaseEvents::connected, this, &SectionModel::reconnected);
}

void SectionModel::reconnected()
{
    // The file may be another one now (a restored backup): read what it holds,
    // but leave creating rows to the next load of the page, which knows whether
    // the organisation is still there.
    beginResetModel();
    try {
        load(false);
    } catch (const DbError &e) {
        m_columns.clear();
        m_rows.clear();
        m_blocked.clear();
        m_frozen = 0;
        endResetModel();
        showError(e.text());
        return;
    }
    endResetModel();
}

SectionModel::~SectionModel() = default;

void SectionModel::setView(const SectionView &view)
{
    beginResetModel();
    m_view = view;
    try {
        load(true);
    } catch (...) {
        m_columns.clear();
        m_rows.clear();
        m_blocked.clear();
        m_frozen = 0;
        endResetModel();
        throw;
    }
    endResetModel();
}

void SectionModel::reload()
{
    try {
        setView(m_view);
    } catch (const DbError &e) {
        showError(e.text());
    }
}

void SectionModel::clear()
{
    beginResetModel();
    m_columns.clear();
    m_rows.clear();
    m_blocked.clear();
    m_frozen = 0;
    endResetModel();
}

void SectionModel::load(bool createRows)
{
    m_columns.clear();
    m_rows.clear();
    m_blocked.clear();
    m_frozen = 0;
    m_readVersion = -1;
    if (m_view.section <= 0)
        return;
    // Taken before the rows are read: a change committed while they are read
    // then counts as one made after, and its cells are compared before a write.
    m_readVersion = m_db.dataVersion();
    buildColumns();
    readRows(createRows);
    if (m_view.grid == GridKind::Section && !isSpecialitySection(m_view.section))
        m_blocked = cellReadOnly(m_db, m_view.form, m_view.section);
}

void SectionModel::buildColumns()
{
    const SectionView &v = m_view;
    if (v.grid != GridKind::SpecialityRows) {
        for (const ColumnDesc &d : columnsOf(m_db, v.form, v.section, v.grid == GridKind::Appendix)) {
            Column c;
            c.desc = d;
            c.gr = d.heading ? 0 : grOf(d.field);
            c.displayDecimals = decimalsOfFormat(d.displayFormat);
            c.editDecimals = decimalsOfFormat(d.editFormat);
            if (d.heading)
                m_frozen = d.number; // every column up to the last heading one stays in place
            m_columns.append(c);
        }
        return;
    }

    // A row page: the speciality, then the section's value columns with the
    // titles the description gives them and the formats of the row pages.
    if (specialityRowOfPage(v.section, v.page) == 0)
        return;
    QHash<QString, ColumnDesc> described;
    for (const ColumnDesc &d : columnsOf(m_db, v.form, v.section, false))
        described.insert(d.field, d);
    Column name;
    name.desc.number = 1;
    name.desc.heading = true;
    name.desc.title = QStringLiteral("Наименование");
    name.desc.width = 300;
    name.desc.field = QStringLiteral("Dic_Val_Name");
    name.desc.alignment = 1;
    m_columns.append(name);
    m_frozen = 1;
    const ColumnRange range = specialityValueColumns(v.section);
    for (int gr = range.first; gr <= range.last; ++gr) {
        Column c;
        const QString field = QStringLiteral("GR%1").arg(gr);
        c.desc = described.value(field);
        c.desc.number = int(m_columns.size()) + 1;
        c.desc.heading = false;
        c.desc.field = field;
        if (c.desc.title.isEmpty())
            c.desc.title = QStringLiteral("Графа %1").arg(gr);
        if (c.desc.width <= 0)
            c.desc.width = 80;
        c.desc.alignment = 3;
        c.desc.displayFormat = c.desc.editFormat = specialityRowFormat(gr);
        c.gr = gr;
        c.displayDecimals = c.editDecimals = decimalsOfFormat(c.desc.editFormat);
        m_columns.append(c);
    }
}

void SectionModel::readRows(bool createRows)
{
    const SectionView &v = m_view;
    QVariantList params = {v.inst, v.form, v.vo, v.section};
    QString filter;
    QHash<int, QString> names;
    QHash<int, QString> displays;

    if (v.grid == GridKind::SpecialityRows) {
        const int row = specialityRowOfPage(v.section, v.page);
        if (row == 0)
            return;
        filter = QStringLiteral("ID_ROW = ? AND DIC_VAL <> 0");
        params << row;
        for (const auto &[id, text] : classifierNames(m_db, classifierFor(v.section, v.page)))
            names.insert(id, text);
    } else {
        if (createRows)
            addRecord(m_db, v.inst, v.form, v.vo, v.section);
        const RowLimits limits = rowLimits(m_db, v.form, v.section);
        if (v.grid == GridKind::Appendix) {
            filter = QStringLiteral("ID_ROW >= ? AND DIC_VAL = 0");
            params << limits.numAppendix;
        } else {
            filter = QStringLiteral("ID_ROW <= ? AND DIC_VAL = 0");
            params << limits.num;
        }
        // The row number column shows the printed number of the rows of its own
        // table; the name comes from any row of the section with that number.
        const int wantType = v.grid == GridKind::Appendix ? 2 : 1;
        for (const RowDesc &r : rowsOf(m_db, v.form, v.section)) {
            if (!names.contains(r.number))
                names.insert(r.number, r.name);
            if (r.sectionType == wantType)
                displays.insert(r.number, r.display);
        }
    }

    QSqlQuery q = m_db.exec(selectRowsSql().arg(filter), params);
    while (q.next()) {
        Row r;
        r.number = q.value(0).toInt();
        r.dicVal = q.value(1).toInt();
        r.values.resize(kLastGr - kFirstGr + 1);
        for (int i = 0; i < r.values.size(); ++i)
            r.values[i] = q.value(2 + i).toDouble();
        const int nameKey = v.grid == GridKind::SpecialityRows ? r.dicVal : r.number;
        r.name = names.value(nameKey);
        r.display = displays.value(r.number, QString::number(r.number));
        m_rows.append(r);
    }
}

KeyFilter SectionModel::keyFilter() const { return keyFilterFor(m_view); }

KeyFilter SectionModel::keyFilterFor(const SectionView &view)
{
    // The pages of the speciality sections are laid out by hand, and none of
    // their grids (row pages, totals, appendix) blanks a sign: -4 typed there
    // stores -4.
    if (isSpecialitySection(view.section))
        return KeyFilter::None;
    if (view.section == 1)
        return KeyFilter::SectionOneCodes;
    return KeyFilter::SignsToBlank;
}

int SectionModel::columnWidth(int col) const
{
    return col >= 0 && col < m_columns.size() ? m_columns[col].desc.width : 0;
}

int SectionModel::valueLength(int col) const
{
    if (col < 0 || col >= m_columns.size() || m_columns[col].gr == 0)
        return 0;
    // A minus sign and ten digits (a value of ten characters typed, or one of
    // ten digits given as 1E9), then the decimal separator and the decimals
    // of the display format; an unrounded column may show a separator among
    // its digits.
    const int decimals = m_columns[col].displayDecimals;
    return 1 + 10 + (decimals > 0 ? 1 + decimals : decimals < 0 ? 1 : 0);
}

QString SectionModel::columnField(int col) const
{
    return col >= 0 && col < m_columns.size() ? m_columns[col].desc.field : QString();
}

bool SectionModel::isHeadingColumn(int col) const
{
    return col >= 0 && col < m_columns.size() && m_columns[col].gr == 0;
}

int SectionModel::displayDecimals(int col) const
{
    return col >= 0 && col < m_columns.size() ? m_columns[col].displayDecimals : -1;
}

int SectionModel::editDecimals(int col) const
{
    return col >= 0 && col < m_columns.size() ? m_columns[col].editDecimals : -1;
}

int SectionModel::columnOfField(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].desc.field == field)
            return i;
    return -1;
}

int SectionModel::rowNumber(int row) const { return row >= 0 && row < m_rows.size() ? m_rows[row].number : 0; }

int SectionModel::dicVal(int row) const { return row >= 0 && row < m_rows.size() ? m_rows[row].dicVal : 0; }

int SectionModel::rowOf(int rowNumber, int dicVal) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].number == rowNumber && m_rows[i].dicVal == dicVal)
            return i;
    return -1;
}

double SectionModel::valueAt(int row, int gr) const { return m_rows[row].values[gr - kFirstGr]; }

CellState SectionModel::cellState(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return CellState::Normal;
    const int gr = m_columns[index.column()].gr;
    if (gr == 0)
        return CellState::Normal;
    const int number = m_rows[index.row()].number;
    switch (m_view.grid) {
    case GridKind::SpecialityRows:
        return rowPageCellState(m_view.section, number, gr);
    case GridKind::Appendix:
        return CellState::Normal; // appendix grids never block
    case GridKind::Section:
        break;
    }
    if (isSpecialitySection(m_view.section))
        return totalsCellState(m_view.section, number, gr);
    const BlockedCell cell{number, index.column() + 1};
    for (const BlockedCell &b : m_blocked)
        if (b == cell)
            return CellState::Blocked;
    return CellState::Normal;
}

QString SectionModel::rowMissingText()
{
    return QStringLiteral("Эта запись удалена в другом окне программы, введенное значение не записано.\n"
                          "На странице показаны текущие данные.");
}

QString SectionModel::rowChangedText()
{
    return QStringLiteral("Эта запись изменена в другом окне программы, введенное значение не записано.\n"
                          "На странице показаны текущие данные.");
}

QColor SectionModel::blockedColor() { return QColor(227, 227, 227); }

int SectionModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int SectionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant SectionModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Column &c = m_columns[index.column()];
    const Row &r = m_rows[index.row()];

    if (c.gr == 0) {
        const QString text = c.desc.field == QLatin1String("ID_ROW") ||
                                     c.desc.field == QLatin1String("ID_ROW_NUM_Display")
                                 ? r.display
                                 : r.name;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            return text;
        case Qt::TextAlignmentRole:
            switch (c.desc.alignment) {
            case 2: return int(Qt::AlignHCenter | Qt::AlignVCenter);
            case 3: return int(Qt::AlignRight | Qt::AlignVCenter);
            default: return int(Qt::AlignLeft | Qt::AlignVCenter);
            }
        case CellStateRole:
            return int(CellState::Normal);
        default:
            return {};
        }
    }

    const double value = valueAt(index.row(), c.gr);
    switch (role) {
    case Qt::DisplayRole: {
        const CellState s = cellState(index);
        if (s == CellState::Blocked)
            return QStringLiteral("X");
        return formatValue(value, c.displayDecimals);
    }
    case Qt::EditRole:
        return formatValue(value, c.editDecimals);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole: {
        const CellState s = cellState(index);
        if (s == CellState::Blocked || s == CellState::Greyed)
            return blockedColor();
        return {};
    }
    case CellStateRole:
        return int(cellState(index));
    case ValueRole:
        return value;
    default:
        return {};
    }
}

QVariant SectionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_columns.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_columns[section].desc.title;
        return {};
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags SectionModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_columns[index.column()].gr != 0 && !isLocked(cellState(index)))
        f |= Qt::ItemIsEditable;
    return f;
}

bool SectionModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    if (!(flags(index) & Qt::ItemIsEditable))
        return false;
    const Column &c = m_columns[index.column()];
    const TypedValue typed = applyTypingRule(value.toString(), c.editDecimals);
    if (typed.status != TypedValue::Stored) {
        showError(typed.message());
        return false;
    }
    Row &r = m_rows[index.row()];
    const DataKey key{m_view.inst, m_view.form, m_view.vo, m_view.section, r.number, r.dicVal};
    bool outdated = false;
    try {
        // Another window committed since the page was read: the typed value
        // may only replace the value the clerk saw. A change elsewhere on the
        // page (or only in the protocol) does not stand in its way.
        if (m_db.dataVersion() != m_readVersion) {
            const std::optional<double> now = readCell(m_db, key, c.desc.field);
            if (!now) {
                emit rowMissing();
                return false;
            }
            if (*now != r.values[c.gr - kFirstGr]) {
                emit rowChanged();
                return false;
            }
            outdated = true;
        }
        // A speciality row feeds the derived totals: a value that would carry a
        // total out of the range the package's numbers can hold is refused
        // before anything is written, and the message names that total.
        if (const int total = totalOutOfRange(m_db, key, c.desc.field, typed.value)) {
            showError(totalOutOfRangeText(m_db, m_view.form, m_view.section, total, c.desc.title));
            return false;
        }
        // One bound UPDATE of this one cell, found by its six key columns;
        // a row that is gone meanwhile is refused, never created.
        writeCell(m_db, key, c.desc.field, typed.value);
    } catch (const DataRowMissing &) {
        // Another copy of the program deleted the row after this one read it:
        // the page that shows it has to be read again, and says so.
        emit rowMissing();
        return false;
    } catch (const DbError &e) {
        showError(e.text());
        return false;
    }
    r.values[c.gr - kFirstGr] = typed.value;
    emit dataChanged(index, index);
    emit valueStored(r.number, r.dicVal, c.desc.field, typed.value);
    if (outdated)
        emit pageOutdated();
    return true;
}

} // namespace qira::entry
