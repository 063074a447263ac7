// The upgrade steps of the form database.
//
// To add a step (a change of the layout, of the saved queries or of the shipped
// description and lookup rows):
//  1. Change the current layout where it is defined (data/schema.cpp), the query
//     text (data/queries.cpp) or the seed file (data/seed/*.tsv), as for a new
//     database.
//  2. Append ONE entry at the END of kSteps below: { "what it does", function }.
//     Its position is its version number; never reorder, remove or renumber
//     entries, an installed database remembers how far it got.
//  3. The function brings an older database to the new layout. It runs inside
//     the upgrade's one transaction, after every missing table and index of
//     schemaStatements() has been created in its CURRENT layout, so it must do
//     nothing where the change is there already (hasColumn(), tableIsCurrent()).
//     Saved queries need no code: they are written again after every upgrade
//     (a step with nullptr as function is enough to make that happen). Shipped
//     rows: call reloadSeedTable(db, "T_...") from defaultdb.h.
//  4. Rows keyed by what users entered (T_DATA, T_INSTITUTION, T_ERROR) are
//     copied or altered in place, never re-keyed or dropped.
//  5. Add a case to tests/data/tst_upgrade.cpp: an old database with data,
//     connected, keeps its data and shows the change.
#include "data/upgrade.h"
#include "data/database.h"
#include "data/defaultdb.h"
#include "data/queries.h"
#include "data/schema.h"
#include "data/transaction.h"

#include <QSqlQuery>
#include <QStringList>
#include <iterator>

namespace qira {

namespace {

bool hasTable(Database &db, const QString &table)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {table})
               .toInt()
           > 0;
}

[[maybe_unused]] bool hasColumn(Database &db, const QString &table, const QString &column)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"),
                     {table, column})
               .toInt()
           > 0;
}

QStringList columnsOf(Database &db, const QString &table)
{
    QStringList out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Version 1: T_DATA gets the six key columns as its primary key (it had only a
// unique index over them). SQLite cannot change a key in place, so the rows move
// to a table of the new layout, unchanged.
void dataPrimaryKey(Database &db)
{
    const int keyParts =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('T_DATA') WHERE pk > 0")).toInt();
    if (keyParts == dataKeyColumns().size())
        return;
    const QString tmp = QStringLiteral("T_DATA_upgrade");
    db.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(tmp));
    db.exec(dataTableDdl(tmp));
    // Only columns both layouts have; all are our own names, none from a file.
    QStringList common;
    const QStringList wanted = columnsOf(db, tmp);
    for (const QString &c : columnsOf(db, QStringLiteral("T_DATA")))
        if (wanted.contains(c, Qt::CaseInsensitive))
            common << c;
    const QString cols = common.join(QStringLiteral(", "));
    db.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM T_DATA").arg(tmp, cols));
    db.exec(QStringLiteral("DROP TABLE T_DATA"));
    db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO T_DATA").arg(tmp));
}

// Version 2: every federal subject of 2019 in T_REGION (the first databases had
// a sample of twenty-one).
void allRegions(Database &db) { reloadSeedTable(db, QStringLiteral("T_REGION")); }

// Version 3: the value columns of the speciality sections are titled by what
// they hold (they read "Графа N" before). The description is the program's
// own, so the shipped rows replace it whole.
void formColumnTitles(Database &db) { reloadSeedTable(db, QStringLiteral("T_FORM_COL")); }

// Version 6: T_TITUL_OKOGU lists authorities by their real OKOGU codes (the
// first databases had four generic groups numbered 1 to 4). The organisations'
// own OKOGU values are the user's and stay as they are.
void okoguCodes(Database &db) { reloadSeedTable(db, QStringLiteral("T_TITUL_OKOGU")); }

// Version 7: the default description names what the control ratios say rows and
// columns hold: row 04 of the speciality sections (but 2.12) is the total of
// rows 01 to 03, and column 3 of section 1.1 takes the codes 1 "да" and 2 "нет".
// A title changes only while it is still the neutral placeholder: a description
// that the collecting organisation's database file brought keeps its wording.
void formMeanings(Database &db)
{
    const QString placeholderRow = QStringLiteral("Строка 04");
    const QString total = QStringLiteral("Всего (сумма строк 01–03)");
    for (int section : {3, 4, 5, 6, 7, 8, 18}) {
        for (const char *column : {"NAME_ROW", "NAME_TAB_ROW"})
            db.exec(QStringLiteral("UPDATE T_FORM_ROW SET %1 = ? WHERE ID_FORM = ? AND ID_SECTION = ? AND "
                                   "ID_ROW_NUM = 4 AND %1 = ?")
                        .arg(QLatin1String(column)),
                    {total, kFormId, section, placeholderRow});
    }
    db.exec(QStringLiteral("UPDATE T_FORM_COL SET NAME = ? WHERE ID_FORM = ? AND ID_SECTION = 1 AND Field = 'GR3' "
                           "AND NAME = ?"),
            {QStringLiteral("Код: 1 – да, 2 – нет (графа 3)"), kFormId, QStringLiteral("Графа 3")});
}

// Version 8: T_REGION is looked up by its code (the package pre-check reads it
// once per data row). A plain index: installed tables may hold a code twice.
// The saved queries of the packages and the data hash change with it.
void regionIndex(Database &db) { db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_REGION_TER ON T_REGION (TER)")); }

struct UpgradeStep {
    const char *what;
    void (*run)(Database &db); // nullptr: only the saved queries changed
};

// Step i (from 0) brings a database to version i + 1. Append only.
const UpgradeStep kSteps[] = {
    {"T_DATA: the six key columns become its primary key", &dataPrimaryKey},
    {"T_REGION: every federal subject", &allRegions},
    {"T_FORM_COL: the speciality sections' value columns titled by what they hold", &formColumnTitles},
    {"saved queries of the printed form", nullptr},
    {"Saved queries Q_Err_Rep and Q_Err_Rep_All_OU of the check protocol", nullptr},
    {"T_TITUL_OKOGU: authorities by their OKOGU codes", &okoguCodes},
    {"T_FORM_ROW, T_FORM_COL: meanings the control ratios give, over the placeholders", &formMeanings},
    {"T_REGION: index on TER; saved queries of the packages and the data hash", &regionIndex},
};

} // namespace

int schemaVersion() { return int(std::size(kSteps)); }

int storedSchemaVersion(Database &db) { return db.scalar(QStringLiteral("PRAGMA user_version")).toInt(); }

QString newerDatabaseText(int stored, int known)
{
    return QStringLiteral("База данных создана более новой версией программы (версия базы данных %1, "
                          "эта программа работает с версией %2).\r\nУстановите новую версию программы.")
        .arg(stored)
        .arg(known);
}

void upgradeSchema(Database &db, UpgradeMode mode)
{
    const int stored = storedSchemaVersion(db);
    const int current = schemaVersion();
    if (stored > current)
        throw DbError(newerDatabaseText(stored, current));
    if (stored == current)
        return;
    const bool fresh = !hasTable(db, QStringLiteral("T_DATA"));
    if (fresh && mode == UpgradeMode::ExistingOnly)
        return; // no form database: its missing tables are reported where they are read

    Transaction tx(db);
    for (const QString &s : schemaStatements())
        db.exec(s);
    if (!fresh) {
        for (int v = stored; v < current; ++v) {
            if (kSteps[v].run) {
                try {
                    kSteps[v].run(db);
                } catch (const DbError &e) {
                    throw DbError(QStringLiteral("Не удалось обновить базу данных до версии %1 (%2): %3")
                                      .arg(v + 1)
                                      .arg(QString::fromUtf8(kSteps[v].what), e.text()));
                }
            }
        }
    }
    installSavedQueries(db);
    // Our own whole number: a pragma takes no bound value.
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(current));
    tx.commit();
}

} // namespace qira
