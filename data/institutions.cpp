#include "data/institutions.h"
#include "core/programdir.h"

#include "data/database.h"
#include "data/schema.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>
#include <QXmlStreamReader>
#include <stdexcept>

namespace qira {

QList<Institution> loadInstitutions(Database &db)
{
    QList<Institution> list;
    QSqlQuery q = db.callSaved(QStringLiteral("Q_INSTITUTION"));
    while (q.next()) {
        Institution inst;
        inst.id = q.value(QStringLiteral("ID")).toInt();
        inst.parentId = q.value(QStringLiteral("PARENT_ID")).toInt();
        inst.name = q.value(QStringLiteral("NAME")).toString();
        inst.iii = q.value(QStringLiteral("iii")).toInt();
        list.append(inst);
    }
    return list;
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
    db.transaction([&] {
        QList<QPair<qlonglong, QVariant>> rows;
        {
            QSqlQuery q = db.exec(QStringLiteral("SELECT ID, NAME FROM T_INSTITUTION"));
            while (q.next())
                rows.append({q.value(0).toLongLong(), q.value(1)});
        }
        for (const auto &[id, name] : rows) {
            const QVariant cleaned = name.isNull() ? name : QVariant(cleanInstitutionName(name.toString()));
            db.exec(QStringLiteral("UPDATE T_INSTITUTION SET NAME = ? WHERE ID = ?"), {cleaned, id});
        }
    });
}

namespace {

QString fileName() { return QString::fromLatin1(kInstitutionListFile); }

// Upper-case column name -> the column as the table spells it, and which of them
// hold whole numbers.
struct ColumnInfo {
    QHash<QString, QString> byUpper;
    QHash<QString, bool> integer;
};

ColumnInfo institutionColumnInfo(Database &db)
{
    ColumnInfo info;
    for (const QString &c : institutionColumns())
        info.byUpper.insert(c.toUpper(), c);
    QSqlQuery q = db.exec(QStringLiteral("PRAGMA table_info(T_INSTITUTION)"));
    while (q.next()) {
        const QString name = q.value(QStringLiteral("name")).toString();
        const QString type = q.value(QStringLiteral("type")).toString().toUpper();
        info.integer.insert(name.toUpper(), type.contains(QLatin1String("INT")));
    }
    return info;
}

struct ParsedRow {
    QStringList columns;
    QVariantList values;
};

[[noreturn]] void fail(const QString &text) { throw DbError(text); }

} // namespace

void importInstitutionsXml(Database &db, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Не удалось открыть файл %1: %2").arg(fileName(), file.errorString()));

    const ColumnInfo info = institutionColumnInfo(db);
    QList<ParsedRow> rows;
    QXmlStreamReader xml(&file);

    auto where = [&xml] { return QStringLiteral("строка %1").arg(xml.lineNumber()); };

    if (xml.readNextStartElement()) {
        // Children of the document element: one organisation each.
        while (xml.readNextStartElement()) {
            ParsedRow row;
            // Grandchildren: one column value each.
            while (xml.readNextStartElement()) {
                const QString element = xml.name().toString();
                if (element == QLatin1String("okogu")) {
                    xml.skipCurrentElement();
                    continue;
                }
                const auto column = info.byUpper.constFind(element.toUpper());
                if (column == info.byUpper.constEnd())
                    fail(QStringLiteral("элемент <%1> в файле %2 (%3) не соответствует ни одному "
                                        "столбцу таблицы T_INSTITUTION")
                             .arg(element, fileName(), where()));
                const int line = int(xml.lineNumber());
                const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                if (xml.hasError())
                    break;
                if (text.isEmpty())
                    continue; // an empty element leaves its column empty
                QVariant value = text;
                if (info.integer.value(column->toUpper())) {
                    bool ok = false;
                    const qlonglong n = text.trimmed().toLongLong(&ok);
                    if (!ok)
                        fail(QStringLiteral("значение \"%1\" элемента <%2> в файле %3 (строка %4) "
                                            "не является целым числом")
                                 .arg(text, element, fileName())
                                 .arg(line));
                    value = n;
                }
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
            rows.append(row);
        }
    }
    if (xml.hasError())
        fail(QStringLiteral("файл %1 не является правильным XML: %2 (строка %3, позиция %4)")
                 .arg(fileName(), xml.errorString())
                 .arg(xml.lineNumber())
                 .arg(xml.columnNumber()));

    // All or nothing: a failure on any organisation leaves the table as it was.
    db.transaction([&] {
        for (const ParsedRow &row : rows) {
            if (row.columns.isEmpty()) {
                db.exec(QStringLiteral("INSERT INTO T_INSTITUTION DEFAULT VALUES"));
                continue;
            }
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
    QString text = QString::fromUtf8(file.readAll());
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (end >= 0)
        text.truncate(end);
    return text;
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

void CurrentInst(int inst)
{
    const QString path = programFile(QString::fromLatin1(kTempFile));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(inst)) < 0 || !file.commit())
        throw std::runtime_error(QStringLiteral("Не удалось записать файл %1: %2")
                                     .arg(QString::fromLatin1(kTempFile), file.errorString())
                                     .toStdString());
}

} // namespace qira
