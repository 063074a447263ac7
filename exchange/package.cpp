#include "exchange/package.h"

#include "core/numtext.h"
#include "core/settings.h"
#include "data/database.h"
#include "data/packagequeries.h"
#include "exchange/ziparchive.h"

#include <QDir>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <string>
#include <tuple>
#include <map>
#include <vector>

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
// too. Any other control character cannot stand in XML 1.0: the package is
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
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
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

// One T_DATA row of an organisation: its keys and its 61 values, each value's
// number text made once and used by the document, the organisation's hash and
// (through the sums) the consolidated hash.
struct DataRow {
    qint64 vo = 0, row = 0, dic = 0;   // keys (0 when Null, as their texts show)
    bool idNull = false, voNull = false, dicNull = false;   // a Null key has no attribute
    int section = 0;
    std::uint64_t nullMask = 0;        // bit i: GR(3+i) holds no value
    double sum = 0;                    // GR3+GR4+...+GR63, added in that order
    std::array<double, 61> value{};
    std::array<std::uint32_t, 62> at{}; // texts[at[i] .. at[i+1]) is the text of GR(3+i)

    // Counts towards the hashes: every value present and their sum above 0,
    // exactly as the saved queries test it.
    bool qualifies() const { return nullMask == 0 && sum > 0; }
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
    qsizetype size() const { return m_p ? m_p - m_b.constData() : 0; }
    QByteArrayView view() const { return QByteArrayView(m_b.constData(), size()); }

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

// The consolidated hash of a head organisation, summed from the rows the package
// reads anyway. The organisations arrive in ascending ID; within a group the
// values are added in that order, starting from 0, one double after another: the
// order and the arithmetic in which the consolidated saved query sums them (it
// walks T_DATA by its key, whose first column is ID, and its grouping keeps that
// order), so that every digit of every sum, and so the digest, is the same.
class ConsolidatedHash {
public:
    void add(const DataRow &r)
    {
        Group &g = m_groups[Key{r.vo, r.section, r.row, r.dic}];
        for (size_t i = 0; i < 61; ++i)
            g.sum[i] += r.value[i];
    }
    QByteArray digest() const
    {
        std::string text;
        text.reserve(m_groups.size() * 61 * 8);
        char buf[numtext::kGMax];
        for (const auto &[key, g] : m_groups) {
            text += std::to_string(key.vo);
            text += std::to_string(key.section);
            for (const double s : g.sum)
                text.append(buf, size_t(numtext::writeG(s, buf)));
        }
        return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                        QCryptographicHash::Md5)
            .toHex()
            .toUpper();
    }

private:
    struct Key {
        qint64 vo;
        int section;
        qint64 row, dic;
        bool operator<(const Key &o) const
        {
            return std::tie(vo, section, row, dic) < std::tie(o.vo, o.section, o.row, o.dic);
        }
    };
    struct Group {
        std::array<double, 61> sum{};   // +0.0 each, as the sum starts
    };
    std::map<Key, Group> m_groups;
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

// A package document in three pieces that follow each other: the declaration,
// Service and Institutions, encoded from text; the organisations' data, written
// as bytes; and the closing tags. The archive reads the pieces in turn, so the
// largest one is never copied.
struct PackageDocument {
    QByteArray head;
    Bytes data;
    QByteArray tail;

    EntryParts parts() const { return {QByteArrayView(head), data.view(), QByteArrayView(tail)}; }
    QByteArray joined() const
    {
        QByteArray all;
        all.reserve(head.size() + data.size() + tail.size());
        all += head;
        all += data.view();
        all += tail;
        return all;
    }
};

PackageDocument buildDocument(Database &db, const PackageContext &ctx, PackageKind kind, QString *baseName)
{
    const bool ministry = kind == PackageKind::Ministry;
    QDateTime now = ctx.now.isValid() ? ctx.now : QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const ProgressScope progress(ctx.progress);

    bool headExists = false;
    const QString name = ministry ? baseNameOf(db, ctx, now, &headExists) : branchPackageName();
    if (baseName)
        *baseName = name;

    // The organisations to write.
    std::vector<int> orgs;
    {
        QSqlQuery list = ministry ? db.callSaved(q(pkgq::kInstWithData), {ctx.formId})
                                  : db.callSaved(q(pkgq::kHasData), {ctx.instId, ctx.formId});
        while (list.next())
            orgs.push_back(list.value(0).toInt());
    }

    // The form's sections and the data columns of each.
    std::vector<int> sections;
    {
        QSqlQuery s = db.callSaved(q(pkgq::kSections), {ctx.formId});
        while (s.next())
            sections.push_back(s.value(0).toInt());
    }
    // A data column: where its value sits among GR3..GR63 (-1: its Field names no
    // value column), its name as given, and its start tag ready to copy.
    struct Column {
        int index = -1;
        QString field;
        QByteArray startTag;
    };
    std::map<int, std::vector<Column>> columnsOf;
    {
        QHash<QString, int> valueIndex;   // field name (any case) -> index among GR3..GR63
        for (int c = 3; c <= 63; ++c)
            valueIndex.insert(QStringLiteral("GR%1").arg(c), c - 3);
        QStringEncoder toAnsi("windows-1251");
        const NoWhere service{QStringLiteral("имя пакета")};
        QSqlQuery c = db.callSaved(q(pkgq::kColumns), {ctx.formId});
        while (c.next()) {
            Column col;
            col.field = c.value(2).toString();
            col.index = valueIndex.value(col.field.toUpper(), -1);
            QString tag = QStringLiteral("          <Column Field=\"");
            appendEscaped(tag, col.field, service);
            tag += QLatin1String("\">");
            col.startTag = toAnsi.encode(tag);
            columnsOf[c.value(0).toInt()].push_back(std::move(col));
        }
    }

    progress.begin(int(orgs.size()), QStringLiteral("Формирование пакета данных"));
    XmlText inst;
    Bytes dat;
    ConsolidatedHash consolidated;
    std::vector<DataRow> rows;
    std::string texts;
    int done = 0;
    for (const int org : orgs) {
        progress.step(done, QStringLiteral("Организация %1").arg(org));

        // Institution: one child per column, in the package's order.
        QSqlQuery details = db.callSaved(q(ministry ? pkgq::kDetailsMinistry : pkgq::kDetailsBranch), {org});
        inst.open(2, QLatin1String("Institution"));
        const QSqlRecord rec = details.record();
        bool underHead = false;   // PARENT_ID names the head organisation of the package
        while (details.next()) {
            const QVariant parent = details.value(1);
            bool isNumber = false;
            underHead = headExists && parent.toLongLong(&isNumber) == ctx.parentId && isNumber;
            for (int i = 0; i < rec.count(); ++i) {
                const QString field = rec.fieldName(i);
                inst.element(3, field, detailText(field, details.value(i)), [&] {
                    return QStringLiteral("поле %1 организации %2").arg(field).arg(org);
                });
            }
        }

        // Its rows, by section, with the number text of every value.
        rows.clear();
        texts.clear();
        {
            QSqlQuery r = db.callSaved(q(pkgq::kRows), {org, ctx.formId});
            char buf[numtext::kGMax];
            while (r.next()) {
                DataRow &row = rows.emplace_back();
                const QVariant id = r.value(4), vo = r.value(2), dic = r.value(5);
                row.idNull = id.isNull();
                row.voNull = vo.isNull();
                row.dicNull = dic.isNull();
                row.row = id.toLongLong();
                row.vo = vo.toLongLong();
                row.dic = dic.toLongLong();
                row.section = r.value(3).toInt();
                for (int c = 0; c < 61; ++c) {
                    row.at[size_t(c)] = std::uint32_t(texts.size());
                    const QVariant v = r.value(6 + c);
                    if (v.isNull()) {
                        row.nullMask |= std::uint64_t(1) << c;
                        continue;
                    }
                    const double x = v.toDouble();
                    row.value[size_t(c)] = x;
                    row.sum = c == 0 ? x : row.sum + x;
                    texts.append(buf, size_t(numtext::writeG(x, buf)));
                }
                row.at[61] = std::uint32_t(texts.size());
            }
        }
        auto cellText = [&](const DataRow &row, int c) {
            return QByteArrayView(texts.data() + row.at[size_t(c)], qsizetype(row.at[size_t(c) + 1] - row.at[size_t(c)]));
        };

        if (ministry) {
            // The organisation's hash from the rows just read: the same text GetHash
            // builds (qualifying rows by form of study, section, row, speciality).
            std::vector<const DataRow *> order;
            for (const DataRow &row : rows)
                if (row.qualifies())
                    order.push_back(&row);
            std::stable_sort(order.begin(), order.end(), [](const DataRow *a, const DataRow *b) {
                return std::tie(a->vo, a->section, a->row, a->dic) < std::tie(b->vo, b->section, b->row, b->dic);
            });
            QCryptographicHash md5(QCryptographicHash::Md5);
            char key[48];
            for (const DataRow *row : order) {
                char *p = std::to_chars(key, key + 24, row->vo).ptr;
                p = std::to_chars(p, key + sizeof key, row->section).ptr;
                md5.addData(QByteArrayView(key, p - key));
                md5.addData(QByteArrayView(texts.data() + row->at[0], qsizetype(row->at[61] - row->at[0])));
                if (underHead)
                    consolidated.add(*row);
            }
            inst.element(3, QStringLiteral("Hash"), QString::fromLatin1(md5.result().toHex().toUpper()),
                         NoWhere{});
        }
        inst.close(2, QLatin1String("Institution"));

        std::map<int, std::vector<const DataRow *>> rowsOf;
        for (const DataRow &row : rows)
            rowsOf[row.section].push_back(&row);

        dat << "    <Sections INSTITUTION_ID=\"" << org << "\">\n";
        for (const int section : sections) {
            const auto found = rowsOf.find(section);
            if (found == rowsOf.end()) {
                dat << "      <Section ID=\"" << section << "\"/>\n";
                continue;
            }
            dat << "      <Section ID=\"" << section << "\">\n";
            const std::vector<Column> &columns = columnsOf[section];
            for (const DataRow *rp : found->second) {
                const DataRow &r = *rp;
                dat << "        <Row";
                if (!r.idNull)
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
                        throw PackageError(
                            QStringLiteral("Пакет не сформирован: графа \"%1\" раздела %2 в описании формы "
                                           "(T_FORM_COL) не является столбцом значений таблицы T_DATA.")
                                .arg(col.field)
                                .arg(section));
                    if (r.nullMask & (std::uint64_t(1) << col.index))
                        throw PackageError(
                            QStringLiteral("Пакет не сформирован: у организации %1 в разделе %2 (строка %3, "
                                           "форма обучения %4, код %5) не заполнена графа %6.")
                                .arg(org)
                                .arg(section)
                                .arg(QString::number(r.row), QString::number(r.vo), QString::number(r.dic),
                                     col.field));
                    dat << QByteArrayView(col.startTag) << cellText(r, col.index) << "</Column>\n";
                }
                dat << "        </Row>\n";
            }
            dat << "      </Section>\n";
        }
        dat << "    </Sections>\n";
        progress.step(++done, QStringLiteral("Организация %1").arg(org));
    }

    XmlText head;
    head.raw() += QLatin1String("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n");
    head.open(0, QLatin1String("Report"));
    head.open(1, QLatin1String("Service"));
    const NoWhere service{QStringLiteral("имя пакета")};
    head.element(2, QStringLiteral("ReportName"), name, service);
    head.element(2, QStringLiteral("CodeTemplate"), ctx.formCode, service);
    head.element(2, QStringLiteral("VersionTemplate"), QStringLiteral("1.0"), service);
    head.element(2, QStringLiteral("Type_DB"), QString::number(ctx.dbType), service);
    head.element(2, QStringLiteral("Date"), packageDateTimeText(now), service);
    if (ministry)
        head.element(2, QStringLiteral("Hash"), QString::fromLatin1(consolidated.digest()), service);
    head.close(1, QLatin1String("Service"));
    if (orgs.empty()) {
        head.empty(1, QLatin1String("Institutions"));
        head.empty(1, QLatin1String("Data"));
    } else {
        head.open(1, QLatin1String("Institutions"));
        head.raw() += inst.text();
        head.close(1, QLatin1String("Institutions"));
        head.open(1, QLatin1String("Data"));
    }

    PackageDocument doc;
    // Every character left is in the code page: the others became references.
    QStringEncoder toAnsi("windows-1251");
    doc.head = toAnsi.encode(head.text());
    doc.data = std::move(dat);
    if (!orgs.empty())
        doc.tail = "  </Data>\n";
    doc.tail += "</Report>\n";
    return doc;
}

} // namespace

QByteArray buildPackageXml(Database &db, const PackageContext &ctx, PackageKind kind, QString *baseName)
{
    return buildDocument(db, ctx, kind, baseName).joined();
}

namespace {

QString writePackage(Database &db, const PackageContext &ctx, const QString &PathXML, PackageKind kind)
{
    if (ctx.zipPassword.isEmpty())
        throw PackageError(Settings::missingMessage(QString::fromLatin1(Settings::kZipPassword)));
    if (!QFileInfo(PathXML).isDir())
        throw PackageError(QStringLiteral("Пакет не сформирован: не найдена папка «%1».")
                               .arg(QDir::toNativeSeparators(PathXML)));
    PackageContext fixed = ctx;
    if (!fixed.now.isValid())
        fixed.now = QDateTime::currentDateTime();
    QString name;
    const PackageDocument doc = buildDocument(db, fixed, kind, &name);
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == QLatin1String("..") ||
        name == QLatin1String("."))
        throw PackageError(QStringLiteral("Пакет не сформирован: недопустимое имя файла «%1».").arg(name));
    putEntryParts(QDir(PathXML).filePath(name + QStringLiteral(".zip")), name + QStringLiteral(".xml"), doc.parts(),
             ctx.zipPassword);
    return name;
}

} // namespace

QString CreateOutputXML(Database &db, const PackageContext &ctx, const QString &PathXML)
{
    return writePackage(db, ctx, PathXML, PackageKind::Ministry);
}

QString CreateOutputXMLforFIL(Database &db, const PackageContext &ctx, const QString &PathXML)
{
    return writePackage(db, ctx, PathXML, PackageKind::Branch);
}

} // namespace qira::exchange
