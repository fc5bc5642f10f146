// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery loudness specifications a programme is levelled to
// (`level --standard`, `normalize --standard`) and checked against
// (`meter --check`): integrated loudness target and tolerance, and the
// true-peak ceiling. Loudness in LUFS (LKFS for ATSC, the same scale),
// tolerance in LU either side of the target, ceiling in dBTP.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillfen::cli {

struct LoudnessStandard {
    std::string_view name;  // as the command line gives it
    double targetLufs;
    double toleranceLu;
    double truePeakDbtp;
};

// EBU R 128: -23 LUFS +-0.5 LU (the tolerance for programmes that are
// levelled, not live), at most -1 dBTP. ATSC A/85: -24 LKFS +-2 LU, at most
// -2 dBTP. The streaming targets: -14 and -16 LUFS with the -1 dBTP ceiling
// the services ask for; they publish no tolerance of their own, so +-1 LU,
// the usual acceptance window, is what a check allows.
inline constexpr std::array<LoudnessStandard, 4> kLoudnessStandards{{
    {"ebu-r128", -23.0, 0.5, -1.0},
    {"atsc-a85", -24.0, 2.0, -2.0},
    {"streaming-14", -14.0, 1.0, -1.0},
    {"streaming-16", -16.0, 1.0, -1.0},
}};

// The standard called `name` (exactly as listed), or null.
inline const LoudnessStandard* findStandard(std::string_view name) {
    for (const LoudnessStandard& s : kLoudnessStandards)
        if (s.name == name) return &s;
    return nullptr;
}

// "ebu-r128, atsc-a85, streaming-14 or streaming-16", for messages.
inline std::string standardNames() {
    std::string text;
    for (std::size_t i = 0; i < kLoudnessStandards.size(); ++i) {
        if (i > 0) text += i + 1 == kLoudnessStandards.size() ? " or " : ", ";
        text += kLoudnessStandards[i].name;
    }
    return text;
}

}  // namespace quillfen::cli
