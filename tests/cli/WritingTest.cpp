// SPDX-License-Identifier: GPL-3.0-or-later
// How qfhost writes its outputs: dither below 24 bits, true-peak overs, the
// speaker layout of each container (RF64 as WAV), write-protected files,
// FIFOs without a reader, --split beside a special file, and the temporaries
// a killed run leaves behind.
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <numeric>

#include "CliSupport.h"

namespace qftest {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLsb = 1.0 / 32768.0;  // one 16-bit step

std::vector<float> sine(std::size_t frames, double hz, double amplitude, double phase = 0.0) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / 48000.0 + phase));
    return x;
}

// Amplitude of the `hz` component (a whole number of cycles in the block).
double amplitudeAt(const std::vector<double>& x, double hz) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        sum += x[i] * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / 48000.0);
    return 2.0 * std::abs(sum) / static_cast<double>(x.size());
}

double rms(const std::vector<double>& x) {
    return std::sqrt(std::inner_product(x.begin(), x.end(), x.begin(), 0.0) / static_cast<double>(x.size()));
}

using Dither = CliTest;

// A -95 dBFS tone (0.58 of a 16-bit step) written as pcm16. Without dither
// it rounds to a three-level pulse wave, with a third harmonic of 0.42 LSB;
// with TPDF dither the error is white noise of 0.5 LSB RMS (1/6 LSB^2 of
// dither plus 1/12 of rounding): 20 log10(0.5 / 32768) = -96.3 dBFS, with no
// harmonic above the noise (about 0.014 LSB per bin over 4800 samples) and
// the tone itself kept.
TEST_F(Dither, NoiseFloorAndHarmonicsOfAQuietTone) {
    REQUIRE_PLUGIN("Pello1_1");
    const std::size_t frames = 4800;  // 100 cycles of 1 kHz
    const double amplitude = std::pow(10.0, -95.0 / 20.0);
    const std::vector<float> in = sine(frames, 1000.0, amplitude);
    writeAudio(path("quiet.wav"), {in});
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        bool dithered;
    };
    const Case cases[] = {{"dithered", {}, true}, {"--no-dither", {"--no-dither"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"render",   "Pello1_1", path("quiet.wav"), "-o", path("out.wav"),
                                         "--format", "pcm16",    "--outputs",       "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(run(args).code, 0);
        const std::vector<float> out = readAudio(path("out.wav"))[0];
        ASSERT_EQ(out.size(), frames);
        std::vector<double> steps(frames), error(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            steps[i] = out[i] / kLsb;
            error[i] = steps[i] - in[i] / kLsb;
            ASSERT_EQ(steps[i], std::nearbyint(steps[i])) << i;  // whole 16-bit steps
        }
        const double third = amplitudeAt(steps, 3000.0), fifth = amplitudeAt(steps, 5000.0);
        if (!c.dithered) {
            for (std::size_t i = 0; i < frames; ++i) EXPECT_EQ(steps[i], std::nearbyint(in[i] / kLsb)) << i;
            EXPECT_GT(third, 0.35);
            continue;
        }
        EXPECT_NEAR(20.0 * std::log10(rms(error) * kLsb), -96.3, 0.3);
        EXPECT_NEAR(std::accumulate(error.begin(), error.end(), 0.0) / frames, 0.0, 0.05);
        // White: no correlation between neighbouring errors (4 sigma of 0.0144).
        for (std::size_t lag = 1; lag <= 4; ++lag) {
            double sum = 0.0;
            for (std::size_t i = lag; i < frames; ++i) sum += error[i] * error[i - lag];
            EXPECT_LT(std::fabs(sum / (static_cast<double>(frames) * rms(error) * rms(error))), 0.06) << lag;
        }
        EXPECT_LT(third, 0.06);
        EXPECT_LT(fifth, 0.06);
        EXPECT_NEAR(amplitudeAt(steps, 1000.0), amplitude / kLsb, 0.06);
        // A fixed seed: the same run writes the same file.
        const std::string first = slurp(path("out.wav"));
        ASSERT_EQ(run(args).code, 0);
        EXPECT_EQ(slurp(path("out.wav")), first);
    }
}

// Samples that are exact at 16 bits (a 16-bit file passed through, digital
// silence) come out bit for bit, in WAV and FLAC; so does a 16-bit channel
// beside one that is dithered.
TEST_F(Dither, ExactSamplesStayExact) {
    REQUIRE_PLUGIN("Pello1_1");
    const std::size_t frames = 2400;
    std::vector<float> exact = sine(frames, 440.0, 0.3), silence(frames, 0.0f);
    for (float& x : exact) x = static_cast<float>(std::nearbyint(x / kLsb) * kLsb);
    const std::vector<float> quiet = sine(frames, 1000.0, 3e-5);
    writeAudio(path("in.wav"), {exact, silence, quiet});
    for (const char* file : {"out.wav", "out.flac"}) {
        SCOPED_TRACE(file);
        const Result r = run({"render", "Pello1_1", path("in.wav"), "-o", path(file), "--format", "pcm16", "--outputs",
                              "1-3"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Planar back = readAudio(path(file));
        EXPECT_EQ(back[0], exact);
        EXPECT_EQ(back[1], silence);
        EXPECT_NE(back[2], silence);
    }
}

using TruePeak = CliTest;

// A sine at a quarter of the rate whose samples fall 45 degrees off its
// peaks: at 1.2 (+1.6 dBFS) its samples reach 0.85 (-1.4 dBFS), so no sample
// is over, but its true peak is +1.6 dBTP. Integer outputs report it.
TEST_F(TruePeak, IntegerOutputsReportTruePeakOvers) {
    REQUIRE_PLUGIN("Pello1_1");
    const std::size_t frames = 4800;
    writeAudio(path("hot.wav"), {sine(frames, 12000.0, 1.2, kPi / 4.0), sine(frames, 12000.0, 0.5, kPi / 4.0)});
    struct Case {
        const char* file;
        const char* format;
        bool reported;
    };
    const Case cases[] = {{"out.wav", "pcm16", true},
                          {"out.flac", "pcm24", true},
                          {"out24.wav", "pcm24", true},
                          {"float.wav", "float", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = run({"render", "Pello1_1", path("hot.wav"), "-o", path(c.file), "--format", c.format,
                              "--outputs", "1-2"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> said = lines(r.err);
        ASSERT_EQ(said.size(), c.reported ? 1u : 0u) << r.err;
        if (!c.reported) continue;
        // libebur128's interpolator reads a tenth of a dB high this close to
        // half the rate.
        const std::string head = "qfhost render: " + path(c.file) + ": LF audio out reaches ";
        const std::string tail = " dBTP (true peak), over the +0.0 dBTP ceiling";
        ASSERT_EQ(said[0].rfind(head, 0), 0u) << said[0];
        ASSERT_GT(said[0].size(), head.size() + tail.size());
        EXPECT_EQ(said[0].substr(said[0].size() - tail.size()), tail);
        EXPECT_NEAR(std::stod(said[0].substr(head.size())), 20.0 * std::log10(1.2), 0.15) << said[0];
    }
}

// Quiet blocks are skipped by the meter; a hot stretch after them is still
// measured, and one that stays 12 dB under the ceiling is no over.
TEST_F(TruePeak, QuietBlocksAreSkippedNotMissed) {
    REQUIRE_PLUGIN("Pello1_1");
    std::vector<float> late = sine(4800, 12000.0, 0.01, kPi / 4.0), calm = sine(4800, 12000.0, 0.2, kPi / 4.0);
    const std::vector<float> hot = sine(1000, 12000.0, 1.2, kPi / 4.0);
    std::copy(hot.begin(), hot.end(), late.begin() + 3000);
    writeAudio(path("late.wav"), {late, calm});
    const Result r = run({"render", "Pello1_1", path("late.wav"), "-o", path("out.wav"), "--format", "pcm16",
                          "--outputs", "1-2", "--block", "256"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> said = lines(r.err);
    ASSERT_EQ(said.size(), 1u) << r.err;
    EXPECT_NE(said[0].find("LF audio out reaches +1."), std::string::npos) << said[0];
}

// The ceiling is the writer's to take (a float file is checked once one is
// given); the figure is that of the samples as written.
TEST_F(TruePeak, AGivenCeilingAppliesToFloat) {
    quillfen::cli::WriteOptions how;
    how.channels = 1;
    how.frames = 4800;
    how.truePeakCeiling = -3.0;
    {
        quillfen::cli::AudioWriter writer(quillfen::cli::resolveOutput(path("f.wav")), how);
        const std::vector<float> x = sine(4800, 12000.0, 0.9, kPi / 4.0);  // -0.9 dBTP, samples at -3.9 dBFS
        writer.write(x.data(), 4800);
        writer.commit();
        ASSERT_TRUE(writer.truePeakCeiling().has_value());
        EXPECT_NEAR(writer.overs()[0].truePeakDb, 20.0 * std::log10(0.9), 0.15);
        EXPECT_EQ(writer.overs()[0].over, 0);
    }
    how.truePeakCeiling.reset();
    quillfen::cli::AudioWriter plain(quillfen::cli::resolveOutput(path("g.wav")), how);
    EXPECT_FALSE(plain.truePeakCeiling().has_value());
}

using Containers = CliTest;

// Each container with 5.0, 5.1 and the leveller's 8 channels (LI RI have no
// speaker): the layout read back through libsndfile, and for WAV and RF64
// through ffprobe. RF64 follows WAV's rules: no mask for the 8 channels
// (libsndfile alone would write 0xFF, 7.1 wide, turning LI RI into LC RC).
TEST_F(Containers, SpeakerLayoutInEachContainer) {
    REQUIRE_PLUGIN("Pello1_1");
    REQUIRE_PLUGIN("Brink4_6");
    writeAudio(path("in8.wav"), Planar(8, tone(480, 440.0, 0.3, 3)));
    writeAudio(path("in6.wav"), Planar(6, tone(480, 440.0, 0.3, 4)));
    const int L = SF_CHANNEL_MAP_LEFT, R = SF_CHANNEL_MAP_RIGHT, C = SF_CHANNEL_MAP_CENTER, LFE = SF_CHANNEL_MAP_LFE,
              LS = SF_CHANNEL_MAP_REAR_LEFT, RS = SF_CHANNEL_MAP_REAR_RIGHT;
    const std::vector<int> five = {L, R, C, LS, RS}, six = {L, R, C, LFE, LS, RS}, none = {};
    struct Layout {
        const char* tag;
        std::vector<std::string> args;
        const char* ffprobe;  // WAV and RF64
    };
    const Layout layouts[] = {
        {"5.0", {"render", "Pello1_1", "@in6.wav", "--outputs", "1-3,5-6"}, "5.0"},
        {"5.1", {"render", "Brink4_6", "@in6.wav"}, "5.1"},
        {"8", {"render", "Pello1_1", "@in8.wav"}, "unknown"},
    };
    struct Case {
        const char* extension;
        std::vector<int> maps[3];  // 5.0, 5.1, 8 read back
    };
    // The containers that carry a layout as libsndfile writes them (W64,
    // FLAC and AU carry none).
    const Case cases[] = {{".wav", {five, six, none}},
                          {".rf64", {five, six, none}},
                          {".caf", {five, six, none}},
                          {".aiff", {five, six, none}}};
    const bool probe = std::system("command -v ffprobe >/dev/null 2>&1") == 0;
    for (const Case& c : cases)
        for (int l = 0; l < 3; ++l) {
            const std::string file = std::string("out-") + layouts[l].tag + c.extension;
            SCOPED_TRACE(file);
            std::vector<std::string> args;
            for (const std::string& a : layouts[l].args) args.push_back(a[0] == '@' ? path(a.substr(1)) : a);
            args.insert(args.end(), {"-o", path(file)});
            ASSERT_EQ(run(args).code, 0);
            EXPECT_EQ(channelMapOf(path(file)), c.maps[l]);
            const std::string ext = c.extension;
            if (probe && (ext == ".wav" || ext == ".rf64")) {
                const Result p = shell("ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 " + file);
                EXPECT_EQ(p.out, std::string(layouts[l].ffprobe) + "\n");
            }
        }
    // The meter labels the 8 channels of the RF64 file by count: LI RI, which
    // stay out of the programme.
    const Result meter = run({"meter", path("out-8.rf64"), "--no-loudness"});
    EXPECT_NE(meter.out.find("\n  LI "), std::string::npos) << meter.out;
    EXPECT_EQ(meter.out.find("\n  LC "), std::string::npos) << meter.out;
}

using Refusals = CliTest;

// A write-protected file (mode 444 in a writable directory) is not replaced
// by a user who could not open it for writing; root replaces it, as sox and
// ffmpeg do. Run as `nobody` when the tests run as root.
TEST_F(Refusals, WriteProtectedFile) {
    REQUIRE_PLUGIN("Pello1_1");
    const fs::path shared = dir_ / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);  // 0777: writable by the other user
    writeAudio((shared / "in.wav").string(), {tone(480, 440.0, 0.5, 1)});
    const std::string locked = (shared / "locked.wav").string();
    std::string as;  // the command that runs qfhost unprivileged
    if (::geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "root, and no setpriv";
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // Root replaces it, and the replacement keeps the mode.
        writeAudio(locked, {tone(100, 440.0, 0.5, 2)});
        fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const Result root = run({"render", "Pello1_1", (shared / "in.wav").string(), "-o", locked});
        EXPECT_EQ(root.code, 0) << root.err;
        EXPECT_EQ(readAudio(locked)[0].size(), 480u);
        EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all, fs::perms(0444));
        fs::remove(locked);
    }
    // The file belongs to the user who runs qfhost, as a file they made would.
    const Result made = capture(as + quote(kQfhost) + " --quiet render Pello1_1 " +
                                quote((shared / "in.wav").string()) + " -o " + quote(locked) + " --outputs 1");
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const std::string before = slurp(locked);
    const Result r = capture(as + quote(kQfhost) + " --quiet render Pello1_1 " + quote((shared / "in.wav").string()) +
                             " -o " + quote(locked) + " --outputs 1-2");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("locked.wav: cannot replace it: Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(locked), before);
    EXPECT_EQ(fs::directory_iterator(shared) != fs::directory_iterator(), true);
    for (const auto& entry : fs::directory_iterator(shared))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// A FIFO: a type that must seek is refused before the open (which would wait
// for a reader); a streaming type says once that it waits, then writes.
TEST_F(Refusals, FifoWithoutReader) {
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("in.wav"), {tone(480, 440.0, 0.5, 1)});
    ASSERT_EQ(::mkfifo(path("x.wav").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("x.au").c_str(), 0600), 0);
    const Result wav = shell("timeout 10 " + quote(kQfhost) + " --quiet render Pello1_1 in.wav -o x.wav");
    EXPECT_EQ(wav.code, 1);
    EXPECT_NE(wav.err.find("x.wav: wav cannot be written to a pipe"), std::string::npos) << wav.err;
    EXPECT_EQ(wav.err.find("waiting"), std::string::npos) << wav.err;
    // The reader comes a moment later.
    const Result au = shell("(sleep 0.2; cat x.au > got.au) & timeout 10 " + quote(kQfhost) +
                            " --quiet render Pello1_1 in.wav -o x.au --outputs 1; code=$?; wait; exit $code");
    EXPECT_EQ(au.code, 0) << au.err;
    EXPECT_EQ(lines(au.err), std::vector<std::string>{"qfhost render: waiting for a reader on FIFO x.au"});
    EXPECT_EQ(readAudio(path("got.au"))[0].size(), 480u);
    // A reader already there: no word.
    const int reader = ::open(path("x.au").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Result ready = shell("timeout 10 " + quote(kQfhost) + " --quiet render Pello1_1 in.wav -o x.au --outputs 1");
    ::close(reader);
    EXPECT_EQ(ready.code, 0) << ready.err;
    EXPECT_EQ(ready.err, "");
}

// --split makes its names beside the one given: refused beside a device, a
// FIFO or standard output, where it would create files in /dev.
TEST_F(Refusals, SplitBesideASpecialFile) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    writeAudio(path("in.wav"), {tone(480, 440.0, 0.5, 1)});
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    struct Case {
        std::string output, message;
    };
    const Case cases[] = {
        {"/dev/null", "/dev/null: --split makes one file per output beside this name, which is not a regular file"},
        {path("pipe"), path("pipe") + ": --split makes one file per output beside this name"},
        {"-", "standard output ('-') holds only one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const Result r = run({"render", "EvenSweep4_6", path("in.wav"), "-o", c.output, "--split"});
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists("/dev/null-LF.wav"));
    EXPECT_EQ(strayFiles({"in.wav", "pipe"}), std::vector<std::string>{});
}

using Temporaries = CliTest;

// The temporaries of a run that died (SIGKILL, a power cut) are removed by
// the next run writing into the folder, with a word; those of a live process
// or another host, and names that only look like them, stay.
TEST_F(Temporaries, StaleOnesOfDeadProcessesAreRemoved) {
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("in.wav"), {tone(480, 440.0, 0.5, 1)});
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);  // a pid that is gone
    const std::string dead = std::to_string(child), live = std::to_string(::getpid()), me = host;
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {".out.wav.part-" + me + "-" + dead + "-0000beef", true},
        {".other.flac.part-" + me + "-" + dead + "-12ab34cd", true},  // any file's temporary in the folder
        {".out.wav.part-" + me + "-" + live + "-0000beef", false},    // the process is alive
        {".out.wav.part-elsewhere-" + dead + "-0000beef", false},     // another host
        {".out.wav.part-" + me + "-" + dead + "-0000bee", false},     // not 8 hex digits
        {"out.wav.part-" + me + "-" + dead + "-0000beef", false},     // not hidden
        {".out.wav.part" + me + "-" + dead + "-0000beef", false},     // no dash after part
    };
    for (const Case& c : cases) std::ofstream(path(c.name)) << "x";
    const Result r = run({"render", "Pello1_1", path("in.wav"), "-o", path("out.wav"), "--outputs", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> said;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(path(c.name)), !c.removed);
        if (c.removed)
            said.push_back("qfhost render: removed " + path(c.name) + ", a temporary file left by process " + dead +
                           ", which is gone");
    }
    std::vector<std::string> got = lines(r.err);
    std::sort(got.begin(), got.end());
    std::sort(said.begin(), said.end());
    EXPECT_EQ(got, said);
    // Our own temporary carries the host and our pid while it exists.
    const pid_t pid = spawn({"render", "Pello1_1", path("in.wav"), "-o", path("mine.wav"), "--outputs", "1"});
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(path("mine.wav")));
}

}  // namespace
}  // namespace qftest
