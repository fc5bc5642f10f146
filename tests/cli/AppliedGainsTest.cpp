// SPDX-License-Identifier: GPL-3.0-or-later
// The gain read off a channel's samples is the output over the input at
// the first of the channel's largest inputs, however the frames are split
// into calls: ties in magnitude keep the earlier sample (of either sign),
// and a silent channel reads 1.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppliedGains.h"

namespace qftest {
namespace {

using quillfen::cli::AppliedGains;

// One channel's frames of a case; the other channels are filler of lower
// level whose own gain is 0.5.
struct Case {
    const char* name;
    std::vector<float> in, out;  // of the channel under test
    std::vector<int64_t> calls;  // frames per add()
    double gain;                 // expected
};

TEST(AppliedGains, FirstOfTheLargestInputsGivesTheGainWhateverTheCalls) {
    const Case cases[] = {
        {"one largest", {0.1f, -0.5f, 0.2f}, {0.2f, -1.0f, 0.4f}, {3}, 2.0},
        {"a tie keeps the first", {0.5f, 0.1f, 0.5f}, {0.25f, 0.0f, 1.0f}, {3}, 0.5},
        {"a tie of opposite signs keeps the first", {-0.5f, 0.5f}, {-1.5f, 2.0f}, {2}, 3.0},
        {"a tie in a later call keeps the first", {0.1f, 0.5f, 0.2f, 0.5f}, {0.0f, 1.0f, 0.0f, 4.0f}, {2, 2}, 2.0},
        {"a larger one in a later call wins", {0.5f, 0.1f, -0.7f, 0.7f}, {1.0f, 0.0f, -0.7f, 0.0f}, {2, 2}, 1.0},
        {"calls of one frame", {0.25f, -0.5f, 0.5f}, {0.25f, -1.5f, 0.0f}, {1, 1, 1}, 3.0},
        {"silence reads 1", {0.0f, 0.0f, -0.0f}, {0.0f, 0.0f, 0.0f}, {3}, 1.0},
    };
    // 6 and 8 channels take the leveller's loop, 3 the general one.
    for (int channels : {6, 8, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels");
            const std::size_t n = c.in.size(), width = static_cast<std::size_t>(channels);
            std::vector<float> before(n * width), after(n * width);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < width; ++k) {
                    const float filler = 0.01f * static_cast<float>(i + k + 1);
                    // The case on the last channel: strides and offsets count.
                    before[i * width + k] = k + 1 == width ? c.in[i] : filler;
                    after[i * width + k] = k + 1 == width ? c.out[i] : filler * 0.5f;
                }
            AppliedGains gains(channels);
            std::size_t at = 0;
            for (int64_t frames : c.calls) {
                gains.add(before.data() + at * width, after.data() + at * width, frames);
                at += static_cast<std::size_t>(frames);
            }
            ASSERT_EQ(at, n);
            const std::vector<double> g = gains.gains();
            ASSERT_EQ(g.size(), width);
            EXPECT_DOUBLE_EQ(g.back(), c.gain);
            for (std::size_t k = 0; k + 1 < width; ++k) EXPECT_NEAR(g[k], 0.5, 1e-6) << "channel " << k;
        }
    }
}

}  // namespace
}  // namespace qftest
