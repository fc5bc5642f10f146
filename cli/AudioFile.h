// Audio files through libsndfile, read and written in blocks so that memory
// stays flat in the length of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChannelLayout.h"
#include "Errors.h"
#include "SafeFiles.h"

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
    // see parseChannelList.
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

// A --channels list: 1-based indices and ranges ("1-6", "1,2,5", "6-1"),
// returned 0-based in the order given. Throws UsageError naming the bad part.
std::vector<int> parseChannelList(const std::string& text, int available);

// "1 channel", "2 channels".
std::string channelCount(int n);

// Sample formats offered by --format; Auto is float, 24-bit for FLAC, and
// the codec's own for the lossy types.
enum class SampleFormat { Auto, Float, Pcm16, Pcm24, Pcm32 };
SampleFormat parseSampleFormat(const std::string& text);  // throws UsageError; "" gives Auto
const char* formatNames();                                // "float, pcm16, pcm24, pcm32"

// The output types by extension that the installed libsndfile writes,
// ".wav, .rf64, ..." for messages.
std::string extensionList();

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
};

// What went over full scale in one channel of an output.
struct Overs {
    float peak = 0.0f;  // largest magnitude written
    int64_t over = 0;   // samples beyond full scale (|x| > 1)
};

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
    void commit();
    // After commit(): reports on stderr each channel that went over full
    // scale (and how many samples an integer format clipped).
    void reportOvers() const;
    const std::vector<Overs>& overs() const { return overs_; }
    bool clips() const { return clips_; }

private:
    void open(const WriteOptions& how);
    void release();  // closes and removes what is not committed
    void writeBack();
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
    int64_t flushedTo_ = 0;  // bytes the kernel was asked to write back
};

// A text file written the same way: temporary name, then rename (or straight
// through for a special file).
void writeTextFile(const OutputTarget& target, const std::string& text, bool noClobber = false);
void writeTextFile(const std::string& path, const std::string& text);
std::string readTextFile(const std::string& path);  // throws ProcessingError

}  // namespace quillfen::cli
