#include "data/institutions.h"
#include "core/errortext.h"
#include "core/plainxml.h"
#include "core/programdir.h"

#include "data/database.h"
#include "data/schema.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamReader>
#include <limits>
#include <stdexcept>

namespace qira {

QList<Institution> loadInstitutions(Database &db)
{
    QList<Institution> list;
    QSqlQuery q = db.callSaved(QStringLiteral("Q_INSTITUTION"));
    // The columns looked up by name once, not once per organisation of a list
    // of ten thousand.
    const QSqlRecord columns = q.record();
    const int id = columns.indexOf(QStringLiteral("ID")), parentId = columns.indexOf(QStringLiteral("PARENT_ID")),
              name = columns.indexOf(QStringLiteral("NAME")), iconColumn = columns.indexOf(QStringLiteral("iii"));
    list.reserve(db.scalar(QStringLiteral("SELECT COUNT(*) FROM T_INSTITUTION")).toLongLong());
    while (q.next()) {
        Institution inst;
        inst.id = q.value(id).toInt();
        inst.parentId = q.value(parentId).toInt();
        inst.name = q.value(name).toString();
        inst.iconIndex = q.value(iconColumn).toInt();
        list.append(std::move(inst));
    }
    return list;
}

void addOwnBranchRow(Database &db, int id, const QString &name)
{
    db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (?, 0, ?)"), {id, name});
}

void requireTables(Database &db, const QStringList &tables)
{
    for (const QString &t : tables) {
        // A table name is no bound value: only plain names of our own pass.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (!plain.match(t).hasMatch())
            throw DbError(QStringLiteral("Недопустимое имя таблицы \"%1\"").arg(t));
        db.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(t));
    }
}

int readDbType(Database &db)
{
    return db.scalar(QStringLiteral("SELECT TYPE_DB FROM T_TYPE_DB")).toInt();
}

QString cleanInstitutionName(QString name)
{
    name.remove(QLatin1Char('\t'));
    name.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\r'));
    return name;
}

void cleanInstitutionNames(Database &db)
{
    // One statement over the rows that hold such a character: the same names as
    // cleanInstitutionName, and a list of ten thousand organisations with clean
    // names costs one scan at every reconnection and writes nothing. (A UTF-8
    // text never holds the bytes 9, 10 and 13 inside another character, so the
    // byte-wise REPLACE removes exactly those characters.) A NULL name stays NULL.
    db.exec(QStringLiteral("UPDATE T_INSTITUTION"
                           " SET NAME = REPLACE(REPLACE(REPLACE(NAME, char(9), ''), char(10), ''), char(13), '')"
                           " WHERE instr(NAME, char(9)) > 0 OR instr(NAME, char(10)) > 0"
                           " OR instr(NAME, char(13)) > 0"));
}

bool fitsColumn(const QString &text, qsizetype size)
{
    if (size <= 0 || text.size() <= size)
        return true;
    qsizetype n = text.size();
    for (QChar c : text)
        if (c.isLowSurrogate())
            --n;
    return n <= size;
}

InstitutionFieldSizes::InstitutionFieldSizes(Database &db)
{
    // From the table's own declaration, "VARCHAR(255)"; TEXT (NAME_FULL) has no size.
    static const QRegularExpression length(QStringLiteral("\\((\\d+)\\)"));
    QSqlQuery q = db.exec(QStringLiteral("PRAGMA table_info(T_INSTITUTION)"));
    while (q.next()) {
        const QString type = q.value(QStringLiteral("type")).toString().toUpper();
        if (type.contains(QLatin1String("INT")) || type.contains(QLatin1String("DATE")))
            continue;
        if (const QRegularExpressionMatch m = length.match(type); m.hasMatch())
            m_size.insert(q.value(QStringLiteral("name")).toString().toUpper(), m.captured(1).toLongLong());
    }
}

qsizetype InstitutionFieldSizes::size(const QString &column) const { return m_size.value(column.toUpper(), 0); }

QString InstitutionFieldSizes::fault(const QVariantMap &organisation) const
{
    for (const QString &column : institutionColumns()) {
        const auto value = organisation.constFind(column);
        if (value == organisation.constEnd() || value->typeId() != QMetaType::QString)
            continue;
        const qsizetype limit = size(column);
        if (!fitsColumn(value->toString(), limit))
            return QStringLiteral("значение поля <%1> длиннее %2 символов").arg(column).arg(limit);
    }
    return QString();
}

namespace {

QString fileName() { return QString::fromLatin1(kInstitutionListFile); }

// What a column of T_INSTITUTION accepts, from the table's own declaration.
struct ColumnKind {
    enum Kind { Text, Integer, Date } kind = Text;
    qsizetype maxLength = 0; // characters a text column holds; 0: no limit (memo)
};

// Upper-case column name -> the column as the table spells it, and what it accepts.
struct ColumnInfo {
    QHash<QString, QString> byUpper;
    QHash<QString, ColumnKind> kind;
};

ColumnInfo institutionColumnInfo(Database &db)
{
    ColumnInfo info;
    for (const QString &c : institutionColumns())
        info.byUpper.insert(c.toUpper(), c);
    const InstitutionFieldSizes sizes(db);
    QSqlQuery q = db.exec(QStringLiteral("PRAGMA table_info(T_INSTITUTION)"));
    while (q.next()) {
        const QString name = q.value(QStringLiteral("name")).toString();
        const QString type = q.value(QStringLiteral("type")).toString().toUpper();
        ColumnKind kind;
        if (type.contains(QLatin1String("INT")))
            kind.kind = ColumnKind::Integer;
        else if (type.contains(QLatin1String("DATE")))
            kind.kind = ColumnKind::Date;
        else
            kind.maxLength = sizes.size(name);
        info.kind.insert(name.toUpper(), kind);
    }
    return info;
}

struct ParsedRow {
    QStringList columns;
    QVariantList values;
};

[[noreturn]] void fail(const QString &text) { throw DbError(text); }

// A value as a message quotes it: a long one is cut short.
QString quoted(const QString &text) { return QLatin1Char('"') + fileText(text) + QLatin1Char('"'); }

// The date forms of the organisation list: the database's own date text
// "yyyy-MM-dd" (with " HH:mm:ss" for a time) and the form users write,
// "dd.MM.yyyy" with an optional " H:mm:ss". The result is the database's form;
// nothing when text is no date.
std::optional<QString> databaseDate(const QString &text)
{
    for (const char *format : {"yyyy-MM-dd", "dd.MM.yyyy"}) {
        const QDate d = QDate::fromString(text, QLatin1String(format));
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "dd.MM.yyyy H:mm:ss"}) {
        const QDateTime t = QDateTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return std::nullopt;
}

// The value of one element as its column takes it; throws DbError naming the
// element and its line when the column cannot hold it.
QVariant columnValue(const QString &text, const ColumnKind &kind, const QString &element, qint64 line)
{
    auto where = [&] {
        return QStringLiteral("элемента <%1> в файле %2 (строка %3)").arg(fileText(element), fileName()).arg(line);
    };
    switch (kind.kind) {
    case ColumnKind::Integer: {
        bool ok = false;
        const qlonglong n = text.trimmed().toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("значение %1 %2 не является целым числом").arg(quoted(text), where()));
        // The columns hold 32-bit numbers: a larger one would be cut down and
        // could give two organisations one code.
        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            fail(QStringLiteral("значение %1 %2 выходит за пределы допустимого (от %3 до %4)")
                     .arg(quoted(text), where())
                     .arg(std::numeric_limits<qint32>::min())
                     .arg(std::numeric_limits<qint32>::max()));
        return n;
    }
    case ColumnKind::Date: {
        const std::optional<QString> date = databaseDate(text.trimmed());
        if (!date)
            fail(QStringLiteral("значение %1 %2 не является датой (ожидается ДД.ММ.ГГГГ или ГГГГ-ММ-ДД)")
                     .arg(quoted(text), where()));
        return *date;
    }
    case ColumnKind::Text:
        if (!fitsColumn(text, kind.maxLength))
            fail(QStringLiteral("значение %1 длиннее %2 символов").arg(where()).arg(kind.maxLength));
        return text;
    }
    return text;
}

} // namespace

void importInstitutionsXml(Database &db, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Не удалось открыть файл %1 - %2").arg(fileName(), systemErrorText(file)));

    // The list is the ministry's; a document type anywhere in it could make its
    // values something else than what the file shows. The whole file is
    // checked before any value is taken.
    const QByteArray document = file.readAll();
    if (const QString fault = plainXmlFault(document); !fault.isEmpty())
        fail(QStringLiteral("файл %1 не принят - %2").arg(fileName(), fault));

    const ColumnInfo info = institutionColumnInfo(db);
    QList<ParsedRow> rows;
    QXmlStreamReader xml(document);

    auto where = [&xml] { return QStringLiteral("строка %1").arg(xml.lineNumber()); };

    if (readDocumentElement(xml)) {
        // Children of the document element: one organisation each.
        while (xml.readNextStartElement()) {
            const QString organisation = xml.name().toString();
            const qint64 organisationLine = xml.lineNumber();
            ParsedRow row;
            bool hasElements = false;
            // Grandchildren: one column value each.
            while (xml.readNextStartElement()) {
                hasElements = true;
                const QString element = xml.name().toString();
                if (element == QLatin1String("okogu")) {
                    xml.skipCurrentElement();
                    continue;
                }
                const auto column = info.byUpper.constFind(element.toUpper());
                if (column == info.byUpper.constEnd())
                    fail(QStringLiteral("элемент <%1> в файле %2 (%3) не соответствует ни одному "
                                        "столбцу таблицы T_INSTITUTION")
                             .arg(fileText(element), fileName(), where()));
                const qint64 line = xml.lineNumber();
                const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                if (xml.hasError())
                    break;
                if (text.isEmpty())
                    continue; // an empty element leaves its column empty
                const QVariant value = columnValue(text, info.kind.value(column->toUpper()), element, line);
                const qsizetype at = row.columns.indexOf(*column);
                if (at >= 0) {
                    row.values[at] = value; // the later element of the same column wins
                } else {
                    row.columns.append(*column);
                    row.values.append(value);
                }
            }
            if (xml.hasError())
                break;
            // Without its code the database would make one up, and the
            // organisation would not be the one the ministry knows.
            if (!hasElements)
                fail(QStringLiteral("элемент <%1> в файле %2 (строка %3) не содержит сведений об "
                                    "организации: корневой элемент файла должен содержать список организаций")
                         .arg(fileText(organisation), fileName())
                         .arg(organisationLine));
            if (!row.columns.contains(QStringLiteral("ID")))
                fail(QStringLiteral("у организации <%1> в файле %2 (строка %3) нет кода (элемента <ID>)")
                         .arg(fileText(organisation), fileName())
                         .arg(organisationLine));
            rows.append(row);
        }
        // Nothing but comments may follow the document element.
        while (!xml.hasError() && !xml.atEnd())
            xml.readNext();
    }
    if (xml.hasError())
        fail(QStringLiteral("файл %1 не является правильным XML - %2").arg(fileName(), xmlErrorText(xml, document)));

    // All or nothing: a failure on any organisation leaves the table as it was.
    db.transaction([&] {
        for (const ParsedRow &row : rows) {
            QStringList marks;
            for (qsizetype i = 0; i < row.columns.size(); ++i)
                marks << QStringLiteral("?");
            // Column names come from the table's own list, never from the file.
            db.exec(QStringLiteral("INSERT INTO T_INSTITUTION (%1) VALUES (%2)")
                        .arg(row.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                    row.values);
        }
    });
}

std::optional<QString> readRememberedInst()
{
    QFile file(programFile(QString::fromLatin1(kTempFile)));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // unreadable: start on the first organisation
    // The file holds one code; whatever is longer than any code is not one, and
    // is not read further (start on the first organisation).
    constexpr qint64 kLongest = 64;
    const QByteArray head = file.read(kLongest + 1);
    qsizetype end = head.size();
    for (qsizetype i = 0; i < head.size(); ++i)
        if (head.at(i) == '\r' || head.at(i) == '\n') {
            end = i;
            break;
        }
    if (end > kLongest)
        return QString();
    return QString::fromUtf8(head.left(end));
}

int locateInstitution(const QList<Institution> &list, const std::optional<QString> &remembered)
{
    if (list.isEmpty())
        return -1;
    int wanted = 1;
    if (remembered) {
        bool ok = false;
        wanted = remembered->toInt(&ok);
        if (!ok)
            return 0;
    }
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).id == wanted)
            return i;
    return 0;
}

void rememberInstitution(int inst)
{
    const QString path = programFile(QString::fromLatin1(kTempFile));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(inst)) < 0 || !file.commit())
        throw std::runtime_error(QStringLiteral("Не удалось записать файл %1: %2")
                                     .arg(QString::fromLatin1(kTempFile), systemErrorText(file))
                                     .toStdString());
}

} // namespace qira
