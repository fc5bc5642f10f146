#include "SpectralLayout.h"

#include <algorithm>

namespace quillfen::stft {

namespace {

// The phase of an output of a plug-in with `inputs` channels: its side by the
// first letter of its name (L..., R...), else the sum of both sides.
int sideOf(const std::string& name, int inputs) {
    if (inputs < 2) return 0;
    if (!name.empty() && name[0] == 'L') return 0;
    if (!name.empty() && name[0] == 'R') return 1;
    return kPhaseSum;
}

}  // namespace

SpectralLayout spectralLayout(std::string_view className, int magIn, int freqIn,
                              const std::vector<std::string>& magOutNames) {
    SpectralLayout layout;
    if (className == "Sextant4_6") {
        // Dominant and lesser magnitudes of a speaker play on that speaker;
        // the position and azimuth outputs ("1", "2") are not audio.
        layout.inputNames = {"L", "R"};
        layout.freqFrom = {0, 1};
        layout.magFrom = {0, 1};
        layout.outputs = {{"LF", {0, 5}, 0}, {"RF", {1, 6}, 1}, {"C", {2, 7}, kPhaseSum}, {"LS", {3, 8}, 0}, {"RS", {4, 9}, 1}};
        return layout;
    }
    if (className == "Veer4_6") {
        // Five speaker spectra in; the left and right frequencies are those of LF and RF.
        layout.inputNames = {"LF", "RF", "C", "LS", "RS"};
        layout.freqFrom = {0, 1};
        layout.magFrom = {0, 1, 2, 3, 4};
        for (int p = 0; p < 5; ++p) layout.outputs.push_back({layout.inputNames[static_cast<std::size_t>(p)], {p}, p});
        return layout;
    }
    // Any other spectral plug-in: magnitude and frequency port p from input
    // channel p; each magnitude output on its own.
    const int channels = std::max(magIn, freqIn);
    for (int c = 0; c < channels; ++c) layout.inputNames.push_back(channels == 2 ? (c == 0 ? "L" : "R") : std::to_string(c + 1));
    for (int p = 0; p < freqIn; ++p) layout.freqFrom.push_back(p);
    for (int p = 0; p < magIn; ++p) layout.magFrom.push_back(p);
    for (std::size_t p = 0; p < magOutNames.size(); ++p)
        layout.outputs.push_back({magOutNames[p], {static_cast<int>(p)}, sideOf(magOutNames[p], channels)});
    return layout;
}

}  // namespace quillfen::stft
