// SPDX-License-Identifier: GPL-3.0-or-later
// Bad inputs: each gives one or two clear lines, a non-zero exit code and no
// output file (nor a temporary one) behind.
#include "CliSupport.h"

namespace qftest {
namespace {

// One row of the table below: a command line that must fail, and how. The loop in the test turns
// args into a real command, runs it and compares the exit code and standard error with the other
// fields.
struct BadCase {
    // Handed to SCOPED_TRACE, so a failed expectation names its row.
    const char* what;
    // Only a leading '@' is replaced, so an argument such as "--report=@r.json" would reach the
    // program as it stands. A bare "@" becomes path("") and stands for the test directory itself,
    // as in the row where level would write over its inputs.
    std::vector<std::string> args;  // "@name" stands for a file in the test directory
    // Compared exactly. In these rows 1 goes with files, directories or libraries that are
    // missing, unreadable or differ in sample rate, and 2 with a request that cannot be met: a bad
    // option, name, value or channel count.
    int code;
    // A part of standard error, not the whole of it, so a row can leave out text that varies, such
    // as the test directory's path or the list of known plug-ins.
    const char* message;
    const char* plugin;  // needed in the libraries, or null
};

using BadInputs = CliTest;

// The input files are made once, then every row runs against them in the same directory. The
// checks are EXPECT, not ASSERT, so one failing row does not hide the results of those after it.
TEST_F(BadInputs, EachGivesItsMessageAnExitCodeAndNoOutput) {
    writeAudio(path("mono.wav"), {tone(2000, 440.0, 0.5, 1)});
    // Two channels are one too many for EvenSweep4_6, exactly what Hollow4_6 takes, and neither of
    // the counts (8 or 6) that level accepts. The same file thus serves rows that must fail on it
    // and rows that must get past it to a bad option.
    writeAudio(path("stereo.wav"), {tone(2000, 440.0, 0.5, 1), tone(2000, 550.0, 0.5, 2)});
    // The rate is given twice: to tone, to place the pitch, and to writeAudio, for the file's
    // header. This is the one input not at 48000 Hz.
    writeAudio(path("mono44.wav"), {tone(2000, 440.0, 0.5, 1, 44100.0)}, 44100.0);
    // Parentheses make ten copies of one channel.
    Planar ten(10, tone(500, 440.0, 0.5, 3));
    writeAudio(path("ten.wav"), ten);
    // Eight channels are a layout level accepts, so its rows with this file fail on the option
    // under test and not on the track.
    writeAudio(path("eight.wav"), Planar(8, tone(500, 440.0, 0.5, 4)));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before any command reads it.
    std::ofstream(path("text.wav")) << "not audio at all\n";
    // Valid JSON naming a different plug-in: it has to parse for its row to reach the mismatch
    // (code 2), while broken.json fails at parsing (code 1).
    std::ofstream(path("other.json")) << R"({"plugin": "com.quillfen.Brink4_6", "parameters": []})";
    std::ofstream(path("broken.json")) << "{ not json";
    // Must come before the copies, as copy_file does not create directories.
    fs::create_directories(path("fakelib"));
    fs::copy_file(QF_NOT_A_BUNDLE, path("fakelib/Tolv2_1.so"));
    fs::copy_file(QF_NOT_A_BUNDLE, path("fakelib/Corvel4_6.so"));
    // What the test itself put in the directory, for strayFiles to disregard. A new input file has
    // to be added here too, or the rows will report it as left behind.
    const std::vector<std::string> inputs = {"eight.wav", "mono.wav",   "stereo.wav",  "mono44.wav", "ten.wav",
                                             "text.wav",  "other.json", "broken.json", "fakelib"};

    // Rows share one directory, so a file left by one also fails those after it. Some messages
    // hold derived numbers: a meter block of 4096 frames at 48000 Hz lasts 0.0853333 s, and the
    // message gives 0.085334, rounded up, because 0.085333 s would be just short of 4096 frames.
    const BadCase cases[] = {
        {"missing input",
         {"render", "EvenSweep4_6", "@nothere.wav", "-o", "@out.wav"},
         1,
         "nothere.wav: no such file",
         nullptr},
        {"not an audio file",
         {"render", "EvenSweep4_6", "@text.wav", "-o", "@out.wav"},
         1,
         "text.wav: not an audio file libsndfile reads: ",
         nullptr},
        {"library that is not a bundle",
         {"--lib-dir", "@fakelib", "render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav"},
         1,
         "not a plug-in library",
         nullptr},
        {"library directory without libraries", {"--lib-dir", "@nothere", "list"}, 1, "no such library", nullptr},
        {"unknown plug-in",
         {"render", "Nope4_6", "@mono.wav", "-o", "@out.wav"},
         2,
         "unknown plug-in 'Nope4_6'; known: ",
         nullptr},
        {"unknown parameter",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--set", "Tilt=3"},
         2,
         "has no parameter 'Tilt'; parameters: \"Pan Angle\"",
         "EvenSweep4_6"},
        {"value out of range",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--set", "Pan Angle=200"},
         2,
         "'200' is not a number from -180 to 180 degrees",
         "EvenSweep4_6"},
        {"value not a number",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--set", "0=left"},
         2,
         "'left' is not a number",
         "EvenSweep4_6"},
        {"setting without =",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--set", "Pan Angle"},
         2,
         "write NAME=VALUE",
         "EvenSweep4_6"},
        {"display set by the user",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--set", "Speaker Angles:=x"},
         2,
         "shown by the plug-in and cannot be set",
         "EvenSweep4_6"},
        {"unknown item",
         {"render", "Pello1_1", "@mono.wav", "-o", "@out.wav", "--set", "Reset Select=Middle"},
         2,
         "unknown item 'Middle'; items: 0 \"All\", 1 \"LF\"",
         "Pello1_1"},
        {"switch position",
         {"render", "Hollow4_6", "@stereo.wav", "-o", "@out.wav", "--set", "Wrap Rears=5"},
         2,
         "'5' is not a switch position: 0 or 1 (off or on)",
         "Hollow4_6"},
        {"item index out of range",
         {"render", "Pello1_1", "@mono.wav", "-o", "@out.wav", "--set", "Reset Select=9"},
         2,
         "unknown item '9'",
         "Pello1_1"},
        {"too many channels",
         {"render", "EvenSweep4_6", "@stereo.wav", "-o", "@out.wav"},
         2,
         "takes at most 1 input channel; the input has 2: pick them with --channels",
         "EvenSweep4_6"},
        {"spectral channel count",
         {"render", "Hollow4_6", "@mono.wav", "-o", "@out.wav"},
         2,
         "takes 2 input channels (L R); the input has 1",
         "Hollow4_6"},
        {"sample rates differ",
         {"render", "Pello1_1", "@mono.wav", "@mono44.wav", "-o", "@out.wav"},
         1,
         "sample rate 44100 Hz differs",
         "Pello1_1"},
        {"FFT size not offered",
         {"render", "Hollow4_6", "@stereo.wav", "-o", "@out.wav", "--fft", "1000"},
         2,
         "--fft 1000 is not offered",
         "Hollow4_6"},
        {"overlap not offered",
         {"render", "Hollow4_6", "@stereo.wav", "-o", "@out.wav", "--overlap", "3"},
         2,
         "--overlap 3 is not offered",
         "Hollow4_6"},
        {"bad block size",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--block", "0"},
         2,
         "--block 0 is outside 1 to 65536",
         "EvenSweep4_6"},
        {"bad format",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--format", "pcm12"},
         2,
         "unknown --format 'pcm12'",
         nullptr},
        {"FLAC of floats",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.flac", "--format", "float"},
         2,
         "FLAC holds at most 24-bit samples",
         "EvenSweep4_6"},
        {"output directory missing",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@nodir/out.wav"},
         1,
         "directory does not exist",
         "EvenSweep4_6"},
        {"state of another plug-in",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--state", "@other.json"},
         2,
         "saved state is for com.quillfen.Brink4_6",
         "EvenSweep4_6"},
        {"state not JSON",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--state", "@broken.json"},
         1,
         "not a JSON state file",
         "EvenSweep4_6"},
        {"state file missing",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--state", "@none.json"},
         1,
         "none.json: no such file",
         "EvenSweep4_6"},
        {"no output given", {"render", "EvenSweep4_6", "@mono.wav"}, 2, "--output is required", nullptr},
        {"unknown subcommand option",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--volume", "3"},
         2,
         "--volume",
         nullptr},
        {"split with the wrong count",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "@b.wav", "--split"},
         2,
         "--split writes 5 files",
         "EvenSweep4_6"},
        {"meter every less than a block",
         {"meter", "@mono.wav", "--every", "0.00001"},
         2,
         "shorter than one block of the meter; at 48000 Hz and --block 4096 the shortest is 0.085334 s",
         "Pello1_1"},
        {"block size for a spectral plug-in",
         {"render", "Sextant4_6", "@stereo.wav", "-o", "@out.wav", "--block", "256"},
         2,
         "Sextant4_6 is a spectral plug-in: its block is one hop, --fft/--overlap samples (512 here); --block applies "
         "to audio plug-ins only",
         "Sextant4_6"},
        {"CSV into a .json report",
         {"meter", "@mono.wav", "--csv", "--report", "@r.json"},
         2,
         "names a json file, but --csv writes CSV: give a name ending in .csv",
         nullptr},
        {"JSON into a .CSV report",
         {"level", "@eight.wav", "-o", "@outdir", "--json", "--report", "@r.CSV"},
         2,
         "names a csv file, but --json writes JSON: give a name ending in .json",
         nullptr},
        {"levelled tracks of an unknown type",
         {"level", "@eight.wav", "-o", "@outdir", "--suffix", "-x.wma"},
         2,
         "levelled tracks of type '.wma': unknown; use one of .wav",
         "TOLV2_1"},
        {"levelled tracks of a lossy type with --format",
         {"level", "@eight.wav", "-o", "@outdir", "--type", "ogg", "--format", "pcm16"},
         2,
         "--format does not apply to .ogg",
         "TOLV2_1"},
        {"meter of a missing file", {"meter", "@mono.wav", "@nothere.wav"}, 1, "nothere.wav: no such file", "Pello1_1"},
        {"level of a stereo track",
         {"level", "@stereo.wav", "-o", "@outdir"},
         2,
         "2 channels; a track has 8 (LF RF C LFE LS RS LI RI) or 6",
         "TOLV2_1"},
        {"level of a ten-channel track", {"level", "@ten.wav", "-o", "@outdir"}, 2, "10 channels", "TOLV2_1"},
        {"level over its own inputs",
         {"level", "@eight.wav", "-o", "@"},
         2,
         "the levelled track would replace it",
         "TOLV2_1"},
        {"unknown library", {"list", "Zeta"}, 2, "unknown library 'Zeta'", nullptr},
        {"split onto standard output",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "-", "--split"},
         2,
         "standard output ('-') holds only one",
         "EvenSweep4_6"},
        {"meter every 0 seconds",
         {"meter", "@mono.wav", "--every", "0"},
         2,
         "--every takes a positive number of seconds",
         nullptr},
        {"FFT size for an audio plug-in",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--fft", "4096"},
         2,
         "EvenSweep4_6 is an audio plug-in: --fft, --overlap and --phase-from apply to spectral plug-ins only",
         "EvenSweep4_6"},
        {"phase source for the overload detector",
         {"render", "Brink4_6", "@mono.wav", "-o", "@out.wav", "--phase-from", "left"},
         2,
         "Brink4_6: --phase-from applies to spectral plug-ins only",
         "Brink4_6"},
        {"unknown output port",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@out.wav", "--outputs", "LFE"},
         2,
         "--outputs 'LFE': no output 'LFE'",
         "EvenSweep4_6"},
        {"spectral input with too many channels",
         {"render", "Hollow4_6", "@ten.wav", "-o", "@out.wav"},
         2,
         "takes 2 input channels (L R); the input has 10: pick them with --channels",
         "Hollow4_6"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Skips this row alone, without a note in the results. Some rows name a plug-in in args
        // and still have null here, such as "missing input": their message is expected even where
        // that plug-in is not installed.
        if (c.plugin != nullptr && !hasPlugin(c.plugin)) continue;
        std::vector<std::string> args;
        // rfind with position 0 can match only at the start, so this asks whether a begins with
        // '@'. "@out.wav" becomes path("out.wav"); "-o" passes unchanged.
        for (const std::string& a : c.args) args.push_back(a.rfind('@', 0) == 0 ? path(a.substr(1)) : a);
        const Result r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Counts line ends, so a usage text or a long dump after the right message fails. The
        // check above already rules out an empty standard error.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        // Matters most for list, meter and "-o -", whose normal result goes to standard output: no
        // part of it may appear before the refusal.
        EXPECT_EQ(r.out, "");
        // Compared with an empty list instead of testing empty(), so a failure prints the names of
        // the files.
        EXPECT_EQ(strayFiles(inputs), std::vector<std::string>{}) << "left behind";
    }
}

// A level value outside its range is refused before anything is written.
TEST_F(BadInputs, LevelRefusesAnOutputOutsideItsRange) {
    REQUIRE_PLUGIN("TOLV2_1");
    // Eight equal channels make a valid track, leaving the option as the only thing to refuse.
    Planar track(8, tone(3000, 440.0, 0.5, 1));
    writeAudio(path("a.wav"), track);
    writeAudio(path("b.wav"), track);
    // For level, -o names the directory and --output sets the plug-in's level in dB, whereas
    // render's --output is the output file. The 7 is one above the upper limit of 6.
    const Result r = run({"level", path("a.wav"), path("b.wav"), "-o", path("outdir"), "--output", "7"});
    EXPECT_EQ(r.code, 2);
    // The message has to give the parameter's full name, its id and the range, so the user can
    // correct the value from it alone.
    EXPECT_NE(r.err.find("\"Output (-2 +6)\" (id 2): '7' is not a number from -2 to 6 dB"), std::string::npos) << r.err;
    // Levelled tracks keep their input's name inside the -o directory, so these are the two paths
    // a run would have written.
    EXPECT_FALSE(fs::exists(path("outdir/a.wav")));
    EXPECT_FALSE(fs::exists(path("outdir/b.wav")));
}

}  // namespace
}  // namespace qftest
