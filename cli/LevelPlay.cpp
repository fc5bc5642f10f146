// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelPlay.h"

#include <algorithm>

#include "Pipeline.h"
#include "Streams.h"

namespace quillfen::cli {

using plogue::biduleSDK::PortKind;

// Batches of about 64k frames: few enough hand-overs between the threads
// (some 110 a track of 150 s), and a batch of 8 channels (2 MB) still near
// the caches when the next stage takes it.
TrackPlayer::TrackPlayer(Instance& instance, int block, double rate)
    : instance_(instance),
      block_(block),
      rate_(rate),
      batchFrames_(static_cast<int64_t>(std::max(1, 65536 / block)) * block),
      inPorts_(instance.count(PortKind::Audio, false)),
      inPtrs_(inPorts_),
      outPtrs_(inPorts_) {
    for (auto& p : planar_) p.assign(inPorts_, std::vector<float>(static_cast<std::size_t>(batchFrames_)));
}

int64_t TrackPlayer::framesIn(int64_t b) const { return std::min<int64_t>(batchFrames_, total_ - b * batchFrames_); }

void TrackPlayer::play(AudioReader& reader, const TrackHandlers& handlers, Progress& progress, int64_t& done) {
    reader.rewind();
    reader_ = &reader;
    handlers_ = &handlers;
    channels_ = std::min(reader.channels(), static_cast<int>(inPorts_));
    total_ = reader.frames();
    const int64_t batches = (total_ + batchFrames_ - 1) / batchFrames_;
    const int64_t start = done;
    pipelineSteps(
        batches, [this](int64_t b) { read(b); }, [this](int64_t b) { work(b); }, [this](int64_t b) { write(b); },
        [&](int64_t step) {
            done = start + std::min(total_, step * batchFrames_);
            progress.update(done);
        });
}

void TrackPlayer::read(int64_t b) {
    const int64_t n = framesIn(b);
    std::vector<float>& frames = frames_[b % 3];
    reader_->read(frames, n);
    for (int c = 0; c < channels_; ++c)
        inPtrs_[static_cast<std::size_t>(c)] = planar_[b % 3][static_cast<std::size_t>(c)].data();
    deinterleave(frames.data(), channels_, n, inPtrs_.data());
    if (!handlers_->read) return;
    // The analysers downstream run on threads of their own; pieces of a
    // few blocks wake them a quarter as often as single blocks would.
    constexpr int64_t kPiece = 16384;
    for (int64_t at = 0; at < n; at += kPiece)
        handlers_->read(frames.data() + at * channels_, static_cast<int32_t>(std::min<int64_t>(kPiece, n - at)));
}

void TrackPlayer::work(int64_t b) {
    working_ = b;
    Staged& staged = staged_[b % 2];
    staged.used = 0;
    staged.counts.clear();
    const int64_t frames = framesIn(b);
    for (int64_t at = 0; at < frames; at += block_) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block_, frames - at));
        if (n != instance_.hostInfo().blockSize) instance_.setHostInfo(host::makeHostInfo(n, rate_));
        // Into the instance's own buffers, which stay in the cache from one
        // block to the next: the plug-in reading a batch's channels where
        // the reading thread put them played some 25 % slower than with
        // this copy.
        for (uint32_t c = 0; c < static_cast<uint32_t>(channels_); ++c)
            std::copy_n(planar_[b % 3][c].data() + at, n, instance_.audioIn(c));
        // A 6-channel track after an 8-channel one: LI and RI are silent,
        // not what the previous track left in the buffers.
        for (uint32_t c = static_cast<uint32_t>(channels_); c < inPorts_; ++c)
            std::fill_n(instance_.audioIn(c), n, 0.0f);
        instance_.process();
        if (!handlers_->play) continue;
        for (uint32_t c = 0; c < static_cast<uint32_t>(channels_); ++c) outPtrs_[c] = instance_.audioOut(c);
        handlers_->play(frames_[b % 3].data() + at * channels_, outPtrs_.data(), n);
    }
}

void TrackPlayer::stage(const float* frames, int64_t n) {
    Staged& staged = staged_[working_ % 2];
    const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_);
    if (staged.frames.size() < staged.used + size) staged.frames.resize(staged.used + size);
    std::copy_n(frames, size, staged.frames.data() + staged.used);
    staged.used += size;
    staged.counts.push_back(n);
}

void TrackPlayer::write(int64_t b) {
    if (!handlers_->write) return;
    const float* frames = staged_[b % 2].frames.data();
    for (int64_t n : staged_[b % 2].counts) {
        handlers_->write(frames, n);
        frames += n * channels_;
    }
}

}  // namespace quillfen::cli
