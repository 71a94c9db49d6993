#pragma once
// Conversions of the battle formulas' wide and fractional results into the int slots they are
// stored in: held inside the int range instead of wrapping.

#include <algorithm>
#include <climits>
#include <cstdint>

namespace battle_math {

// A truncated double held inside the int range; not a number gives 0.
inline int toInt(double v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}
inline int toInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

}  // namespace battle_math
