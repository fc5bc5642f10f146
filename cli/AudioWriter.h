// SPDX-License-Identifier: GPL-3.0-or-later
// An audio file written through libsndfile in blocks, so that memory stays
// flat in the length of the file.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Containers.h"
#include "Errors.h"
#include "SafeFiles.h"

struct sf_private_tag;  // libsndfile's SNDFILE
struct SF_INFO;

namespace quillfen::cli {

// How one output file is to be written.
struct WriteOptions {
    int channels = 1;
    double sampleRate = 48000.0;
    SampleFormat format = SampleFormat::Auto;
    int64_t frames = 0;              // the length that will be written
    std::vector<std::string> names;  // channel names for the overs report
    std::vector<int> positions;      // speaker positions (SF_CHANNEL_MAP_*); all known: written as the channel map
    bool noClobber = false;          // -n: never replace an existing file
    std::string type;                // extension for "-" and names without one ("au", "flac", ...)
    bool dither = true;              // TPDF dither for 16-bit samples; false (--no-dither): plain rounding
    int firstChannel = 0;            // the file's first channel among the run's outputs (--split): dither seeds
    // dBTP above which the true peak of the written samples is reported.
    // Integer outputs are checked against 0 dBTP without one; float outputs
    // only when one is given.
    std::optional<double> truePeakCeiling;
};

// What went over full scale in one channel of an output.
struct Overs {
    float peak = 0.0f;  // largest magnitude written
    int64_t over = 0;   // samples beyond full scale (|x| > 1), counted before dither
    // dBTP of the samples as written, where measured: blocks 12 dB or more
    // under the ceiling are skipped, so a lower figure means "under that".
    double truePeakDb = -HUGE_VAL;
};

class Dither;
class TruePeakMeter;

// An output file. A regular file is written beside its target under a
// temporary name, synced to disk and renamed onto the target by commit();
// destroyed without commit() (an error on the way) it removes the temporary
// file, so no partial output is left behind and an old file of that name
// stays as it was. Special files and standard output are written straight
// through. A WAV file whose samples would pass the 4 GB its header can count
// is written as RF64 instead.
class AudioWriter {
public:
    AudioWriter(const OutputTarget& target, const WriteOptions& how);
    AudioWriter(const std::string& path, int channels, double sampleRate, SampleFormat format, int64_t frames);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    int channels() const { return channels_; }
    const std::string& name() const { return target_.name; }
    // Writes `count` interleaved frames.
    void write(const float* interleaved, int64_t count);
    // The same, with the peak and the count over full scale of each channel
    // of these frames already measured by the caller (as addPeaksAndOvers
    // gives them, from 0): the writer does not read the frames again for them.
    void write(const float* interleaved, int64_t count, const float* peaks, const int64_t* overs);
    void commit();
    // After commit(): reports on stderr each channel that went over full
    // scale (and how many samples an integer format clipped), and each whose
    // true peak passed the ceiling.
    void reportOvers() const;
    // The true-peak ceiling checked, in dBTP; nullopt where none is.
    std::optional<double> truePeakCeiling() const { return ceiling_; }
    const std::vector<Overs>& overs() const { return overs_; }
    bool clips() const { return clips_; }

private:
    // open() in its steps: the type the name gives, the destination opened
    // and its type settled, the file's format checked, the file opened.
    void open(const WriteOptions& how);
    const Container* namedContainer(const WriteOptions& how) const;
    void openDescriptor();
    const Container& openDestination(const Container* named);
    const Container& settleType(const Container* named, bool seekable) const;
    ::SF_INFO fileInfo(const Container& container, int subtype, int64_t sampleBytes, const WriteOptions& how,
                       bool& placed) const;
    void openFile(::SF_INFO& info, int64_t frames, int64_t sampleBytes);
    void release();  // closes and removes what is not committed
    void writeBack();
    bool countOvers(const float* interleaved, int64_t count);  // true when the block has samples over
    bool addOvers(const float* peaks, const int64_t* overs);   // the same for figures measured already
    void put(const float* interleaved, int64_t count, bool over);
    const float* asWritten(const float* interleaved, int64_t count, bool over);
    void measureTruePeak(const float* samples, int64_t count);
    void clearChannelMask();
    OutputTarget target_;
    std::string temporary_;
    int slot_ = -1;
    int fd_ = -1;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    bool noClobber_ = false, clips_ = false;
    std::string sampleText_;  // "16-bit", "float", ...
    std::vector<std::string> names_;
    std::vector<Overs> overs_;
    std::vector<float> peaks_;  // scratch of countOvers, by channel
    std::vector<int64_t> counts_;
    int64_t flushedTo_ = 0;                    // bytes the kernel was asked to write back
    std::unique_ptr<Dither> dither_;           // 16-bit output: dithered (or only rounded) here
    std::unique_ptr<TruePeakMeter> truePeak_;  // where a ceiling is checked
    std::optional<double> ceiling_;
    std::vector<float> written_;  // the samples as written, where they differ from those given
    std::vector<float> history_;  // the last frames of a block the true-peak meter skipped
    bool measuredLast_ = false;   // the true-peak meter measured the last block
    bool unmapped_ = false;       // RF64 without a channel map: its mask is cleared after the close
};

}  // namespace quillfen::cli
