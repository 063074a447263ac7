/*
 * Builds a fixed-size modal box with the program's version, a web link and a mail link, and reacts
 * to clicks on them. The constructor lays out the widgets and leaves the version label empty;
 * showEvent fills it and then centres the box. The link captions come from the settings at
 * construction, while the click handlers read the settings again, so a click follows the current
 * value even if the caption is older.
 */
#include "entry/aboutdialog.h"
#include "entry/linklabel.h"

#include "core/messages.h"
#include "core/settings.h"
#include "exchange/updateinfo.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace qira {

namespace {

// Caption only: the click handlers test the setting itself for emptiness, never this text.
QString notSet() { return QStringLiteral("не задан"); }

} // namespace

// Compares canonical paths, so a symbolic link or a relative path to the running executable still
// yields programVersion(). Both files must exist, because canonicalFilePath() is empty for a
// missing one and two empty paths would compare equal.
QString AboutDialog::fileVersion(const QString &fileName)
{
    const QFileInfo file(fileName);
    const QFileInfo self(QCoreApplication::applicationFilePath());
    if (file.exists() && self.exists() && file.canonicalFilePath() == self.canonicalFilePath())
        return programVersion();
    return QStringLiteral("0.0.0.0");
}

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("О программе"));
    // A single border and only a close box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    // Ties the dialog to its layout's size hint, so it grows when the version text arrives later
    // and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("textPanel"));
    // A child widget does not paint its palette's Window colour unless this is set. Black text is
    // set along with the white so that a dark desktop theme does not leave light text on it.
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(white);
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(16, 16, 24, 16);
    panelLayout->setSpacing(16);

    auto *picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    picture->setAlignment(Qt::AlignTop);
    panelLayout->addWidget(picture);

    auto *text = new QVBoxLayout;
    titleLabel = new QLabel(QStringLiteral("Программное обеспечение QIRA-1 (на начало 2019/20 учебного года)"), panel);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    // Relative to the default font: 10 points become 11.5.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    titleLabel->setFont(bold);
    text->addWidget(titleLabel);
    text->addSpacing(8);

    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(12);
    versionLabel = new QLabel(panel);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString site = Settings::webSite();
    const QString mail = Settings::supportEMail();
    siteLink = new LinkLabel(site.isEmpty() ? notSet() : site, panel, true);
    siteLink->setObjectName(QStringLiteral("siteLink"));
    mailLink = new LinkLabel(mail.isEmpty() ? notSet() : mail, panel, true);
    mailLink->setObjectName(QStringLiteral("mailLink"));
    rows->addWidget(new QLabel(QStringLiteral("Версия:"), panel), 0, 0);
    rows->addWidget(versionLabel, 0, 1);
    rows->addWidget(new QLabel(QStringLiteral("Интернет:"), panel), 1, 0);
    rows->addWidget(siteLink, 1, 1, Qt::AlignLeft);
    rows->addWidget(new QLabel(QStringLiteral("Эл.почта:"), panel), 2, 0);
    rows->addWidget(mailLink, 2, 1, Qt::AlignLeft);
    rows->setColumnStretch(1, 1);
    text->addLayout(rows);
    text->addStretch();
    panelLayout->addLayout(text, 1);
    layout->addWidget(panel);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->addStretch();
    buttons->addWidget(okButton);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(siteLink, &LinkLabel::clicked, this, &AboutDialog::openSite);
    connect(mailLink, &LinkLabel::clicked, this, &AboutDialog::writeMail);
}

// The version is set first because its text affects the size being centred. The frame rectangle
// includes the title bar, and move() takes the frame's corner, so the two agree: a 500 by 300
// frame on an available area of 1920 by 1040 at the origin goes to (710, 370).
void AboutDialog::showEvent(QShowEvent *event)
{
    showVersion();
    QDialog::showEvent(event);
    // Centred on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void AboutDialog::showVersion() { versionLabel->setText(fileVersion(QCoreApplication::applicationFilePath())); }

// A link whose setting is missing says which setting to fill in; otherwise the
// desktop opens it, and what it makes of it is not looked at.
void AboutDialog::openSite()
{
    const QString site = Settings::webSite();
    if (site.isEmpty()) {
        showWarning(Settings::missingMessage(QString::fromLatin1(Settings::kWebSite)));
        return;
    }
    // fromUserInput() supplies a scheme when the setting holds only a host name.
    QDesktopServices::openUrl(QUrl::fromUserInput(site));
}

void AboutDialog::writeMail()
{
    const QString mail = Settings::supportEMail();
    if (mail.isEmpty()) {
        showWarning(Settings::missingMessage(QString::fromLatin1(Settings::kSupportEMail)));
        return;
    }
    // Built from parts, so that a character such as "?" in the setting is encoded as part of the
    // path and does not start a query.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(mail);
    QDesktopServices::openUrl(url);
}

void showAboutBox(QWidget *parent)
{
    // Must be on the heap, and the pointer must not be used after exec() returns: WA_DeleteOnClose
    // has deleted the dialog by then.
    auto *window = new AboutDialog(parent);
    window->exec(); // frees itself when closed
}

} // namespace qira
