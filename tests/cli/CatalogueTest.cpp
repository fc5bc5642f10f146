// SPDX-License-Identifier: GPL-3.0-or-later
// Many files in one run: meter and level --each side by side (--jobs), in
// the order given, past failures (--keep-going), from lists (--files-from,
// -0), as JSON Lines (--jsonl) and in shares (--shard K/N).
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <thread>

#include "CliSupport.h"

namespace {

using namespace qftest;
using json = nlohmann::ordered_json;

class Catalogue : public CliTest {
protected:
    // Stereo files of `seconds`, each at its own level, named as given.
    std::vector<std::string> stereoFiles(const std::vector<std::string>& names, double seconds = 0.3) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::size_t frames = static_cast<std::size_t>(seconds * 48000.0);
            const double a = 0.05 + 0.1 * static_cast<double>(i % 8);
            const uint32_t seed = static_cast<uint32_t>(i + 1);
            writeAudio(path(names[i]), {tone(frames, 440.0, a, seed), tone(frames, 660.0, a, seed + 100)});
            paths.push_back(path(names[i]));
        }
        return paths;
    }
};

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> docs;
    for (const std::string& line : lines(text)) docs.push_back(json::parse(line));
    return docs;
}

std::vector<std::string> pathsOf(const std::vector<json>& docs) {
    std::vector<std::string> paths;
    for (const json& d : docs) paths.push_back(d["files"][0]["path"].get<std::string>());
    return paths;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A long file first and short ones after: with four workers the short ones
// finish first, yet each line comes in the order given, and each is the
// document a one-file --json run gives, on one line.
TEST_F(Catalogue, JsonLinesKeepTheOrderGivenAndEqualOneFileRuns) {
    std::vector<std::string> files = stereoFiles({"long.wav"}, 30.0);
    for (const std::string& f : stereoFiles({"s1.wav", "s2.wav", "s3.wav", "s4.wav", "s5.wav"})) files.push_back(f);
    const Result r = run(with({"meter", "--jobs", "4", "--jsonl"}, files));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lineTexts = lines(r.out);
    ASSERT_EQ(lineTexts.size(), files.size()) << r.out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const json line = json::parse(lineTexts[i]);
        EXPECT_EQ(line["files"][0]["path"], files[i]);
        const Result one = run({"meter", files[i], "--json"});
        ASSERT_EQ(one.code, 0) << one.err;
        EXPECT_EQ(line, json::parse(one.out));
    }
}

// The table, the JSON and the CSV of several files are the same whether
// they run one at a time or side by side.
TEST_F(Catalogue, OutputDoesNotDependOnTheNumberOfJobs) {
    std::vector<std::string> files = stereoFiles({"a.wav", "b.wav", "c.wav", "d.wav"});
    files.insert(files.begin(), stereoFiles({"first-and-long.wav"}, 5.0).front());
    for (const std::vector<std::string>& form :
         std::vector<std::vector<std::string>>{{}, {"--json"}, {"--csv"}, {"--every", "0.1", "--json"}}) {
        SCOPED_TRACE(form.empty() ? "table" : form.front());
        const Result one = run(with(with({"meter", "--jobs", "1"}, form), files));
        const Result four = run(with(with({"meter", "--jobs", "4"}, form), files));
        ASSERT_EQ(one.code, 0) << one.err;
        ASSERT_EQ(four.code, 0) << four.err;
        EXPECT_EQ(four.out, one.out);
        EXPECT_NE(one.out.find("d.wav"), std::string::npos);
    }
}

// A missing or corrupt file in the middle: with --keep-going the others are
// metered and the failure is listed at the end with exit 1; without it the
// run stops at the corrupt file after the files before it, and a missing
// name stops it before any file.
TEST_F(Catalogue, KeepGoingPastAFailedFileListsItAndExitsOne) {
    const std::vector<std::string> good = stereoFiles({"g1.wav", "g2.wav", "g3.wav", "g4.wav"});
    { std::ofstream(path("corrupt.wav")) << "this is not audio, only text in a file named .wav\n"; }
    struct Case {
        const char* bad;
        bool keepGoing;
        std::size_t linesOut;  // documents put out
        int code;
    };
    const Case cases[] = {
        {"corrupt.wav", true, 4, 1},
        {"missing.wav", true, 4, 1},
        {"corrupt.wav", false, 2, 1},
        {"missing.wav", false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bad) + (c.keepGoing ? " --keep-going" : ""));
        std::vector<std::string> args = {"meter", "--jobs",    "3",     "--jsonl", good[0],
                                         good[1], path(c.bad), good[2], good[3]};
        if (c.keepGoing) args.push_back("--keep-going");
        const Result r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        const std::vector<json> docs = jsonLines(r.out);
        EXPECT_EQ(pathsOf(docs), std::vector<std::string>(good.begin(), good.begin() + static_cast<long>(c.linesOut)));
        EXPECT_NE(r.err.find("qfhost meter: " + path(c.bad) + ": "), std::string::npos) << r.err;
        if (c.keepGoing) {
            EXPECT_NE(r.err.find("qfhost meter: failed: " + path(c.bad) + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("qfhost meter: 1 of 5 files could not be processed\n"), std::string::npos) << r.err;
        }
        for (const std::string& line : lines(r.err)) EXPECT_EQ(line.rfind("qfhost meter: ", 0), 0u) << line;
    }
}

// --files-from with -0 takes names with spaces and newlines, from a file or
// from standard input, after the FILE arguments; one per line without -0.
TEST_F(Catalogue, FilesFromTakesAnyNameWithNulSeparators) {
    const std::vector<std::string> files = stereoFiles({"plain.wav", "with space.wav", "new\nline.wav", "tab\t.wav"});
    std::string nul;
    for (std::size_t i = 1; i < files.size(); ++i) nul += files[i] + '\0';
    { std::ofstream(path("list0"), std::ios::binary) << nul; }
    { std::ofstream(path("lines")) << files[1] << "\n\n" << files[3] << "\n"; }

    const Result fromFile = run({"meter", files[0], "--files-from", path("list0"), "-0", "--jsonl"});
    ASSERT_EQ(fromFile.code, 0) << fromFile.err;
    EXPECT_EQ(pathsOf(jsonLines(fromFile.out)), files);

    const Result fromStdin = shell(quote(kQfhost) + " -q meter " + quote(files[0]) +
                                   " --files-from - -0 --jsonl --jobs 2 < list0");
    ASSERT_EQ(fromStdin.code, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, fromFile.out);

    const Result byLine = run({"meter", "--files-from", path("lines"), "--jsonl"});
    ASSERT_EQ(byLine.code, 0) << byLine.err;
    EXPECT_EQ(pathsOf(jsonLines(byLine.out)), (std::vector<std::string>{files[1], files[3]}));

    const Result missingList = run({"meter", "--files-from", path("no-list"), "--jsonl"});
    EXPECT_EQ(missingList.code, 1);
    EXPECT_EQ(missingList.err, "qfhost meter: " + path("no-list") + ": no such file\n");
}

// The shards of K/N take every Nth file by position from the Kth: together
// they are the whole list, each file in exactly one, and an array larger
// than the list leaves some shards empty (exit 0, no output).
TEST_F(Catalogue, ShardsPartitionTheList) {
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        names.push_back(name + ".wav");
    }
    const std::vector<std::string> files = stereoFiles(names, 0.1);
    std::string list;
    for (const std::string& f : files) list += f + "\n";
    { std::ofstream(path("list")) << list; }
    for (std::size_t n : {1u, 2u, 3u, 9u}) {
        std::multiset<std::string> seen;
        for (std::size_t k = 0; k < n; ++k) {
            const std::string shard = std::to_string(k) + "/" + std::to_string(n);
            SCOPED_TRACE(shard);
            const Result r = run({"meter", "--files-from", path("list"), "--shard", shard, "--jsonl", "--no-loudness"});
            ASSERT_EQ(r.code, 0) << r.err;
            std::vector<std::string> expected;
            for (std::size_t i = k; i < files.size(); i += n) expected.push_back(files[i]);
            const std::vector<std::string> got = pathsOf(jsonLines(r.out));
            EXPECT_EQ(got, expected);
            seen.insert(got.begin(), got.end());
        }
        EXPECT_EQ(seen, std::multiset<std::string>(files.begin(), files.end())) << n;
    }
    const Result bad = run({"meter", "--files-from", path("list"), "--shard", "4/4"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("qfhost meter: --shard takes K/N, K from 0 to N-1"), std::string::npos) << bad.err;
}

// Options that do not go together are usage errors, before any file.
TEST_F(Catalogue, OptionsThatDoNotGoTogetherAreUsageErrors) {
    const std::vector<std::string> files = stereoFiles({"a.wav", "b.wav"});
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"meter", files[0], "--jsonl", "--json"}, "--jsonl writes one document per file"},
        {{"meter", files[0], "--jobs", "-2"}, "--jobs takes a number of files at once"},
        {{"meter", "--shard", "0/2"}, "no FILE given"},
        {{"meter", files[0], files[1], "--every", "0.1", "--plot", path("p.svg")}, "--plot draws one file"},
        {{"level", files[0], "-o", path("out"), "--jobs", "2"}, "--jobs applies to level --each"},
        {{"level", "--each", files[0], "-o", path("out"), "--json"}, "level --each writes one document per file"},
        {{"level", "--each", files[0], path("a.wav"), "-o", path("out")}, "both would be levelled to a.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(path("out")));
}

// level --each levels every file as a programme of its own: side by side it
// writes the same levelled files as a run of level on that file alone, and
// a document per file on one line each, in the order given.
TEST_F(Catalogue, LevelEachLevelsEveryFileOnItsOwn) {
    REQUIRE_PLUGIN("TOLV2_1");
    std::vector<std::string> files;
    for (int t = 0; t < 3; ++t) {
        Planar track;
        for (int c = 0; c < 8; ++c)
            track.push_back(tone(24000 + 4800 * static_cast<std::size_t>(t), 200.0 + 50.0 * c, 0.1 + 0.2 * t,
                                 static_cast<uint32_t>(10 * t + c)));
        files.push_back(path("prog" + std::to_string(t) + ".wav"));
        writeAudio(files.back(), track);
    }
    const Result each = run(with({"level", "--each", "-o", path("each"), "--jobs", "3", "--jsonl"}, files));
    ASSERT_EQ(each.code, 0) << each.err;
    const std::vector<json> docs = jsonLines(each.out);
    ASSERT_EQ(docs.size(), files.size()) << each.out;
    for (std::size_t t = 0; t < files.size(); ++t) {
        SCOPED_TRACE(files[t]);
        const std::string stem = "prog" + std::to_string(t);
        EXPECT_EQ(docs[t]["command"], "level");
        EXPECT_EQ(docs[t]["tracks"][0]["file"], files[t]);
        EXPECT_TRUE(fs::exists(path("each/" + stem + "-measurements.txt")));
        const Result alone = run({"level", files[t], "-o", path("alone" + std::to_string(t)), "--json"});
        ASSERT_EQ(alone.code, 0) << alone.err;
        EXPECT_EQ(slurp(path("each/" + stem + ".wav")), slurp(path("alone" + std::to_string(t) + "/" + stem + ".wav")));
        EXPECT_EQ(slurp(path("each/" + stem + "-measurements.txt")),
                  slurp(path("alone" + std::to_string(t) + "/measurements.txt")));
        const json aloneDoc = json::parse(alone.out);
        ASSERT_FALSE(aloneDoc["tracks"].empty());
        EXPECT_EQ(docs[t]["tracks"][0]["channels"], aloneDoc["tracks"][0]["channels"]);
    }
}

// Without --each the files of --files-from are the tracks of one programme,
// after the TRACK arguments: the same run as with them all as arguments.
TEST_F(Catalogue, LevelFilesFromGivesTheTracksOfOneProgramme) {
    REQUIRE_PLUGIN("TOLV2_1");
    std::vector<std::string> tracks;
    for (int t = 0; t < 3; ++t) {
        Planar track;
        for (int c = 0; c < 6; ++c)
            track.push_back(tone(9600, 250.0 + 40.0 * c, 0.1 + 0.25 * t, static_cast<uint32_t>(t)));
        tracks.push_back(path("track " + std::to_string(t) + ".wav"));
        writeAudio(tracks.back(), track);
    }
    { std::ofstream(path("rest")) << tracks[1] << "\n" << tracks[2] << "\n"; }
    const Result listed = run({"level", tracks[0], "--files-from", path("rest"), "-o", path("listed")});
    const Result given = run({"level", tracks[0], tracks[1], tracks[2], "-o", path("given")});
    ASSERT_EQ(listed.code, 0) << listed.err;
    ASSERT_EQ(given.code, 0) << given.err;
    for (int t = 0; t < 3; ++t) {
        const std::string name = "/track " + std::to_string(t) + ".wav";
        EXPECT_EQ(slurp(path("listed") + name), slurp(path("given") + name)) << name;
    }
    EXPECT_EQ(slurp(path("listed/measurements.txt")), slurp(path("given/measurements.txt")));
    EXPECT_NE(slurp(path("given/measurements.txt")), "");
}

// Ctrl-C in the middle of level --each with files side by side: every
// temporary of every worker goes, and the exit status is 130.
TEST_F(Catalogue, CtrlCInLevelEachLeavesNoPartialFile) {
    REQUIRE_PLUGIN("TOLV2_1");
    std::vector<std::string> args = {"level", "--each", "-o", path("out"), "--jobs", "3", "--no-loudness"};
    // One track under 24 names (hard links: no more disk), so that the run
    // lasts long enough for the signal to find it levelling a file even on
    // a loaded machine: one track takes a few tens of milliseconds.
    Planar track;
    for (int c = 0; c < 8; ++c) track.push_back(tone(48000 * 8, 300.0 + 20.0 * c, 0.3, static_cast<uint32_t>(c)));
    writeAudio(path("track.wav"), track);
    for (int t = 0; t < 24; ++t) {
        std::string name = "t";
        name += std::to_string(t);
        args.push_back(path(name + ".wav"));
        fs::create_hard_link(path("track.wav"), args.back());
    }
    const auto partial = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path("out"), ec))
            if (e.path().filename().string().find(".part") != std::string::npos) return true;
        return false;
    };
    // Anything in the output directory (a temporary, a levelled file, a
    // measurements text) says the run is writing; the signal then finds it
    // among its 24 tracks, most of them still to write.
    const auto writing = [&] {
        std::error_code ec;
        return fs::directory_iterator(path("out"), ec) != fs::directory_iterator();
    };
    const pid_t pid = spawn(args, true);
    ASSERT_GT(pid, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!writing() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(writing()) << "nothing was being written";
    ASSERT_EQ(::kill(-pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_FALSE(partial());
}

}  // namespace

// normalize over a catalogue: files side by side, a broken one in the middle
// passed over with --keep-going (nothing written for it, exit 1), the lines
// in the order given, and each file the same bits as normalizing it alone.
TEST_F(Catalogue, NormalizeRunsManyFilesAndKeepsGoing) {
    std::vector<std::string> files = stereoFiles({"a.wav", "b.wav"}, 1.0);
    {
        std::ofstream broken(path("broken.wav"), std::ios::binary);
        broken << "RIFF but not a wave file";
    }
    files.push_back(path("broken.wav"));
    for (const std::string& f : stereoFiles({"c.wav", "d.wav"}, 1.0)) files.push_back(f);
    const Result r = run(with({"normalize", "-o", path("out"), "--jobs", "3", "--keep-going", "--jsonl"}, files));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("1 of 5 files could not be processed"), std::string::npos) << r.err;
    const std::vector<json> docs = jsonLines(r.out);
    ASSERT_EQ(docs.size(), 4u) << r.out;
    const std::vector<std::string> expected = {files[0], files[1], files[3], files[4]};
    for (std::size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const json& f = docs[i]["files"][0];
        EXPECT_EQ(f["file"].get<std::string>(), expected[i]);
        EXPECT_NEAR(f["integrated_after_lufs"].get<double>(), -23.0, 0.01);
        const std::string name = fs::path(expected[i]).filename().string();
        const Result alone = run({"normalize", expected[i], "-o", path("alone-" + name)});
        ASSERT_EQ(alone.code, 0) << alone.err;
        EXPECT_EQ(slurp(path("out/" + name)), slurp(path("alone-" + name)));
    }
    EXPECT_FALSE(fs::exists(path("out/broken.wav")));
}
