#include "entry/output_controller.h"
#include "entry/filedialogs.h"
#include "entry/packageprogress.h"
#include "entry/uData.h"

#include "core/formglobals.h"
#include "core/guard.h"
#include "core/messages.h"
#include "core/programdir.h"
#include "data/dm.h"
#include "exchange/backup.h"
#include "exchange/package.h"
#include "exchange/packagecommand.h"
#include "exchange/upload.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace qira {

namespace {

OutputController::FileChooser &restoreChooser()
{
    static OutputController::FileChooser c;
    return c;
}

QString chooseArchive(QWidget *parent)
{
    QFileDialog dialog(parent);
    useRussianTypeNames(dialog);
    dialog.setFileMode(QFileDialog::AnyFile); // a missing file is refused with its message
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt adds no pattern of its own to a filter that names one.
    dialog.setNameFilter(QStringLiteral("Архив ZIP (dbqira1.zip)"));
    dialog.selectFile(exchange::backupArchiveName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void openFolder(const QString &path)
{
    // Whether a file manager opened it is not the command's concern.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// A missing setting is told at once, not after the whole pre-check and the
// folder choice. False: the message was shown.
bool packageSettingsPresent(int tag)
{
    const QString missing = exchange::missingPackageSetting(tag == 3);
    if (missing.isEmpty())
        return true;
    showError(missing);
    return false;
}

} // namespace

class CommandProgress : public exchange::Progress {
public:
    explicit CommandProgress(QWidget *parent) : m_dialog(new PackageProgressDialog(parent)) {}
    ~CommandProgress() override { delete m_dialog.data(); }
    CommandProgress(const CommandProgress &) = delete;
    CommandProgress &operator=(const CommandProgress &) = delete;

    void begin(int total, const QString &text) override
    {
        if (!m_dialog)
            return;
        // The writer runs under the folder picker, which stays up until it is
        // done: the display belongs over the modal window of the moment.
        QWidget *top = QApplication::activeModalWidget();
        if (!m_dialog->isVisible() && top && top != m_dialog && m_dialog->parentWidget() != top)
            m_dialog->setParent(top, m_dialog->windowFlags());
        m_dialog->begin(total, text);
        m_dialog->raise();
    }
    void step(int done, const QString &text) override
    {
        if (m_dialog)
            m_dialog->step(done, text);
    }
    void end() override
    {
        if (!m_dialog)
            return;
        if (m_writing)
            m_dialog->begin(0, QStringLiteral("Запись файла пакета"));
        else
            m_dialog->end();
    }
    // The writer runs: the end of its document is not the end of the command.
    void setWriting(bool writing) { m_writing = writing; }
    void hide()
    {
        m_writing = false;
        if (m_dialog)
            m_dialog->end();
    }
    PackageProgressDialog *dialog() const { return m_dialog; }

private:
    QPointer<PackageProgressDialog> m_dialog;
    bool m_writing = false;
};

namespace {

// Hides the display when the writer is done, whether it wrote or threw, before
// the outcome is told.
struct HideProgress {
    CommandProgress *progress;
    ~HideProgress()
    {
        if (progress)
            progress->hide();
    }
};

} // namespace

OutputController::OutputController(TfrmData *window) : m_window(window) {}

OutputController::~OutputController() = default;

exchange::Progress *OutputController::currentProgress() const { return m_progress.get(); }

PackageProgressDialog *OutputController::progressDialog() const
{
    return m_progress ? m_progress->dialog() : nullptr;
}

TfrmShellTView::TfrmShellTView(const QString &startFolder, std::function<bool(const QString &)> onOk, QWidget *parent)
    : QDialog(parent), m_onOk(std::move(onOk))
{
    setObjectName(QStringLiteral("frmShellTView"));
    // A window of fixed size: a window manager draws no resize handle under its buttons.
    setFixedSize(336, 361);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_model->setRootPath(QString());
    cxShellTreeView1 = new QTreeView(this);
    cxShellTreeView1->setObjectName(QStringLiteral("cxShellTreeView1"));
    cxShellTreeView1->setModel(m_model);
    cxShellTreeView1->setHeaderHidden(true);
    for (int c = 1; c < m_model->columnCount(); ++c)
        cxShellTreeView1->hideColumn(c);
    cxShellTreeView1->setIndentation(19);
    cxShellTreeView1->setContextMenuPolicy(Qt::NoContextMenu);
    cxShellTreeView1->setDragEnabled(false);
    cxShellTreeView1->setExpandsOnDoubleClick(true);
    layout->addWidget(cxShellTreeView1, 1);
    // A selected folder opens to show its subfolders.
    connect(cxShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { cxShellTreeView1->expand(current); });

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedHeight(50);
    auto *buttons = new QHBoxLayout(panel);
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), panel);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("Отмена"), panel);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton *b : {btnOK, btnClose}) {
        b->setMinimumSize(75, 25);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addWidget(panel);
    connect(btnOK, &QPushButton::clicked, this, [this] { guard([&] { btnOKClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    // The model reads folders in the background and sorts them afterwards: each
    // time rows arrive or move, the start folder is brought into view again.
    auto follow = [this] {
        if (!m_scrollTarget.isEmpty())
            QTimer::singleShot(0, this, [this] { scrollToTarget(); });
    };
    connect(m_model, &QFileSystemModel::directoryLoaded, this, follow);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, follow);
    // The user's own scrolling or choice ends the following.
    connect(cxShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (m_model->filePath(current) != m_scrollTarget)
                    m_scrollTarget.clear();
            });

    // FormShow: the start folder, created when missing (a failure shows in the
    // tree, which then stands on the nearest folder there is).
    QDir().mkpath(startFolder);
    selectFolder(startFolder);
    setWindowTitle(QDir::toNativeSeparators(selectedFolder()));
}

void TfrmShellTView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The tree has its size only now: what was scrolled to before is placed again.
    scrollToTarget();
}

void TfrmShellTView::scrollToTarget()
{
    if (m_scrollTarget.isEmpty())
        return;
    const QModelIndex index = m_model->index(m_scrollTarget);
    if (index.isValid())
        cxShellTreeView1->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

QString TfrmShellTView::selectedFolder() const { return m_model->filePath(cxShellTreeView1->currentIndex()); }

void TfrmShellTView::selectFolder(const QString &path)
{
    const QModelIndex index = m_model->index(QDir(path).absolutePath());
    if (!index.isValid())
        return;
    m_scrollTarget = m_model->filePath(index);
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        cxShellTreeView1->expand(p);
    cxShellTreeView1->setCurrentIndex(index);
    cxShellTreeView1->expand(index);
    cxShellTreeView1->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TfrmShellTView::btnOKClick()
{
    const QString folder = selectedFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    if (m_onOk(folder))
        accept();
    else
        reject();
}

QString OutputController::startFolder(int outputMode)
{
    switch (outputMode) {
    case 1:
        return programFile(QStringLiteral("SubmitData"));
    case 2:
        return programFile(QStringLiteral("Outputdata"));
    default:
        return programFile(exchange::scratchFolderName());
    }
}

void OutputController::setFileChooser(FileChooser chooser) { restoreChooser() = std::move(chooser); }

void OutputController::OperationINOUT(int tag)
{
    m_window->CheckBrowse();
    if (tag >= 1 && tag <= 3) {
        if (!packageSettingsPresent(tag))
            return;
        m_progress = std::make_unique<CommandProgress>(m_window);
    }
    // The display goes with the command, whichever way it ends.
    struct Release {
        std::unique_ptr<CommandProgress> &p;
        ~Release() { p.reset(); }
    } release{m_progress};
    switch (tag) {
    case 1:
        if (CheckOutputXMLforFIL && !CheckOutputXMLforFIL())
            return;
        OutputMode = 1;
        break;
    case 2:
        if (CheckOutputXML && !CheckOutputXML())
            return;
        OutputMode = 2;
        break;
    case 3: {
        if (CheckOutputXML && !CheckOutputXML())
            return;
        const std::optional<Institution> current = m_window->currentInstitution();
        if (!current)
            return;
        exchange::PackageContext ctx = exchange::packageContext({current->id, current->parentId});
        ctx.progress = m_progress.get();
        uploadMinistryPackage(
            [&](const QString &folder) {
                m_progress->setWriting(true);
                const HideProgress hide{m_progress.get()};
                return exchange::writeMinistryPackage(DM->DBConn, ctx, folder);
            },
            current->parentId);
        return;
    }
    case 4:
        OutputMode = 4; // the backup needs no pre-check
        break;
    default:
        return;
    }
    const int mode = OutputMode;
    TfrmShellTView picker(startFolder(mode), [this, mode](const QString &folder) { return writeOutput(mode, folder); },
                          m_window);
    picker.exec();
}

bool OutputController::writeOutput(int mode, const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (mode == 4) {
        if (!MakeBackup(path))
            return false;
        openFolder(path);
        return true;
    }
    const std::optional<Institution> current = m_window->currentInstitution();
    if (!current)
        throw DbError(QStringLiteral("Организация не выбрана"));
    exchange::PackageContext ctx = exchange::packageContext({current->id, current->parentId});
    ctx.progress = m_progress.get();
    QString name;
    {
        if (m_progress)
            m_progress->setWriting(true);
        const HideProgress hide{m_progress.get()};
        name = exchange::writePackage(DM->DBConn, mode == 1 ? exchange::PackageKind::Branch
                                                            : exchange::PackageKind::Ministry,
                                      ctx, path);
    }
    QString text;
    if (mode == 1) {
        text = QStringLiteral("Данные для головной образовательной организации сформированы.\r\nПроверьте наличие файла ") +
               name + QStringLiteral(" в папке") + QStringLiteral("\r\n") + shown;
    } else {
        text = QStringLiteral("Данные для Трелм России сформированы.\r\nПроверьте наличие файла ") + name +
               QStringLiteral(" в папке") + QStringLiteral("\r\n") + shown;
    }
    messages().show(captionMessage(), MsgIcon::Information, text, Ok);
    openFolder(path);
    return true;
}

std::function<void()> OutputController::releaseConnection()
{
    return [this] {
        m_window->CheckBrowse();
        DM->DBConn.disconnect();
    };
}

std::function<bool()> OutputController::reopenConnection()
{
    return [this] {
        reopen();
        return DM->DBConn.isConnected();
    };
}

void OutputController::reopen()
{
    m_window->DbActivate();
    guard([&] { m_window->cxPageControl1Change(); });
}

bool OutputController::MakeBackup(const QString &BackupPath)
{
    return exchange::backupToFolder(TDM::databasePath(), BackupPath, FormId, releaseConnection(),
                                    reopenConnection());
}

void OutputController::dxBarButtonLoadFromBackupClick()
{
    m_window->CheckBrowse();
    const QString archive = restoreChooser() ? restoreChooser()(m_window) : chooseArchive(m_window);
    if (archive.isEmpty())
        return;
    exchange::restoreFromArchive(TDM::databasePath(), archive, programDir(), FormId, releaseConnection(),
                                 reopenConnection());
}

} // namespace qira
