// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests: where the built libraries are, NaN prefill,
// bit-exact float comparison, and texts split into lines or formatted.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BiduleHost.h"
#include "Floats.h"

namespace qftest {

inline const std::string kProbeBundle = QF_PROBE_BUNDLE;
inline const std::string kTolvBundle = QF_TOLV_BUNDLE;
inline const std::string kCorvelBundle = QF_CORVEL_BUNDLE;

// A quiet NaN with a payload no arithmetic produces: an output sample that
// still holds it was never written.
inline float unwrittenMarker() { return std::bit_cast<float>(uint32_t{0x7fc0dead}); }
inline bool isUnwritten(float x) { return std::bit_cast<uint32_t>(x) == 0x7fc0deadu; }
inline void prefillUnwritten(float* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) data[i] = unwrittenMarker();
}


// Splits at '\n', keeping no empty last piece.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// printf into a string (up to 1023 characters).
inline std::string format(const char* fmt, auto... args) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// Prefills every host-owned output buffer of an instance with the marker.
inline void prefillOutputs(quillfen::host::Instance& instance) {
    using plogue::biduleSDK::PortKind;
    const auto& info = instance.hostInfo();
    const std::size_t block = info.blockSize > 0 ? static_cast<std::size_t>(info.blockSize) : 0;
    const std::size_t bins = info.binCount > 0 ? static_cast<std::size_t>(info.binCount) : 0;
    for (uint32_t p = 0; p < instance.count(PortKind::Audio, true); ++p) prefillUnwritten(instance.audioOut(p), block);
    for (uint32_t p = 0; p < instance.count(PortKind::Magnitude, true); ++p)
        for (int32_t f = 0; f < info.frameCount; ++f)
            prefillUnwritten(instance.magOut(p, static_cast<uint32_t>(f)), bins);
}

}  // namespace qftest
