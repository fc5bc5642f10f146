// SPDX-License-Identifier: GPL-3.0-or-later
// What qfhost says when things go wrong: a write to standard output or to a
// report that fails (a full device, a full disk) fails the run with the
// reason; running out of memory is exit 1, never an abort; every message
// names the subcommand; command-line mistakes read as plain English; figures
// that cannot be measured read n/a.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <nlohmann/json.hpp>

#include "CliSupport.h"

namespace qftest {
namespace {

// "@name" in an argument stands for a file in the test directory.
std::vector<std::string> expand(const std::vector<std::string>& args,
                                const std::function<std::string(std::string)>& at) {
    std::vector<std::string> out;
    for (const std::string& a : args) out.push_back(a.rfind('@', 0) == 0 ? at(a.substr(1)) : a);
    return out;
}

std::string shellLine(const std::vector<std::string>& args) {
    std::string line = quote(kQfhost) + " --quiet";
    for (const std::string& a : args) {
        line += ' ';
        line += quote(a);
    }
    return line;
}

using Writes = CliTest;

// Standard output on a device that is always full: each command stops with
// exit 1, the reason and "standard output", whatever it was printing.
TEST_F(Writes, AFullStandardOutputFailsTheRunWithTheReason) {
    writeAudio(path("x.wav"), {tone(4800, 440.0, 0.5, 1), tone(4800, 550.0, 0.4, 2)});
    const Planar track(8, tone(4800, 300.0, 0.3, 3));
    writeAudio(path("t1.wav"), track);
    writeAudio(path("t2.wav"), track);
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* plugin;
    } cases[] = {
        {"meter table", {"meter", "@x.wav", "--every", "0.001", "--block", "16"}, "Pello1_1"},
        {"meter --json", {"meter", "@x.wav", "--every", "0.001", "--block", "16", "--json"}, "Pello1_1"},
        {"meter --csv", {"meter", "@x.wav", "--every", "0.001", "--block", "16", "--csv"}, "Pello1_1"},
        {"meter --report -", {"meter", "@x.wav", "--report", "-", "--json", "--no-loudness"}, "Pello1_1"},
        {"level --json", {"level", "@t1.wav", "@t2.wav", "-o", "@out", "--json", "--no-loudness"}, "TOLV2_1"},
        {"level table", {"level", "@t1.wav", "@t2.wav", "-o", "@out2", "--no-loudness"}, "TOLV2_1"},
        {"list", {"list"}, nullptr},
        {"info", {"info", "EvenSweep4_6"}, "EvenSweep4_6"},
        {"--help", {"meter", "--help"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plugin != nullptr && !hasPlugin(c.plugin)) continue;
        const auto args = expand(c.args, [&](const std::string& n) { return path(n); });
        const Result r = shell(shellLine(args) + " > /dev/full");
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.err, "qfhost " + args.front() + ": standard output: No space left on device\n");
    }
}

// Standard output or a report on a nearly full file system: exit 1 with the
// name and the reason, and no temporary left there. Needs root to mount a
// small tmpfs.
TEST_F(Writes, AReportOnAFullDiskFailsTheRunWithTheReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a 2 MB tmpfs needs root";
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("x.wav"), {tone(4800, 440.0, 0.5, 1), tone(4800, 550.0, 0.4, 2)});
    const std::string disk = path("disk");
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Filled but for 16 KB: each document (30 KB of CSV, 80 KB of JSON) is
    // cut short there, a write that goes through in part and then fails.
    shell("head -c " + std::to_string(2 * 1024 * 1024 - 16 * 1024) + " /dev/zero > disk/fill");
    const std::vector<std::string> meter = {"meter",   path("x.wav"), "--every",      "0.0005",
                                            "--block", "16",          "--no-loudness"};
    const auto with = [&](const std::vector<std::string>& more) {
        std::vector<std::string> args = meter;
        args.insert(args.end(), more.begin(), more.end());
        return shellLine(args);
    };
    const struct {
        const char* what;
        std::string line;
        std::string message;
    } cases[] = {
        {"--json > file", with({"--json"}) + " > disk/out.json",
         "qfhost meter: standard output: No space left on device\n"},
        {"--report .json", with({"--report", path("disk/r.json")}) + " > /dev/null",
         "qfhost meter: " + path("disk/r.json") + ": cannot write: No space left on device\n"},
        {"--csv --report", with({"--csv", "--report", path("disk/r.txt")}) + " > /dev/null",
         "qfhost meter: " + path("disk/r.txt") + ": cannot write: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = shell(c.line);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.err, c.message);
        fs::remove(path("disk/out.json"));
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"fill"});
    ::umount2(disk.c_str(), MNT_DETACH);
}

// Under a small address-space limit the analysis threads or libebur128
// cannot get memory: exit 1 and "out of memory", never an abort. Between the
// limits where the program cannot even load and those where it runs through,
// each limit gives one of the two.
TEST_F(Writes, OutOfMemoryIsExitOneWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized qfhost reserves more address space than any limit here leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitized qfhost reserves more address space than any limit here leaves";
#endif
#endif
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("x.wav"), Planar(8, tone(4800, 440.0, 0.5, 1)));
    int outOfMemory = 0;
    for (const int megabytes : {20, 24, 28, 32, 36, 40, 60, 100, 400}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const Result r = shell("ulimit -v " + std::to_string(megabytes * 1024) + " && " +
                               shellLine({"meter", path("x.wav")}));
        if (r.code == 127) continue;  // the loader itself could not map the libraries
        if (r.code == 0) continue;
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.err.rfind("qfhost meter: out of memory", 0), 0u) << r.err;
        ++outOfMemory;
    }
    EXPECT_GT(outOfMemory, 0) << "no limit ran out of memory";
}

using Messages = CliTest;

// Command-line mistakes: one line, "qfhost SUBCOMMAND: " (or "qfhost: "
// before a subcommand) and plain words, exit 2.
TEST_F(Messages, CommandLineMistakesReadAsPlainWords) {
    writeAudio(path("x.wav"), {tone(2000, 440.0, 0.5, 1)});
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"meter"}, "qfhost meter: no FILE given (qfhost meter --help)"},
        {{"info"}, "qfhost info: no PLUGIN given (qfhost info --help)"},
        {{"meter", "-dash.wav"},
         "qfhost meter: unknown option -dash.wav (a file whose name starts with '-' can be given as ./-dash.wav or "
         "after --)"},
        {{"meter", "@x.wav", "--bogus"}, "qfhost meter: unknown option --bogus"},
        {{"-x"}, "qfhost: unknown option -x (a file whose name starts with '-' can be given as ./-x or after --)"},
        {{"meter", "@x.wav", "--every", "1", "--plot", "a.svg", "--plot", "b.svg"},
         "qfhost meter: --plot given twice; give it once"},
        {{"meter", "@x.wav", "--block", "abc"}, "qfhost meter: --block takes a whole number, not abc"},
        {{"meter", "@x.wav", "--block", "1.5"}, "qfhost meter: --block takes a whole number, not 1.5"},
        {{"level", "@x.wav", "-o", "@out", "--output", "loud"}, "qfhost level: --output takes a number, not loud"},
        {{"meter", "@x.wav", "--json=maybe"}, "qfhost meter: --json takes no value"},
        {{"meter", "@x.wav", "--every"}, "qfhost meter: --every needs a value"},
        {{"render", "EvenSweep4_6", "@x.wav", "-o"}, "qfhost render: -o/--output needs a value"},
        {{"render", "EvenSweep4_6", "@x.wav"}, "qfhost render: -o/--output is required"},
        {{"list", "Tolv2_1", "Corvel4_6"}, "qfhost list: unexpected argument Corvel4_6"},
        {{"mix"}, "qfhost: unknown subcommand mix: list, info, render, meter, level, normalize, demo or upmix"},
        {{"--lib-dir"}, "qfhost: --lib-dir needs a value"},
        {{}, "qfhost: give a subcommand: list, info, render, meter, level, normalize, demo or upmix (qfhost --help)"},
        {{"meter", "@x.wav", "--json", "--csv"}, "qfhost meter: --json and --csv: choose one"},
    };
    for (const auto& c : cases) {
        const auto args = expand(c.args, [&](const std::string& n) { return path(n); });
        SCOPED_TRACE(shellLine(args));
        const Result r = run(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// A file named with a leading '-' is read as the hint says; a missing
// TMPDIR is named where standard input needs a temporary there.
TEST_F(Messages, DashFilesAndAMissingTmpdir) {
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("-dash.wav"), {tone(2000, 440.0, 0.5, 1)});
    for (const char* line : {"meter --no-loudness ./-dash.wav", "meter --no-loudness -- -dash.wav"}) {
        SCOPED_TRACE(line);
        const Result r = shell(quote(kQfhost) + " --quiet " + line);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("-dash.wav: 1 channel"), std::string::npos) << r.out;
    }
    const Result r = shell("TMPDIR=" + path("gone") + " " + shellLine({"meter", "-"}) + " < ./-dash.wav");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "qfhost meter: TMPDIR=" + path("gone") + " does not exist\n");
}

// Help shows each value's kind and its default in words.
TEST_F(Messages, HelpShowsDefaultsPlainly) {
    const Result r = run({"meter", "--help"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* shown :
         {"--block N ", "(default 4096)", "--every NUMBER ", "FILE... ", "--no-loudness ", "--json "})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
    // meter's files may come from --files-from instead; level's -o is required.
    const Result level = run({"level", "--help"});
    ASSERT_EQ(level.code, 0) << level.err;
    EXPECT_NE(level.out.find("(required)"), std::string::npos) << level.out;
    EXPECT_EQ(level.out.find("REQUIRED"), std::string::npos) << level.out;
    for (const char* odd : {"{false}", "INT=", "REQUIRED", "TEXT ..."})
        EXPECT_EQ(r.out.find(odd), std::string::npos) << odd << "\n" << r.out;
}

// Silence has no loudness and no true peak: n/a in the table, null in JSON,
// an empty field in CSV; never "-inf".
TEST_F(Messages, UnmeasurableLoudnessReadsNa) {
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("silence.wav"), Planar(2, std::vector<float>(9600, 0.0f)));
    const Result table = run({"meter", path("silence.wav")});
    ASSERT_EQ(table.code, 0) << table.err;
    EXPECT_NE(table.out.find("loudness of LF RF: integrated n/a, range n/a, max momentary n/a, max short-term n/a, "
                             "PLR n/a\n"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("true peak (dBTP): LF n/a RF n/a"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("inf"), std::string::npos) << table.out;
    const Result json = run({"meter", path("silence.wav"), "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_TRUE(doc["files"][0]["loudness"]["integrated_lufs"].is_null());
    EXPECT_TRUE(doc["files"][0]["channels"][0]["true_peak_dbtp"].is_null());
    const Result csv = run({"meter", path("silence.wav"), "--csv"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    // path,row,time_s,channel,loudness_role,peak_db,rms_db,true_peak_dbtp,integrated_lufs,...
    EXPECT_NE(csv.out.find(",end,0.2,LF,programme,-110,-110,,,,,,,,,,,,,\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",end,0.2,programme,,,,,,,,,,,,,,,,\n"), std::string::npos) << csv.out;
}

}  // namespace
}  // namespace qftest
