// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a host handed a plug-in the same memory as an input and an output.
// Many hosts process in place: the buffer of an input is also the buffer of
// the output of the same index. A bin loop that promises the compiler its
// inputs and outputs are distinct (__restrict, so that it vectorises) must not
// run on such buffers; a plug-in asks once per process call and takes a loop
// that is correct for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace quillfen {

// The spectral buffers of one port list: port -> frame -> bins.
struct SpectralPorts {
    float*** ports;  // null when the list has no port
    uint32_t count;
};

// True when any output frame shares a byte with any input frame, each frame
// `bins` floats long, over `frames` frames. Hosts that keep inputs and outputs
// apart mostly allocate them in two separate regions: that is settled by two
// bounding ranges; only when the ranges meet are the frames compared pair by
// pair. [audio thread] No allocation; a few hundred comparisons at most.
inline bool spectralBuffersShared(std::initializer_list<SpectralPorts> outputs,
                                  std::initializer_list<SpectralPorts> inputs, uint32_t frames, uint32_t bins) {
    if (frames == 0 || bins == 0) return false;
    const std::uintptr_t bytes = static_cast<std::uintptr_t>(bins) * sizeof(float);
    auto address = [](const float* p) { return reinterpret_cast<std::uintptr_t>(p); };
    struct Range {
        std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    };
    auto bound = [&](std::initializer_list<SpectralPorts> list) {
        Range r;
        for (const SpectralPorts& s : list)
            for (uint32_t p = 0; p < s.count; ++p)
                for (uint32_t f = 0; f < frames; ++f) {
                    const std::uintptr_t a = address(s.ports[p][f]);
                    r.lo = a < r.lo ? a : r.lo;
                    r.hi = a + bytes > r.hi ? a + bytes : r.hi;
                }
        return r;
    };
    const Range out = bound(outputs), in = bound(inputs);
    if (out.hi <= in.lo || in.hi <= out.lo) return false;
    for (const SpectralPorts& o : outputs)
        for (uint32_t p = 0; p < o.count; ++p)
            for (uint32_t f = 0; f < frames; ++f) {
                const std::uintptr_t a = address(o.ports[p][f]);
                for (const SpectralPorts& i : inputs)
                    for (uint32_t q = 0; q < i.count; ++q)
                        for (uint32_t g = 0; g < frames; ++g) {
                            const std::uintptr_t b = address(i.ports[q][g]);
                            if (a < b + bytes && b < a + bytes) return true;
                        }
            }
    return false;
}

}  // namespace quillfen
