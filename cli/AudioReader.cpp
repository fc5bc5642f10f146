// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioReader.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "Containers.h"
#include "Errors.h"
#include "Resampler.h"
#include "SafeFiles.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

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

constexpr int64_t kDefaultChunk = 4096;  // file frames read at a time for the resampler

int openForReading(const std::string& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw ProcessingError(path + ": cannot open: " + std::strerror(errno));
    return fd;
}

// Copies everything `from` gives until its end into a new file in the
// temporary directory, unlinked at once, and returns that file's descriptor
// at its start; `bytes` is set to the bytes copied. Closes `from` unless it
// is standard input.
int spoolBytes(int from, const std::string& shown, int64_t& bytes) {
    const std::string directory = temporaryDirectory();
    std::string name = (fs::path(directory) / "qfhost-stdin-XXXXXX").string();
    const int copy = ::mkstemp(name.data());
    const int openError = errno;
    if (copy >= 0) {
        const int slot = registerTemporary(name);
        temporaryCreated();
        ::unlink(name.c_str());
        releaseTemporary(slot);
    }
    const auto fail = [&](const std::string& why) {
        if (copy >= 0) ::close(copy);
        if (from != 0) ::close(from);
        return ProcessingError(shown + ": " + why);
    };
    if (copy < 0) throw fail("cannot make a temporary copy in " + directory + ": " + std::strerror(openError));
    std::vector<char> buffer(1 << 16);
    bytes = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fail(std::string("read error: ") + std::strerror(errno));
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(copy, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) throw fail("cannot hold a temporary copy: " + std::string(std::strerror(errno)));
            done += put;
        }
        bytes += got;
    }
    if (from != 0) ::close(from);
    ::lseek(copy, 0, SEEK_SET);
    return copy;
}

}  // namespace

AudioReader::AudioReader(const std::string& path, const ReadOptions& how)
    : path_(path), shown_(isStdStream(path) ? "standard input" : path) {
    if (path.empty()) throw UsageError("empty input path");
    if (isStdStream(path)) {
        if (gStdinTaken.exchange(true)) throw UsageError("standard input ('-') can be read only once");
#if !defined(_WIN32)
        if (::isatty(0)) throw UsageError("standard input is a terminal: pipe audio into it, or name a file");
#endif
        openStream(0, how.raw);
    } else {
        std::error_code ec;
        if (!fs::exists(path, ec)) throw ProcessingError(path + ": no such file");
        if (fs::is_directory(path, ec)) throw ProcessingError(path + ": is a directory, not an audio file");
        if (fs::is_regular_file(path, ec)) {
            if (fs::file_size(path, ec) == 0 && !ec) throw ProcessingError(path + ": empty file (0 bytes)");
            open(path, how.raw);
        } else {
            openStream(openForReading(path), how.raw);
        }
    }
    // A constructor that throws runs no destructor: the file is closed here.
    try {
        if (layout_.labels.empty()) layout_ = layoutOf(file_, channels_);
        pick(how.segment);
    } catch (...) {
        sf_close(file_);
        file_ = nullptr;
        throw;
    }
}

namespace {

// libsndfile's SF_INFO for opening a file: raw samples need rate, channels
// and coding given; anything else is read from its header.
SF_INFO infoFor(const RawSpec& raw) {
    SF_INFO info{};
    if (raw.format != 0) {
        info.samplerate = raw.rate;
        info.channels = raw.channels;
        info.format = raw.format;
    }
    return info;
}

}  // namespace

void AudioReader::open(const std::string& path, const RawSpec& raw) {
    SF_INFO info = infoFor(raw);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw ProcessingError(shown_ + ": not an audio file libsndfile reads: " + sf_strerror(nullptr));
    adopt(file, info);
}

// A pipe or FIFO cannot seek, and the decoders of most types need to (FLAC
// loses sync, WAV and CAF look for chunks): its bytes go as they come into
// a temporary file, unlinked as soon as it is open, which libsndfile then
// reads as a file.
void AudioReader::openStream(int fd, const RawSpec& raw) {
    int64_t bytes = 0;
    const int copy = spoolBytes(fd, shown_, bytes);
    if (bytes == 0) {
        ::close(copy);
        throw ProcessingError(shown_ + ": empty (0 bytes)");
    }
    SF_INFO info = infoFor(raw);
    SNDFILE* file = sf_open_fd(copy, SFM_READ, &info, SF_TRUE);  // closes `copy` when it fails too
    if (file == nullptr)
        throw ProcessingError(shown_ + ": not an audio file libsndfile reads: " + sf_strerror(nullptr));
    adopt(file, info);
}

void AudioReader::adopt(SNDFILE* file, const SF_INFO& info) {
    // A file written to a pipe may announce no length at all.
    if (info.frames >= SF_COUNT_MAX / 2 || info.frames < 0) {
        spool(file, info);
        return;
    }
    file_ = file;
    channels_ = fileChannels_ = info.channels;
    sampleRate_ = fileRate_ = static_cast<double>(info.samplerate);
    frames_ = stretch_ = static_cast<int64_t>(info.frames);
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

// --start and --duration: the stretch of the file read, seeked to.
void AudioReader::pick(const Segment& segment) {
    if (segment.empty()) return;
    const Stretch s = stretchOf(segment, fileRate_, frames_, shown_);
    first_ = s.first;
    frames_ = stretch_ = s.frames;
    rewind();
}

// A file that announces no length (FLAC or AU another program wrote to a
// pipe) is decoded once into a float file in the temporary directory, which
// is unlinked as soon as it is open again, so that nothing stays behind
// whatever happens next.
void AudioReader::spool(sf_private_tag* in, const SF_INFO& info) {
    const ChannelLayout layout = layoutOf(in, info.channels);
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "qfhost-stdin-%08x.w64", static_cast<unsigned>(random()));
    const std::string spool = (fs::path(temporaryDirectory()) / name).string();
    const int slot = registerTemporary(spool);
    SF_INFO spoolInfo{};
    spoolInfo.channels = info.channels;
    spoolInfo.samplerate = info.samplerate;
    spoolInfo.format = SF_FORMAT_W64 | SF_FORMAT_FLOAT;
    SNDFILE* out = info.channels > 0 ? sf_open(spool.c_str(), SFM_WRITE, &spoolInfo) : nullptr;
    temporaryCreated();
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
    try {
        open(spool, RawSpec{});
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
    std::snprintf(text, sizeof text, "frame %lld (%.3f s)", static_cast<long long>(first_ + frame),
                  static_cast<double>(first_ + frame) / fileRate_);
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

void AudioReader::resampleTo(double rate) {
    if (rate == fileRate_) return;
    resampler_ = std::make_unique<Resampler>(channels_, fileRate_, rate);
    sampleRate_ = rate;
    frames_ = Resampler::lengthOf(stretch_, fileRate_, rate);
    rewind();
}

int64_t AudioReader::read(std::vector<float>& out, int64_t count) {
    return resampler_ ? readResampled(out, count) : readFile(out, count);
}

// Up to `count` frames of the stretch, straight from the file.
int64_t AudioReader::readFile(std::vector<float>& out, int64_t count) {
    const std::size_t wanted = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_);
    if (out.size() != wanted) out.resize(wanted);
    std::vector<float>& into = picks_.empty() ? out : scratch_;
    if (!picks_.empty()) into.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(fileChannels_));
    const int64_t ask = std::min(count, stretch_ - at_);
    const sf_count_t got = ask > 0 ? sf_readf_float(file_, into.data(), ask) : 0;
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR)
        throw ProcessingError(shown_ + ": decoding error at " + position(at_ + std::max<int64_t>(got, 0)) + ": " +
                              sf_strerror(file_));
    if (got < ask)
        throw ProcessingError(shown_ + ": ends at " + position(at_ + got) + ", before the " +
                              std::to_string(first_ + stretch_) + " frames it announces");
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

// Up to `count` converted frames: file blocks go through the resampler until
// it has given them, or, once the file has ended and the resampler is
// drained, silence up to the converted length.
int64_t AudioReader::readResampled(std::vector<float>& out, int64_t count) {
    const std::size_t width = static_cast<std::size_t>(channels_);
    out.resize(static_cast<std::size_t>(count) * width);
    const int64_t wanted = std::min(count, frames_ - made_);
    int64_t made = 0;
    while (made < wanted && !drained_) {
        if (pendingAt_ == pendingEnd_ && at_ < stretch_) {
            pendingEnd_ = readFile(pending_, kDefaultChunk);
            pendingAt_ = 0;
        }
        const bool ended = pendingAt_ == pendingEnd_;
        std::size_t used = 0;
        const std::size_t n = resampler_->process(ended
                                                      ? nullptr
                                                      : pending_.data() + static_cast<std::size_t>(pendingAt_) * width,
                                                  static_cast<std::size_t>(pendingEnd_ - pendingAt_), used,
                                                  out.data() + static_cast<std::size_t>(made) * width,
                                                  static_cast<std::size_t>(wanted - made));
        pendingAt_ += static_cast<int64_t>(used);
        made += static_cast<int64_t>(n);
        drained_ = ended && n == 0;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(made) * channels_, out.end(), 0.0f);
    made = std::max<int64_t>(wanted, 0);  // a drained resampler short of the length ends in silence
    made_ += made;
    return made;
}

void AudioReader::rewind() {
    if (sf_seek(file_, first_, SEEK_SET) < 0) throw ProcessingError(shown_ + ": cannot seek to the start");
    at_ = 0;
    if (resampler_) resampler_->clear();
    pendingAt_ = pendingEnd_ = made_ = 0;
    drained_ = false;
}

}  // namespace quillfen::cli
