/*
 * Leads the user through one update, from reading its description to reporting the result. Showing
 * the window the first time triggers readUpdateInfo: recovery of an interrupted run comes first,
 * then the information file is read and its fields are put into labels, some of them hidden. The
 * update button starts installUpdate, which rebuilds the UpdateInfo from those labels, tests the
 * database and lets Installer do the work, with showDownloadProgress as its callback. Messages go
 * through the message service, which therefore has to be set before the window is shown, as main
 * does.
 */
#include "updater/updaterwindow.h"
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

// Draws the logo at the exact size of its label, 137 by 128; a change of one needs the same change
// in the other. The texts are centred in rectangles that overlap between y = 62 and 74, but at
// these font sizes the lines stay apart.
QPixmap logoPicture()
{
    QPixmap pixmap(137, 128);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(14, 14, 109, 100), 12, 12);
    p.setPen(Qt::white);
    QFont font = p.font();
    // font is a copy, so changing it does nothing to the painter until setFont hands it back.
    font.setBold(true);
    font.setPixelSize(26);
    p.setFont(font);
    p.drawText(QRectF(14, 24, 109, 50), Qt::AlignCenter, QStringLiteral("QIRA"));
    font.setPixelSize(34);
    p.setFont(font);
    p.drawText(QRectF(14, 62, 109, 46), Qt::AlignCenter, QStringLiteral("1"));
    // An arrow down: a new version arriving.
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(100, 70), QPointF(100, 98));
    p.drawLine(QPointF(91, 89), QPointF(100, 98));
    p.drawLine(QPointF(109, 89), QPointF(100, 98));
    return pixmap;
}

// No layout manages these captions, so adjustSize gives them their final size here. The
// constructor reads that geometry right afterwards to place the values beside them.
QLabel *label(QWidget *parent, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

} // namespace

UpdaterWindow::UpdaterWindow(QWidget *parent) : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("UpdaterWindow"));
    setWindowTitle(QStringLiteral("Обновление программы"));
    // main keeps the window on the stack, so Qt must not delete it when it closes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    // Has to precede the creation of the captions: they inherit this font and are measured in it.
    setFont(f);
    setFixedSize(436, 207);

    logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setGeometry(0, 0, 137, 128);
    logo->setPixmap(logoPicture());
    // Takes no input, but keeps its colours (a disabled label would grey the picture).
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);

    nameCaption = label(this, QStringLiteral("Название:"), 138, 8);
    formName = new QLabel(this);
    formName->setObjectName(QStringLiteral("formName"));
    formName->setWordWrap(true);
    formName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The value starts after its caption, whatever width the caption takes in the font here.
    const int nameLeft = std::max(196, nameCaption->geometry().right() + 6);
    formName->setGeometry(nameLeft, 8, width() - nameLeft - 4, 31);
    versionCaption = label(this, QStringLiteral("Версия программы:"), 138, 41);
    version = new QLabel(this);
    version->setObjectName(QStringLiteral("version"));
    // Starts 6 pixels after the caption and ends 4 before the window's edge. With a caption 100
    // pixels wide the right edge is 237, so the value starts at 243 and is 436 - 237 - 10 = 189
    // wide, ending at 432.
    version->setGeometry(versionCaption->geometry().right() + 6, 41, width() - versionCaption->geometry().right() - 10,
                            versionCaption->height());

    // Kept hidden: the values the updater needs but does not show.
    formId = new QLabel(this);
    formId->setObjectName(QStringLiteral("formId"));
    downloadUrl = new QLabel(this);
    downloadUrl->setObjectName(QStringLiteral("downloadUrl"));
    databaseName = new QLabel(this);
    databaseName->setObjectName(QStringLiteral("databaseName"));
    for (QLabel *hidden : {formId, downloadUrl, databaseName}) {
        hidden->setEnabled(false);
        hidden->hide();
    }

    notice = new QPlainTextEdit(this);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setReadOnly(true);
    notice->setFrameShape(QFrame::NoFrame);
    notice->setLineWrapMode(QPlainTextEdit::NoWrap);
    notice->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notice->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with the transparent style below, this lets the window's background show through,
    // so the read-only text looks like a label.
    notice->viewport()->setAutoFillBackground(false);
    notice->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    notice->document()->setDocumentMargin(0);
    // The fonts here run wider than the designed one: the memo reaches the right
    // edge and its text is a little smaller, so that every line fits unwrapped.
    notice->setGeometry(138, 67, width() - 138, 61);
    QFont memoFont = font();
    memoFont.setPointSizeF(7.5);
    notice->setFont(memoFont);
    notice->setPlainText(QStringLiteral("Для обновления программы нажмите \"Обновить\".\n"
                                       "В случае возникновения проблем с автоматическим \n"
                                       "обновлением новую версию программы можно скачать\n"
                                       " в личном кабинете образовательной организации."));

    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setGeometry(52, 133, 321, 27);
    progress->setTextVisible(false);
    // A provisional range; showDownloadProgress replaces it with the size of the download once
    // data arrives.
    progress->setRange(0, 100);
    progress->setValue(0);
    QPalette palette = progress->palette();
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x66, 0xcc)); // the system's "hot light" blue
    progress->setPalette(palette);
    progress->hide();

    updateButton = new QPushButton(QStringLiteral("Обновить"), this);
    updateButton->setObjectName(QStringLiteral("updateButton"));
    updateButton->setGeometry(52, 166, 145, 33);
    exitButton = new QPushButton(QStringLiteral("Выйти"), this);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    exitButton->setGeometry(228, 166, 145, 33);
    // installUpdate may throw outside its own try block, for example while the database is tested;
    // guard keeps such an exception out of Qt's event loop.
    connect(updateButton, &QPushButton::clicked, this, [this] { guard([this] { installUpdate(); }); });
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
}

// The first show event comes from window.show() in main, before app.exec() has started, so
// messages from readUpdateInfo can appear before the main event loop runs. m_shown is set first so
// that another show event in the meantime does not read the information again.
void UpdaterWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        readUpdateInfo();
    }
}

// The labels are the only source here; a field of UpdateInfo without a label would reach the
// Installer with its default value.
UpdateInfo UpdaterWindow::currentInfo() const
{
    UpdateInfo info;
    info.idForm = formId->text();
    info.formName = formName->text();
    info.versionProgram = version->text();
    info.url = downloadUrl->text();
    info.dbName = databaseName->text();
    return info;
}

void UpdaterWindow::readUpdateInfo()
{
    const QString folder = programDir();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    // A run killed while it swapped files left a journal: the old version comes back first.
    QString recovered;
    // Has a guard of its own, so that an error during recovery does not keep the update
    // information from being read below.
    guard([&] {
        if (Installer(folder, {}, self).recover())
            recovered = QStringLiteral("Предыдущее обновление программы было прервано.\r\n"
                                       "Восстановлена прежняя версия программы.");
    });
    if (!recovered.isEmpty())
        showInformation(recovered);

    bool found = false;
    guard([&] {
        UpdateInfo info;
        // When no name matches, the path returned is folder/updateinfo.zip, which does not exist;
        // isFile then gives false and the missing-file message follows.
        const QString path = findFileNoCase(folder, QStringLiteral("updateinfo.zip"));
        // From here on a file that cannot be read is reported as such, not as missing.
        found = QFileInfo(path).isFile();
        if (found && Settings::zipPassword().isEmpty())
            throw std::runtime_error(
                Settings::missingMessage(QString::fromLatin1(Settings::kZipPassword)).toStdString());
        // info is filled completely before the first label changes, so a failed read cannot leave
        // a mixture of old and new values.
        if (!found || !readUpdateInfoFile(folder, Settings::zipPassword(), info))
            return;
        formId->setText(info.idForm);
        formName->setText(info.formName);
        version->setText(info.versionProgram);
        downloadUrl->setText(info.url);
        databaseName->setText(info.dbName);
    });
    if (!found) {
        showError(QStringLiteral("Не найден файл с информацией для обновления программы.\r\n"
                                 "Обратитесь к разработчикам программного обеспечения."));
        // Without the information there is no address to download from and no database name to
        // test, so only leaving remains.
        updateButton->setEnabled(false);
    }
}

void UpdaterWindow::showDownloadProgress(qint64 received, qint64 total)
{
    if (total > 0) {
        // Beyond 2 GB the bar counts kilobytes so that the size still fits its range.
        const qint64 unit = total > INT_MAX ? 1024 : 1;
        // A total of 1000 gives the range 0 to 1000 and, after 250 bytes, the value 250. From
        // 2,147,483,648 bytes on both numbers are divided by 1024. The range is set first because
        // setValue ignores values outside it.
        progress->setRange(0, int(total / unit));
        progress->setValue(int(std::min(received, total) / unit));
    } else {
        // A range of 0 to 0 is QProgressBar's busy mode, used while the server gives no length.
        progress->setRange(0, 0);
    }
}

void UpdaterWindow::installUpdate()
{
    // Disabled before anything else, so a second click cannot start another installation while
    // this one runs.
    updateButton->setEnabled(false);
    progress->show();
    const QString folder = programDir();
    Installer installer(folder, currentInfo(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // Checked before the download to save the user the wait. install takes the lock again for the
    // swap itself, so a database opened in the meantime still ends in the DatabaseInUse handler
    // below.
    if (QString why; installer.databaseInUse(&why)) {
        messages().show(captionMessage(), MsgIcon::Error, DatabaseInUse(why).text(), Ok);
        return;
    }
    QString failure;
    QString inUse;
    try {
        // DatabaseInUse derives from InstallError, so its handler must stand before the general
        // one. Both only store the text: the bar is reset first and the message shown after that.
        installer.install(http, [this](qint64 received, qint64 total) { showDownloadProgress(received, total); });
    } catch (const DatabaseInUse &e) {
        inUse = e.text();
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    progress->setRange(0, 100);
    progress->setValue(0);
    if (!inUse.isEmpty()) {
        messages().show(captionMessage(), MsgIcon::Error, inUse, Ok);
        return;
    }
    progress->hide();
    // Tested for null, so that an exception whose text is empty but not null still counts as a
    // failure. The promise in the message that the old version remains rests on install undoing
    // its changes before it throws.
    if (!failure.isNull()) {
        showError(QStringLiteral("Ошибка обновления программы - ") + failure
                  + QStringLiteral("\r\nПрограмма осталась в прежней версии."));
        return;
    }
    showInformation(QStringLiteral("Новая версия программы установлена."));
}

} // namespace qira::updater
