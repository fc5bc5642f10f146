// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness and true peak of a file as it streams past, through libebur128,
// on threads of their own so that the plug-in's pass over the file waits for
// them as little as possible.
//
// Channel weighting: each channel gets the libebur128 channel type of its
// speaker label, and with it the BS.1770-4 weight: 1.41 for the surround pair
// LS RS (about 110 degrees off centre), 1 for LF RF C and for a back pair LB
// RB (135 degrees, as in 7.1) and for the height speakers of 7.1.4 (TFL TFR
// TBL TBR, 30 degrees up and more). The LFE is left out. LI and RI, the
// leveller's reference pair, are left out of the programme and measured on
// their own as a stereo pair. Channels without a known speaker (numbers) count
// at full weight; ambisonic components are left out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::cli {

// What a channel contributes to the programme's loudness.
enum class LoudnessRole {
    Programme,  // weighted into the programme's loudness
    LeftOut,    // the LFE, ambisonic components: only its true peak
    Reference,  // LI or RI: measured as the reference pair
};
const char* roleName(LoudnessRole role);  // "programme", "left out", "reference"
LoudnessRole roleOf(const std::string& label);

// Loudness of one group of channels. Values in LUFS (range and PLR in LU);
// minus infinity where the signal never rose above the absolute gate or was
// too short for a figure (the range needs 3 s).
//
// The loudness range is EBU Tech 3342's: the short-term (3 s) loudness every
// 100 ms, of the windows that lie wholly inside the file; those at or above
// -70 LUFS kept; of those, the ones at or above 20 LU below their power mean;
// the range is the 95th percentile of these less the 10th. Percentiles are
// taken on 0.01 LU bins (a bin holds [-70 + k/100, -70 + (k+1)/100) LUFS and
// stands for its lower edge; the relative gate keeps the bin that holds it):
// percentile p of n values is the bin of the value of rank max(1, round(n p))
// counted from the lowest, 1-based (nearest rank).
struct LoudnessFigures {
    double integrated = 0.0;      // LUFS, gated
    double range = 0.0;           // LU: rangeHigh - rangeLow
    double rangeLow = 0.0;        // LUFS, 10th percentile of the gated short-term values
    double rangeHigh = 0.0;       // LUFS, 95th percentile
    double maxMomentary = 0.0;    // LUFS, 400 ms windows every 100 ms
    double maxShortTerm = 0.0;    // LUFS, 3 s windows every 100 ms
    double peakToLoudness = 0.0;  // LU: the highest true peak of the group's channels (dBTP) - integrated
};

// Short-term loudness at a point of the file.
struct ShortTermPoint {
    int64_t frame;  // frames played when it was taken (a multiple of 100 ms)
    double lufs;
};

struct LoudnessResult {
    bool hasProgramme = false;  // at least one programme channel
    LoudnessFigures programme;
    bool hasReference = false;  // both LI and RI present
    LoudnessFigures reference;
    std::vector<double> truePeakDb;         // dBTP per channel, in file order
    std::vector<ShortTermPoint> shortTerm;  // programme, every 100 ms
    // Where LoudnessAnalyser::keepBlockPeaks asked for them: per channel, the
    // true peak (linear) of every 100 ms block of (rate + 5) / 10 frames from
    // the start, the last partial block included; empty otherwise.
    std::vector<std::vector<float>> truePeakBlocks;
    // The short-term loudness of the programme at `frame` frames: the last
    // point at or before it (minus infinity before the first).
    double shortTermAt(int64_t frame) const;
};

// Feeds interleaved frames to the analysers. add() copies the block and
// returns at once; the analysers run on their own threads. finish() waits for
// them and returns the figures. Destroyed without finish(), it stops the
// threads and discards the work. Throws ProcessingError when libebur128
// cannot start (an unsupported sample rate or channel count).
class LoudnessAnalyser {
public:
    // `labels` holds one speaker label per channel of the interleaved frames.
    // `threads`: 0 gives the programme, the reference pair and the true peaks
    // of all channels a thread each; 1 runs everything on one analysis
    // thread; n > 1 splits the true peaks over n - 2 threads. Without
    // `truePeaks` only the loudness is measured (truePeakDb reads minus
    // infinity).
    LoudnessAnalyser(const std::vector<std::string>& labels, double sampleRate, int threads = 0, bool truePeaks = true);
    ~LoudnessAnalyser();
    LoudnessAnalyser(const LoudnessAnalyser&) = delete;
    LoudnessAnalyser& operator=(const LoudnessAnalyser&) = delete;

    // Keeps the true peak of every 100 ms block (LoudnessResult::
    // truePeakBlocks). Call before the first add().
    void keepBlockPeaks(bool on);

    void add(const float* interleaved, int64_t frames);
    LoudnessResult finish();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// True peak (TruePeakDetector, 4x oversampled below 96 kHz) of interleaved frames
// as they are written, for the overs report of a file: LoudnessAnalyser's
// true-peak job alone, on a thread of its own, so that the writing thread
// only copies the blocks.
class TruePeakMeter {
public:
    TruePeakMeter(int channels, double sampleRate);  // throws ProcessingError for no channels
    void add(const float* interleaved, int64_t frames) { analyser_.add(interleaved, frames); }
    // Waits for the threads: dBTP per channel, minus infinity for silence.
    std::vector<double> finish() { return analyser_.finish().truePeakDb; }

private:
    LoudnessAnalyser analyser_;
};

// The whole of one file, read and analysed at once (for tests and for files
// the plug-in does not play).
LoudnessResult analyseFile(const std::string& path, int threads = 0);

}  // namespace quillfen::cli
