// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter records the two upmixers share: the five speaker angles (ids
// first .. first + 4, LF RF C LS RS) and the three zone widths.
#pragma once

#include <vector>

#include "SpectralSupport.h"

namespace qftest {

inline std::vector<ExpectedRecord> speakerAngleRecords(int32_t firstId) {
    return {realRecord(firstId, "LF Speaker Angle", 45.0, "degrees", 1, 0.0, 360.0),
            realRecord(firstId + 1, "RF Speaker Angle", 315.0, "degrees", 1, 0.0, 360.0),
            realRecord(firstId + 2, "C Speaker Angle", 0.0, "degrees", 1, 0.0, 360.0),
            realRecord(firstId + 3, "LS Speaker Angle", 120.0, "degrees", 1, 0.0, 360.0),
            realRecord(firstId + 4, "RS Speaker Angle", 240.0, "degrees", 1, 0.0, 360.0)};
}

inline std::vector<ExpectedRecord> zoneWidthRecords(int32_t centerId, int32_t frontId, int32_t rearId) {
    return {realRecord(centerId, "Center Width", 30.0, "degrees", 1, 0.0, 119.0),
            realRecord(frontId, "Front Width", 60.0, "degrees", 1, 0.0, 120.0),
            realRecord(rearId, "Rear Width", 90.0, "degrees", 1, 0.0, 180.0)};
}

// Concatenates record lists in order.
inline std::vector<ExpectedRecord> records(std::initializer_list<std::vector<ExpectedRecord>> parts) {
    std::vector<ExpectedRecord> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace qftest
