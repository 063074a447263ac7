#pragma once
// The proxy of every HTTP request of both programs. The system setting is read
// right before each request; its proxy list ("H:3128", "http=H:8080;https=H:8443")
// is split into a server and a port by readSystemProxy.

#include <QString>
#include <optional>

class QNetworkAccessManager;
class QUrl;

namespace qira {

// Splits a system proxy list as Windows writes it: take what follows
// the first "http=" up to the next ";", then split at the first ":". server
// becomes the list itself first; port keeps the caller's value when there is
// no ":" and becomes 0 when the text after it is not a number.
void parseProxyList(const QString &list, QString &server, int &port);

// The system's proxy list for plain HTTP, in the list form above ("host:port"),
// or nothing when the system says direct access. Here it comes from Qt's system
// proxy lookup, which reads http_proxy (and no_proxy for the target, when given).
std::optional<QString> systemProxyList(const QUrl &target);

// Fills the three values from the system setting; raises nothing.
void readSystemProxy(bool &enabled, QString &server, int &port);
void readSystemProxy(bool &enabled, QString &server, int &port, const QUrl &target);

// Applies the system proxy to manager for a request to url, as every request
// does before it is sent. A loopback address never goes through a proxy.
void applySystemProxy(QNetworkAccessManager &manager, const QUrl &url);

} // namespace qira
