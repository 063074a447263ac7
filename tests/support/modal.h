#pragma once
// For window tests: answers a modal window that a call is about to open.

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace qira::test {

// Runs fn on the modal window once it is up.
inline void onModal(std::function<void(QWidget *)> fn)
{
    QTimer::singleShot(0, [fn = std::move(fn)] {
        QWidget *w = QApplication::activeModalWidget();
        QVERIFY(w);
        fn(w);
    });
}

} // namespace qira::test
