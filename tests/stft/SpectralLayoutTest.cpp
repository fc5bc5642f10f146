// SPDX-License-Identifier: GPL-3.0-or-later
// The wiring of a spectral plug-in comes from its port names alone: the
// port-name sets of the four spectral plug-ins give their known layouts, and
// names without speaker words fall back to one channel per port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpectralLayout.h"

namespace {

using quillfen::stft::kPhaseSum;
using quillfen::stft::spectralLayout;
using quillfen::stft::SpectralLayout;
using Names = std::vector<std::string>;

// One row of the table: the three port-name lists handed to spectralLayout, then the layout
// expected back. Rows are filled by position and several neighbouring members share a type, so
// swapping two of those would still compile while changing what each row means.
struct Case {
    const char* what;
    Names magIn, freqIn, magOut;
    Names inputNames;
    // One entry per frequency or magnitude input port, in port order, each an index into
    // inputNames. Without ports of a kind the list is empty, as freqFrom is in the "wet"/"dry"
    // row.
    std::vector<int> freqFrom, magFrom;
    // Each output holds its name, the indices into magOut that it sums, and the input channel
    // lending its phase, or kPhaseSum. In the first row "LF dominant out" is port 0 and "LF lesser
    // out" port 5, hence {"LF", {0, 5}, 0}; ports 10 and 11 appear in no output.
    std::vector<SpectralLayout::Output> outputs;
};

TEST(SpectralLayout, FollowsThePortNames) {
    const Case cases[] = {
        {"dominant and lesser magnitudes of a speaker play together; figures '1', '2' carry no audio",
         {"Left magnitude in", "Right magnitude in"},
         {"L frequency in", "R frequency in"},
         {"LF dominant out", "RF dominant out", "C dominant out", "LS dominant out", "RS dominant out", "LF lesser out",
          "RF lesser out", "C lesser out", "LS lesser out", "RS lesser out", "1", "2"},
         {"L", "R"},
         {0, 1},
         {0, 1},
         {{"LF", {0, 5}, 0}, {"RF", {1, 6}, 1}, {"C", {2, 7}, kPhaseSum}, {"LS", {3, 8}, 0}, {"RS", {4, 9}, 1}}},
        {"five speakers in; the L and R frequencies come from LF and RF",
         {"LF", "RF", "C", "LS", "RS"},
         {"L", "R"},
         {"LF magnitude out", "RF magnitude out", "C magnitude out", "LS magnitude out", "RS magnitude out"},
         {"LF", "RF", "C", "LS", "RS"},
         {0, 1},
         {0, 1, 2, 3, 4},
         {{"LF", {0}, 0}, {"RF", {1}, 1}, {"C", {2}, 2}, {"LS", {3}, 3}, {"RS", {4}, 4}}},
        {"a pass-through frequency port takes its own index; C takes the phase of the sum",
         {"L", "R"},
         {"Passthrough frequency in"},
         {"C", "LS", "RS"},
         {"L", "R"},
         {0},
         {0, 1},
         {{"C", {0}, kPhaseSum}, {"LS", {1}, 0}, {"RS", {2}, 1}}},
        {"no speaker words: numbered channels, each output under its port name",
         {"input"},
         {},
         {"wet", "dry"},
         {"1"},
         {},
         {0},
         {{"wet", {0}, 0}, {"dry", {1}, 0}}},
        {"an unnamed pair reads as L and R; outputs of no side take the phase of the sum",
         {"first", "second"},
         {"first frequency", "second frequency"},
         {"first out", "second out"},
         {"L", "R"},
         {0, 1},
         {0, 1},
         {{"first out", {0}, kPhaseSum}, {"second out", {1}, kPhaseSum}}},
    };
    for (const Case& c : cases) {
        // The checks below print only values and an output index, so this names the row that
        // failed.
        SCOPED_TRACE(c.what);
        const SpectralLayout layout = spectralLayout(c.magIn, c.freqIn, c.magOut);
        EXPECT_EQ(layout.inputNames, c.inputNames);
        EXPECT_EQ(layout.freqFrom, c.freqFrom);
        EXPECT_EQ(layout.magFrom, c.magFrom);
        // Fatal, unlike the other checks: the loop indexes layout.outputs by the expected count
        // and would read past the end of a shorter list. A mismatch also ends the test before the
        // remaining rows.
        ASSERT_EQ(layout.outputs.size(), c.outputs.size());
        for (std::size_t o = 0; o < c.outputs.size(); ++o) {
            // Outputs are matched by position, so their order is part of the expectation.
            EXPECT_EQ(layout.outputs[o].name, c.outputs[o].name) << o;
            EXPECT_EQ(layout.outputs[o].ports, c.outputs[o].ports) << o;
            EXPECT_EQ(layout.outputs[o].phase, c.outputs[o].phase) << o;
        }
    }
}

}  // namespace
