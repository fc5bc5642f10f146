// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "ChannelLayout.h"
#include "Dither.h"
#include "Errors.h"
#include "Loudness.h"
#include "Output.h"
#include "Overs.h"
#include "Lowercase.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

#if defined(__linux__)
// Whether the open file `fd` lies on a tmpfs (/dev/shm, often /tmp).
bool inMemory(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}
#endif

// The speaker mask needs WAVE_FORMAT_EXTENSIBLE. libsndfile cannot write
// a mask that leaves some channels without a speaker, nor channels out of
// the mask's order: such files (LI and RI among the channels, or C after
// LS) keep the plain header, as a wrong mask would mislabel them.
bool writesChannelMap(int major, const std::vector<int>& positions, int channels) {
    const bool riff = major == SF_FORMAT_WAV || major == SF_FORMAT_RF64;
    return static_cast<int>(positions.size()) == channels &&
           std::none_of(positions.begin(), positions.end(), [](int p) { return p == SF_CHANNEL_MAP_INVALID; }) &&
           (!riff || inMaskOrder(positions));
}

// A file with no channel names or positions, replacing one of its name.
WriteOptions plainFile(int channels, double sampleRate, SampleFormat format, int64_t frames) {
    WriteOptions how;
    how.channels = channels;
    how.sampleRate = sampleRate;
    how.format = format;
    how.frames = frames;
    return how;
}

}  // namespace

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
    : AudioWriter(resolveOutput(path), plainFile(channels, sampleRate, format, frames)) {}

void AudioWriter::open(const WriteOptions& how) {
    names_ = how.names;
    overs_.assign(static_cast<std::size_t>(channels_), Overs{});
    const Container* named = namedContainer(how);
    if (named != nullptr) subtypeFor(*named, how.format, target_.name);  // usage errors before anything is opened
    const Container& container = openDestination(named);
    const int subtype = subtypeFor(container, how.format, target_.name);
    const int64_t sampleBytes = std::max(1, bytesPerSample(subtype));
    bool placed = false;
    SF_INFO info = fileInfo(container, subtype, sampleBytes, how, placed);
    openFile(info, how.frames, sampleBytes);
    std::vector<int> positions = how.positions;
    if (placed)
        sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, positions.data(), static_cast<int>(positions.size() * sizeof(int)));
    unmapped_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 && !placed;
    // Integer formats: clip instead of wrapping a sample beyond full scale.
    // With clipping on, libsndfile scales float to 16 bits by 32768 (without
    // it by 32767) and to 24 and 32 bits by 2^31, so a value that is a whole
    // number of steps is written exactly: the dither's output, or a 16-bit
    // input passed through. Float files keep every value as it is, and go
    // without the optional PEAK chunk, whose per-sample bookkeeping costs more
    // than the plug-ins do.
    clips_ = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
    if (clips_) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    else if (subtype == SF_FORMAT_FLOAT) sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sampleText_ = sampleText(subtype);
    if (subtype == SF_FORMAT_PCM_16) dither_ = std::make_unique<Dither>(channels_, how.firstChannel, how.dither);
    ceiling_ = how.truePeakCeiling;
    if (clips_ && !ceiling_) ceiling_ = 0.0;
    if (ceiling_) truePeak_ = std::make_unique<TruePeakMeter>(channels_, how.sampleRate);
}

// The type: the name's extension, or --type for "-" and names without one;
// a regular file without either is WAV. nullptr: the destination decides.
const Container* AudioWriter::namedContainer(const WriteOptions& how) const {
    const std::string& name = target_.name;
    std::string extension = target_.kind == OutputTarget::Kind::Stdout ? std::string()
                                                                       : lower(fs::path(name).extension().string());
    if (extension.empty() && !how.type.empty()) {
        extension = lower(how.type);
        if (extension.front() != '.') extension.insert(extension.begin(), '.');
    }
    if (extension.empty()) return target_.kind == OutputTarget::Kind::File ? &wavContainer() : nullptr;
    const Container* container = containerOf(extension);
    if (container == nullptr)
        throw UsageError(name + ": unknown file type '" + extension + "'; use one of " + extensionList() +
                         (how.type.empty() || target_.kind != OutputTarget::Kind::Stdout
                              ? ""
                              : " (for --type without the dot)"));
    return container;
}

#if !defined(_WIN32)
// Opens what the samples go to: standard output, the special file itself,
// or a new temporary file beside a regular target.
void AudioWriter::openDescriptor() {
    const std::string& name = target_.name;
    if (target_.kind == OutputTarget::Kind::Stdout) {
        if (::isatty(1)) throw UsageError("standard output is a terminal: redirect it, or give -o FILE");
        fd_ = 1;
    } else if (target_.kind == OutputTarget::Kind::Special) {
        // A FIFO waits here until its reader opens it, as it would for sox,
        // and says so once when no reader is there yet.
        if (target_.fifo) {
            fd_ = ::open(target_.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0 && errno == ENXIO)
                std::fprintf(stderr, "%swaiting for a reader on FIFO %s\n", messagePrefix().c_str(), name.c_str());
            if (fd_ >= 0) (void)::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        }
        if (fd_ < 0) fd_ = ::open(target_.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw ProcessingError(name + ": cannot write: " + std::strerror(errno));
        if (::isatty(fd_)) throw UsageError(name + ": is a terminal: redirect the output, or give a file");
    } else {
        temporary_ = temporaryBeside(target_.path);
        slot_ = registerTemporary(temporary_);
        fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // read: clearChannelMask()
        temporaryCreated();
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
}
#endif

// Opens the destination (on POSIX systems) and settles the type of one that
// the name leaves open.
const Container& AudioWriter::openDestination(const Container* container) {
#if !defined(_WIN32)
    // A FIFO's type is settled before the open that waits for its reader.
    if (target_.kind == OutputTarget::Kind::Special && !target_.seekable) (void)settleType(container, false);
    openDescriptor();
    bool seekable = true;
    if (target_.kind != OutputTarget::Kind::File) seekable = ::lseek(fd_, 0, SEEK_CUR) != -1;
    return settleType(container, seekable);
#else
    if (target_.kind == OutputTarget::Kind::Stdout) throw UsageError("-o - needs a POSIX system");
    if (container == nullptr) container = &wavContainer();
#endif
    return *container;
}

#if !defined(_WIN32)
// "-" is AU, whatever standard output is, so that a command line means the
// same with a pipe or a redirection; a special file without an extension is
// WAV where it can seek (a device), else AU. A type that needs to seek is
// refused where the destination cannot.
const Container& AudioWriter::settleType(const Container* container, bool seekable) const {
    if (container == nullptr)
        container = seekable && target_.kind != OutputTarget::Kind::Stdout ? &wavContainer()
                                                                           : &containerOf(SF_FORMAT_AU);
    if (!seekable && !container->streams)
        throw ProcessingError(target_.name + ": " + std::string(container->extension + 1) +
                              " cannot be written to a pipe (libsndfile needs to seek); use .au or .ogg" +
                              (target_.kind == OutputTarget::Kind::Stdout ? " with --type" : ""));
    return *container;
}
#endif

// The file's type, coding, channels and rate; `placed` tells whether its
// channel map is written. Throws UsageError when the type cannot hold them.
SF_INFO AudioWriter::fileInfo(const Container& container, int subtype, int64_t sampleBytes, const WriteOptions& how,
                              bool& placed) const {
    int major = container.major;
    // An hour of 8 float channels is 5.5 GB: more than a WAV header counts.
    constexpr int64_t kWavDataLimit = 0xFFFFFFFFll - (1 << 20);  // leaves room for the header chunks
    if (major == SF_FORMAT_WAV && how.frames * channels_ * sampleBytes > kWavDataLimit) major = SF_FORMAT_RF64;
    placed = writesChannelMap(major, how.positions, channels_);
    if (major == SF_FORMAT_WAV && placed) major = SF_FORMAT_WAVEX;
    SF_INFO info{};
    info.channels = channels_;
    info.samplerate = static_cast<int>(how.sampleRate + 0.5);
    info.format = major | subtype;
    if (!sf_format_check(&info))
        throw UsageError(target_.name + ": a " + std::string(container.extension) + " file cannot hold " +
                         std::to_string(channels_) + (channels_ == 1 ? " channel" : " channels") +
                         (container.codec != 0 ? std::string()
                                               : std::string(" of ") + sampleText(subtype) + " samples") +
                         " at " + std::to_string(info.samplerate) + " Hz");
    return info;
}

// libsndfile's file on the destination, for `frames` frames to come.
void AudioWriter::openFile(SF_INFO& info, int64_t frames, int64_t sampleBytes) {
#if !defined(_WIN32)
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
#if defined(__linux__)
    // The file's blocks reserved up front (its size unchanged): write-back
    // then fills blocks that exist instead of allocating as it goes. Not in
    // memory: a tmpfs has no blocks to place, and reserving there only
    // zeroes every page before the first sample (a third of a second for
    // 576 MB, half of a 10-minute render to five channels).
    if (target_.kind == OutputTarget::Kind::File && frames > 0 && !inMemory(fd_))
        (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(frames * channels_ * sampleBytes + 4096));
#else
    (void)frames, (void)sampleBytes;
#endif
#else
    (void)frames, (void)sampleBytes;
    temporary_ = temporaryBeside(target_.path);
    slot_ = registerTemporary(temporary_);
    file_ = sf_open(temporary_.c_str(), SFM_WRITE, &info);
    temporaryCreated();
#endif
    if (file_ == nullptr) throw ProcessingError(target_.name + ": cannot write: " + sf_strerror(nullptr));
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
    put(interleaved, count, countOvers(interleaved, count));
}

void AudioWriter::write(const float* interleaved, int64_t count, const float* peaks, const int64_t* overs) {
    if (count <= 0) return;
    put(interleaved, count, addOvers(peaks, overs));
}

void AudioWriter::put(const float* interleaved, int64_t count, bool over) {
    const float* samples = asWritten(interleaved, count, over);
    if (truePeak_) measureTruePeak(samples, count);
    if (sf_writef_float(file_, samples, count) != count)
        throw ProcessingError(target_.name + ": write error: " + sf_strerror(file_));
    if (target_.kind == OutputTarget::Kind::File) writeBack();
}

// Blocks whose samples all stay 12 dB under the ceiling are not measured:
// the true-peak interpolator (12 taps a point at 4x, 24 at 2x) has a gain of
// at most 2.31 on any mix of such samples, so they cannot reach it, and the
// check costs more than the rest of the writing. The last frames of a skipped block are measured
// before the next measured one, so that the interpolator's history is the
// signal's, and the first frames of a skipped block after a measured one.
void AudioWriter::measureTruePeak(const float* samples, int64_t count) {
    constexpr int64_t kHistory = 32;  // frames, more than the interpolator holds
    const std::size_t n = static_cast<std::size_t>(count * channels_);
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(samples[i]));
    if (peak < static_cast<float>(std::pow(10.0, *ceiling_ / 20.0) / 4.0)) {
        const int64_t kept = std::min(count, kHistory);
        // After a measured block, its continuation goes in too: the
        // interpolator then holds quiet samples only while blocks are skipped.
        if (measuredLast_) truePeak_->add(samples, kept);
        measuredLast_ = false;
        history_.assign(samples + (count - kept) * channels_, samples + n);
        return;
    }
    if (!history_.empty()) truePeak_->add(history_.data(), static_cast<int64_t>(history_.size()) / channels_);
    history_.clear();
    truePeak_->add(samples, count);
    measuredLast_ = true;
}

// The overs are those of the samples given: dither that takes a sample just
// below full scale past it is clipped without a word, as it adds less than
// one step.
bool AudioWriter::countOvers(const float* interleaved, int64_t count) {
    peaks_.resize(overs_.size());
    counts_.assign(overs_.size(), 0);
    for (std::size_t c = 0; c < overs_.size(); ++c) peaks_[c] = overs_[c].peak;
    addPeaksAndOvers(interleaved, count, channels_, peaks_.data(), counts_.data());
    return addOvers(peaks_.data(), counts_.data());
}

// Peaks compare as addPeaksAndOvers compares them, so that the figures are
// the same whichever measured them.
bool AudioWriter::addOvers(const float* peaks, const int64_t* overs) {
    int64_t all = 0;
    for (std::size_t c = 0; c < overs_.size(); ++c) {
        overs_[c].peak = peaks[c] > overs_[c].peak ? peaks[c] : overs_[c].peak;
        overs_[c].over += overs[c];
        all += overs[c];
    }
    return all > 0;
}

// The samples as the file will hold them: dithered and rounded to 16 bits,
// or clipped where an integer file clips them (for the true peak); else the
// samples given.
const float* AudioWriter::asWritten(const float* interleaved, int64_t count, bool over) {
    if (dither_) {
        dither_->apply(interleaved, count, written_);
        return written_.data();
    }
    if (!clips_ || !over || !truePeak_) return interleaved;
    written_.assign(interleaved, interleaved + count * channels_);
    for (float& x : written_) x = std::clamp(x, -1.0f, 1.0f);
    return written_.data();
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
    if (truePeak_) {
        const std::vector<double> peaks = truePeak_->finish();
        for (std::size_t c = 0; c < overs_.size() && c < peaks.size(); ++c) overs_[c].truePeakDb = peaks[c];
    }
    if (target_.kind == OutputTarget::Kind::File) sf_write_sync(file_);  // on disk before it replaces anything
    const int status = sf_close(file_);
    file_ = nullptr;
#if !defined(_WIN32)
    if (status == 0 && unmapped_) clearChannelMask();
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
        const std::string channel = c < names_.size() ? names_[c] : "channel " + std::to_string(c + 1);
        const int64_t n = overs_[c].over;
        if (n != 0)
            std::fprintf(stderr, "%s%s: %s peaks at %+.1f dBFS, %lld %s over full scale%s\n", messagePrefix().c_str(),
                         target_.name.c_str(), channel.c_str(), 20.0 * std::log10(static_cast<double>(overs_[c].peak)),
                         static_cast<long long>(n), n == 1 ? "sample" : "samples",
                         clips_ ? (std::string(", clipped in the ") + sampleText_ + " file").c_str() : "");
        // Compared as printed, to 0.1 dB: the interpolator may put a
        // full-scale sine some thousandths of a dB above 0 dBTP.
        const double tp = overs_[c].truePeakDb;
        if (ceiling_ && std::round(tp * 10.0) / 10.0 > *ceiling_)
            std::fprintf(stderr, "%s%s: %s reaches %+.1f dBTP (true peak), over the %+.1f dBTP ceiling\n",
                         messagePrefix().c_str(), target_.name.c_str(), channel.c_str(), tp, *ceiling_);
    }
}

#if !defined(_WIN32)
// libsndfile writes RF64 as WAVE_FORMAT_EXTENSIBLE only, and without a
// channel map it fills in the common mask for the count (0xFF, 7.1, for 8
// channels; 0x3F for 6; 0x3 for 2), which would name the leveller's LI and RI
// as LC and RC. It has no call for "no speakers", so the mask of such a file
// is set to 0 here, after the close, in the fmt chunk libsndfile just wrote:
// the chunks after "RF64....WAVE" are walked by their sizes to "fmt ", and
// its dwChannelMask (at 20 in the chunk, after the 16 bytes of WAVEFORMATEX
// and wValidBitsPerSample) is zeroed when the tag says extensible.
void AudioWriter::clearChannelMask() {
    unsigned char head[12];
    if (::pread(fd_, head, 12, 0) != 12 || std::memcmp(head, "RF64", 4) != 0) return;
    off_t at = 12;
    for (int chunk = 0; chunk < 16; ++chunk) {
        unsigned char id[8], fmt[24];
        if (::pread(fd_, id, 8, at) != 8) return;
        const uint32_t size = id[4] | (id[5] << 8) | (id[6] << 16) | (static_cast<uint32_t>(id[7]) << 24);
        if (std::memcmp(id, "data", 4) == 0) return;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (size < 40 || ::pread(fd_, fmt, 24, at + 8) != 24 || fmt[0] != 0xFE || fmt[1] != 0xFF) return;
            const unsigned char none[4] = {0, 0, 0, 0};
            if (::pwrite(fd_, none, 4, at + 8 + 20) != 4)
                throw ProcessingError(target_.name + ": cannot finish writing: " + std::strerror(errno));
            return;
        }
        at += 8 + static_cast<off_t>(size) + (size & 1);
    }
}
#endif


}  // namespace quillfen::cli
