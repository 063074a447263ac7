#pragma once
// Messages shown in standard message boxes.

#include "core/messages.h"

namespace qira {

class MessageBoxService : public MessageService {
public:
    MsgButton show(const QString &caption, MsgIcon icon, const QString &text, MsgButtons buttons) override;
};

// The text as a message box shows it: the program's messages break lines with
// "\r\n" or "\n\r", a label wants a plain "\n".
QString displayText(QString text);

} // namespace qira
