#include "exchange/proxy.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

namespace qira {

void parseProxyList(const QString &list, QString &ProxyServer, int &ProxyPort)
{
    ProxyServer = list;
    if (ProxyServer.isEmpty())
        return;
    const QString key = QStringLiteral("http=");
    const qsizetype at = ProxyServer.indexOf(key); // letter case as the system writes it
    if (at >= 0) {
        ProxyServer = ProxyServer.mid(at + key.size());
        const qsizetype semi = ProxyServer.indexOf(u';');
        if (semi >= 0)
            ProxyServer = ProxyServer.left(semi);
    }
    const qsizetype colon = ProxyServer.indexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        const int port = ProxyServer.mid(colon + 1).toInt(&ok, 10);
        ProxyPort = ok ? port : 0;
        ProxyServer = ProxyServer.left(colon);
    }
}

std::optional<QString> systemProxyList(const QUrl &target)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(target));
    for (const QNetworkProxy &proxy : proxies) {
        if (proxy.type() != QNetworkProxy::HttpProxy || proxy.hostName().isEmpty())
            continue;
        QString list = proxy.hostName();
        if (proxy.port() > 0)
            list += u':' + QString::number(proxy.port());
        return list;
    }
    return std::nullopt;
}

void GetProxyData(bool &ProxyEnabled, QString &ProxyServer, int &ProxyPort)
{
    GetProxyData(ProxyEnabled, ProxyServer, ProxyPort, QUrl(QStringLiteral("http://example.org/")));
}

void GetProxyData(bool &ProxyEnabled, QString &ProxyServer, int &ProxyPort, const QUrl &target)
{
    ProxyEnabled = false;
    const std::optional<QString> list = systemProxyList(target);
    if (!list)
        return;
    ProxyEnabled = true;
    parseProxyList(*list, ProxyServer, ProxyPort);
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
        manager.setProxy(QNetworkProxy::NoProxy);
        return;
    }
    bool enabled = false;
    QString server;
    int port = 0;
    GetProxyData(enabled, server, port, url);
    // Direct access leaves the client's proxy as an earlier request set it.
    if (enabled)
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, server, quint16(port)));
}

} // namespace qira
