#pragma once
// The HTTP client of both programs: one request at a time on the GUI thread,
// waited on with a local event loop. Every request applies the system proxy
// first, follows redirects, and ends by a time-out: the whole request may take at
// most totalMs (0 = no limit), and it is aborted when idleMs pass without data.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <functional>
#include <stdexcept>

class QIODevice;

namespace qira {

// A failed request; what() is the text the user sees after " - ".
class HttpError : public std::runtime_error {
public:
    explicit HttpError(const QString &text, int status = 0)
        : std::runtime_error(text.toStdString()), m_status(status) {}
    QString text() const { return QString::fromStdString(what()); }
    int status() const { return m_status; } // HTTP status, 0 when none came
private:
    int m_status;
};

// One part of a multipart/form-data body: a text field, or a file when fileName is set.
struct HttpPart {
    QString name;
    QByteArray body;
    QString fileName;
    QByteArray contentType;
};

struct HttpTimeouts {
    int totalMs = 0;
    int idleMs = 0;
};

class HttpClient {
public:
    HttpClient();

    void setTimeouts(HttpTimeouts timeouts) { m_timeouts = timeouts; }
    HttpTimeouts timeouts() const { return m_timeouts; }

    // POSTs the parts in the order given and returns the reply's body. Throws
    // HttpError on a failed connection, a time-out or an HTTP error status.
    QByteArray postMultipart(const QUrl &url, const QList<HttpPart> &parts);

    struct Download {
        int status = 0;
        qint64 declaredLength = -1; // Content-Length of the final reply, -1 when not given
        qint64 received = 0;
    };
    using Progress = std::function<void(qint64 received, qint64 total)>;
    // GETs url into out as the data arrive; total is -1 while the length is unknown.
    // Throws HttpError as postMultipart does, and when out refuses data.
    Download get(const QUrl &url, QIODevice &out, const Progress &progress = {});

    QNetworkAccessManager &manager() { return m_manager; }

private:
    QNetworkAccessManager m_manager;
    HttpTimeouts m_timeouts;
};

// The text of an HTTP error status as the user sees it, e.g. "HTTP/1.1 404 Not Found".
QString httpStatusText(int status, const QByteArray &reason);

} // namespace qira
