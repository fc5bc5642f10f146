// SPDX-License-Identifier: GPL-3.0-or-later
// What the two level meters (the meter and the leveller) show alike: the
// floor of every read-out and the column header over the rows.
#pragma once

namespace quillfen {

// dB: silence, and any level below it, reads this. Exact in single and in
// double precision.
inline constexpr float kMeterFloorDb = -110.0f;

// Three spaces before "Peak" and two before "Avg. RMS": the columns sit over
// the two 8-character fields of each row.
inline constexpr char kMeterHeader[] = "   Peak  Avg. RMS";

}  // namespace quillfen
