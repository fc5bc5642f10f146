// How a spectral plug-in meets the STFT around it: which input channel feeds
// each frequency and magnitude port, which magnitude ports make up each
// output channel, and which spectrum lends that channel its phase. qfhost
// render and the LV2 adapter wire the plug-ins the same way from this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillfen::stft {

inline constexpr int kPhaseSum = -1;  // the sum of the left and right spectra

struct SpectralLayout {
    std::vector<std::string> inputNames;  // one per input channel
    std::vector<int> freqFrom, magFrom;   // per port: input channel
    struct Output {
        std::string name;
        std::vector<int> ports;  // magnitude ports summed
        int phase;               // input channel, or kPhaseSum
    };
    std::vector<Output> outputs;
};

// The wiring of a plug-in class from its magnitude and frequency input
// counts and its magnitude output names.
SpectralLayout spectralLayout(std::string_view className, int magIn, int freqIn,
                              const std::vector<std::string>& magOutNames);

}  // namespace quillfen::stft
