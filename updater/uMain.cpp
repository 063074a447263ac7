/*
 * Shows the pending update and carries it out through Installer. The first show event runs
 * FormShow, which finishes the rollback of an interrupted run and then reads the update
 * information into labels. Those labels are the form's store: on a click, currentInfo gathers them
 * into an UpdateInfo again and Button1Click hands it to a new Installer. During the download
 * IdHTTP1Work moves the progress bar; afterwards one message tells the outcome: database in use,
 * failure or success.
 */
#include "updater/uMain.h"
#include "updater/installer.h"

#include "core/guard.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <stdexcept>

namespace qira::updater {

namespace {

QPixmap logoPicture()
{
    QPixmap pixmap(137, 128);
    // A new QPixmap has undefined content; without this fill the margin around the rounded
    // rectangle would show stray pixels.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(14, 14, 109, 100), 12, 12);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(26);
    p.setFont(font);
    p.drawText(QRectF(14, 24, 109, 50), Qt::AlignCenter, QStringLiteral("QIRA"));
    // The painter works with its own copy of the font, so the new size takes effect with the
    // setFont that follows, not here.
    font.setPixelSize(34);
    p.setFont(font);
    p.drawText(QRectF(14, 62, 109, 46), Qt::AlignCenter, QStringLiteral("1"));
    // An arrow down: a new version arriving.
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(100, 70), QPointF(100, 98));
    // Both strokes of the head end at the shaft's tip (100, 98) and start 9 pixels higher and 9 to
    // the side, so they lie at 45 degrees.
    p.drawLine(QPointF(91, 89), QPointF(100, 98));
    p.drawLine(QPointF(109, 89), QPointF(100, 98));
    return pixmap;
}

// Sizes the label to its text at once, because the constructor places the values by the captions'
// right edges. The text is measured in the font inherited from parent, so the parent's font must
// be set before the call.
QLabel *label(QWidget *parent, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Обновление программы"));
    // Closing hides the form without deleting it; its lifetime stays with whoever created it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    setFixedSize(436, 207);

    cxImage1 = new QLabel(this);
    cxImage1->setObjectName(QStringLiteral("cxImage1"));
    cxImage1->setGeometry(0, 0, 137, 128);
    cxImage1->setPixmap(logoPicture());
    // Takes no input, but keeps its colours (a disabled label would grey the picture).
    cxImage1->setAttribute(Qt::WA_TransparentForMouseEvents);

    cxLabel1 = label(this, QStringLiteral("Название:"), 138, 8);
    lblFormName = new QLabel(this);
    lblFormName->setObjectName(QStringLiteral("lblFormName"));
    lblFormName->setWordWrap(true);
    lblFormName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The value starts after its caption, whatever width the caption takes in the font here.
    const int nameLeft = std::max(196, cxLabel1->geometry().right() + 6);
    // With a caption 50 pixels wide its right edge is 138 + 50 - 1 = 187, and 187 + 6 = 193 gives
    // way to the minimum of 196. At 70 pixels the edge is 207 and the value starts at 213. The
    // width leaves 4 pixels free at the window's right side.
    lblFormName->setGeometry(nameLeft, 8, width() - nameLeft - 4, 31);
    cxLabel2 = label(this, QStringLiteral("Версия программы:"), 138, 41);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(cxLabel2->geometry().right() + 6, 41, width() - cxLabel2->geometry().right() - 10,
                            cxLabel2->height());

    // Kept hidden: the values the updater needs but does not show.
    lblID_FORM = new QLabel(this);
    lblID_FORM->setObjectName(QStringLiteral("lblID_FORM"));
    lblURL = new QLabel(this);
    lblURL->setObjectName(QStringLiteral("lblURL"));
    lblDBName = new QLabel(this);
    lblDBName->setObjectName(QStringLiteral("lblDBName"));
    for (QLabel *hidden : {lblID_FORM, lblURL, lblDBName}) {
        hidden->setEnabled(false);
        hidden->hide();
    }

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->viewport()->setAutoFillBackground(false);
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Without the document's default margin the text starts exactly at x = 138, in line with the
    // captions above.
    Memo1->document()->setDocumentMargin(0);
    // The fonts here run wider than the designed one: the memo reaches the right
    // edge and its text is a little smaller, so that every line fits unwrapped.
    Memo1->setGeometry(138, 67, width() - 138, 61);
    QFont memoFont = font();
    memoFont.setPointSizeF(7.5);
    Memo1->setFont(memoFont);
    Memo1->setPlainText(QStringLiteral("Для обновления программы нажмите \"Обновить\".\n"
                                       "В случае возникновения проблем с автоматическим \n"
                                       "обновлением новую версию программы можно скачать\n"
                                       " в личном кабинете образовательной организации."));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(52, 133, 321, 27);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    QPalette palette = ProgressBar1->palette();
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x66, 0xcc)); // the system's "hot light" blue
    ProgressBar1->setPalette(palette);
    ProgressBar1->hide();

    Button1 = new QPushButton(QStringLiteral("Обновить"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(52, 166, 145, 33);
    btnExit = new QPushButton(QStringLiteral("Выйти"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setGeometry(228, 166, 145, 33);
    // An exception must not escape from a slot into Qt's event loop, so the click runs inside
    // guard.
    connect(Button1, &QPushButton::clicked, this, [this] { guard([this] { Button1Click(); }); });
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
}

// A window gets further show events, for instance when it is restored after being minimized. The
// flag limits FormShow to the first, and it is set before the call so that a show event arriving
// while FormShow still runs cannot start it again.
void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// The reverse of the assignments in FormShow. A field added to UpdateInfo needs a label and a line
// in both places, or its value is lost between reading and installing.
UpdateInfo TForm1::currentInfo() const
{
    UpdateInfo info;
    info.idForm = lblID_FORM->text();
    info.formName = lblFormName->text();
    info.versionProgram = lblVersion->text();
    info.url = lblURL->text();
    info.dbName = lblDBName->text();
    return info;
}

void TForm1::FormShow()
{
    const QString folder = programDir();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    // A run killed while it swapped files left a journal: the old version comes back first.
    QString recovered;
    guard([&] {
        // The information has not been read yet, so the Installer gets an empty UpdateInfo here.
        if (Installer(folder, {}, self).recover())
            recovered = QStringLiteral("Предыдущее обновление программы было прервано.\r\n"
                                       "Восстановлена прежняя версия программы.");
    });
    if (!recovered.isEmpty())
        showInformation(recovered);

    bool found = false;
    guard([&] {
        UpdateInfo info;
        const QString path = findFileNoCase(folder, QStringLiteral("updateinfo.zip"));
        // From here on a file that cannot be read is reported as such, not as missing.
        found = QFileInfo(path).isFile();
        // Tested only when the file exists, so a missing file is reported as missing even if the
        // password is not set either.
        if (found && Settings::zipPassword().isEmpty())
            throw std::runtime_error(
                Settings::missingMessage(QString::fromLatin1(Settings::kZipPassword)).toStdString());
        if (!found || !readUpdateInfoFile(folder, Settings::zipPassword(), info))
            return;
        // Reached only after a complete read, so an error leaves the labels untouched. The read
        // has deleted the file by now, which makes these labels the remaining copy of the
        // information.
        lblID_FORM->setText(info.idForm);
        lblFormName->setText(info.formName);
        lblVersion->setText(info.versionProgram);
        lblURL->setText(info.url);
        lblDBName->setText(info.dbName);
    });
    if (!found) {
        showError(QStringLiteral("Не найден файл с информацией для обновления программы.\r\n"
                                 "Обратитесь к разработчикам программного обеспечения."));
        Button1->setEnabled(false);
    }
}

// For 3,000,000,000 bytes the unit is 1024 and the maximum 2,929,687; after 1,500,000,000 bytes
// the bar stands at 1,464,843. A total of zero or less counts as unknown.
void TForm1::IdHTTP1Work(qint64 received, qint64 total)
{
    if (total > 0) {
        // Beyond 2 GB the bar counts kilobytes so that the size still fits its range.
        const qint64 unit = total > INT_MAX ? 1024 : 1;
        ProgressBar1->setRange(0, int(total / unit));
        // QProgressBar ignores a value outside its range, so received is capped at total;
        // otherwise the bar could stop short of its end.
        ProgressBar1->setValue(int(std::min(received, total) / unit));
    } else {
        ProgressBar1->setRange(0, 0);
    }
}

void TForm1::Button1Click()
{
    Button1->setEnabled(false);
    ProgressBar1->show();
    const QString folder = programDir();
    Installer installer(folder, currentInfo(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // An early test that spares the user a download which could not be installed. It does not
    // replace the hold taken by install, since the database may be opened during the download. An
    // empty why means the lock is held.
    if (QString why; installer.databaseInUse(&why)) {
        messages().show(captionMessage(), MsgIcon::Error, DatabaseInUse(why).text(), Ok);
        return;
    }
    QString failure;
    QString inUse;
    try {
        installer.install(IdHTTP1, [this](qint64 received, qint64 total) { IdHTTP1Work(received, total); });
    } catch (const DatabaseInUse &e) {
        inUse = e.text();
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    // Also ends the busy animation that a download of unknown length leaves behind with its range
    // of 0 to 0.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    if (!inUse.isEmpty()) {
        messages().show(captionMessage(), MsgIcon::Error, inUse, Ok);
        return;
    }
    ProgressBar1->hide();
    // Null means that nothing was thrown. isEmpty would take an error with an empty, non-null text
    // for success.
    if (!failure.isNull()) {
        showError(QStringLiteral("Ошибка обновления программы - ") + failure
                  + QStringLiteral("\r\nПрограмма осталась в прежней версии."));
        return;
    }
    showInformation(QStringLiteral("Новая версия программы установлена."));
}

} // namespace qira::updater
