#include "core/formglobals.h"

#include <QLocale>

namespace qira {

int FormId = 0;
QString FormCode;
QString ProgramTitle;
int DbType = 0;
int CurrentStudyForm = 0;

void setFormIdentity()
{
    ProgramTitle = programTitleValue();
    FormId = formIdValue();
    FormCode = formCodeValue();
}

void useDecimalComma()
{
    // Russian number conventions give the decimal comma; grouping stays off so
    // that numbers read back the way they were written.
    QLocale locale(QLocale::Russian, QLocale::Russia);
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(locale);
}

} // namespace qira
