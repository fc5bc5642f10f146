// SPDX-License-Identifier: GPL-3.0-or-later
// demo: from nothing, a short surround programme and some stereo material,
// then the meter, the panner, the overload detector, an upmix, a splitter and
// the leveller on them. Takes a few seconds.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>

#include "AudioWriter.h"
#include "Brink4_6Description.h"
#include "Commands.h"
#include "Output.h"
#include "Render.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

// Shared by the writer and the sines, and used to turn frames into seconds in the messages.
constexpr double kRate = 48000.0;

// Writes the file in blocks of up to 4096 interleaved frames. `sample` is called with the channel
// and the frame's position in the whole file, not in the block, so the signal runs on unbroken
// from one block to the next.
void generate(const std::string& path, int channels, int64_t frames, const std::function<float(int, int64_t)>& sample) {
    AudioWriter writer(path, channels, kRate, SampleFormat::Float, frames);
    std::vector<float> block;
    for (int64_t start = 0; start < frames; start += 4096) {
        // The last block is cut to what remains: 72000 frames make 17 full blocks and one of 2368.
        const int64_t n = std::min<int64_t>(4096, frames - start);
        block.resize(static_cast<std::size_t>(n * channels));
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) block[static_cast<std::size_t>(i * channels + c)] = sample(c, start + i);
        writer.write(block.data(), n);
    }
    // Comes once every block has been written; an exception on the way skips it.
    writer.commit();
}

// The phase is worked out from the frame number in double precision each time, so no rounding
// error builds up along the file.
float sine(double hz, int64_t i) {
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
}

// A repeatable noise in -1 .. 1 for the rear channels.
float noise(uint32_t seed, int64_t i) {
    // A hash of seed and frame number with no state kept, so the same pair gives the same sample
    // in every run and in any order of calls. The products wrap around on purpose, which unsigned
    // arithmetic allows.
    uint32_t x = seed * 2654435761u ^ static_cast<uint32_t>(i) * 2246822519u;
    x ^= x >> 15;
    x *= 2654435761u;
    x ^= x >> 13;
    // Maps 0 to -1 and the middle of the 32-bit range to 0.
    return static_cast<float>(x) / 2147483648.0f - 1.0f;
}

// The demo's material, generated in its directory.
struct Material {
    std::vector<std::string> tracks;  // three tracks of an 8-channel programme
    std::string stereo, mono, six;
};

// `at` turns a file name into a path in the demo's directory. The files are written here, before
// the function returns, so the steps of the demo can open them straight away.
Material generateMaterial(const std::function<std::string(const std::string&)>& at) {
    Material m;
    // Three tracks of an 8-channel programme at different levels; LI/RI carry
    // a reference pair that follows each track's loudness.
    const double levels[] = {0.5, 0.12, 0.3};
    // The tracks differ in level and in the pitch of the first channel: 440 Hz at 0.5, 460 Hz at
    // 0.12 and 480 Hz at 0.3. Each lasts 72000 frames, 1.5 s.
    for (int t = 0; t < 3; ++t) {
        const double a = levels[t];
        m.tracks.push_back(at("programme-" + std::to_string(t + 1) + ".wav"));
        generate(m.tracks.back(), 8, 72000, [a, t](int c, int64_t i) {
            switch (c) {
                case 0: return static_cast<float>(a * sine(440.0 + 20.0 * t, i));
                case 1: return static_cast<float>(a * 0.8 * sine(554.0, i));
                case 2: return static_cast<float>(a * 0.7 * sine(330.0, i));
                case 3: return static_cast<float>(a * 0.3 * sine(50.0, i));
                case 4:
                // The seed differs for each rear channel and track (4 and 5, then 12 and 13, then
                // 20 and 21), so no two of them carry the same noise.
                case 5: return static_cast<float>(a * 0.2 * noise(static_cast<uint32_t>(c + 8 * t), i));
                default: return static_cast<float>(a * 0.5 * sine(1000.0, i));
            }
        });
    }
    m.stereo = at("stereo.wav");
    m.mono = at("mono.wav");
    m.six = at("surround6.wav");
    generate(m.stereo, 2, 96000, [](int c, int64_t i) {
        // The 440 Hz tone is common to both channels, and the second tone differs between left and
        // right, so the plug-ins that split stereo get both shared and separate material. The sum
        // stays within 0.65 of full scale.
        return static_cast<float>(0.4 * sine(440.0, i) + 0.25 * (c == 0 ? sine(660.0, i) : sine(990.0, i)));
    });
    generate(m.mono, 1, 48000, [](int, int64_t i) { return 0.5f * sine(440.0, i); });
    // One full-scale sample on C half-way through lights the overload indicator.
    generate(m.six, 6, 48000,
             [](int c, int64_t i) { return c == 2 && i == 24000 ? 1.0f : 0.25f * sine(220.0 * (c + 1), i); });
    return m;
}

void showPanner(Bundles& bundles, const std::string& mono, const std::string& output, bool quiet, std::FILE* out) {
    RenderOptions pan;
    pan.plugin = "EvenSweep4_6";
    pan.inputs = {mono};
    pan.outputs = {output};
    pan.settings = {"Pan Angle=30"};
    pan.quiet = quiet;
    // Runs before the message, so the line appears only if the render did not throw.
    render(bundles, pan);
    print(out, "\n== panner (EvenSweep4_6): mono at 30 degrees -> %s (LF RF C LS RS)\n", pan.outputs[0].c_str());
}

void showOverloadDetector(Bundles& bundles, const std::string& six, const std::string& output, bool quiet,
                          std::FILE* out) {
    RenderOptions brink;
    brink.plugin = "Brink4_6";
    brink.inputs = {six};
    brink.outputs = {output};
    brink.quiet = quiet;
    // firstLit counts blocks, not frames; -1 means that the indicator has not been lit.
    int64_t blocks = 0, firstLit = -1;
    float delay = 0.0f;
    // Called with the plug-in's instance while the render runs. It writes to the locals of this
    // function by reference, so the results are read only after render() has returned.
    brink.afterBlock = [&](Instance& instance) {
        if (instance.integer(brink4_6::kIndicator) != 0 && firstLit < 0) firstLit = blocks;
        ++blocks;
        // Overwritten at each block: the message shows the first sample of this output from the
        // last block.
        delay = instance.audioOut(brink4_6::kDelayOutput)[0];
    };
    render(bundles, brink);
    // The time is the start of the block, so it is only as fine as the block size. With blocks of
    // 4096 frames, block 5 starts at frame 20480 and prints as 0.427 s.
    if (firstLit >= 0)
        print(out,
              "== overload detector (Brink4_6): indicator lit in the block at %.3f s; FFT Delay output %.0f "
              "samples -> %s\n",
              static_cast<double>(firstLit * brink.block) / kRate, static_cast<double>(delay),
              brink.outputs[0].c_str());
    else
        print(out, "== overload detector (Brink4_6): indicator never lit; FFT Delay output %.0f samples -> %s\n",
              static_cast<double>(delay), brink.outputs[0].c_str());
}

void showSpectral(Bundles& bundles, const std::string& stereo, const std::function<std::string(const std::string&)>& at,
                  bool quiet, std::FILE* out) {
    RenderOptions upmix;
    upmix.plugin = "Sextant4_6";
    upmix.inputs = {stereo};
    upmix.outputs = {at("upmix.wav")};
    upmix.quiet = quiet;
    render(bundles, upmix);
    // The FFT size and overlap are fixed words, not read back from the plug-in, so a setting added
    // above would need them changed as well.
    print(out, "== upmix (Sextant4_6): stereo -> %s (LF RF C LS RS), FFT 2048, overlap 4\n", upmix.outputs[0].c_str());

    // Copied to keep the same input and quiet flag. The output must be replaced along with the
    // plug-in, or the splitter would be pointed at the upmix's file.
    RenderOptions split = upmix;
    split.plugin = "Lamina4_6";
    split.outputs = {at("split.wav")};
    render(bundles, split);
    print(out, "== splitter (Lamina4_6): stereo -> %s (LF RF C LS RS)\n", split.outputs[0].c_str());
}

}  // namespace

// The order of the steps matters: the material comes first since every step reads it, and the
// leveller runs before the second metering, which reads its output.
void demo(Bundles& bundles, const std::string& directory, bool quiet, std::FILE* out) {
    std::error_code ec;
    // The error code keeps this from throwing. Its value is not looked at; the test below decides,
    // so a directory that already exists is accepted, and a plain file of that name is refused.
    fs::create_directories(directory, ec);
    if (!fs::is_directory(directory, ec)) throw ProcessingError(directory + ": cannot create the demo directory");
    const std::function<std::string(const std::string&)> at = [&](const std::string& name) {
        return (fs::path(directory) / name).string();
    };
    const Material material = generateMaterial(at);
    print(out, "qfhost demo: generated %zu programme tracks, stereo, mono and 5.1 material in %s\n\n",
          material.tracks.size(), directory.c_str());

    print(out, "== meter (Pello1_1) on the programme\n");
    MeterOptions meterOptions;
    meterOptions.files = material.tracks;
    meterOptions.quiet = quiet;
    // The exit status is not needed, since no check limits are set in these options.
    meter(bundles, meterOptions, out);

    showPanner(bundles, material.mono, at("pan.wav"), quiet, out);
    showOverloadDetector(bundles, material.six, at("brink.wav"), quiet, out);
    showSpectral(bundles, material.stereo, at, quiet, out);

    print(out, "\n== leveller (TOLV2_1), both passes, Output -1 dB -> %s\n", at("levelled").c_str());
    LevelOptions levelOptions;
    levelOptions.tracks = material.tracks;
    levelOptions.outDir = at("levelled");
    // Must agree with the level written out in the heading above.
    levelOptions.outputDb = -1.0;
    levelOptions.quiet = quiet;
    level(bundles, levelOptions, out);

    print(out, "\n== meter of the levelled programme\n");
    // The options are used again for the second metering, so only the file list is emptied and the
    // quiet flag stays.
    meterOptions.files.clear();
    for (const std::string& t : material.tracks)
        meterOptions.files.push_back((fs::path(levelOptions.outDir) / fs::path(t).filename()).string());
    meter(bundles, meterOptions, out);
}

}  // namespace quillfen::cli
