// SPDX-License-Identifier: GPL-3.0-or-later
// TOLV2_1: the automatic multi-track gain leveller of Tolv 2.1.
//
// Three stages, chosen with "TOLV\nMode": Measure Levels (measure peak and RMS
// of every channel of up to 50 tracks during one playback and publish them as
// the "Measure-\nments" text), Apply Gains (compute per-track, per-channel
// gains from that text and apply them to LF .. RS during the next playback),
// and Playback X Peak (play with the gains of the track in which channel X
// peaked highest, and send X on output 8).
//
// Channels k = 0 .. 7 are LF, RF, C, LFE, LS, RS, LI, RI. Audio outputs 8 and
// 9 carry the peak-playback channel and the sample position on every sample.
//
// Threads: process() runs on the host's audio thread and shares its plain
// members (meters, track position, mode and switches, track tables) with the
// dispatcher calls without a lock, as the host contract has it; the frame runs
// the dispatcher calls one at a time. The track tables are fixed arrays,
// never reallocated, so process() may read them while a gain computation
// refills them in place. The measurement lines go from process() to the
// control side through PendingLines, whose hand-off needs no lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "AudioPlugin.h"
#include "GainTexts.h"
#include "PendingLines.h"
#include "TOLV2_1Description.h"

namespace quillfen {

class TOLV2_1 : public AudioPlugin {
public:
    using enum tolv2_1::ParamId;
    using enum tolv2_1::Mode;

    explicit TOLV2_1(plogue::biduleSDK::HostCallback* host);
    ~TOLV2_1() override;

    bool init() override;
    void reset() override;
    void parameterChanged(int32_t id) override;
    // [audio thread] Gain, measurement, track switching; allocates nothing.
    void processAudio(const float* const* audioIn, float* const* audioOut, int32_t blockSize) override;
    void updateDisplay() override;

private:
    static constexpr uint32_t kChannels = static_cast<uint32_t>(tolv::kChannelCount);
    static_assert(portCount(tolv2_1::kDescription.ports.audioIn) == kChannels, "one input per channel of the texts");
    static constexpr uint32_t kFronts = static_cast<uint32_t>(tolv::kFrontChannels);
    static constexpr uint32_t kLastTrackIndex = static_cast<uint32_t>(tolv::kTrackCount) - 1;

    // [audio thread] Meters back to their reset values (all channels or the one
    // "Reset\nSelect" names), then the display rows.
    void resetMeters();
    void resetChannel(uint32_t k);
    // Gains from measurementsText; ends with a wait of at least 250 ms.
    void computeGains();
    void loadMeasurements();
    void writeReport(uint32_t trackCount, float fGainDb);
    void readTrackList();
    void changeMode();
    void stopPlayback();
    // [audio thread] Publishes the current meter levels as one track line.
    void appendPendingLine();
    void storeTrackLevels();

    int32_t mode = 0;
    int32_t playStatus = 0;         // measurement and track switching only while exactly 1
    int32_t resetSelect = 0;        // 0 all channels, 1 .. 8 one channel (item - 1)
    double outputDb = 0.0;          // "Output", -2 .. +6 dB
    double centerToFrontsDb = 0.0;  // -10 .. +10 dB
    double lfeToFrontsDb = 0.0;     // -20 .. 0 dB
    double rearsToFrontsDb = 0.0;   // -10 .. +10 dB
    std::string trackLengthsText;
    tolv::TrackLengths trackLengths{};  // samples; compared as unsigned (negative never ends a track)
    uint32_t lastTrack = 0;             // tracks 0 .. lastTrack; 0: no track list, nothing measured or applied
    uint32_t currentTrack = 0;

    // Meters of the current track, per channel.
    uint32_t sampleCount[kChannels] = {};
    float peak[kChannels] = {};    // linear
    float peakDb[kChannels] = {};  // dB, floored at -110
    double sumOfSquares[kChannels] = {};
    float rms[kChannels] = {};    // linear
    float rmsDb[kChannels] = {};  // dB, floored at -110
    uint32_t samplePosition = 0;  // LF samples since playback last stopped; output 9

    float peakPlaybackChannel = 0.0f;           // output 8: 0, or mode - 1 in the gain modes
    int32_t peakPlaybackActive = 0;             // 1 in the six Playback modes: blocks measurement
    std::array<uint32_t, kFronts> peakTrack{};  // LF .. RS: the track with the highest measured peak

    tolv::TrackTable trackPeakDb{};
    tolv::TrackTable trackRmsDb{};
    tolv::TrackTable gainDb{};      // total gain, dB (channels 0 .. 5)
    tolv::TrackTable lGainDb{};     // "LGain"
    tolv::TrackTable nGainDb{};     // "NGain"
    tolv::TrackTable linearGain{};  // 10^(gainDb / 20): the factor process() applies

    tolv::PendingLines pendingMeasurements;  // lines of the run in progress: process() -> control side
    std::string measurementsText;            // the source of every gain computation
    std::string overrideGainsText;
    std::string resultsText;
    char versionText[30] = {};
};

}  // namespace quillfen
