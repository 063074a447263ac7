/*
 * Holds the current database layout as SQL text and as lists of column names, which other code
 * uses to build its own statements. valueColumns feeds dataTableDdl, which in turn supplies the
 * T_DATA entry of schemaStatements, so the value columns are named in one place. The key and
 * institution lists repeat what the CREATE TABLE texts say and must be changed together with them.
 * Only createSchema touches a database, and it leaves the work to upgradeSchema.
 */
#include "data/schema.h"
#include "core/formglobals.h"
#include "data/database.h"
#include "data/upgrade.h"

namespace qira {

// Both bounds are included. The table definition and the report queries take their columns from
// here, so changing a bound changes new tables and queries at once, while a table that already
// exists keeps its old columns.
QStringList valueColumns()
{
    QStringList cols;
    for (int c = kFirstValueColumn; c <= kLastValueColumn; ++c)
        cols << QStringLiteral("GR%1").arg(c);
    return cols;
}

// Must name the same columns in the same order as the CREATE TABLE text of T_INSTITUTION in
// schemaStatements; nothing here checks that the two agree.
QStringList institutionColumns()
{
    return {"ID", "PARENT_ID", "NAME", "NAME_FULL", "OKPO", "TER", "POST", "Leader_Fio", "Leader_Tel",
            "Responsible_Position", "Responsible_Fio", "Responsible_Tel", "Data", "Website", "Email",
            "OKFS", "OKOPF", "OKOGU", "VID_OU", "KAT_OU", "STATUS_OU", "TYPE_OU", "OKIN", "OKATO", "INN",
            "ORG_TYPE", "KPP", "OGRN"};
}

// Must match the PRIMARY KEY clause in dataTableDdl. DIC_VAL belongs to the key because one row of
// a section can hold many classifier entries, each with its own values.
QStringList dataKeyColumns() { return {"ID", "ID_FORM", "ID_VO", "ID_SECTION", "ID_ROW", "DIC_VAL"}; }

// Deleting an organisation deletes its data rows through ON DELETE CASCADE, which SQLite obeys
// only on a connection with foreign keys switched on. DIC_VAL defaults to 0, the mark of an
// ordinary cell row, so an insert that leaves it out never makes a classifier row.
QString dataTableDdl(const QString &name)
{
    QString grCols;
    // Each piece starts with its own comma because it is put straight after the DIC_VAL column.
    // NOT NULL DEFAULT 0 lets an insert name just one value column, and no sum meets a NULL.
    for (const QString &c : valueColumns())
        grCols += QStringLiteral(",\n  %1 REAL NOT NULL DEFAULT 0").arg(c);
    // The six key columns are the primary key: a grid writes one cell by its key.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n"
                          "  ID INTEGER NOT NULL REFERENCES T_INSTITUTION(ID) ON DELETE CASCADE,\n"
                          "  ID_FORM INTEGER NOT NULL, ID_VO INTEGER NOT NULL, ID_SECTION SMALLINT NOT NULL,\n"
                          "  ID_ROW SMALLINT NOT NULL, DIC_VAL INTEGER NOT NULL DEFAULT 0%2,\n"
                          "  PRIMARY KEY (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL))")
        .arg(name, grCols);
}

// The order matters: an index has to come after its table, or its statement fails. IF NOT EXISTS
// makes the list repeatable, but it also means that an edited CREATE TABLE text leaves an existing
// table as it was.
QStringList schemaStatements()
{
    // T_QUERY compares names without regard to ASCII letter case, so two names that differ only in
    // case collide on its primary key. In T_INSTITUTION, PARENT_ID is a plain number with no
    // foreign key, so the database itself accepts a head organisation that does not exist. The
    // CHECK on ID_DIC in both classifiers protects the meaning of DIC_VAL: an entry numbered 0
    // would be taken for an ordinary cell.
    const QStringList ddl = {
        // Saved queries of the form, called by name.
        "CREATE TABLE IF NOT EXISTS T_QUERY (NAME TEXT PRIMARY KEY COLLATE NOCASE, SQL_TEXT TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS T_INSTITUTION (\n"
        "  ID INTEGER PRIMARY KEY, PARENT_ID INTEGER, NAME VARCHAR(255), NAME_FULL TEXT,\n"
        "  OKPO VARCHAR(8), TER VARCHAR(5), POST VARCHAR(255), Leader_Fio VARCHAR(100),\n"
        "  Leader_Tel VARCHAR(100), Responsible_Position VARCHAR(100), Responsible_Fio VARCHAR(100),\n"
        "  Responsible_Tel VARCHAR(100), Data DATETIME, Website VARCHAR(50), Email VARCHAR(50),\n"
        "  OKFS INTEGER, OKOPF VARCHAR(50), OKOGU INTEGER, VID_OU INTEGER, KAT_OU INTEGER,\n"
        "  STATUS_OU INTEGER, TYPE_OU INTEGER, OKIN INTEGER, OKATO VARCHAR(50), INN VARCHAR(12),\n"
        "  ORG_TYPE VARCHAR(50), KPP VARCHAR(255), OGRN VARCHAR(255))",
        dataTableDdl(QStringLiteral("T_DATA")),
        "CREATE TABLE IF NOT EXISTS T_TYPE_DB (TYPE_DB SMALLINT)",
        "CREATE TABLE IF NOT EXISTS T_ERROR (ID INTEGER, Form_ID INTEGER, VO_ID INTEGER, Section_ID INTEGER,\n"
        "  STRK INTEGER, DIC_VAL INTEGER, Name VARCHAR(255), ERR VARCHAR(255))",
        "CREATE TABLE IF NOT EXISTS T_FORMS (ID INTEGER PRIMARY KEY, Selfname VARCHAR(255), YEAR VARCHAR(10))",
        "CREATE TABLE IF NOT EXISTS T_SECTION (ID_FORM INTEGER, ID_TYPE INTEGER, ID_SECTION INTEGER,\n"
        "  NAME TEXT, NAME_SHORT TEXT, CAPTION TEXT, InRep BOOLEAN NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS T_SECTION_Appendix (ID_FORM INTEGER, ID_TYPE INTEGER, ID_SECTION INTEGER,\n"
        "  CAPTION TEXT, OKEI TEXT)",
        "CREATE TABLE IF NOT EXISTS T_FORM_COL (ID INTEGER PRIMARY KEY AUTOINCREMENT, ID_FORM INTEGER,\n"
        "  ID_SECTION INTEGER, ID_COLUMN_NUM INTEGER, ID_Type_Col INTEGER, NAME VARCHAR(255), Width INTEGER,\n"
        "  Field VARCHAR(50), Alignment VARCHAR(50), FieldDisplayFormat TEXT, FieldEditFormat TEXT)",
        "CREATE TABLE IF NOT EXISTS T_FORM_COL_Appendix (ID INTEGER PRIMARY KEY AUTOINCREMENT, ID_FORM INTEGER,\n"
        "  ID_SECTION INTEGER, ID_COLUMN_NUM INTEGER, ID_Type_Col INTEGER, NAME VARCHAR(255), Width INTEGER,\n"
        "  Field VARCHAR(50), Alignment VARCHAR(50), FieldDisplayFormat TEXT, FieldEditFormat TEXT)",
        "CREATE TABLE IF NOT EXISTS T_FORM_ROW (ID INTEGER PRIMARY KEY AUTOINCREMENT, ID_FORM INTEGER,\n"
        "  ID_SECTION INTEGER, ID_ROW_NUM INTEGER, ID_ROW_NUM_Display VARCHAR(50), NAME_ROW VARCHAR(200),\n"
        "  NAME_TAB_ROW VARCHAR(255), ID_TYPE_ROW INTEGER, SECTION_TYPE INTEGER)",
        "CREATE TABLE IF NOT EXISTS T_Cell_ReadOnly (ID_Form INTEGER, ID_Section INTEGER, ID_Row INTEGER,\n"
        "  ID_Col INTEGER)",
        "CREATE TABLE IF NOT EXISTS T_VO (VO INTEGER, VO_1 INTEGER, NAME VARCHAR(100), Selected BOOLEAN)",
        "CREATE TABLE IF NOT EXISTS T_REGION (TER VARCHAR(5), ER VARCHAR(3), Name VARCHAR(50), SortingAZ REAL)",
        "CREATE TABLE IF NOT EXISTS T_TITUL_OKFS (ID INTEGER, KODNAME VARCHAR(50), NAME VARCHAR(255),\n"
        "  Selected BOOLEAN)",
        "CREATE TABLE IF NOT EXISTS T_TITUL_OKOGU (ID INTEGER, KODNAME VARCHAR(255), NAME VARCHAR(50))",
        "CREATE TABLE IF NOT EXISTS T_TITUL_OKIN (ID INTEGER, KODNAME VARCHAR(50), NAME VARCHAR(255))",
        "CREATE TABLE IF NOT EXISTS T_TITUL_VID (ID INTEGER, NAME VARCHAR(50))",
        "CREATE TABLE IF NOT EXISTS T_TITUL_KAT (ID INTEGER, NAME VARCHAR(50))",
        "CREATE TABLE IF NOT EXISTS T_TITUL_TYPE (ID INTEGER, NAME VARCHAR(50))",
        "CREATE TABLE IF NOT EXISTS T_TITUL_STATUS (ID INTEGER, NAME VARCHAR(50))",
        // Classifier of programmes behind Q_DIC_NPS / Q_DIC_NPS_PR: CLASSIFIER 1 =
        // higher education; LIST_ID 1 = the list of order 1061, 2 = ОКСО; KVAL the
        // level (62 bachelor, 65 specialist, 68 master). ID_DIC is what a
        // speciality row keeps in T_DATA.DIC_VAL, so it is never 0.
        "CREATE TABLE IF NOT EXISTS T_DIC_NPS (ID_DIC INTEGER PRIMARY KEY CHECK (ID_DIC <> 0),\n"
        "  CLASSIFIER INTEGER NOT NULL, LIST_ID INTEGER NOT NULL, KVAL INTEGER NOT NULL,\n"
        "  KOD VARCHAR(20) NOT NULL, NAME VARCHAR(255) NOT NULL)",
        // Classifier of states behind Q_Republic_Str (section 2.12).
        "CREATE TABLE IF NOT EXISTS T_DIC_REPUBLIC (ID_DIC INTEGER PRIMARY KEY CHECK (ID_DIC <> 0),\n"
        "  KOD VARCHAR(3) NOT NULL, NAME VARCHAR(255) NOT NULL)",
        // The loads of a section look rows and columns up by form and section.
        "CREATE INDEX IF NOT EXISTS IX_FORM_ROW ON T_FORM_ROW (ID_FORM, ID_SECTION, ID_ROW_NUM)",
        "CREATE INDEX IF NOT EXISTS IX_FORM_COL ON T_FORM_COL (ID_FORM, ID_SECTION, ID_COLUMN_NUM)",
        // The package pre-check finds an organisation's region by its code once
        // per data row. Not unique: an installed table may hold a code twice.
        "CREATE INDEX IF NOT EXISTS IX_REGION_TER ON T_REGION (TER)",
    };
    return ddl;
}

// Schema checking calls this on an empty in-memory database to get its reference, so whatever this
// creates is also what a checked file is compared with.
void createSchema(Database &db) { upgradeSchema(db, UpgradeMode::CreateMissing); }

} // namespace qira
