// SPDX-License-Identifier: GPL-3.0-or-later
// An audio file read through libsndfile in blocks, so that memory stays
// flat in the length of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChannelLayout.h"
#include "Errors.h"
#include "InputOptions.h"

struct sf_private_tag;  // libsndfile's SNDFILE
struct SF_INFO;

namespace quillfen::cli {

class Resampler;

// An input file opened for streaming; "-" reads standard input. Standard
// input, a FIFO or another file that cannot seek is first copied as it comes
// into an unnamed temporary file in $TMPDIR, so that every type libsndfile
// reads from a file reads from a pipe too and can be rewound; a file that
// does not announce its length is decoded once into an unnamed float file.
// `how` gives raw samples (--raw) and the stretch read (--start,
// --duration); its resampling is for the caller (resampleTo). Throws
// ProcessingError when the file is missing, empty or not a readable audio
// file, UsageError for a stretch outside the file.
class AudioReader {
public:
    explicit AudioReader(const std::string& path, const ReadOptions& how = {});
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const std::string& path() const { return path_; }        // as given ("-" for standard input)
    const std::string& shownName() const { return shown_; }  // for messages
    int channels() const { return channels_; }               // after selectChannels(): the channels picked
    int fileChannels() const { return fileChannels_; }
    double sampleRate() const { return sampleRate_; }        // after resampleTo(): the rate converted to
    double fileRate() const { return fileRate_; }            // the file's own
    int64_t frames() const { return frames_; }               // length in sample frames (of the stretch, resampled)
    const ChannelLayout& layout() const { return layout_; }  // labels of the channels read
    // Reads only these channels (0-based, in this order, repeats allowed);
    // see parseChannelList (ChannelLists.h).
    void selectChannels(const std::vector<int>& picks);
    // Converts what is read to `rate` Hz (nothing to do at the file's own);
    // after selectChannels().
    void resampleTo(double rate);
    // A truncated file: the frames its header announces (more than frames()),
    // else 0.
    int64_t announcedFrames() const { return announced_; }

    // Reads up to `count` frames, interleaved, into `out` (resized to
    // count * channels, the tail past what was read zero-filled). Returns the
    // number of frames read; 0 at the end. A decoding error, or a file that
    // ends before its announced length, throws ProcessingError naming the
    // file and the position.
    int64_t read(std::vector<float>& out, int64_t count);
    void rewind();

private:
    void open(const std::string& path, const RawSpec& raw);
    void openStream(int fd, const RawSpec& raw);
    void adopt(sf_private_tag* file, const ::SF_INFO& info);
    void spool(sf_private_tag* in, const ::SF_INFO& info);
    void pick(const Segment& segment);
    int64_t readFile(std::vector<float>& out, int64_t count);
    int64_t readResampled(std::vector<float>& out, int64_t count);
    std::string position(int64_t frame) const;
    std::string path_, shown_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0, fileChannels_ = 0;
    double sampleRate_ = 0.0, fileRate_ = 0.0;
    // The stretch read: its first frame in the file and its length there;
    // at_ counts the frames of it read.
    int64_t first_ = 0, stretch_ = 0;
    int64_t frames_ = 0, announced_ = 0, at_ = 0;
    ChannelLayout layout_;
    std::vector<int> picks_;
    std::vector<float> scratch_;
    // Resampling: the frames read from the file and not yet converted, from
    // pendingAt_ to pendingEnd_; made_ counts the frames delivered.
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> pending_;
    int64_t pendingAt_ = 0, pendingEnd_ = 0, made_ = 0;
    bool drained_ = false;
};

}  // namespace quillfen::cli
