/*
 * Shows the program's two kinds of help: a short built-in text in a modal dialog, and a document
 * read from disk in a separate modeless window. Both windows delete themselves on closing, so
 * their callers create them on the heap and do not free them. The dialog's text is compiled in and
 * needs no file. The document window exists at most once: a static guarded pointer finds the open
 * one for reuse and turns null once it is destroyed.
 */
#include "entry/helpwindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qira {

QString HelpWindow::helpText()
{
    // Adjacent literals join into one string, so each piece ends in a space where a word follows.
    // Only the doubled newlines break paragraphs; the view wraps the rest.
    return QStringLiteral(
        "Разделы 2.1.2, 2.1.3, 2.1.5, 2.1.6 и 2.11 заполняются по направлениям подготовки (специальностям) "
        "в соответствии с Общероссийским классификатором специальностей по образованию (ОКСО) и перечнями "
        "специальностей и направлений подготовки высшего образования, утвержденными приказами Минобрнауки "
        "России от 12.09.2013 № 1060 и № 1061.\n\n"
        "Строки разделов добавляются выбором специальности (направления подготовки) из справочника: "
        "бакалавриат - в строке 01, специалитет - в строке 02, магистратура - в строке 03. Итоговые строки "
        "разделов рассчитываются программой.\n\n"
        "Образовательные организации, которые продолжают реализовывать образовательные программы по "
        "перечням направлений подготовки (специальностей), утвержденным постановлением Правительства "
        "Российской Федерации от 30 декабря 2009 г. № 1136 и приказом Минобрнауки России от 17.09.2009 "
        "№ 337, выбирают направления подготовки (специальности) по приказу Минобрнауки России от "
        "18.11.2013 № 1245, который устанавливает соответствие направлений подготовки (специальностей) "
        "прежних перечней направлениям подготовки (специальностям), указанным в перечнях, утвержденных "
        "приказом № 1061.");
}

HelpWindow::HelpWindow(QWidget *parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("classifierHelp"));
    setWindowTitle(QStringLiteral("Справка"));
    // A single border, only a close box, on top of the program's other windows.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    auto *layout = new QVBoxLayout(this);
    textView = new QPlainTextEdit(helpText(), this);
    textView->setObjectName(QStringLiteral("textView"));
    textView->setReadOnly(true);
    textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(textView, 1);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    // Enter, which the read-only text leaves unhandled, passes up to the dialog and clicks its
    // default button.
    okButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(620, 420);
}

void HelpWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The keys reach the window from the moment it is up, before the window
    // system gets round to making it active: the text scrolls under the arrows,
    // Esc and Enter close it.
    textView->setFocus();
    activateWindow();
}

void showHelpWindow(QWidget *parent)
{
    // Must be on the heap: exec deletes a dialog that has the delete-on-close attribute before it
    // returns, so the pointer is not usable afterwards.
    auto *window = new HelpWindow(parent);
    window->exec(); // frees itself when closed
}

// Qt::Window makes this a top-level window although it has a parent; the parent still owns it and
// destroys it if it is still open.
HelpContentsWindow::HelpContentsWindow(const QString &path, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("helpContents"));
    setWindowTitle(QStringLiteral("Справка QIRA-1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("browser"));
    // Web and mail addresses go to the system's programs; the document's own
    // references stay in this window.
    browser->setOpenExternalLinks(true);
    // The absolute path gives the document's relative links and images a base that does not depend
    // on the working directory.
    browser->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    layout->addWidget(browser);
    resize(860, 680);
}

HelpContentsWindow *showHelpContents(const QString &path, QWidget *parent)
{
    static QPointer<HelpContentsWindow> open;
    // Checked before the open window is touched, so a missing file or a folder leaves a document
    // already shown as it is.
    if (!QFileInfo(path).isFile())
        return nullptr;
    if (!open) {
        // The parent counts only here; later calls reuse the window under its first parent.
        open = new HelpContentsWindow(path, parent);
    } else {
        // Also returns to the given document when the reader has followed a link away from it.
        open->browser->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
        open->browser->scrollToAnchor(QString());
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

} // namespace qira
