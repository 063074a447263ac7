// The catalogue's binary form: what the build writes from the *.cat files and the
// program reads back at first use, so a start of the program parses no text.
//
// Layout: "QCAT", a format number, a table of the distinct texts (UTF-16, each one
// read into a QString once and shared by its copies; the compiled-in blob's texts
// are not even copied), then the checks and the passes. Whole
// numbers are zig-zag varints, values are the doubles' 8 bytes (little-endian), so
// the checks come back bit for bit as the parser made them.

#include "checks/catalogue.h"

#include <QHash>
#include <cstring>
#include <new>

namespace qira::checks {

// Where the compiled-in catalogue's check texts are read from when first shown:
// the blob (it lives as long as the program) and its table of texts.
struct TextSource {
    const char *end = nullptr;
    QStringList strings;
    mutable std::mutex mutex;
    Text read(const char *at) const;
};

namespace {

constexpr char kMagic[4] = {'Q', 'C', 'A', 'T'};
constexpr std::uint32_t kFormat = 1;

class Writer {
public:
    QByteArray finish(const QByteArray &body) const
    {
        Writer w;
        w.m_out.append(kMagic, 4);
        w.u(kFormat);
        w.u(static_cast<std::uint64_t>(m_strings.size()));
        for (const QString &s : m_strings) {
            w.u(static_cast<std::uint64_t>(s.size()));
            // (the null text is number 0 and not in the table)
            // UTF-16 on an even offset, so the program's texts can point into the blob
            if (w.m_out.size() % 2)
                w.m_out.append('\0');
            for (const QChar ch : s) {
                w.m_out.append(static_cast<char>(ch.unicode() & 0xff));
                w.m_out.append(static_cast<char>(ch.unicode() >> 8));
            }
        }
        return w.m_out + body;
    }

    void u(std::uint64_t x)
    {
        while (x >= 0x80) {
            m_out.append(static_cast<char>((x & 0x7f) | 0x80));
            x >>= 7;
        }
        m_out.append(static_cast<char>(x));
    }
    void i(long long x) { u((static_cast<std::uint64_t>(x) << 1) ^ static_cast<std::uint64_t>(x >> 63)); }
    void d(double x)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int k = 0; k < 8; ++k)
            m_out.append(static_cast<char>((bits >> (8 * k)) & 0xff));
    }
    void str(const QString &s)
    {
        // A null text stays null (the protocol stores it as NULL, an empty one as
        // ''), so it has a number of its own that no table entry shares.
        if (s.isNull()) {
            u(0);
            return;
        }
        auto it = m_index.find(s);
        if (it == m_index.end()) {
            it = m_index.insert(s, static_cast<std::uint32_t>(m_strings.size() + 1));
            m_strings.push_back(s);
        }
        u(it.value());
    }

    void term(const Term &t)
    {
        u(t.kind);
        u(t.negative ? 1 : 0);
        switch (t.kind) {
        case Term::Cell:
        case Term::Star:
            i(t.v);
            i(t.s);
            i(t.r);
            i(t.c);
            break;
        case Term::Sql:
            i(t.r);
            break;
        case Term::Own:
            i(t.c);
            break;
        case Term::Const:
            d(t.value);
            break;
        case Term::Group:
            val(*t.sub);
            break;
        }
    }
    void val(const Val &v)
    {
        u(v.terms.size());
        for (const Term &t : v.terms)
            term(t);
    }
    void text(const Text &t)
    {
        u(t.items.size());
        for (const TextItem &it : t.items) {
            u(it.kind);
            switch (it.kind) {
            case TextItem::Literal:
                str(it.literal);
                break;
            case TextItem::RowNo:
                break;
            case TextItem::Format:
                u(static_cast<unsigned>(it.fmt));
                val(it.val);
                break;
            case TextItem::Bracket:
                text(*it.sub);
                break;
            case TextItem::Join:
                u(static_cast<unsigned>(it.fmt));
                u(it.vals.size());
                for (const Val &v : it.vals)
                    val(v);
                break;
            case TextItem::SumTxt:
                u(static_cast<unsigned>(it.fmt));
                u(it.terms.size());
                for (const Term &x : it.terms)
                    term(x);
                break;
            }
        }
    }
    void check(const Check &c)
    {
        i(c.group);
        i(c.v);
        i(c.strk);
        u(static_cast<unsigned>(c.rel));
        u(c.dec2 ? 1 : 0);
        u(c.inList.size());
        for (double x : c.inList)
            d(x);
        val(c.lhs);
        val(c.rhs);
        u(c.skipRows.size());
        for (const RowRef &r : c.skipRows) {
            u(r.star ? 1 : 0);
            i(r.v);
            i(r.s);
            i(r.r);
        }
        text(c.name);
        text(c.err);
        str(c.file);
        i(c.line);
    }

    QByteArray m_out;

private:
    QHash<QString, std::uint32_t> m_index;
    QStringList m_strings;
};

class Reader {
public:
    Reader(QByteArrayView blob, bool shareTexts)
        : m_p(blob.data()), m_end(blob.data() + blob.size()), m_share(shareTexts)
    {
    }
    // A reader of one text of a blob whose table of texts was read already.
    Reader(const char *at, const char *end, const QStringList &strings)
        : m_p(at), m_end(end), m_share(true), m_strings(strings)
    {
    }

    [[noreturn]] static void broken() { throw CheckError(QStringLiteral("the compiled-in catalogue is damaged")); }

    void header()
    {
        if (m_end - m_p < 4 || std::memcmp(m_p, kMagic, 4) != 0)
            broken();
        m_p += 4;
        if (u() != kFormat)
            broken();
        const std::uint64_t n = u();
        if (n > static_cast<std::uint64_t>(m_end - m_p))
            broken();
        m_strings.reserve(static_cast<qsizetype>(n + 1));
        m_strings.push_back(QString());
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint64_t len = u();
            if ((m_p - m_begin) % 2)
                ++m_p;
            if (len > static_cast<std::uint64_t>(m_end - m_p) / 2)
                broken();
            m_strings.push_back(utf16(m_p, static_cast<qsizetype>(len)));
            m_p += 2 * len;
        }
    }
    bool atEnd() const { return m_p == m_end; }

    std::uint64_t u()
    {
        std::uint64_t x = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_p == m_end)
                broken();
            const auto b = static_cast<unsigned char>(*m_p++);
            x |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                return x;
        }
        broken();
    }
    // A count of things that each take at least one byte: never more than is left.
    size_t count()
    {
        const std::uint64_t n = u();
        if (n > static_cast<std::uint64_t>(m_end - m_p))
            broken();
        return static_cast<size_t>(n);
    }
    int i()
    {
        const std::uint64_t z = u();
        const long long x = static_cast<long long>(z >> 1) ^ -static_cast<long long>(z & 1);
        if (x < -2147483647LL - 1 || x > 2147483647LL)
            broken();
        return static_cast<int>(x);
    }
    double d()
    {
        if (m_end - m_p < 8)
            broken();
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k)
            bits |= std::uint64_t(static_cast<unsigned char>(m_p[k])) << (8 * k);
        m_p += 8;
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    template <class E> E e(unsigned last)
    {
        const std::uint64_t x = u();
        if (x > last)
            broken();
        return static_cast<E>(x);
    }
    const QString &str()
    {
        const std::uint64_t k = u();
        if (k >= static_cast<std::uint64_t>(m_strings.size()))
            broken();
        return m_strings.at(static_cast<qsizetype>(k)); // at(): the table is shared with the text source
    }

    // Read straight into its place in the vector: a term carries a shared_ptr,
    // and a temporary moved in and destroyed costs more than the reading.
    void readTerm(Term &t)
    {
        t.kind = e<Term::Kind>(Term::Own);
        t.negative = u() != 0;
        switch (t.kind) {
        case Term::Cell:
        case Term::Star:
            t.v = i();
            t.s = i();
            t.r = i();
            t.c = i();
            break;
        case Term::Sql:
            t.r = i();
            break;
        case Term::Own:
            t.c = i();
            break;
        case Term::Const:
            t.value = d();
            break;
        case Term::Group:
            if (m_forever) {
                // in the block that is never given back: a pointer that owns nothing
                Val *sub = new (m_memory->allocate(sizeof(Val), alignof(Val))) Val(m_memory);
                readVal(*sub);
                t.sub = std::shared_ptr<const Val>(std::shared_ptr<const Val>(), sub);
            } else {
                t.sub = std::make_shared<const Val>(val());
            }
            break;
        }
    }
    Term term()
    {
        Term t;
        readTerm(t);
        return t;
    }
    void readVal(Val &v)
    {
        const size_t n = count();
        v.terms.reserve(n);
        for (size_t k = 0; k < n; ++k)
            readTerm(v.terms.emplace_back());
    }
    Val val()
    {
        Val v;
        readVal(v);
        return v;
    }
    Text text()
    {
        Text t;
        const size_t n = count();
        t.items.reserve(n);
        for (size_t k = 0; k < n; ++k) {
            TextItem it;
            it.kind = e<TextItem::Kind>(TextItem::RowNo);
            switch (it.kind) {
            case TextItem::Literal:
                it.literal = str();
                break;
            case TextItem::RowNo:
                break;
            case TextItem::Format:
                it.fmt = e<Fmt>(static_cast<unsigned>(Fmt::V));
                it.val = val();
                break;
            case TextItem::Bracket:
                it.sub = std::make_shared<const Text>(text());
                break;
            case TextItem::Join: {
                it.fmt = e<Fmt>(static_cast<unsigned>(Fmt::V));
                const size_t m = count();
                it.vals.reserve(m);
                for (size_t j = 0; j < m; ++j)
                    it.vals.push_back(val());
                break;
            }
            case TextItem::SumTxt: {
                it.fmt = e<Fmt>(static_cast<unsigned>(Fmt::V));
                const size_t m = count();
                it.terms.reserve(m);
                for (size_t j = 0; j < m; ++j)
                    it.terms.push_back(term());
                break;
            }
            }
            t.items.push_back(std::move(it));
        }
        return t;
    }
    // The same walk as term(), val() and text(), with the same checks, keeping
    // nothing: a check's texts are read when they are first shown.
    void skipTerm()
    {
        const auto kind = e<Term::Kind>(Term::Own);
        u();
        switch (kind) {
        case Term::Cell:
        case Term::Star:
            i();
            i();
            i();
            i();
            break;
        case Term::Sql:
        case Term::Own:
            i();
            break;
        case Term::Const:
            d();
            break;
        case Term::Group:
            skipVal();
            break;
        }
    }
    void skipVal()
    {
        for (size_t k = count(); k > 0; --k)
            skipTerm();
    }
    void skipText()
    {
        for (size_t n = count(); n > 0; --n) {
            switch (e<TextItem::Kind>(TextItem::RowNo)) {
            case TextItem::Literal:
                str();
                break;
            case TextItem::RowNo:
                break;
            case TextItem::Format:
                e<Fmt>(static_cast<unsigned>(Fmt::V));
                skipVal();
                break;
            case TextItem::Bracket:
                skipText();
                break;
            case TextItem::Join:
                e<Fmt>(static_cast<unsigned>(Fmt::V));
                for (size_t j = count(); j > 0; --j)
                    skipVal();
                break;
            case TextItem::SumTxt:
                e<Fmt>(static_cast<unsigned>(Fmt::V));
                for (size_t j = count(); j > 0; --j)
                    skipTerm();
                break;
            }
        }
    }
    CheckText checkText()
    {
        if (!m_source)
            return CheckText(text());
        const char *at = m_p;
        skipText();
        return CheckText(m_source, at);
    }
    // From here on the checks' texts are left in the blob, read when shown.
    void leaveTextsInBlob()
    {
        auto source = std::make_shared<TextSource>();
        source->end = m_end;
        source->strings = m_strings;
        m_source = std::move(source);
    }

    // Where the checks' values and lists go: the default heap, or a block that
    // lives to the end of the process.
    void keepForever(std::pmr::memory_resource *memory)
    {
        m_memory = memory;
        m_forever = true;
    }

    std::pmr::memory_resource *memory() const { return m_memory; }

    // Read straight into its place in the group, as a term is.
    void readCheck(Check &c)
    {
        c.group = i();
        c.v = i();
        c.strk = i();
        c.rel = e<Rel>(static_cast<unsigned>(Rel::Iff));
        c.dec2 = u() != 0;
        const size_t n = count();
        c.inList.reserve(n);
        for (size_t k = 0; k < n; ++k)
            c.inList.push_back(d());
        readVal(c.lhs);
        readVal(c.rhs);
        const size_t m = count();
        c.skipRows.reserve(m);
        for (size_t k = 0; k < m; ++k) {
            RowRef r;
            r.star = u() != 0;
            r.v = i();
            r.s = i();
            r.r = i();
            c.skipRows.push_back(r);
        }
        c.name = checkText();
        c.err = checkText();
        c.file = str();
        c.line = i();
    }

private:
    QString utf16(const char *p, qsizetype len) const
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // The compiled-in blob lives as long as the program: its texts are used
        // where they stand, with no copy and no allocation.
        if (m_share && reinterpret_cast<quintptr>(p) % alignof(char16_t) == 0)
            return QString::fromRawData(reinterpret_cast<const QChar *>(p), len);
#endif
        if (len == 0)
            return QStringLiteral("");
        QString s(len, Qt::Uninitialized);
        for (qsizetype k = 0; k < len; ++k)
            s[k] = QChar(static_cast<char16_t>(static_cast<unsigned char>(p[2 * k])
                                               | (static_cast<unsigned char>(p[2 * k + 1]) << 8)));
        return s;
    }

    const char *m_p;
    const char *m_end;
    const char *m_begin = m_p;
    bool m_share = false;
    QStringList m_strings;
    std::shared_ptr<const TextSource> m_source;
    std::pmr::memory_resource *m_memory = std::pmr::get_default_resource();
    bool m_forever = false;
};

} // namespace

Text TextSource::read(const char *at) const
{
    Reader r(at, end, strings);
    return r.text();
}

CheckText::CheckText(Text text) : m_text(std::make_shared<const Text>(std::move(text))) {}

CheckText::CheckText(std::shared_ptr<const TextSource> source, const char *at) : m_source(std::move(source)), m_at(at)
{
}

CheckText::CheckText(const CheckText &other) : m_source(other.m_source), m_at(other.m_at)
{
    if (m_source) {
        const std::lock_guard lock(m_source->mutex);
        m_text = other.m_text;
    } else {
        m_text = other.m_text;
    }
}

CheckText &CheckText::operator=(const CheckText &other)
{
    if (this != &other)
        *this = CheckText(other);
    return *this;
}

const Text &CheckText::get() const
{
    if (m_source) {
        const std::lock_guard lock(m_source->mutex);
        if (!m_text)
            m_text = std::make_shared<const Text>(m_source->read(m_at));
        return *m_text;
    }
    static const Text empty;
    return m_text ? *m_text : empty;
}

QByteArray Catalogue::toBinary() const
{
    Writer w;
    auto checks = [&](const std::vector<std::vector<Check>> &groups) {
        w.u(groups.size());
        for (const auto &g : groups) {
            w.u(g.size());
            for (const Check &c : g)
                w.check(c);
        }
    };
    checks(m_groups);
    checks(m_rowGroups);
    w.u(m_rowPasses.size());
    for (const auto &passes : m_rowPasses) {
        w.u(passes.size());
        for (const RowPass &p : passes) {
            w.i(p.v);
            w.u(p.begin);
            w.u(p.end);
        }
    }
    return w.finish(w.m_out);
}

Catalogue Catalogue::fromBinary(QByteArrayView blob, BlobLifetime lifetime)
{
    return fromBinaryWith(blob, lifetime, nullptr);
}

Catalogue Catalogue::fromBinaryForever(QByteArrayView blob, std::pmr::memory_resource *memory)
{
    return fromBinaryWith(blob, BlobLifetime::Static, memory);
}

Catalogue Catalogue::fromBinaryWith(QByteArrayView blob, BlobLifetime lifetime, std::pmr::memory_resource *memory)
{
    Reader r(blob, lifetime == BlobLifetime::Static);
    r.header();
    if (lifetime == BlobLifetime::Static)
        r.leaveTextsInBlob();
    if (memory)
        r.keepForever(memory);
    Catalogue cat;
    auto checks = [&](std::vector<std::vector<Check>> &groups) {
        if (r.count() != groups.size())
            Reader::broken();
        for (auto &g : groups) {
            const size_t n = r.count();
            g.reserve(n);
            for (size_t k = 0; k < n; ++k)
                r.readCheck(g.emplace_back(r.memory()));
        }
    };
    checks(cat.m_groups);
    checks(cat.m_rowGroups);
    if (r.count() != cat.m_rowPasses.size())
        Reader::broken();
    for (size_t k = 0; k < cat.m_rowPasses.size(); ++k) {
        auto &passes = cat.m_rowPasses[k];
        const size_t n = r.count();
        for (size_t j = 0; j < n; ++j) {
            RowPass p;
            p.v = r.i();
            p.begin = static_cast<size_t>(r.u());
            p.end = static_cast<size_t>(r.u());
            if (p.begin > p.end || p.end > cat.m_rowGroups[k].size())
                Reader::broken();
            passes.push_back(p);
        }
    }
    if (!r.atEnd())
        Reader::broken();
    return cat;
}

} // namespace qira::checks
