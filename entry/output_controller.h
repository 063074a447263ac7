#pragma once
// The main window's output commands: the packages for the head organisation and
// for the ministry, the copy sent to the server, the backup of the database (one
// handler, told apart by the entry's tag), the folder picker they share, and the
// restore of a backup.

#include "entry/commandcontext.h"

#include <QDialog>
#include <functional>
#include <memory>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace qira {

class PackageProgressDialog;

namespace exchange {
class Progress;
}

// The folder picker: a tree of the computer's folders that starts on the folder
// of the output under the program's folder (created when missing).
class FolderPickerDialog : public QDialog {
    Q_OBJECT
public:
    // onOk gets the selected folder; the picker closes when it returns true. An
    // exception from it leaves the picker open (the guard shows it).
    FolderPickerDialog(const QString &startFolder, std::function<bool(const QString &folder)> onOk,
                   QWidget *parent = nullptr);

    QString selectedFolder() const;
    // Selects path, opens it and brings it into view.
    void selectFolder(const QString &path);

    void confirm();
    void cancel() { reject(); }

    QTreeView *folderTree = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *closeButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scrollToTarget();

    QFileSystemModel *m_model = nullptr;
    std::function<bool(const QString &)> m_onOk;
    // The folder to bring into view once the tree has read its parents' contents
    // (the file system model reads folders in the background).
    QString m_scrollTarget;
};

// The progress display of one package command: shown by its pre-check and by the
// writer, hidden while the folder picker is up, gone when the command is over.
// A stage that ends inside the writer (the document is built) is followed by the
// archive being written, so the display stays up and says so.
class CommandProgress;

class OutputController {
public:
    // reconnectAndReload: how the main window takes the connection back and
    // reads its page again after a backup or a restore.
    OutputController(CommandContext context, std::function<void()> reconnectAndReload);

    // The four output entries; tag: 1 branch package, 2 ministry package, 3 the
    // ministry package sent to the server, 4 backup.
    void runOutputCommand(int tag);
    // Writes "dbqira1.zip" into folder; true when written, false when refused
    // (the refusal has been shown). The main window reconnects on every path.
    bool writeBackup(const QString &folder);
    // "Восстановить резервную копию БД".
    void restoreFromBackup();

    // The start folder of an output mode under the program's folder.
    static QString startFolder(int outputMode);

    // How the archive of a restore is chosen; an empty text is Cancel. Tests put their own here.
    using FileChooser = std::function<QString(QWidget *parent)>;
    static void setFileChooser(FileChooser chooser);

    // The pre-checks of the packages (true: the package may be built; on false
    // they have shown why). The main window sets them.
    std::function<bool()> precheckBranchPackage;
    std::function<bool()> precheckMinistryPackage;

    // The progress display of the package command that is running, for its
    // pre-check and its writer to report to; nullptr between commands.
    exchange::Progress *currentProgress() const;
    // The display itself while a command runs (tests look at it).
    PackageProgressDialog *progressDialog() const;

    ~OutputController();

private:
    bool writeOutput(int mode, const QString &path);
    void reopen();
    // How the main window's connection goes before a backup or a restore and
    // comes back after it (true when connected again).
    std::function<void()> releaseConnection();
    std::function<bool()> reopenConnection();

    CommandContext m_context;
    std::function<void()> m_reconnectAndReload;
    int m_outputMode = 0;
    std::unique_ptr<CommandProgress> m_progress;
};

} // namespace qira
