// After every reconnection of the main window (backup, restore, the branch-data
// merge window, the details window) the clerk goes on typing for the
// organisation that was current before it, even when another instance of the
// program has written another organisation into "Temp.txt" meanwhile. Read back
// by the organisation a value typed afterwards is stored for.

#include "support/mainwindowfixture.h"
#include "support/modal.h"

#include "core/formglobals.h"
#include "exchange/backup.h"
#include "exchange/ziparchive.h"
#include "entry/orgselector.h"
#include "entry/output_controller.h"
#include "entry/sectiongrid.h"
#include "entry/sectionpages.h"
#include "entry/institutiondetailsdialog.h"
#include "entry/branchmergedialog.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace qira;
using namespace qira::test;

namespace {

constexpr int kHead = 1;
constexpr int kBranch = 2;
constexpr int kOtherHead = 5;
constexpr int kLater = 7; // added after the backup was made

enum class Path {
    BackupDone,
    BackupRefused,
    RestoreDone,
    RestoreDoneOrganisationGone,
    RestoreRefused,
    RestoreInvalid,
    MergeWindowClosed,
    DetailsWindowClosed,
};

} // namespace

Q_DECLARE_METATYPE(Path)

class TestKeepOrganisation : public QObject, public MainWindowFixture {
    Q_OBJECT

    // Another instance of the program closes and leaves its own organisation.
    void otherInstanceRemembers(int id) { folder->write(QStringLiteral("Temp.txt"), QByteArray::number(id)); }

    // Types a value into row 01 of section 1.1 and commits it, as the clerk does.
    void typeIntoSection11(const QString &digits)
    {
        QTabWidget *pc = windows.mainWindow()->sectionTabs;
        for (int i = 0; i < pc->count(); ++i)
            if (pc->widget(i)->property("Tag").toInt() == 1)
                pc->setCurrentIndex(i);
        SectionGrid *grid = windows.mainWindow()->sectionPages()->grid(QStringLiteral("sectionGrid1"));
        QVERIFY(grid && grid->model());
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 2)); // row 01, GR3
        for (QChar ch : digits) {
            QWidget *target = grid->isEditing() ? grid->cellDelegate()->openEditor() : static_cast<QWidget *>(grid);
            QTest::keyClick(target, ch.toLatin1());
        }
        QVERIFY(grid->isEditing());
        windows.mainWindow()->commitPendingEdits();
        QVERIFY(!grid->isEditing());
    }

    // The organisations for which row 01 of section 1.1 holds value.
    QList<int> storedFor(int value) const
    {
        QList<int> ids;
        for (const QVariantList &r :
             folder->rows(QStringLiteral("SELECT ID FROM T_DATA WHERE ID_SECTION = 1 AND ID_ROW = 1 AND GR3 = ? "
                                         "ORDER BY ID"),
                          {value}))
            ids << r.value(0).toInt();
        return ids;
    }

    // The backup archive of the database as it is now, made the way the menu does.
    QString backupNow(const QString &dir)
    {
        dm->connection().disconnect();
        const bool written = exchange::writeBackup(dm->databasePath(), dir, FormId);
        windows.mainWindow()->reconnect();
        return written ? QDir(dir).filePath(exchange::backupArchiveName()) : QString();
    }

private slots:
    void init()
    {
        startOnDefaultForm({{kHead, kHead, QStringLiteral("Университет")},
                            {kBranch, kHead, QStringLiteral("Филиал")},
                            {kOtherHead, kOtherHead, QStringLiteral("Академия")}});
        QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
        OutputController::setFileChooser({});
        BranchMergeDialog::setFileChooser({});
    }
    void cleanup()
    {
        OutputController::setFileChooser({});
        BranchMergeDialog::setFileChooser({});
        stop();
    }

    void staysAfterReconnection_data()
    {
        QTest::addColumn<Path>("path");
        QTest::addColumn<int>("current"); // chosen by the clerk before the command
        QTest::addColumn<int>("expected"); // current afterwards, and the one the value goes to
        QTest::newRow("backup done") << Path::BackupDone << kBranch << kBranch;
        QTest::newRow("backup refused: database in use") << Path::BackupRefused << kBranch << kBranch;
        QTest::newRow("restore done") << Path::RestoreDone << kBranch << kBranch;
        QTest::newRow("restore done, organisation not in the copy: Temp.txt decides")
            << Path::RestoreDoneOrganisationGone << kLater << kOtherHead;
        QTest::newRow("restore refused: database in use") << Path::RestoreRefused << kBranch << kBranch;
        QTest::newRow("restore refused: invalid copy") << Path::RestoreInvalid << kBranch << kBranch;
        QTest::newRow("merge window closed") << Path::MergeWindowClosed << kHead << kHead;
        QTest::newRow("details window closed") << Path::DetailsWindowClosed << kBranch << kBranch;
    }

    void staysAfterReconnection()
    {
        QFETCH(Path, path);
        QFETCH(int, current);
        QFETCH(int, expected);
        QTemporaryDir out;
        QString archive;
        if (path == Path::RestoreDone || path == Path::RestoreDoneOrganisationGone || path == Path::RestoreRefused)
            archive = backupNow(out.path());
        if (path == Path::RestoreInvalid) {
            archive = QDir(out.path()).filePath(exchange::backupArchiveName());
            exchange::writeSingleEntry(archive, exchange::backupEntryName(), QByteArray("не база").repeated(300));
        }
        if (path == Path::RestoreDoneOrganisationGone) {
            sql(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, 'Новый')"),
                {kLater, kLater});
            windows.mainWindow()->reconnect();
        }
        QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(current));
        // Another instance, on another organisation, holds the database open or
        // has just closed and remembered its own.
        const int elsewhere = path == Path::RestoreDoneOrganisationGone ? kOtherHead
                              : current == kHead                        ? kBranch
                                                                        : kHead;
        otherInstanceRemembers(elsewhere);
        std::unique_ptr<Database> other;
        if (path == Path::BackupRefused || path == Path::RestoreRefused) {
            other = std::make_unique<Database>(uniqueConnectionName(QStringLiteral("other-instance")));
            other->connect(folder->dbPath());
        }
        recorder->clear();

        switch (path) {
        case Path::BackupDone:
        case Path::BackupRefused:
            onModal([](QWidget *w) {
                auto *picker = qobject_cast<FolderPickerDialog *>(w);
                QVERIFY(picker);
                QTest::mouseClick(picker->okButton, Qt::LeftButton);
                if (picker->isVisible()) // refused: the picker stays for another try
                    picker->closeButton->click();
            });
            windows.mainWindow()->menuAction(QStringLiteral("Создать резервную копию БД"))->trigger();
            QCOMPARE(recorder->messages.size(), 1);
            QCOMPARE(recorder->messages[0].text.startsWith(QStringLiteral("Копия БД сформирована.")),
                     path == Path::BackupDone);
            break;
        case Path::RestoreDone:
        case Path::RestoreDoneOrganisationGone:
        case Path::RestoreRefused:
        case Path::RestoreInvalid:
            OutputController::setFileChooser([&](QWidget *) { return archive; });
            windows.mainWindow()->menuAction(QStringLiteral("Восстановить резервную копию БД"))->trigger();
            QVERIFY(!recorder->messages.isEmpty());
            QCOMPARE(recorder->messages.last().text == exchange::restoreDoneText(),
                     path == Path::RestoreDone || path == Path::RestoreDoneOrganisationGone);
            break;
        case Path::MergeWindowClosed:
            onModal([](QWidget *w) {
                auto *window = qobject_cast<BranchMergeDialog *>(w);
                QVERIFY(window);
                window->closeAction->trigger();
            });
            windows.mainWindow()->menuAction(QStringLiteral("Загрузить данные филиала"))->trigger();
            break;
        case Path::DetailsWindowClosed:
            onModal([&](QWidget *w) {
                auto *window = qobject_cast<InstitutionDetailsDialog *>(w);
                QVERIFY(window);
                QCOMPARE(window->selectedInstitution()->id, current);
                // The details window wrote "Temp.txt" when it opened; the other
                // instance writes it again while it is open.
                otherInstanceRemembers(elsewhere);
                window->closeAction->trigger();
            });
            windows.mainWindow()->menuAction(QStringLiteral("Реквизиты"))->trigger();
            break;
        }
        flushDeletes();
        other.reset();
        QVERIFY(dm->connection().isConnected());
        QCOMPARE(windows.mainWindow()->currentInstitution()->id, expected);

        typeIntoSection11(QStringLiteral("2"));
        QCOMPARE(storedFor(2), QList<int>{expected});
    }
};

QTEST_MAIN(TestKeepOrganisation)
#include "tst_keeporganisation.moc"
