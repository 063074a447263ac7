#include "exchange/package.h"

#include "core/numtext.h"
#include "core/settings.h"
#include "data/database.h"
#include "data/packagequeries.h"
#include "exchange/datahash.h"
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
// number text made once and used by both the document and the hash.
struct DataRow {
    QVariant id, vo, dic;              // as stored, for the attributes
    qint64 voKey = 0, rowKey = 0, dicKey = 0;
    int section = 0;
    std::uint64_t nullMask = 0;        // bit i: GR(3+i) holds no value
    double sum = 0;                    // GR3+GR4+...+GR63, added in that order
    std::array<std::uint32_t, 62> at{}; // texts[at[i] .. at[i+1]) is the text of GR(3+i)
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

QString attrText(const QVariant &v) { return QString::number(v.toLongLong()); }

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

QString baseNameOf(Database &db, const PackageContext &ctx, const QDateTime &now)
{
    QSqlQuery names = db.callSaved(q(pkgq::kName), {ctx.formId, ctx.formId, ctx.parentId,
                                                    now.date().toString(QStringLiteral("yyyyMMdd")), ctx.formId});
    QString name;
    while (names.next()) {
        // K tells the rows apart: a missing source row leaves no row at all.
        const QVariant v = names.value(1);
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

QByteArray buildPackageXml(Database &db, const PackageContext &ctx, PackageKind kind, QString *baseName)
{
    const bool ministry = kind == PackageKind::Ministry;
    QDateTime now = ctx.now.isValid() ? ctx.now : QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const ProgressScope progress(ctx.progress);

    const QString name = ministry ? baseNameOf(db, ctx, now) : branchPackageName();
    if (baseName)
        *baseName = name;

    XmlText xml;
    xml.raw() += QLatin1String("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n");
    xml.open(0, QLatin1String("Report"));
    xml.open(1, QLatin1String("Service"));
    const NoWhere service{QStringLiteral("имя пакета")};
    xml.element(2, QStringLiteral("ReportName"), name, service);
    xml.element(2, QStringLiteral("CodeTemplate"), ctx.formCode, service);
    xml.element(2, QStringLiteral("VersionTemplate"), QStringLiteral("1.0"), service);
    xml.element(2, QStringLiteral("Type_DB"), QString::number(ctx.dbType), service);
    xml.element(2, QStringLiteral("Date"), packageDateTimeText(now), service);
    if (ministry)
        xml.element(2, QStringLiteral("Hash"), MD5(GetHash(db, ctx.parentId, kHashConsolidated, ctx.formId)), service);
    xml.close(1, QLatin1String("Service"));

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
    std::map<int, std::vector<QString>> columnsOf;
    {
        QSqlQuery c = db.callSaved(q(pkgq::kColumns), {ctx.formId});
        while (c.next())
            columnsOf[c.value(0).toInt()].push_back(c.value(2).toString());
    }
    // Field name (any case) -> index among GR3..GR63 of the rows query.
    QHash<QString, int> valueIndex;
    for (int c = 3; c <= 63; ++c)
        valueIndex.insert(QStringLiteral("GR%1").arg(c), c - 3);

    progress.begin(int(orgs.size()), QStringLiteral("Формирование пакета данных"));
    XmlText inst, dat;
    int done = 0;
    for (const int org : orgs) {
        progress.step(done, QStringLiteral("Организация %1").arg(org));

        // Institution: one child per column, in the package's order.
        QSqlQuery details = db.callSaved(q(ministry ? pkgq::kDetailsMinistry : pkgq::kDetailsBranch), {org});
        inst.open(2, QLatin1String("Institution"));
        const QSqlRecord rec = details.record();
        while (details.next()) {
            for (int i = 0; i < rec.count(); ++i) {
                const QString field = rec.fieldName(i);
                inst.element(3, field, detailText(field, details.value(i)), [&] {
                    return QStringLiteral("поле %1 организации %2").arg(field).arg(org);
                });
            }
        }

        // Its rows, by section, with the number text of every value.
        std::vector<DataRow> rows;
        std::string texts;
        {
            QSqlQuery r = db.callSaved(q(pkgq::kRows), {org, ctx.formId});
            char buf[numtext::kGMax];
            while (r.next()) {
                DataRow row;
                row.vo = r.value(2);
                row.section = r.value(3).toInt();
                row.id = r.value(4);
                row.dic = r.value(5);
                row.voKey = row.vo.toLongLong();
                row.rowKey = row.id.toLongLong();
                row.dicKey = row.dic.toLongLong();
                for (int c = 0; c < 61; ++c) {
                    row.at[size_t(c)] = std::uint32_t(texts.size());
                    const QVariant v = r.value(6 + c);
                    if (v.isNull()) {
                        row.nullMask |= std::uint64_t(1) << c;
                        continue;
                    }
                    const double x = v.toDouble();
                    row.sum = c == 0 ? x : row.sum + x;
                    texts.append(buf, size_t(numtext::writeG(x, buf)));
                }
                row.at[61] = std::uint32_t(texts.size());
                rows.push_back(std::move(row));
            }
        }
        auto cellText = [&](const DataRow &row, int c) {
            return QLatin1String(texts.data() + row.at[size_t(c)], qsizetype(row.at[size_t(c) + 1] - row.at[size_t(c)]));
        };

        if (ministry) {
            // The organisation's hash from the rows just read: the same text GetHash
            // builds (qualifying rows by form of study, section, row, speciality).
            std::vector<const DataRow *> order;
            for (const DataRow &row : rows)
                if (row.nullMask == 0 && row.sum > 0)
                    order.push_back(&row);
            std::stable_sort(order.begin(), order.end(), [](const DataRow *a, const DataRow *b) {
                return std::tie(a->voKey, a->section, a->rowKey, a->dicKey) <
                       std::tie(b->voKey, b->section, b->rowKey, b->dicKey);
            });
            QCryptographicHash md5(QCryptographicHash::Md5);
            for (const DataRow *row : order) {
                md5.addData(QByteArray::number(row->voKey));
                md5.addData(QByteArray::number(row->section));
                md5.addData(QByteArrayView(texts.data() + row->at[0], qsizetype(row->at[61] - row->at[0])));
            }
            inst.element(3, QStringLiteral("Hash"), QString::fromLatin1(md5.result().toHex().toUpper()), service);
        }
        inst.close(2, QLatin1String("Institution"));

        std::map<int, std::vector<const DataRow *>> rowsOf;
        for (const DataRow &row : rows)
            rowsOf[row.section].push_back(&row);

        QString &d = dat.raw();
        d += QStringLiteral("    <Sections INSTITUTION_ID=\"%1\">\n").arg(org);
        for (const int section : sections) {
            const auto found = rowsOf.find(section);
            if (found == rowsOf.end()) {
                d += QStringLiteral("      <Section ID=\"%1\"/>\n").arg(section);
                continue;
            }
            d += QStringLiteral("      <Section ID=\"%1\">\n").arg(section);
            const std::vector<QString> &columns = columnsOf[section];
            for (const DataRow *rp : found->second) {
                const DataRow &r = *rp;
                d += QLatin1String("        <Row");
                if (!r.id.isNull())
                    d += QLatin1String(" ID=\"") + attrText(r.id) + QLatin1Char('"');
                if (!r.vo.isNull())
                    d += QLatin1String(" VO=\"") + attrText(r.vo) + QLatin1Char('"');
                if (!r.dic.isNull())
                    d += QLatin1String(" DIC_VAL=\"") + attrText(r.dic) + QLatin1Char('"');
                if (columns.empty()) {
                    d += QLatin1String("/>\n");
                    continue;
                }
                d += QLatin1String(">\n");
                for (const QString &field : columns) {
                    const auto at = valueIndex.constFind(field.toUpper());
                    if (at == valueIndex.constEnd())
                        throw PackageError(
                            QStringLiteral("Пакет не сформирован: графа \"%1\" раздела %2 в описании формы "
                                           "(T_FORM_COL) не является столбцом значений таблицы T_DATA.")
                                .arg(field)
                                .arg(section));
                    if (r.nullMask & (std::uint64_t(1) << *at))
                        throw PackageError(
                            QStringLiteral("Пакет не сформирован: у организации %1 в разделе %2 (строка %3, "
                                           "форма обучения %4, код %5) не заполнена графа %6.")
                                .arg(org)
                                .arg(section)
                                .arg(attrText(r.id), attrText(r.vo), attrText(r.dic), field));
                    d += QLatin1String("          <Column Field=\"");
                    appendEscaped(d, field, service);
                    d += QLatin1String("\">");
                    d += cellText(r, *at);
                    d += QLatin1String("</Column>\n");
                }
                d += QLatin1String("        </Row>\n");
            }
            d += QLatin1String("      </Section>\n");
        }
        d += QLatin1String("    </Sections>\n");
        progress.step(++done, QStringLiteral("Организация %1").arg(org));
    }

    if (orgs.empty()) {
        xml.empty(1, QLatin1String("Institutions"));
        xml.empty(1, QLatin1String("Data"));
    } else {
        xml.open(1, QLatin1String("Institutions"));
        xml.raw() += inst.text();
        xml.close(1, QLatin1String("Institutions"));
        xml.open(1, QLatin1String("Data"));
        xml.raw() += dat.text();
        xml.close(1, QLatin1String("Data"));
    }
    xml.close(0, QLatin1String("Report"));

    // Every character left is in the code page: the others became references.
    QStringEncoder toAnsi("windows-1251");
    return toAnsi.encode(xml.text());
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
    const QByteArray xml = buildPackageXml(db, fixed, kind, &name);
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == QLatin1String("..") ||
        name == QLatin1String("."))
        throw PackageError(QStringLiteral("Пакет не сформирован: недопустимое имя файла «%1».").arg(name));
    putEntry(QDir(PathXML).filePath(name + QStringLiteral(".zip")), name + QStringLiteral(".xml"), xml,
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
