#include "checks/catalogueimage.h"

#include "checks/aggregatefields.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <typeindex>
#include <vector>

namespace qira::checks {

ImageBytes::ImageBytes(std::size_t size)
    // operator new gives storage in which the parts copied in come to life
    : m_data(static_cast<std::byte *>(::operator new(std::max<std::size_t>(size, 1), std::align_val_t(16)))),
      m_size(size)
{
}

ImageBytes::~ImageBytes() { ::operator delete(m_data, std::align_val_t(16)); }

namespace {

template <class T> struct IsItems : std::false_type {};
template <class T> struct IsItems<Items<T>> : std::true_type { using Element = T; };
template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type { using Element = T; };

// A part of the image made of fields (a check, a term, a row...), as opposed to
// a number, a list, a single part or a text.
template <class T>
inline constexpr bool kComposite = std::is_class_v<T> && !IsItems<T>::value && !IsRef<T>::value &&
                                   !std::is_same_v<T, TextRef>;

// A part with all its fields zeroed, to learn where each field lies.
template <class T> const T &zeroPart()
{
    static const T part{};
    return part;
}

template <class T> std::size_t offsetIn(const T &part, const void *field)
{
    return std::size_t(static_cast<const char *>(field) - reinterpret_cast<const char *>(&part));
}

// The sizes and places of every part's fields as this build's compiler lays them
// out, reached from the head: an image of another layout is refused, never
// misread.
class LayoutHash {
public:
    template <class T> void part()
    {
        if (!m_seen.insert(std::type_index(typeid(T))).second)
            return;
        add(sizeof(T));
        add(alignof(T));
        if constexpr (IsItems<T>::value || IsRef<T>::value) {
            part<typename std::conditional_t<IsItems<T>::value, IsItems<T>, IsRef<T>>::Element>();
        } else if constexpr (std::is_same_v<T, TextRef>) {
            part<char16_t>();
        } else if constexpr (kComposite<T>) {
            const T &p = zeroPart<T>();
            fields::forEach<T>(p, [&](const auto &f) {
                using F = std::remove_cvref_t<decltype(f)>;
                add(offsetIn(p, &f));
                part<F>();
            });
        }
    }
    std::uint32_t value() const { return m_h; }

    void add(std::size_t x)
    {
        m_h ^= std::uint32_t(x);
        m_h *= 16777619u; // FNV-1a
    }

private:
    std::set<std::type_index> m_seen;
    std::uint32_t m_h = 2166136261u;
};

std::uint32_t imageLayout()
{
    static const std::uint32_t layout = [] {
        LayoutHash h;
        h.add(sizeof(CatalogueRoot));
        h.add(offsetof(CatalogueRoot, groups));
        h.add(offsetof(CatalogueRoot, rowGroups));
        h.add(offsetof(CatalogueRoot, rowPasses));
        h.part<Items<Check>>();
        h.part<Items<RowPass>>();
        h.part<double>();
        return h.value();
    }();
    return layout;
}

// Lays a draft catalogue out as an image. The image grows as parts are added and
// may move meanwhile, so parts are named by their byte offsets until a list is
// placed; a list's place is counted from the list, so a move changes nothing.
// Every part is written by one walk over its fields, paired with the draft's.
class ImageWriter {
public:
    std::unique_ptr<ImageBytes> write(const DraftCatalogue &d)
    {
        const size_t root = add<CatalogueRoot>(1);
        // The checks and their values first, every text after them: a run over
        // data that break no rule never reads a text, nor its page of the image.
        m_deferTexts = true;
        for (size_t k = 0; k < d.plain.size(); ++k)
            list<Check>(root + offsetof(CatalogueRoot, groups) + k * sizeof(Items<Check>), d.plain[k]);
        for (size_t k = 0; k < d.rows.size(); ++k) {
            list<Check>(root + offsetof(CatalogueRoot, rowGroups) + k * sizeof(Items<Check>), d.rows[k]);
            list<RowPass>(root + offsetof(CatalogueRoot, rowPasses) + k * sizeof(Items<RowPass>), d.passes[k]);
        }
        m_deferTexts = false;
        for (const auto &text : m_texts)
            text();
        CatalogueRoot &r = part<CatalogueRoot>(root);
        r.magic = CatalogueRoot::kMagic;
        r.layout = imageLayout();
        m_size = (m_size + 7) / 8 * 8;
        r.size = m_size;
        if (m_size > 0x7fffffff)
            throw CheckError(QStringLiteral("the catalogue is too large"));
        auto out = std::make_unique<ImageBytes>(m_size);
        std::memcpy(out->data(), bytes(), m_size);
        return out;
    }

private:
    std::byte *bytes() { return m_buf ? m_buf->data() : nullptr; }

    // Room for n parts, zeroed; the offset of the first.
    template <class T> size_t add(size_t n)
    {
        m_size = (m_size + alignof(T) - 1) / alignof(T) * alignof(T);
        const size_t at = m_size;
        m_size += n * sizeof(T);
        if (!m_buf || m_buf->size() < m_size) {
            auto grown = std::make_unique<ImageBytes>(std::max(m_buf ? m_buf->size() * 2 : 4096, m_size));
            std::memset(grown->data(), 0, grown->size());
            if (m_buf)
                std::memcpy(grown->data(), m_buf->data(), at); // the parts so far come to life there
            m_buf = std::move(grown);
        }
        for (size_t i = 0; i < n; ++i)
            new (bytes() + at + i * sizeof(T)) T();
        return at;
    }
    // A part by its offset: valid until the next add().
    template <class T> T &part(size_t at) { return *std::launder(reinterpret_cast<T *>(bytes() + at)); }

    // List `at` (an Items<T>) holding the draft's elements.
    template <class T, class D> void list(size_t at, const std::vector<D> &elements)
    {
        const size_t first = add<T>(elements.size());
        for (size_t i = 0; i < elements.size(); ++i)
            put<T>(first + i * sizeof(T), elements[i]);
        part<Items<T>>(at).place(elements.empty() ? 0 : std::ptrdiff_t(first) - std::ptrdiff_t(at), elements.size());
    }

    // Part `at`, of image type T, written from the draft's d.
    template <class T, class D> void put(size_t at, const D &d)
    {
        if constexpr (IsItems<T>::value) {
            list<typename IsItems<T>::Element>(at, d);
        } else if constexpr (IsRef<T>::value) {
            using E = typename IsRef<T>::Element;
            if (d) {
                const size_t sub = add<E>(1);
                put<E>(sub, *d);
                part<T>(at).place(std::ptrdiff_t(sub) - std::ptrdiff_t(at));
            }
        } else if constexpr (std::is_same_v<T, TextRef>) {
            if (m_deferTexts)
                m_texts.push_back([this, at, &d] { string(at, d); });
            else
                string(at, d);
        } else if constexpr (std::is_same_v<T, Text>) {
            if (m_deferTexts)
                m_texts.push_back([this, at, &d] { fieldsOf<T>(at, d); });
            else
                fieldsOf<T>(at, d);
        } else if constexpr (kComposite<T>) {
            fieldsOf<T>(at, d);
        } else {
            static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
            part<T>(at) = d;
        }
    }

    // Every field of part `at`, paired with the draft's.
    template <class T, class D> void fieldsOf(size_t at, const D &d)
    {
        const T &shape = zeroPart<T>();
        fields::forEachPair<T>(shape, d, [&](const auto &field, const auto &value) {
            put<std::remove_cvref_t<decltype(field)>>(at + offsetIn(shape, &field), value);
        });
    }

    void string(size_t at, const QString &s)
    {
        size_t chars = 0;
        if (!s.isEmpty()) {
            auto it = m_strings.constFind(s);
            if (it == m_strings.constEnd()) {
                const size_t first = add<char16_t>(size_t(s.size()));
                std::memcpy(bytes() + first, s.utf16(), size_t(s.size()) * sizeof(char16_t));
                it = m_strings.insert(s, first);
            }
            chars = it.value();
        }
        TextRef &ref = part<TextRef>(at);
        ref.setNull(s.isNull());
        // an empty list points at itself: an empty text's view is empty, not null
        const size_t list = at + offsetIn(ref, &ref.chars());
        ref.chars().place(s.isEmpty() ? 0 : std::ptrdiff_t(chars) - std::ptrdiff_t(list), size_t(s.size()));
    }

    std::unique_ptr<ImageBytes> m_buf;
    size_t m_size = 0;
    bool m_deferTexts = false;
    std::vector<std::function<void()>> m_texts;
    QHash<QString, size_t> m_strings;
};

} // namespace

std::unique_ptr<ImageBytes> writeImage(const DraftCatalogue &draft) { return ImageWriter().write(draft); }

const CatalogueRoot *readImage(QByteArrayView image)
{
    const auto at = reinterpret_cast<std::uintptr_t>(image.data());
    if (size_t(image.size()) < sizeof(CatalogueRoot) || at % alignof(std::uint64_t) != 0)
        throw CheckError(QStringLiteral("the catalogue's image is damaged"));
    const auto *root = std::launder(reinterpret_cast<const CatalogueRoot *>(image.data()));
    if (root->magic != CatalogueRoot::kMagic || root->layout != imageLayout() || root->size != std::uint64_t(image.size()))
        throw CheckError(QStringLiteral("the catalogue's image is damaged or of another build"));
    return root;
}

} // namespace qira::checks
