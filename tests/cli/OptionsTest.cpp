// SPDX-License-Identifier: GPL-3.0-or-later
// Options that behave alike across qfhost's subcommands: plug-in names in any
// case, meter's shortest read-out interval and -n, level's output types, the
// meter of more than eight channels (7.1.4 with its channel map), and the man
// pages and bash completion the build makes.
#include <sndfile.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CliSupport.h"

namespace qftest {
namespace {

using nlohmann::json;

using Options = CliTest;

// Takes the output of info under the exact name as the reference and compares it with the output
// under other spellings, short and with the com.quillfen. prefix. Render is tried with a
// lower-case name too, and the last part shows that a shortened name is no match.
TEST_F(Options, PluginNamesMatchInAnyCase) {
    const Result exact = run({"info", "Sextant4_6"});
    ASSERT_EQ(exact.code, 0) << exact.err;
    for (const char* name : {"sextant4_6", "SEXTANT4_6", "com.quillfen.sextant4_6", "COM.QUILLFEN.Sextant4_6"}) {
        SCOPED_TRACE(name);
        const Result r = run({"info", name});
        EXPECT_EQ(r.code, 0) << r.err;
        // The whole text is compared, not just the exit code: what info prints must not depend on
        // how the name was typed.
        EXPECT_EQ(r.out, exact.out);
    }
    writeAudio(path("mono.wav"), {tone(600, 440.0, 0.5, 1)});
    const Result r = run({"render", "evensweep4_6", path("mono.wav"), "-o", path("out.wav")});
    EXPECT_EQ(r.code, 0) << r.err;
    // Five channels from a mono input show that the plug-in was found and ran, not merely that the
    // command line was accepted.
    EXPECT_EQ(readAudio(path("out.wav")).size(), 5u);
    // Matching ignores case but does not complete a name: "sextant" lacks the "4_6" and is refused
    // with exit code 2.
    const Result unknown = run({"info", "sextant"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("unknown plug-in 'sextant'"), std::string::npos) << unknown.err;
}

// A read-out interval of one block is the shortest; the message names it,
// and the interval it names is taken.
TEST_F(Options, MeterEveryIsAtLeastOneBlock) {
    // 2400 samples are 0.05 s at 48000 Hz, long enough for read-outs about 0.01 s apart.
    writeAudio(path("in.wav"), {tone(2400, 440.0, 0.5, 1)});
    // The limit is block / 48000 s. 480 gives exactly 0.01, which is taken; 481 gives 0.0100208,
    // so 0.01 is refused and 0.010021 taken. 4096 gives 0.0853333 and the message says 0.085334:
    // the figure is rounded up, as 0.085333 would itself be too short.
    struct Case {
        const char* block;
        const char* every;
        const char* refusal;  // nullptr: metered, with read-outs
    } const cases[] = {
        {"480", "0.01", nullptr},
        {"481", "0.01",
         "--every 0.01 is shorter than one block of the meter; at 48000 Hz and --block 481 the "
         "shortest is 0.010021 s"},
        {"481", "0.010021", nullptr},
        {"4096", "0.04", "at 48000 Hz and --block 4096 the shortest is 0.085334 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + c.every);
        const Result r = run({"meter", path("in.wav"), "--block", c.block, "--every", c.every, "--no-loudness"});
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.code, 0) << r.err;
            // One pattern serves both accepted cases, since 0.01 and 0.010021 look alike at three
            // decimals.
            EXPECT_NE(r.out.find("  at 0.010 s\n"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.code, 2);
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            // The interval is refused before any result is printed, so standard output stays
            // empty.
            EXPECT_EQ(r.out, "");
        }
    }
}

// Runs meter twice over an existing file for each kind of output: with -n it must fail and leave
// the file, and without it the same arguments must replace the file. The second run shows that -n
// stopped the first, not something else in the arguments.
TEST_F(Options, MeterNoClobberKeepsReportsAndPlots) {
    writeAudio(path("in.wav"), {tone(9600, 440.0, 0.5, 1)});
    // The file name has to come last in each list: the loop takes it with back(), both to build
    // the full path and to find the argument to swap for it.
    const std::vector<std::vector<std::string>> outputs = {{"--report", "r.json"},
                                                           {"--csv", "--report", "r.txt"},
                                                           {"--every", "0.1", "--plot", "p.svg"}};
    for (const auto& output : outputs) {
        const std::string file = path(output.back());
        SCOPED_TRACE(file);
        std::vector<std::string> args = {"meter", path("in.wav"), "--no-loudness"};
        for (const std::string& a : output) args.push_back(a == output.back() ? file : a);
        // The stream is a temporary that closes at the end of the statement, so the text is in the
        // file before qfhost looks at it.
        std::ofstream(file) << "kept\n";
        // -n goes last so that pop_back() below removes it and nothing else.
        args.push_back("-n");
        const Result kept = run(args);
        // Exit code 1, where a faulty command line gives 2: the arguments are valid, and it is the
        // existing file that stops the run.
        EXPECT_EQ(kept.code, 1);
        EXPECT_NE(kept.err.find("exists, and -n/--no-clobber keeps it"), std::string::npos) << kept.err;
        EXPECT_EQ(slurp(file), "kept\n");
        args.pop_back();
        const Result replaced = run(args);
        EXPECT_EQ(replaced.code, 0) << replaced.err;
        EXPECT_NE(slurp(file), "kept\n");
    }
}

// The type of a levelled track: the extension of the name --suffix gives,
// else --type, else WAV, as render's -o.
TEST_F(Options, LevelWritesRendersOutputTypes) {
    writeAudio(path("t.wav"), Planar(8, tone(2400, 440.0, 0.25, 7)));
    // With "--type caf" alone the type also supplies the extension. "-levelled" has no extension,
    // so --type decides and the name stays as given. "-L.AIFF" wins over "--type flac", and does
    // so in capitals.
    struct Case {
        std::vector<std::string> args;
        const char* file;
        int major;
    } const cases[] = {
        {{"--suffix", ".flac"}, "t.flac", SF_FORMAT_FLAC},
        {{"--type", "caf"}, "t.caf", SF_FORMAT_CAF},
        {{"--suffix", "-levelled", "--type", "au"}, "t-levelled", SF_FORMAT_AU},
        {{"--suffix", "-L.AIFF", "--type", "flac"}, "t-L.AIFF", SF_FORMAT_AIFF},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A directory of its own for each case (out0, out1 and so on) keeps one case's output from
        // being taken for another's.
        const std::string dir = path("out" + std::to_string(n++));
        std::vector<std::string> args = {"level", path("t.wav"), "-o", dir, "--no-loudness"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        // libsndfile wants the format field to be zero when it opens a file for reading, so the
        // structure is cleared first.
        SF_INFO info{};
        SNDFILE* f = sf_open((dir + "/" + c.file).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        // The mask strips the sample encoding and byte order, leaving the container type that the
        // case names.
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(info.channels, 8);
        EXPECT_EQ(info.frames, 2400);
        sf_close(f);
    }
}

// 7.1.4 as a WAVE_FORMAT_EXTENSIBLE file: the speaker mask written through
// libsndfile's channel map (sox writes none).
constexpr int k714[] = {SF_CHANNEL_MAP_LEFT,           SF_CHANNEL_MAP_RIGHT,
                        SF_CHANNEL_MAP_CENTER,         SF_CHANNEL_MAP_LFE,
                        SF_CHANNEL_MAP_REAR_LEFT,      SF_CHANNEL_MAP_REAR_RIGHT,
                        SF_CHANNEL_MAP_SIDE_LEFT,      SF_CHANNEL_MAP_SIDE_RIGHT,
                        SF_CHANNEL_MAP_TOP_FRONT_LEFT, SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
                        SF_CHANNEL_MAP_TOP_REAR_LEFT,  SF_CHANNEL_MAP_TOP_REAR_RIGHT};

// Expects twelve channels of equal length in the order of k714, and does not check this. The
// assertions end this function alone, not the test that calls it, so after a failure here the
// caller goes on with a missing or unfinished file.
void write714(const std::string& path, const Planar& p) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 12;
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // sf_command takes a pointer to non-const data, so the constant table is copied first.
    int map[12];
    std::copy(std::begin(k714), std::end(k714), map);
    ASSERT_EQ(sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
    // Interleaves the planar channels: sample i of channel c goes to i * 12 + c, so sample 2 of
    // channel 3 lands at 27.
    std::vector<float> frames(p.front().size() * 12);
    for (std::size_t i = 0; i < p.front().size(); ++i)
        for (std::size_t c = 0; c < 12; ++c) frames[i * 12 + c] = p[c][i];
    // The count is in frames of twelve samples, not in single samples.
    sf_writef_float(f, frames.data(), static_cast<sf_count_t>(p.front().size()));
    sf_close(f);
}

// Fixture for files with more than eight channels. It adds a helper that runs meter and hands back
// its JSON, so the tests can compare numbers instead of searching text.
class MoreThanEight : public CliTest {
protected:
    // meter ARGS --json, parsed; null when it fails.
    json meterJson(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"meter"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("--json");
        const Result r = run(all);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. Callers therefore test is_object() before reading fields.
        EXPECT_EQ(r.code, 0) << r.err;
        return r.code == 0 ? json::parse(r.out) : json();
    }
};

// Every channel metered and labelled from the map; the rows past the eighth
// are qfhost's, alike in form; the height channels weigh 1.0 as the front
// ones and the side pair 1.41 (BS.1770-4's table); and where ffmpeg weighs the
// same (front, centre, sides, front heights; the back and top-back channels,
// which ffmpeg weighs 1.41, silent), the programme's loudness is ffmpeg's.
TEST_F(MoreThanEight, SevenOneFourIsMeteredByItsChannelMap) {
    const std::size_t n = 28800;  // 0.6 s: one gating block and more
    Planar p(12, std::vector<float>(n));
    // In the order of k714. LF, LS and TFL share 0.5, so any difference in their loudness comes
    // from the channel weights alone. The zeros are LB, RB, TBL and TBR.
    const float amplitude[12] = {0.5f, 0.25f, 0.4f, 0.3f, 0.0f, 0.0f, 0.5f, 0.2f, 0.5f, 0.1f, 0.0f, 0.0f};
    const std::vector<float> sine = tone(n, 997.0, 1.0, 3);
    for (std::size_t c = 0; c < 12; ++c)
        for (std::size_t i = 0; i < n; ++i) p[c][i] = amplitude[c] * sine[i];
    write714(path("714.wav"), p);

    const json doc = meterJson({path("714.wav")});
    ASSERT_TRUE(doc.is_object());
    const json& file = doc["files"][0];
    EXPECT_EQ(file["channel_map"], "file");
    const char* labels[] = {"LF", "RF", "C", "LFE", "LB", "RB", "LS", "RS", "TFL", "TFR", "TBL", "TBR"};
    ASSERT_EQ(file["channels"].size(), 12u);
    const Result table = run({"meter", path("714.wav"), "--no-loudness"});
    for (std::size_t c = 0; c < 12; ++c) {
        SCOPED_TRACE(labels[c]);
        const json& ch = file["channels"][c];
        EXPECT_EQ(ch["name"], labels[c]);
        ASSERT_TRUE(ch["peak_db"].is_number());
        float peak = 0.0f;
        for (float v : p[c]) peak = std::max(peak, std::fabs(v));
        // The logarithm of zero is no finite number, so for a silent channel it is enough that
        // peak_db is a number, as asserted above.
        if (peak > 0.0f) {
            EXPECT_NEAR(ch["peak_db"].get<double>(), 20.0 * std::log10(peak), 0.01);
        }
        // Rebuilds the table's row from the JSON values, which ties the two outputs together. The
        // label is padded to four places and each level to eight with its sign, so LF at 0.5
        // starts "  LF      -6.0".
        char row[64];
        std::snprintf(row, sizeof row, "  %-4s%+8.1f%+8.1f\n", labels[c], ch["peak_db"].get<double>(),
                      ch["rms_db"].get<double>());
        EXPECT_NE(table.out.find(row), std::string::npos) << row << table.out;
    }
    EXPECT_EQ(file["channels"][3]["loudness_role"], "left out");

    // One channel at a time: LF, LS (side, 1.41), TFL (height, 1.0).
    const auto integrated = [&](const char* channel) {
        const json one = meterJson({path("714.wav"), "--channels", channel});
        return one.is_object() ? one["files"][0]["loudness"]["integrated_lufs"].get<double>() : NAN;
    };
    // --channels counts from 1, so these are indexes 0, 6 and 8 of the amplitude table.
    const double lf = integrated("1"), ls = integrated("7"), tfl = integrated("9");
    // Weights act on power, so 1.41 adds 10 * log10(1.41) = 1.49 dB to a channel of the same
    // level.
    EXPECT_NEAR(ls - lf, 10.0 * std::log10(1.41), 0.02);
    EXPECT_NEAR(tfl - lf, 0.0, 0.02);

    // The skip stands after the checks that need no ffmpeg, so those have already run where it is
    // missing.
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    double theirs = 0.0, theirPeak = 0.0;
    ASSERT_TRUE(ffmpegLoudness(path("714.wav"), theirs, theirPeak));
    EXPECT_NEAR(file["loudness"]["integrated_lufs"].get<double>(), theirs, 0.1);
}

// Without a channel map, more than eight channels are labelled by count.
TEST_F(MoreThanEight, TenChannelsByCount) {
    Planar p;
    // Amplitudes rise from 0.05 to 0.5, so each channel has its own peak and two swapped channels
    // would show in the comparison below.
    for (int c = 0; c < 10; ++c) p.push_back(tone(1200, 300.0 + 50.0 * c, 0.05 * (c + 1), static_cast<uint32_t>(c)));
    writeAudio(path("ten.wav"), p);
    const Result r = run({"meter", path("ten.wav"), "--no-loudness"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("channel map by count"), std::string::npos);
    const json doc = meterJson({path("ten.wav"), "--no-loudness"});
    ASSERT_TRUE(doc.is_object());
    ASSERT_EQ(doc["files"][0]["channels"].size(), 10u);
    // Labels count from 1: the last of ten, at index 9, is "10".
    EXPECT_EQ(doc["files"][0]["channels"][9]["name"], "10");
    for (std::size_t c = 0; c < 10; ++c) {
        float peak = 0.0f;
        for (float v : p[c]) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(doc["files"][0]["channels"][c]["peak_db"].get<double>(), 20.0 * std::log10(peak), 0.01) << c;
    }
}

using Manual = CliTest;

// The man pages the build makes from --help: one for qfhost naming every
// subcommand of its --help, and one for each of those.
TEST_F(Manual, PagesForQfhostAndEverySubcommand) {
    const fs::path man = fs::path(QF_QFHOST).parent_path() / "man";
    if (!fs::exists(man / "qfhost.1")) GTEST_SKIP() << "no man pages: help2man is not installed";
    const std::string top = slurp(man / "qfhost.1");
    const Result help = run({"--help"});
    // Starts at the heading so that option lines above it are not taken for subcommands.
    const std::string listed = help.out.substr(help.out.find("Subcommands:"));
    std::istringstream lines(listed);
    std::string line;
    std::vector<std::string> subcommands;
    // Drops the heading line itself. The loop then takes the word after the two-space indent of
    // each line, up to the next space, and stops at the first empty line.
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty()) subcommands.push_back(line.substr(2, line.find(' ', 2) - 2));
    // Guards the parsing as well: with an empty list the loop below would check nothing and pass.
    // A new subcommand needs this count changed.
    ASSERT_EQ(subcommands.size(), 8u) << listed;
    for (const std::string& sub : subcommands) {
        SCOPED_TRACE(sub);
        EXPECT_NE(top.find(sub), std::string::npos);
        EXPECT_NE(top.find("qfhost-" + sub + "(1)"), std::string::npos) << "SEE ALSO";
        const std::string page = slurp(man / ("qfhost-" + sub + ".1"));
        std::string upper = sub;
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_NE(page.find(".TH QFHOST-" + upper + " \"1\""), std::string::npos);
        EXPECT_NE(page.find("\n.SH NAME\nqfhost-" + sub + " \\- "), std::string::npos);
        EXPECT_NE(page.find("\n.SH OPTIONS\n"), std::string::npos);
        EXPECT_EQ(page.find(QF_BUILD_DIR), std::string::npos) << "the build tree's paths stay out";
    }
    // Man page source writes the hyphens of an option as \-, so "--fft" has to be searched for in
    // that form.
    EXPECT_NE(slurp(man / "qfhost-render.1").find("\\-\\-fft"), std::string::npos);
}

// The completion script, sourced by bash: what `complete -p` registers and
// what it offers after the words typed.
TEST_F(Manual, BashCompletesSubcommandsPluginsLabelsAndOptions) {
    const std::string script = std::string(QF_SOURCE_DIR) + "/cli/completion/qfhost.bash";
    // offer stands in for bash: its arguments become the typed words and the last is the one being
    // completed, so "offer qfhost render Sext" sets COMP_CWORD to 2. Each reply is followed by a
    // bar, which shows where a reply containing a space, such as "Pan Angle=", ends. With no
    // replies printf still prints one bar, hence the "|" expected for --shard.
    std::ofstream(path("complete.sh")) << "source " << quote(script) << "\n"
                                       << "complete -p qfhost\n"
                                       << "offer() { COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));\n"
                                       << "  COMPREPLY=(); _qfhost; printf '%s|' \"${COMPREPLY[@]}\"; echo; }\n";
    struct Case {
        std::vector<std::string> words;  // after qfhost
        const char* offered;
    } const cases[] = {
        {{"ren"}, "render|"},
        {{"me"}, "meter|"},
        {{"render", "Sext"}, "Sextant4_6|"},
        {{"info", "com.quillfen.Ho"}, "com.quillfen.Hollow4_6|"},
        {{"render", "EvenSweep4_6", "in.wav", "--set", "Pan"}, "Pan Angle=|"},
        {{"meter", "x.wav", "--ev"}, "--every|"},
        {{"level", "--suf"}, "--suffix|"},
        {{"render", "x.wav", "--format", "pc"}, "pcm16|pcm24|pcm32|"},
        {{"level", "x.wav", "--type", "fl"}, "flac|"},
        {{"meter", "--keep"}, "--keep-going|"},
        {{"level", "--ea"}, "--each|"},
        {{"meter", "--shard", ""}, "|"},  // K/N: nothing, not the file names
        {{"up"}, "upmix|"},
        {{"upmix", "x.wav", "--preset", "wr"}, "wrap|"},
        {{"upmix", "x.wav", "--layout", ""}, "5.1|5.0|"},
        {{"upmix", "x.wav", "--no-match"}, "--no-match-loudness|"},
    };
    for (const Case& c : cases) {
        std::string line = "offer " + quote(kQfhost);
        for (const std::string& w : c.words) {
            line += ' ';
            line += quote(w);
        }
        // Appends, since the script already holds the setup and the earlier cases. One bash
        // process then runs them all, with one line of output per case in the order of the table.
        std::ofstream(path("complete.sh"), std::ios::app) << line << "\n";
    }
    const Result r = shell("bash complete.sh");
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream out(r.out);
    std::string line;
    // The first line comes from "complete -p" and has to be read off before the cases' lines.
    std::getline(out, line);
    EXPECT_NE(line.find("-F _qfhost qfhost"), std::string::npos) << line;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        // If the script printed too few lines, this reads an empty one, which matches no case.
        std::getline(out, line);
        EXPECT_EQ(line, c.offered);
    }
}

}  // namespace
}  // namespace qftest
