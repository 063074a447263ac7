/*
 * Puts a message on screen as a modal QMessageBox and waits in exec() for the answer. Line breaks
 * are unified and the icon mapped to Qt's before the box is built. One table then serves both
 * directions: it picks the buttons to add with their Russian labels, and turns the standard button
 * pressed back into a MsgButton.
 */
#include "core/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace qira {

QString displayText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    // Lone returns go last: replaced first, the "\r" of "\r\n" would make a second line break.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

MsgButton MessageBoxService::show(const QString &caption, MsgIcon icon, const QString &text, MsgButtons buttons)
{
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MsgIcon::None: boxIcon = QMessageBox::NoIcon; break;
    case MsgIcon::Information: boxIcon = QMessageBox::Information; break;
    case MsgIcon::Warning: boxIcon = QMessageBox::Warning; break;
    case MsgIcon::Error: boxIcon = QMessageBox::Critical; break;
    case MsgIcon::Question: boxIcon = QMessageBox::Question; break;
    }
    QMessageBox box(boxIcon, caption, displayText(text), QMessageBox::NoButton, QApplication::activeWindow());
    // Qt would otherwise guess the format, and text that looks like HTML would be rendered as
    // markup.
    box.setTextFormat(Qt::PlainText);

    // The program speaks Russian whatever translations the system has.
    struct Choice {
        MsgButton button;
        QMessageBox::StandardButton standard;
        const char *text;
    };
    static const Choice choices[] = {
        {Ok, QMessageBox::Ok, "OK"},
        {Yes, QMessageBox::Yes, "Да"},
        {No, QMessageBox::No, "Нет"},
        {Cancel, QMessageBox::Cancel, "Отмена"},
    };
    // A mask of 0 still gets an OK button.
    MsgButtons offered = buttons ? buttons : MsgButtons(Ok);
    for (const Choice &c : choices)
        if (offered & c.button)
            box.addButton(c.standard)->setText(QString::fromUtf8(c.text));

    const auto result = QMessageBox::StandardButton(box.exec());
    for (const Choice &c : choices)
        if (c.standard == result)
            return c.button;
    // Closed with Escape or the close box.
    if (offered & Cancel)
        return Cancel;
    // A dismissed Yes | No question thus counts as No.
    if (offered & No)
        return No;
    return Ok;
}

} // namespace qira
