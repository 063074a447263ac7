#pragma once
// The identity of the form and the state every part of the program reads: set by
// the main window when it is shown and when it reconnects.

#include <QString>

namespace qira {

extern int FormId;            // 2306, ID_FORM of the form in every table
extern QString FormCode;      // "0714380_2019_P", the form template code
extern QString ProgramTitle;  // "QIRA-1 (на 1 октября 2019 г.)"
extern int DbType;            // T_TYPE_DB.TYPE_DB, read at every reconnection
extern int CurrentVo;         // form of study of the visible section

// Values that FormShow assigns.
inline int formIdValue() { return 2306; }
inline QString formCodeValue() { return QStringLiteral("0714380_2019_P"); }
inline QString programTitleValue() { return QStringLiteral("QIRA-1 (на 1 октября 2019 г.)"); }
inline QString mainWindowCaption() { return QStringLiteral("Форма № QIRA-1 (на 1 октября 2019 г.)"); }

// Makes ',' the decimal separator of every number the program turns into text.
void useDecimalComma();

} // namespace qira
