// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off of measurement lines from process() to the control side: what
// the reader gets is always whole lines, in order, never more than a text
// parameter carries; with a writer thread and a reader thread at once too
// (the thread-sanitizer stage runs this with the leveller's code instrumented).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "PendingLines.h"

namespace {

using quillfen::tolv::PendingLines;

// Line n: a number and a filler of n % 97 bytes, then the terminator, so
// lengths vary and every line says where it belongs.
std::string lineFor(uint32_t n) { return std::to_string(n) + ":" + std::string(n % 97, 'x') + "/\n"; }

// Reads `text` as consecutive lines from `next` on; false at the first piece
// that is not the expected whole line. Advances `next`.
bool consecutiveLines(const std::string& text, uint32_t& next, std::string& why) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string expected = lineFor(next);
        if (text.compare(at, expected.size(), expected) != 0) {
            why = "at byte " + std::to_string(at) + ": expected line " + std::to_string(next) + ", got \"" +
                  text.substr(at, 40) + "\"";
            return false;
        }
        at += expected.size();
        ++next;
    }
    return true;
}

TEST(PendingLines, ReadGivesWholeLinesUpToTheLimitAndReleaseKeepsLaterOnes) {
    auto lines = std::make_unique<PendingLines>();  // 32 KiB: not on the stack
    std::string expected;
    uint32_t n = 0;
    // Fill: every line fits until the next would pass the limit; that one is
    // dropped whole, and so is every later one until bytes are handed back.
    for (;; ++n) {
        const std::string line = lineFor(n);
        const bool fits = expected.size() + line.size() <= PendingLines::kLimit;
        ASSERT_EQ(lines->append(line.data(), line.size()), fits) << "line " << n;
        if (!fits) break;
        expected += line;
    }
    EXPECT_GT(expected.size(), PendingLines::kLimit - 200);
    const std::string tooLong = lineFor(n);
    EXPECT_FALSE(lines->append(tooLong.data(), tooLong.size()));

    std::string read;
    const uint32_t mark = lines->read(read);
    EXPECT_EQ(read, expected);
    // Read again without a release: the same text.
    std::string again;
    EXPECT_EQ(lines->read(again), mark);
    EXPECT_EQ(again, expected);

    // Released up to the mark, then two new lines: only those are pending.
    lines->release(mark);
    const std::string a = lineFor(n), b = lineFor(n + 1);
    ASSERT_TRUE(lines->append(a.data(), a.size()));
    const uint32_t afterA = [&] {
        std::string s;
        return lines->read(s);
    }();
    ASSERT_TRUE(lines->append(b.data(), b.size()));
    lines->release(afterA);  // a taken, b published meanwhile: b stays
    std::string rest;
    lines->read(rest);
    EXPECT_EQ(rest, b);

    lines->clear();
    std::string none;
    lines->read(none);
    EXPECT_EQ(none, "");
}

TEST(PendingLines, RunsThatWrapAroundTheRingReadBackExactly) {
    // Runs of a few thousand bytes, each read and released: after a hundred
    // of them the ring has wrapped several times, and a line that straddles
    // its end must come back whole.
    auto lines = std::make_unique<PendingLines>();
    uint32_t written = 0, next = 0;
    for (int run = 0; run < 100; ++run) {
        for (int i = 0; i < 30 + run % 7; ++i, ++written) {
            const std::string line = lineFor(written);
            ASSERT_TRUE(lines->append(line.data(), line.size()));
        }
        std::string text;
        const uint32_t mark = lines->read(text);
        std::string why;
        ASSERT_TRUE(consecutiveLines(text, next, why)) << "run " << run << ": " << why;
        ASSERT_EQ(next, written);
        lines->release(mark);
    }
}

TEST(PendingLines, AWriterAndAReaderOnTwoThreadsShareOnlyWholeLines) {
    // The writer publishes numbered lines as fast as it can (dropping those
    // that do not fit); the reader takes what is there, checks that it is the
    // next whole lines, and hands it back. Every line is either read once or
    // dropped, in order.
    auto lines = std::make_unique<PendingLines>();
    constexpr uint32_t kLines = 200000;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> dropped{0};
    std::string fault;
    uint32_t readCount = 0;
    std::thread writer([&] {
        uint32_t n = 0;
        while (n < kLines) {
            const std::string line = lineFor(n);
            if (lines->append(line.data(), line.size())) {
                ++n;
            } else {
                dropped.fetch_add(1, std::memory_order_relaxed);  // full: retry the same line later
                std::this_thread::yield();
            }
        }
        done = true;
    });
    uint32_t next = 0;
    while (fault.empty()) {
        const bool last = done.load();
        std::string text;
        const uint32_t mark = lines->read(text);
        if (!consecutiveLines(text, next, fault)) break;
        lines->release(mark);
        readCount = next;
        if (last) break;
    }
    writer.join();
    EXPECT_EQ(fault, "");
    EXPECT_EQ(readCount, kLines);
}

}  // namespace
