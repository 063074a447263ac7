/*
 * Builds the modal about box, fills in its version text whenever it is shown, and opens the web
 * site or mail address when its link is clicked. The constructor reads both settings once for the
 * captions, and the click handlers read them again, so a missing setting leads to a warning
 * instead of an opened link. The version label stays empty until the show event, which also
 * centres the window.
 */
#include "entry/uLogo.h"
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

// Only a caption: the click handlers test the setting itself, so this text is never opened as an
// address.
QString notSet() { return QStringLiteral("не задан"); }

} // namespace

QString TfrmLogo::DllVersion(const QString &FileName)
{
    const QFileInfo file(FileName);
    const QFileInfo self(QCoreApplication::applicationFilePath());
    // Canonical paths resolve symbolic links, so a link to the running program counts as the
    // program. Both files must exist because canonicalFilePath() is empty for a missing file, and
    // two empty paths would compare equal.
    if (file.exists() && self.exists() && file.canonicalFilePath() == self.canonicalFilePath())
        return programVersion();
    return QStringLiteral("0.0.0.0");
}

TfrmLogo::TfrmLogo(QWidget *parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmLogo"));
    setWindowTitle(QStringLiteral("О программе"));
    // A single border and only a close box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    // The window follows the layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    // Without this the frame would not paint its own Window colour, and the dialog's background
    // would show through.
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    // The labels inherit this palette; black is set along with white so that a dark desktop theme
    // does not put light text on the white panel.
    white.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(white);
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(16, 16, 24, 16);
    panelLayout->setSpacing(16);

    auto *picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    picture->setAlignment(Qt::AlignTop);
    panelLayout->addWidget(picture);

    auto *text = new QVBoxLayout;
    lblTitle = new QLabel(QStringLiteral("Программное обеспечение QIRA-1 (на начало 2019/20 учебного года)"), panel);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = lblTitle->font();
    bold.setBold(true);
    // Scales from the platform's font: 10 points become 11.5.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    lblTitle->setFont(bold);
    text->addWidget(lblTitle);
    text->addSpacing(8);

    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(12);
    lblVersion = new QLabel(panel);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString site = Settings::webSite();
    const QString mail = Settings::supportEMail();
    lblURL = new LinkLabel(site.isEmpty() ? notSet() : site, panel, true);
    lblURL->setObjectName(QStringLiteral("lblURL"));
    lblEMail = new LinkLabel(mail.isEmpty() ? notSet() : mail, panel, true);
    lblEMail->setObjectName(QStringLiteral("lblEMail"));
    rows->addWidget(new QLabel(QStringLiteral("Версия:"), panel), 0, 0);
    rows->addWidget(lblVersion, 0, 1);
    rows->addWidget(new QLabel(QStringLiteral("Интернет:"), panel), 1, 0);
    // Left alignment keeps the link at its own width, so the blank rest of the stretched column
    // does not belong to it.
    rows->addWidget(lblURL, 1, 1, Qt::AlignLeft);
    rows->addWidget(new QLabel(QStringLiteral("Эл.почта:"), panel), 2, 0);
    rows->addWidget(lblEMail, 2, 1, Qt::AlignLeft);
    rows->setColumnStretch(1, 1);
    text->addLayout(rows);
    text->addStretch();
    panelLayout->addLayout(text, 1);
    layout->addWidget(panel);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->addStretch();
    buttons->addWidget(Button1);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(lblURL, &LinkLabel::clicked, this, &TfrmLogo::lblURLClick);
    connect(lblEMail, &LinkLabel::clicked, this, &TfrmLogo::lblEMailClick);
}

void TfrmLogo::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
    // Centred on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        // move() positions the frame, title bar included, hence frameGeometry(). In an available
        // area of 1920x1040 at the origin, a 500x300 frame goes to 710, 370.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmLogo::FormShow() { lblVersion->setText(DllVersion(QCoreApplication::applicationFilePath())); }

// A link whose setting is missing says which setting to fill in; otherwise the
// desktop opens it, and what it makes of it is not looked at.
void TfrmLogo::lblURLClick()
{
    const QString site = Settings::webSite();
    if (site.isEmpty()) {
        showWarning(Settings::missingMessage(QString::fromLatin1(Settings::kWebSite)));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromUserInput(site));
}

void TfrmLogo::lblEMailClick()
{
    const QString mail = Settings::supportEMail();
    if (mail.isEmpty()) {
        showWarning(Settings::missingMessage(QString::fromLatin1(Settings::kSupportEMail)));
        return;
    }
    // Set by parts, so the whole setting becomes the path: a question mark in it is encoded and
    // does not start a query.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(mail);
    QDesktopServices::openUrl(url);
}

void showAboutBox(QWidget *parent)
{
    // Must be on the heap: exec() deletes a WA_DeleteOnClose dialog before it returns, so the
    // pointer must not be used afterwards.
    auto *window = new TfrmLogo(parent);
    window->exec(); // frees itself when closed
}

} // namespace qira
