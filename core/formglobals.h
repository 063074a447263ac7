#pragma once
// The identity of the form and the state every part of the program reads: set by
// the main window when it is shown and when it reconnects.

#include <QString>

namespace qira {

// The form's constants, defined once here. Code without widgets takes the form id
// as a parameter; only the windows read the FormId global below.
constexpr int kFormId = 2306;            // ID_FORM of the form in every table
constexpr int kFirstValueColumn = 3;     // T_DATA value columns run GR3 …
constexpr int kLastValueColumn = 63;     // … GR63
constexpr int kFirstCheckGroup = 0;      // check groups of the control ratios, 0 …
constexpr int kLastCheckGroup = 29;      // … 29

extern int FormId;            // 2306, ID_FORM of the form in every table
extern QString FormCode;      // "0714380_2019_P", the form template code
extern QString ProgramTitle;  // "QIRA-1 (на 1 октября 2019 г.)"
extern int DbType;            // T_TYPE_DB.TYPE_DB, read at every reconnection
extern int CurrentStudyForm;         // form of study of the visible section

// The values the main window assigns when it is first shown.
inline int formIdValue() { return kFormId; }
inline QString formCodeValue() { return QStringLiteral("0714380_2019_P"); }
inline QString programTitleValue() { return QStringLiteral("QIRA-1 (на 1 октября 2019 г.)"); }
inline QString mainWindowCaption() { return QStringLiteral("Форма № QIRA-1 (на 1 октября 2019 г.)"); }

// Sets FormId, FormCode and ProgramTitle to the values above: what the main
// window does when it is first shown, and the developer tools before they read
// a database, so that both work on the same form.
void setFormIdentity();

// Makes ',' the decimal separator of every number the program turns into text.
void useDecimalComma();

} // namespace qira
