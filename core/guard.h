#pragma once
// The command guard. Every menu command and event handler runs inside it: an
// exception escaping a Qt slot would end the whole program, so the guard catches
// it, tells the user, and leaves the window as it is.

#include "core/messages.h"

#include <exception>
#include <functional>
#include <QString>

namespace qira {

// The text of a caught exception (DbError, std::exception, anything else).
QString exceptionText(std::exception_ptr error);

// The text the user sees: prefix + " - " + the error's text, or the error's text
// alone when there is no prefix.
QString guardMessage(const QString &prefix, const QString &errorText);

// Runs fn. On an exception shows guardMessage(prefix, text) with caption "Ошибка"
// and the given icon, and returns false; returns true when fn finished.
bool guard(const std::function<void()> &fn, const QString &prefix = QString(),
           MsgIcon icon = MsgIcon::Error);

// A slot that runs fn inside the guard, for connect().
inline std::function<void()> guarded(std::function<void()> fn, const QString &prefix = QString(),
                                     MsgIcon icon = MsgIcon::Error)
{
    return [fn = std::move(fn), prefix, icon] { guard(fn, prefix, icon); };
}

} // namespace qira
