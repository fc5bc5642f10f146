// SPDX-License-Identifier: GPL-3.0-or-later
// What the two level meters (the meter and the leveller) show alike: the
// floor of every read-out and the column header over the rows.
#pragma once

#include <array>
#include <cstdint>

#include "Description.h"

namespace quillfen {

// dB: silence, and any level below it, reads this. Exact in single and in
// double precision.
inline constexpr float kMeterFloorDb = -110.0f;

// Three spaces before "Peak" and two before "Avg. RMS": the columns sit over
// the two 8-character fields of each row.
inline constexpr char kMeterHeader[] = "   Peak  Avg. RMS";

// The eight channel read-outs of a meter, ids firstId .. firstId + 7, LF RF C
// LFE LS RS and the reference pair LI RI, the pair's rows with the comments
// given (or none).
constexpr std::array<Parameter, 8> meterRows(int32_t firstId, const char* leftReference = nullptr,
                                             const char* rightReference = nullptr) {
    return {display(firstId + 0, "LF"),
            display(firstId + 1, "RF"),
            display(firstId + 2, "C"),
            display(firstId + 3, "LFE"),
            display(firstId + 4, "LS"),
            display(firstId + 5, "RS"),
            commented(display(firstId + 6, "LI"), leftReference),
            commented(display(firstId + 7, "RI"), rightReference)};
}

}  // namespace quillfen
