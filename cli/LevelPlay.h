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
// Any of them may be empty.
struct TrackHandlers {
    // [reading thread] The next `n` input frames, interleaved, as read (in
    // pieces of up to 16384 frames, whatever the block).
    std::function<void(const float* input, int32_t n)> read;
    // [the plug-in's thread] Block by block, right after the plug-in played
    // it (while it is in the cache): the block's `n` input frames and the
    // plug-in's outputs of the track's channels (planar, `n` samples each,
    // the handler's to change). What it hands to TrackPlayer::stage() goes
    // to `write`.
    std::function<void(const float* input, float* const* outputs, int32_t n)> play;
    // [writing thread] The staged frames, interleaved, piece by piece in the
    // order they were staged.
    std::function<void(const float* frames, int64_t n)> write;
};

// One pass's player: the instance and the buffers of the batches in flight,
// kept from one track to the next.
class TrackPlayer {
public:
    TrackPlayer(Instance& instance, int block, double rate);

    // Plays the whole of `reader` from its start. The plug-in switches
    // tracks only at the end of a block, so the last block of a track ends
    // exactly at the track's last sample (a shorter block through a new
    // SetHostInfo); otherwise the next track's first samples would be
    // measured and gained as this one. `done` counts the frames played.
    void play(AudioReader& reader, const TrackHandlers& handlers, Progress& progress, int64_t& done);

    // [the plug-in's thread, from TrackHandlers::play] Copies `n`
    // interleaved frames of the track's channels for the writing thread.
    void stage(const float* frames, int64_t n);

private:
    // The frames staged while the plug-in played one batch.
    struct Staged {
        std::vector<float> frames;
        std::size_t used = 0;         // floats of `frames` in use
        std::vector<int64_t> counts;  // frames of each piece
    };

    int64_t framesIn(int64_t b) const;
    void read(int64_t b);
    void work(int64_t b);
    void write(int64_t b);

    Instance& instance_;
    const int block_;
    const double rate_;
    const int64_t batchFrames_;
    const uint32_t inPorts_;
    AudioReader* reader_ = nullptr;
    const TrackHandlers* handlers_ = nullptr;
    int channels_ = 0;
    int64_t total_ = 0;
    int64_t working_ = 0;  // the batch the plug-in plays
    // Three batches read (interleaved as read, and planar), two played.
    std::vector<float> frames_[3];
    std::vector<std::vector<float>> planar_[3];
    Staged staged_[2];
    std::vector<float*> inPtrs_, outPtrs_;
};

}  // namespace quillfen::cli
