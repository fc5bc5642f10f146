// SPDX-License-Identifier: GPL-3.0-or-later
#include "Loudness.h"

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
#include "BlockLoudness.h"
#include "Errors.h"
#include "TruePeak.h"
#include "KWeighting.h"

namespace quillfen::cli {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
// Blocks that may wait for the slowest analyser before add() blocks: a few
// MB at the default block of 4096 frames and 8 channels (16 MB for the
// pieces of 16384 frames level hands over).
constexpr std::size_t kQueuedBlocks = 32;

double toDb(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : kMinusInfinity; }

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
    virtual void mark() {}
    virtual void finish(LoudnessResult& result) = 0;
};

// The K-weighted block energies of every channel; the programme's and the
// reference pair's figures come from them once the stream is in.
class LoudnessJob : public Job {
public:
    LoudnessJob(const std::vector<std::string>& labels, double rate)
        : labels_(labels), weighting_(static_cast<int>(labels.size()), rate) {}
    static bool hasProgramme(const std::vector<std::string>& labels) {
        return std::any_of(labels.begin(), labels.end(),
                           [](const std::string& l) { return roleOf(l) == LoudnessRole::Programme; });
    }
    static bool hasReference(const std::vector<std::string>& labels) {
        return std::find(labels.begin(), labels.end(), "LI") != labels.end() &&
               std::find(labels.begin(), labels.end(), "RI") != labels.end();
    }
    void add(const float* interleaved, int64_t frames) override { weighting_.add(interleaved, frames); }
    void mark() override { weighting_.mark(); }
    void finish(LoudnessResult& result) override {
        result.energies = weighting_.take();
        const BlockEnergies& energies = result.energies;
        result.blockFrames = energies.blockFrames;
        result.blockEnergy = energies.total();
        loudnessFromBlocks(result, labels_);
    }

private:
    std::vector<std::string> labels_;
    KWeighting weighting_;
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
    // Blocks all workers are past, kept for the next ones: fresh buffers
    // cost page faults, and freeing them gave memory back that the next
    // block faulted in again.
    std::vector<std::vector<float>> spare;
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
            // A block of no frames is a mark.
            for (Job* job : workerJobs[w]) frames > 0 ? job->add(data, frames) : job->mark();
            std::lock_guard lock(mutex);
            ++position[w];
            // The slowest worker frees the blocks everyone has read.
            const int64_t slowest = *std::min_element(position.begin(), position.end());
            while (firstSeq < slowest) {
                spare.push_back(std::move(blocks.front()));
                blocks.pop_front();
                blockFrames.pop_front();
                ++firstSeq;
            }
            changed.notify_all();
        }
    }

    // Queues a block (a mark when `frames` is 0), waiting while the slowest
    // worker is kQueuedBlocks behind.
    void push(const float* interleaved, int64_t frames) {
        std::vector<float> block;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return aborted || pushed - firstSeq < static_cast<int64_t>(kQueuedBlocks); });
            if (failure) std::rethrow_exception(failure);
            if (!spare.empty()) {
                block = std::move(spare.back());
                spare.pop_back();
            }
        }
        // Copied outside the lock, so that the workers go on meanwhile (only
        // this thread adds blocks).
        block.assign(interleaved, interleaved + frames * channels);  // nothing for a mark
        {
            std::lock_guard lock(mutex);
            blocks.push_back(std::move(block));
            blockFrames.push_back(frames);
            ++pushed;
        }
        changed.notify_all();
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
    // Threads: one for the loudness of every channel (the programme and the
    // reference pair: our own K-weighting, about 0.1 s of CPU for ten minutes
    // of eight channels), and one for the true peaks of all channels: the
    // detector runs the channels side by side at about 1 ns a sample, and
    // more threads only cost copies of their channels and waits on the queue
    // (on 2 cores, eight true-peak threads made a 10-minute 8-channel meter
    // slower, not faster).
    const int peakThreads = threads == 0 ? 1 : std::max(1, threads - 1);
    // threads == 1: every job on one worker; else the loudness and each
    // true-peak group on workers of their own.
    const bool single = threads == 1;
    const auto place = [&](std::unique_ptr<Job> job) {
        if (single && !s.workerJobs.empty()) s.workerJobs.front().push_back(job.get());
        else s.workerJobs.push_back({job.get()});
        s.jobs.push_back(std::move(job));
    };
    if (LoudnessJob::hasProgramme(labels) || LoudnessJob::hasReference(labels))
        place(std::make_unique<LoudnessJob>(labels, sampleRate));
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
    if (frames > 0) shared_->push(interleaved, frames);
}

void LoudnessAnalyser::keepBlockPeaks(bool on) {
    // No worker touches a job before the first block is queued.
    std::lock_guard lock(shared_->mutex);
    for (TruePeakJob* job : shared_->peakJobs) job->keepBlocks(on);
}

void LoudnessAnalyser::mark() { shared_->push(nullptr, 0); }

LoudnessResult LoudnessAnalyser::finish() {
    Shared& s = *shared_;
    s.stop();
    if (s.failure) std::rethrow_exception(s.failure);
    LoudnessResult result;
    result.truePeakDb.assign(static_cast<std::size_t>(s.channels), kMinusInfinity);
    for (auto& job : s.jobs) job->finish(result);
    setPeakToLoudness(result, s.labels);
    return result;
}

void setPeakToLoudness(LoudnessResult& result, const std::vector<std::string>& labels) {
    const auto peakToLoudness = [&](LoudnessFigures& f, LoudnessRole role) {
        double highest = kMinusInfinity;
        for (std::size_t c = 0; c < labels.size(); ++c)
            if (roleOf(labels[c]) == role) highest = std::max(highest, result.truePeakDb[c]);
        f.peakToLoudness = std::isfinite(highest) && std::isfinite(f.integrated) ? highest - f.integrated
                                                                                 : kMinusInfinity;
    };
    if (result.hasProgramme) peakToLoudness(result.programme, LoudnessRole::Programme);
    if (result.hasReference) peakToLoudness(result.reference, LoudnessRole::Reference);
}

LoudnessResult analyseFile(const std::string& path, int threads) {
    AudioReader reader(path);
    LoudnessAnalyser analyser(reader.layout().labels, reader.sampleRate(), threads);
    std::vector<float> block;
    for (int64_t n; (n = reader.read(block, 8192)) > 0;) analyser.add(block.data(), n);
    return analyser.finish();
}

}  // namespace quillfen::cli
