// SPDX-License-Identifier: GPL-3.0-or-later
// Channel labels of audio files and the speaker positions written into
// output files. A file that carries a channel map (a WAVE_FORMAT_EXTENSIBLE
// speaker mask, a CAF channel layout, ...) is labelled from it; any other
// file by its channel count.
#pragma once

#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

namespace quillfen::cli {

struct ChannelLayout {
    std::vector<std::string> labels;  // one per channel: "LF", "RF", "C", ...
    bool fromFile = false;            // labels read from the file's channel map
    // The map the labels come from, as printed: "file" or "by count".
    const char* mapName() const { return fromFile ? "file" : "by count"; }
};

// Labels by count: 5 channels are LF RF C LS RS, 6 are LF RF C LFE LS RS (5.1),
// 8 are LF RF C LFE LS RS LI RI; other counts up to 8 take the first labels
// of that row of eight (1: LF; 2: LF RF; ...), and channels past the eighth
// their 1-based number ("9", "10", ...).
ChannelLayout layoutByCount(int channels);

// The layout of an open file: its channel map when it has one that names a
// known speaker for at least one channel, else by count.
ChannelLayout layoutOf(sf_private_tag* file, int channels);

// Opens `path` only to read its layout. Throws ProcessingError when it is not
// a readable audio file.
ChannelLayout readChannelLayout(const std::string& path);

// The speaker label a port name stands for: its first word ("LF out",
// "LF audio out" and "LF" all give "LF").
std::string speakerLabel(const std::string& portName);

// libsndfile's channel-map value (SF_CHANNEL_MAP_*) for a speaker label, the
// one that becomes a WAVE_FORMAT_EXTENSIBLE mask bit: LF, RF, C, LFE, LS, RS,
// and the back pair LB RB of 7.1 (speakerPositions puts LS RS on the side bits
// beside them).
// 0 for a label with no speaker position (LI, RI, "FFT Delay", numbers).
int speakerPosition(const std::string& label);

// True when the positions (of speakerPosition) are each known and in the
// order of a WAVE_FORMAT_EXTENSIBLE mask, the only order its channels can have.
bool inMaskOrder(const std::vector<int>& positions);

// The position of each port in order (0 where it has none).
std::vector<int> speakerPositions(const std::vector<std::string>& portNames);

}  // namespace quillfen::cli
