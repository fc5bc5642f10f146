// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue runner on its own: jobs that sleep, fail or fail a check, run
// side by side, and what comes out (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "Errors.h"
#include "Output.h"

namespace {

using namespace quillfen::cli;
namespace fs = std::filesystem;

// Names of files that exist (the runner refuses a missing one before any
// job starts, without --keep-going).
std::vector<std::string> names(std::size_t n) {
    return std::vector<std::string>(n, fs::temp_directory_path().string());
}

// A job whose file `i` prints "file i" and takes `delayMs[i]` ms; a file
// in `failing` throws, one in `checks` fails its check.
struct Scripted {
    std::vector<int> delayMs;
    std::vector<std::size_t> failing, checks;
    std::atomic<int> started{0};

    FileJob job() {
        return [this](std::size_t i, std::FILE* out) {
            ++started;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs[i]));
            if (std::find(failing.begin(), failing.end(), i) != failing.end())
                throw ProcessingError("f" + std::to_string(i) + ": not an audio file");
            print(out, "%s", ("file " + std::to_string(i) + "\n").c_str());
            FileResult r;
            r.checkFailed = std::find(checks.begin(), checks.end(), i) != checks.end();
            return r;
        };
    }
};

std::string run(Scripted& s, int workers, bool keepGoing, CatalogueOutcome* outcome = nullptr) {
    TextBuffer out;
    const CatalogueOutcome o = runCatalogue(names(s.delayMs.size()), workers, keepGoing, s.job(), out.stream());
    if (outcome) *outcome = o;
    return out.take();
}

std::string expected(std::vector<std::size_t> files) {
    std::string text;
    for (std::size_t i : files) text += "file " + std::to_string(i) + "\n";
    return text;
}

// The order given comes out whatever order the files finish in: the first
// file is the slowest, the later ones finish in reverse.
TEST(CatalogueRunner, KeepsTheOrderGivenWhateverFinishesFirst) {
    for (int workers : {1, 2, 4, 16}) {
        SCOPED_TRACE(workers);
        Scripted s;
        s.delayMs = {80, 40, 30, 20, 10, 0, 0, 5};
        EXPECT_EQ(run(s, workers, false), expected({0, 1, 2, 3, 4, 5, 6, 7}));
    }
}

// With --keep-going every other file is done, the failures are listed in
// order, and the exit status follows the rule: a file that could not be
// processed (1) wins over a failed check (3).
TEST(CatalogueRunner, KeepGoingListsFailuresAndExitOneWinsOverThree) {
    struct Case {
        const char* what;
        std::vector<std::size_t> failing, checks;
        int code;
    };
    const Case cases[] = {
        {"all pass", {}, {}, 0},
        {"a check fails", {}, {1}, kExitCheckFailed},
        {"a file fails", {2}, {}, kExitProcessing},
        {"both", {3, 1}, {0, 2}, kExitProcessing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted s;
        s.delayMs = {30, 0, 10, 0, 5};
        s.failing = c.failing;
        s.checks = c.checks;
        CatalogueOutcome outcome;
        std::vector<std::size_t> done;
        for (std::size_t i = 0; i < 5; ++i)
            if (std::find(c.failing.begin(), c.failing.end(), i) == c.failing.end()) done.push_back(i);
        EXPECT_EQ(run(s, 3, true, &outcome), expected(done));
        EXPECT_EQ(outcome.exitCode(), c.code);
        ASSERT_EQ(outcome.failures.size(), c.failing.size());
        for (std::size_t k = 0; k < outcome.failures.size(); ++k)
            EXPECT_TRUE(outcome.failed(outcome.failures[k].index));
        if (outcome.failures.size() == 2) {  // in file order, not in the order they failed
            EXPECT_EQ(outcome.failures[0].index, 1u);
            EXPECT_EQ(outcome.failures[1].index, 3u);
            EXPECT_NE(outcome.failures[0].message.find("f1: not an audio file"), std::string::npos);
        }
    }
}

// Without --keep-going the first failure in file order is thrown once the
// files before it are out; no file after it starts once it has failed.
TEST(CatalogueRunner, WithoutKeepGoingTheFirstFailureStopsTheRun) {
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        Scripted s;
        s.delayMs = std::vector<int>(40, 2);
        s.delayMs[0] = 30;
        s.failing = {5, 7};
        TextBuffer out;
        try {
            runCatalogue(names(s.delayMs.size()), workers, false, s.job(), out.stream());
            ADD_FAILURE() << "no failure";
        } catch (const ProcessingError& e) {
            EXPECT_STREQ(e.what(), "f5: not an audio file");
        }
        EXPECT_EQ(out.take(), expected({0, 1, 2, 3, 4}));
        // The workers may have taken a few files past it before it failed,
        // never the whole list.
        EXPECT_LT(s.started.load(), 6 + workers * 2);
    }
}

// A name that is not there stops a run without --keep-going before any job.
TEST(CatalogueRunner, AMissingFileFailsBeforeAnyJob) {
    Scripted s;
    s.delayMs = {0, 0, 0};
    std::vector<std::string> files = names(3);
    files[2] = (fs::temp_directory_path() / "qfhost-catalogue-not-there.wav").string();
    TextBuffer out;
    EXPECT_THROW(runCatalogue(files, 2, false, s.job(), out.stream()), ProcessingError);
    EXPECT_EQ(s.started.load(), 0);
    EXPECT_EQ(out.take(), "");
}

TEST(CatalogueRunner, WorkersFollowJobsCoresAndFiles) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(catalogueWorkers(4, 100), 4);
    EXPECT_EQ(catalogueWorkers(4, 2), 2);
    EXPECT_EQ(catalogueWorkers(0, 1000), cores);
    EXPECT_EQ(catalogueWorkers(0, 1), 1);
    EXPECT_EQ(catalogueWorkers(3, 0), 1);
    EXPECT_THROW(catalogueWorkers(-1, 10), UsageError);
}

TEST(CatalogueLists, SplitByLineOrByNul) {
    struct Case {
        std::string text;
        bool nul;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"a.wav\nb c.wav\n", false, {"a.wav", "b c.wav"}},
        {"a.wav\r\n\nb.wav", false, {"a.wav", "b.wav"}},  // CRLF, an empty line, no final newline
        {std::string("a\nb.wav\0 c.wav \0", 16), true, {"a\nb.wav", " c.wav "}},
        {std::string("x.wav\0\0y.wav", 12), true, {"x.wav", "y.wav"}},
        {"", false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitFileList(c.text, c.nul), c.paths) << c.text;
}

TEST(CatalogueLists, ShardsAreKOfN) {
    EXPECT_EQ(parseShard("0/1").index, 0u);
    EXPECT_EQ(parseShard("3/4").index, 3u);
    EXPECT_EQ(parseShard("3/4").count, 4u);
    for (const char* bad : {"4/4", "-1/4", "1", "a/b", "0/0", "1/2/3", "", "/4", "1/", " 1/4", "1/4 "})
        EXPECT_THROW(parseShard(bad), UsageError) << bad;
}

}  // namespace
