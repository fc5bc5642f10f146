#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Lowercase.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

int bytesPerSample(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

// libsndfile opens a file whose header announces more data than the file
// holds with the length it really has, and notes the header's figure in its
// log ("data : 11520000 (should be 2999956)"). The announced byte count of
// the sample chunk, or 0.
int64_t announcedBytes(SNDFILE* file) {
    std::vector<char> log(1 << 16, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(std::string(log.data()));
    std::string line;
    while (std::getline(lines, line)) {
        const bool data = line.rfind("data :", 0) == 0, ssnd = line.rfind("SSND :", 0) == 0;
        if ((!data && !ssnd) || line.find("(should be") == std::string::npos) continue;
        const long long n = std::atoll(line.c_str() + 6);
        return n > 8 ? (ssnd ? n - 8 : n) : 0;  // an AIFF sound chunk starts with 8 bytes of offset and block size
    }
    return 0;
}

std::atomic<bool> gStdinTaken{false};

}  // namespace

AudioReader::AudioReader(const std::string& path) : path_(path), shown_(isStdStream(path) ? "standard input" : path) {
    if (path.empty()) throw UsageError("empty input path");
    if (isStdStream(path)) {
        spoolStandardInput();
        return;
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) throw ProcessingError(path + ": no such file");
    if (fs::is_directory(path, ec)) throw ProcessingError(path + ": is a directory, not an audio file");
    open(path);
    layout_ = layoutOf(file_, channels_);
}

void AudioReader::open(const std::string& path) {
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (file_ == nullptr) throw ProcessingError(shown_ + ": cannot read as audio: " + sf_strerror(nullptr));
    // A file written to a pipe may announce no length at all.
    if (info.frames >= SF_COUNT_MAX / 2 || info.frames < 0) {
        SNDFILE* unknown = file_;
        file_ = nullptr;
        spool(unknown, info);
        return;
    }
    channels_ = fileChannels_ = info.channels;
    sampleRate_ = static_cast<double>(info.samplerate);
    frames_ = static_cast<int64_t>(info.frames);
    if (channels_ <= 0 || sampleRate_ <= 0.0) {
        sf_close(file_);
        file_ = nullptr;
        throw ProcessingError(shown_ + ": audio file without channels or sample rate");
    }
    const int64_t frameBytes = static_cast<int64_t>(bytesPerSample(info.format & SF_FORMAT_SUBMASK)) * channels_;
    if (frameBytes > 0) {
        const int64_t announced = announcedBytes(file_) / frameBytes;
        if (announced > frames_) announced_ = announced;
    }
}

// Standard input may be a pipe, which cannot be rewound and whose length is
// unknown until its end; a file written to a pipe (FLAC, AU) may not know its
// length either. Such input is decoded once into a float file in the
// temporary directory, which is unlinked as soon as it is open again, so that
// nothing stays behind whatever happens next.
void AudioReader::spoolStandardInput() {
    if (gStdinTaken.exchange(true)) throw UsageError("standard input ('-') can be read only once");
#if !defined(_WIN32)
    if (::isatty(0)) throw UsageError("standard input is a terminal: pipe audio into it, or name a file");
#endif
    SF_INFO info{};
    SNDFILE* in = sf_open_fd(0, SFM_READ, &info, SF_FALSE);
    if (in == nullptr)
        throw ProcessingError("standard input: cannot read as audio: " + std::string(sf_strerror(nullptr)));
    spool(in, info);
}

void AudioReader::spool(sf_private_tag* in, const SF_INFO& info) {
    const ChannelLayout layout = layoutOf(in, info.channels);
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "qfhost-stdin-%08x.w64", static_cast<unsigned>(random()));
    const std::string spool = (fs::temp_directory_path() / name).string();
    const int slot = registerTemporary(spool);
    SF_INFO spoolInfo{};
    spoolInfo.channels = info.channels;
    spoolInfo.samplerate = info.samplerate;
    spoolInfo.format = SF_FORMAT_W64 | SF_FORMAT_FLOAT;
    SNDFILE* out = info.channels > 0 ? sf_open(spool.c_str(), SFM_WRITE, &spoolInfo) : nullptr;
    const auto fail = [&](const std::string& why) {
        sf_close(in);
        if (out != nullptr) sf_close(out);
        std::error_code ec;
        fs::remove(spool, ec);
        releaseTemporary(slot);
        throw ProcessingError(why);
    };
    if (out == nullptr) fail(spool + ": cannot hold " + shown_ + ": " + sf_strerror(nullptr));
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const sf_count_t chunk = std::max(1, 65536 / info.channels);
    std::vector<float> buffer(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(info.channels));
    int64_t total = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(in, buffer.data(), chunk);
        if (got < 0 || sf_error(in) != SF_ERR_NO_ERROR)
            fail(shown_ + ": decoding error at frame " + std::to_string(total) + ": " + sf_strerror(in));
        if (got == 0) break;
        if (sf_writef_float(out, buffer.data(), got) != got)
            fail(spool + ": cannot hold " + shown_ + ": " + sf_strerror(out));
        total += got;
    }
    sf_close(in);
    if (sf_close(out) != 0) fail(spool + ": cannot hold " + shown_);
    const std::string shown = shown_;
    try {
        open(spool);
    } catch (...) {
        std::error_code ec;
        fs::remove(spool, ec);
        releaseTemporary(slot);
        throw;
    }
    std::error_code ec;
    fs::remove(spool, ec);
    releaseTemporary(slot);
    layout_ = layout;
}

AudioReader::~AudioReader() {
    if (file_ != nullptr) sf_close(file_);
}

std::string AudioReader::position(int64_t frame) const {
    char text[96];
    std::snprintf(text, sizeof text, "frame %lld (%.3f s)", static_cast<long long>(frame),
                  static_cast<double>(frame) / sampleRate_);
    return text;
}

void AudioReader::selectChannels(const std::vector<int>& picks) {
    picks_ = picks;
    channels_ = static_cast<int>(picks.size());
    ChannelLayout picked;
    picked.fromFile = layout_.fromFile;
    for (int p : picks) picked.labels.push_back(layout_.labels[static_cast<std::size_t>(p)]);
    layout_ = picked;
}

int64_t AudioReader::read(std::vector<float>& out, int64_t count) {
    const std::size_t wanted = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_);
    if (out.size() != wanted) out.resize(wanted);
    std::vector<float>& into = picks_.empty() ? out : scratch_;
    if (!picks_.empty()) into.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(fileChannels_));
    const sf_count_t got = count > 0 ? sf_readf_float(file_, into.data(), count) : 0;
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR)
        throw ProcessingError(shown_ + ": decoding error at " + position(at_ + std::max<int64_t>(got, 0)) + ": " +
                              sf_strerror(file_));
    if (got < count && at_ + got < frames_)
        throw ProcessingError(shown_ + ": ends at " + position(at_ + got) + ", before the " + std::to_string(frames_) +
                              " frames it announces");
    at_ += got;
    if (!picks_.empty()) {
        const std::size_t from = static_cast<std::size_t>(fileChannels_), to = static_cast<std::size_t>(channels_);
        for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i)
            for (std::size_t c = 0; c < to; ++c)
                out[i * to + c] = scratch_[i * from + static_cast<std::size_t>(picks_[c])];
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got * channels_), out.end(), 0.0f);
    return static_cast<int64_t>(got);
}

void AudioReader::rewind() {
    if (sf_seek(file_, 0, SEEK_SET) < 0) throw ProcessingError(shown_ + ": cannot seek to the start");
    at_ = 0;
}

std::vector<int> parseChannelList(const std::string& text, int available) {
    const auto fail = [&](const std::string& why) { throw UsageError("--channels '" + text + "': " + why); };
    const auto number = [&](const std::string& part) {
        if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
            fail("'" + part + "' is not a channel number");
        const int n = std::atoi(part.c_str());
        if (n < 1 || n > available)
            fail("channel " + part + " is outside 1 to " + std::to_string(available) + " (the input has " +
                 channelCount(available) + ")");
        return n - 1;
    };
    std::vector<int> picks;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = part.find('-');
        if (dash == std::string::npos) {
            picks.push_back(number(part));
        } else {
            const int from = number(part.substr(0, dash)), to = number(part.substr(dash + 1));
            for (int c = from;; c += from <= to ? 1 : -1) {
                picks.push_back(c);
                if (c == to) break;
            }
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return picks;
}

std::string channelCount(int n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); }

SampleFormat parseSampleFormat(const std::string& text) {
    if (text.empty()) return SampleFormat::Auto;
    if (text == "float") return SampleFormat::Float;
    if (text == "pcm16") return SampleFormat::Pcm16;
    if (text == "pcm24") return SampleFormat::Pcm24;
    if (text == "pcm32") return SampleFormat::Pcm32;
    throw UsageError("unknown --format '" + text + "'; use one of " + formatNames());
}

const char* formatNames() { return "float, pcm16, pcm24, pcm32"; }

namespace {

// The output types by extension. `codec` is the fixed sample coding of a
// lossy type (--format does not apply), 0 for the others.
struct Container {
    const char* extension;
    int major;
    int codec;
    // libsndfile writes it to a pipe in a form that reads back whole. It
    // refuses WAV, AIFF, CAF; FLAC and MP3 written to a pipe decode short.
    bool streams;
};
const Container kContainers[] = {
    {".wav", SF_FORMAT_WAV, 0, false},
    {".rf64", SF_FORMAT_RF64, 0, false},
    {".aiff", SF_FORMAT_AIFF, 0, false},
    {".aif", SF_FORMAT_AIFF, 0, false},
    {".flac", SF_FORMAT_FLAC, 0, false},
    {".caf", SF_FORMAT_CAF, 0, false},
    {".w64", SF_FORMAT_W64, 0, false},
    {".au", SF_FORMAT_AU, 0, true},
    {".ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {".oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {".opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true},
    // MPEG Layer III by value: older libsndfile headers lack the names, and
    // such a library then fails the check in available().
    {".mp3", 0x230000, 0x0082, false},
};

bool available(const Container& c) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = c.major | (c.codec != 0 ? c.codec : SF_FORMAT_PCM_16);
    return sf_format_check(&info) != 0;
}

const Container* containerOf(const std::string& extension) {
    for (const Container& c : kContainers)
        if (extension == c.extension) return available(c) ? &c : nullptr;
    return nullptr;
}

const Container& containerOf(int major) {
    for (const Container& c : kContainers)
        if (c.major == major) return c;
    return kContainers[0];
}

int subtypeFor(const Container& c, SampleFormat format, const std::string& name) {
    if (c.codec != 0) {
        if (format != SampleFormat::Auto)
            throw UsageError(name + ": --format does not apply to " + c.extension +
                             ", a lossy type with its own coding");
        return c.codec;
    }
    switch (format) {
        case SampleFormat::Auto: return c.major == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
        case SampleFormat::Float: break;
        case SampleFormat::Pcm16: return SF_FORMAT_PCM_16;
        case SampleFormat::Pcm24: return SF_FORMAT_PCM_24;
        case SampleFormat::Pcm32:
            if (c.major == SF_FORMAT_FLAC)
                throw UsageError(name + ": FLAC holds at most 24-bit samples; use --format pcm16 or pcm24");
            return SF_FORMAT_PCM_32;
    }
    if (c.major == SF_FORMAT_FLAC)
        throw UsageError(name + ": FLAC holds at most 24-bit samples; use --format pcm16 or pcm24");
    return SF_FORMAT_FLOAT;
}

const char* sampleText(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_16: return "16-bit";
        case SF_FORMAT_PCM_24: return "24-bit";
        case SF_FORMAT_PCM_32: return "32-bit";
        case SF_FORMAT_FLOAT: return "float";
        default: return "lossy";
    }
}

}  // namespace

std::string extensionList() {
    std::string list;
    for (const Container& c : kContainers)
        if (available(c)) list += (list.empty() ? "" : ", ") + std::string(c.extension);
    return list;
}

AudioWriter::AudioWriter(const OutputTarget& target, const WriteOptions& how)
    : target_(target), channels_(how.channels), noClobber_(how.noClobber) {
    try {
        open(how);
    } catch (...) {
        release();
        throw;
    }
}

AudioWriter::AudioWriter(const std::string& path, int channels, double sampleRate, SampleFormat format, int64_t frames)
    : target_(resolveOutput(path)), channels_(channels) {
    WriteOptions how;
    how.channels = channels;
    how.sampleRate = sampleRate;
    how.format = format;
    how.frames = frames;
    try {
        open(how);
    } catch (...) {
        release();
        throw;
    }
}

void AudioWriter::open(const WriteOptions& how) {
    const std::string& name = target_.name;
    names_ = how.names;
    overs_.assign(static_cast<std::size_t>(channels_), Overs{});
    // The type: the name's extension, or --type for "-" and names without one.
    std::string extension = target_.kind == OutputTarget::Kind::Stdout ? std::string()
                                                                       : lower(fs::path(name).extension().string());
    if (extension.empty() && !how.type.empty())
        extension = "." + lower(how.type.front() == '.' ? how.type.substr(1) : how.type);
    const Container* container = nullptr;
    if (!extension.empty()) {
        container = containerOf(extension);
        if (container == nullptr)
            throw UsageError(name + ": unknown file type '" + extension + "'; use one of " + extensionList() +
                             (how.type.empty() || target_.kind != OutputTarget::Kind::Stdout
                                  ? ""
                                  : " (for --type without the dot)"));
    } else if (target_.kind == OutputTarget::Kind::File) {
        container = &kContainers[0];  // no extension: WAV
    }
    if (container != nullptr) subtypeFor(*container, how.format, name);  // usage errors before anything is opened

#if !defined(_WIN32)
    bool seekable = true;
    if (target_.kind == OutputTarget::Kind::Stdout) {
        if (::isatty(1)) throw UsageError("standard output is a terminal: redirect it, or give -o FILE");
        fd_ = 1;
    } else if (target_.kind == OutputTarget::Kind::Special) {
        // A FIFO blocks here until its reader opens it, as it would for sox.
        fd_ = ::open(target_.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw ProcessingError(name + ": cannot write: " + std::strerror(errno));
        if (::isatty(fd_)) throw UsageError(name + ": is a terminal: redirect the output, or give a file");
    } else {
        temporary_ = temporaryBeside(target_.path);
        slot_ = registerTemporary(temporary_);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            // Not ours (a name another run took, however unlikely): never removed.
            const std::string why = std::strerror(errno);
            releaseTemporary(slot_);
            slot_ = -1;
            temporary_.clear();
            throw ProcessingError(name + ": cannot write: " + why);
        }
        // A replaced file keeps its permissions.
        struct stat old {};
        if (target_.exists && ::stat(target_.path.c_str(), &old) == 0) (void)::fchmod(fd_, old.st_mode & 07777);
    }
    if (target_.kind != OutputTarget::Kind::File) seekable = ::lseek(fd_, 0, SEEK_CUR) != -1;
    // "-" is AU, whatever standard output is, so that a command line means
    // the same with a pipe or a redirection; a special file without an
    // extension is WAV where it can seek (a device), else AU.
    if (container == nullptr)
        container = seekable && target_.kind != OutputTarget::Kind::Stdout ? &kContainers[0]
                                                                           : &containerOf(SF_FORMAT_AU);
    if (!seekable && !container->streams)
        throw ProcessingError(name + ": " + std::string(container->extension + 1) +
                              " cannot be written to a pipe (libsndfile needs to seek); use .au or .ogg" +
                              (target_.kind == OutputTarget::Kind::Stdout ? " with --type" : ""));
#else
    if (target_.kind == OutputTarget::Kind::Stdout) throw UsageError("-o - needs a POSIX system");
    if (container == nullptr) container = &kContainers[0];
#endif
    int major = container->major;
    const int subtype = subtypeFor(*container, how.format, name);
    // An hour of 8 float channels is 5.5 GB: more than a WAV header counts.
    const int64_t sampleBytes = std::max(1, bytesPerSample(subtype));
    constexpr int64_t kWavDataLimit = 0xFFFFFFFFll - (1 << 20);  // leaves room for the header chunks
    if (major == SF_FORMAT_WAV && how.frames * channels_ * sampleBytes > kWavDataLimit) major = SF_FORMAT_RF64;
    std::vector<int> positions = how.positions;
    // The speaker mask needs WAVE_FORMAT_EXTENSIBLE. libsndfile cannot write
    // a mask that leaves some channels without a speaker, nor channels out of
    // the mask's order: such files (LI and RI among the channels, or C after
    // LS) keep the plain header, as a wrong mask would mislabel them.
    const bool riff = major == SF_FORMAT_WAV || major == SF_FORMAT_RF64;
    const bool placed = static_cast<int>(positions.size()) == channels_ &&
                        std::none_of(positions.begin(), positions.end(),
                                     [](int p) { return p == SF_CHANNEL_MAP_INVALID; }) &&
                        (!riff || inMaskOrder(positions));
    if (major == SF_FORMAT_WAV && placed) major = SF_FORMAT_WAVEX;
    SF_INFO info{};
    info.channels = channels_;
    info.samplerate = static_cast<int>(how.sampleRate + 0.5);
    info.format = major | subtype;
    if (!sf_format_check(&info))
        throw UsageError(name + ": a " + std::string(container->extension) + " file cannot hold " +
                         std::to_string(channels_) + (channels_ == 1 ? " channel" : " channels") +
                         (container->codec != 0 ? std::string()
                                                : std::string(" of ") + sampleText(subtype) + " samples") +
                         " at " + std::to_string(info.samplerate) + " Hz");
#if !defined(_WIN32)
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
#if defined(__linux__)
    // The file's blocks reserved up front (its size unchanged): write-back
    // then fills blocks that exist instead of allocating as it goes.
    if (target_.kind == OutputTarget::Kind::File && how.frames > 0)
        (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(how.frames * channels_ * sampleBytes + 4096));
#endif
#else
    temporary_ = temporaryBeside(target_.path);
    slot_ = registerTemporary(temporary_);
    file_ = sf_open(temporary_.c_str(), SFM_WRITE, &info);
#endif
    if (file_ == nullptr) throw ProcessingError(name + ": cannot write: " + sf_strerror(nullptr));
    if (placed)
        sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, positions.data(), static_cast<int>(positions.size() * sizeof(int)));
    // Integer formats: clip instead of wrapping a sample beyond full scale.
    // Float files keep every value as it is, and go without the optional PEAK
    // chunk, whose per-sample bookkeeping costs more than the plug-ins do.
    clips_ = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
    if (clips_) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    else if (subtype == SF_FORMAT_FLOAT) sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sampleText_ = sampleText(subtype);
}

AudioWriter::~AudioWriter() { release(); }

void AudioWriter::release() {
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
#if !defined(_WIN32)
    if (fd_ > 1) ::close(fd_);
#endif
    fd_ = -1;
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        temporary_.clear();
    }
    releaseTemporary(slot_);
    slot_ = -1;
}

void AudioWriter::write(const float* interleaved, int64_t count) {
    if (count <= 0) return;
    const std::size_t ch = static_cast<std::size_t>(channels_);
    for (std::size_t c = 0; c < ch; ++c) {
        float peak = overs_[c].peak;
        int64_t over = 0;
        for (int64_t i = 0; i < count; ++i) {
            const float a = std::fabs(interleaved[static_cast<std::size_t>(i) * ch + c]);
            peak = a > peak ? a : peak;
            over += a > 1.0f ? 1 : 0;
        }
        overs_[c].peak = peak;
        overs_[c].over += over;
    }
    if (sf_writef_float(file_, interleaved, count) != count)
        throw ProcessingError(target_.name + ": write error: " + sf_strerror(file_));
    if (target_.kind == OutputTarget::Kind::File) writeBack();
}

// The file must be on disk before it replaces the old one (commit syncs it),
// but a sync of the whole file at the end waits for all of it. So write-back
// starts while the file streams: every 8 MB the kernel is asked to start
// writing the new range (without waiting for it), and the final sync waits
// only for what the disk has not caught up with. Waiting for each previous
// range as well measured slower on a disk-backed ext4 directory. This runs on
// the writing thread, beside the plug-in's.
void AudioWriter::writeBack() {
#if !defined(_WIN32)
    constexpr int64_t kChunk = int64_t{8} << 20;
    const int64_t end = static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR));
    if (end < 0 || end - flushedTo_ < kChunk) return;
#if defined(__linux__)
    (void)::sync_file_range(fd_, flushedTo_, end - flushedTo_, SYNC_FILE_RANGE_WRITE);
#else
    // Elsewhere a data sync of what is written so far, every 8 MB, on this
    // thread: the same guarantee, with the waiting spread over the run.
    (void)::fsync(fd_);
#endif
    flushedTo_ = end;
#endif
}

void AudioWriter::commit() {
    if (file_ == nullptr) return;
    if (target_.kind == OutputTarget::Kind::File) sf_write_sync(file_);  // on disk before it replaces anything
    const int status = sf_close(file_);
    file_ = nullptr;
#if !defined(_WIN32)
    int closed = 0;
    if (fd_ > 1) closed = ::close(fd_);
    fd_ = -1;
    if (status != 0 || closed != 0) throw ProcessingError(target_.name + ": cannot finish writing");
#else
    if (status != 0) throw ProcessingError(target_.name + ": cannot finish writing");
#endif
    if (target_.kind == OutputTarget::Kind::File) {
        const std::string temporary = temporary_;
        temporary_.clear();
        moveIntoPlace(temporary, target_.path, noClobber_);
        releaseTemporary(slot_);
        slot_ = -1;
    }
}

void AudioWriter::reportOvers() const {
    for (std::size_t c = 0; c < overs_.size(); ++c) {
        if (overs_[c].over == 0) continue;
        const std::string channel = c < names_.size() ? names_[c] : "channel " + std::to_string(c + 1);
        const int64_t n = overs_[c].over;
        std::fprintf(stderr, "qfhost: %s: %s peaks at %+.1f dBFS, %lld %s over full scale%s\n", target_.name.c_str(),
                     channel.c_str(), 20.0 * std::log10(static_cast<double>(overs_[c].peak)), static_cast<long long>(n),
                     n == 1 ? "sample" : "samples",
                     clips_ ? (std::string(", clipped in the ") + sampleText_ + " file").c_str() : "");
    }
}

void writeTextFile(const OutputTarget& target, const std::string& text, bool noClobber) {
    if (target.kind == OutputTarget::Kind::Stdout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0) throw ProcessingError("standard output: write error");
        return;
    }
    if (target.kind == OutputTarget::Kind::Special) {
        std::ofstream out(target.path, std::ios::binary);
        out << text;
        out.close();
        if (!out) throw ProcessingError(target.name + ": cannot write");
        return;
    }
    const std::string temporary = temporaryBeside(target.path);
    const int slot = registerTemporary(temporary);
    bool ok = false, created = true;
#if !defined(_WIN32)
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
    if (fd >= 0) {
        ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
    }
#else
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
        out.close();
        ok = static_cast<bool>(out);
    }
#endif
    if (!ok) {
        std::error_code ec;
        if (created) fs::remove(temporary, ec);
        releaseTemporary(slot);
        throw ProcessingError(target.name + ": cannot write");
    }
    try {
        moveIntoPlace(temporary, target.path, noClobber);
    } catch (...) {
        releaseTemporary(slot);
        throw;
    }
    releaseTemporary(slot);
}

void writeTextFile(const std::string& path, const std::string& text) { writeTextFile(resolveOutput(path), text); }

std::string readTextFile(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw ProcessingError(path + ": is a directory");
    if (!fs::exists(path, ec)) throw ProcessingError(path + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ProcessingError(path + ": cannot read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quillfen::cli
