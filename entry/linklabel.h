#pragma once
// A label that acts as a link: the link colour, underlined, a hand cursor, and
// clicked() on a left click. With boldOnHover it turns bold while the mouse is
// over it.

#include <QLabel>

namespace qira {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr, bool boldOnHover = false);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setBold(bool bold);
    bool m_boldOnHover;
};

} // namespace qira
