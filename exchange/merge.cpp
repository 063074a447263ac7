#include "exchange/merge.h"
#include "exchange/ziparchive.h"

#include "core/errortext.h"
#include "core/messages.h"
#include "core/plainxml.h"
#include "core/settings.h"
#include "core/numtext.h"
#include "data/database.h"
#include "data/dberrors.h"
#include "data/formrows.h"
#include "data/institutions.h"
#include "data/schema.h"
#include "data/transaction.h"

#include <QDate>
#include <QFileInfo>
#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

namespace qira::exchange {

QString mergeNoFileText() { return QStringLiteral("Файл dbqira1f.zip для объединения не выбран."); }
QString mergeTemplateText()
{
    return QStringLiteral("Невозможно загрузить данные филиала. Несоответствие версий шаблонов формы");
}
QString mergeNoBranchesText()
{
    return QStringLiteral("Невозможно загрузить информацию филиала.\n\rВ программе для головной образовательной "
                          "организации филиалы отсутствуют.");
}
QString mergeUnknownBranchText()
{
    return QStringLiteral("Невозможно загрузить информацию филиала.\n\rВ программе для головной образовательной "
                          "организации данный филиал отсутствует.");
}
QString mergeQuestionText(bool hasData, const QString &dbName, const QString &packageName)
{
    // The database's name of the branch came from a file too (an earlier
    // package, the organisation list) and is cut the same way.
    if (hasData)
        return QStringLiteral("В БД уже есть данные по: ") + fileText(dbName) + QStringLiteral("\r\n") +
               QStringLiteral("Заменить его данными: ") + fileText(packageName) + QStringLiteral("?");
    return QStringLiteral("Заменить в БД данные: ") + fileText(dbName) + QStringLiteral("\r\n") + QStringLiteral("на данные: ") +
           fileText(packageName) + QStringLiteral("?");
}
QString mergeDoneText(const QString &packageName) { return fileText(packageName) + QStringLiteral(" заменен в БД"); }

std::optional<double> parsePackageNumber(const QString &text)
{
    if (text.isEmpty())
        return 0.0;
    // The writer's general form: sign, digits, ',' and a fraction, an exponent.
    static const QRegularExpression form(QStringLiteral("^-?[0-9]+(,[0-9]+)?([Ee][+-]?[0-9]+)?$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QString c = text;
    c.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = c.toDouble(&ok);
    // Only a value that the next package can carry as it is comes in: one whose
    // own text would no longer read back (DBL_MAX is written
    // 1,79769313486232E308), or would read back as another number
    // (1234567890123456 goes out as 1,23456789012346E15), could not leave the
    // database again unchanged.
    if (!ok || !numtext::keptByG(v))
        return std::nullopt;
    return v;
}

namespace {

enum class Kind { Integer, Text, Date };

Kind kindOf(const QString &column)
{
    static const QSet<QString> integers = {"ID", "PARENT_ID", "OKFS", "OKOGU", "VID_OU", "KAT_OU",
                                           "STATUS_OU", "TYPE_OU", "OKIN"};
    if (integers.contains(column))
        return Kind::Integer;
    if (column == QLatin1String("Data"))
        return Kind::Date;
    return Kind::Text;
}

// The date as the database keeps it ("yyyy-MM-dd", " HH:mm:ss" with a time), from
// the writer's "dd.MM.yyyy" (with " H:mm:ss") or the database's own form.
std::optional<QString> databaseDate(const QString &text)
{
    for (const char *format : {"dd.MM.yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(text, QLatin1String(format));
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    for (const char *format : {"dd.MM.yyyy H:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime t = QDateTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return std::nullopt;
}

std::optional<int> parseInt(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^-?[0-9]{1,10}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const qint64 v = text.toLongLong();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

// Reads the document through a device over its bytes: the parser then decodes
// it a piece at a time, where given the bytes whole it would hold all of them
// decoded (twice their size) at once.
class Reader {
public:
    Reader(const QByteArray &xml, const QString &formCode, qsizetype rowLimit)
        : m_bytes(xml), m_formCode(formCode), m_rowLimit(rowLimit)
    {
        m_buffer.setBuffer(&m_bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_xml.setDevice(&m_buffer);
    }

    BranchPackage read()
    {
        if (!readDocumentElement(m_xml)) {
            if (m_xml.tokenType() == QXmlStreamReader::DTD)
                fail(doctypeText());
            checkXml();
            fail(QStringLiteral("в файле нет данных XML"));
        }
        if (m_xml.name() != QLatin1String("Report"))
            fail(QStringLiteral("неизвестный элемент <%1>").arg(fileText(m_xml.name().toString())));
        bool service = false, institutions = false, data = false;
        while (m_xml.readNextStartElement()) {
            const QString name = m_xml.name().toString();
            if (name == QLatin1String("Service") && !service) {
                readService();
                service = true;
            } else if (name == QLatin1String("Institutions") && !institutions) {
                requireTemplate(service);
                readInstitutions();
                institutions = true;
            } else if (name == QLatin1String("Data") && !data) {
                requireTemplate(service);
                // Only the rows of the organisation that can come in are kept,
                // and it is known once the organisations are read: before them
                // the rows wait for a second reading.
                if (institutions)
                    readData(importable());
                else
                    m_xml.skipCurrentElement();
                m_dataFirst = !institutions;
                data = true;
            } else {
                fail(QStringLiteral("неизвестный или повторный элемент <%1>").arg(fileText(name)));
            }
        }
        checkXml();
        // Nothing but whitespace and comments may follow the document element.
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement() || (m_xml.isCharacters() && !m_xml.isWhitespace()))
                fail(QStringLiteral("данные после конца документа"));
        }
        checkXml();
        requireTemplate(service);
        if (!institutions || !data)
            fail(QStringLiteral("нет элемента <%1>").arg(institutions ? "Data" : "Institutions"));
        if (m_pkg.institutions.isEmpty())
            fail(QStringLiteral("в пакете нет ни одной организации"));
        if (m_dataFirst)
            readDataAgain();
        return std::move(m_pkg);
    }

private:
    // The ID of the organisation a merge can import: the last one read. An
    // empty list (what the branch writer makes for a branch without data) has
    // none; its rows are still read and judged, and the package is refused
    // once the whole document has been read.
    std::optional<int> importable() const
    {
        if (m_pkg.institutions.isEmpty())
            return std::nullopt;
        return m_pkg.institutions.constLast().value(QStringLiteral("ID")).toInt();
    }
    [[noreturn]] void fail(const QString &why) { failAt(why, m_xml.lineNumber()); }
    [[noreturn]] static void failAt(const QString &why, qint64 line)
    {
        throw MergeError(QStringLiteral("Пакет филиала не прочитан: %1 (строка %2). Данные БД не изменены.")
                             .arg(why)
                             .arg(line));
    }
    static QString repeatedRowText(int row, int section, int vo, int dicVal)
    {
        return QStringLiteral("строка %1 раздела %2 (форма обучения %3, код %4) повторяется")
            .arg(row)
            .arg(section)
            .arg(vo)
            .arg(dicVal);
    }
    void checkXml()
    {
        if (m_xml.hasError())
            throw MergeError(withReason(QStringLiteral("Пакет филиала не прочитан, данные БД не изменены"),
                                        xmlErrorText(m_xml, m_bytes)));
    }
    void requireTemplate(bool serviceRead)
    {
        if (!serviceRead || m_pkg.codeTemplate != m_formCode)
            throw MergeError(mergeTemplateText(), true);
    }
    // The text of an element that holds nothing but text.
    QString text()
    {
        const QString t = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        checkXml();
        return t;
    }
    int intAttribute(const char *name)
    {
        const QStringView v = m_xml.attributes().value(QLatin1String(name));
        if (!m_xml.attributes().hasAttribute(QLatin1String(name)))
            fail(QStringLiteral("у элемента <%1> нет атрибута %2")
                     .arg(fileText(m_xml.name().toString()), QLatin1String(name)));
        const std::optional<int> i = parseInt(v.toString());
        if (!i)
            fail(QStringLiteral("атрибут %1=\"%2\" не целое число").arg(QLatin1String(name), fileText(v.toString())));
        return *i;
    }
    void expect(const char *name)
    {
        if (m_xml.name() != QLatin1String(name))
            fail(QStringLiteral("неизвестный элемент <%1> вместо <%2>")
                     .arg(fileText(m_xml.name().toString()), QLatin1String(name)));
    }

    void readService()
    {
        static const QSet<QString> known = {"ReportName", "CodeTemplate", "VersionTemplate", "Type_DB", "Date",
                                            "Hash"};
        while (m_xml.readNextStartElement()) {
            const QString name = m_xml.name().toString();
            if (!known.contains(name))
                fail(QStringLiteral("неизвестный элемент <%1>").arg(fileText(name)));
            const QString value = text();
            if (name == QLatin1String("CodeTemplate"))
                m_pkg.codeTemplate = value;
        }
        checkXml();
    }

    void readInstitutions()
    {
        const QStringList columns = institutionColumns();
        while (m_xml.readNextStartElement()) {
            expect("Institution");
            QVariantMap row;
            while (m_xml.readNextStartElement()) {
                const QString name = m_xml.name().toString();
                if (!columns.contains(name))
                    fail(QStringLiteral("поле <%1> не является полем организации").arg(fileText(name)));
                if (row.contains(name) || m_empty.contains(name))
                    fail(QStringLiteral("поле <%1> повторяется").arg(name));
                const QString value = text();
                if (value.isEmpty()) {
                    m_empty.insert(name);
                    continue;
                }
                switch (kindOf(name)) {
                case Kind::Integer: {
                    const std::optional<int> i = parseInt(value);
                    if (!i)
                        fail(QStringLiteral("значение \"%1\" поля <%2> не целое число").arg(fileText(value), name));
                    row.insert(name, qint64(*i));
                    break;
                }
                case Kind::Date: {
                    const std::optional<QString> d = databaseDate(value);
                    if (!d)
                        fail(QStringLiteral("значение \"%1\" поля <%2> не дата").arg(fileText(value), name));
                    row.insert(name, *d);
                    break;
                }
                case Kind::Text:
                    row.insert(name, value); // kept whole
                    break;
                }
            }
            checkXml();
            m_empty.clear();
            if (!row.contains(QStringLiteral("ID")))
                fail(QStringLiteral("у организации нет ID"));
            m_pkg.institutions.append(row);
        }
        checkXml();
    }

    // The rows of the Data element. Every row is read and judged as the writer
    // writes it, but only those of organisation `kept` are held: the rows of
    // any other organisation never come in (only the package's last
    // organisation can), and holding them would let a package of many small
    // rows take memory in proportion to their number. The kept rows are at
    // most m_rowLimit, the places the form has for one organisation. A row
    // repeated under any organisation is a fault of the file: the others' rows
    // are judged for it from keys of a few bytes each once all are read.
    void readData(std::optional<int> kept)
    {
        DataReading reading;
        reading.kept = kept;
        const QStringList fields = valueColumns();
        for (int i = 0; i < fields.size(); ++i)
            reading.fieldIndex.insert(fields.at(i), i);
        reading.values.assign(size_t(fields.size()), 0.0);
        reading.seenFields.assign(size_t(fields.size()), false);
        while (m_xml.readNextStartElement()) {
            expect("Sections");
            const int inst = intAttribute("INSTITUTION_ID");
            while (m_xml.readNextStartElement()) {
                expect("Section");
                const int section = intAttribute("ID");
                while (m_xml.readNextStartElement())
                    readRow(reading, inst, section);
                checkXml();
            }
            checkXml();
        }
        checkXml();
        failOnRepeatedOtherRow(reading.others);
    }

    // What one reading of the Data element carries from row to row.
    struct RowKey {
        int section, vo, row, dicVal;
        bool operator==(const RowKey &) const = default;
    };
    struct RowKeyHash {
        size_t operator()(const RowKey &k) const noexcept { return qHashMulti(0, k.section, k.vo, k.row, k.dicVal); }
    };
    struct OtherRow {
        int inst, section, vo, row, dicVal;
        int line; // within the entry's 64 MiB
        auto operator<=>(const OtherRow &) const = default;
    };
    struct DataReading {
        std::optional<int> kept;                          // the organisation whose rows are held
        QHash<QString, int> fieldIndex;                   // value column -> its place in values
        std::unordered_set<RowKey, RowKeyHash> seenRows;  // the kept organisation's rows so far
        std::vector<OtherRow> others;                     // the keys of every other row
        std::vector<double> values;                       // the row being read
        std::vector<bool> seenFields;
    };

    // One Row element of organisation inst in section: judged, and held when the
    // organisation is the kept one.
    void readRow(DataReading &reading, int inst, int section)
    {
        expect("Row");
        const bool keep = reading.kept && inst == *reading.kept;
        PackageRow r;
        r.instId = inst;
        r.section = section;
        r.row = intAttribute("ID");
        r.vo = intAttribute("VO");
        r.dicVal = intAttribute("DIC_VAL");
        if (keep) {
            if (!reading.seenRows.insert({section, r.vo, r.row, r.dicVal}).second)
                fail(repeatedRowText(r.row, section, r.vo, r.dicVal));
            if (qsizetype(reading.seenRows.size()) > m_rowLimit)
                throw MergeError(QStringLiteral("Пакет филиала не принят: у организации %1 в пакете больше "
                                                "%2 строк, а в форме для одной организации всего %2 мест "
                                                "(строки разделов и коды классификаторов во всех формах "
                                                "обучения). Данные БД не изменены.")
                                     .arg(inst)
                                     .arg(m_rowLimit));
        } else {
            reading.others.push_back({inst, section, r.vo, r.row, r.dicVal, int(m_xml.lineNumber())});
        }
        readColumns(reading, r.row, section);
        checkXml();
        if (keep) {
            r.values = reading.values;
            m_pkg.rows.append(std::move(r));
        }
    }

    // The Column elements of a row into reading.values (0 for a column not given).
    void readColumns(DataReading &reading, int row, int section)
    {
        std::fill(reading.values.begin(), reading.values.end(), 0.0);
        std::fill(reading.seenFields.begin(), reading.seenFields.end(), false);
        while (m_xml.readNextStartElement()) {
            expect("Column");
            const QString field = m_xml.attributes().value(QLatin1String("Field")).toString();
            const auto at = reading.fieldIndex.constFind(field);
            if (at == reading.fieldIndex.constEnd())
                fail(QStringLiteral("графа \"%1\" не является графой данных").arg(fileText(field)));
            if (reading.seenFields[size_t(*at)])
                fail(QStringLiteral("графа %1 повторяется в строке %2 раздела %3").arg(field).arg(row).arg(section));
            reading.seenFields[size_t(*at)] = true;
            const QString value = text();
            const std::optional<double> v = parsePackageNumber(value);
            if (!v)
                fail(QStringLiteral("значение \"%1\" графы %2 не число или не представимо в пакете")
                     .arg(fileText(value), field));
            reading.values[size_t(*at)] = *v;
        }
    }

    // The first repetition among the rows not held, as reading row by row would meet it.
    void failOnRepeatedOtherRow(std::vector<OtherRow> &others)
    {
        std::sort(others.begin(), others.end());
        const OtherRow *repeated = nullptr;
        for (size_t i = 1; i < others.size(); ++i) {
            const OtherRow &a = others[i - 1], &b = others[i];
            if (a.inst == b.inst && a.section == b.section && a.vo == b.vo && a.row == b.row && a.dicVal == b.dicVal
                && (!repeated || b.line < repeated->line))
                repeated = &b;
        }
        if (repeated)
            failAt(repeatedRowText(repeated->row, repeated->section, repeated->vo, repeated->dicVal), repeated->line);
    }

    // The Data element came before the organisations: its rows are read now,
    // from the start of the document again (which the first reading found whole).
    void readDataAgain()
    {
        m_xml.clear();
        m_buffer.seek(0);
        m_xml.setDevice(&m_buffer);
        readDocumentElement(m_xml);
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("Data")) {
                readData(importable());
                return;
            }
            m_xml.skipCurrentElement();
        }
        checkXml();
    }

    QByteArray m_bytes;
    QBuffer m_buffer;
    QXmlStreamReader m_xml;
    QString m_formCode;
    qsizetype m_rowLimit;
    bool m_dataFirst = false;
    BranchPackage m_pkg;
    QSet<QString> m_empty;
};

} // namespace

BranchPackage parseBranchPackageXml(const QByteArray &xml, const QString &formCode, qsizetype rowLimit)
{
    // The whole document first: a document type after the organisation would
    // otherwise change the data rows read after it.
    if (const QString fault = plainXmlFault(xml); !fault.isEmpty())
        throw MergeError(withReason(QStringLiteral("Пакет филиала не прочитан, данные БД не изменены"), fault));
    return Reader(xml, formCode, rowLimit).read();
}

qsizetype packageRowLimit(Database &db, int formId) { return FormRows::load(db, formId).placeCount(); }

BranchPackage readBranchPackage(const QString &zipPath, const QString &password, const QString &formCode,
                                qsizetype rowLimit)
{
    // Without the setting every package would look like one with a wrong password.
    if (password.isEmpty())
        throw MergeError(Settings::missingMessage(QString::fromLatin1(Settings::kZipPassword)));
    QByteArray xml;
    try {
        // The package is read by its entry's name, never by its position, and in
        // memory: nothing is unpacked into the program's folder.
        xml = readEntry(zipPath, branchEntryName(), password, kMaxPackageXmlSize);
    } catch (const ZipError &e) {
        // The archive's text may end a sentence of its own; one full stop is enough.
        QString why = e.text();
        while (why.endsWith(u'.'))
            why.chop(1);
        throw MergeError(QStringLiteral("Пакет филиала не прочитан: %1. Данные БД не изменены.").arg(why));
    }
    return parseBranchPackageXml(xml, formCode, rowLimit);
}

namespace {

// The package's organisation `institution`, which the caller chose among the
// package's own: a package without one is refused, never indexed.
const QVariantMap &organisationAt(const BranchPackage &pkg, int institution)
{
    if (institution < 0 || institution >= pkg.institutions.size())
        throw MergeError(QStringLiteral("Пакет филиала не принят: в пакете нет ни одной организации. "
                                        "Данные БД не изменены."));
    return pkg.institutions.at(institution);
}

} // namespace

void checkPackageRows(Database &db, const BranchPackage &pkg, int formId, int institution)
{
    // Only the organisation that comes in is judged: rows of the package's
    // other organisations are never imported, so they refuse nothing.
    const int imported = organisationAt(pkg, institution).value(QStringLiteral("ID")).toInt();
    checkInstitutionFields(db, pkg, institution);
    const FormRows form = FormRows::load(db, formId);
    const QStringList fields = valueColumns();
    for (const PackageRow &r : pkg.rows) {
        if (r.instId != imported)
            continue;
        const QString fault = form.fault(r.section, r.vo, r.row, r.dicVal);
        if (!fault.isEmpty())
            throw MergeError(QStringLiteral("Пакет филиала не принят: строка %1 раздела %2 (форма обучения %3, код %4) "
                                            "не предусмотрена формой - %5. Данные БД не изменены.")
                                 .arg(r.row)
                                 .arg(r.section)
                                 .arg(r.vo)
                                 .arg(r.dicVal)
                                 .arg(fault));
        for (size_t i = 0; i < r.values.size(); ++i) {
            if (r.values[i] != 0 && !form.hasValueColumn(r.section, fields.value(int(i))))
                throw MergeError(QStringLiteral("Пакет филиала не принят: в строке %1 раздела %2 (форма обучения %3, "
                                                "код %4) заполнена графа %5 - в разделе %2 нет такой графы, её "
                                                "значение не вошло бы в пакет для министерства, а контрольную сумму "
                                                "организации изменило бы. Данные БД не изменены.")
                                     .arg(r.row)
                                     .arg(r.section)
                                     .arg(r.vo)
                                     .arg(r.dicVal)
                                     .arg(fields.value(int(i))));
        }
    }
    // The speciality rows are summed into their section's total rows when the
    // page is next committed. SQLite adds them in key order, not in the
    // package's, so a total is judged by the sum of its addends' absolute
    // values: it then fits whatever order they are added in.
    struct TotalKey {
        int vo, section, row;
        auto operator<=>(const TotalKey &) const = default;
    };
    std::map<TotalKey, std::vector<numtext::AbsSum>> totals;
    for (const PackageRow &r : pkg.rows) {
        if (r.instId != imported || r.dicVal == 0)
            continue;
        for (const DerivedTotal &t : totalsFedBy(r.section, r.vo, r.row)) {
            std::vector<numtext::AbsSum> &sum = totals[{r.vo, r.section, t.row}];
            sum.resize(r.values.size());
            for (size_t i = 0; i < r.values.size(); ++i)
                sum[i].add(r.values[i]);
        }
    }
    for (const auto &[key, sums] : totals) {
        for (size_t i = 0; i < sums.size(); ++i) {
            if (!sums[i].survivesGInAnyOrder())
                throw MergeError(QStringLiteral("Пакет филиала не принят: итог строки %1 раздела %2 (форма обучения %3) "
                                                "по графе %4 выходит за допустимые пределы - сумма значений строк "
                                                "специальностей по этой графе слишком велика по модулю. "
                                                "Данные БД не изменены.")
                                     .arg(key.row)
                                     .arg(key.section)
                                     .arg(key.vo)
                                     .arg(fields.value(int(i))));
        }
    }
}

void checkInstitutionFields(Database &db, const BranchPackage &pkg, int institution)
{
    // A value the column cannot hold whole is refused, never cut.
    if (const QString fault = InstitutionFieldSizes(db).fault(organisationAt(pkg, institution)); !fault.isEmpty())
        throw MergeError(withReason(QStringLiteral("Пакет филиала не принят, данные БД не изменены"), fault));
}

QList<BranchRow> loadBranches(Database &db)
{
    QList<BranchRow> out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION "
                                         "WHERE PARENT_ID IS NULL OR PARENT_ID <> ID"));
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
    return out;
}

int importedInstitution(const BranchPackage &pkg, const QList<BranchRow> &branches)
{
    if (pkg.institutions.isEmpty())
        return -1;
    const int last = int(pkg.institutions.size()) - 1;
    for (const BranchRow &b : branches)
        if (b.id == pkg.institutionId(last))
            return last;
    return -1;
}

bool branchHasData(Database &db, int branchId)
{
    QString sum;
    for (int c = 3; c <= 35; ++c)
        sum += QStringLiteral("%1GR%2").arg(c == 3 ? "" : "+").arg(c);
    // Only the first 33 value columns count, and a row with an empty one among
    // them does not (its sum is empty), as the question has always been asked.
    return db.exec(QStringLiteral("SELECT 1 FROM T_DATA WHERE ID = ? AND (%1) > 0 LIMIT 1").arg(sum), {branchId})
        .next();
}

void replaceBranch(Database &db, const BranchPackage &pkg, int institution, int branchId, int parentId,
                   int formId, const std::function<void()> &afterDelete)
{
    const QVariantMap &org = organisationAt(pkg, institution);
    const int packageId = org.value(QStringLiteral("ID")).toInt();
    const QStringList columns = institutionColumns();
    const QStringList values = valueColumns();

    // Column names come from the program's own list, never from the package.
    QStringList instCols{QStringLiteral("ID"), QStringLiteral("PARENT_ID")};
    QVariantList instVals{branchId, parentId};
    for (const QString &c : columns) {
        if (c == QLatin1String("ID") || c == QLatin1String("PARENT_ID"))
            continue;
        instCols << c;
        instVals << org.value(c); // an absent column stays empty
    }
    const QString instSql = QStringLiteral("INSERT INTO T_INSTITUTION (%1) VALUES (%2)")
                                .arg(instCols.join(QLatin1Char(',')),
                                     QStringList(instCols.size(), QStringLiteral("?")).join(QLatin1Char(',')));
    const QString dataSql =
        QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1) VALUES (%2)")
            .arg(values.join(QLatin1Char(',')),
                 QStringList(values.size() + 6, QStringLiteral("?")).join(QLatin1Char(',')));

    Transaction tx(db);
    db.exec(QStringLiteral("DELETE FROM T_INSTITUTION WHERE ID = ?"), {branchId});
    // The cascade removes the branch's rows of every form; rows left by a
    // database made without it would block the insert, so they go too.
    db.exec(QStringLiteral("DELETE FROM T_DATA WHERE ID = ?"), {branchId});
    if (afterDelete)
        afterDelete();
    db.exec(instSql, instVals);
    QSqlQuery insert(db.db());
    if (!insert.prepare(dataSql))
        throw DbError(dbErrorText(insert.lastError()));
    for (const PackageRow &r : pkg.rows) {
        if (r.instId != packageId)
            continue; // rows of another organisation of the package are not imported
        QVariantList v{branchId, formId, r.vo, r.section, r.row, r.dicVal};
        for (double d : r.values)
            v << d;
        for (int i = 0; i < v.size(); ++i)
            insert.bindValue(i, v.at(i));
        if (!insert.exec())
            throw DbError(dbErrorText(insert.lastError()));
    }
    tx.commit();
}

bool MergeView::confirmReplace(const QString &question)
{
    return messages().show(captionMessage(), MsgIcon::Warning, question, Yes | No) == Yes;
}

BranchMerge::BranchMerge(Database &db, const QString &formCode, int formId, MergeView &view)
    : m_db(db), m_formCode(formCode), m_formId(formId), m_view(view)
{
}

void BranchMerge::loadBranches()
{
    m_branches.clear();
    m_branches = exchange::loadBranches(m_db);
    // A replaced branch stays matched, with its new details.
    if (m_branch)
        for (const BranchRow &b : std::as_const(m_branches))
            if (b.id == m_branch->id)
                m_branch = b;
}

bool BranchMerge::open(const QString &zipPath, const QString &password)
{
    if (!QFileInfo(zipPath).isFile()) {
        showInformation(mergeNoFileText());
        return false;
    }
    BranchPackage pkg;
    try {
        // Read whole and judged before the merge takes anything of it.
        pkg = readBranchPackage(zipPath, password, m_formCode, packageRowLimit(m_db, m_formId));
        // The rows are judged for the organisation a replace would import;
        // one the database has no branch for imports nothing.
        const int imported = importedInstitution(pkg, m_branches);
        if (imported >= 0)
            checkPackageRows(m_db, pkg, m_formId, imported);
    } catch (const MergeError &e) {
        if (e.templateMismatch())
            showWarning(e.text());
        else
            showError(e.text());
        return false;
    }
    m_pkg = std::move(pkg);
    m_institution = -1;
    m_branch.reset();
    m_view.packageTaken(*m_pkg);
    for (int i = 0; i < m_pkg->institutions.size(); ++i) {
        m_view.organisationRead(i);
        match(i);
    }
    return true;
}

void BranchMerge::match(int institution)
{
    // Each organisation is matched in turn and the last one decides, as the
    // clerk sees them listed.
    if (m_branches.isEmpty()) {
        m_branch.reset();
        messages().show(captionMessage(), MsgIcon::Warning, mergeNoBranchesText(), Ok);
        m_view.organisationMatched(institution, false);
        return;
    }
    const int id = m_pkg->institutionId(institution);
    for (const BranchRow &b : std::as_const(m_branches)) {
        if (b.id == id) {
            m_branch = b;
            m_institution = institution;
            m_view.organisationMatched(institution, true);
            return;
        }
    }
    m_branch.reset();
    messages().show(captionMessage(), MsgIcon::Error, mergeUnknownBranchText(), Ok);
    m_view.organisationMatched(institution, false);
}

bool BranchMerge::replace(int parentId)
{
    if (!m_pkg || !m_branch || m_institution < 0)
        return false;
    const BranchRow branch = *m_branch;
    const QString packageName = m_pkg->institutionName(m_institution);
    const bool hasData = branchHasData(m_db, branch.id);
    if (!m_view.confirmReplace(mergeQuestionText(hasData, branch.name, packageName)))
        return false;
    replaceBranch(m_db, *m_pkg, m_institution, branch.id, parentId, m_formId);
    showInformation(mergeDoneText(packageName));
    return true;
}

bool mergeBranchPackage(Database &db, const QString &zipPath, const QString &password, const QString &formCode,
                        int formId, int headId)
{
    MergeView view;
    BranchMerge merge(db, formCode, formId, view);
    merge.loadBranches();
    if (!merge.open(zipPath, password) || !merge.matchedBranch())
        return false;
    return merge.replace(headId > 0 ? headId : merge.matchedBranch()->parentId);
}

} // namespace qira::exchange
