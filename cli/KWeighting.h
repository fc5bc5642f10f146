// SPDX-License-Identifier: GPL-3.0-or-later
// The K-weighting of BS.1770-4 and the energy of every 100 ms block of each
// channel, from which every loudness figure is computed (BlockLoudness.h).
//
// The filter is the standard's high shelf (about +4 dB above 1.5 kHz)
// followed by its high-pass (38 Hz), both designed for the sample rate from
// the analogue prototypes' centre frequency, gain and Q, and run in double
// as one fourth-order direct-form II section. A block holds (rate + 5) / 10
// frames, counted from the first frame; its energy is the mean square of the
// channel's filtered samples over the block, unweighted.
//
// A stream may be cut into segments (the tracks of a programme): the part of
// a block on each side of a cut keeps its own energy, so that each segment's
// share can be scaled by its own gain (LoudnessPrediction.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "CpuVariants.h"

namespace quillfen::cli {

// The filter's coefficients: y = b0 v0 + ... + b4 v4 with
// v0 = x - a1 v1 - ... - a4 v4, a0 = 1.
struct KCoefficients {
    std::array<double, 5> b{};
    std::array<double, 5> a{};
};
KCoefficients kWeightingCoefficients(double sampleRate);

// Frames in a 100 ms block: (rate + 5) / 10, the rate rounded to whole Hz.
int64_t blockFramesOf(double sampleRate);

// The block energies of a stream cut into segments.
struct BlockEnergies {
    // A segment's share of the blocks it touches: energy[c][i] is the sum of
    // channel c's squared filtered samples of the segment that fall into
    // block firstBlock + i, divided by the frames of a whole block. The first
    // and the last block of a segment may be shared with its neighbours.
    struct Segment {
        int64_t firstFrame = 0;
        int64_t firstBlock = 0;
        std::vector<std::vector<double>> energy;  // [channel][block - firstBlock]
    };
    int channels = 0;
    int64_t blockFrames = 0;  // frames in a 100 ms block
    int64_t frames = 0;       // frames of the whole stream
    std::vector<Segment> segments;

    // Whole blocks of the stream; a last partial block counts for nothing.
    int64_t blocks() const { return frames / blockFrames; }
    // Per channel, the energy of each whole block, all segments summed.
    std::vector<std::vector<double>> total() const;
};

// [any thread] The K-weighting kernel: filters `frames` interleaved frames of
// `channels` channels through the state (laid out as KWeighting's) and adds
// each channel's squared outputs to sums[c], one frame after another. It
// allocates nothing. Every variant gives the bits of the portable loop.
using KWeightFn = void (*)(const KCoefficients& k, const float* interleaved, int channels, int64_t frames,
                           double* state, double* sums);

// Every variant this CPU runs, plainest first, into `variants` (room for
// kKWeightVariants); returns how many. The tests check each against the
// portable loop.
inline constexpr int kKWeightVariants = 3;
int kWeightVariants(CpuVariantOf<KWeightFn>* variants);

// The widest of them, chosen once per KWeighting.
KWeightFn pickKWeight();

// One filter state per channel and the running sums of the open block.
// Streams: memory grows by 8 bytes per channel and 100 ms (23 MB for ten
// hours of eight channels). [any thread], one at a time.
class KWeighting {
public:
    KWeighting(int channels, double sampleRate);

    // Filters `frames` interleaved frames and adds them to the blocks.
    void add(const float* interleaved, int64_t frames);
    // Starts a new segment at the current frame: the open block is cut
    // there. A mark before any frame, or two at one frame, leave an empty
    // segment.
    void mark();
    // The energies so far (the open block's part is not in them).
    const BlockEnergies& energies() const { return energies_; }
    BlockEnergies take() { return std::move(energies_); }

private:
    void closePart(bool wholeBlock);

    KCoefficients k_;
    KWeightFn kernel_;
    BlockEnergies energies_;
    std::vector<double> state_;  // v1 .. v4 of every channel: state_[k * channels + c] is v(k+1)
    std::vector<double> sums_;   // per channel, squared outputs of the open block's part
    int64_t inBlock_ = 0;        // frames of the open block so far
};

}  // namespace quillfen::cli
