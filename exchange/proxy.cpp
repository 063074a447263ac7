/*
 * Chooses the proxy for a request just before it is sent. Loopback targets are set to no proxy at
 * once; for others the system lookup yields a "host:port" text, which is split into server and
 * port and set on the network manager.
 */
#include "exchange/proxy.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

namespace qira {

void parseProxyList(const QString &list, QString &server, int &port)
{
    server = list;
    if (server.isEmpty())
        return;
    const QString key = QStringLiteral("http=");
    const qsizetype at = server.indexOf(key); // letter case as the system writes it
    if (at >= 0) {
        // Cutting up to the key first means the ";" found next ends this entry:
        // "https=A:1;http=B:2;ftp=C:3" becomes "B:2;ftp=C:3", then "B:2".
        server = server.mid(at + key.size());
        const qsizetype semi = server.indexOf(u';');
        if (semi >= 0)
            server = server.left(semi);
    }
    const qsizetype colon = server.indexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        const int number = server.mid(colon + 1).toInt(&ok, 10);
        port = ok ? number : 0;
        server = server.left(colon);
    }
}

std::optional<QString> systemProxyList(const QUrl &target)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(target));
    for (const QNetworkProxy &proxy : proxies) {
        // Direct-access and SOCKS entries are passed over, so the first HTTP proxy with a host
        // name wins.
        if (proxy.type() != QNetworkProxy::HttpProxy || proxy.hostName().isEmpty())
            continue;
        QString list = proxy.hostName();
        if (proxy.port() > 0)
            list += u':' + QString::number(proxy.port());
        return list;
    }
    return std::nullopt;
}

void readSystemProxy(bool &enabled, QString &server, int &port)
{
    readSystemProxy(enabled, server, port, QUrl(QStringLiteral("http://example.org/")));
}

void readSystemProxy(bool &enabled, QString &server, int &port, const QUrl &target)
{
    // With direct access only this flag changes; server and port keep the caller's values.
    enabled = false;
    const std::optional<QString> list = systemProxyList(target);
    if (!list)
        return;
    enabled = true;
    parseProxyList(*list, server, port);
}

namespace {

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

void applySystemProxy(QNetworkAccessManager &manager, const QUrl &url)
{
    if (isLoopback(url)) {
        // Set explicitly because the manager may still hold the proxy of an earlier request.
        manager.setProxy(QNetworkProxy::NoProxy);
        return;
    }
    bool enabled = false;
    QString server;
    int port = 0;
    readSystemProxy(enabled, server, port, url);
    // Direct access leaves the client's proxy as an earlier request set it.
    if (enabled)
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, server, quint16(port)));
}

} // namespace qira
