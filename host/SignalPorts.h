// SPDX-License-Identifier: GPL-3.0-or-later
// Audio outputs that carry a control signal rather than audio, known by the
// port names the plug-ins give them. qfhost render leaves them out of a file
// unless asked; the LV2 adapter makes a constant figure a control output.
#pragma once

#include <string_view>

namespace quillfen::host {

// One figure in every sample of the block: "FFT Delay", the host's FFT
// latency in samples.
inline bool carriesFigure(std::string_view port) { return port == "FFT Delay"; }

// A figure, or a position: the leveller's "Peak Playback Ch." (the channel it
// plays back at its peak) and "Sample" (the sample position in the track).
inline bool carriesControlSignal(std::string_view port) {
    return carriesFigure(port) || port == "Peak Playback Ch." || port == "Sample";
}

}  // namespace quillfen::host
