#pragma once
// One way for every part of the program to put a message in front of the user.
// The windows install a message-box implementation; tests install a recorder that
// keeps every message and answers from a script.

#include <QList>
#include <QString>

namespace qira {

enum class MsgIcon { None, Information, Warning, Error, Question };

enum MsgButton : unsigned {
    NoButton = 0,
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8,
};
using MsgButtons = unsigned;

// Captions used by every message of the program.
inline QString captionError() { return QStringLiteral("Ошибка"); }
inline QString captionMessage() { return QStringLiteral("Сообщение"); }

class MessageService {
public:
    virtual ~MessageService() = default;
    // Shows the message and returns the button the user pressed.
    virtual MsgButton show(const QString &caption, MsgIcon icon, const QString &text,
                           MsgButtons buttons = Ok) = 0;
};

// The service in use. Until one is installed, messages go to the standard error stream.
MessageService &messages();
// Installs service (not owned); nullptr restores the fallback.
void setMessageService(MessageService *service);

// Shorthands for the kinds of message the program shows.
void showError(const QString &text);                      // "Ошибка", error icon
void showWarning(const QString &text);                    // "Ошибка", warning icon
void showInformation(const QString &text);                // "Сообщение", information icon
bool askYesNo(const QString &text);                       // "Сообщение", question, Yes/No

// Keeps every message; answers from a queue of scripted answers, else with the
// first button offered (Ok, then Yes, then Cancel, then No).
class MessageRecorder : public MessageService {
public:
    struct Message {
        QString caption;
        MsgIcon icon = MsgIcon::None;
        QString text;
        MsgButtons buttons = Ok;
    };

    MsgButton show(const QString &caption, MsgIcon icon, const QString &text, MsgButtons buttons) override;

    QList<Message> messages;
    QList<MsgButton> answers;

    void clear() { messages.clear(); answers.clear(); }
    QString lastText() const { return messages.isEmpty() ? QString() : messages.last().text; }
};

// Installs a recorder for the lifetime of this object (tests).
class ScopedMessageRecorder : public MessageRecorder {
public:
    ScopedMessageRecorder() { setMessageService(this); }
    ~ScopedMessageRecorder() override { setMessageService(nullptr); }
};

} // namespace qira
