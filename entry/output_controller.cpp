/*
 * Runs the output commands of the main window: it builds packages, uploads one, and backs up or
 * restores the database. A package or backup command commits pending edits, passes its checks,
 * then opens a modal folder picker whose OK button calls back into the writer while the picker is
 * still open. An exception in the writer is therefore caught at the button and leaves the picker
 * up for another try. The upload goes without the picker, and a restore asks for an archive
 * instead. Package commands share one progress display, which lives exactly as long as the
 * command.
 */
#include "entry/output_controller.h"
#include "entry/filedialogs.h"
#include "entry/packageprogress.h"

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

// One chooser for the whole program, made on first use and shared by every controller. While it is
// empty, a restore asks with the standard file dialog.
OutputController::FileChooser &restoreChooser()
{
    static OutputController::FileChooser c;
    return c;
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
    // The argument is true only for tag 3, the upload; tags 1 and 2 are checked without it.
    const QString missing = exchange::missingPackageSetting(tag == 3);
    if (missing.isEmpty())
        return true;
    showError(missing);
    return false;
}

} // namespace

// Passes progress reports on to a dialog that Qt may delete first. The dialog is a child of a
// window and can be moved under the folder picker, so it is held by a QPointer and tested before
// each use. The writing flag changes what the end of a stage means: unset, the display closes;
// set, it starts again for the archive and stays until hide().
class CommandProgress : public exchange::Progress {
public:
    explicit CommandProgress(QWidget *parent) : m_dialog(new PackageProgressDialog(parent)) {}
    // Deleting a null pointer does nothing, so this also holds when the parent window took the
    // dialog with it. That is the usual case after the display moved under the picker, which is
    // destroyed before the command's progress.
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
        // Only a hidden dialog is moved, because setParent hides the widget it moves. The window
        // flags are passed along, since without them the dialog would become a plain child widget
        // drawn inside the new parent.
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
    // May be null, when a writer runs with no command display.
    CommandProgress *progress;
    ~HideProgress()
    {
        if (progress)
            progress->hide();
    }
};

} // namespace

OutputController::OutputController(CommandContext context, std::function<void()> reconnectAndReload)
    : m_context(std::move(context)), m_reconnectAndReload(std::move(reconnectAndReload))
{
}

// Defined here, where CommandProgress is a complete type; the unique_ptr in the header knows it
// only by a forward declaration and could not delete it there.
OutputController::~OutputController() = default;

// The pointer is borrowed and dies with the command, so a caller must not keep it.
exchange::Progress *OutputController::currentProgress() const { return m_progress.get(); }

PackageProgressDialog *OutputController::progressDialog() const
{
    return m_progress ? m_progress->dialog() : nullptr;
}

FolderPickerDialog::FolderPickerDialog(const QString &startFolder, std::function<bool(const QString &)> onOk, QWidget *parent)
    : QDialog(parent), m_onOk(std::move(onOk))
{
    setObjectName(QStringLiteral("folderPicker"));
    // A window of fixed size: a window manager draws no resize handle under its buttons.
    setFixedSize(336, 361);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_model = new QFileSystemModel(this);
    // Folders and drives only, so files never appear as a choice.
    m_model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_model->setRootPath(QString());
    folderTree = new QTreeView(this);
    folderTree->setObjectName(QStringLiteral("folderTree"));
    folderTree->setModel(m_model);
    folderTree->setHeaderHidden(true);
    // Only the name column stays; size, type and date are hidden.
    for (int c = 1; c < m_model->columnCount(); ++c)
        folderTree->hideColumn(c);
    folderTree->setIndentation(19);
    folderTree->setContextMenuPolicy(Qt::NoContextMenu);
    folderTree->setDragEnabled(false);
    folderTree->setExpandsOnDoubleClick(true);
    layout->addWidget(folderTree, 1);
    // A selected folder opens to show its subfolders.
    connect(folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { folderTree->expand(current); });

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("buttonPanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedHeight(50);
    auto *buttons = new QHBoxLayout(panel);
    buttons->addStretch(1);
    okButton = new QPushButton(QStringLiteral("OK"), panel);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    closeButton = new QPushButton(QStringLiteral("Отмена"), panel);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton *b : {okButton, closeButton}) {
        b->setMinimumSize(75, 25);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addWidget(panel);
    connect(okButton, &QPushButton::clicked, this, [this] { guard([&] { confirm(); }); });
    connect(closeButton, &QPushButton::clicked, this, [this] { cancel(); });

    // The model reads folders in the background and sorts them afterwards: each
    // time rows arrive or move, the start folder is brought into view again.
    auto follow = [this] {
        // Put off to the next turn of the event loop, so that the view has taken in the model's
        // change before it scrolls. With this as context, a pending call is dropped if the picker
        // is gone.
        if (!m_scrollTarget.isEmpty())
            QTimer::singleShot(0, this, [this] { scrollToTarget(); });
    };
    connect(m_model, &QFileSystemModel::directoryLoaded, this, follow);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, follow);
    // The user's own scrolling or choice ends the following.
    connect(folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // selectFolder sets the target before it moves the current index, so its own
                // selection compares equal here and keeps the following alive. Any other folder
                // clears the target, and later loads no longer move the tree.
                if (m_model->filePath(current) != m_scrollTarget)
                    m_scrollTarget.clear();
            });

    // On showing: the start folder, created when missing (a failure shows in the
    // tree, which then stands on the nearest folder there is).
    QDir().mkpath(startFolder);
    selectFolder(startFolder);
    setWindowTitle(QDir::toNativeSeparators(selectedFolder()));
}

void FolderPickerDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The tree has its size only now: what was scrolled to before is placed again.
    scrollToTarget();
}

void FolderPickerDialog::scrollToTarget()
{
    if (m_scrollTarget.isEmpty())
        return;
    const QModelIndex index = m_model->index(m_scrollTarget);
    if (index.isValid())
        folderTree->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

QString FolderPickerDialog::selectedFolder() const { return m_model->filePath(folderTree->currentIndex()); }

void FolderPickerDialog::selectFolder(const QString &path)
{
    // A path the model cannot find leaves the selection and the scroll target as they were.
    const QModelIndex index = m_model->index(QDir(path).absolutePath());
    if (!index.isValid())
        return;
    // Read back from the model, so that the text is spelled just as filePath gives it when
    // currentChanged compares the two.
    m_scrollTarget = m_model->filePath(index);
    // A row inside a closed parent cannot be scrolled to, so the whole chain of parents is opened
    // first.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        folderTree->expand(p);
    folderTree->setCurrentIndex(index);
    folderTree->expand(index);
    folderTree->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void FolderPickerDialog::confirm()
{
    const QString folder = selectedFolder();
    // With nothing selected, or a folder that has vanished since it was listed, OK does nothing
    // and the picker stays open.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // Runs the whole output before the picker closes. A false result closes it too, as a cancel;
    // only an exception skips both branches and keeps it open.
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
    // Every other mode lands here, the backup's 4 among them.
    default:
        return programFile(exchange::scratchFolderName());
    }
}

void OutputController::setFileChooser(FileChooser chooser) { restoreChooser() = std::move(chooser); }

void OutputController::runOutputCommand(int tag)
{
    // Comes first, so that the checks and the writers find the user's last edits in the database.
    m_context.commitPendingEdits();
    if (tag >= 1 && tag <= 3) {
        if (!packageSettingsPresent(tag))
            return;
        m_progress = std::make_unique<CommandProgress>(m_context.window);
    }
    // The display goes with the command, whichever way it ends.
    struct Release {
        // A reference to the member, so the early returns below clear it too. It is declared
        // before the picker and so destroyed after it: the writer's raw progress pointer stays
        // valid for as long as the picker can call it.
        std::unique_ptr<CommandProgress> &p;
        ~Release() { p.reset(); }
    } release{m_progress};
    switch (tag) {
    case 1:
        // A pre-check that was never set counts as passed.
        if (precheckBranchPackage && !precheckBranchPackage())
            return;
        m_outputMode = 1;
        break;
    case 2:
        if (precheckMinistryPackage && !precheckMinistryPackage())
            return;
        m_outputMode = 2;
        break;
    case 3: {
        if (precheckMinistryPackage && !precheckMinistryPackage())
            return;
        const std::optional<Institution> current = m_context.currentInstitution();
        if (!current)
            return;
        exchange::PackageContext ctx = exchange::packageContext({current->id, current->parentId});
        ctx.progress = m_progress.get();
        // The callback holds ctx and the progress by reference, so it is good only during this
        // call. The package's result is computed before HideProgress goes out of scope, and the
        // display is gone by the time the upload gets it.
        uploadMinistryPackage(
            [&](const QString &folder) {
                m_progress->setWriting(true);
                const HideProgress hide{m_progress.get()};
                return exchange::writeMinistryPackage(m_context.db, ctx, folder);
            },
            current->parentId);
        return;
    }
    case 4:
        m_outputMode = 4; // the backup needs no pre-check
        break;
    default:
        return;
    }
    // The callback takes a copy, so the output keeps the mode it began with even if the member
    // changes while the picker is open.
    const int mode = m_outputMode;
    FolderPickerDialog picker(startFolder(mode), [this, mode](const QString &folder) { return writeOutput(mode, folder); },
                          m_context.window);
    // The result is not needed: writeOutput has run inside exec and told its own outcome.
    picker.exec();
}

bool OutputController::writeOutput(int mode, const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    // The backup copies the database as a whole, so it needs no current organisation.
    if (mode == 4) {
        if (!writeBackup(path))
            return false;
        openFolder(path);
        return true;
    }
    const std::optional<Institution> current = m_context.currentInstitution();
    // Thrown into the guard of the picker's OK button, which leaves the picker open.
    if (!current)
        throw DbError(QStringLiteral("Организация не выбрана"));
    exchange::PackageContext ctx = exchange::packageContext({current->id, current->parentId});
    ctx.progress = m_progress.get();
    QString name;
    {
        if (m_progress)
            m_progress->setWriting(true);
        // The inner block ends the display before the message below is shown; if writePackage
        // throws, it ends on the way out to the guard.
        const HideProgress hide{m_progress.get()};
        name = exchange::writePackage(m_context.db, mode == 1 ? exchange::PackageKind::Branch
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
    // The picker is still open behind this message and closes once true is returned.
    messages().show(captionMessage(), MsgIcon::Information, text, Ok);
    openFolder(path);
    return true;
}

std::function<void()> OutputController::releaseConnection()
{
    // Only builds the function; nothing is released until the backup or restore calls it. The
    // edits are committed first because they need the connection that the next line closes. It
    // holds this, so the controller must outlive it.
    return [this] {
        m_context.commitPendingEdits();
        m_context.db.disconnect();
    };
}

std::function<bool()> OutputController::reopenConnection()
{
    return [this] {
        reopen();
        // Asks the connection itself, so the caller learns the real state and not merely that a
        // reconnect was tried.
        return m_context.db.isConnected();
    };
}

void OutputController::reopen()
{
    // Called without a test for empty: the constructor must have been given a real function, or
    // std::function throws here.
    m_reconnectAndReload();
}

bool OutputController::writeBackup(const QString &folder)
{
    return exchange::backupToFolder(DataModule::databasePath(), folder, FormId, releaseConnection(),
                                    reopenConnection());
}

void OutputController::restoreFromBackup()
{
    m_context.commitPendingEdits();
    const QString archive =
        restoreChooser() ? restoreChooser()(m_context.window)
                         : askArchiveToOpen(m_context.window, QStringLiteral("Архив ZIP (dbqira1.zip)"),
                                            exchange::backupArchiveName());
    // Cancel leaves before the connection is touched, so the window goes on with the database it
    // has.
    if (archive.isEmpty())
        return;
    exchange::restoreFromArchive(DataModule::databasePath(), archive, programDir(), FormId, releaseConnection(),
                                 reopenConnection());
}

} // namespace qira
