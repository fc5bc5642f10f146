// SPDX-License-Identifier: GPL-3.0-or-later
// The writer's peaks and counts over full scale in one pass, against a pass
// per channel, for the channel counts and lengths its slots divide unevenly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Overs.h"

namespace quillfen::cli {
namespace {

TEST(OversInOnePass, GivesThePeaksAndCountsOfAPassPerChannel) {
    for (int channels : {1, 2, 5, 8, 64, 65}) {
        for (int64_t frames : {0, 1, 15, 16, 17, 1000}) {
            std::vector<float> x(static_cast<std::size_t>(frames * channels));
            uint32_t state = 7u + static_cast<uint32_t>(channels);
            for (float& v : x) {
                state = state * 1664525u + 1013904223u;
                v = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 2.6f;  // about a quarter over 1
            }
            if (x.size() > 3) {
                x[1] = std::numeric_limits<float>::quiet_NaN();
                x[2] = -std::numeric_limits<float>::infinity();
                x[3] = -1.0f;  // exactly full scale: not over
            }
            // Peaks carried in from earlier blocks, one above everything here.
            std::vector<float> peak(static_cast<std::size_t>(channels), 0.25f), want = peak;
            want[0] = peak[0] = 1e9f;
            std::vector<int64_t> over(peak.size(), 3), wantOver = over;
            for (int c = 0; c < channels; ++c) {
                for (int64_t i = 0; i < frames; ++i) {
                    const float a = std::fabs(x[static_cast<std::size_t>(i * channels + c)]);
                    if (a > want[static_cast<std::size_t>(c)]) want[static_cast<std::size_t>(c)] = a;
                    if (a > 1.0f) ++wantOver[static_cast<std::size_t>(c)];
                }
            }
            addPeaksAndOvers(x.data(), frames, channels, peak.data(), over.data());
            EXPECT_EQ(peak, want) << channels << " channels, " << frames << " frames";
            EXPECT_EQ(over, wantOver) << channels << " channels, " << frames << " frames";
        }
    }
}

}  // namespace
}  // namespace quillfen::cli
