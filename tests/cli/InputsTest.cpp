// SPDX-License-Identifier: GPL-3.0-or-later
// Reading inputs: every container from a pipe and a FIFO, raw samples,
// empty and non-audio files, --start/--duration against sox's trim, and
// resampling against libsoxr itself and sox's rate.
#include <soxr.h>

#include <cmath>

#include "CliSupport.h"

namespace qftest {
namespace {

// The first `channels` outputs of Pello1_1 are its inputs, sample for
// sample: a render through it shows what qfhost read.
std::vector<std::string> passThrough(const std::string& in, const std::string& out, int channels) {
    return {"render", "Pello1_1", in, "-o", out, "--outputs", "1-" + std::to_string(channels)};
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A stereo source of 0.1 s quantised to 8 bits, so that every lossless type
// and every raw encoding holds it exactly (sox writes it with -D: no
// dither).
void writeSource(const std::string& name, double rate = 48000.0) {
    Planar x = {tone(4800, 440.0, 0.5, 1, rate), tone(4800, 660.0, 0.4, 2, rate)};
    for (auto& channel : x)
        for (float& v : channel) v = std::round(v * 128.0f) / 128.0f;
    writeAudio(name, x, rate);
}

using Pipes = CliTest;

// Each type libsndfile reads, written by libsndfile or sox, through a pipe
// into standard input and through a FIFO: the samples a render reads are
// those of the file read directly.
TEST_F(Pipes, EveryContainerReadsFromAPipeAndAFifo) {
    REQUIRE_PLUGIN("Pello1_1");
    writeSource(path("src.wav"));
    const Planar src = readAudio(path("src.wav"));
    for (const char* ext : {"rf64", "aiff", "caf", "w64", "au"}) writeAudio(path(std::string("in.") + ext), src);
    ASSERT_EQ(shell("sox src.wav -D -b 16 in.wav && sox src.wav -D -b 16 in.flac && sox src.wav in.ogg").code, 0);
    for (const char* ext : {"wav", "rf64", "aiff", "flac", "caf", "w64", "au", "ogg"}) {
        SCOPED_TRACE(ext);
        const std::string in = std::string("in.") + ext;
        const Planar direct = readAudio(path(in));
        const Result piped = shell("cat " + in + " | " + quote(kQfhost) +
                                   " -q render Pello1_1 - -o pipe.wav --outputs 1-2");
        ASSERT_EQ(piped.code, 0) << piped.err;
        EXPECT_EQ(readAudio(path("pipe.wav")), direct);
        const Result fifo = shell("rm -f in.fifo && mkfifo in.fifo && { timeout 10 cat " + in + " > in.fifo & } && " +
                                  quote(kQfhost) + " -q render Pello1_1 in.fifo -o fifo.wav --outputs 1-2");
        ASSERT_EQ(fifo.code, 0) << fifo.err;
        EXPECT_EQ(readAudio(path("fifo.wav")), direct);
        if (std::string(ext) != "ogg") {
            EXPECT_EQ(direct, src);
        }
    }
    EXPECT_TRUE(strayFiles({"src.wav", "in.wav", "in.rf64", "in.aiff", "in.flac", "in.caf", "in.w64", "in.au", "in.ogg",
                            "in.fifo", "pipe.wav", "fifo.wav"})
                    .empty());
}

// What other programs write to a pipe: FLAC from sox, flac and ffmpeg (a
// stream that may announce no length), WAV from sox and ffmpeg.
TEST_F(Pipes, StreamsOtherProgramsWrite) {
    REQUIRE_PLUGIN("Pello1_1");
    writeSource(path("src.wav"));
    const Planar src = readAudio(path("src.wav"));
    ASSERT_EQ(shell("sox src.wav -D -b 16 src.flac").code, 0);
    const char* feeds[] = {
        "sox src.wav -t flac -",
        "flac -s -c src.flac",
        "ffmpeg -loglevel error -i src.wav -f flac -",
        "sox src.wav -t wav -",
        "ffmpeg -loglevel error -i src.wav -f wav -",
    };
    for (const char* feed : feeds) {
        SCOPED_TRACE(feed);
        const Result r = shell(std::string(feed) + " | " + quote(kQfhost) +
                               " -q render Pello1_1 - -o out.wav --outputs 1-2");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(readAudio(path("out.wav")), src);
    }
}

using RawInput = CliTest;

// Every encoding --raw names, as ffmpeg writes it, from a file and from a
// pipe.
TEST_F(RawInput, EveryEncodingFromAFileAndAPipe) {
    REQUIRE_PLUGIN("Pello1_1");
    writeSource(path("src.wav"));
    const Planar src = readAudio(path("src.wav"));
    for (const char* encoding :
         {"s8", "u8", "s16le", "s16be", "s24le", "s24be", "s32le", "s32be", "f32le", "f32be", "f64le", "f64be"}) {
        SCOPED_TRACE(encoding);
        const std::string raw = std::string("in.") + encoding, rawFormat = std::string("48000,2,") + encoding;
        ASSERT_EQ(shell(std::string("ffmpeg -loglevel error -i src.wav -f ") + encoding + " -y " + raw).code, 0);
        const Result file = run(with(passThrough(path(raw), path("file.wav"), 2), {"--raw", rawFormat}));
        ASSERT_EQ(file.code, 0) << file.err;
        EXPECT_EQ(readAudio(path("file.wav")), src);
        const Result piped = shell("cat " + raw + " | " + quote(kQfhost) +
                                   " -q render Pello1_1 - -o pipe.wav --outputs 1-2 --raw " + rawFormat);
        ASSERT_EQ(piped.code, 0) << piped.err;
        EXPECT_EQ(readAudio(path("pipe.wav")), src);
    }
}

struct Refused {
    const char* what;
    std::string line;  // after qfhost -q, in the test directory
    int code;
    const char* message;
};

using UnreadableInputs = CliTest;

// Files that are not audio, and options that do not describe a way to read
// one: each its message and exit code, and no output.
TEST_F(UnreadableInputs, EachSaysWhatItIs) {
    writeSource(path("src.wav"));
    std::ofstream(path("empty.wav")).close();
    std::ofstream(path("text.flac")) << "not audio, only words\n";
    const Refused cases[] = {
        {"empty file", "meter empty.wav", 1, "empty.wav: empty file (0 bytes)"},
        {"empty raw file", "meter empty.wav --raw 48000,2,s16le", 1, "empty.wav: empty file (0 bytes)"},
        {"empty pipe", "meter - < /dev/null", 1, "standard input: empty (0 bytes)"},
        {"text", "meter text.flac", 1, "text.flac: not an audio file libsndfile reads: "},
        {"text on a pipe", "meter - < text.flac", 1, "standard input: not an audio file libsndfile reads: "},
        {"raw without encoding", "meter src.wav --raw 48000,2", 2, "--raw '48000,2': three fields"},
        {"raw encoding", "meter src.wav --raw 48000,2,s20le", 2, "unknown encoding 's20le'"},
        {"raw rate", "meter src.wav --raw 0,2,s16le", 2, "the rate is a whole number of Hz"},
        {"raw channels", "meter src.wav --raw 48000,x,s16le", 2, "the channels are a whole number"},
        {"negative start", "meter src.wav --start=-1", 2, "--start '-1': a time is not negative"},
        {"malformed start", "meter src.wav --start 1x", 2, "--start '1x': not a time"},
        {"seconds past 59", "meter src.wav --start 0:61", 2, "--start '0:61': seconds past 59"},
        {"start past the end", "meter src.wav --start 1", 2,
         "--start 1 is at or past the end of src.wav (4800 frames, 0.100 s)"},
        {"start at the end", "render Pello1_1 src.wav -o out.wav --start 0.1", 2, "at or past the end of src.wav"},
        {"zero duration", "meter src.wav --duration 0", 2, "--duration 0 is not more than 0"},
        {"duration under a sample", "meter src.wav --duration 0.000001", 2, "is less than one sample"},
        {"rate 0", "render Pello1_1 src.wav -o out.wav --rate 0", 2, "--rate"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = shell(quote(kQfhost) + " -q " + c.line);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    EXPECT_TRUE(strayFiles({"src.wav", "empty.wav", "text.flac"}).empty());
}

using Segments = CliTest;

// --start and --duration pick the same samples as sox's trim START DUR, at
// times that fall between samples.
TEST_F(Segments, SampleForSampleAsSoxTrim) {
    REQUIRE_PLUGIN("Pello1_1");
    // 16-bit values, which sox's 32-bit integer samples hold exactly.
    Planar src = {tone(13230, 440.0, 0.5, 1, 44100.0), tone(13230, 660.0, 0.5, 2, 44100.0)};
    for (auto& channel : src)
        for (float& v : channel) v = std::round(v * 32768.0f) / 32768.0f;
    writeAudio(path("src.wav"), src, 44100.0);
    struct Trim {
        std::string start, duration;
    };
    const Trim trims[] = {{"0.01234", "0.0567"}, {"0", "0.1"},  {"0:00.1", "0.05"}, {"0.00001134", "0.01"},
                          {"0.2", "1"},          {"0.123", ""}, {"", "0.0321"},     {"0:0:0.25", "0:0.01"}};
    for (const Trim& t : trims) {
        SCOPED_TRACE(t.start + " " + t.duration);
        std::vector<std::string> args = passThrough(path("src.wav"), path("out.wav"), 2);
        if (!t.start.empty()) args = with(args, {"--start", t.start});
        if (!t.duration.empty()) args = with(args, {"--duration", t.duration});
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Result sox = shell("sox src.wav trimmed.wav trim " + (t.start.empty() ? "0" : t.start) + " " +
                                 t.duration);
        ASSERT_EQ(sox.code, 0) << sox.err;
        EXPECT_EQ(readAudio(path("out.wav")), readAudio(path("trimmed.wav")));
    }
    const Result meter = run({"meter", path("src.wav"), "--start", "0.1", "--duration", "0.05", "--no-loudness"});
    ASSERT_EQ(meter.code, 0) << meter.err;
    EXPECT_NE(meter.out.find("44100 Hz, 0.050 s"), std::string::npos) << meter.out;
}

using Resampling = CliTest;

// libsoxr's own conversion of a whole signal at once, very high quality, one
// thread: the reference for qfhost's streamed one.
Planar soxrOneShot(const Planar& in, double from, double to) {
    const std::size_t channels = in.size(), frames = in.front().size();
    std::vector<float> interleaved(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c) interleaved[i * channels + c] = in[c][i];
    const std::size_t length = static_cast<std::size_t>(std::llround(static_cast<double>(frames) * to / from));
    std::vector<float> out(length * channels);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    std::size_t used = 0, made = 0;
    const soxr_error_t error = soxr_oneshot(from, to, static_cast<unsigned>(channels), interleaved.data(), frames,
                                            &used, out.data(), length, &made, &io, &quality, &runtime);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(made, length);
    Planar planar(channels, std::vector<float>(length));
    for (std::size_t i = 0; i < length; ++i)
        for (std::size_t c = 0; c < channels; ++c) planar[c][i] = out[i * channels + c];
    return planar;
}

// Residual of `x` against `ref` in dB of `ref`'s RMS, over the middle (the
// edges, where each converter's filter meets the start and end, left out).
double residualDb(const std::vector<float>& x, const std::vector<float>& ref, std::size_t edge) {
    double diff = 0.0, power = 0.0;
    for (std::size_t i = edge; i + edge < ref.size(); ++i) {
        const double d = static_cast<double>(x[i]) - static_cast<double>(ref[i]);
        diff += d * d;
        power += static_cast<double>(ref[i]) * static_cast<double>(ref[i]);
    }
    return 10.0 * std::log10(diff / power);
}

// --rate and --resample convert with libsoxr: bit for bit what libsoxr
// gives for the whole signal, in a render through a pipe as from a file, and
// a 1 kHz tone within -100 dB of sox's rate -v.
TEST_F(Resampling, AsLibsoxrAndWithinAHundredDecibelsOfSox) {
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("a48.wav"), {tone(4800, 1000.0, 0.5, 3), tone(4800, 300.0, 0.5, 4)});
    const Planar in44 = {tone(13230, 1000.0, 0.5, 1, 44100.0), tone(13230, 5000.0, 0.5, 2, 44100.0)};
    writeAudio(path("b44.wav"), in44, 44100.0);
    const Planar expected = soxrOneShot(in44, 44100.0, 48000.0);
    double rate = 0.0;

    const Result toRate = run(with(passThrough(path("b44.wav"), path("rate.wav"), 2), {"--rate", "48000"}));
    ASSERT_EQ(toRate.code, 0) << toRate.err;
    EXPECT_EQ(readAudio(path("rate.wav"), &rate), expected);
    EXPECT_EQ(rate, 48000.0);
    const Result piped = shell("cat b44.wav | " + quote(kQfhost) +
                               " -q render Pello1_1 - -o pipe.wav --outputs 1-2 --rate 48000");
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(readAudio(path("pipe.wav")), expected);
    const Result side = run({"render", "Pello1_1", path("a48.wav"), path("b44.wav"), "-o", path("side.wav"),
                             "--outputs", "1-4", "--resample"});
    ASSERT_EQ(side.code, 0) << side.err;
    const Planar both = readAudio(path("side.wav"), &rate);
    EXPECT_EQ(rate, 48000.0);
    ASSERT_EQ(both.size(), 4u);
    ASSERT_EQ(both[2].size(), expected[0].size());  // the longer input sets the length
    EXPECT_EQ(both[2], expected[0]);
    EXPECT_EQ(both[3], expected[1]);

    std::vector<float> sine(13230);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
    writeAudio(path("sine44.wav"), {sine}, 44100.0);
    ASSERT_EQ(shell("sox sine44.wav sox48.wav rate -v 48000").code, 0);
    ASSERT_EQ(run(with(passThrough(path("sine44.wav"), path("ours48.wav"), 1), {"--rate", "48000"})).code, 0);
    const Planar ours = readAudio(path("ours48.wav")), sox = readAudio(path("sox48.wav"));
    ASSERT_EQ(ours[0].size(), sox[0].size());
    EXPECT_LT(residualDb(ours[0], sox[0], 480), -100.0);
}

// Mismatched rates without --resample: refused by render and level with
// both files and both rates; level converts with --resample.
TEST_F(Resampling, MismatchedRatesNameBothRates) {
    REQUIRE_PLUGIN("TOLV2_1");
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("t48.wav"), Planar(6, tone(4800, 440.0, 0.3, 1)));
    writeAudio(path("t44.wav"), Planar(6, tone(4410, 440.0, 0.3, 2, 44100.0)), 44100.0);
    const std::string both = "t44.wav: sample rate 44100 Hz differs from " + path("t48.wav") + " (48000 Hz)";
    const Result level = run({"level", path("t48.wav"), path("t44.wav"), "-o", path("out")});
    EXPECT_EQ(level.code, 1);
    EXPECT_NE(level.err.find(both), std::string::npos) << level.err;
    const Result render = run({"render", "Pello1_1", path("t48.wav"), path("t44.wav"), "-o", path("x.wav")});
    EXPECT_EQ(render.code, 1);
    EXPECT_NE(render.err.find(both), std::string::npos) << render.err;
    EXPECT_NE(render.err.find("give --resample"), std::string::npos) << render.err;
    const Result levelled = run({"level", path("t48.wav"), path("t44.wav"), "-o", path("out"), "--resample"});
    ASSERT_EQ(levelled.code, 0) << levelled.err;
    double rate = 0.0;
    EXPECT_EQ(readAudio(path("out/t44.wav"), &rate).front().size(), 4800u);
    EXPECT_EQ(rate, 48000.0);
}

}  // namespace
}  // namespace qftest
