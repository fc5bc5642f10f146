// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpectralLayout.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quillfen::stft {

namespace {

// Turns port names into the wiring around a plug-in. spectralLayout settles the input channel
// names first, because frequency inputs and output phases are then looked up among them. Each
// lookup tries the exact channel name before it falls back to a side, an index or the summed
// phase. Names are matched by case, so the spelling of a port name decides its routing.
struct SpeakerWord {
    std::string_view word, channel;
};
constexpr std::array<SpeakerWord, 12> kSpeakerWords{{
    {"LF", "LF"},
    {"RF", "RF"},
    {"C", "C"},
    {"LFE", "LFE"},
    {"LS", "LS"},
    {"RS", "RS"},
    {"LI", "LI"},
    {"RI", "RI"},
    {"L", "L"},
    {"R", "R"},
    {"Left", "L"},
    {"Right", "R"},
}};

// The channel that the first word of a port name names ("LF dominant out":
// "LF", "Left magnitude in": "L"); empty when the word is no speaker's.
std::string speakerOf(const std::string& portName) {
    // Without a space find returns npos, and substr then takes the whole name. The whole word must
    // match, so "LFE" is not mistaken for "LF".
    const std::string_view first = std::string_view(portName).substr(0, portName.find(' '));
    for (const SpeakerWord& s : kSpeakerWords) {
        if (s.word == first) return std::string(s.channel);
    }
    return {};
}

int channelNamed(const std::vector<std::string>& channels, const std::string& name) {
    const auto it = std::find(channels.begin(), channels.end(), name);
    return it == channels.end() ? -1 : static_cast<int>(it - channels.begin());
}

// The first channel on the side `letter` ('L' or 'R') names: the first whose
// name starts with it, else the first or the second channel.
int sideChannel(const std::vector<std::string>& channels, char letter) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (!channels[c].empty() && channels[c][0] == letter) return static_cast<int>(c);
    }
    return letter == 'L' ? 0 : 1;
}

std::vector<std::string> inputChannels(const std::vector<std::string>& magInNames, std::size_t freqIn) {
    // The larger count wins, so a plug-in with frequency inputs alone still gets channels to
    // analyse.
    const std::size_t channels = std::max(magInNames.size(), freqIn);
    std::vector<std::string> names;
    for (const std::string& n : magInNames) names.push_back(speakerOf(n));
    // One unrecognised name, or fewer magnitude inputs than channels, drops all the speaker names,
    // so the two naming schemes are never mixed.
    const bool named = names.size() == channels &&
                       std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); });
    if (named) return names;
    names.clear();
    for (std::size_t c = 0; c < channels; ++c)
        names.push_back(channels == 2 ? (c == 0 ? "L" : "R") : std::to_string(c + 1));
    return names;
}

int frequencySource(const std::vector<std::string>& channels, const std::string& portName, int port) {
    const std::string word = speakerOf(portName);
    if (word.empty()) return port;
    if (const int c = channelNamed(channels, word); c >= 0) return c;
    // The side fallback is for plain L and R; an "LS" input without an LS channel goes on to its
    // own index.
    if (word == "L" || word == "R") return sideChannel(channels, word[0]);
    return port;
}

int phaseOf(const std::vector<std::string>& channels, const std::string& name) {
    if (const int c = channelNamed(channels, name); c >= 0) return c;
    if (channels.size() < 2) return 0;
    // The first letter alone picks the side, so "LS" and "LFE" both borrow from the left when no
    // input has their name, while "C" gets the sum.
    if (!name.empty() && (name[0] == 'L' || name[0] == 'R')) return sideChannel(channels, name[0]);
    return kPhaseSum;
}

}  // namespace

SpectralLayout spectralLayout(const std::vector<std::string>& magInNames, const std::vector<std::string>& freqInNames,
                              const std::vector<std::string>& magOutNames) {
    SpectralLayout layout;
    layout.inputNames = inputChannels(magInNames, freqInNames.size());
    for (std::size_t p = 0; p < freqInNames.size(); ++p)
        layout.freqFrom.push_back(frequencySource(layout.inputNames, freqInNames[p], static_cast<int>(p)));
    for (std::size_t p = 0; p < magInNames.size(); ++p) layout.magFrom.push_back(static_cast<int>(p));

    // A single speaker word among the outputs switches the whole plug-in to grouping by speaker.
    const bool bySpeaker = std::any_of(magOutNames.begin(), magOutNames.end(),
                                       [](const std::string& n) { return !speakerOf(n).empty(); });
    for (std::size_t p = 0; p < magOutNames.size(); ++p) {
        const std::string name = bySpeaker ? speakerOf(magOutNames[p]) : magOutNames[p];
        if (name.empty()) continue;  // a figure beside the speakers' magnitudes, not audio
        const auto same = std::find_if(layout.outputs.begin(), layout.outputs.end(),
                                       [&](const SpectralLayout::Output& o) { return o.name == name; });
        // Without speaker words, equal port names stay separate outputs.
        if (bySpeaker && same != layout.outputs.end()) {
            same->ports.push_back(static_cast<int>(p));
            continue;
        }
        // With inputs L and R, the outputs "LF dominant out", "LF ambient out" and "C out" become
        // LF from ports 0 and 1 with phase 0, and C from port 2 with kPhaseSum.
        layout.outputs.push_back({name, {static_cast<int>(p)}, phaseOf(layout.inputNames, name)});
    }
    return layout;
}

}  // namespace quillfen::stft
