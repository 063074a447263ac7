/*
 * Fills the form's descriptive tables from tab-separated seed files and builds a new database file
 * around them. readSeed() turns a file into text fields, and insertSeedRows() checks its header
 * against the live table and binds row after row, so the tables must exist first. Loading all
 * tables or reloading one runs in a transaction, which nests as a savepoint inside a caller's own.
 * The builder works on a temporary file and gives it the final name only after everything is
 * committed and the connection closed.
 */
#include "data/defaultdb.h"
#include "data/database.h"
#include "data/queries.h"
#include "data/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>

namespace qira {

namespace {

const char *const kSeedDir = ":/qira/seed";

// rows and lines run in parallel: lines.at(i) belongs to rows.at(i), and each row has as many
// fields as there are columns.
struct SeedTable {
    QStringList columns;
    QList<QStringList> rows; // an empty field stands for NULL
    QList<int> lines;        // line of each row in the file
};

// Seed files are UTF-8, tab-separated: lines starting with '#' are comments, the
// first other line names the columns, every further non-empty line is one row.
SeedTable readSeed(const QString &dir, const QString &table)
{
    const QString path = QDir(dir).filePath(table + QStringLiteral(".tsv"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не найден файл описания формы %1.tsv").arg(table));
    const QString text = QString::fromUtf8(f.readAll());
    SeedTable out;
    int lineNo = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        ++lineNo;
        // In a file with CRLF endings the '\r' would otherwise stick to the last column name,
        // which the table check would then refuse, and keep an empty last field from becoming
        // NULL.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (out.columns.isEmpty()) {
            out.columns = fields;
            continue;
        }
        // split() keeps empty fields: "a", tab, tab, "b" makes three. Trailing empty fields
        // therefore need their tabs in the file.
        if (fields.size() != out.columns.size())
            throw DbError(QStringLiteral("Файл описания формы %1.tsv, строка %2: %3 полей вместо %4")
                              .arg(table)
                              .arg(lineNo)
                              .arg(fields.size())
                              .arg(out.columns.size()));
        out.rows.append(fields);
        out.lines.append(lineNo);
    }
    if (out.columns.isEmpty())
        throw DbError(QStringLiteral("Файл описания формы %1.tsv пуст").arg(table));
    return out;
}

// Names come back in upper case for a comparison that ignores case; the set is empty when the
// table does not exist.
QSet<QString> tableColumns(Database &db, const QString &table)
{
    QSet<QString> cols;
    // The table name comes from our own fixed list, never from a file.
    QSqlQuery q = db.exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    while (q.next())
        cols.insert(q.value(0).toString().toUpper());
    return cols;
}

} // namespace

// loadSeed() inserts in this order while the connection enforces foreign keys, so a table
// referring to another one here belongs after it unless the constraint is deferred. The names also
// serve as file names and as SQL text.
QStringList seedTables()
{
    return {"T_FORMS",       "T_TYPE_DB",          "T_SECTION",      "T_SECTION_Appendix",
            "T_FORM_COL",    "T_FORM_COL_Appendix", "T_FORM_ROW",     "T_Cell_ReadOnly",
            "T_VO",          "T_REGION",           "T_TITUL_OKFS",   "T_TITUL_OKOGU",
            "T_TITUL_OKIN",  "T_TITUL_VID",        "T_TITUL_KAT",    "T_TITUL_TYPE",
            "T_TITUL_STATUS", "T_DIC_NPS",         "T_DIC_REPUBLIC"};
}

namespace {

void insertSeedRows(Database &db, const QString &dir, const QString &table)
{
    const SeedTable seed = readSeed(dir, table);
    const QSet<QString> known = tableColumns(db, table);
    if (known.isEmpty())
        throw DbError(QStringLiteral("В базе данных нет таблицы %1").arg(table));
    // Column names from the file become SQL text only after they have been
    // found among the table's own columns.
    for (const QString &c : seed.columns)
        if (!known.contains(c.toUpper()))
            throw DbError(QStringLiteral("Файл описания формы %1.tsv: в таблице нет столбца \"%2\"")
                              .arg(table, c));
    QStringList marks;
    // One mark for each column: ID and NAME give "(ID, NAME) VALUES (?, ?)".
    for (qsizetype i = 0; i < seed.columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, seed.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    for (qsizetype i = 0; i < seed.rows.size(); ++i) {
        QVariantList values;
        // A seed file cannot express an empty string, only NULL. Other fields are bound as text,
        // and SQLite converts them by the column's affinity.
        for (const QString &v : seed.rows.at(i))
            values << (v.isEmpty() ? QVariant() : QVariant(v));
        try {
            db.exec(sql, values);
        } catch (const DbError &e) {
            // The database's error says nothing of the seed file, so the table and line are added
            // before it goes on to roll back the transaction.
            throw DbError(QStringLiteral("Файл описания формы %1.tsv, строка %2: %3")
                              .arg(table)
                              .arg(seed.lines.at(i))
                              .arg(e.text()));
        }
    }
}

} // namespace

void loadSeed(Database &db, const QString &seedDir)
{
    const QString dir = seedDir.isEmpty() ? QString::fromLatin1(kSeedDir) : seedDir;
    // A failure in any table undoes the ones already filled.
    db.transaction([&] {
        for (const QString &table : seedTables())
            insertSeedRows(db, dir, table);
    });
}

void reloadSeedTable(Database &db, const QString &table, const QString &seedDir)
{
    // The kind of database belongs to the installed file (a branch's database
    // says so), not to the program: it is never replaced.
    if (!seedTables().contains(table) || table == QLatin1String("T_TYPE_DB"))
        throw DbError(QStringLiteral("Таблица %1 не заполняется из описания формы").arg(table));
    const QString dir = seedDir.isEmpty() ? QString::fromLatin1(kSeedDir) : seedDir;
    // The delete and the inserts stand or fall together: a bad seed file leaves the old rows in
    // place.
    db.transaction([&] {
        db.exec(QStringLiteral("DELETE FROM %1").arg(table)); // a name from our own list
        insertSeedRows(db, dir, table);
    });
}

void buildDefaultDatabase(const QString &path)
{
    const QFileInfo target(path);
    if (target.exists())
        throw DbError(QStringLiteral("Файл базы данных %1 уже существует; он не перезаписывается")
                          .arg(QDir::toNativeSeparators(target.absoluteFilePath())));
    if (!target.absoluteDir().exists())
        throw DbError(QStringLiteral("Не найдена папка %1")
                          .arg(QDir::toNativeSeparators(target.absolutePath())));

    // The temporary file lies in the target's own folder, so the rename at the end does not have
    // to cross volumes.
    const QString tmp = target.absoluteFilePath() + QStringLiteral(".building");
    // What an interrupted build left would otherwise be opened as an existing database, and the
    // schema would be created on top of it.
    QFile::remove(tmp);
    {
        // The random part keeps the connection name unique in the process, as Database requires.
        Database db(QStringLiteral("qira_build_") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        try {
            db.connectOrCreate(tmp);
            // The order matters: the seed needs the tables that the schema creates. loadSeed()
            // begins at depth 1 here, so its own transaction becomes the savepoint qira_sp1, and
            // nothing is committed before the outer level ends.
            db.transaction([&] {
                createSchema(db);
                installSavedQueries(db);
                loadSeed(db);
            });
            db.disconnect();
        } catch (...) {
            // The connection closes before the file is removed, because Windows does not delete a
            // file that SQLite holds open.
            db.disconnect();
            QFile::remove(tmp);
            throw;
        }
    }
    // rename() never replaces: if the target appeared meanwhile, it is kept.
    if (!QFile::rename(tmp, target.absoluteFilePath())) {
        QFile::remove(tmp);
        throw DbError(QStringLiteral("Не удалось записать файл базы данных %1")
                          .arg(QDir::toNativeSeparators(target.absoluteFilePath())));
    }
}

} // namespace qira
