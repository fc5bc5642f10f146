// An audio file read through libsndfile in blocks, so that memory stays
// flat in the length of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChannelLayout.h"
#include "Errors.h"

struct sf_private_tag;  // libsndfile's SNDFILE
struct SF_INFO;

namespace quillfen::cli {

// An input file opened for streaming; "-" reads standard input (any type
// libsndfile reads from a pipe: WAV, AU, FLAC, raw ...), which is first
// decoded into an unnamed temporary file so that it can be rewound, as is a
// file that does not announce its length. Throws
// ProcessingError when the file is missing or not a readable audio file.
class AudioReader {
public:
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const std::string& path() const { return path_; }        // as given ("-" for standard input)
    const std::string& shownName() const { return shown_; }  // for messages
    int channels() const { return channels_; }               // after selectChannels(): the channels picked
    int fileChannels() const { return fileChannels_; }
    double sampleRate() const { return sampleRate_; }
    int64_t frames() const { return frames_; }               // length in sample frames
    const ChannelLayout& layout() const { return layout_; }  // labels of the channels read
    // Reads only these channels (0-based, in this order, repeats allowed);
    // see parseChannelList (ChannelLists.h).
    void selectChannels(const std::vector<int>& picks);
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
    void open(const std::string& path);
    void spoolStandardInput();
    void spool(sf_private_tag* in, const ::SF_INFO& info);
    std::string position(int64_t frame) const;
    std::string path_, shown_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0, fileChannels_ = 0;
    double sampleRate_ = 0.0;
    int64_t frames_ = 0, announced_ = 0, at_ = 0;
    ChannelLayout layout_;
    std::vector<int> picks_;
    std::vector<float> scratch_;
};

}  // namespace quillfen::cli
