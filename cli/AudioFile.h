// Audio files through libsndfile, read and written in blocks so that memory
// stays flat in the length of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChannelLayout.h"
#include "Errors.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace quillfen::cli {

// An input file opened for streaming. Throws ProcessingError when the file is
// missing or not a readable audio file.
class AudioReader {
public:
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const std::string& path() const { return path_; }
    int channels() const { return channels_; }
    double sampleRate() const { return sampleRate_; }
    int64_t frames() const { return frames_; }  // length in sample frames
    const ChannelLayout& layout() const { return layout_; }

    // Reads up to `count` frames, interleaved, into `out` (resized to
    // count * channels, the tail past what was read zero-filled). Returns the
    // number of frames read; 0 at the end.
    int64_t read(std::vector<float>& out, int64_t count);
    void rewind();

private:
    std::string path_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
    double sampleRate_ = 0.0;
    int64_t frames_ = 0;
    ChannelLayout layout_;
};

// Sample formats offered by --format.
enum class SampleFormat { Float, Pcm16, Pcm24, Pcm32 };
SampleFormat parseSampleFormat(const std::string& text);  // throws UsageError
const char* formatNames();  // "float, pcm16, pcm24, pcm32"

// An output file written beside its target under a temporary name and renamed
// onto the target by commit(). Destroyed without commit() (an error on the
// way), it removes the temporary file: no partial output is left behind.
// `frames` is the length that will be written: a WAV file whose samples
// would pass the 4 GB its header can count is written as RF64 instead.
class AudioWriter {
public:
    AudioWriter(const std::string& path, int channels, double sampleRate, SampleFormat format, int64_t frames);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    int channels() const { return channels_; }
    // Writes `count` interleaved frames.
    void write(const float* interleaved, int64_t count);
    void commit();

private:
    std::string path_, temporary_;
    sf_private_tag* file_ = nullptr;
    int channels_ = 0;
};

// A text file written the same way: temporary name, then rename.
void writeTextFile(const std::string& path, const std::string& text);
std::string readTextFile(const std::string& path);  // throws ProcessingError

}  // namespace quillfen::cli
