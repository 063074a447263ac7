#pragma once
// The data module: owner of the program's one database connection, created first
// and living until the program ends. On creation it opens the database and
// decides which window the program starts with.

#include "data/database.h"

#include <QString>

namespace qira {

// The windows the start can open; the widget layer supplies them.
class StartWindows {
public:
    virtual ~StartWindows() = default;
    // Creates and shows the main window on the shared connection.
    virtual void openMainWindow(Database &connection) = 0;
    // Creates and shows the branch name window of a branch database's first
    // start; once it has stored the branch, the main window follows on connection.
    virtual void openBranchNameWindow(Database &connection) = 0;
};

class DataModule {
public:
    DataModule();
    ~DataModule();
    DataModule(const DataModule &) = delete;
    DataModule &operator=(const DataModule &) = delete;

    // The shared connection.
    Database &connection() { return m_connection; }

    // "DBQIRA1.mdb" in the program's folder.
    static QString databasePath();
    // Opens db on the program's database (disconnecting it first). Every
    // connection of the program, the shared one and the short-lived ones, opens
    // through here. Throws DbError.
    static void connectDatabase(Database &db);

    // Connects connection() and opens the first window: the main window when there are
    // organisations; the branch name window on the first start of a branch
    // database (TYPE_DB 1); otherwise imports the organisation list first.
    // Returns false when no window was opened (the program then ends); the
    // reason has been shown.
    bool start(StartWindows &windows);

    // Fills T_INSTITUTION from "InfoScriptGenerate.xml" in the program's folder.
    // False, after telling the user, when the file is missing; throws DbError
    // when the file cannot be imported (nothing is imported then).
    bool importInstitutionList();

private:
    Database m_connection{QStringLiteral("main")};
};

QString connectErrorPrefix();        // "Ошибка подключения к БД"
QString institutionListMissingText(); // the missing organisation list message

} // namespace qira
