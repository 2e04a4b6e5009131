// Sums and products of positions and lengths that a caller may push to the top of the 64-bit
// range: they stop at the largest value instead of wrapping to a small one.
#pragma once

#include <limits>
#include <type_traits>

namespace mpa_internal {

template <typename Unsigned>
constexpr Unsigned saturating_add(Unsigned a, Unsigned b)
{
    static_assert(std::is_unsigned_v<Unsigned>);
    Unsigned sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<Unsigned>::max() : sum;
}

template <typename Unsigned>
constexpr Unsigned saturating_multiply(Unsigned a, Unsigned b)
{
    static_assert(std::is_unsigned_v<Unsigned>);
    Unsigned product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<Unsigned>::max() : product;
}

}  // namespace mpa_internal
