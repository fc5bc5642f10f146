#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace quillfen::cli {

namespace fs = std::filesystem;

AudioReader::AudioReader(const std::string& path) : path_(path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw ProcessingError(path + ": no such file");
    if (fs::is_directory(path, ec)) throw ProcessingError(path + ": is a directory, not an audio file");
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (file_ == nullptr) throw ProcessingError(path + ": cannot read as audio: " + sf_strerror(nullptr));
    channels_ = info.channels;
    sampleRate_ = static_cast<double>(info.samplerate);
    frames_ = static_cast<int64_t>(info.frames);
    if (channels_ <= 0 || sampleRate_ <= 0.0) {
        sf_close(file_);
        file_ = nullptr;
        throw ProcessingError(path + ": audio file without channels or sample rate");
    }
    layout_ = layoutOf(file_, channels_);
}

AudioReader::~AudioReader() {
    if (file_ != nullptr) sf_close(file_);
}

int64_t AudioReader::read(std::vector<float>& out, int64_t count) {
    const std::size_t wanted = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_);
    if (out.size() != wanted) out.resize(wanted);
    const sf_count_t got = sf_readf_float(file_, out.data(), count);
    if (got < 0) throw ProcessingError(path_ + ": read error: " + sf_strerror(file_));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got * channels_), out.end(), 0.0f);
    return static_cast<int64_t>(got);
}

void AudioReader::rewind() {
    if (sf_seek(file_, 0, SEEK_SET) < 0) throw ProcessingError(path_ + ": cannot seek to the start");
}

SampleFormat parseSampleFormat(const std::string& text) {
    if (text == "float") return SampleFormat::Float;
    if (text == "pcm16") return SampleFormat::Pcm16;
    if (text == "pcm24") return SampleFormat::Pcm24;
    if (text == "pcm32") return SampleFormat::Pcm32;
    throw UsageError("unknown --format '" + text + "'; use one of " + formatNames());
}

const char* formatNames() { return "float, pcm16, pcm24, pcm32"; }

namespace {

// A name beside the target that no other run picks: same directory, so the
// final rename stays on one file system.
std::string temporaryBeside(const std::string& path) {
    std::random_device random;
    const fs::path target(path);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".part%08x", static_cast<unsigned>(random()));
    return (target.parent_path() / ("." + target.filename().string() + suffix)).string();
}

void renameOnto(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        fs::remove(from, ec);
        throw ProcessingError(to + ": cannot move the finished file into place");
    }
}

int containerFor(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF;
    if (ext == ".flac") return SF_FORMAT_FLAC;
    return SF_FORMAT_WAV;
}

}  // namespace

AudioWriter::AudioWriter(const std::string& path, int channels, double sampleRate, SampleFormat format, int64_t frames)
    : path_(path), channels_(channels) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec)) throw ProcessingError(path + ": directory does not exist");
    if (fs::is_directory(path, ec)) throw ProcessingError(path + ": is a directory");
    int container = containerFor(path);
    int subtype = SF_FORMAT_FLOAT;
    switch (format) {
        case SampleFormat::Float: subtype = SF_FORMAT_FLOAT; break;
        case SampleFormat::Pcm16: subtype = SF_FORMAT_PCM_16; break;
        case SampleFormat::Pcm24: subtype = SF_FORMAT_PCM_24; break;
        case SampleFormat::Pcm32: subtype = SF_FORMAT_PCM_32; break;
    }
    if (container == SF_FORMAT_FLAC && (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_PCM_32))
        throw UsageError(path + ": FLAC holds at most 24-bit samples; use --format pcm16 or pcm24");
    // An hour of 8 float channels is 5.5 GB: more than a WAV header counts.
    const int64_t bytesPerSample = subtype == SF_FORMAT_PCM_16 ? 2 : subtype == SF_FORMAT_PCM_24 ? 3 : 4;
    constexpr int64_t kWavDataLimit = 0xFFFFFFFFll - (1 << 20);  // leaves room for the header chunks
    if (container == SF_FORMAT_WAV && frames * channels * bytesPerSample > kWavDataLimit) container = SF_FORMAT_RF64;
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = static_cast<int>(sampleRate + 0.5);
    info.format = container | subtype;
    if (!sf_format_check(&info)) throw UsageError(path + ": this file type cannot hold " + std::to_string(channels) + " channels in that format");
    temporary_ = temporaryBeside(path);
    file_ = sf_open(temporary_.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) throw ProcessingError(path + ": cannot write: " + sf_strerror(nullptr));
    // Integer formats: clip instead of wrapping a sample beyond full scale.
    // Float files keep every value as it is, and go without the optional PEAK
    // chunk, whose per-sample bookkeeping costs more than the plug-ins do.
    if (subtype != SF_FORMAT_FLOAT) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    else sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioWriter::~AudioWriter() {
    if (file_ != nullptr) {
        sf_close(file_);
        std::error_code ec;
        fs::remove(temporary_, ec);
    }
}

void AudioWriter::write(const float* interleaved, int64_t count) {
    if (count <= 0) return;
    if (sf_writef_float(file_, interleaved, count) != count) throw ProcessingError(path_ + ": write error: " + sf_strerror(file_));
}

void AudioWriter::commit() {
    if (file_ == nullptr) return;
    sf_write_sync(file_);
    const int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        throw ProcessingError(path_ + ": cannot finish writing");
    }
    renameOnto(temporary_, path_);
}

void writeTextFile(const std::string& path, const std::string& text) {
    const std::string temporary = temporaryBeside(path);
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            throw ProcessingError(path + ": cannot write");
        }
    }
    renameOnto(temporary, path);
}

std::string readTextFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw ProcessingError(path + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ProcessingError(path + ": cannot read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quillfen::cli
