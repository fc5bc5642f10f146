// Arithmetic and switch handling shared by the two magnitude splitters.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace quillfen {

// The smaller of x and y as (x + y - sqrt|(x + y)^2 - 4xy|) / 2, in single
// precision and in exactly this order. The results are specified bit for bit
// through this formula, so it is never replaced by a comparison; the absolute
// value keeps the root real when rounding makes the difference slightly
// negative. [audio thread]
inline float pairMin(float x, float y) {
    const float sum = x + y;
    const float square = sum * sum;
    const float product4 = (x * y) * 4.0f;
    const float root = std::sqrt(std::fabs(square - product4));
    return (sum - root) * 0.5f;
}

// Follows the "Wrap Rears" switch: returns the enabled state to announce for
// the wrap-humidity control when the switch changed to 0 (disabled) or 1
// (enabled), nothing otherwise; remembers every value, also one that
// announces nothing. [main thread]
inline std::optional<bool> followWrapSwitch(int32_t wrapRears, int32_t& wrapRearsShown) {
    std::optional<bool> announce;
    if (wrapRears != wrapRearsShown && (wrapRears == 0 || wrapRears == 1)) announce = wrapRears == 1;
    wrapRearsShown = wrapRears;
    return announce;
}

}  // namespace quillfen
