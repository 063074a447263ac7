#include "core/guard.h"
#include "core/errortext.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace qira {

QString exceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        // The library's own words ("std::bad_alloc") tell a clerk nothing.
        return QStringLiteral("Недостаточно памяти для выполнения действия");
    } catch (const std::system_error &e) {
        // A failed system call (file system operations among them), in the
        // words every system failure is said in.
        const auto *fs = dynamic_cast<const std::filesystem::filesystem_error *>(&e);
        return systemErrorText(e.code(), fs ? QString::fromStdU16String(fs->path2().empty() ? fs->path1().u16string()
                                                                                           : fs->path2().u16string())
                                            : QString());
    } catch (const std::exception &e) {
        // Every error of ours, the database's included, carries UTF-8 in what().
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

QString guardMessage(const QString &prefix, const QString &errorText)
{
    if (prefix.isEmpty())
        return errorText;
    return prefix + QStringLiteral(" - ") + errorText;
}

bool guard(const std::function<void()> &fn, const QString &prefix, MsgIcon icon)
{
    QString text;
    try {
        fn();
        return true;
    } catch (...) {
        text = guardMessage(prefix, exceptionText(std::current_exception()));
    }
    // Shown outside the catch block: the message box runs an event loop of its own.
    messages().show(captionError(), icon, text, Ok);
    return false;
}

} // namespace qira
