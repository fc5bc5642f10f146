// SPDX-License-Identifier: GPL-3.0-or-later
// Where qfhost writes, and that it harms nothing on the way: output targets
// of every kind, outputs that are inputs, standard input and output,
// signals, corrupt and truncated input.
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <functional>
#include <thread>

#include "CliSupport.h"

namespace qftest {
namespace {

using namespace std::chrono_literals;

// Reads a whole file through libsndfile: channels and frames.
struct Shape {
    // The fields stay zero when the file cannot be opened, so a comparison with a real channel
    // count, length or format fails.
    int channels = 0;
    int64_t frames = 0;
    // Only the container bits of the format, without the sample encoding, so it compares directly
    // with constants such as SF_FORMAT_AU.
    int major = 0;
};
// Opens the file for its header information alone and closes it at once; no samples are read. A
// failed open gives the all-zero Shape, so the caller's own check reports it.
Shape shapeOf(const std::string& path) {
    SF_INFO info{};
    // Zeroed first because sf_open looks at the format field when it opens a file for reading.
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    sf_close(f);
    return {info.channels, static_cast<int64_t>(info.frames), info.format & SF_FORMAT_TYPEMASK};
}

// Walks dir and its subdirectories and stops at the first match: ".part" anywhere in a file name,
// or "qfhost-stdin" at its start (rfind with position 0 tests only the start). A test must not
// give its own files such names.
bool anyTemporary(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(".part") != std::string::npos ||
            e.path().filename().string().rfind("qfhost-stdin", 0) == 0)
            return true;
    return false;
}

// Root passes permission checks that stop other users, and may make device nodes. One test
// therefore needs root, while another has a block that only means something without it.
bool isRoot() { return ::geteuid() == 0; }

using Outputs = CliTest;

// Each kind of -o target: what lands where, and what is refused.
TEST_F(Outputs, EveryKindOfTarget) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    constexpr int64_t kFrames = 4800;
    const std::vector<float> mono = tone(kFrames, 440.0, 0.5, 1);
    writeAudio(path("in.wav"), {mono});
    // The bytes before any run. Cases that name the input as the output compare against them, and
    // the cases share the one input file.
    const std::string input = slurp(path("in.wav"));

    // setUp runs just before the program and check just after it. Both capture the locals below by
    // reference, so those must outlive the table.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string target;  // -o
        int code;
        const char* message;  // in stderr; "" for none expected
        std::function<void()> check;
    };
    // Shared by the FIFO cases: setUp starts the thread and check looks at what it read. The
    // thread writes fromFifo, so the string may be looked at only after join().
    std::thread reader;
    std::string fromFifo;
    const auto fiveChannels = [&](const std::string& file) {
        const Shape s = shapeOf(path(file));
        EXPECT_EQ(s.channels, 5) << file;
        EXPECT_EQ(s.frames, kFrames) << file;
    };
    // Opening a FIFO to read blocks until a writer opens it, so the reading needs its own thread,
    // and the FIFO must exist before that starts. The name is captured by value: the parameter
    // refers to a temporary that is gone when this call returns, while the thread still uses it.
    const auto startReader = [&](const std::string& fifo) {
        ASSERT_EQ(::mkfifo(path(fifo).c_str(), 0644), 0);
        reader = std::thread([&, fifo] { fromFifo = slurp(path(fifo)); });
    };
    // An output moved into place by a rename would leave a regular file here. lstat looks at the
    // name itself and does not follow a link.
    const auto stillFifo = [&](const std::string& fifo) {
        struct stat st {};
        ASSERT_EQ(::lstat(path(fifo).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    };
    // In this table exit code 2 goes with an empty target or one that is the input under some
    // name, and 1 with a target of a kind that cannot be written.
    const Case cases[] = {
        {"new regular file", [] {}, "new.wav", 0, "", [&] { fiveChannels("new.wav"); }},
        {"existing file keeps its mode",
         [&] {
             std::ofstream(path("old.wav")) << "old";
             // Owner read and write only (0600). Under the common umask 022 a newly made file
             // would get 0644, so a replacement that forgot the old mode would show.
             fs::permissions(path("old.wav"), fs::perms::owner_read | fs::perms::owner_write);
         },
         "old.wav", 0, "",
         [&] {
             fiveChannels("old.wav");
             EXPECT_EQ(fs::status(path("old.wav")).permissions() & fs::perms::all,
                       fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"symlink to a file: the target is written",
         [&] {
             // A relative link target is resolved from the link's own directory, so this works
             // whatever the current directory is.
             std::ofstream(path("target.wav")) << "old";
             fs::create_symlink("target.wav", path("link.wav"));
         },
         "link.wav", 0, "",
         [&] {
             // Still a link, and the file behind it has the new audio: the output went through the
             // link and did not take its place.
             EXPECT_TRUE(fs::is_symlink(path("link.wav")));
             fiveChannels("target.wav");
         }},
        {"dangling symlink: its target is created",
         [&] {
             // The directory exists but made.wav in it does not, which is what leaves the link
             // dangling.
             fs::create_directories(path("sub"));
             fs::create_symlink("sub/made.wav", path("dangling.wav"));
         },
         "dangling.wav", 0, "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(path("dangling.wav")));
             fiveChannels("sub/made.wav");
         }},
        {"FIFO with a reader gets the stream", [&] { startReader("fifo.au"); }, "fifo.au", 0, "",
         [&] {
             // Joining first makes fromFifo complete. The bytes then go to a regular file so that
             // shapeOf can open them by name.
             reader.join();
             stillFifo("fifo.au");
             std::ofstream(path("fromfifo.au"), std::ios::binary) << fromFifo;
             fiveChannels("fromfifo.au");
         }},
        {"FIFO named .wav: refused, and its reader sees the end", [&] { startReader("fifo.wav"); }, "fifo.wav", 1,
         "wav cannot be written to a pipe",
         [&] {
             reader.join();  // would hang if the FIFO were never opened and closed
             stillFifo("fifo.wav");
             // The reader came to the end without one byte, so the refusal came before any header
             // was written.
             EXPECT_EQ(fromFifo, "");
         }},
        {"the input itself", [] {}, "in.wav", 2, "in.wav: is the input",
         [&] { EXPECT_EQ(slurp(path("in.wav")), input); }},
        {"another spelling of the input", [] {}, "sub/../in.wav", 2, "is the input",
         [&] { EXPECT_EQ(slurp(path("in.wav")), input); }},
        {"a hard link to the input", [&] { fs::create_hard_link(path("in.wav"), path("hard.wav")); }, "hard.wav", 2,
         "is the input", [&] { EXPECT_EQ(slurp(path("in.wav")), input); }},
        {"a symlink to the input", [&] { fs::create_symlink("in.wav", path("soft.wav")); }, "soft.wav", 2,
         "is the input", [&] { EXPECT_EQ(slurp(path("in.wav")), input); }},
        {"a directory", [] {}, "sub", 1, "sub: is a directory", [] {}},
        {"empty", [] {}, "", 2, "empty output path", [] {}},
        {"a symlink loop", [&] { fs::create_symlink("loop.wav", path("loop.wav")); }, "loop.wav", 1,
         "too many levels of symbolic links", [] {}},
    };
    // "sub/../in.wav" resolves only if sub is a real directory, and the directory case needs it as
    // well.
    fs::create_directories(path("sub"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        // An empty target is passed on as an empty argument and not joined to the test directory,
        // so the program sees the empty string itself.
        const Result r = run({"render", "EvenSweep4_6", path("in.wav"), "-o", c.target.empty() ? "" : path(c.target)});
        // A reader still waiting for a writer (a run that failed before
        // opening the FIFO) sees the end of an empty stream.
        if (reader.joinable()) {
            // With O_NONBLOCK the open succeeds if a reader is there and fails at once if none is,
            // where a plain open would block. Opening and closing the write end gives a waiting
            // reader its end of file; without it the join could hang.
            const int poke = ::open(path(c.target).c_str(), O_WRONLY | O_NONBLOCK);
            if (poke >= 0) ::close(poke);
        }
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.message) EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        c.check();
        // Destroying or assigning over a std::thread that is still joinable ends the whole
        // process, so no case may leave the reader unjoined for the next.
        if (reader.joinable()) reader.join();
        EXPECT_FALSE(anyTemporary(dir_));
    }
}

// A device node is written straight through and stays a device.
TEST_F(Outputs, DeviceNodeStaysADevice) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    if (!isRoot()) GTEST_SKIP() << "mknod needs root";
    writeAudio(path("in.wav"), {tone(4800, 440.0, 0.5, 1)});
    // The node is a private copy in the test directory. If the program did replace its target, the
    // system's own /dev/null would be untouched.
    ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod of a copy of /dev/null";
    for (const std::string name : {"null"}) {
        const Result r = run({"render", "EvenSweep4_6", path("in.wav"), "-o", path(name)});
        EXPECT_EQ(r.code, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::lstat(path(name).c_str(), &st), 0);
        // A temporary file renamed over the node would make this a regular file, even though the
        // run itself reported success.
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_FALSE(anyTemporary(dir_));
    }
}

// -n keeps an existing file, for -o, --split names and --save-state alike.
TEST_F(Outputs, NoClobberKeepsEveryExistingFile) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    writeAudio(path("in.wav"), {tone(2000, 440.0, 0.5, 1)});
    // A leading '@' marks a name to place in the test directory: "@old.wav" becomes
    // path("old.wav"), while "--split" is passed as it stands.
    const std::vector<std::vector<std::string>> runs = {
        {"-o", "@old.wav"},
        {"-o", "@split.wav", "--split"},  // split-LS.wav exists
        {"-o", "@fresh.wav", "--save-state", "@state.json"},
    };
    for (const auto& extra : runs) {
        SCOPED_TRACE(extra[1]);
        // All three are written afresh for each run, so damage done in one run cannot be mistaken
        // for damage in the next.
        std::ofstream(path("old.wav")) << "old";
        std::ofstream(path("split-LS.wav")) << "old";
        std::ofstream(path("state.json")) << "old";
        std::vector<std::string> args = {"render", "EvenSweep4_6", path("in.wav"), "-n"};
        for (const std::string& a : extra) args.push_back(a.rfind('@', 0) == 0 ? path(a.substr(1)) : a);
        const Result r = run(args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("exists, and -n/--no-clobber keeps it"), std::string::npos) << r.err;
        for (const char* kept : {"old.wav", "split-LS.wav", "state.json"}) EXPECT_EQ(slurp(path(kept)), "old") << kept;
        // In the third run only state.json exists, yet the audio output must not appear either:
        // one kept file stops the whole run.
        EXPECT_FALSE(fs::exists(path("fresh.wav")));
        // Of the split names only split-LS.wav exists. A program that checked each name just
        // before writing it could leave split-LF.wav behind.
        EXPECT_FALSE(fs::exists(path("split-LF.wav")));
    }
    const Result fresh = run({"render", "EvenSweep4_6", path("in.wav"), "-n", "-o", path("new.wav")});
    EXPECT_EQ(fresh.code, 0) << fresh.err;
    // Returns instead of skipping, so the checks already made still count as a pass where this
    // plugin is not installed.
    if (!hasPlugin("TOLV2_1")) return;
    // level: into a directory that does not exist yet, then again over it.
    writeAudio(path("track.wav"), Planar(6, tone(3000, 440.0, 0.3, 4)));
    const Result first = run({"level", path("track.wav"), "-n", "-o", path("levelled")});
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string levelled = slurp(path("levelled/track.wav"));
    // The second run adds --output -2, so that a rewritten file would not be expected to match the
    // first one byte for byte.
    const Result again = run({"level", path("track.wav"), "-n", "-o", path("levelled"), "--output", "-2"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("track.wav: exists, and -n/--no-clobber keeps it"), std::string::npos) << again.err;
    EXPECT_EQ(slurp(path("levelled/track.wav")), levelled);
}

// Saved state and --split names: checked against the inputs and each other,
// and a state path that cannot be written is found before the render.
TEST_F(Outputs, StateAndSplitNamesAreCheckedFirst) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    writeAudio(path("in.wav"), {tone(2000, 440.0, 0.5, 1)});
    const std::string input = slurp(path("in.wav"));
    fs::create_directories(path("dir"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // Here too the exit codes fall into two groups: 2 where two names clash with each other or
    // with the input, 1 where the path itself is unusable. The split cases give five names, one
    // for each output channel.
    const Case cases[] = {
        {"state onto the input", {"-o", "@out.wav", "--save-state", "@in.wav"}, 2, "--save-state would replace it"},
        {"state in a missing directory",
         {"-o", "@out.wav", "--save-state", "@nodir/s.json"},
         1,
         "nodir/s.json: directory does not exist"},
        {"state onto the output", {"-o", "@out.wav", "--save-state", "@out.wav"}, 2, "names the same file as -o"},
        {"state is a directory", {"-o", "@out.wav", "--save-state", "@dir"}, 1, "dir: is a directory"},
        {"state to load is a directory", {"-o", "@out.wav", "--state", "@dir"}, 1, "dir: is a directory"},
        {"split names twice",
         {"--split", "-o", "@a.wav", "@b.wav", "@a.wav", "@c.wav", "@d.wav"},
         2,
         "names the same file"},
        {"split name is the input",
         {"--split", "-o", "@a.wav", "@b.wav", "@in.wav", "@c.wav", "@d.wav"},
         2,
         "is the input"},
        {"two outputs on standard output", {"-o", "-", "--save-state", "-"}, 2, "names the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"render", "EvenSweep4_6", path("in.wav")};
        for (const std::string& a : c.args) args.push_back(a.rfind('@', 0) == 0 ? path(a.substr(1)) : a);
        const Result r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(slurp(path("in.wav")), input);
        // in.wav and dir are what the test made itself. Anything else means that a refused run had
        // already begun to write.
        EXPECT_EQ(strayFiles({"in.wav", "dir"}), std::vector<std::string>{}) << "written before the check";
    }
    // Root could write into the directory whatever its mode, so the failure could not be provoked.
    if (!isRoot()) {
        // Read and execute without write: the directory can be listed and entered, but no file can
        // be created in it.
        fs::permissions(path("dir"), fs::perms::owner_read | fs::perms::owner_exec);
        const Result r = run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("out.wav"), "--save-state",
                              path("dir/s.json")});
        fs::permissions(path("dir"), fs::perms::owner_all);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write there"), std::string::npos) << r.err;
        // The output is missing too, which shows that the state path was tried before the render
        // and not after it.
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
}

using Streams = CliTest;

// "-" reads standard input and writes standard output; nothing else goes to
// standard output then, and no spool file stays behind.
TEST_F(Streams, StandardInputAndOutput) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    REQUIRE_PLUGIN("Pello1_1");
    const std::vector<float> mono = tone(30000, 440.0, 0.5, 1);
    writeAudio(path("in.wav"), {mono});
    // Ends in a space, so a subcommand can be appended directly.
    const std::string q = quote(kQfhost) + " --quiet ";

    const Result file = run({"meter", path("in.wav")});
    const Result piped = shell("cat in.wav | " + q + "meter -");
    ASSERT_EQ(piped.code, 0) << piped.err;
    // The first line names the source, which differs between the two runs, so the comparison
    // starts at the first newline. Output without any newline would make substr throw
    // std::out_of_range.
    EXPECT_EQ(piped.out.substr(piped.out.find('\n')), file.out.substr(file.out.find('\n')));
    EXPECT_EQ(piped.out.rfind("standard input: 1 channel, 48000 Hz", 0), 0u) << piped.out;

    // The AU and Ogg cases are measured against this ordinary file render, so those that render
    // EvenSweep4_6 must use the same Pan Angle.
    ASSERT_EQ(run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("ref.wav"), "--set", "Pan Angle=40"}).code, 0);
    const Planar reference = readAudio(path("ref.wav"));
    struct Case {
        const char* what;
        std::string line;
        const char* file;
        int major;
        bool exact;  // AU float carries the samples as they are; Vorbis does not
    };
    // The closing "| cat >" makes the program's standard output a real pipe; a plain redirection
    // would hand it a seekable file. The order of cases matters: the second reads the out.au that
    // the first one made, and expects its five channels to pass through unchanged.
    const Case cases[] = {
        {"WAV in, AU out", "cat in.wav | " + q + "render EvenSweep4_6 - -o - --set 'Pan Angle=40' | cat > out.au",
         "out.au", SF_FORMAT_AU, true},
        {"AU in from a pipe", "cat out.au | " + q + "render Pello1_1 - -o - --outputs 1-5 | cat > again.au", "again.au",
         SF_FORMAT_AU, true},
        {"/dev/stdout into a pipe", q + "render EvenSweep4_6 in.wav -o /dev/stdout --set 'Pan Angle=40' | cat > dev.au",
         "dev.au", SF_FORMAT_AU, true},
        {"Ogg Vorbis out by --type",
         q + "render EvenSweep4_6 in.wav -o - --type ogg --set 'Pan Angle=40' | cat > out.ogg", "out.ogg",
         SF_FORMAT_OGG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = shell("TMPDIR=. " + c.line);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Checks the container that was chosen: AU where no --type is given, Ogg where it is asked
        // for.
        EXPECT_EQ(shapeOf(path(c.file)).major, c.major);
        const Planar back = readAudio(path(c.file));
        // An ASSERT because the loop below indexes five channels and would run past the end of a
        // shorter result.
        ASSERT_EQ(back.size(), 5u);
        for (std::size_t ch = 0; ch < 5; ++ch) {
            ASSERT_EQ(back[ch].size(), reference[ch].size());
            if (c.exact) {
                EXPECT_EQ(back[ch], reference[ch]) << "channel " << ch;
            }
        }
        EXPECT_FALSE(anyTemporary(dir_));
    }
    // A program that renames a temporary file over its target could, run with enough rights,
    // replace this link for the whole machine.
    EXPECT_TRUE(fs::is_symlink("/dev/stdout")) << "the system's /dev/stdout was replaced";
    for (const char* type : {"wav", "flac"}) {
        SCOPED_TRACE(type);
        const Result refused = shell(q + "render EvenSweep4_6 in.wav -o - --type " + type + " | cat > refused");
        // The program is not the last command in the line, cat is. The 1 can be seen only because
        // shell() reports a failure from inside the pipeline.
        EXPECT_EQ(refused.code, 1);
        EXPECT_NE(refused.err.find(std::string(type) + " cannot be written to a pipe"), std::string::npos)
            << refused.err;
    }
    const Result twice = shell("cat in.wav | " + q + "render Pello1_1 - - -o out2.wav");
    EXPECT_EQ(twice.code, 2);
    EXPECT_NE(twice.err.find("standard input ('-') can be read only once"), std::string::npos) << twice.err;
}

using Signals = CliTest;

// Tests the condition about once a millisecond until it holds or the limit passes. The steady
// clock keeps changes of the system time out of it. With a limit of zero the condition is not
// called at all and the result is false.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// A real process, a real signal in the middle of a render: its temporary
// files go, the old output stays, the exit status is 128 + the signal. SIGINT
// goes to the whole process group, as Ctrl-C on a terminal sends it.
TEST_F(Signals, RemoveTemporariesKeepOutputsAndExitWith128PlusTheSignal) {
    REQUIRE_PLUGIN("Sextant4_6");
    REQUIRE_PLUGIN("EvenSweep4_6");
    // Twenty seconds at 48000 Hz. With the large --fft and --overlap below, the render has to last
    // beyond the wait and the pause, or there is nothing left to interrupt.
    const std::size_t frames = 48000 * 20;
    writeAudio(path("in.wav"), {tone(frames, 440.0, 0.3, 1), tone(frames, 660.0, 0.3, 2)});
    std::ofstream(path("out.wav")) << "the old output";
    struct Case {
        int signal;
        // If true, the signal goes to a process group whose number is the child's pid, so the
        // child must have been started as the leader of its own group.
        bool group;
        std::vector<std::string> args;
        std::function<bool()> running;  // true once the run has made its temporary file
    };
    const auto partExists = [&] { return anyTemporary(dir_); };
    const Case cases[] = {
        {SIGINT,
         true,
         {"render", "Sextant4_6", path("in.wav"), "-o", path("out.wav"), "--fft", "16384", "--overlap", "16"},
         partExists},
        {SIGTERM,
         false,
         {"render", "Sextant4_6", path("in.wav"), "-o", path("out.wav"), "--fft", "16384", "--overlap", "16"},
         partExists},
        {SIGHUP,
         false,
         {"render", "Sextant4_6", path("in.wav"), "-o", path("out.wav"), "--fft", "16384", "--overlap", "16"},
         partExists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const pid_t pid = spawn(c.args, c.group);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitFor(c.running, 10s)) << "no temporary file appeared";
        // The temporary file appears early in a run; the pause moves the signal from that moment
        // into the render.
        std::this_thread::sleep_for(50ms);
        // A negative pid makes kill() address the whole process group of that number.
        ASSERT_EQ(::kill(c.group ? -pid : pid, c.signal), 0);
        int status = 0;
        // Waits for the child to end, so the checks of the files below see their final state.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal itself: it finished before the handler ran, or has "
                                          "none";
        // For example SIGHUP is 1 and gives 129, SIGINT is 2 and gives 130, SIGTERM is 15 and
        // gives 143.
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_FALSE(anyTemporary(dir_));
        EXPECT_EQ(slurp(path("out.wav")), "the old output");
    }
}

// Standard input that never ends: the spool in the temporary directory goes
// too when the run is stopped.
TEST_F(Signals, StandardInputSpoolIsRemoved) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    writeAudio(path("in.wav"), {tone(48000, 440.0, 0.3, 1)});
    ASSERT_EQ(::mkfifo(path("feed").c_str(), 0644), 0);
    // Forks by hand because the child needs the FIFO as its standard input and its own TMPDIR. If
    // execl fails, _exit(127) ends the child without running the test program's exit handlers a
    // second time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Blocks until the parent opens the FIFO for writing, as the parent's open waits for this
        // one. Each releases the other, and only then does the child go on to execl.
        const int in = ::open(path("feed").c_str(), O_RDONLY);
        ::dup2(in, 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::setenv("TMPDIR", dir_.c_str(), 1);
        ::execl(kQfhost.c_str(), kQfhost.c_str(), "--quiet", "render", "EvenSweep4_6", "-", "-o",
                path("out.wav").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const int feed = ::open(path("feed").c_str(), O_WRONLY);  // blocks until qfhost opens its end
    ASSERT_GE(feed, 0);
    const std::string wav = slurp(path("in.wav"));
    // Half of a file with 48000 four-byte samples is about 96 kB, more than a Linux pipe holds by
    // default (64 kB). The write therefore returns only once the program has been reading.
    ASSERT_EQ(::write(feed, wav.data(), wav.size() / 2),
              static_cast<ssize_t>(wav.size() / 2));  // half a file, and no end
    // The copy of standard input is unlinked as soon as it is made: it shows
    // only among qfhost's open files.
    const auto holdsSpool = [&] {
        // With an error code, a process that has already gone, or a descriptor closed since it was
        // listed, gives an empty result here and not an exception.
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            const std::string target = fs::read_symlink(fd.path(), ec).string();
            // Linux shows an unlinked open file as its old path followed by " (deleted)", so only
            // the start of the name is compared.
            if (target.find(dir_.string() + "/qfhost-stdin") == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor(holdsSpool, 10s)) << "no spool file appeared";
    // The run is still going, yet neither its spool nor a temporary output has a name in the
    // directory.
    EXPECT_FALSE(anyTemporary(dir_));
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    // The write end of the FIFO is closed only after this wait, so the end of the run cannot come
    // from the end of its input.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(feed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_FALSE(anyTemporary(dir_));
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

using BrokenInput = CliTest;

// A FLAC file with 20 kB overwritten in the middle: a decoding error with the
// file and the position, exit 1, no output. A WAV file cut short: one line
// with the frames announced and held, then the frames it holds.
TEST_F(BrokenInput, CorruptFlacFailsAndTruncatedWavWarns) {
    REQUIRE_PLUGIN("Pello1_1");
    const std::size_t frames = 48000 * 60;
    {
        // The writer lives only in this block, so it is finished and gone before the file is read
        // back.
        quillfen::cli::AudioWriter writer(path("good.flac"), 2, 48000.0, quillfen::cli::SampleFormat::Pcm16,
                                          static_cast<int64_t>(frames));
        std::vector<float> a = tone(frames, 440.0, 0.5, 1), b = tone(frames, 330.0, 0.5, 2), both(frames * 2);
        // Interleaves the two channels: for i = 3, a[3] goes to both[6] and b[3] to both[7].
        for (std::size_t i = 0; i < frames; ++i) both[2 * i] = a[i], both[2 * i + 1] = b[i];
        writer.write(both.data(), static_cast<int64_t>(frames));
        writer.commit();
    }
    std::string bytes = slurp(path("good.flac"));
    // A fixed start value gives the same damage in every run. Each step yields one byte, the top
    // eight bits of the state, since the low bits of such a generator vary least.
    uint32_t x = 12345u;
    // Starting from the middle leaves the header whole, so the file still opens and the error
    // comes while decoding. The second half must hold at least 20000 bytes, or the loop would
    // write past the end of the string.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 20000; ++i)
        bytes[i] = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    std::ofstream(path("corrupt.flac"), std::ios::binary) << bytes;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", "Pello1_1", path("corrupt.flac"), "-o", path("out.wav")},
          std::vector<std::string>{"meter", path("corrupt.flac")}}) {
        SCOPED_TRACE(args[0]);
        const Result r = run(args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("corrupt.flac: decoding error at frame "), std::string::npos) << r.err;
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
        EXPECT_FALSE(anyTemporary(dir_));
    }
    // The undamaged file passes, so the failures above come from the overwritten bytes.
    EXPECT_EQ(run({"meter", path("good.flac")}).code, 0);

    writeAudio(path("full.wav"), {tone(48000, 440.0, 0.5, 3)});
    // Whatever is not samples: the file size less 48000 mono frames of four bytes, 192000 bytes.
    const uintmax_t header = fs::file_size(path("full.wav")) - 48000 * 4;
    fs::copy_file(path("full.wav"), path("cut.wav"));
    // Keeps the header, which still announces 48000 frames, and 80000 bytes of samples, which are
    // 20000 frames.
    fs::resize_file(path("cut.wav"), header + 20000 * 4);
    const Result r = run({"render", "Pello1_1", path("cut.wav"), "-o", path("out.wav"), "--outputs", "1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("cut.wav: truncated: the header announces 48000 frames, the file holds 20000"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The output has the length that was really read, not the one the header announced.
    EXPECT_EQ(shapeOf(path("out.wav")).frames, 20000);
    const Result whole = run({"meter", path("full.wav")});
    EXPECT_EQ(whole.err, "");
}

using Channels = CliTest;

// --channels picks and orders input channels for render, meter and level.
TEST_F(Channels, PickAndOrderInputChannels) {
    REQUIRE_PLUGIN("Brink4_6");
    REQUIRE_PLUGIN("Pello1_1");
    Planar eight;
    // Each channel gets its own values, so a swapped or wrong channel shows in the comparison. The
    // last one, c = 7, is made with 550.0, 0.45 and 7.
    for (int c = 0; c < 8; ++c) eight.push_back(tone(3000, 200.0 + 50.0 * c, 0.1 + 0.05 * c, static_cast<uint32_t>(c)));
    writeAudio(path("eight.wav"), eight);
    writeAudio(path("two.wav"), {eight[0], eight[1]});

    // Eight channels into a plugin that takes six: the run must stop and ask, not drop two
    // channels by itself.
    const Result plain = run({"render", "Brink4_6", path("eight.wav"), "-o", path("out.wav")});
    EXPECT_EQ(plain.code, 2);
    EXPECT_NE(plain.err.find("takes at most 6 input channels; the input has 8: pick them with --channels, e.g. "
                             "--channels 1-6"),
              std::string::npos)
        << plain.err;

    struct Case {
        std::string list;
        std::vector<int> picked;  // 0-based
    };
    // The lists count from 1 and the expected indices from 0, so "8,1,2" is {7, 0, 1}. A range may
    // run downwards, as "6-3" does, and a channel may be picked twice.
    const Case cases[] = {{"1-6", {0, 1, 2, 3, 4, 5}}, {"8,1,2", {7, 0, 1}}, {"6-3", {5, 4, 3, 2}}, {"2,2", {1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const Result r = run({"render", "Brink4_6", path("eight.wav"), "--channels", c.list, "-o", path("out.wav")});
        ASSERT_EQ(r.code, 0) << r.err;
        const Planar out = readAudio(path("out.wav"));
        for (std::size_t i = 0; i < c.picked.size(); ++i)
            EXPECT_EQ(out[i], eight[static_cast<std::size_t>(c.picked[i])]) << i;
        // Plugin channels beyond the list get no input: with "8,1,2" those at index 3, 4 and 5
        // must peak at zero. For "1-6" the loop does not run.
        for (std::size_t i = c.picked.size(); i < 6; ++i)
            EXPECT_EQ(*std::max_element(out[i].begin(), out[i].end()), 0.0f) << i;
    }
    // Across several inputs, and for the meter (rows labelled by the channels picked).
    const Result both = run({"render", "Brink4_6", path("two.wav"), path("eight.wav"), "--channels", "10,1", "-o",
                             path("out.wav")});
    ASSERT_EQ(both.code, 0) << both.err;
    // Channels are numbered on through the inputs in the order given: two.wav holds 1 and 2,
    // eight.wav 3 to 10. Channel 10 is thus the last one of eight.wav, index 7.
    EXPECT_EQ(readAudio(path("out.wav"))[0], eight[7]);
    const Result meter = run({"meter", path("eight.wav"), "--channels", "3,1"});
    ASSERT_EQ(meter.code, 0) << meter.err;
    EXPECT_NE(meter.out.find("2 channels"), std::string::npos);
    // Picked as 3,1, so the row for channel 3 (C) must come before the row for channel 1 (LF): the
    // labels follow the original channels and the rows follow the list.
    EXPECT_LT(meter.out.find("\n  C "), meter.out.find("\n  LF "));

    // Both ends just outside the range, 0 and 9 for eight channels, then parts that are no number.
    // The message quotes only the faulty part: 'x' from "1-x", and an empty one from "1,,2".
    const std::pair<const char*, const char*> bad[] = {
        {"0", "channel 0 is outside 1 to 8"},
        {"9", "channel 9 is outside 1 to 8"},
        {"1-x", "'x' is not a channel number"},
        {"1,,2", "'' is not a channel number"},
    };
    for (const auto& [list, message] : bad) {
        SCOPED_TRACE(list);
        for (const char* command : {"render", "meter"}) {
            // command is a plain character pointer; making one side a std::string compares the
            // text and not the addresses.
            std::vector<std::string> args = command == std::string("render")
                                                ? std::vector<std::string>{"render", "Brink4_6", path("eight.wav"),
                                                                           "-o", path("bad.wav")}
                                                : std::vector<std::string>{"meter", path("eight.wav")};
            args.insert(args.end(), {"--channels", list});
            const Result r = run(args);
            EXPECT_EQ(r.code, 2) << command;
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(path("bad.wav")));
}

}  // namespace
}  // namespace qftest
