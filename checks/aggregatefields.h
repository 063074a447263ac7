#pragma once
// The fields of a plain aggregate (public members, no base, no constructor of
// its own), in declaration order. The catalogue's writer and its layout check
// walk the parts of a check through this, so a field added to a part is written
// and checked without another edit. A walk names every field at once through a
// structured binding, so a walk of two objects whose field counts differ does not
// compile.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace qira::checks::fields {

namespace detail {
// Stands for any field in an unevaluated aggregate initialisation; never called.
struct AnyField {
    template <class T> operator T() const;
};

template <class T, class... A> consteval std::size_t countFrom()
{
    if constexpr (requires { T{A{}..., AnyField{}}; })
        return countFrom<T, A..., AnyField>();
    else
        return sizeof...(A);
}
} // namespace detail

// How many fields T has: the most initialisers T{...} takes. Counted on the
// image's own parts, whose fields are all initialised from a converted value.
template <class T> inline constexpr std::size_t count = detail::countFrom<T>();

// Calls f(field...) with every field of obj, which must have exactly N fields.
template <std::size_t N, class T, class F> decltype(auto) apply(T &obj, F &&f)
{
    static_assert(N >= 1 && N <= 16, "a part has between 1 and 16 fields");
    // clang-format off
    if constexpr (N == 1) { auto &[a] = obj; return f(a); }
    else if constexpr (N == 2) { auto &[a, b] = obj; return f(a, b); }
    else if constexpr (N == 3) { auto &[a, b, c] = obj; return f(a, b, c); }
    else if constexpr (N == 4) { auto &[a, b, c, d] = obj; return f(a, b, c, d); }
    else if constexpr (N == 5) { auto &[a, b, c, d, e] = obj; return f(a, b, c, d, e); }
    else if constexpr (N == 6) { auto &[a, b, c, d, e, g] = obj; return f(a, b, c, d, e, g); }
    else if constexpr (N == 7) { auto &[a, b, c, d, e, g, h] = obj; return f(a, b, c, d, e, g, h); }
    else if constexpr (N == 8) { auto &[a, b, c, d, e, g, h, i] = obj; return f(a, b, c, d, e, g, h, i); }
    else if constexpr (N == 9) { auto &[a, b, c, d, e, g, h, i, j] = obj; return f(a, b, c, d, e, g, h, i, j); }
    else if constexpr (N == 10) { auto &[a, b, c, d, e, g, h, i, j, k] = obj; return f(a, b, c, d, e, g, h, i, j, k); }
    else if constexpr (N == 11) { auto &[a, b, c, d, e, g, h, i, j, k, l] = obj; return f(a, b, c, d, e, g, h, i, j, k, l); }
    else if constexpr (N == 12) { auto &[a, b, c, d, e, g, h, i, j, k, l, m] = obj; return f(a, b, c, d, e, g, h, i, j, k, l, m); }
    else if constexpr (N == 13) { auto &[a, b, c, d, e, g, h, i, j, k, l, m, n] = obj; return f(a, b, c, d, e, g, h, i, j, k, l, m, n); }
    else if constexpr (N == 14) { auto &[a, b, c, d, e, g, h, i, j, k, l, m, n, o] = obj; return f(a, b, c, d, e, g, h, i, j, k, l, m, n, o); }
    else if constexpr (N == 15) { auto &[a, b, c, d, e, g, h, i, j, k, l, m, n, o, p] = obj; return f(a, b, c, d, e, g, h, i, j, k, l, m, n, o, p); }
    else { auto &[a, b, c, d, e, g, h, i, j, k, l, m, n, o, p, q] = obj; return f(a, b, c, d, e, g, h, i, j, k, l, m, n, o, p, q); }
    // clang-format on
}

// Calls f(field) for every field of obj in order; N fields, counted on Shape.
template <class Shape, class T, class F> void forEach(T &obj, F &&f)
{
    apply<count<Shape>>(obj, [&](auto &...field) { (f(field), ...); });
}

// Calls f(x, y) for the fields of x and y pairwise: two objects of one shape.
template <class Shape, class X, class Y, class F> void forEachPair(X &x, Y &y, F &&f)
{
    apply<count<Shape>>(x, [&](auto &...xs) {
        apply<count<Shape>>(y, [&](auto &...ys) { (f(xs, ys), ...); });
    });
}

} // namespace qira::checks::fields
