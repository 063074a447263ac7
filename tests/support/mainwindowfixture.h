#pragma once
// The program started in a throw-away program folder, for the tests that drive
// the main window through its widgets. A test class inherits it beside QObject:
//
//   class TestX : public QObject, public MainWindowFixture {
//       void init() { start({{1, 1, "Университет"}}, {"RezultProverka.html"}); }
//       void cleanup() { stop(); }
//   };
//
// Header only: the library under it (qira_ui) is linked by the window tests, not
// by the shared test support.

#include "support/programfolder.h"
#include "support/testdb.h"

#include "core/messages.h"
#include "data/database.h"
#include "data/dm.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"

#include <QFile>
#include <QTest>
#include <functional>
#include <memory>

namespace qira::test {

class MainWindowFixture {
protected:
    // Makes the folder, its database with the organisations given and the report
    // templates named (copied from the sources); prepare runs on the database
    // before the program starts; then starts the program as main() does.
    void start(const QList<OrgRow> &orgs, const QStringList &templates = {},
               const std::function<void(Database &)> &prepare = {})
    {
        folder = std::make_unique<ProgramFolder>();
        recorder = std::make_unique<ScopedMessageRecorder>();
        folder->makeDatabase(orgs);
        for (const QString &name : templates)
            QVERIFY(QFile::copy(QStringLiteral(QIRA_SOURCE_DIR "/reports/templates/") + name, folder->file(name)));
        launch(prepare);
    }
    // As start, on the shipped default database: the form's real description,
    // so that the section pages have grids to type into.
    void startOnDefaultForm(const QList<OrgRow> &orgs, const std::function<void(Database &)> &prepare = {})
    {
        folder = std::make_unique<ProgramFolder>();
        recorder = std::make_unique<ScopedMessageRecorder>();
        folder->makeDefaultDatabase();
        launch([&](Database &db) {
            for (const OrgRow &o : orgs)
                db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                        {o.id, o.parentId, o.name});
            if (prepare)
                prepare(db);
        });
    }
    // prepare runs on the folder's database, then the program starts as main() does.
    void launch(const std::function<void(Database &)> &prepare)
    {
        if (prepare) {
            Database db(uniqueConnectionName(QStringLiteral("prepare")));
            db.connect(folder->dbPath());
            prepare(db);
        }
        dm = std::make_unique<DataModule>();
        QVERIFY(dm->start(windows));
        QVERIFY(windows.mainWindow());
    }
    // Closes the main window, lets it go, then the program and its folder.
    void stop()
    {
        if (windows.mainWindow())
            windows.mainWindow()->close();
        flushDeletes();
        dm.reset();
        recorder.reset();
        folder.reset();
    }
    // Writes through a connection of its own, as another program would.
    void sql(const QString &text, const QVariantList &params = {}) const
    {
        Database db(uniqueConnectionName(QStringLiteral("writer")));
        db.connect(folder->dbPath());
        db.exec(text, params);
    }

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<ScopedMessageRecorder> recorder;
    std::unique_ptr<DataModule> dm;
    WidgetStartWindows windows;
};

} // namespace qira::test
