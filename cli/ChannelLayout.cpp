// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelLayout.h"

#include <sndfile.h>

#include <algorithm>
#include <iterator>

#include "Errors.h"

namespace quillfen::cli {

namespace {

const char* const kEight[] = {"LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"};

// The speakers an output file's channel map names, in the bit order of a
// WAVE_FORMAT_EXTENSIBLE mask, with the values libsndfile turns into those
// bits: it knows the front pair and centre only as LEFT, RIGHT and CENTER.
// The surrounds are the rear pair of the common 5.1 mask (0x3F), which CAF's
// layouts know too.
struct MaskSpeaker {
    const char* label;
    int position;  // SF_CHANNEL_MAP_*
};
// clang-format off
constexpr MaskSpeaker kMaskSpeakers[] = {
    {"LF",  SF_CHANNEL_MAP_LEFT},
    {"RF",  SF_CHANNEL_MAP_RIGHT},
    {"C",   SF_CHANNEL_MAP_CENTER},
    {"LFE", SF_CHANNEL_MAP_LFE},
    {"LS",  SF_CHANNEL_MAP_REAR_LEFT},
    {"RS",  SF_CHANNEL_MAP_REAR_RIGHT},
    // 7.1 as read from a file: the back pair on the rear bits, the
    // surrounds on the side bits (after the rears in a mask).
    {"LB",  SF_CHANNEL_MAP_REAR_LEFT},
    {"RB",  SF_CHANNEL_MAP_REAR_RIGHT},
    {"LS",  SF_CHANNEL_MAP_SIDE_LEFT},
    {"RS",  SF_CHANNEL_MAP_SIDE_RIGHT},
};
// clang-format on

// A channel-map value as a short speaker label; nullptr for none.
const char* labelOfPosition(int position, bool sidesAndRears) {
    switch (position) {
        case SF_CHANNEL_MAP_MONO: return "M";
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT: return "LF";
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT: return "RF";
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER: return "C";
        case SF_CHANNEL_MAP_LFE: return "LFE";
        // 5.1 names its surrounds either rear or side; only a file with both
        // pairs (7.1) needs the rears told apart as back speakers.
        case SF_CHANNEL_MAP_REAR_LEFT: return sidesAndRears ? "LB" : "LS";
        case SF_CHANNEL_MAP_REAR_RIGHT: return sidesAndRears ? "RB" : "RS";
        case SF_CHANNEL_MAP_SIDE_LEFT: return "LS";
        case SF_CHANNEL_MAP_SIDE_RIGHT: return "RS";
        case SF_CHANNEL_MAP_REAR_CENTER: return "CB";
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return "LC";
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return "RC";
        case SF_CHANNEL_MAP_TOP_CENTER: return "TC";
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT: return "TFL";
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: return "TFR";
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER: return "TFC";
        case SF_CHANNEL_MAP_TOP_REAR_LEFT: return "TBL";
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return "TBR";
        case SF_CHANNEL_MAP_TOP_REAR_CENTER: return "TBC";
        case SF_CHANNEL_MAP_AMBISONIC_B_W: return "W";
        case SF_CHANNEL_MAP_AMBISONIC_B_X: return "X";
        case SF_CHANNEL_MAP_AMBISONIC_B_Y: return "Y";
        case SF_CHANNEL_MAP_AMBISONIC_B_Z: return "Z";
        default: return nullptr;
    }
}

}  // namespace

ChannelLayout layoutByCount(int channels) {
    ChannelLayout layout;
    for (int c = 0; c < channels; ++c) {
        if (channels == 5) layout.labels.emplace_back(c < 3 ? kEight[c] : kEight[c + 1]);  // no LFE
        else if (c < 8) layout.labels.emplace_back(kEight[c]);
        else layout.labels.push_back(std::to_string(c + 1));
    }
    return layout;
}

ChannelLayout layoutOf(sf_private_tag* file, int channels) {
    if (file == nullptr || channels <= 0) return layoutByCount(channels);
    std::vector<int> map(static_cast<std::size_t>(channels), SF_CHANNEL_MAP_INVALID);
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
        return layoutByCount(channels);
    const auto has = [&](int p) { return std::find(map.begin(), map.end(), p) != map.end(); };
    const bool sidesAndRears = (has(SF_CHANNEL_MAP_SIDE_LEFT) || has(SF_CHANNEL_MAP_SIDE_RIGHT)) &&
                               (has(SF_CHANNEL_MAP_REAR_LEFT) || has(SF_CHANNEL_MAP_REAR_RIGHT));
    ChannelLayout layout;
    layout.fromFile = true;
    bool any = false;
    for (int c = 0; c < channels; ++c) {
        const char* label = labelOfPosition(map[static_cast<std::size_t>(c)], sidesAndRears);
        any = any || label != nullptr;
        layout.labels.push_back(label != nullptr ? label : std::to_string(c + 1));
    }
    return any ? layout : layoutByCount(channels);
}

ChannelLayout readChannelLayout(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw ProcessingError(path + ": cannot read as audio: " + sf_strerror(nullptr));
    ChannelLayout layout = layoutOf(file, info.channels);
    sf_close(file);
    return layout;
}

std::string speakerLabel(const std::string& portName) {
    const std::size_t start = portName.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    const std::size_t end = portName.find(' ', start);
    return portName.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int speakerPosition(const std::string& label) {
    for (const MaskSpeaker& speaker : kMaskSpeakers)
        if (label == speaker.label) return speaker.position;
    return SF_CHANNEL_MAP_INVALID;
}

bool inMaskOrder(const std::vector<int>& positions) {
    // A position's bit: its row in kMaskSpeakers; -1 for one not there.
    const auto bit = [](int p) {
        for (std::size_t b = 0; b < std::size(kMaskSpeakers); ++b)
            if (kMaskSpeakers[b].position == p) return static_cast<int>(b);
        return -1;
    };
    int last = -1;
    for (int p : positions) {
        const int b = bit(p);
        if (b <= last) return false;
        last = b;
    }
    return true;
}

std::vector<int> speakerPositions(const std::vector<std::string>& portNames) {
    std::vector<std::string> labels;
    for (const std::string& name : portNames) labels.push_back(speakerLabel(name));
    // With a back pair (7.1) LS RS are the side speakers, as they were read.
    const bool backs = std::find(labels.begin(), labels.end(), "LB") != labels.end() ||
                       std::find(labels.begin(), labels.end(), "RB") != labels.end();
    std::vector<int> positions;
    for (const std::string& label : labels) {
        if (backs && label == "LS") positions.push_back(SF_CHANNEL_MAP_SIDE_LEFT);
        else if (backs && label == "RS") positions.push_back(SF_CHANNEL_MAP_SIDE_RIGHT);
        else positions.push_back(speakerPosition(label));
    }
    return positions;
}

}  // namespace quillfen::cli
