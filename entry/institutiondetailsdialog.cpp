#include "entry/institutiondetailsdialog.h"
#include "entry/newbranchdialog.h"
#include "entry/linklabel.h"
#include "entry/orgselector.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/settings.h"
#include "data/dm.h"
#include "entry/model/sectionmodel.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QScreen>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

namespace qira {

namespace {

// The fields whose typing filter takes digits and blanks only.
bool isCodeField(const QString &name)
{
    static const QStringList codes{QStringLiteral("INN"), QStringLiteral("KPP"), QStringLiteral("OGRN"),
                                   QStringLiteral("OKPO"), QStringLiteral("OKOPF"), QStringLiteral("OKATO")};
    return codes.contains(name);
}

bool isPhoneField(const QString &name)
{
    return name == QLatin1String("Leader_Tel") || name == QLatin1String("Responsible_Tel");
}

// The five pick lists that only a head organisation edits.
const QStringList &headOnlyColumns()
{
    static const QStringList columns{QStringLiteral("OKOGU"), QStringLiteral("OKFS"), QStringLiteral("VID_OU"),
                                     QStringLiteral("KAT_OU"), QStringLiteral("TYPE_OU")};
    return columns;
}

constexpr int kNameFullMax = 500;

bool isEmptyValue(const QVariant &v) { return v.isNull() || !v.isValid() || v.toString().isEmpty(); }

// Whether a field holds what is stored: an empty text is the same as NULL, a
// code compares as a number.
bool sameValue(DetailColumn::Kind kind, const QVariant &a, const QVariant &b)
{
    if (isEmptyValue(a) || isEmptyValue(b))
        return isEmptyValue(a) && isEmptyValue(b);
    switch (kind) {
    case DetailColumn::Integer:
        return a.toLongLong() == b.toLongLong();
    case DetailColumn::Date:
        return a.toDate() == b.toDate();
    case DetailColumn::Text:
        break;
    }
    return a.toString() == b.toString();
}

} // namespace

DateField::DateField(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    setMaxLength(10);
    m_button = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    m_button->setObjectName(QStringLiteral("DataCalendar"));
    m_button->setToolTip(QStringLiteral("Календарь"));
    connect(m_button, &QAction::triggered, this, &DateField::showCalendar);
}

QDate DateField::date() const
{
    // Day and month with or without their leading zero, the year in full.
    const QString typed = text().trimmed();
    static const QRegularExpression shape(QStringLiteral("^\\d{1,2}\\.\\d{1,2}\\.\\d{4}$"));
    if (!shape.match(typed).hasMatch())
        return QDate();
    return QDate::fromString(typed, QStringLiteral("d.M.yyyy"));
}

void DateField::setDate(const QDate &date) { setText(date.isValid() ? date.toString(displayFormat()) : QString()); }

QCalendarWidget *DateField::calendar() const { return m_popup && m_popup->isVisible() ? m_calendar : nullptr; }

void DateField::showCalendar()
{
    if (!m_popup) {
        m_popup = new QWidget(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("DataCalendarPopup"));
        auto *layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(0, 0, 0, 0);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setObjectName(QStringLiteral("DataCalendarView"));
        m_calendar->setGridVisible(true);
        layout->addWidget(m_calendar);
        // A click on a day, or Enter on the selected one, takes it; Escape or a
        // click elsewhere closes the calendar and changes nothing.
        auto take = [this](QDate day) {
            m_popup->hide();
            setDate(day);
            emit dateChosen();
        };
        connect(m_calendar, &QCalendarWidget::activated, this, take);
        connect(m_calendar, &QCalendarWidget::clicked, this, take);
    }
    // The stored (or typed) date, else today: never some far-off first page.
    const QDate at = date().isValid() ? date() : QDate::currentDate();
    m_calendar->setSelectedDate(at);
    m_calendar->setCurrentPage(at.year(), at.month());
    m_popup->adjustSize();
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        if (pos.y() + m_popup->height() > room.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        pos.setX(qBound(room.left(), pos.x(), qMax(room.left(), room.right() - m_popup->width())));
    }
    m_popup->move(pos);
    m_popup->show();
    m_calendar->setFocus();
}

void DateField::keyPressEvent(QKeyEvent *event)
{
    // The keys that open a date edit's calendar.
    if (event->key() == Qt::Key_F4 ||
        ((event->key() == Qt::Key_Down) && (event->modifiers() & Qt::AltModifier))) {
        showCalendar();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

QString InstitutionDetailsDialog::nameEmptyText()
{
    return QStringLiteral("Наименование образовательной организации не введено.\r\n"
                          "Введите наименование образовательной организации.");
}

QString InstitutionDetailsDialog::branchRefusedText()
{
    auto contact = [](const QString &value, const char *key) {
        return value.isEmpty() ? QStringLiteral("не задан (параметр %1 в файле настроек %2)")
                                     .arg(QString::fromLatin1(key), QString::fromLatin1(Settings::kFileName))
                               : value;
    };
    return QStringLiteral("Запрещено добавление (удаление) филиала(ов).\r\n"
                          "Телефон службы поддержки: %1\r\n"
                          "Электронная почта службы поддержки: %2")
        .arg(contact(Settings::supportPhone(), Settings::kSupportPhone),
             contact(Settings::supportEMail(), Settings::kSupportEMail));
}

QString InstitutionDetailsDialog::dateWrongText(const QString &typed)
{
    return QStringLiteral("Дата составления документа \"%1\" введена неверно.\r\n"
                          "Введите дату в виде ДД.ММ.ГГГГ, например 01.10.2019, или очистите поле.")
        .arg(typed.trimmed());
}

bool InstitutionDetailsDialog::keyAccepted(const QString &fieldName, QChar c)
{
    const bool code = isCodeField(fieldName);
    const bool phone = isPhoneField(fieldName);
    if (!code && !phone)
        return true;
    if ((c >= u'0' && c <= u'9') || c == u' ' || c == QChar(0x08))
        return true;
    return phone && (c == u'(' || c == u')' || c == u'-');
}

InstitutionDetailsDialog::InstitutionDetailsDialog(Database &db, std::function<std::optional<Institution>()> mainCurrent,
                                                   QWidget *parent)
    : QDialog(parent), m_db(db), m_mainCurrent(std::move(mainCurrent))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("institutionDetails"));
    setWindowTitle(QStringLiteral("Реквизиты"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setIconSize(QSize(24, 24));
    addBranchAction =
        toolBar->addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Добавить филиал"));
    addBranchAction->setObjectName(QStringLiteral("addBranchAction"));
    closeAction =
        toolBar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Выйти"));
    closeAction->setObjectName(QStringLiteral("closeAction"));
    connect(addBranchAction, &QAction::triggered, this, [this] { guard([&] { askNewBranch(); }); });
    connect(closeAction, &QAction::triggered, this, [this] { closeWindow(); });
    layout->addWidget(toolBar);

    auto *selectorPanel = new QFrame(this);
    selectorPanel->setFrameShape(QFrame::StyledPanel);
    auto *selectorLayout = new QHBoxLayout(selectorPanel);
    selectorLabel = new LinkLabel(QStringLiteral("Выбрать ОО"), selectorPanel);
    selectorLabel->setObjectName(QStringLiteral("selectorLabel"));
    institutionSelector = new OrgSelector(selectorPanel);
    institutionSelector->setObjectName(QStringLiteral("institutionSelector"));
    selectorLayout->addWidget(selectorLabel);
    selectorLayout->addWidget(institutionSelector, 1);
    layout->addWidget(selectorPanel);
    connect(selectorLabel, &LinkLabel::clicked, this, [this] { openSelector(); });
    connect(institutionSelector, &OrgSelector::aboutToPopup, this, [this] { onSelectorAboutToPopup(); });
    connect(institutionSelector, &OrgSelector::institutionChosen, this, [this] { guard([&] { showSelectedDetails(); }); });

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *grid = new QGridLayout(body);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    buildFields(grid);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // The restored width; the window opens maximised.
    resize(1000, 720);
    setWindowState(windowState() | Qt::WindowMaximized);
}

InstitutionDetailsDialog::~InstitutionDetailsDialog() = default;

QLabel *InstitutionDetailsDialog::addLabel(const QString &column, const QString &text)
{
    auto *l = new QLabel(text);
    l->setObjectName(QStringLiteral("label_") + column);
    l->setWordWrap(true);
    l->setMinimumWidth(200);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_labels.insert(column, l);
    return l;
}

QLineEdit *InstitutionDetailsDialog::addLine(const QString &column)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(column);
    if (const std::optional<DetailColumn> c = detailColumn(column); c && c->maxLength > 0)
        edit->setMaxLength(c->maxLength);
    edit->installEventFilter(this);
    m_fields.insert(column, edit);
    return edit;
}

QPlainTextEdit *InstitutionDetailsDialog::addMemo(const QString &column, int maxLength)
{
    auto *memo = new QPlainTextEdit;
    memo->setObjectName(column);
    memo->setTabChangesFocus(true);
    memo->installEventFilter(this);
    // The memo holds no more than its column: what goes beyond (a paste) is cut off.
    connect(memo, &QPlainTextEdit::textChanged, this, [memo, maxLength] {
        const QString text = memo->toPlainText();
        if (text.size() <= maxLength)
            return;
        const QSignalBlocker block(memo);
        memo->setPlainText(text.left(maxLength));
        memo->moveCursor(QTextCursor::End);
    });
    m_fields.insert(column, memo);
    return memo;
}

QComboBox *InstitutionDetailsDialog::addLookup(const QString &column, DetailLookup lookup)
{
    auto *box = new QComboBox;
    box->setObjectName(column);
    box->setEditable(false); // only a value of the list
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(20);
    m_fields.insert(column, box);
    m_lookupOf.insert(box, lookup);
    // A pick list has no field to leave: a choice is stored at once.
    connect(box, &QComboBox::activated, this, [this] { post(); });
    // A long name cut off in the box can be read in full.
    connect(box, &QComboBox::currentTextChanged, box, &QComboBox::setToolTip);
    return box;
}

void InstitutionDetailsDialog::buildFields(QGridLayout *grid)
{
    int row = 0;
    // A field over the whole width.
    auto wide = [&](const QString &column, const QString &text, QWidget *w) {
        grid->addWidget(addLabel(column, text), row, 0);
        grid->addWidget(w, row, 1, 1, 3);
        ++row;
    };
    // Two fields side by side.
    auto pair = [&](const QString &c1, const QString &t1, QWidget *w1, const QString &c2, const QString &t2,
                    QWidget *w2) {
        grid->addWidget(addLabel(c1, t1), row, 0);
        grid->addWidget(w1, row, 1);
        if (w2) {
            grid->addWidget(addLabel(c2, t2), row, 2);
            grid->addWidget(w2, row, 3);
        }
        ++row;
    };

    NAME = addLine(QStringLiteral("NAME"));
    wide(QStringLiteral("NAME"), QStringLiteral("Наименование образовательной организации"), NAME);
    NAME_FULL = addMemo(QStringLiteral("NAME_FULL"), kNameFullMax);
    NAME_FULL->setFixedHeight(NAME_FULL->fontMetrics().lineSpacing() * 3 + 12);
    wide(QStringLiteral("NAME_FULL"), QStringLiteral("Полное наименование образовательной организации (по уставу)"),
         NAME_FULL);
    POST = addMemo(QStringLiteral("POST"), detailColumn(QStringLiteral("POST"))->maxLength);
    POST->setFixedHeight(POST->fontMetrics().lineSpacing() * 2 + 12);
    wide(QStringLiteral("POST"), QStringLiteral("Почтовый адрес"), POST);

    pair(QStringLiteral("INN"), QStringLiteral("ИНН"), addLine(QStringLiteral("INN")), QStringLiteral("KPP"),
         QStringLiteral("КПП"), addLine(QStringLiteral("KPP")));
    pair(QStringLiteral("OGRN"), QStringLiteral("ОГРН"), addLine(QStringLiteral("OGRN")), QStringLiteral("OKPO"),
         QStringLiteral("ОКПО"), addLine(QStringLiteral("OKPO")));
    // The authorities' names are long: their list gets the whole width.
    OKOGU = addLookup(QStringLiteral("OKOGU"), DetailLookup::Okogu);
    wide(QStringLiteral("OKOGU"), QStringLiteral("Код ведомства по ОКОГУ"), OKOGU);
    OKFS = addLookup(QStringLiteral("OKFS"), DetailLookup::Okfs);
    pair(QStringLiteral("OKFS"), QStringLiteral("Код формы собственности по ОКФС"), OKFS, QString(), QString(),
         nullptr);
    pair(QStringLiteral("OKOPF"), QStringLiteral("Код организационно- правовой формы по ОКОПФ"),
         addLine(QStringLiteral("OKOPF")), QStringLiteral("OKATO"), QStringLiteral("Код территории по ОКТМО"),
         addLine(QStringLiteral("OKATO")));
    VID_OU = addLookup(QStringLiteral("VID_OU"), DetailLookup::Vid);
    KAT_OU = addLookup(QStringLiteral("KAT_OU"), DetailLookup::Kat);
    pair(QStringLiteral("VID_OU"), QStringLiteral("Вид организации"), VID_OU, QStringLiteral("KAT_OU"),
         QStringLiteral("Категория организации"), KAT_OU);
    TYPE_OU = addLookup(QStringLiteral("TYPE_OU"), DetailLookup::Type);
    pair(QStringLiteral("TYPE_OU"), QStringLiteral("Тип организации"), TYPE_OU, QString(), QString(), nullptr);
    pair(QStringLiteral("Leader_Fio"), QStringLiteral("Руководитель организации (Ф.И.О)"),
         addLine(QStringLiteral("Leader_Fio")), QStringLiteral("Leader_Tel"),
         QStringLiteral("Номер контактного телефона руководителя организации"), addLine(QStringLiteral("Leader_Tel")));

    auto *group = new QGroupBox(QStringLiteral("Лицо, ответственное за составление формы"));
    group->setObjectName(QStringLiteral("responsibleGroup"));
    auto *groupGrid = new QGridLayout(group);
    groupGrid->addWidget(addLabel(QStringLiteral("Responsible_Position"), QStringLiteral("Должность")), 0, 0);
    groupGrid->addWidget(addLine(QStringLiteral("Responsible_Position")), 0, 1);
    groupGrid->addWidget(addLabel(QStringLiteral("Responsible_Fio"), QStringLiteral("Ф.И.О.")), 0, 2);
    groupGrid->addWidget(addLine(QStringLiteral("Responsible_Fio")), 0, 3);
    groupGrid->addWidget(addLabel(QStringLiteral("Responsible_Tel"), QStringLiteral("Номер контактного телефона")), 1, 0);
    groupGrid->addWidget(addLine(QStringLiteral("Responsible_Tel")), 1, 1);
    groupGrid->setColumnStretch(1, 1);
    groupGrid->setColumnStretch(3, 1);
    grid->addWidget(group, row++, 0, 1, 4);

    pair(QStringLiteral("Website"), QStringLiteral("Адрес web-сайта"), addLine(QStringLiteral("Website")),
         QStringLiteral("Email"), QStringLiteral("Адрес электронной почты"), addLine(QStringLiteral("Email")));

    Data = new DateField;
    Data->setObjectName(QStringLiteral("Data"));
    Data->setMaximumWidth(Data->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 48);
    Data->installEventFilter(this);
    m_fields.insert(QStringLiteral("Data"), Data);
    // A date chosen in the calendar is stored at once, as a pick list's choice.
    connect(Data, &DateField::dateChosen, this, [this] { post(); });
    pair(QStringLiteral("Data"), QStringLiteral("Дата составления документа"), Data, QString(), QString(), nullptr);

    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(row, 1);
}

void InstitutionDetailsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        reconnectAndRead();
    }
}

void InstitutionDetailsDialog::reconnectAndRead()
{
    setWindowTitle(QStringLiteral("Реквизиты"));
    addBranchAction->setVisible(DbType < 2);
    // The main window's organisation is the one to start on.
    if (m_mainCurrent) {
        if (const std::optional<Institution> current = m_mainCurrent())
            guard([&] { rememberInstitution(current->id); });
    }
    m_loaded.reset();
    m_stored.clear();
    m_shownValues.clear();
    if (m_db.isConnected())
        m_db.disconnect();
    guard(
        [&] {
            DataModule::connectDatabase(m_db);
            m_lookups.clear();
            for (DetailLookup l : {DetailLookup::Okogu, DetailLookup::Okfs, DetailLookup::Vid, DetailLookup::Kat,
                                   DetailLookup::Type})
                m_lookups.insert(int(l), loadLookup(m_db, l));
            m_institutions = loadInstitutions(m_db);
            institutionSelector->setInstitutions(m_institutions);
            const int at = locateInstitution(m_institutions, readRememberedInst());
            if (at >= 0)
                institutionSelector->setCurrentId(m_institutions.at(at).id);
        },
        connectErrorPrefix(), MsgIcon::Warning);
    guard([&] { showSelectedDetails(); });
}

std::optional<Institution> InstitutionDetailsDialog::selectedInstitution() const
{
    const std::optional<int> id = institutionSelector->currentId();
    if (!id)
        return std::nullopt;
    for (const Institution &inst : m_institutions)
        if (inst.id == *id)
            return inst;
    return std::nullopt;
}

bool InstitutionDetailsDialog::selectInstitution(int id)
{
    if (!post())
        return false;
    if (!institutionSelector->setCurrentId(id))
        return false;
    guard([&] { showSelectedDetails(); });
    return true;
}

void InstitutionDetailsDialog::fillLookup(QComboBox *box, const QVariant &value)
{
    const QSignalBlocker block(box);
    box->clear();
    const QList<LookupItem> items = m_lookups.value(int(m_lookupOf.value(box)));
    int at = -1;
    for (const LookupItem &item : items) {
        if (!isEmptyValue(value) && item.code.toString() == value.toString())
            at = box->count();
        box->addItem(item.text, item.code);
    }
    // A code the list does not offer (not selected, or unknown) stays as stored
    // and says so, rather than vanish from the organisation's details.
    if (at < 0 && !isEmptyValue(value)) {
        at = box->count();
        box->addItem(QStringLiteral("%1 (нет в справочнике)").arg(value.toString()), value);
    }
    box->setCurrentIndex(at);
    box->setToolTip(box->currentText());
}

void InstitutionDetailsDialog::setFieldValue(const QString &column, const QVariant &value)
{
    QWidget *w = field(column);
    if (auto *date = qobject_cast<DateField *>(w)) {
        date->setDate(value.toDate());
    } else if (auto *line = qobject_cast<QLineEdit *>(w)) {
        line->setText(isEmptyValue(value) ? QString() : value.toString());
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
        const QSignalBlocker block(memo);
        memo->setPlainText(isEmptyValue(value) ? QString() : value.toString());
    } else if (auto *box = qobject_cast<QComboBox *>(w)) {
        fillLookup(box, value);
    }
}

QVariant InstitutionDetailsDialog::fieldValue(const QString &column) const
{
    QWidget *w = field(column);
    if (auto *date = qobject_cast<DateField *>(w))
        return date->date().isValid() ? QVariant(date->date()) : QVariant();
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
        return memo->toPlainText();
    if (auto *box = qobject_cast<QComboBox *>(w))
        return box->currentIndex() < 0 ? QVariant() : box->currentData();
    return QVariant();
}

void InstitutionDetailsDialog::showSelectedDetails()
{
    m_loaded.reset();
    m_stored.clear();
    m_shownValues.clear();
    const std::optional<Institution> inst = selectedInstitution();
    std::optional<QVariantMap> values;
    if (inst && m_db.isConnected()) {
        // Taken before the read: a change another window commits meanwhile
        // counts as one made after it.
        m_readVersion = m_db.dataVersion();
        values = loadInstitutionDetails(m_db, inst->id);
    }
    m_loading = true;
    for (const DetailColumn &c : detailColumns()) {
        setFieldValue(c.name, values ? values->value(c.name) : QVariant());
        m_shownValues.insert(c.name, fieldValue(c.name));
    }
    m_loading = false;
    if (values) {
        m_loaded = inst->id;
        m_stored = *values;
    }
    // A head organisation keeps the name of the organisation list and sets its
    // classification; a branch is named here and takes its head's classification.
    const bool head = values && inst->isHead();
    const bool branch = values && !inst->isHead();
    for (const DetailColumn &c : detailColumns()) {
        bool enabled = bool(values);
        if (c.name == QLatin1String("NAME"))
            enabled = branch;
        else if (headOnlyColumns().contains(c.name))
            enabled = head;
        field(c.name)->setEnabled(enabled);
        if (QLabel *l = label(c.name))
            l->setEnabled(enabled);
    }
}

bool InstitutionDetailsDialog::post()
{
    // A message of a refused store takes the focus from a field: that is no
    // second store.
    if (!m_loaded || m_loading || m_posting)
        return true;
    m_posting = true;
    const auto posted = qScopeGuard([this] { m_posting = false; });
    // Whichever way the clerk leaves (the field, another organisation, "Добавить
    // филиал", "Выйти", the close box), an emptied name is refused and the stored
    // one comes back: an organisation without a name shows blank everywhere.
    const QVariant storedName = m_stored.value(QStringLiteral("NAME"));
    if (NAME->text().trimmed().isEmpty() && !sameValue(DetailColumn::Text, NAME->text(), storedName)) {
        NAME->setText(isEmptyValue(storedName) ? QString() : storedName.toString());
        showError(nameEmptyText());
        return false;
    }
    // A date mistyped stays as typed, to be put right; nothing is stored meanwhile.
    if (!Data->holdsDate()) {
        showError(dateWrongText(Data->text()));
        return false;
    }
    Data->setDate(Data->date()); // shown as it is kept: 3.9.2019 reads 03.09.2019
    // Only what the clerk changed: a field still showing what it showed when
    // read writes nothing, though the stored value may be longer than the field
    // takes or hold line breaks the memo shows otherwise.
    QVariantMap changed;
    for (const DetailColumn &c : detailColumns()) {
        const QVariant now = fieldValue(c.name);
        if (!sameValue(c.kind, now, m_shownValues.value(c.name)))
            changed.insert(c.name, now);
    }
    if (changed.isEmpty())
        return true;
    const int id = *m_loaded;
    bool outdated = false;
    QStringList changedElsewhere;
    const bool saved = guard([&] {
        if (!m_db.isConnected())
            throw DbError(QStringLiteral("нет подключения к базе данных"));
        Database &db = m_db;
        // Another window committed since the details were read: what the clerk
        // typed may only replace the value the clerk saw. A field whose stored
        // value changed meanwhile keeps the other window's value.
        if (db.dataVersion() != m_readVersion) {
            outdated = true;
            if (const std::optional<QVariantMap> now = loadInstitutionDetails(db, id)) {
                for (auto it = changed.begin(); it != changed.end();) {
                    const std::optional<DetailColumn> column = detailColumn(it.key());
                    if (!column || !sameValue(column->kind, now->value(it.key()), m_stored.value(it.key()))) {
                        changedElsewhere << it.key();
                        it = changed.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
        if (!changed.isEmpty())
            saveInstitutionDetails(db, id, changed);
    }, QStringLiteral("Реквизиты не сохранены"));
    if (!saved)
        return false;
    if (outdated) {
        // Every field shows what is stored now: the clerk's values just stored
        // and the other window's everywhere else.
        guard([&] { showSelectedDetails(); });
        // The selector shows the name stored now, whichever window gave it.
        const QString name = m_stored.value(QStringLiteral("NAME")).toString();
        for (Institution &inst : m_institutions)
            if (m_loaded && inst.id == id && inst.name != name) {
                inst.name = name;
                institutionSelector->setInstitutions(m_institutions);
                break;
            }
        if (!changedElsewhere.isEmpty()) {
            showWarning(entry::SectionModel::rowChangedText());
            return false;
        }
        return true;
    }
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        m_stored.insert(it.key(), it.value());
        m_shownValues.insert(it.key(), it.value());
    }
    if (changed.contains(QStringLiteral("NAME"))) {
        // The selector shows the new name.
        for (Institution &inst : m_institutions)
            if (inst.id == id)
                inst.name = changed.value(QStringLiteral("NAME")).toString();
        institutionSelector->setInstitutions(m_institutions);
    }
    return true;
}

void InstitutionDetailsDialog::storeField(QWidget *field)
{
    if (!m_loaded || m_loading || m_inCheckBrowse)
        return;
    Q_UNUSED(field); // every field is checked and stored alike (post)
    m_inCheckBrowse = true;
    post();
    m_inCheckBrowse = false;
}

bool InstitutionDetailsDialog::dropsKey(QWidget *field, QKeyEvent *event)
{
    const int key = event->key();
    if ((field == NAME_FULL || field == POST) && (key == Qt::Key_Return || key == Qt::Key_Enter))
        return true; // these memos stay one paragraph
    const QString text = event->text();
    if (text.isEmpty() || event->modifiers().testAnyFlags(Qt::ControlModifier | Qt::AltModifier))
        return false; // no character: moves, deletions, shortcuts
    for (QChar c : text)
        if (c.isPrint() && !keyAccepted(field->objectName(), c))
            return true;
    return false;
}

bool InstitutionDetailsDialog::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (w && m_fields.value(w->objectName()) == w) {
        if (event->type() == QEvent::KeyPress && dropsKey(w, static_cast<QKeyEvent *>(event)))
            return true;
        // The clerk leaves a field for another one; a message box or another
        // program taking the focus for a while is no leaving.
        if (event->type() == QEvent::FocusOut && !m_closed) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                storeField(w);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void InstitutionDetailsDialog::onSelectorAboutToPopup()
{
    // What was typed belongs to the organisation shown: it is stored before
    // another can be chosen, and when it cannot be, the choice stays shut.
    if (!post())
        institutionSelector->keepClosed();
}

void InstitutionDetailsDialog::openSelector() { institutionSelector->showPopup(); }

void InstitutionDetailsDialog::askNewBranch()
{
    if (DbType == 0) {
        showWarning(branchRefusedText());
        return;
    }
    if (!post())
        return;
    auto *dialog = new NewBranchDialog(this);
    dialog->exec(); // frees itself when closed
}

int InstitutionDetailsDialog::addBranch(const QString &name)
{
    if (!m_db.isConnected())
        throw DbError(QStringLiteral("нет подключения к базе данных"));
    const std::optional<Institution> selected = selectedInstitution();
    const int id = qira::addBranch(m_db, selected ? selected->parentId : 0, name);
    reconnectAndRead();
    selectInstitution(id);
    return id;
}

void InstitutionDetailsDialog::closeWindow() { close(); }

void InstitutionDetailsDialog::done(int r)
{
    // Closing stores the last field first; a refused store keeps the window
    // open with what was typed.
    if (!post())
        return;
    m_closed = true;
    QDialog::done(r);
    emit closed();
}


} // namespace qira
