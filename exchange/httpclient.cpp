#include "exchange/httpclient.h"
#include "core/errortext.h"
#include "exchange/proxy.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QIODevice>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace qira {

namespace {

QNetworkRequest makeRequest(const QUrl &url, const HttpTimeouts &timeouts)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    if (timeouts.idleMs > 0)
        request.setTransferTimeout(timeouts.idleMs);
    return request;
}

QString timeoutText() { return QStringLiteral("Превышено время ожидания ответа сервера"); }

// Waits for reply to finish, aborting it when the whole request takes longer than
// totalMs. Returns true when the total time-out ended it.
bool waitFor(QNetworkReply *reply, int totalMs)
{
    if (reply->isFinished())
        return false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    bool timedOut = false;
    QTimer timer;
    if (totalMs > 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            reply->abort();
        });
        timer.start(totalMs);
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return timedOut;
}

// Throws for a reply that failed, with the text the user is to read.
void checkReply(QNetworkReply *reply, bool timedOut)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        throw HttpError(httpStatusText(status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()),
                        status);
    if (timedOut || reply->error() == QNetworkReply::OperationCanceledError
        || reply->error() == QNetworkReply::TimeoutError)
        throw HttpError(timeoutText(), status);
    // A plain HTTP request through a proxy is sent to the proxy itself, and
    // Qt reports the proxy's refusal or silence as the server's: the clerk must
    // learn which of the two to look at.
    const QNetworkProxy proxy = reply->manager() ? reply->manager()->proxy() : QNetworkProxy();
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy ||
        proxy.type() == QNetworkProxy::Socks5Proxy) {
        const QString where = QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
        switch (reply->error()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
            throw HttpError(withReason(QString(), QStringLiteral("Прокси-сервер %1 отказал в соединении").arg(where),
                                       reply->errorString()),
                            status);
        // The proxy looks the server's name up itself: a name not found here
        // is the proxy's.
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyNotFoundError:
            throw HttpError(withReason(QString(), QStringLiteral("Прокси-сервер %1 не найден").arg(where),
                                       reply->errorString()),
                            status);
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
            throw HttpError(withReason(QString(),
                                       QStringLiteral("Соединение через прокси-сервер %1 прервано").arg(where),
                                       reply->errorString()),
                            status);
        case QNetworkReply::ProxyAuthenticationRequiredError:
            throw HttpError(withReason(QString(),
                                       QStringLiteral("Прокси-сервер %1 требует имя пользователя и пароль").arg(where),
                                       reply->errorString()),
                            status);
        default:
            break;
        }
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::ConnectionRefusedError:
        throw HttpError(QStringLiteral("Сервер %1 отказал в соединении").arg(reply->url().host()), status);
    case QNetworkReply::HostNotFoundError:
        throw HttpError(QStringLiteral("Сервер %1 не найден").arg(reply->url().host()), status);
    case QNetworkReply::RemoteHostClosedError:
        throw HttpError(QStringLiteral("Сервер %1 прервал соединение").arg(reply->url().host()), status);
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyConnectionClosedError:
        throw HttpError(withReason(QString(), QStringLiteral("Нет соединения через прокси-сервер"), reply->errorString()),
                        status);
    default:
        // Qt's own words are English: a Russian sentence comes first.
        throw HttpError(withReason(QString(), QStringLiteral("Ошибка обмена данными с сервером %1").arg(reply->url().host()),
                                   reply->errorString()),
                        status);
    }
    if (status == 0)
        throw HttpError(QStringLiteral("Сервер не ответил по протоколу HTTP"));
}

} // namespace

QString httpStatusText(int status, const QByteArray &reason)
{
    QString text = QStringLiteral("HTTP/1.1 %1").arg(status);
    if (!reason.isEmpty())
        text += u' ' + QString::fromLatin1(reason);
    return text;
}

HttpClient::HttpClient()
{
    // No proxy until the system names one; see applySystemProxy.
    m_manager.setProxy(QNetworkProxy::NoProxy);
}

QByteArray HttpClient::postMultipart(const QUrl &url, const QList<HttpPart> &parts)
{
    applySystemProxy(m_manager, url);
    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const HttpPart &p : parts) {
        QHttpPart part;
        QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(p.name);
        if (!p.fileName.isNull())
            disposition += QStringLiteral("; filename=\"%1\"").arg(p.fileName);
        part.setRawHeader("Content-Disposition", disposition.toUtf8());
        if (!p.contentType.isEmpty())
            part.setRawHeader("Content-Type", p.contentType);
        part.setBody(p.body);
        body->append(part);
    }
    std::unique_ptr<QNetworkReply> reply(m_manager.post(makeRequest(url, m_timeouts), body.get()));
    const bool timedOut = waitFor(reply.get(), m_timeouts.totalMs);
    checkReply(reply.get(), timedOut);
    return reply->readAll();
}

HttpClient::Download HttpClient::get(const QUrl &url, QIODevice &out, const Progress &progress)
{
    applySystemProxy(m_manager, url);
    std::unique_ptr<QNetworkReply> reply(m_manager.get(makeRequest(url, m_timeouts)));
    Download result;
    bool writeFailed = false;
    // The length the final response declares, read with its first data. After a
    // redirect the reply has been seen, on a loaded machine, to still declare the
    // redirect's own "Content-Length: 0" while the file's bytes arrive: a length
    // exceeded by the data received is not this body's, and counts as unknown.
    qint64 declared = -2;
    const auto declaredSoFar = [&] { return declared >= 0 && result.received > declared ? -1 : declared; };
    QNetworkReply *r = reply.get();
    QObject::connect(r, &QNetworkReply::readyRead, r, [&] {
        // A redirect's own body is not part of the file.
        if (r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 3)
            return;
        if (declared == -2) {
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            declared = length.isValid() ? length.toLongLong() : -1;
        }
        const QByteArray chunk = r->readAll();
        if (writeFailed || out.write(chunk) != chunk.size()) {
            writeFailed = true;
            r->abort();
            return;
        }
        result.received += chunk.size();
        if (progress)
            progress(result.received, declaredSoFar());
    });
    const bool timedOut = waitFor(r, m_timeouts.totalMs);
    if (writeFailed)
        throw HttpError(QStringLiteral("Ошибка записи загружаемого файла: %1").arg(systemErrorText(out)));
    checkReply(r, timedOut);
    const QByteArray rest = r->readAll();
    if (!rest.isEmpty()) {
        if (out.write(rest) != rest.size())
            throw HttpError(QStringLiteral("Ошибка записи загружаемого файла: %1").arg(systemErrorText(out)));
        result.received += rest.size();
    }
    result.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (declared == -2) {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        declared = length.isValid() ? length.toLongLong() : -1;
    }
    result.declaredLength = declaredSoFar();
    if (progress)
        progress(result.received, result.declaredLength >= 0 ? result.declaredLength : result.received);
    return result;
}

} // namespace qira
