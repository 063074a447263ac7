/*
 * Routes each message to the service installed at that moment, looked up anew on every call, or to
 * standard error when there is none. The shorthands only fix caption, icon and buttons, while the
 * recorder stores the request and replies without a user.
 */
#include "core/messages.h"

#include <cstdio>

namespace qira {

namespace {

class StderrMessages : public MessageService {
public:
    MsgButton show(const QString &caption, MsgIcon, const QString &text, MsgButtons buttons) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        // Nobody is asked here: Yes | No yields Yes, so askYesNo() returns true on the fallback.
        for (MsgButton b : {Ok, Yes, Cancel, No})
            if (buttons & b)
                return b;
        return Ok;
    }
};

StderrMessages fallback;
MessageService *current = nullptr;

} // namespace

MessageService &messages() { return current ? *current : fallback; }

void setMessageService(MessageService *service) { current = service; }

void showError(const QString &text) { messages().show(captionError(), MsgIcon::Error, text, Ok); }

void showWarning(const QString &text) { messages().show(captionError(), MsgIcon::Warning, text, Ok); }

void showInformation(const QString &text)
{
    messages().show(captionMessage(), MsgIcon::Information, text, Ok);
}

bool askYesNo(const QString &text)
{
    return messages().show(captionMessage(), MsgIcon::Question, text, Yes | No) == Yes;
}

MsgButton MessageRecorder::show(const QString &caption, MsgIcon icon, const QString &text, MsgButtons buttons)
{
    messages.append({caption, icon, text, buttons});
    // Each scripted answer is used once, oldest first, without checking that its button was
    // offered.
    if (!answers.isEmpty())
        return answers.takeFirst();
    for (MsgButton b : {Ok, Yes, Cancel, No})
        if (buttons & b)
            return b;
    return Ok;
}

} // namespace qira
