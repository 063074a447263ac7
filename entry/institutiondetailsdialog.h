#pragma once
// The details window "Реквизиты": the details of one organisation at a time,
// chosen in a selector of its own, and the command that adds a branch.
//
// Every field the clerk changed is stored when the clerk leaves it (a pick list
// when a value is chosen), in one transaction; an untouched one is never written; a refused store keeps what was typed in the
// field and says why. The window works on the shared connection: it reconnects
// it when it opens, and the main window reconnects and reloads its section when
// this window closes.

#include "data/institutiondetails.h"
#include "data/institutions.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <QVariantMap>
#include <functional>
#include <optional>

class QAction;
class QCalendarWidget;
class QComboBox;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;

namespace qira {

class Database;
class OrgSelector;
class LinkLabel;

// The date of the document: typed as dd.MM.yyyy, chosen in a calendar (the
// button at its right end, Alt+Down or F4), or cleared for no date. The text is
// whatever was typed until the owner checks it, so a mistyped date is never
// lost or silently replaced.
class DateField : public QLineEdit {
    Q_OBJECT
public:
    explicit DateField(QWidget *parent = nullptr);

    static QString displayFormat() { return QStringLiteral("dd.MM.yyyy"); }
    // No text but blanks: no date.
    bool isBlank() const { return text().trimmed().isEmpty(); }
    // The date the text names; invalid when blank or when it names no date.
    QDate date() const;
    // Blank or a date.
    bool holdsDate() const { return isBlank() || date().isValid(); }
    // Shows the date, or nothing for an invalid one.
    void setDate(const QDate &date);

    // Opens the calendar on the date shown, or on today when none is.
    void showCalendar();
    // The calendar while it is open, else nullptr.
    QCalendarWidget *calendar() const;
    QAction *calendarButton() const { return m_button; }

signals:
    // A date was chosen in the calendar and is shown now.
    void dateChosen();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QAction *m_button = nullptr;
    QWidget *m_popup = nullptr;
    QCalendarWidget *m_calendar = nullptr;
};

class InstitutionDetailsDialog : public QDialog {
    Q_OBJECT
public:
    // The window works on db, the shared connection; mainCurrent gives the main
    // window's current organisation, the one the window starts on.
    InstitutionDetailsDialog(Database &db, std::function<std::optional<Institution>()> mainCurrent,
                             QWidget *parent = nullptr);
    ~InstitutionDetailsDialog() override;

    static QString nameEmptyText();
    // The refusal of a document date that names no date.
    static QString dateWrongText(const QString &typed);
    // The refusal to add a branch in a database that may not have new ones,
    // with the support contacts from the settings file.
    static QString branchRefusedText();
    // Characters a field with a typing filter accepts; every character for a
    // field without one.
    static bool keyAccepted(const QString &fieldName, QChar c);

    // Opening: reconnects the shared connection and reads the lists; a failure
    // is shown as a warning and the window stays open.
    void reconnectAndRead();
    // The organisation chosen: its details into the fields, the fields enabled
    // for a head organisation or a branch.
    void showSelectedDetails();
    // Leaving a field: what was typed is stored (post).
    void storeField(QWidget *field);
    // Stores the fields the clerk changed. False, after telling
    // why, when the store was refused: an emptied name (the stored name comes
    // back), a document date that names no date, or a refusal of the database;
    // the other fields keep what was typed.
    bool post();
    void openSelector();
    void askNewBranch();
    void closeWindow();

    // Adds a branch named name under the head organisation of the organisation
    // selected, then opens again and selects it. Throws DbError (nothing added).
    int addBranch(const QString &name);

    // The organisation whose details are shown.
    std::optional<Institution> selectedInstitution() const;
    // Chooses an organisation as the selector does (false when it is not listed).
    bool selectInstitution(int id);

    // A field (or pick list) by its column name; its label.
    QWidget *field(const QString &column) const { return m_fields.value(column); }
    QLabel *label(const QString &column) const { return m_labels.value(column); }
    // The value a field holds now, as it would be stored.
    QVariant fieldValue(const QString &column) const;

    QToolBar *toolBar = nullptr;
    QAction *addBranchAction = nullptr;
    QAction *closeAction = nullptr;
    LinkLabel *selectorLabel = nullptr; // "Выбрать ОО"
    OrgSelector *institutionSelector = nullptr;

    QLineEdit *NAME = nullptr;
    QPlainTextEdit *NAME_FULL = nullptr;
    QPlainTextEdit *POST = nullptr;
    QComboBox *OKOGU = nullptr;
    QComboBox *OKFS = nullptr;
    QComboBox *VID_OU = nullptr;
    QComboBox *KAT_OU = nullptr;
    QComboBox *TYPE_OU = nullptr;
    DateField *Data = nullptr;

public slots:
    void done(int r) override;

signals:
    // The window has closed: the shared connection and what it shows are to be
    // read again.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildFields(QGridLayout *grid);
    QLineEdit *addLine(const QString &column);
    QPlainTextEdit *addMemo(const QString &column, int maxLength);
    QComboBox *addLookup(const QString &column, DetailLookup lookup);
    QLabel *addLabel(const QString &column, const QString &text);
    void setFieldValue(const QString &column, const QVariant &value);
    void fillLookup(QComboBox *box, const QVariant &value);
    // True when the key event is to be dropped (dropsKey).
    bool dropsKey(QWidget *field, QKeyEvent *event);
    void onSelectorAboutToPopup();

    Database &m_db;
    std::function<std::optional<Institution>()> m_mainCurrent;
    QHash<QString, QWidget *> m_fields;
    QHash<QString, QLabel *> m_labels;
    QHash<QComboBox *, DetailLookup> m_lookupOf;
    QHash<int, QList<LookupItem>> m_lookups; // by DetailLookup
    QList<Institution> m_institutions;
    std::optional<int> m_loaded; // the organisation whose details the fields hold
    QVariantMap m_stored;        // its details as stored
    qint64 m_readVersion = -1;   // the connection's data_version when they were read
    // What each field showed when the details were read (or last stored): a
    // field still showing it was not changed by the clerk and is not written,
    // even where it cannot show the stored value exactly (a value longer than
    // the field takes, a memo's CR LF).
    QVariantMap m_shownValues;
    bool m_shown = false;
    bool m_loading = false;
    bool m_inCheckBrowse = false;
    bool m_posting = false;
    bool m_closed = false;
};

} // namespace qira
