// SPDX-License-Identifier: GPL-3.0-or-later
// Every variant of the panner's and the overload detector's sample loops that
// this CPU runs, against the plain rule written here: same samples, same
// overload indices, for any segment start and length, in place too.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MixingKernels.h"
#include "TestSupport.h"

namespace {

using namespace quillfen::mixing;

float oddSample(std::mt19937& rng) {
    std::uniform_real_distribution<float> sample(-1.3f, 1.3f);
    std::uniform_int_distribution<int> kind(0, 29);
    switch (kind(rng)) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return -std::numeric_limits<float>::infinity();
        case 2: return std::numeric_limits<float>::infinity();
        case 3: return 1.0f;
        case 4: return 0.99999994f;
        case 5: return -0.0f;
        case 6: return 1e-41f;
        default: return sample(rng) * 0.8f;
    }
}

TEST(MixingKernels, OverloadSegmentsFollowThePlainRule) {
    OverloadSegmentFn variants[kMaxVariants];
    const int variantCount = overloadSegmentVariants(variants);
    for (int v = 0; v < variantCount; ++v) {
        std::mt19937 rng(11);
        std::uniform_int_distribution<uint32_t> start(0, 40), length(0, kSegment);
        for (int trial = 0; trial < 200; ++trial) {
            const uint32_t begin = start(rng), count = length(rng), size = begin + count + 3;
            // All thirteen buffers in one block, as a host allocates its ports
            // one after the other. With a stride of 1028 floats (room for a
            // whole segment and its start) every output lies 96 bytes above
            // its input modulo 4 KiB, the layout a vector loop may copy from
            // the end down; other strides move the buffers' alignments
            // against each other.
            const bool inPlace = trial % 4 == 3;  // outputs 0-5 share the inputs' buffers
            const std::size_t stride = trial % 4 == 1 ? 1028 : size + static_cast<uint32_t>(trial) % 16;
            std::vector<float> block(13 * stride);
            std::vector<float*> in(6), out(7);
            for (std::size_t k = 0; k < 13; ++k) (k < 6 ? in[k] : out[k - 6]) = block.data() + k * stride;
            std::vector<std::vector<float>> original(6, std::vector<float>(size));
            for (int k = 0; k < 6; ++k) {
                for (float& x : original[k]) x = oddSample(rng);
                std::copy(original[k].begin(), original[k].end(), in[k]);
            }
            for (float* channel : out) qftest::prefillUnwritten(channel, size);
            const float* inPtrs[6];
            float* outPtrs[6];
            for (int k = 0; k < 6; ++k) {
                inPtrs[k] = in[k];
                outPtrs[k] = inPlace ? in[k] : out[k];
            }
            uint32_t overloads[kSegment / 32] = {};
            variants[v](inPtrs, outPtrs, out[6], 2048.0f, begin, count, overloads);

            const std::string what = "variant " + std::to_string(v) + ", begin " + std::to_string(begin) + ", count " +
                                     std::to_string(count) + ", stride " + std::to_string(stride) +
                                     (inPlace ? ", in place" : "");
            for (uint32_t i = 0; i < size; ++i) {
                const bool inside = i >= begin && i < begin + count;
                bool full = false;
                for (int k = 0; k < 6; ++k) {
                    const float written = outPtrs[k][i];
                    if (inside || inPlace) {
                        ASSERT_EQ(qftest::bits(written), qftest::bits(original[k][i]))
                            << what << ", k " << k << ", i " << i;
                    } else {
                        ASSERT_TRUE(qftest::isUnwritten(written)) << what << ", k " << k << ", i " << i;
                    }
                    if (original[k][i] >= 1.0f) full = true;
                }
                if (inside) {
                    ASSERT_EQ(out[6][i], 2048.0f) << what << ", i " << i;
                    const uint32_t bit = (overloads[(i - begin) / 32] >> ((i - begin) % 32)) & 1u;
                    ASSERT_EQ(bit, full ? 1u : 0u) << what << ", i " << i;
                } else {
                    ASSERT_TRUE(qftest::isUnwritten(out[6][i])) << what << ", i " << i;
                }
            }
            for (uint32_t j = count; j < kSegment; ++j)
                ASSERT_EQ((overloads[j / 32] >> (j % 32)) & 1u, 0u) << what << ", bit " << j;
        }
    }
}

TEST(MixingKernels, PanBlocksFollowThePlainRule) {
    PanBlockFn variants[kMaxVariants];
    const int variantCount = panBlockVariants(variants);
    for (int v = 0; v < variantCount; ++v) {
        std::mt19937 rng(12);
        std::uniform_int_distribution<uint32_t> length(0, 100);
        std::uniform_real_distribution<float> gain(-1.0f, 1.0f);
        for (int trial = 0; trial < 200; ++trial) {
            const uint32_t n = length(rng);
            std::vector<float> in(n + 3);
            for (float& x : in) x = oddSample(rng);
            const auto original = in;
            std::vector<std::vector<float>> out(5, std::vector<float>(n + 3));
            for (auto& channel : out) qftest::prefillUnwritten(channel.data(), n + 3);
            const float gains[5] = {gain(rng), gain(rng), 0.0f, gain(rng), -gain(rng)};
            // Every third trial output 0 is the input buffer itself: each x is
            // read before its five products are stored.
            const bool inPlace = trial % 3 == 2;
            float* outPtrs[5] = {inPlace ? in.data() : out[0].data(), out[1].data(), out[2].data(), out[3].data(),
                                 out[4].data()};
            variants[v](in.data(), outPtrs, gains, n);
            const std::string what = "variant " + std::to_string(v) + ", n " + std::to_string(n);
            for (uint32_t k = 0; k < 5; ++k) {
                for (uint32_t i = 0; i < n + 3; ++i) {
                    const float got = outPtrs[k][i];
                    if (i < n) {
                        ASSERT_EQ(qftest::bits(got), qftest::bits(gains[k] * original[i]))
                            << what << ", k " << k << ", i " << i;
                    } else if (k == 0 && inPlace) {
                        ASSERT_EQ(qftest::bits(got), qftest::bits(original[i])) << what;
                    } else {
                        ASSERT_TRUE(qftest::isUnwritten(got)) << what << ", k " << k << ", i " << i;
                    }
                }
            }
        }
    }
}

}  // namespace
