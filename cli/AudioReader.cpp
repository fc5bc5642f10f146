#include "AudioReader.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "Containers.h"
#include "Errors.h"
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
    const std::string spool = (fs::path(temporaryDirectory()) / name).string();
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

}  // namespace quillfen::cli
