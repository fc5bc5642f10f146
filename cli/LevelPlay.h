// SPDX-License-Identifier: GPL-3.0-or-later
// level's playing of the tracks through the leveller: reading, the plug-in
// and what a pass does with the levelled blocks overlap on three threads, in
// batches of whole blocks, while every call into the plug-in stays on the
// calling thread and the plug-in plays the programme in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "AudioReader.h"
#include "Plugins.h"
#include "Progress.h"

namespace quillfen::cli {

// What a pass does with a track besides playing it, in the track's order.
// Either may be empty.
struct TrackHandlers {
    // [reading thread] The next `n` input frames, interleaved, as read (in
    // pieces of up to 16384 frames, whatever the block).
    std::function<void(const float* input, int32_t n)> read;
    // [writing thread] Block by block: the block's `n` input frames and,
    // after the plug-in played them, its outputs of the track's channels
    // (planar, `n` samples each, the handler's to change).
    std::function<void(const float* input, float* const* outputs, int32_t n)> write;
};

// Planar channels of `frames` samples in one allocation. Each channel starts
// two cache lines further round the 4 KB of the L1 cache's set index than
// the one before: interleaving reads all the channels of a frame at once,
// and streams whose addresses are a multiple of 4 KB apart fall into one set
// of the cache and evict each other.
class Channels {
public:
    Channels() = default;
    Channels(uint32_t count, int64_t frames)
        : stride_(static_cast<std::size_t>(frames) + kPad), data_(count * stride_, 0.0f) {}
    float* operator[](uint32_t c) { return data_.data() + c * stride_; }

private:
    static constexpr std::size_t kPad = 32;  // floats: two 64-byte lines
    std::size_t stride_ = 0;
    std::vector<float> data_;
};

// One pass's player: the instance and the buffers of the batches in flight,
// kept from one track to the next.
class TrackPlayer {
public:
    // `writes`: the passes' handlers read the plug-in's outputs.
    TrackPlayer(Instance& instance, int block, double rate, bool writes);

    // Plays the whole of `reader` from its start. The plug-in switches
    // tracks only at the end of a block, so the last block of a track ends
    // exactly at the track's last sample (a shorter block through a new
    // SetHostInfo); otherwise the next track's first samples would be
    // measured and gained as this one. `done` counts the frames played.
    void play(AudioReader& reader, const TrackHandlers& handlers, Progress& progress, int64_t& done);

private:
    int64_t framesIn(int64_t b) const;
    void read(int64_t b);
    void work(int64_t b);
    void write(int64_t b);

    Instance& instance_;
    const int block_;
    const double rate_;
    const bool writes_;
    const int64_t batchFrames_;
    const uint32_t inPorts_;
    AudioReader* reader_ = nullptr;
    const TrackHandlers* handlers_ = nullptr;
    int channels_ = 0;
    int64_t total_ = 0;
    // Three batches read (interleaved as read, and planar), two played (the
    // outputs of the track's channels).
    std::vector<float> frames_[3];
    Channels planar_[3], out_[2];
    std::vector<float*> inPtrs_, writtenPtrs_;
};

}  // namespace quillfen::cli
