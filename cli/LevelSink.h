// SPDX-License-Identifier: GPL-3.0-or-later
// level's applying pass, per track: the levelled samples from the plug-in's
// outputs through the programme gain and the limiter (with a target) to the
// levels of the written samples, the programme's energies, the loudness
// after and the file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioWriter.h"
#include "LevelTarget.h"
#include "Limiter.h"
#include "Loudness.h"
#include "MeterBlock.h"
#include "Plugins.h"
#include "Report.h"
#include "Streams.h"

namespace quillfen::cli {

// The leveller's channels in track order.
inline constexpr const char* kTrackChannelNames[] = {"LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"};

// The levels of a track's written samples, block by block, measured as the
// meter measures its input.
class WrittenLevels {
public:
    explicit WrittenLevels(int channels)
        : measure_(meter::pickMeasureBlock()),
          channels_(channels),
          meters_(static_cast<std::size_t>(channels)),
          outs_(static_cast<std::size_t>(channels)),
          scratch_(static_cast<std::size_t>(channels)),
          copies_(static_cast<std::size_t>(channels)) {}

    // Interleaves the plug-in's outputs of one block of `n` frames (planar,
    // one per channel) and measures them; returns the interleaved frames.
    const std::vector<float>& add(const float* const* outputs, int32_t n) {
        interleaved_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_));
        for (int c = 0; c < channels_; ++c) {
            outs_[static_cast<std::size_t>(c)] = outputs[c];
            copies_[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(n));
            scratch_[static_cast<std::size_t>(c)] = copies_[static_cast<std::size_t>(c)].data();
        }
        interleave(outs_, n, interleaved_.data());
        measure_(outs_.data(), scratch_.data(), static_cast<uint32_t>(channels_), static_cast<uint32_t>(n),
                 meters_.data());
        for (auto& m : meters_) meter::refreshDecibels(m);
        return interleaved_;
    }

    // With the limiter between: the outputs interleaved without measuring
    // them, and the limiter's frames measured as they leave it.
    const std::vector<float>& interleaveOnly(const float* const* outputs, int32_t n) {
        interleaved_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_));
        for (int c = 0; c < channels_; ++c) outs_[static_cast<std::size_t>(c)] = outputs[c];
        interleave(outs_, n, interleaved_.data());
        return interleaved_;
    }
    void measure(const float* interleaved, int64_t n) {
        if (n <= 0) return;
        planar_.resize(static_cast<std::size_t>(channels_));
        for (int c = 0; c < channels_; ++c) {
            auto& p = planar_[static_cast<std::size_t>(c)];
            p.resize(static_cast<std::size_t>(n));
            deinterleave(interleaved, channels_, static_cast<int32_t>(n), c, p.data());
            outs_[static_cast<std::size_t>(c)] = p.data();
            copies_[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(n));
            scratch_[static_cast<std::size_t>(c)] = copies_[static_cast<std::size_t>(c)].data();
        }
        measure_(outs_.data(), scratch_.data(), static_cast<uint32_t>(channels_), static_cast<uint32_t>(n),
                 meters_.data());
        for (auto& m : meters_) meter::refreshDecibels(m);
    }

    // The channels' figures after the last block, named LF RF C ...
    std::vector<LevelChannel> channels() const {
        std::vector<LevelChannel> out;
        for (int c = 0; c < channels_; ++c) {
            LevelChannel channel;
            channel.name = kTrackChannelNames[c];
            channel.peakAfterDb = decimalOf(meters_[static_cast<std::size_t>(c)].peakDb);
            channel.rmsAfterDb = meters_[static_cast<std::size_t>(c)].rmsDb;
            out.push_back(channel);
        }
        return out;
    }

private:
    const meter::MeasureBlockFn measure_;
    const int channels_;
    std::vector<meter::ChannelMeter> meters_;
    std::vector<const float*> outs_;
    std::vector<float*> scratch_;
    std::vector<std::vector<float>> copies_;
    std::vector<std::vector<float>> planar_;
    std::vector<float> interleaved_;
};

// With a target, the programme gain scales the plug-in's outputs LF ... RS
// before anything else sees them, and `written` takes the result.
// With --limit, the true-peak limiter follows it (limitDbtp) and its work
// adds up in `limiter`.
struct ProgrammeStage {
    float gain = 1.0f;
    ProgrammeEnergies* written = nullptr;
    std::optional<double> limitDbtp;
    LimiterStats* limiter = nullptr;
};

// Where a levelled block goes: through the programme gain and the limiter
// (LF ... RS linked; LI RI only delayed with them), then to the levels of
// the written samples, the programme's energies, the loudness after and the
// file.
class TrackSink {
public:
    TrackSink(const ProgrammeStage& stage, int channels, double rate, int block, AudioWriter& writer,
              LoudnessAnalyser* after)
        : stage_(stage), channels_(channels), levels_(channels), writer_(writer), after_(after) {
        if (!stage.limitDbtp) return;
        limiter_ = std::make_unique<Limiter>(channels, rate, std::pow(10.0, *stage.limitDbtp / 20.0), 0.0015, 0.1, 6);
        limited_.resize(static_cast<std::size_t>(std::max<int64_t>(block, limiter_->delay()) * channels));
    }

    // The plug-in's outputs of one block of `n` frames (planar, one per
    // channel; the programme gain is applied in place). Returns the `n`
    // interleaved frames written, or null with the limiter (whose frames
    // trail the block by its delay).
    const float* block(float* const* outputs, int32_t n) {
        if (stage_.gain != 1.0f)
            for (int c = 0; c < 6; ++c)
                for (float *x = outputs[c], *end = x + n; x != end; ++x) *x *= stage_.gain;
        if (!limiter_) {
            const float* frames = levels_.add(outputs, n).data();
            pass(frames, n);
            return frames;
        }
        const std::vector<float>& interleaved = levels_.interleaveOnly(outputs, n);
        const int64_t m = limiter_->process(interleaved.data(), n, limited_.data());
        levels_.measure(limited_.data(), m);
        pass(limited_.data(), m);
        return nullptr;
    }

    // What block() makes goes to `defer` instead of emit(), which the owner
    // then calls with the same frames in the same order (on another thread).
    void deferTo(std::function<void(const float*, int64_t)> defer) { defer_ = std::move(defer); }

    // The limiter's last frames (straight to emit()), and its work.
    void finish() {
        defer_ = nullptr;
        if (!limiter_) return;
        const int64_t m = limiter_->flush(limited_.data());
        levels_.measure(limited_.data(), m);
        emit(limited_.data(), m);
        if (stage_.limiter) {
            stage_.limiter->limitedFrames += limiter_->stats().limitedFrames;
            stage_.limiter->deepestDb = std::min(stage_.limiter->deepestDb, limiter_->stats().deepestDb);
        }
    }

    std::vector<LevelChannel> channels() const { return levels_.channels(); }

    // `n` levelled frames, interleaved, into the programme's energies, the
    // loudness after and the file.
    void emit(const float* frames, int64_t n) {
        if (stage_.written) stage_.written->add(frames, channels_, n);
        if (after_) after_->add(frames, n);
        writer_.write(frames, n);
    }

private:
    void pass(const float* frames, int64_t n) {
        if (defer_) defer_(frames, n);
        else emit(frames, n);
    }

    const ProgrammeStage& stage_;
    const int channels_;
    WrittenLevels levels_;
    AudioWriter& writer_;
    LoudnessAnalyser* const after_;
    std::unique_ptr<Limiter> limiter_;
    std::vector<float> limited_;
    std::function<void(const float*, int64_t)> defer_;
};

}  // namespace quillfen::cli
