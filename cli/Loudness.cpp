// SPDX-License-Identifier: GPL-3.0-or-later
#include "Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "AudioReader.h"
#include "Errors.h"
#include "TruePeak.h"

namespace quillfen::cli {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
// Blocks that may wait for the slowest analyser before add() blocks: a few
// MB at the default block of 4096 frames and 8 channels.
constexpr std::size_t kQueuedBlocks = 32;

int channelType(const std::string& label) {
    if (label == "LF" || label == "L" || label == "M") return EBUR128_LEFT;
    if (label == "RF" || label == "R") return EBUR128_RIGHT;
    if (label == "C") return EBUR128_CENTER;
    if (label == "LS") return EBUR128_LEFT_SURROUND;
    if (label == "RS") return EBUR128_RIGHT_SURROUND;
    if (label == "LB") return EBUR128_Mp135;
    if (label == "RB") return EBUR128_Mm135;
    if (label == "CB") return EBUR128_Mp180;
    if (label == "LC") return EBUR128_Mp030;
    if (label == "RC") return EBUR128_Mm030;
    // Height speakers (TFL TFR TBL TBR ..., 30 degrees up and more) and
    // channels without a known speaker count at full weight, as BS.1770-4's
    // table gives for every elevation of 30 degrees or more.
    return EBUR128_CENTER;
}

double toDb(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : kMinusInfinity; }

// The loudness range of EBU Tech 3342 from the short-term values, kept in a
// histogram of 0.01 LU bins from -70 to +30 LUFS (values above go into the
// top bin), so that its memory does not grow with the file. The power mean
// for the relative gate is taken on the values themselves.
class LoudnessRange {
public:
    LoudnessRange() : counts_(kBins, 0) {}

    void add(double lufs) {
        if (!(lufs >= kAbsoluteGate)) return;
        energy_ += std::pow(10.0, lufs / 10.0);
        ++count_;
        ++counts_[binOf(lufs)];
    }

    // rangeLow, rangeHigh and range into `f`; minus infinity without a value
    // above the absolute gate.
    void figures(LoudnessFigures& f) const {
        f.range = f.rangeLow = f.rangeHigh = kMinusInfinity;
        if (count_ == 0) return;
        const double gate = 10.0 * std::log10(energy_ / static_cast<double>(count_)) - 20.0;
        const std::size_t first = gate >= kAbsoluteGate ? binOf(gate) : 0;
        uint64_t kept = 0;
        for (std::size_t b = first; b < kBins; ++b) kept += counts_[b];
        const std::size_t low = percentile(first, kept, 0.10), high = percentile(first, kept, 0.95);
        f.rangeLow = lufsOf(low);
        f.rangeHigh = lufsOf(high);
        f.range = static_cast<double>(high - low) / static_cast<double>(kBinsPerLu);
    }

private:
    static constexpr double kAbsoluteGate = -70.0;                            // LUFS
    static constexpr std::size_t kBinsPerLu = 100, kBins = 100 * kBinsPerLu;  // -70 to +30 LUFS

    static std::size_t binOf(double lufs) {
        const double bin = std::floor((lufs - kAbsoluteGate) * static_cast<double>(kBinsPerLu));
        return std::min(kBins - 1, static_cast<std::size_t>(bin));
    }

    // The lower edge of bin `b` in LUFS.
    static double lufsOf(std::size_t b) {
        return static_cast<double>(static_cast<int64_t>(b) - 70 * static_cast<int64_t>(kBinsPerLu)) /
               static_cast<double>(kBinsPerLu);
    }

    // The bin holding the value of rank max(1, round(n p)) among the n =
    // `kept` values from bin `first` up, counted from the lowest, 1-based.
    std::size_t percentile(std::size_t first, uint64_t kept, double p) const {
        const uint64_t rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(static_cast<double>(kept) * p +
                                                                                     0.5)));
        uint64_t below = 0;
        std::size_t b = first;
        for (; b < kBins - 1; ++b) {
            below += counts_[b];
            if (below >= rank) break;
        }
        return b;
    }

    std::vector<uint32_t> counts_;  // per bin; 32 bits hold 13 years at 10 values a second
    double energy_ = 0.0;           // sum of 10^(L/10) over the values at or above the absolute gate
    uint64_t count_ = 0;
};

struct State {
    ebur128_state* st = nullptr;
    explicit State(unsigned channels, unsigned long rate, int mode) : st(ebur128_init(channels, rate, mode)) {
        // libebur128 takes 1 to 64 channels at 16 Hz to 2822400 Hz; within
        // those a failed start is a failed allocation.
        if (st == nullptr && channels >= 1 && channels <= 64 && rate >= 16 && rate <= 2822400) throw std::bad_alloc();
        if (st == nullptr)
            throw ProcessingError("loudness: libebur128 cannot measure " + std::to_string(channels) + " channels at " +
                                  std::to_string(rate) + " Hz");
    }
    ~State() { ebur128_destroy(&st); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

// Copies the channels `pick` of `frames` interleaved frames of `channels`
// into `out`, interleaved in the order of `pick`.
void gather(const float* in, int64_t frames, int channels, const std::vector<int>& pick, std::vector<float>& out) {
    out.resize(static_cast<std::size_t>(frames) * pick.size());
    float* o = out.data();
    for (int64_t i = 0; i < frames; ++i) {
        const float* frame = in + i * channels;
        for (int c : pick) *o++ = frame[c];
    }
}

// One analysis over the whole stream.
class Job {
public:
    virtual ~Job() = default;
    virtual void add(const float* interleaved, int64_t frames) = 0;
    virtual void finish(LoudnessResult& result) = 0;
};

// Loudness of a channel group, with the maxima and (for the programme) the
// short-term series taken at every 100 ms step.
//
// libebur128's own momentary and short-term queries sum their whole window
// (0.4 s and 3 s of every channel) at each call, which at every 100 ms step
// costs several times the rest of the analysis. So only the last 100 ms is
// asked for at each step, turned back into its mean weighted energy, and the
// two windows are running means of the last 4 and 30 of those: the same
// definition (the mean energy of the window, silence before the start), at a
// fraction of the cost.
class GroupLoudness {
public:
    // The short-term mode keeps libebur128's 3 s buffer, with which its
    // integrated loudness sums the blocks as it always has (to the last bit);
    // its own loudness range is not asked for.
    GroupLoudness(std::vector<int> pick, const std::vector<int>& types, unsigned long rate, bool series)
        : pick_(std::move(pick)),
          state_(static_cast<unsigned>(pick_.size()), rate, EBUR128_MODE_I | EBUR128_MODE_S),
          step_(static_cast<int64_t>(rate / 10)),
          series_(series) {
        for (std::size_t i = 0; i < types.size(); ++i)
            ebur128_set_channel(state_.st, static_cast<unsigned>(i), types[i]);
    }

    void add(const float* interleaved, int64_t frames, int channels) {
        gather(interleaved, frames, channels, pick_, buffer_);
        const std::size_t width = pick_.size();
        for (int64_t at = 0; at < frames;) {
            const int64_t n = std::min(frames - at, step_ - played_ % step_);
            ebur128_add_frames_float(state_.st, buffer_.data() + static_cast<std::size_t>(at) * width,
                                     static_cast<std::size_t>(n));
            at += n;
            played_ += n;
            if (played_ % step_ == 0) step();
        }
    }

    LoudnessFigures figures() {
        LoudnessFigures f;
        f.integrated = kMinusInfinity;
        if (ebur128_loudness_global(state_.st, &f.integrated) != EBUR128_SUCCESS || std::isnan(f.integrated))
            f.integrated = kMinusInfinity;
        range_.figures(f);
        f.peakToLoudness = kMinusInfinity;  // set once the true peaks are in
        f.maxMomentary = maxMomentary_;
        f.maxShortTerm = maxShortTerm_;
        return f;
    }
    std::vector<ShortTermPoint>& points() { return points_; }

private:
    static constexpr std::size_t kMomentarySteps = 4, kShortTermSteps = 30;  // 0.4 s and 3 s in 100 ms steps

    static double loudnessOf(double meanEnergy) {
        return meanEnergy > 0.0 ? -0.691 + 10.0 * std::log10(meanEnergy) : kMinusInfinity;
    }

    void step() {
        double last = kMinusInfinity;
        ebur128_loudness_window(state_.st, 100, &last);
        const double energy = std::isfinite(last) ? std::pow(10.0, (last + 0.691) / 10.0) : 0.0;
        energies_[steps_ % kShortTermSteps] = energy;
        ++steps_;
        double momentary = 0.0, shortTerm = 0.0;
        for (std::size_t i = 0; i < kShortTermSteps; ++i) {
            const double e = energies_[(steps_ + kShortTermSteps - 1 - i) % kShortTermSteps];
            if (i < kMomentarySteps) momentary += e;
            shortTerm += e;
        }
        const double m = loudnessOf(momentary / kMomentarySteps), s = loudnessOf(shortTerm / kShortTermSteps);
        maxMomentary_ = std::max(maxMomentary_, m);
        maxShortTerm_ = std::max(maxShortTerm_, s);
        // Only windows wholly inside the file count for the range: one that
        // starts before it holds silence that is not the programme's.
        if (steps_ >= kShortTermSteps) range_.add(s);
        if (series_) points_.push_back({played_, s});
    }

    std::vector<int> pick_;
    State state_;
    int64_t step_;  // frames in 100 ms, as libebur128 counts its windows
    bool series_;
    int64_t played_ = 0;
    std::size_t steps_ = 0;
    std::array<double, kShortTermSteps> energies_{};  // the last 30 steps, silence before the start
    double maxMomentary_ = kMinusInfinity, maxShortTerm_ = kMinusInfinity;
    LoudnessRange range_;
    std::vector<ShortTermPoint> points_;
    std::vector<float> buffer_;
};

// The loudness of the programme's channels, or of the reference pair LI RI.
class LoudnessJob : public Job {
public:
    LoudnessJob(const std::vector<std::string>& labels, unsigned long rate, bool reference)
        : channels_(static_cast<int>(labels.size())), reference_(reference) {
        std::vector<int> pick, types;
        for (int c = 0; c < channels_; ++c) {
            const std::string& label = labels[static_cast<std::size_t>(c)];
            if (!reference && roleOf(label) == LoudnessRole::Programme) {
                pick.push_back(c);
                types.push_back(channelType(label));
            }
        }
        if (reference) {
            const auto li = std::find(labels.begin(), labels.end(), "LI"),
                       ri = std::find(labels.begin(), labels.end(), "RI");
            pick = {static_cast<int>(li - labels.begin()), static_cast<int>(ri - labels.begin())};
            types = {EBUR128_LEFT, EBUR128_RIGHT};
        }
        group_ = std::make_unique<GroupLoudness>(pick, types, rate, !reference);
    }
    static bool hasProgramme(const std::vector<std::string>& labels) {
        return std::any_of(labels.begin(), labels.end(),
                           [](const std::string& l) { return roleOf(l) == LoudnessRole::Programme; });
    }
    static bool hasReference(const std::vector<std::string>& labels) {
        return std::find(labels.begin(), labels.end(), "LI") != labels.end() &&
               std::find(labels.begin(), labels.end(), "RI") != labels.end();
    }
    void add(const float* interleaved, int64_t frames) override { group_->add(interleaved, frames, channels_); }
    void finish(LoudnessResult& result) override {
        if (reference_) {
            result.hasReference = true;
            result.reference = group_->figures();
        } else {
            result.hasProgramme = true;
            result.programme = group_->figures();
            result.shortTerm = std::move(group_->points());
        }
    }

private:
    int channels_;
    bool reference_;
    std::unique_ptr<GroupLoudness> group_;
};

// True peak of a group of channels (TruePeakDetector: 4x oversampled below
// 96 kHz, 2x below 192 kHz), and where asked the true peak of every 100 ms
// block, (rate + 5) / 10 frames counted from the start. A frame's
// interpolated points count in the block of the frame that produced them,
// 6 frames after their place in time at 4x and 12 at 2x (an eighth of a
// millisecond).
class TruePeakJob : public Job {
public:
    TruePeakJob(std::vector<int> pick, int channels, unsigned long rate)
        : pick_(std::move(pick)),
          channels_(channels),
          detector_(static_cast<int>(pick_.size()), static_cast<double>(rate)),
          blockFrames_(static_cast<int64_t>((rate + 5) / 10)) {
        all_ = static_cast<int>(pick_.size()) == channels_;
        for (std::size_t i = 0; i < pick_.size() && all_; ++i) all_ = pick_[i] == static_cast<int>(i);
    }
    // Before the first add().
    void keepBlocks(bool on) {
        blocks_ = on;
        blockPeaks_.assign(on ? pick_.size() : 0, {});
    }
    void add(const float* interleaved, int64_t frames) override {
        const float* mine = interleaved;  // all channels in order: no copy
        if (!all_) {
            gather(interleaved, frames, channels_, pick_, buffer_);
            mine = buffer_.data();
        }
        if (!blocks_) {
            detector_.accumulate(mine, frames);
            return;
        }
        peaks_.resize(static_cast<std::size_t>(frames) * pick_.size());
        detector_.peaks(mine, frames, peaks_.data());
        foldIntoBlocks(peaks_.data(), frames);
    }
    void finish(LoudnessResult& result) override {
        if (blocks_ && played_ > 0) {
            // The points between the last frames belong to the last block.
            const std::size_t tail = static_cast<std::size_t>(detector_.latency()) * pick_.size();
            const std::vector<float> silence(tail, 0.0f);
            std::vector<float> peaks(tail);
            detector_.peaks(silence.data(), detector_.latency(), peaks.data());
            for (std::size_t j = 0; j < tail; ++j) {
                float& last = blockPeaks_[j % pick_.size()].back();
                last = std::max(last, peaks[j]);
            }
        } else {
            detector_.flush();
        }
        if (blocks_) result.truePeakBlocks.resize(static_cast<std::size_t>(channels_));
        for (std::size_t i = 0; i < pick_.size(); ++i) {
            const std::size_t c = static_cast<std::size_t>(pick_[i]);
            result.truePeakDb[c] = toDb(static_cast<double>(detector_.maxima()[i]));
            if (blocks_) result.truePeakBlocks[c] = std::move(blockPeaks_[i]);
        }
    }

private:
    void foldIntoBlocks(const float* peaks, int64_t frames) {
        const std::size_t width = pick_.size();
        for (int64_t n = 0; n < frames; ++n, ++played_) {
            if (played_ % blockFrames_ == 0)
                for (auto& b : blockPeaks_) b.push_back(0.0f);
            for (std::size_t i = 0; i < width; ++i)
                blockPeaks_[i].back() = std::max(blockPeaks_[i].back(), peaks[static_cast<std::size_t>(n) * width + i]);
        }
    }

    std::vector<int> pick_;
    int channels_;
    TruePeakDetector detector_;
    int64_t blockFrames_;
    bool all_ = false;  // pick_ is 0, 1, ..., channels - 1
    bool blocks_ = false;
    int64_t played_ = 0;
    std::vector<std::vector<float>> blockPeaks_;  // per picked channel, linear
    std::vector<float> buffer_, peaks_;
};

}  // namespace

// Labels the programme leaves out (as it does the LFE): neither loudness job
// starts, only the true peaks.
TruePeakMeter::TruePeakMeter(int channels, double sampleRate)
    : analyser_(std::vector<std::string>(static_cast<std::size_t>(channels), "LFE"), sampleRate) {}

const char* roleName(LoudnessRole role) {
    switch (role) {
        case LoudnessRole::Programme: return "programme";
        case LoudnessRole::LeftOut: return "left out";
        case LoudnessRole::Reference: return "reference";
    }
    return "";
}

LoudnessRole roleOf(const std::string& label) {
    if (label == "LI" || label == "RI") return LoudnessRole::Reference;
    if (label == "LFE" || label == "W" || label == "X" || label == "Y" || label == "Z") return LoudnessRole::LeftOut;
    return LoudnessRole::Programme;
}

double LoudnessResult::shortTermAt(int64_t frame) const {
    const auto after = std::upper_bound(shortTerm.begin(), shortTerm.end(), frame,
                                        [](int64_t f, const ShortTermPoint& p) { return f < p.frame; });
    return after == shortTerm.begin() ? kMinusInfinity : std::prev(after)->lufs;
}

// The blocks in flight and the threads that work through them. Every worker
// reads every block; a block is dropped once all of them are past it.
struct LoudnessAnalyser::Shared {
    int channels = 0;
    std::vector<std::string> labels;
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<std::vector<Job*>> workerJobs;  // per thread
    std::vector<TruePeakJob*> peakJobs;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<float>> blocks;  // interleaved
    std::deque<int64_t> blockFrames;
    int64_t firstSeq = 0;  // sequence number of blocks.front()
    int64_t pushed = 0;
    std::vector<int64_t> position;  // next sequence number per worker
    bool closed = false, aborted = false;
    std::exception_ptr failure;  // what a worker threw (out of memory): finish() and add() pass it on
    std::vector<std::thread> threads;

    void run(std::size_t w) {
        try {
            work(w);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            aborted = true;
            changed.notify_all();
        }
    }

    void work(std::size_t w) {
        for (;;) {
            const float* data = nullptr;
            int64_t frames = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return aborted || position[w] < pushed || closed; });
                if (aborted || position[w] >= pushed) return;
                const std::size_t index = static_cast<std::size_t>(position[w] - firstSeq);
                data = blocks[index].data();  // stays put: deque elements are not moved by push_back
                frames = blockFrames[index];
            }
            for (Job* job : workerJobs[w]) job->add(data, frames);
            std::lock_guard lock(mutex);
            ++position[w];
            // The slowest worker frees the blocks everyone has read.
            const int64_t slowest = *std::min_element(position.begin(), position.end());
            while (firstSeq < slowest) {
                blocks.pop_front();
                blockFrames.pop_front();
                ++firstSeq;
            }
            changed.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
        threads.clear();
    }
};

LoudnessAnalyser::LoudnessAnalyser(const std::vector<std::string>& labels, double sampleRate, int threads,
                                   bool truePeaks)
    : shared_(std::make_unique<Shared>()) {
    Shared& s = *shared_;
    s.channels = static_cast<int>(labels.size());
    s.labels = labels;
    if (s.channels < 1) throw ProcessingError("loudness: no channels");
    const unsigned long rate = static_cast<unsigned long>(std::lround(sampleRate));
    // Threads: one for the programme's loudness, one for the reference pair,
    // and one for the true peaks of all channels: the detector runs the
    // channels side by side at about 1 ns a sample, far below the
    // programme's loudness, and more threads only cost copies of their
    // channels and waits on the queue (on 2 cores, eight true-peak threads
    // made a 10-minute 8-channel meter slower, not faster).
    const int peakThreads = threads == 0 ? 1 : std::max(1, threads - 2);
    // threads == 1: every job on one worker; else the programme, the
    // reference pair and each true-peak group on workers of their own.
    const bool single = threads == 1;
    const auto place = [&](std::unique_ptr<Job> job) {
        if (single && !s.workerJobs.empty()) s.workerJobs.front().push_back(job.get());
        else s.workerJobs.push_back({job.get()});
        s.jobs.push_back(std::move(job));
    };
    if (LoudnessJob::hasProgramme(labels)) place(std::make_unique<LoudnessJob>(labels, rate, false));
    if (LoudnessJob::hasReference(labels)) place(std::make_unique<LoudnessJob>(labels, rate, true));
    const int groups = truePeaks ? std::max(1, peakThreads) : 0;
    for (int g = 0; g < groups; ++g) {
        std::vector<int> pick;
        for (int c = g; c < s.channels; c += groups) pick.push_back(c);
        if (pick.empty()) continue;
        auto job = std::make_unique<TruePeakJob>(pick, s.channels, rate);
        s.peakJobs.push_back(job.get());
        place(std::move(job));
    }
    s.position.assign(s.workerJobs.size(), 0);
    try {
        for (std::size_t w = 0; w < s.workerJobs.size(); ++w) s.threads.emplace_back([&s, w] { s.run(w); });
    } catch (const std::system_error& e) {
        // The threads started so far stop before the analyser goes.
        {
            std::lock_guard lock(s.mutex);
            s.aborted = true;
        }
        s.stop();
        throw ProcessingError(std::string("out of memory: cannot start a loudness thread: ") + e.what());
    }
}

LoudnessAnalyser::~LoudnessAnalyser() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->aborted = true;
    }
    shared_->changed.notify_all();
    shared_->stop();
}

void LoudnessAnalyser::add(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.aborted || s.pushed - s.firstSeq < static_cast<int64_t>(kQueuedBlocks); });
    if (s.failure) std::rethrow_exception(s.failure);
    s.blocks.emplace_back(interleaved, interleaved + frames * s.channels);
    s.blockFrames.push_back(frames);
    ++s.pushed;
    lock.unlock();
    s.changed.notify_all();
}

void LoudnessAnalyser::keepBlockPeaks(bool on) {
    // No worker touches a job before the first block is queued.
    std::lock_guard lock(shared_->mutex);
    for (TruePeakJob* job : shared_->peakJobs) job->keepBlocks(on);
}

LoudnessResult LoudnessAnalyser::finish() {
    Shared& s = *shared_;
    s.stop();
    if (s.failure) std::rethrow_exception(s.failure);
    LoudnessResult result;
    result.truePeakDb.assign(static_cast<std::size_t>(s.channels), kMinusInfinity);
    for (auto& job : s.jobs) job->finish(result);
    // The peak-to-loudness ratio of each group, from the highest true peak of
    // its channels.
    const auto peakToLoudness = [&](LoudnessFigures& f, LoudnessRole role) {
        double highest = kMinusInfinity;
        for (std::size_t c = 0; c < s.labels.size(); ++c)
            if (roleOf(s.labels[c]) == role) highest = std::max(highest, result.truePeakDb[c]);
        f.peakToLoudness = std::isfinite(highest) && std::isfinite(f.integrated) ? highest - f.integrated
                                                                                 : kMinusInfinity;
    };
    if (result.hasProgramme) peakToLoudness(result.programme, LoudnessRole::Programme);
    if (result.hasReference) peakToLoudness(result.reference, LoudnessRole::Reference);
    return result;
}

LoudnessResult analyseFile(const std::string& path, int threads) {
    AudioReader reader(path);
    LoudnessAnalyser analyser(reader.layout().labels, reader.sampleRate(), threads);
    std::vector<float> block;
    for (int64_t n; (n = reader.read(block, 8192)) > 0;) analyser.add(block.data(), n);
    return analyser.finish();
}

}  // namespace quillfen::cli
