/*
 * Reads and writes the details of one organisation, fills the pick lists and adds branches, all on
 * the connection the caller passes in. One fixed list of columns drives both the SELECT and the
 * checks before an UPDATE, so a column added to it is loaded, accepted and checked without further
 * code. Saving converts and checks all its values before the transaction begins; a refused value
 * therefore never reaches the database. The pick lists depend on two separate switches, one for
 * the storing column and one for the query, and a new list needs a case in both.
 */
#include "data/institutiondetails.h"

#include "data/database.h"
#include "data/institutions.h"

#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <limits>

namespace qira {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// loadInstitutionDetails reads its result by position in this list.
const QList<DetailColumn> &detailColumns()
{
    // The lengths are those of the table's columns; SQLite keeps none of them,
    // so the window and the save below keep them instead.
    static const QList<DetailColumn> columns{
        {QStringLiteral("NAME"), DetailColumn::Text, 255},
        {QStringLiteral("NAME_FULL"), DetailColumn::Text, 0},
        {QStringLiteral("POST"), DetailColumn::Text, 255},
        {QStringLiteral("INN"), DetailColumn::Text, 12},
        {QStringLiteral("KPP"), DetailColumn::Text, 255},
        {QStringLiteral("OGRN"), DetailColumn::Text, 255},
        {QStringLiteral("OKPO"), DetailColumn::Text, 8},
        {QStringLiteral("OKOGU"), DetailColumn::Integer, 0},
        {QStringLiteral("OKFS"), DetailColumn::Integer, 0},
        {QStringLiteral("OKOPF"), DetailColumn::Text, 50},
        {QStringLiteral("OKATO"), DetailColumn::Text, 50},
        {QStringLiteral("VID_OU"), DetailColumn::Integer, 0},
        {QStringLiteral("KAT_OU"), DetailColumn::Integer, 0},
        {QStringLiteral("TYPE_OU"), DetailColumn::Integer, 0},
        {QStringLiteral("Leader_Fio"), DetailColumn::Text, 100},
        {QStringLiteral("Leader_Tel"), DetailColumn::Text, 100},
        {QStringLiteral("Responsible_Position"), DetailColumn::Text, 100},
        {QStringLiteral("Responsible_Fio"), DetailColumn::Text, 100},
        {QStringLiteral("Responsible_Tel"), DetailColumn::Text, 100},
        {QStringLiteral("Website"), DetailColumn::Text, 50},
        {QStringLiteral("Email"), DetailColumn::Text, 50},
        {QStringLiteral("Data"), DetailColumn::Date, 0},
    };
    return columns;
}

std::optional<DetailColumn> detailColumn(const QString &name)
{
    // The comparison is case-sensitive: "Email" is found, "EMAIL" is not.
    for (const DetailColumn &c : detailColumns())
        if (c.name == name)
            return c;
    return std::nullopt;
}

namespace {

QString columnList()
{
    QStringList names;
    for (const DetailColumn &c : detailColumns())
        names << c.name;
    return names.join(QStringLiteral(", "));
}

// The database's date text ("yyyy-MM-dd", with or without a time) as a date.
QVariant dateValue(const QVariant &stored)
{
    if (stored.isNull())
        return QVariant();
    if (stored.typeId() == QMetaType::QDate)
        return stored;
    if (stored.typeId() == QMetaType::QDateTime)
        return stored.toDateTime().date();
    // Ten characters are exactly the date part: "2020-03-15 10:30:00" gives 15 March 2020. Text in
    // another form, such as "15.03.2020", fails to parse and becomes NULL.
    const QDate d = QDate::fromString(stored.toString().left(10), Qt::ISODate);
    return d.isValid() ? QVariant(d) : QVariant();
}

// Turns an edited value into what the UPDATE binds; an invalid QVariant is bound as NULL. Throws
// DbError for a text that is too long or a code that is no 32-bit whole number.
QVariant boundValue(const DetailColumn &column, const QVariant &value)
{
    switch (column.kind) {
    case DetailColumn::Text: {
        const QString text = value.isNull() ? QString() : value.toString();
        // Text is not trimmed, so a single space is stored as it is and only a truly empty text
        // becomes NULL.
        if (text.isEmpty())
            return QVariant();
        // fitsColumn counts a surrogate pair as one character and takes a limit of 0 as no limit,
        // so NAME_FULL passes at any length.
        if (!fitsColumn(text, column.maxLength))
            throw DbError(QStringLiteral("значение поля %1 длиннее %2 символов").arg(column.name).arg(column.maxLength));
        return text;
    }
    case DetailColumn::Integer: {
        if (value.isNull() || value.toString().trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        // Going through text accepts a number and typed digits alike: 12 and " 12 " both give 12,
        // while "12a" is refused.
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        // Codes are held to the 32-bit range, as in the import of the organisation list:
        // 2147483647 passes, 2147483648 does not.
        if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            throw DbError(QStringLiteral("значение \"%1\" поля %2 не является кодом")
                              .arg(value.toString(), column.name));
        return n;
    }
    case DetailColumn::Date: {
        const QVariant d = dateValue(value);
        return d.isNull() ? QVariant() : QVariant(d.toDate().toString(QStringLiteral("yyyy-MM-dd")));
    }
    }
    // Reached only by a kind outside the enumeration.
    return QVariant();
}

} // namespace

std::optional<QVariantMap> loadInstitutionDetails(Database &db, int id)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM T_INSTITUTION WHERE ID = ?").arg(columnList()), {id});
    if (!q.next())
        return std::nullopt;
    QVariantMap values;
    for (int i = 0; i < detailColumns().size(); ++i) {
        const DetailColumn &c = detailColumns().at(i);
        const QVariant v = q.value(i);
        // Only dates are converted; other values are passed on as the driver delivers them, NULL
        // included.
        values.insert(c.name, c.kind == DetailColumn::Date ? dateValue(v) : v);
    }
    return values;
}

void saveInstitutionDetails(Database &db, int id, const QVariantMap &values)
{
    // With no columns the statement would have an empty SET clause, which is not valid SQL. An
    // unknown id goes unreported in this case.
    if (values.isEmpty())
        return;
    QStringList sets;
    QVariantList params;
    // Both lists grow in the same pass, so each mark meets its own value. The map runs in key
    // order: INN and OKFS give "INN = ?, OKFS = ?" with the INN value first.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const std::optional<DetailColumn> column = detailColumn(it.key());
        // Column names come from the fixed list above, never from the caller.
        if (!column)
            throw DbError(QStringLiteral("поле %1 не относится к реквизитам организации").arg(it.key()));
        sets << column->name + QStringLiteral(" = ?");
        params << boundValue(*column, it.value());
    }
    // The id belongs to the mark in the WHERE clause, so it must be added after all column values.
    params << id;
    db.transaction([&] {
        QSqlQuery q = db.exec(QStringLiteral("UPDATE T_INSTITUTION SET %1 WHERE ID = ?").arg(sets.join(QStringLiteral(", "))),
                              params);
        // SQLite counts the rows matched, even when the new values equal the old ones, so saving
        // unchanged details passes and 0 means that no row has this ID.
        if (q.numRowsAffected() != 1)
            throw DbError(QStringLiteral("организация с кодом %1 не найдена в базе данных").arg(id));
    });
}

QString lookupColumn(DetailLookup lookup)
{
    switch (lookup) {
    case DetailLookup::Okogu:
        return QStringLiteral("OKOGU");
    case DetailLookup::Okfs:
        return QStringLiteral("OKFS");
    case DetailLookup::Vid:
        return QStringLiteral("VID_OU");
    case DetailLookup::Kat:
        return QStringLiteral("KAT_OU");
    case DetailLookup::Type:
        return QStringLiteral("TYPE_OU");
    }
    return QString();
}

QList<LookupItem> loadLookup(Database &db, DetailLookup lookup)
{
    QString sql;
    switch (lookup) {
    case DetailLookup::Okogu:
        sql = QStringLiteral("SELECT ID, KODNAME FROM T_TITUL_OKOGU ORDER BY ID");
        break;
    case DetailLookup::Okfs:
        // A row whose Selected is NULL is left out too, since the comparison is then not true. An
        // organisation may thus hold a code that this list does not offer.
        sql = QStringLiteral("SELECT ID, KODNAME FROM T_TITUL_OKFS WHERE Selected <> 0 ORDER BY ID");
        break;
    case DetailLookup::Vid:
        sql = QStringLiteral("SELECT ID, NAME FROM T_TITUL_VID ORDER BY ID");
        break;
    case DetailLookup::Kat:
        sql = QStringLiteral("SELECT ID, NAME FROM T_TITUL_KAT ORDER BY ID");
        break;
    case DetailLookup::Type:
        sql = QStringLiteral("SELECT ID, NAME FROM T_TITUL_TYPE ORDER BY ID");
        break;
    }
    QList<LookupItem> items;
    QSqlQuery q = db.exec(sql);
    while (q.next()) {
        const QVariant code = q.value(0);
        // toLongLong would turn a NULL code into 0 and offer an entry that stores 0.
        if (code.isNull())
            continue;
        items.append({QVariant(code.toLongLong()), q.value(1).toString()});
    }
    return items;
}

int addBranch(Database &db, int parentId, const QString &name)
{
    int newId = 0;
    db.transaction([&] {
        const QVariant max = db.scalar(QStringLiteral("SELECT MAX(T_INSTITUTION.ID) AS MAXID FROM T_INSTITUTION"));
        // MAX over an empty table returns NULL, which starts the numbering at 1. Gaps are not
        // filled: IDs 1, 2 and 7 give 8. The sum is made in 64 bits, so it cannot wrap before the
        // range check below.
        const qlonglong next = max.isNull() ? 1 : max.toLongLong() + 1;
        // Once the highest ID is 2147483647 no branch can be added, even if lower IDs are free.
        if (next > std::numeric_limits<qint32>::max())
            throw DbError(QStringLiteral("нет свободного кода организации"));
        newId = int(next);
        db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, ?, ?)"),
                {newId, parentId, name});
    });
    return newId;
}

} // namespace qira
