#pragma once
// Catches the addresses the program hands to the desktop, so that a test can
// read them instead of a browser or viewer opening:
//   UrlCatcher catcher;
//   QDesktopServices::setUrlHandler("file", &catcher, "open");

#include <QList>
#include <QObject>
#include <QUrl>

namespace qira::test {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace qira::test
