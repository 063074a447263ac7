/*
 * The link look is set once, at construction; later mouse events only emit the click or switch the
 * font weight.
 */
#include "entry/linklabel.h"

#include <QMouseEvent>

namespace qira {

LinkLabel::LinkLabel(const QString &text, QWidget *parent, bool boldOnHover)
    : QLabel(text, parent), m_boldOnHover(boldOnHover)
{
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Link));
    setPalette(p);
    // Maximum stops a layout from widening the label past its size hint, so empty space beside it
    // takes no clicks.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A press dragged off the label before release is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void LinkLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    if (m_boldOnHover)
        setBold(true);
}

void LinkLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    if (m_boldOnHover)
        setBold(false);
}

void LinkLabel::setBold(bool bold)
{
    // Changing a copy of the current font keeps the underline.
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

} // namespace qira
