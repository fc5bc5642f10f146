// SPDX-License-Identifier: GPL-3.0-or-later
// TOLV2_1 through the host layer: registry row, ports, parameter records, list
// items, init, the track list, modes, reset and the hostile values a host or a
// saved state may send.
#include "PluginChecks.h"
#include "TolvTestSupport.h"

namespace {

using namespace qftest;
using plogue::biduleSDK::ParameterInfo;
using namespace plogue::biduleSDK;

// Each test gets its own loaded library and a fresh instance. The library is declared first
// because members are destroyed in reverse order: the instance goes while the code it runs is
// still loaded.
class TolvControl : public ::testing::Test {
protected:
    Library library{qftest::kTolvBundle};
    std::unique_ptr<Instance> tolv = makeTolv(library);

    // Advances time by whole blocks. With the host's default block of 512 frames, play(2) is 1024
    // samples and play(20) is 10240, the numbers the tests below count on.
    void play(int blocks) {
        for (int b = 0; b < blocks; ++b) tolv->process();
    }
};

TEST_F(TolvControl, RegistryRowAndPorts) {
    ASSERT_NO_FATAL_FAILURE(expectRegistryRow(library, "TOLV2_1", "TolvLeveler2.1", "Vantor\tTOLV 2.1"));
    EXPECT_EQ(library.find("TOLV2_1")->uniqueId, kUniqueId);

    EXPECT_EQ(tolv->count(PortKind::Audio, false), 8u);
    EXPECT_EQ(tolv->count(PortKind::Audio, true), 10u);
    // Audio is the one kind of port in use; the other kinds must report zero in both directions.
    for (PortKind kind : {PortKind::Midi, PortKind::Frequency, PortKind::Magnitude}) {
        EXPECT_EQ(tolv->count(kind, false), 0u);
        EXPECT_EQ(tolv->count(kind, true), 0u);
    }
    EXPECT_EQ(tolv->inputNames(),
              (std::vector<std::string>{"LF audio in", "RF audio in", "C audio in", "LFE audio in", "LS audio in",
                                        "RS audio in", "LI audio in", "RI audio in"}));
    EXPECT_EQ(tolv->outputNames(),
              (std::vector<std::string>{"LF audio out", "RF audio out", "C audio out", "LFE audio out", "LS audio out",
                                        "RS audio out", "LI audio out", "RI audio out", "Peak Playback Ch.",
                                        "Sample"}));
}

// Rows stand in the order the plug-in declares them, which is not ascending by id: Output (2)
// follows Results (21), and Show Meters (20) follows Output. The order matters beyond looks, since
// a session restored in record order sends the mode (1) well before the measurements (22).
TEST_F(TolvControl, ParameterRecordsInRecordOrder) {
    struct Row {
        int32_t id;
        const char* name;
        int32_t type, control, flagA, flagB;
        double defaultValue;  // Real: default; List: default index
        // Compared for List rows alone, as units and the range are for Real rows; in rows of
        // another type these columns are just fillers.
        int32_t itemCount;
        const char* units;
        double minValue, maxValue;
    };
    const Row rows[] = {
        {0, "Track\nLengths\nin\nsamples\n(;SV)", Text, 5, 0, 1, 0, 0, "", 0, 0},
        {1, "TOLV\nMode", List, 3, 1, 1, 0, 8, "", 0, 0},
        {3, "C to Fronts\n  (+/-10)", Real, 4, 1, 1, 0.0, 0, "dB", -10.0, 10.0},
        {4, "LFE to Fronts\n    (-20 0)", Real, 4, 1, 1, 0.0, 0, "dB", -20.0, 0.0},
        {5, "Rears to Fronts\n     (+/-10)", Real, 4, 1, 1, 0.0, 0, "dB", -10.0, 10.0},
        {6, "Track #", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {7, "Sample #", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {8, "Meters  ", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {9, "LF", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {10, "RF", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {11, "C", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {12, "LFE", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {13, "LS", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {14, "RS", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {15, "LI", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {16, "RI", Text, 8, 0, 0, 0, 0, "", 0, 0},
        {17, "Reset\nSelect", List, 3, 1, 1, 0, 9, "", 0, 0},
        {18, "Reset", Integer, 6, 1, 0, 0, 0, "", 0, 0},
        {19, "Play\nStatus", Integer, 2, 1, 0, 0, 0, "", 0, 0},
        {21, "Results", Text, 5, 0, 0, 0, 0, "", 0, 0},
        {2, "Output\n(-2 +6)", Real, 4, 1, 1, 0.0, 0, "dB", -2.0, 6.0},
        {20, "Show\nMeters", Integer, 0, 0, 0, 0, 0, "", 0, 0},
        {22, "Measure-\nments", Text, 5, 0, 1, 0, 0, "", 0, 0},
        {23, "Override\nGains", Text, 0, 0, 1, 0, 0, "", 0, 0},
        {24, "Track", Real, 0, 1, 1, 0.0, 0, "number", 0.0, 1.0},
        {25, "# Tracks", Real, 0, 1, 1, 0.0, 0, "number", 0.0, 50.0},
        {26, "\nVersion:", Text, 8, 0, 0, 0, 0, "", 0, 0},
    };
    // Must stop the test when the counts differ, because the loop indexes parameterOrder() by row
    // number and would run past its end.
    ASSERT_EQ(tolv->parameterOrder().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        // Position is checked against the id first; the record itself is then fetched by id, so a
        // misplaced row and a wrong record fail separately.
        EXPECT_EQ(tolv->parameterOrder()[i], r.id);
        const ParameterInfo info = tolv->parameter(r.id).info;
        EXPECT_STREQ(info.name, r.name);
        EXPECT_EQ(info.type, r.type);
        EXPECT_EQ(info.control, r.control);
        EXPECT_EQ(info.hostFlagA, r.flagA);
        EXPECT_EQ(info.hostFlagB, r.flagB);
        if (r.type == Real) {
            EXPECT_EQ(info.defaultValue, r.defaultValue);
            EXPECT_STREQ(info.units, r.units);
            EXPECT_EQ(info.displayCode, 1);
            EXPECT_EQ(info.minValue, r.minValue);
            EXPECT_EQ(info.maxValue, r.maxValue);
            EXPECT_EQ(info.realReserved, 0);
        } else if (r.type == List) {
            EXPECT_EQ(info.defaultIndex, 0);
            EXPECT_EQ(info.itemCount, r.itemCount);
        } else {  // nothing written beyond the flags (the host zeroed the record)
            EXPECT_EQ(info.defaultValue, 0.0);
            EXPECT_STREQ(info.units, "");
            EXPECT_EQ(info.displayCode, 0);
        }
    }
    EXPECT_EQ(tolv->parameter(kMode).items,
              (std::vector<std::string>{"Measure Levels", "Apply Gains", "Playback LF Peak", "Playback RF Peak",
                                        "Playback C Peak", "Playback LFE Peak", "Playback LS Peak",
                                        "Playback RS Peak"}));
    EXPECT_EQ(tolv->parameter(kResetSelect).items,
              (std::vector<std::string>{"All", "LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"}));
}

// Pins the exact sequence of host calls made by Init, so adding, dropping or reordering one there
// means changing the table here too.
TEST_F(TolvControl, InitWritesItsTextsInOrderAndDisablesTwoControls) {
    EXPECT_FALSE(tolv->enabled(kPlayStatus));
    EXPECT_FALSE(tolv->enabled(kTrackFraction));
    EXPECT_TRUE(tolv->enabled(kMode));
    EXPECT_EQ(tolv->text(kVersion), "\nwww.quillfen.com");

    // The instance was already initialised when the fixture made it, as the checks above show.
    // Init is therefore sent a second time with the log on to record its calls.
    tolv->setLogging(true);
    tolv->dispatch(Init);
    const std::vector<HostCall> log = tolv->takeLog();
    // One logged call. The integer is the enabled state for SetParamEnabled, where 0 means
    // disabled, and plain 0 for the text and real calls.
    struct Expected {
        int32_t opcode, id;
        const char* text;
        int32_t integer;
    };
    const Expected expected[] = {
        {SetParamText, kVersion, "\nwww.quillfen.com", 0},
        {SetParamReal, kTrackFraction, "", 0},
        {SetParamText, kMeterHeader, "   Peak  Avg. RMS", 0},
        {SetParamText, kResults, "", 0},
        {SetParamText, kMeterLFE, "init", 0},  // the LFE row reads "init" until the first display update
        {SetParamText, kTrackDisplay, "", 0},
        {SetParamText, kSampleDisplay, "", 0},
        {SetParamEnabled, kPlayStatus, "", 0},
        {SetParamEnabled, kTrackFraction, "", 0},
    };
    // A different number of calls ends the test here, before the loop indexes the table by log
    // position.
    ASSERT_EQ(log.size(), std::size(expected));
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].opcode, expected[i].opcode) << i;
        EXPECT_EQ(log[i].id, expected[i].id) << i;
        EXPECT_EQ(log[i].text, expected[i].text) << i;
        EXPECT_EQ(log[i].integer, expected[i].integer) << i;
    }
    // The table has no column for a real value, so the one SetParamReal, at index 1, has its value
    // checked apart.
    EXPECT_EQ(log[1].real, 0.0);
}

// With nothing measured, peak and RMS both sit at the floor of -110.0. Having no list counts as a
// single track of length 0, hence "1 / 1" and "0 / 0".
TEST_F(TolvControl, FreshInstanceShowsFlooredMetersAndNoTrackList) {
    EXPECT_EQ(tolv->text(kMeterLF), "  -110.0  -110.0");
    EXPECT_EQ(tolv->text(kMeterRI), "  -110.0  -110.0");
    EXPECT_EQ(tolv->text(kTrackDisplay), "1 / 1");
    EXPECT_EQ(tolv->text(kSampleDisplay), "0 / 0");
    EXPECT_EQ(tolv->text(kMeterHeader), "   Peak  Avg. RMS");
}

// The parameter receives the number of lengths minus one: three lengths give 2.0, one gives 0.0.
// The display follows it except for two lengths, where the parameter is 1.0 but two tracks are
// shown, the same "1 / 2" as for three lengths.
TEST_F(TolvControl, TrackListSetsTrackCountByTheNMinusOneRule) {
    struct Case {
        const char* list;
        double trackCount;
        const char* trackDisplay;  // "1 / lastTrack + 1"
    };
    const Case cases[] = {
        {"1000;2000;3000", 2.0, "1 / 2"},           {"1000;2000", 1.0, "1 / 2"},        {"5000", 0.0, "1 / 1"},
        {"1000;2000;3000;4000;5000", 4.0, "1 / 4"}, {"1000;\n2000;3000", 2.0, "1 / 2"},
    };
    for (const Case& c : cases) {
        tolv->setText(kTrackList, c.list);
        tolv->reset();
        EXPECT_EQ(tolv->real(kTrackCount), c.trackCount) << c.list;
        EXPECT_EQ(tolv->text(kTrackDisplay), c.trackDisplay) << c.list;
    }
    // An empty list keeps what the last list gave.
    tolv->setText(kTrackList, "1000;2000;3000;4000;5000");
    // The log is on while the empty list arrives, to prove that the count is not even rewritten;
    // the reset afterwards shows that the old tracks are still in force.
    tolv->setLogging(true);
    tolv->setText(kTrackList, "");
    EXPECT_TRUE(callsTo(tolv->takeLog(), SetParamReal, kTrackCount).empty());
    tolv->reset();
    EXPECT_EQ(tolv->text(kTrackDisplay), "1 / 4");
    EXPECT_EQ(tolv->real(kTrackCount), 4.0);
}

// Follows a whole run: start, the switch to the second track, a last track that outlasts its
// length, and the stop that publishes and rewinds.
TEST_F(TolvControl, ThreeLengthsGiveTwoTracksAndTheLastRunsUntilStop) {
    tolv->setText(kTrackList, "1000;2000;3000");
    tolv->setInt(kPlayStatus, 1);
    tolv->setLogging(true);
    // 512 samples are still short of 1000, so this block must not switch tracks.
    play(1);
    EXPECT_TRUE(callsTo(tolv->takeLog(), SetParamReal, kTrackFraction).empty());
    play(1);  // 1024 LF samples: track 1 ends at this block's end
    const std::vector<HostCall> fraction = callsTo(tolv->takeLog(), SetParamReal, kTrackFraction);
    ASSERT_EQ(fraction.size(), 1u);
    EXPECT_EQ(fraction[0].real, 1.0);
    // No updateDisplay() has been called yet: the switch itself refreshes these texts. The counter
    // restarts at 0 and does not carry over the 24 samples by which the block overran 1000.
    EXPECT_EQ(tolv->text(kTrackDisplay), "2 / 2");
    EXPECT_EQ(tolv->text(kSampleDisplay), "0 / 2000");
    play(20);  // the last track never ends by length
    EXPECT_TRUE(callsTo(tolv->takeLog(), SetParamReal, kTrackFraction).empty());
    tolv->updateDisplay();
    EXPECT_EQ(tolv->text(kTrackDisplay), "2 / 2");
    EXPECT_EQ(tolv->text(kSampleDisplay), "10240 / 2000");
    tolv->setInt(kPlayStatus, 0);  // publishes the two tracks
    // One line for the finished track and one for the track that was running at the stop.
    EXPECT_EQ(lines(tolv->text(kMeasurements)).size(), 2u);
    // Stopping also rewinds to the first track, so the next start begins there.
    EXPECT_EQ(tolv->text(kTrackDisplay), "1 / 2");
    EXPECT_EQ(tolv->real(kTrackFraction), 0.0);
}

// A line break in front of a number must not spoil it: the second length still reads as 2000.
TEST_F(TolvControl, TrackLengthsWithANewlineAfterTheSemicolon) {
    tolv->setText(kTrackList, "1000;\n2000");
    tolv->setInt(kPlayStatus, 1);
    play(2);  // 1024 samples: the first track ends
    EXPECT_EQ(tolv->text(kTrackDisplay), "2 / 2");
    EXPECT_EQ(tolv->text(kSampleDisplay), "0 / 2000");
}

// An empty list and a list of one length behave alike while playing in Measure Levels: audio goes
// through, but levels, sample counter and sample output stay at rest.
TEST_F(TolvControl, MeasureLevelsWithoutTrackListCountsNothing) {
    for (const char* list : {"", "5000"}) {
        tolv->setText(kTrackList, list);
        tolv->setInt(kPlayStatus, 1);
        for (uint32_t k = 0; k < 8; ++k) std::fill_n(tolv->audioIn(k), 512, 0.5f);
        tolv->setLogging(true);
        play(3);
        EXPECT_TRUE(tolv->takeLog().empty()) << list;  // no meter refresh, no track switch
        // Logging is off for the display reads and the stop, so that their calls cannot turn up in
        // the next pass, which expects an empty log.
        tolv->setLogging(false);
        tolv->updateDisplay();
        // The comparison ends at the slash; the length shown after it is left out of this check.
        EXPECT_EQ(tolv->text(kSampleDisplay).substr(0, 4), "0 / ") << list;
        EXPECT_EQ(tolv->text(kMeterLF), "  -110.0  -110.0") << list;
        // The last frame is examined because a running counter could still read 0 at the start of
        // a block.
        EXPECT_EQ(tolv->audioOut(kSampleOutput)[511], 0.0f) << list;
        EXPECT_EQ(tolv->audioOut(0)[0], 0.5f) << list;  // passes through
        tolv->setInt(kPlayStatus, 0);
    }
}

// In this mode a new offset is just fetched from the host; the gains are computed on entering a
// gain mode. The value -1.5 lies within the ranges of all four parameters, the narrowest being
// Output's -2 to 6.
TEST_F(TolvControl, ChangingOutputInMeasureLevelsComputesNothing) {
    tolv->setText(kTrackList, "1000;2000");
    tolv->setLogging(true);
    for (int32_t id : {kOutput, kCenterToFronts, kLfeToFronts, kRearsToFronts}) tolv->setReal(id, -1.5);
    const std::vector<HostCall> log = tolv->takeLog();
    ASSERT_EQ(log.size(), 4u);  // the four reads and nothing else
    for (const HostCall& c : log) EXPECT_EQ(c.opcode, GetParamReal);
}

// The lengths are far longer than the one block played, so no track boundary clears the meters and
// any change seen comes from a reset.
TEST_F(TolvControl, ResetSelectPicksOneChannelAndOutOfRangeResetsNothing) {
    tolv->setText(kTrackList, "100000;100000");
    tolv->setInt(kPlayStatus, 1);
    for (uint32_t k = 0; k < 8; ++k) std::fill_n(tolv->audioIn(k), 512, 0.5f);  // -6.0 dB peak and RMS
    play(1);
    tolv->updateDisplay();
    const std::string measured = "    -6.0    -6.0";
    ASSERT_EQ(tolv->text(kMeterLF), measured);

    // The list has nine items, 0 to 8, so 9 is the first index past its end. The unchecked setter
    // is what gets such values to the plug-in.
    for (int32_t select : {9, -1, 1000}) {
        tolv->setIntUnchecked(kResetSelect, select);
        tolv->setInt(kReset, 1);
        for (int32_t id = kMeterLF; id <= kMeterRI; ++id) EXPECT_EQ(tolv->text(id), measured) << select;
    }
    // Item 0 means all channels, so a channel's item number is one above its meter's offset: item
    // 2 is RF, whose text is kMeterLF + 1.
    tolv->setInt(kResetSelect, 2);  // RF only
    tolv->setInt(kReset, 0);        // any change resets
    for (int32_t id = kMeterLF; id <= kMeterRI; ++id)
        EXPECT_EQ(tolv->text(id), id == kMeterLF + 1 ? "  -110.0  -110.0" : measured) << id;
    tolv->setInt(kResetSelect, 0);
    tolv->reset();
    for (int32_t id = kMeterLF; id <= kMeterRI; ++id) EXPECT_EQ(tolv->text(id), "  -110.0  -110.0") << id;
}

// Mode 8 is the first index past the eight items. The plug-in reads the value, finds it outside
// the list and stays in Measure Levels: no further host call, the same header text, and silence on
// the peak playback output.
TEST_F(TolvControl, ModeOutsideTheListChangesNothing) {
    tolv->setText(kTrackList, "1000;2000");
    for (int32_t mode : {8, 100, -1}) {
        tolv->setLogging(true);
        tolv->setIntUnchecked(kMode, mode);
        const std::vector<HostCall> log = tolv->takeLog();
        ASSERT_EQ(log.size(), 1u) << mode;
        EXPECT_EQ(log[0].opcode, GetParamInt);
        EXPECT_EQ(tolv->text(kMeterHeader), "   Peak  Avg. RMS");
        tolv->process();
        EXPECT_EQ(tolv->audioOut(kPeakPlaybackOutput)[0], 0.0f);
    }
}

// A single instance takes the lists one after another, so the order of the cases counts: the
// separators hold no token and keep the 2.0 left by "abc;def;ghi" before them.
TEST_F(TolvControl, HostileTrackListsLeaveTheInstanceWorking) {
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "512;";
    struct Case {
        const char* name;
        std::string list;
        double trackCount;
        const char* trackDisplay;
    };
    // Tokens are counted whether or not they are numbers. At most 50 are used, so sixty give 49.0.
    // Newlines do not separate, so a text of nothing else is one token and gives 0.0, where the
    // separators alone give none.
    const Case cases[] = {
        {"more than 50 tokens", sixty, 49.0, "1 / 49"},
        {"tokens that are not numbers", "abc;def;ghi", 2.0, "1 / 2"},
        {"23 999 separators", std::string(23999, ';'), 2.0, "1 / 2"},  // no token: kept
        {"23 999 digits", std::string(23999, '9'), 0.0, "1 / 1"},
        {"23 999 bytes of newlines", std::string(23999, '\n'), 0.0, "1 / 1"},
    };
    for (const Case& c : cases) {
        tolv->setText(kTrackList, c.list);
        tolv->reset();
        EXPECT_EQ(tolv->real(kTrackCount), c.trackCount) << c.name;
        EXPECT_EQ(tolv->text(kTrackDisplay), c.trackDisplay) << c.name;
        // Starting, playing and stopping with each list shows that the lengths read from it can be
        // used too, not merely counted.
        tolv->setInt(kPlayStatus, 1);
        play(2);
        tolv->setInt(kPlayStatus, 0);
    }
    // 60 tokens of 512: 48 boundaries, one per block, then the last track runs on.
    tolv->setText(kTrackList, sixty);
    tolv->setInt(kPlayStatus, 1);
    // Tracks 1 to 48 end with blocks 1 to 48, which leaves 12 blocks for track 49.
    play(60);
    EXPECT_EQ(tolv->text(kTrackDisplay), "49 / 49");
    // The fraction is the track index over the last index, here 48 / 48.
    EXPECT_EQ(tolv->real(kTrackFraction), 1.0);
    tolv->setInt(kPlayStatus, 0);
    EXPECT_EQ(lines(tolv->text(kMeasurements)).size(), 49u);
}

// After the first block the count of 512 is already above -5, so a bare comparison of count and
// length would end the track there. A length below zero is shown as given but is never reached.
TEST_F(TolvControl, NegativeLengthNeverEndsItsTrack) {
    tolv->setText(kTrackList, "-5;1000;1000");
    tolv->setInt(kPlayStatus, 1);
    play(20);
    tolv->updateDisplay();
    EXPECT_EQ(tolv->text(kTrackDisplay), "1 / 2");
    EXPECT_EQ(tolv->text(kSampleDisplay), "10240 / -5");
}

// The end-of-block work, track switch included, must not depend on there being frames to process.
TEST_F(TolvControl, EmptyBlockStillRunsTheBlockEnd) {
    tolv->setHostInfo(quillfen::host::makeHostInfo(0));
    tolv->setText(kTrackList, "1;1000;1000");
    tolv->setInt(kPlayStatus, 1);
    tolv->setLogging(true);
    tolv->process();  // sampleCount 0 becomes 1, which reaches the length 1
    const std::vector<HostCall> fraction = callsTo(tolv->takeLog(), SetParamReal, kTrackFraction);
    ASSERT_EQ(fraction.size(), 1u);
    EXPECT_EQ(fraction[0].real, 1.0);
    EXPECT_EQ(tolv->text(kTrackDisplay), "2 / 2");
}

// Publishing needs at least one finished track: 512 measured samples of the first one are dropped
// at the stop, although the rewind happens as usual.
TEST_F(TolvControl, StoppingInTheFirstTrackPublishesNothing) {
    tolv->setText(kTrackList, "1000;2000");
    tolv->setInt(kPlayStatus, 1);
    play(1);
    tolv->setLogging(true);
    tolv->setInt(kPlayStatus, 0);
    const std::vector<HostCall> log = tolv->takeLog();
    EXPECT_TRUE(callsTo(log, SetParamText, kMeasurements).empty());
    EXPECT_EQ(tolv->text(kMeasurements), "");
    // The rewind writes the track position once, and the counter returns to 0 of the first length.
    ASSERT_EQ(callsTo(log, SetParamReal, kTrackFraction).size(), 1u);
    EXPECT_EQ(tolv->text(kSampleDisplay), "0 / 1000");
}

}  // namespace
