// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the host-driven tests of the gain leveller: parameter ids, an
// instance maker, log helpers and an independent model of the measurement and
// of the three gain stages, written from the formulas.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BiduleHost.h"
#include "TOLV2_1Description.h"
#include "TestSupport.h"

namespace qftest {

using quillfen::host::HostCall;
using quillfen::host::Instance;
using quillfen::host::Library;

// Parameter ids and modes of TOLV2_1, from its description; a few under
// shorter names.
using namespace quillfen::tolv2_1;
// Meter rows and peak-playback modes run in channel order, so a test can reach a channel's row as
// kMeterLF + k. The offsets 2, 3 and 7 are the indices of C, LFE and RI in the level arrays.
enum : int32_t {
    kMeterHeader = kMeterHeaderText,
    kMeterLF = kFirstMeterRow,
    kMeterLFE = kFirstMeterRow + 3,
    kMeterRI = kFirstMeterRow + 7,
    kReset = kResetButton,
    kTrackCount = kTrackCountDisplay,
    kPlaybackLF = kPlaybackLfPeak,
    kPlaybackC = kPlaybackLfPeak + 2,
};

// Row capacity of every per-track array below; a model run fills rows 0 to lastTrack only.
inline constexpr int kTracks = 50;
// Indices 0 to 5 are the channels that receive gains, in the order LF, RF, C, LFE, LS, RS. Indices
// 6 and 7 are LI and RI, which serve only as the loudness reference.
inline constexpr int kChannels = 8;
inline constexpr const char* kUniqueId = "com.quillfen.TOLV2_1";

inline std::unique_ptr<Instance> makeTolv(Library& library, int32_t blockSize = 512) {
    return library.create(kUniqueId, quillfen::host::makeHostInfo(blockSize));
}

// Returns copies in log order, so a temporary from takeLog() can be passed directly and the result
// kept.
inline std::vector<HostCall> callsTo(const std::vector<HostCall>& log, int32_t opcode, int32_t id) {
    std::vector<HostCall> out;
    for (const HostCall& c : log)
        if (c.opcode == opcode && c.id == id) out.push_back(c);
    return out;
}

// The five numbers of a front row of the report ("LF", "RF", "C ", "FE",
// "LS", "RS") in block `track` (0-based), or the two of "LI"/"RI".
inline std::vector<double> reportRow(const std::string& report, int track, const std::string& label) {
    const std::vector<std::string> all = lines(report);
    // The tab belongs to the match: without it, "Track 1" would also find "Track 10".
    const std::string head = format("Track %d\t", track + 1);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].rfind(head, 0) != 0) continue;
        // A block is its heading, one column line and eight channel rows, so the search ends at i
        // + 9 and cannot run into the next track.
        for (std::size_t j = i + 1; j < all.size() && j < i + 10; ++j) {
            if (all[j].rfind(label, 0) != 0) continue;
            std::vector<double> values;
            // Labels are two characters wide, which is why "C " carries a space; the numbers start
            // right after them.
            const char* p = all[j].c_str() + 2;
            char* end = nullptr;
            // strtod leaves end equal to p when no further number can be read, and that ends the
            // row.
            for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
                values.push_back(v);
                p = end;
            }
            return values;
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Independent model.

using Levels = std::array<std::array<float, kChannels>, kTracks>;  // [track][channel] dB

// What the meters make of one track's samples of one channel.
struct ChannelLevel {
    float peakDb;
    float rmsDb;
};
// The logarithm is narrowed to float before the multiplication by 20. Keep that order, since tests
// compare the printed results as exact text.
inline float toDb(float linear) { return static_cast<float>(std::log10(static_cast<double>(linear))) * 20.0f; }
inline ChannelLevel measure(const std::vector<float>& samples) {
    double sum = 0.0;
    float peak = 0.0f;
    for (float y : samples) {
        // The square is formed in float and only the sum is kept in double; squaring in double
        // could change the last digits.
        sum += static_cast<double>(y * y);
        peak = std::max(peak, std::fabs(y));
    }
    // With no samples the divisor becomes 1, so the level ends at the floor instead of dividing
    // zero by zero.
    const double count = samples.empty() ? 1.0 : static_cast<double>(samples.size());
    const float rms = static_cast<float>(std::sqrt(sum / count));
    ChannelLevel level{toDb(peak), toDb(rms)};
    // Silence gives log10(0), which is minus infinity; the clamp turns it into the -110 floor that
    // isPresent tests for.
    level.peakDb = std::max(level.peakDb, -110.0f);
    level.rmsDb = std::max(level.rmsDb, -110.0f);
    return level;
}

// The value a "%.3f" entry reads back as.
inline float throughText(float value) {
    // The gain computation reads its levels from the published text, so the model must round them
    // too: -6.0206 becomes -6.021.
    return std::strtof(format("%.3f", static_cast<double>(value)).c_str(), nullptr);
}

// All in dB. The last three enter the LGain of their channels, while output only sets the level
// that the highest peak ends at.
struct Offsets {
    double output = 0.0, center = 0.0, lfe = 0.0, rears = 0.0;
};

struct GainModel {
    int lastTrack = 0;
    Levels P{}, R{};
    std::array<int, kTracks> headroom{};
    // G is the sum of L, N and fGain in dB, and linear is G as an amplitude factor. A silent LFE
    // is the exception: its G stays 0 whatever fGain is.
    std::array<std::array<float, 6>, kTracks> L{}, N{}, G{}, linear{};
    std::array<float, kTracks> reference{}, program{};  // after LGain
    float fGain = 0.0f;
    std::array<int, 6> peakTrack{};
    bool ngainActive = false;
};

inline float dbToAmplitude(float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(db * 0.05f))); }
// Absent channels sit at -110, so the threshold leaves 1 dB of margin above the floor.
inline bool isPresent(float rmsDb) { return rmsDb > -109.0f; }  // -109 is exact in float

// Stages A to D from the formulas, for tracks 0 .. lastTrack of P and R.
inline GainModel modelGains(const Levels& P, const Levels& R, int lastTrack, const Offsets& o) {
    GainModel m;
    m.lastTrack = lastTrack;
    m.P = P;
    m.R = R;
    for (int t = 0; t <= lastTrack; ++t) {
        // Peak minus RMS in whole dB, truncated: P -6.021 and R -25.620 differ by 19.599, which
        // gives 19.
        auto crest = [&](int k) { return static_cast<int>(-R[t][k] - -P[t][k]); };
        int top = std::max(crest(0), crest(1));
        const double centre = crest(2) + o.center;
        // The centre competes with its offset included, and the fraction is dropped only after it
        // wins: 17 + 2.5 beats 19 but still yields 19. LFE and rears have no say in the headroom.
        if (centre > top) top = static_cast<int>(centre);
        const int h = top + 1;
        m.headroom[t] = h;
        const double extra[6] = {0.0, 0.0, o.center, o.lfe, o.rears, o.rears};
        for (int k = 0; k < 6; ++k) {
            const bool silentLfe = k == 3 && !isPresent(R[t][3]);
            // Brings each channel's RMS to -h plus its offset: with R -25.620 and h 20, L is
            // 5.620. A silent LFE would otherwise be raised by roughly 110 - h dB.
            m.L[t][k] = silentLfe ? 0.0f : static_cast<float>(static_cast<double>(-R[t][k]) - h + extra[k]);
        }
    }
    float refMax = -110.0f, programAtRef = -110.0f;
    // Track 0 alone decides whether this stage runs. If its LI or RI is silent, N stays 0 for all
    // tracks.
    m.ngainActive = isPresent(R[0][6]) && isPresent(R[0][7]);
    for (int t = 0; t <= lastTrack && m.ngainActive; ++t) {
        const float li = dbToAmplitude(R[t][6]), ri = dbToAmplitude(R[t][7]);
        // LI and RI are added as powers, so two equal channels read about 3 dB above one.
        m.reference[t] = toDb(std::sqrt(ri * ri + li * li));
        float power = 0.0f;
        for (int k = 0; k < 6; ++k) {
            if (k == 3 && !isPresent(R[t][3])) continue;
            const float a = dbToAmplitude(m.L[t][k] + R[t][k]);
            power += a * a;
        }
        m.program[t] = toDb(std::sqrt(power));
        // The strict comparison lets the earlier of two equally loud tracks remain the reference.
        if (m.reference[t] > refMax) {
            refMax = m.reference[t];
            programAtRef = m.program[t];
        }
    }
    for (int t = 0; t <= lastTrack && m.ngainActive; ++t) {
        // Makes the programme levels differ between tracks as the LI/RI levels do. A track 6 dB
        // below the loudest reference whose programme is only 2 dB lower gets -6 + 2 = -4; the
        // loudest track itself gets 0.
        const float shift = (m.reference[t] - refMax) - (m.program[t] - programAtRef);
        for (int k = 0; k < 6; ++k) m.N[t][k] = (k == 3 && !isPresent(R[t][3])) ? 0.0f : shift;
    }
    float highest = -110.0f;
    for (int t = 0; t <= lastTrack; ++t)
        for (int k = 0; k < 6; ++k) highest = std::max(highest, m.N[t][k] + m.L[t][k] + P[t][k]);
    // One gain for all tracks, so their balance survives: a highest peak of +3.5 with output 0
    // gives -3.5.
    m.fGain = static_cast<float>(o.output - highest);
    for (int k = 0; k < 6; ++k) {
        float best = -110.0f;
        for (int t = 0; t <= lastTrack; ++t) {
            // Equal peaks keep the earlier track, and a channel at the floor in every track keeps
            // track 0.
            if (P[t][k] > best) {
                best = P[t][k];
                m.peakTrack[k] = t;
            }
        }
    }
    for (int t = 0; t <= lastTrack; ++t) {
        for (int k = 0; k < 6; ++k) {
            // A silent LFE skips fGain as well, so its factor is exactly 1.0.
            m.G[t][k] = (k == 3 && !isPresent(R[t][3])) ? 0.0f : m.L[t][k] + m.N[t][k] + m.fGain;
            m.linear[t][k] = dbToAmplitude(m.G[t][k]);
        }
    }
    return m;
}

// The gain table the model expects, in the format the plug-in's text has.
inline std::string expectedGainTable(const GainModel& m) {
    std::string text;
    for (int t = 0; t <= m.lastTrack; ++t) {
        text += format("%d;%.2f;%.2f;%.2f;%.2f;%.2f;%.2f/\n", t + 1, double(m.G[t][0]), double(m.G[t][1]),
                       double(m.G[t][2]), double(m.G[t][3]), double(m.G[t][4]), double(m.G[t][5]));
    }
    return text;
}

// The report the model expects.
inline std::string expectedReport(const GainModel& m, const Offsets& o, const std::vector<int32_t>& lengths) {
    std::string text = format("Out%+5.1f C2F%+5.1f LFE2F%+5.1f R2F%+5.1f\n", o.output, o.center, o.lfe, o.rears);
    const char* labels[6] = {"LF", "RF", "C ", "FE", "LS", "RS"};
    for (int t = 0; t <= m.lastTrack; ++t) {
        // lengths needs an entry for each track up to lastTrack.
        text += format("Track %d\t%d Samples\n", t + 1, lengths[static_cast<std::size_t>(t)]);
        text += "Ch. Peak   RMS   LGain  NGain  FGain\n";
        for (int k = 0; k < 6; ++k) {
            // The Peak and RMS columns show levels after the total gain, whereas the LI and RI
            // rows below print them as measured.
            text += format("%s%+6.1f %+6.1f %+6.1f %+6.1f %+6.1f\n", labels[k], double(m.P[t][k] + m.G[t][k]),
                           double(m.R[t][k] + m.G[t][k]), double(m.L[t][k]), double(m.N[t][k]), double(m.fGain));
        }
        text += format("LI%+6.1f %+6.1f\n", double(m.P[t][6]), double(m.R[t][6]));
        text += format("RI%+6.1f %+6.1f\n", double(m.P[t][7]), double(m.R[t][7]));
    }
    return text;
}

// A measurements line from levels, as the writer formats it.
inline std::string measurementLine(const std::array<float, kChannels>& peakDb,
                                   const std::array<float, kChannels>& rmsDb) {
    std::string line;
    // Takes unrounded levels; the formatting does the rounding that throughText repeats for the
    // model.
    for (int k = 0; k < kChannels; ++k) line += format("%.3f:%.3f;", double(peakDb[k]), double(rmsDb[k]));
    return line + "/\n";
}

}  // namespace qftest
