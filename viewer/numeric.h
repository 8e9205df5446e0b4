// Number conversions the viewer and the shell share.
#pragma once
#include <cmath>
#include <cstdint>

namespace num {

// Nearest integer, halves to even (the default rounding mode).
inline double round_even(double v) { return std::nearbyint(v); }

inline std::int32_t round_even_i32(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

}  // namespace num
