/*
 * Compares a database with one the program has just created, and finds or removes triggers the
 * program does not make. describe turns a database into a map from kind and name to a comparable
 * text; programLayout keeps such a map for a fresh in-memory database, and layoutMismatch compares
 * the two. The trigger functions read the schema table themselves, without describe's filters on
 * name and type, and use the reference only to recognise the program's own triggers. The reference
 * is built once under a mutex and then shared by all callers.
 */
#include "data/schemacheck.h"
#include "core/errortext.h"
#include "data/database.h"
#include "data/schema.h"

#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qira {

namespace {

enum class Kind { Table, Index, Trigger, View, Query };

// The map key already carries the kind and the upper-case name, so two items under one key differ
// only in body or in the letter case of the name.
struct Item {
    Kind kind;
    QString name; // as shown in a message
    QString body; // what must be equal
};

// Keyed so that names differing only in case, which SQLite takes for one, meet.
using Layout = QMap<QString, Item>;

// SQL text as SQLite keeps it differs in spacing and in the quotes a rename adds;
// neither changes what the statement makes.
QString normalizedSql(const QString &sql)
{
    // Spaces are collapsed first, so at most one is left beside a bracket or comma for the last
    // step to drop. For example, CREATE INDEX "IX_A" ON T ( A,  B ) becomes CREATE INDEX IX_A ON
    // T(A,B). Letter case is kept and counts as a difference.
    QString s = sql;
    s.remove(QLatin1Char('"'));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    s.replace(space, QStringLiteral(" "));
    static const QRegularExpression punct(QStringLiteral(" ?([(),]) ?"));
    s.replace(punct, QStringLiteral("\\1"));
    return s.trimmed();
}

// Puts a whole result into one text, a line per row with cells split by a bar. The query must have
// a fixed ORDER BY, or equal layouts could give different texts.
QString rowsOf(Database &db, const QString &sql, const QVariantList &params)
{
    QStringList rows;
    QSqlQuery q = db.exec(sql, params);
    while (q.next()) {
        QStringList cells;
        const int n = q.record().count();
        // NULL is written out so that a column with no default differs from one whose default is
        // an empty text.
        for (int i = 0; i < n; ++i)
            cells << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}

Layout describe(Database &db)
{
    Layout out;
    // Tables are only noted in the first pass and described after its query has closed, since each
    // needs several queries of its own.
    QList<QPair<QString, QString>> objects; // type, name
    {
        // The escaped underscore is a literal one, so this skips just SQLite's own objects, such
        // as the automatic indexes, which are covered below by what they index.
        QSqlQuery q = db.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                             "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type, name"));
        while (q.next()) {
            const QString type = q.value(0).toString();
            const QString name = q.value(1).toString();
            const QString sql = normalizedSql(q.value(3).toString());
            if (type == QLatin1String("table"))
                objects.append({type, name});
            else if (type == QLatin1String("index"))
                out.insert(QStringLiteral("index ") + name.toUpper(), {Kind::Index, name, sql});
            else if (type == QLatin1String("trigger"))
                out.insert(QStringLiteral("trigger ") + name.toUpper(), {Kind::Trigger, name, sql});
            else if (type == QLatin1String("view"))
                out.insert(QStringLiteral("view ") + name.toUpper(), {Kind::View, name, sql});
        }
    }
    for (const auto &[type, name] : objects) {
        Q_UNUSED(type);
        // Columns with their type, NOT NULL, default, key part and hidden (generated)
        // flag; the foreign keys; the implicit indexes of keys and UNIQUE, by what
        // they cover (their own names follow the table's).
        QString body = rowsOf(db,
                              QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk, hidden "
                                             "FROM pragma_table_xinfo(?) ORDER BY cid"),
                              {name});
        body += QStringLiteral("\nfk:\n")
              + rowsOf(db,
                       QStringLiteral("SELECT \"table\", \"from\", \"to\", on_update, on_delete, \"match\" "
                                      "FROM pragma_foreign_key_list(?) ORDER BY id, seq"),
                       {name});
        // Origin 'c' marks indexes made by CREATE INDEX, which the first pass already took. The
        // primary key of T_QUERY, for instance, gives the line "1 pk 0 NAME|0|NOCASE".
        QSqlQuery idx = db.exec(QStringLiteral("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?) "
                                               "WHERE origin <> 'c' ORDER BY origin, name"),
                                {name});
        QStringList implicit;
        while (idx.next())
            implicit << idx.value(1).toString() + QLatin1Char(' ') + idx.value(2).toString() + QLatin1Char(' ')
                            + idx.value(3).toString() + QLatin1Char(' ')
                            + rowsOf(db,
                                     QStringLiteral("SELECT name, \"desc\", coll FROM pragma_index_xinfo(?) "
                                                    "WHERE key = 1 ORDER BY seqno"),
                                     {idx.value(0).toString()})
                                  .replace(QLatin1Char('\n'), QLatin1Char(','));
        idx.finish();
        // The query sorts by index names, which are not part of the text; sorting the finished
        // lines makes the result independent of those names.
        implicit.sort();
        body += QStringLiteral("\nkeys:\n") + implicit.join(QLatin1Char('\n'));
        out.insert(QStringLiteral("table ") + name.toUpper(), {Kind::Table, name, body});
    }
    // Without the table the next query would fail with an error instead of letting the caller
    // report a difference.
    if (!out.contains(QStringLiteral("table T_QUERY")))
        return out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT NAME, SQL_TEXT FROM T_QUERY"));
    while (q.next()) {
        const QString name = q.value(0).toString();
        // The text goes in as stored, so even a change of spacing in a saved query counts as a
        // difference.
        out.insert(QStringLiteral("query ") + name.toUpper(), {Kind::Query, name, q.value(1).toString()});
    }
    return out;
}

// The layout of a database this program creates, made once per run.
const Layout &programLayout()
{
    static QMutex mutex;
    static Layout layout;
    static bool made = false;
    // QMutex is not recursive, so nothing run below may call this function again.
    // foreignTriggerEntries calls it only after finding a trigger.
    QMutexLocker lock(&mutex);
    if (!made) {
        // In memory: the comparison must not depend on a writable temporary folder.
        Database db(QStringLiteral("qira_layout_reference"));
        db.connectInMemory();
        createSchema(db);
        layout = describe(db);
        db.disconnect();
        // Set last, so a failure on the way leaves the flag false and the next call tries again.
        // After that the map no longer changes, which is why a reference to it can be used outside
        // the lock.
        made = true;
    }
    return layout;
}

QString missingText(const Item &item)
{
    switch (item.kind) {
    case Kind::Table: return QStringLiteral("в БД нет таблицы %1").arg(item.name);
    case Kind::Index: return QStringLiteral("в БД нет индекса %1").arg(item.name);
    case Kind::Trigger: return QStringLiteral("в БД нет триггера %1").arg(item.name);
    case Kind::View: return QStringLiteral("в БД нет представления %1").arg(item.name);
    case Kind::Query: return QStringLiteral("в БД нет сохранённого запроса %1").arg(item.name);
    }
    return {};
}

QString differentText(const Item &item)
{
    switch (item.kind) {
    case Kind::Table:
        return QStringLiteral("столбцы или ключи таблицы %1 не такие, как в БД программы").arg(item.name);
    case Kind::Index: return QStringLiteral("индекс %1 не такой, как в БД программы").arg(item.name);
    case Kind::Trigger: return QStringLiteral("триггер %1 не такой, как в БД программы").arg(item.name);
    case Kind::View: return QStringLiteral("представление %1 не такое, как в БД программы").arg(item.name);
    case Kind::Query:
        return QStringLiteral("сохранённый запрос %1 не такой, как в программе").arg(item.name);
    }
    return {};
}

QString extraText(const Item &item)
{
    const QString name = fileText(item.name); // from a file from outside: cut short
    switch (item.kind) {
    case Kind::Table: return QStringLiteral("в БД есть посторонняя таблица %1").arg(name);
    case Kind::Index: return QStringLiteral("в БД есть посторонний индекс %1").arg(name);
    case Kind::Trigger: return QStringLiteral("в БД есть посторонний триггер %1").arg(name);
    case Kind::View: return QStringLiteral("в БД есть постороннее представление %1").arg(name);
    case Kind::Query: return {};
    }
    return {};
}

// Whether a schema statement makes a trigger: CREATE [TEMP|TEMPORARY] TRIGGER,
// in any letter case, with any spacing or comments between the words, as
// SQLite's parser reads it.
bool makesTrigger(const QString &sql)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n && words.size() < 3) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            i = end < 0 ? n : end + 1;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // A comment that is never closed runs to the end of the text, which ends the loop.
            i = end < 0 ? n : end + 2;
        } else if (c.isLetter()) {
            const qsizetype start = i;
            while (i < n && (sql.at(i).isLetterOrNumber() || sql.at(i) == u'_'))
                ++i;
            words << sql.mid(start, i - start).toUpper();
        } else {
            break;
        }
    }
    // value() gives an empty string past the end of the list, so an empty or short text simply
    // answers false.
    if (words.value(0) != QLatin1String("CREATE"))
        return false;
    if (words.value(1) == QLatin1String("TEMP") || words.value(1) == QLatin1String("TEMPORARY"))
        return words.value(2) == QLatin1String("TRIGGER");
    return words.value(1) == QLatin1String("TRIGGER");
}

struct TriggerEntry {
    qint64 rowid;
    QString name;
};

// Entries are known by rowid, because names in a schema table edited by hand may repeat or
// mislead.
QList<TriggerEntry> foreignTriggerEntries(Database &db)
{
    struct Found {
        qint64 rowid;
        QString name, sql;
    };
    QList<Found> found;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT rowid, type, name, sql FROM main.sqlite_master"));
        while (q.next()) {
            const QString type = q.value(1).toString();
            const QString sql = q.value(3).toString();
            if (type.compare(QLatin1String("trigger"), Qt::CaseInsensitive) == 0 || makesTrigger(sql))
                found.append({q.value(0).toLongLong(), q.value(2).toString(), sql});
        }
    }
    QList<TriggerEntry> out;
    if (found.isEmpty())
        return out; // every connection asks: the reference is built only when needed
    const Layout &want = programLayout();
    for (const Found &f : std::as_const(found)) {
        const auto own = want.constFind(QStringLiteral("trigger ") + f.name.toUpper());
        // The reference body was normalized by describe, so the found text must pass through the
        // same function before they are compared.
        if (own == want.cend() || own->body != normalizedSql(f.sql))
            out.append({f.rowid, f.name});
    }
    return out;
}

} // namespace

QStringList foreignTriggers(Database &db)
{
    QStringList names;
    for (const TriggerEntry &e : foreignTriggerEntries(db))
        names << e.name;
    return names;
}

void removeForeignTriggers(Database &db)
{
    const QList<TriggerEntry> entries = foreignTriggerEntries(db);
    if (entries.isEmpty())
        return;
    // SQLite refuses a DELETE on its schema table unless this is on. It is a setting of the
    // connection and not of the transaction, so both the normal and the failing way out switch it
    // off again.
    db.exec(QStringLiteral("PRAGMA writable_schema = ON"));
    try {
        db.transaction([&] {
            for (const TriggerEntry &e : entries)
                db.exec(QStringLiteral("DELETE FROM main.sqlite_master WHERE rowid = ?"), {e.rowid});
        });
    } catch (...) {
        db.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
        throw;
    }
    db.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
}

QString layoutMismatch(Database &db)
{
    const Layout &want = programLayout();
    const Layout have = describe(db);
    // The map is sorted by key, so the first difference is looked for among indexes, then queries,
    // tables, triggers and views. Objects the program lacks are reported only when all of its own
    // match.
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        const auto found = have.constFind(it.key());
        if (found == have.cend())
            return missingText(it.value());
        if (found->body != it->body)
            return differentText(it.value());
    }
    for (auto it = have.cbegin(); it != have.cend(); ++it) {
        // A saved query the program does not know is never called.
        if (it->kind != Kind::Query && !want.contains(it.key()))
            return extraText(it.value());
    }
    return {};
}

} // namespace qira
