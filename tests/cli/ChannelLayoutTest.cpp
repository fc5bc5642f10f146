// SPDX-License-Identifier: GPL-3.0-or-later
// Channel labels by count and from a file's own channel map.
#include <sndfile.h>

#include "ChannelLayout.h"
#include "CliSupport.h"

namespace qftest {
namespace {

using quillfen::cli::layoutByCount;
using quillfen::cli::readChannelLayout;

using Labels = std::vector<std::string>;

// Surround labels shift with the count: the fourth of five channels is LS, but from six up the
// fourth is LFE and LS moves to fifth. Past eight the label is the channel's number counted from
// 1, so ten channels end in "9" and "10".
TEST(ChannelLayout, ByCount) {
    const std::pair<int, Labels> cases[] = {
        {1, {"LF"}},
        {2, {"LF", "RF"}},
        {3, {"LF", "RF", "C"}},
        {5, {"LF", "RF", "C", "LS", "RS"}},
        {6, {"LF", "RF", "C", "LFE", "LS", "RS"}},
        {7, {"LF", "RF", "C", "LFE", "LS", "RS", "LI"}},
        {8, {"LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"}},
        {10, {"LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI", "9", "10"}},
    };
    for (const auto& [count, labels] : cases) {
        EXPECT_EQ(layoutByCount(count).labels, labels) << count;
        EXPECT_STREQ(layoutByCount(count).mapName(), "by count");
    }
}

// The result has one entry per port in port order, with 0 holding the place of a port that has no
// speaker, so indexes still match the ports. LS and RS map to the rear pair, not the side pair.
TEST(ChannelLayout, OutputPortsGetSpeakerPositions) {
    EXPECT_EQ(quillfen::cli::speakerPositions({"LF out", "RF out", "C out", "LFE out", "LS out", "RS out",
                                               "FFT Delay"}),
              (std::vector<int>{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                                SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, 0}));
    // LI and RI are labels of the by-count layout, yet they have no speaker position here and give
    // 0, as does a bare number.
    EXPECT_EQ(quillfen::cli::speakerPositions({"LI audio out", "RI audio out", "1"}), (std::vector<int>{0, 0, 0}));
}

using ChannelMap = CliTest;

// A file's map wins over its count: a 5.1 file in film order (L C R LS RS
// LFE) reads as such, and a 6-channel file without a map as 5.1.
TEST_F(ChannelMap, FileMapWinsOverTheCount) {
    // A map that is not empty needs exactly `channels` entries, since libsndfile refuses one of
    // another size.
    struct Case {
        const char* what;
        int format;
        std::vector<int> map;  // empty: none set
        int channels;
        Labels labels;
        bool fromFile;
    };
    // A side pair or a rear pair on its own reads as LS and RS. When both are present, the side
    // pair keeps those labels and the rear pair becomes LB and RB.
    const Case cases[] = {
        {"5.1 WAVE_FORMAT_EXTENSIBLE",
         SF_FORMAT_WAVEX,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
         6,
         {"LF", "RF", "C", "LFE", "LS", "RS"},
         true},
        {"rear pair only",
         SF_FORMAT_WAVEX,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
         4,
         {"LF", "RF", "LS", "RS"},
         true},
        {"7.1: side and rear pairs",
         SF_FORMAT_WAVEX,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
         8,
         {"LF", "RF", "C", "LFE", "LB", "RB", "LS", "RS"},
         true},
        {"film order in CAF",
         SF_FORMAT_CAF,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
          SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_LFE},
         6,
         {"LF", "C", "RF", "LS", "RS", "LFE"},
         true},
        {"plain WAV of five", SF_FORMAT_WAV, {}, 5, {"LF", "RF", "C", "LS", "RS"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes over the same file, as opening with SFM_WRITE truncates it.
        const std::string file = path("map.bin");
        SF_INFO info{};
        info.channels = c.channels;
        info.samplerate = 48000;
        info.format = c.format | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        if (!c.map.empty()) {
            // sf_command takes a pointer to non-const data, so the const case's map is copied
            // first.
            std::vector<int> map = c.map;
            ASSERT_EQ(sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))),
                      SF_TRUE);
        }
        // Sized in samples but written in frames: six channels need 384 shorts, and
        // sf_writef_short still returns 64.
        std::vector<short> silence(static_cast<std::size_t>(c.channels) * 64, 0);
        ASSERT_EQ(sf_writef_short(f, silence.data(), 64), 64);
        // Closing completes the header and flushes the data, so it has to come before the file is
        // read back.
        sf_close(f);
        const quillfen::cli::ChannelLayout layout = readChannelLayout(file);
        EXPECT_EQ(layout.labels, c.labels);
        EXPECT_EQ(layout.fromFile, c.fromFile);
        EXPECT_STREQ(layout.mapName(), c.fromFile ? "file" : "by count");
    }
}

}  // namespace
}  // namespace qftest
