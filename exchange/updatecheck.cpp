/*
 * Asks the update server whether a newer program exists and, if the user agrees, passes the work
 * to a separate updater. checkUpdate drives it: askUpdateServer posts the version and form id, and
 * parseUpdateReply splits the answer into a status digit and an address. An accepted address goes
 * to the handOver callback, for which handOverToUpdater does the work: it writes the information
 * file and then starts the updater. Errors travel as exceptions up to checkUpdate, which drops
 * them in silent mode and shows them in interactive mode.
 */
#include "exchange/updatecheck.h"
#include "exchange/updateinfo.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/messages.h"
#include "core/settings.h"

#include <stdexcept>

namespace qira {

// Returns a reference to one shared object, so a change made through it holds for later checks and
// also for the package upload, which uses interactiveMs.
UpdateTimeouts &updateTimeouts()
{
    static UpdateTimeouts timeouts;
    return timeouts;
}

UpdateReply parseUpdateReply(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body);
    if (text.isEmpty())
        throw std::runtime_error("Пустой ответ сервера обновлений");
    const QChar last = text.back();
    if (last < u'0' || last > u'9')
        throw std::runtime_error(QStringLiteral("Ответ сервера обновлений не оканчивается цифрой состояния: «%1»")
                                     .arg(text.right(40))
                                     .toStdString());
    UpdateReply reply;
    reply.status = last.unicode() - u'0';
    // A reply without "#" is still valid: the status counts and the address stays empty.
    const qsizetype hash = text.indexOf(u'#');
    // Blanks and control characters around the address go, as the server may pad it.
    QString address = hash >= 0 ? text.left(hash) : QString();
    // The address is the half-open range from..to. Both loops test from against to first, so an
    // address made of blanks alone ends as an empty range and nothing is read outside the string.
    qsizetype from = 0, to = address.size();
    while (from < to && address.at(from) <= u' ')
        ++from;
    while (to > from && address.at(to - 1) <= u' ')
        --to;
    reply.address = address.mid(from, to - from);
    return reply;
}

UpdateReply askUpdateServer(HttpClient &client, int totalMs)
{
    const QString server = Settings::updateServer();
    if (server.isEmpty())
        throw std::runtime_error(Settings::missingMessage(QString::fromLatin1(Settings::kUpdateServer)).toStdString());
    const QUrl url(server + QStringLiteral("/update/CheckVersion.php"));
    // QUrl accepts relative addresses, so isValid alone would let through a setting without a
    // scheme or host. Refusing it here names the faulty setting before any request is made.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw std::runtime_error(QStringLiteral("Неверный адрес сервера обновлений: %1").arg(server).toStdString());
    // Set before each request, because the silent and the interactive check pass different limits.
    client.setTimeouts({totalMs, 0});
    // The two empty values closing each part are its file name and content type; upload.cpp fills
    // them for the part that carries a file.
    const QByteArray body = client.postMultipart(
        url, {{QStringLiteral("VersionProgram"), programVersion().toUtf8(), QString(), QByteArray()},
              {QStringLiteral("id_form"), QByteArray::number(FormId), QString(), QByteArray()}});
    return parseUpdateReply(body);
}

void checkUpdate(int mode, HttpClient &client, const std::function<void(const QString &url)> &handOver)
{
    // Exactly 1 is interactive; 0, 2 or a negative mode all count as silent.
    const bool interactive = mode == 1;
    if (!interactive) {
        // The shipped settings name no server: nothing to ask, nothing to say.
        if (Settings::updateServer().isEmpty())
            return;
        try {
            // The silent check only announces the new version. It drops the address and never
            // calls handOver; the text sends the user to the menu, where the interactive check
            // asks the server again.
            if (askUpdateServer(client, updateTimeouts().silentMs).status == 1)
                messages().show(captionMessage(), MsgIcon::Information,
                                QStringLiteral("Доступна новая версия программы ") + ProgramTitle
                                    + QStringLiteral(".\n\rДля обновления программы в меню нажмите кнопку "
                                                     "\"Обновление\""),
                                Ok);
        } catch (...) {
            // The start of the program goes on as if nobody had been asked.
        }
        return;
    }

    // A null string means that nothing was thrown. The test below uses isNull, so an exception
    // whose text is empty but not null would still be reported.
    QString failure;
    try {
        const UpdateReply reply = askUpdateServer(client, updateTimeouts().interactiveMs);
        switch (reply.status) {
        case 0:
            messages().show(captionMessage(), MsgIcon::Information,
                            QStringLiteral("У вас установлена последняя версия программы ") + ProgramTitle + u'.', Ok);
            break;
        case 1:
            // handOver runs inside the try block, so an exception from writing the update
            // information lands in failure and is shown below.
            if (messages().show(captionMessage(), MsgIcon::Information,
                                QStringLiteral("Доступна новая версия программы ") + ProgramTitle
                                    + QStringLiteral(".\n\rОбновить программу ?"),
                                Yes | No)
                == Yes)
                handOver(reply.address);
            break;
        case 2:
            messages().show(captionMessage(), MsgIcon::Warning,
                            QStringLiteral("Ошибка проверки наличия обновлений программы ") + ProgramTitle + u'.', Ok);
            break;
        default:
            break;
        }
    } catch (...) {
        // The exception is turned into text here, because current_exception yields it only while
        // the handler is active.
        failure = exceptionText(std::current_exception());
    }
    // Shown outside the catch block: the message box runs an event loop of its own.
    if (!failure.isNull())
        messages().show(captionError(), MsgIcon::Error,
                        QStringLiteral("Ошибка проверки наличия обновлений программы ") + ProgramTitle
                            + QStringLiteral(" - ") + failure,
                        Ok);
}

} // namespace qira

#include "core/programdir.h"

#include <QDir>
#include <QFileInfo>

namespace qira {

QString updaterPath()
{
#ifdef Q_OS_WIN
    return programFile(QStringLiteral("update.exe"));
#else
    return programFile(QStringLiteral("update"));
#endif
}

bool handOverToUpdater(const QString &url, const UpdaterStarter &starter)
{
    // Comes before the start because the updater reads this archive; started first, it could find
    // none or a leftover one. If the write throws, the updater is not started.
    writeUpdateInfoFile(url, QStringLiteral("dbqira1.mdb"));
    const QString path = updaterPath();
    // The file test comes first, so starter is not called for a missing updater. Both kinds of
    // failure end in the same message and return false. checkUpdate's callback returns nothing, so
    // the code wrapping this function has to keep the result itself.
    if (QFileInfo(path).isFile() && starter(path, programDir()))
        return true;
    messages().show(captionError(), MsgIcon::Error,
                    QStringLiteral("Не удалось запустить программу обновления %1.\r\n"
                                   "Программа не обновлена.")
                        .arg(QDir::toNativeSeparators(path)),
                    Ok);
    return false;
}

} // namespace qira
