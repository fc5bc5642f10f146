// SPDX-License-Identifier: GPL-3.0-or-later
// TOLV2_1 with process on one thread and the control side on another, as a
// host with an audio thread and a GUI thread drives it: measuring runs that
// end a track at every block, stopped, restarted and interrupted from the
// other thread. Every "Measure-ments" text the plug-in publishes is whole
// lines in the writer's format and fits a text parameter. (Also run by the
// thread-sanitizer stage, with the leveller's code instrumented.)
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "TolvTestSupport.h"

namespace {

using namespace qftest;
using namespace plogue::biduleSDK;

// "%.3f": an optional minus, digits, a point and three digits.
bool readNumber(const std::string& s, std::size_t& at) {
    if (at < s.size() && s[at] == '-') ++at;
    const std::size_t digits = at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    if (at == digits || at >= s.size() || s[at] != '.') return false;
    ++at;
    for (int i = 0; i < 3; ++i, ++at)
        if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return false;
    return true;
}

// A line as the writer makes it: eight "peak:rms;" entries and "/" (the
// newline already cut off).
bool isWriterLine(const std::string& line) {
    std::size_t at = 0;
    for (int k = 0; k < kChannels; ++k) {
        if (!readNumber(line, at) || at >= line.size() || line[at++] != ':') return false;
        if (!readNumber(line, at) || at >= line.size() || line[at++] != ';') return false;
    }
    return at + 1 == line.size() && line[at] == '/';
}

// Checks every measurements text the plug-in sends, on whichever thread.
struct PublishedCheck {
    std::atomic<int> published{0}, bad{0};
    std::mutex mutex;
    std::string firstBad;

    static bool answer(void* context, int32_t opcode, int32_t index, void* data) {
        auto* self = static_cast<PublishedCheck*>(context);
        if (opcode != SetParamText || index != kMeasurements || data == nullptr) return false;
        const std::string text(static_cast<const char*>(data));
        ++self->published;
        bool whole = text.size() <= kMaxParamTextLength && (text.empty() || text.back() == '\n');
        for (const std::string& line : lines(text)) whole = whole && isWriterLine(line);
        if (!whole) {
            std::lock_guard<std::mutex> lock(self->mutex);
            if (self->bad++ == 0) self->firstBad = text.substr(0, 300);
        }
        return false;  // on to the parameter store
    }
};

TEST(TolvThreads, PublishedMeasurementsAreWholeLinesWhileProcessRunsOnAnotherThread) {
    using Clock = std::chrono::steady_clock;
    Library library{qftest::kTolvBundle};
    auto tolv = makeTolv(library, 512);
    PublishedCheck check;
    const quillfen::host::AnswerHook hook{&PublishedCheck::answer, &check};
    tolv->setAnswerHook(&hook);

    // 50 tracks of one block each: a boundary, and a line, at every block.
    std::string list;
    for (int t = 0; t < 50; ++t) list += "512;";
    tolv->setText(kTrackList, list);
    for (int k = 0; k < kChannels; ++k) {
        float* in = tolv->audioIn(static_cast<uint32_t>(k));
        for (int i = 0; i < 512; ++i) in[i] = 0.01f * static_cast<float>((i * (k + 3)) % 97) - 0.4f;
    }

    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1500);
    std::atomic<int> runs{0};
    std::thread control([&] {
        for (int i = 0; Clock::now() < until; ++i) {
            tolv->setInt(kPlayStatus, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 7)));
            if (i % 25 == 24) {
                // Leave the run while it goes on: its lines stay pending and
                // the next run's text starts with them.
                tolv->setInt(kMode, kApplyGains);
                tolv->setInt(kMode, kMeasureLevels);
            }
            tolv->setInt(kPlayStatus, 0);  // publishes the run
            if (i % 5 == 0) tolv->setInt(kReset, i);
            ++runs;
        }
    });
    int blocks = 0;
    while (Clock::now() < until) {
        tolv->process();
        ++blocks;
    }
    control.join();
    tolv->setAnswerHook(nullptr);

    EXPECT_GT(runs.load(), 10);
    EXPECT_GT(blocks, 100);
    EXPECT_GT(check.published.load(), 0) << "no run was published";
    EXPECT_EQ(check.bad.load(), 0) << "first text that is not whole lines: " << check.firstBad;
}

}  // namespace
