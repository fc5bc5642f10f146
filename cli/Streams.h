// SPDX-License-Identifier: GPL-3.0-or-later
// Several input files side by side as one set of channels, and one or more
// output files fed from planar channel buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioReader.h"
#include "AudioWriter.h"

namespace quillfen::cli {

using Planar = std::vector<std::vector<float>>;  // [channel][sample]

// Brings every reader to one sample rate as `how` asks: `how.rate` when
// given, else the first reader's, converting those at other rates only with
// `how.resample`. Without it, a reader at another rate throws
// ProcessingError naming both files and both rates.
void matchRates(const std::vector<std::unique_ptr<AudioReader>>& readers, const ReadOptions& how);

// The channels of every file in order, or those a --channels list picks
// from them; the set is as long as its longest file (shorter ones continue in
// silence). The files are read as `how` says (raw, a stretch of each, at one
// sample rate: see matchRates).
class InputSet {
public:
    explicit InputSet(const std::vector<std::string>& paths, const std::string& channelList = "",
                      const ReadOptions& how = {});
    int channels() const { return static_cast<int>(picks_.empty() ? all_ : picks_.size()); }
    double sampleRate() const { return sampleRate_; }
    int64_t frames() const { return frames_; }
    const std::vector<std::unique_ptr<AudioReader>>& readers() const { return readers_; }
    // Reads the next `count` frames into planar[channel][0 .. count); past the
    // end the samples are 0.
    void read(Planar& planar, int64_t count);
    void rewind();

private:
    void readAll(Planar& planar, int64_t count);
    std::vector<std::unique_ptr<AudioReader>> readers_;
    std::vector<float> interleaved_;
    std::vector<int> picks_;
    Planar everything_;
    int all_ = 0;
    double sampleRate_ = 0.0;
    int64_t frames_ = 0;
};

// Writes planar channels to one multichannel file, or with `split` one file
// per channel. Nothing appears under the target names of regular files
// before commit().
class OutputSet {
public:
    // `how` describes all channels (names and positions per channel).
    OutputSet(const std::vector<OutputTarget>& targets, const WriteOptions& how, bool split);
    void write(const Planar& planar, int64_t count);
    void write(const std::vector<const float*>& channels, int64_t count);
    // One multichannel file only: frames already interleaved (see interleave).
    bool interleaved() const { return writers_.size() == 1; }
    void writeInterleaved(const float* frames, int64_t count);
    // The same with each channel's peak and count over full scale measured
    // already (see AudioWriter::write).
    void writeInterleaved(const float* frames, int64_t count, const float* peaks, const int64_t* overs);
    void commit();
    void reportOvers() const;

private:
    std::vector<std::unique_ptr<AudioWriter>> writers_;
    std::vector<float> interleaved_;
    int channels_ = 0;
};

// Copies `count` samples of each channel into `out` frame by frame.
void interleave(const std::vector<const float*>& channels, int64_t count, float* out);
// The other way: channel `channel` of `count` frames of `channels` samples
// each into `out`.
void deinterleave(const float* frames, int channels, int64_t count, int channel, float* out);
// Every channel at once into out[0 .. channels), in one pass for 6 and 8
// channels (the leveller's tracks).
void deinterleave(const float* frames, int channels, int64_t count, float* const* out);

// The file names --split makes from one name and the port names:
// "out.wav" with "LF", "RF" gives "out-LF.wav", "out-RF.wav".
std::vector<std::string> splitNames(const std::string& path, const std::vector<std::string>& portNames);

}  // namespace quillfen::cli
