/*
 * Sends a finished package to the server and tells the user how it was received.
 * uploadMinistryPackage prepares the folder, lets the caller's function write the package there
 * and passes the resulting path to sendPackageToServer. That posts the file with the parent id and
 * reads the last character of the reply as a status digit. Server verdicts appear as message
 * boxes, while a missing setting, an unreadable file or a malformed reply is thrown to the caller.
 */
#include "exchange/upload.h"
#include "core/errortext.h"
#include "exchange/updatecheck.h"

#include "core/messages.h"
#include "core/programdir.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace qira {

// A normal return does not mean that the server accepted the package: refusals by status and a
// missing file are shown to the user and then return like a success.
void sendPackageToServer(HttpClient &client, const QString &packagePath, int parentId)
{
    QFile file(packagePath);
    // Tested before the settings and apart from open, so a missing package gets its own message,
    // while a file that exists but cannot be read throws with the system's reason.
    if (!file.exists()) {
        messages().show(captionMessage(), MsgIcon::Error,
                        QStringLiteral("Ошибка отправки выходного файла на сервер.\n\rНе найден выходной файл."), Ok);
        return;
    }
    const QString server = Settings::updateServer();
    if (server.isEmpty())
        throw std::runtime_error(Settings::missingMessage(QString::fromLatin1(Settings::kUpdateServer)).toStdString());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Не удалось прочитать файл %1: %2")
                                     .arg(QDir::toNativeSeparators(packagePath), systemErrorText(file))
                                     .toStdString());
    // The whole package is held in memory, so the file can be closed before the request and is not
    // kept open while the server answers.
    const QByteArray package = file.readAll();
    file.close();

    // Uses the limit of the interactive check from the shared timeouts, so changing that value
    // changes uploads as well.
    client.setTimeouts({updateTimeouts().interactiveMs, 0});
    // The part named "filename" carries the package's bytes, with the name stripped of its
    // folders; "ID" carries parentId as decimal text.
    const QByteArray body = client.postMultipart(
        QUrl(server + QStringLiteral("/up.php")),
        {{QStringLiteral("filename"), package, QFileInfo(packagePath).fileName(), QByteArrayLiteral("text/html")},
         {QStringLiteral("ID"), QByteArray::number(parentId), QString(), QByteArray()}});
    const QString reply = QString::fromUtf8(body);
    if (reply.isEmpty())
        throw std::runtime_error("Пустой ответ сервера");
    // The same rule as in parseUpdateReply: nothing is trimmed, so a reply ending in a line break
    // is refused. The message quotes at most the last 40 characters.
    const QChar last = reply.back();
    if (last < u'0' || last > u'9')
        throw std::runtime_error(
            QStringLiteral("Ответ сервера не оканчивается цифрой состояния: «%1»").arg(reply.right(40)).toStdString());

    const QString failed = QStringLiteral("Ошибка при отправке копии выходного файла на сервер.\n\r");
    // The final digit alone decides: a reply of "12" is handled as status 2.
    switch (last.unicode() - u'0') {
    case 0:
        messages().show(captionMessage(), MsgIcon::Information,
                        QStringLiteral("Копия выходного файла сформирована и отправлена на сервер."), Ok);
        break;
    case 1:
        messages().show(captionError(), MsgIcon::Error, failed + QStringLiteral("Задан неверный параметр."), Ok);
        break;
    case 2:
        messages().show(captionError(), MsgIcon::Error, failed + QStringLiteral("Неверный формат выходного файла."),
                        Ok);
        break;
    case 3:
        messages().show(captionError(), MsgIcon::Error, failed + QStringLiteral("Сбор информации по форме завершен."),
                        Ok);
        break;
    // Covers the digits 4 to 9. The reply is shown whole, its status digit included, with the
    // application's name as caption.
    default:
        // Any other answer is the server's own words, shown as they came.
        messages().show(QCoreApplication::applicationName(), MsgIcon::None, reply, Ok);
        break;
    }
}

void uploadMinistryPackage(const std::function<QString(const QString &folder)> &writePackage, int parentId,
                           HttpClient &client)
{
    const QString folder = programFile(QString::fromLatin1(kSendDataFolder));
    // The folder is made first because writePackage is handed it as the place to write to.
    QDir().mkpath(folder);
    // The function returns the name without its extension: "abc" is then looked for as abc.zip in
    // the folder. If it throws, nothing is sent.
    const QString baseName = writePackage(folder);
    sendPackageToServer(client, QDir(folder).filePath(baseName + QStringLiteral(".zip")), parentId);
}

// Creates a client that lives for this one upload; the overload above takes one from the caller
// instead.
void uploadMinistryPackage(const std::function<QString(const QString &folder)> &writePackage, int parentId)
{
    HttpClient client;
    uploadMinistryPackage(writePackage, parentId, client);
}

} // namespace qira
