#include "exchange/package.h"

#include "data/sqlitehandle.h"
#include "core/numtext.h"
#include "core/settings.h"
#include "data/database.h"
#include "data/packagequeries.h"
#include "data/transaction.h"
#include "exchange/datahash.h"
#include "exchange/ziparchive.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <string>
#include <map>
#include <optional>
#include <string_view>
#include <vector>
#include <sqlite3.h>
#include <zlib.h>

namespace qira::exchange {

namespace {

QString q(const char *name) { return QString::fromLatin1(name); }

// The characters the windows-1251 code page has: ASCII and the 128 upper codes.
class Cp1251 {
public:
    Cp1251()
    {
        QByteArray upper(128, Qt::Uninitialized);
        for (int i = 0; i < 128; ++i)
            upper[i] = char(0x80 + i);
        QStringDecoder fromAnsi("windows-1251");
        const QString chars = fromAnsi.decode(upper);
        for (const QChar c : chars)
            if (c != QChar::ReplacementCharacter)
                m_upper.insert(c.unicode());
    }
    bool has(char32_t c) const { return c < 0x80 || (c <= 0xFFFF && m_upper.contains(char16_t(c))); }

private:
    QSet<char16_t> m_upper;
};

const Cp1251 &cp1251()
{
    static const Cp1251 set;
    return set;
}

// Appends text escaped for element content or a quoted attribute. CR and TAB are
// kept as character references, so that they survive a reader's line-end and
// attribute normalisation; a character the code page lacks becomes a reference
// too. Any other control character cannot stand in XML 1.0, or (DEL and
// the C1 controls) is one the merge refuses in every field: the package is
// refused, naming where the character was (where() is called only then).
template <class Where> void appendEscaped(QString &out, const QString &text, const Where &where)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFF;   // a lone surrogate is no character at all
        }
        switch (c) {
        case '<': out += QLatin1String("&lt;"); continue;
        case '>': out += QLatin1String("&gt;"); continue;
        case '&': out += QLatin1String("&amp;"); continue;
        case '"': out += QLatin1String("&quot;"); continue;
        case '\r': out += QLatin1String("&#13;"); continue;
        case '\t': out += QLatin1String("&#9;"); continue;
        case '\n': out += QLatin1Char('\n'); continue;
        default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF)
            throw PackageError(QStringLiteral("Пакет не сформирован: %1 содержит недопустимый символ с кодом %2.\n"
                                              "Исправьте значение и повторите формирование.")
                                   .arg(where())
                                   .arg(unsigned(c)));
        if (cp1251().has(c)) {
            out += QChar(char16_t(c));
        } else {
            out += QLatin1String("&#");
            out += QString::number(unsigned(c));
            out += QLatin1Char(';');
        }
    }
}

struct NoWhere {
    QString text;
    QString operator()() const { return text; }
};

class XmlText {
public:
    XmlText() { m_s.reserve(1 << 20); }
    void indent(int level)
    {
        for (int i = 0; i < level; ++i)
            m_s += QLatin1String("  ");
    }
    void open(int level, QLatin1String name)
    {
        indent(level);
        m_s += QLatin1Char('<');
        m_s += name;
        m_s += QLatin1String(">\n");
    }
    void close(int level, QLatin1String name)
    {
        indent(level);
        m_s += QLatin1String("</");
        m_s += name;
        m_s += QLatin1String(">\n");
    }
    void empty(int level, QLatin1String name)
    {
        indent(level);
        m_s += QLatin1Char('<');
        m_s += name;
        m_s += QLatin1String("/>\n");
    }
    template <class Where> void element(int level, const QString &name, const QString &text, const Where &where)
    {
        indent(level);
        if (text.isEmpty()) {
            m_s += QLatin1Char('<') + name + QLatin1String("/>\n");
            return;
        }
        m_s += QLatin1Char('<') + name + QLatin1Char('>');
        appendEscaped(m_s, text, where);
        m_s += QLatin1String("</") + name + QLatin1String(">\n");
    }
    QString &raw() { return m_s; }
    const QString &text() const { return m_s; }

private:
    QString m_s;
};

// The document's bytes outside the organisations' details: tags, numbers and the
// value columns' names are all ASCII, so they go straight into a byte buffer
// without passing through a text encoder. Tens of millions of short pieces go in,
// so the buffer keeps its own write position and grows by doubling; a tag's
// text of known length is copied without a library call.
class Bytes {
public:
    template <size_t N> Bytes &operator<<(const char (&s)[N])
    {
        need(N - 1);
        std::memcpy(m_p, s, N - 1);
        m_p += N - 1;
        return *this;
    }
    Bytes &operator<<(QByteArrayView s)
    {
        need(size_t(s.size()));
        std::memcpy(m_p, s.data(), size_t(s.size()));
        m_p += s.size();
        return *this;
    }
    Bytes &operator<<(qint64 v)
    {
        need(24);
        m_p = std::to_chars(m_p, m_p + 24, v).ptr;
        return *this;
    }
    Bytes &operator<<(int v) { return *this << qint64(v); }
    Bytes &operator<<(std::string_view s) { return *this << QByteArrayView(s.data(), qsizetype(s.size())); }
    qsizetype size() const { return m_p ? m_p - m_b.constData() : 0; }
    QByteArrayView view() const { return QByteArrayView(m_b.constData(), size()); }
    // Empties the buffer and keeps its memory for the next piece.
    void clear()
    {
        if (m_p)
            m_p = m_b.data();
    }

private:
    void need(size_t n)
    {
        if (size_t(m_end - m_p) < n)
            grow(n);
    }
    void grow(size_t n)
    {
        const qsizetype used = size();
        m_b.resize(std::max(2 * m_b.size(), used + qsizetype(n) + (qsizetype(1) << 20)));
        m_p = m_b.data() + used;
        m_end = m_b.data() + m_b.size();
    }

    QByteArray m_b;   // its size is the capacity; the bytes written end at m_p
    char *m_p = nullptr;
    char *m_end = nullptr;
};

// The text of an Institution child: integers in decimal, dates as the package
// writes them, text as stored, Null as nothing.
QString detailText(const QString &column, const QVariant &v)
{
    if (v.isNull())
        return {};
    if (column.compare(QLatin1String("Data"), Qt::CaseInsensitive) == 0)
        return packageDateColumnText(v);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double: {
        // a number stored in a text column of the original: whole ones in decimal
        const double d = v.toDouble();
        return numtext::G(d);
    }
    default:
        return v.toString();
    }
}

// The file-name part of the head organisation's taxpayer number: the stored
// digits, or nothing when it holds anything else (it must never form a path).
QString innForName(const QVariant &v)
{
    if (v.isNull())
        return {};
    const QString s = v.toString();
    for (const QChar c : s)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return {};
    return s;
}

// The ministry package's base name. headExists tells whether the head
// organisation has a row of its own (the name query gives its INN row only then).
QString baseNameOf(Database &db, const PackageContext &ctx, const QDateTime &now, bool *headExists)
{
    QSqlQuery names = db.callSaved(q(pkgq::kName), {ctx.formId, ctx.formId, ctx.parentId,
                                                    now.date().toString(QStringLiteral("yyyyMMdd")), ctx.formId});
    QString name;
    while (names.next()) {
        // K tells the rows apart: a missing source row leaves no row at all.
        const QVariant v = names.value(1);
        if (names.value(0).toInt() == 3)
            *headExists = true;
        name += QLatin1Char('_') + (names.value(0).toInt() == 3 ? innForName(v) : v.toString());
    }
    return name.mid(1);
}

} // namespace

QString packageDateTimeText(const QDateTime &t)
{
    const QString date = t.date().toString(QStringLiteral("dd.MM.yyyy"));
    if (t.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + t.time().toString(QStringLiteral("H:mm:ss"));
}

QString packageDateColumnText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.typeId() == QMetaType::QDateTime)
        return packageDateTimeText(v.toDateTime());
    const QString s = v.toString().trimmed();
    for (const QString &format : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd.MM.yyyy")}) {
        const QDate d = QDate::fromString(s, format);
        if (d.isValid())
            return d.toString(QStringLiteral("dd.MM.yyyy"));
    }
    for (const QString &format : {QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                  QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"),
                                  QStringLiteral("dd.MM.yyyy H:mm:ss")}) {
        const QDateTime d = QDateTime::fromString(s, format);
        if (d.isValid())
            return packageDateTimeText(d);
    }
    return v.toString();
}

namespace {

// A data column of a section: where its value sits among GR3..GR63 (-1: its
// Field names no value column), its name as given, and its start tag ready to copy.
struct Column {
    int index = -1;
    QString field;
    QByteArray startTag;
};

// The form's sections and the data columns of each.
struct FormLayout {
    std::vector<int> sections;
    std::map<qint64, std::vector<Column>> columnsOf;
};

FormLayout readLayout(Database &db, int formId)
{
    FormLayout layout;
    {
        QSqlQuery s = db.callSaved(q(pkgq::kSections), {formId});
        while (s.next())
            layout.sections.push_back(s.value(0).toInt());
    }
    QHash<QString, int> valueIndex;   // field name (any case) -> index among GR3..GR63
    for (int c = 3; c <= 63; ++c)
        valueIndex.insert(QStringLiteral("GR%1").arg(c), c - 3);
    QStringEncoder toAnsi("windows-1251");
    const NoWhere service{QStringLiteral("имя пакета")};
    QSqlQuery c = db.callSaved(q(pkgq::kColumns), {formId});
    while (c.next()) {
        Column col;
        col.field = c.value(2).toString();
        col.index = valueIndex.value(col.field.toUpper(), -1);
        QString tag = QStringLiteral("          <Column Field=\"");
        appendEscaped(tag, col.field, service);
        tag += QLatin1String("\">");
        col.startTag = toAnsi.encode(tag);
        layout.columnsOf[c.value(0).toInt()].push_back(std::move(col));
    }
    return layout;
}

// The package, made in two readings of the rows so that it never has to be held
// in memory: the first makes the hashes (which the document carries before the
// data), checks every value that will be written and measures the document and
// its CRC-32; the second writes the data, an organisation at a time, while the
// archive deflates and encrypts it. Both readings write the data with the same
// code, so the second gives the bytes the first measured.
class PackageBuilder final : public EntryStream {
public:
    PackageBuilder(Database &db, const PackageContext &ctx, PackageKind kind)
        : m_db(db), m_ctx(ctx), m_ministry(kind == PackageKind::Ministry)
    {
    }

    // The first reading. Throws PackageError or DbError.
    void prepare(QString *baseName);

    quint64 size() const override { return m_size; }
    quint32 crc32() const override { return m_crc; }
    // The second reading: the head, each organisation's data, the tail.
    bool next(QByteArrayView &piece) override;

private:
    // The organisations the package carries, in ascending ID, into m_orgs.
    void selectOrganisations();
    // The organisation's Institution element into inst, its rows into m_rows, and
    // (ministry package) its data hash and its share of the consolidated sums.
    void writeInstitution(XmlText &inst, int org, bool headExists, ConsolidatedSums &consolidated);
    // The document up to the first organisation's data, in windows-1251.
    QByteArray headText(const QString &name, const QDateTime &now, const ConsolidatedSums &consolidated,
                        const XmlText &institutions) const;
    // The document's size and CRC-32 from its head, its data's and its tail.
    void measure(uLong dataCrc, quint64 dataSize);
    // The organisation's rows, in key order, into m_rows.
    void loadRows(int org);
    // The organisation's Sections element from m_rows, into m_data.
    void writeSections(int org);

    Database &m_db;
    const PackageContext &m_ctx;
    const bool m_ministry;
    std::optional<SqliteStatement> m_rowsQuery;
    FormLayout m_layout;
    std::vector<int> m_orgs;
    DataRows m_rows;
    std::vector<const DataRow *> m_bySection;
    Bytes m_data;
    QByteArray m_head, m_tail;
    quint64 m_size = 0;
    quint32 m_crc = 0;
    qsizetype m_next = -1;   // -1: the head comes next; then the organisations; then the tail
};

void PackageBuilder::loadRows(int org)
{
    SqliteStatement &query = *m_rowsQuery;
    query.reset();
    sqlite3_bind_int(query.get(), 1, org);
    sqlite3_bind_int(query.get(), 2, m_ctx.formId);
    m_rows.clear();
    while (query.step())
        m_rows.append(query.get());
}

void PackageBuilder::writeSections(int org)
{
    // The rows were read by form of study, section, row, speciality; the document
    // lists them by section, and within one in the order read.
    m_bySection.clear();
    for (const DataRow &row : m_rows.rows())
        m_bySection.push_back(&row);
    std::stable_sort(m_bySection.begin(), m_bySection.end(),
                     [](const DataRow *a, const DataRow *b) { return a->section < b->section; });

    Bytes &dat = m_data;
    dat.clear();
    dat << "    <Sections INSTITUTION_ID=\"" << org << "\">\n";
    auto next = m_bySection.cbegin();
    for (const int section : m_layout.sections) {
        while (next != m_bySection.cend() && (*next)->section < section)
            ++next;   // a row of a section the form does not list is not written
        if (next == m_bySection.cend() || (*next)->section != section) {
            dat << "      <Section ID=\"" << section << "\"/>\n";
            continue;
        }
        dat << "      <Section ID=\"" << section << "\">\n";
        const std::vector<Column> &columns = m_layout.columnsOf[section];
        for (; next != m_bySection.cend() && (*next)->section == section; ++next) {
            const DataRow &r = **next;
            dat << "        <Row";
            if (!r.rowNull)
                dat << " ID=\"" << r.row << "\"";
            if (!r.voNull)
                dat << " VO=\"" << r.vo << "\"";
            if (!r.dicNull)
                dat << " DIC_VAL=\"" << r.dic << "\"";
            if (columns.empty()) {
                dat << "/>\n";
                continue;
            }
            dat << ">\n";
            for (const Column &col : columns) {
                if (col.index < 0)
                    throw PackageError(QStringLiteral("Пакет не сформирован: графа \"%1\" раздела %2 в описании формы "
                                                      "(T_FORM_COL) не является столбцом значений таблицы T_DATA.")
                                           .arg(col.field)
                                           .arg(section));
                if (r.nullMask & (std::uint64_t(1) << col.index))
                    throw PackageError(
                        QStringLiteral("Пакет не сформирован: у организации %1 в разделе %2 (строка %3, "
                                       "форма обучения %4, код %5) не заполнена графа %6.")
                            .arg(org)
                            .arg(section)
                            .arg(QString::number(r.row), QString::number(r.vo), QString::number(r.dic), col.field));
                dat << QByteArrayView(col.startTag) << m_rows.text(r, col.index) << "</Column>\n";
            }
            dat << "        </Row>\n";
        }
        dat << "      </Section>\n";
    }
    dat << "    </Sections>\n";
}

void PackageBuilder::prepare(QString *baseName)
{
    sqlite3 *raw = sqliteHandle(m_db);
    if (!raw)
        throw DbError(QStringLiteral("Нет подключения к базе данных"));
    QDateTime now = m_ctx.now.isValid() ? m_ctx.now : QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const ProgressScope progress(m_ctx.progress);

    bool headExists = false;
    const QString name = m_ministry ? baseNameOf(m_db, m_ctx, now, &headExists) : branchPackageName();
    if (baseName)
        *baseName = name;

    selectOrganisations();
    m_layout = readLayout(m_db, m_ctx.formId);
    m_rowsQuery.emplace(raw, m_db.savedSql(q(pkgq::kRows)));

    progress.begin(int(m_orgs.size()), QStringLiteral("Формирование пакета данных"));
    XmlText institutions;
    ConsolidatedSums consolidated;
    uLong dataCrc = ::crc32(0, nullptr, 0);
    quint64 dataSize = 0;
    int done = 0;
    for (const int org : m_orgs) {
        progress.step(done, QStringLiteral("Организация %1").arg(org));
        writeInstitution(institutions, org, headExists, consolidated);
        writeSections(org);
        const QByteArrayView piece = m_data.view();
        dataCrc = ::crc32_z(dataCrc, reinterpret_cast<const Bytef *>(piece.data()), size_t(piece.size()));
        dataSize += quint64(piece.size());
        progress.step(++done, QStringLiteral("Организация %1").arg(org));
    }

    m_head = headText(name, now, consolidated, institutions);
    if (!m_orgs.empty())
        m_tail = "  </Data>\n";
    m_tail += "</Report>\n";
    measure(dataCrc, dataSize);
    m_next = -1;
}

void PackageBuilder::selectOrganisations()
{
    QSqlQuery list = m_ministry ? m_db.callSaved(q(pkgq::kInstWithData), {m_ctx.formId})
                                : m_db.callSaved(q(pkgq::kHasData), {m_ctx.instId, m_ctx.formId});
    while (list.next())
        m_orgs.push_back(list.value(0).toInt());
}

void PackageBuilder::writeInstitution(XmlText &inst, int org, bool headExists, ConsolidatedSums &consolidated)
{
    // Institution: one child per column, in the package's order.
    QSqlQuery details = m_db.callSaved(q(m_ministry ? pkgq::kDetailsMinistry : pkgq::kDetailsBranch), {org});
    inst.open(2, QLatin1String("Institution"));
    const QSqlRecord rec = details.record();
    bool underHead = false;   // PARENT_ID names the head organisation of the package
    while (details.next()) {
        const QVariant parent = details.value(1);
        bool isNumber = false;
        underHead = headExists && parent.toLongLong(&isNumber) == m_ctx.parentId && isNumber;
        for (int i = 0; i < rec.count(); ++i) {
            const QString field = rec.fieldName(i);
            inst.element(3, field, detailText(field, details.value(i)), [&] {
                return QStringLiteral("поле %1 организации %2").arg(field).arg(org);
            });
        }
    }

    loadRows(org);
    if (m_ministry) {
        // The hashes from the rows just read, through the one hash of the
        // program: this organisation's, and its share of the consolidated
        // sums (the organisations come in ascending ID, the order of addition).
        HashText own;
        for (const DataRow &row : m_rows.rows()) {
            if (!row.qualifies())
                continue;
            own.addRow(row, m_rows.allTexts(row));
            if (underHead)
                consolidated.add(row);
        }
        inst.element(3, QStringLiteral("Hash"), own.digest(), NoWhere{});
    }
    inst.close(2, QLatin1String("Institution"));
}

QByteArray PackageBuilder::headText(const QString &name, const QDateTime &now, const ConsolidatedSums &consolidated,
                                    const XmlText &institutions) const
{
    XmlText head;
    head.raw() += QLatin1String("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n");
    head.open(0, QLatin1String("Report"));
    head.open(1, QLatin1String("Service"));
    const NoWhere service{QStringLiteral("имя пакета")};
    head.element(2, QStringLiteral("ReportName"), name, service);
    head.element(2, QStringLiteral("CodeTemplate"), m_ctx.formCode, service);
    head.element(2, QStringLiteral("VersionTemplate"), QStringLiteral("1.0"), service);
    head.element(2, QStringLiteral("Type_DB"), QString::number(m_ctx.dbType), service);
    head.element(2, QStringLiteral("Date"), packageDateTimeText(now), service);
    if (m_ministry) {
        HashText sums;
        consolidated.writeTo(sums);
        head.element(2, QStringLiteral("Hash"), sums.digest(), service);
    }
    head.close(1, QLatin1String("Service"));
    if (m_orgs.empty()) {
        head.empty(1, QLatin1String("Institutions"));
        head.empty(1, QLatin1String("Data"));
    } else {
        head.open(1, QLatin1String("Institutions"));
        head.raw() += institutions.text();
        head.close(1, QLatin1String("Institutions"));
        head.open(1, QLatin1String("Data"));
    }
    // Every character left is in the code page: the others became references.
    QStringEncoder toAnsi("windows-1251");
    return toAnsi.encode(head.text());
}

void PackageBuilder::measure(uLong dataCrc, quint64 dataSize)
{
    m_size = quint64(m_head.size()) + dataSize + quint64(m_tail.size());
    uLong crc = ::crc32_z(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(m_head.constData()),
                          size_t(m_head.size()));
    crc = ::crc32_combine(crc, dataCrc, z_off_t(dataSize));
    crc = ::crc32_combine(crc,
                          ::crc32_z(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(m_tail.constData()),
                                    size_t(m_tail.size())),
                          z_off_t(m_tail.size()));
    m_crc = quint32(crc);
}

bool PackageBuilder::next(QByteArrayView &piece)
{
    const qsizetype orgs = qsizetype(m_orgs.size());
    if (m_next > orgs)
        return false;
    const qsizetype at = m_next++;
    if (at < 0) {
        piece = m_head;
    } else if (at < orgs) {
        const int org = m_orgs[size_t(at)];
        loadRows(org);
        writeSections(org);
        piece = m_data.view();
    } else {
        piece = m_tail;
    }
    return true;
}

} // namespace

QByteArray buildPackageXml(Database &db, const PackageContext &ctx, PackageKind kind, QString *baseName)
{
    const Transaction oneState(db); // see writePackage
    PackageBuilder builder(db, ctx, kind);
    builder.prepare(baseName);
    QByteArray all;
    all.reserve(qsizetype(builder.size()));
    for (QByteArrayView piece; builder.next(piece);)
        all += piece;
    return all;
}

namespace {

QString writePackage(Database &db, const PackageContext &ctx, const QString &folder, PackageKind kind)
{
    if (ctx.zipPassword.isEmpty())
        throw PackageError(Settings::missingMessage(QString::fromLatin1(Settings::kZipPassword)));
    if (!QFileInfo(folder).isDir())
        throw PackageError(QStringLiteral("Пакет не сформирован: не найдена папка «%1».")
                               .arg(QDir::toNativeSeparators(folder)));
    PackageContext fixed = ctx;
    if (!fixed.now.isValid())
        fixed.now = QDateTime::currentDateTime();
    // The rows are read twice, for the hashes and the measure and then for the
    // document itself: one read transaction makes both readings one state of
    // the data. Another instance's write waits for its end (its busy time-out)
    // instead of changing the rows between the readings, which would fail the
    // package as data changed while it was written.
    Transaction oneState(db);
    QString name;
    PackageBuilder builder(db, fixed, kind);
    builder.prepare(&name);
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == QLatin1String("..") ||
        name == QLatin1String("."))
        throw PackageError(QStringLiteral("Пакет не сформирован: недопустимое имя файла «%1».").arg(name));
    putEntryStream(QDir(folder).filePath(name + QStringLiteral(".zip")), name + QStringLiteral(".xml"), builder,
                   ctx.zipPassword);
    oneState.commit(); // nothing was written: this only ends the reading
    return name;
}

} // namespace

QString writeMinistryPackage(Database &db, const PackageContext &ctx, const QString &folder)
{
    return writePackage(db, ctx, folder, PackageKind::Ministry);
}

QString writeBranchPackage(Database &db, const PackageContext &ctx, const QString &folder)
{
    return writePackage(db, ctx, folder, PackageKind::Branch);
}

} // namespace qira::exchange
