// SPDX-License-Identifier: GPL-3.0-or-later
// How a spectral plug-in meets the STFT around it: which input channel feeds
// each frequency and magnitude port, which magnitude ports make up each
// output channel, and which spectrum lends that channel its phase. qfhost
// render and the LV2 adapter wire the plug-ins the same way from this.
#pragma once

#include <string>
#include <vector>

#include "../frame/HostRecords.h"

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

// The wiring of a plug-in from the names of its magnitude inputs, frequency
// inputs and magnitude outputs, read by the speaker word that starts each name
// (LF, RF, C, LFE, LS, RS, LI, RI, L or Left, R or Right):
// - one input channel per magnitude input, named by its speaker word; "L" and
//   "R" for a pair without one, else "1", "2", ...;
// - a frequency input takes the channel of its speaker word, or the first
//   channel on that side ("L" feeds "LF"), else the channel of its own index;
// - magnitude outputs with the same speaker word are summed into one output
//   channel of that name, in the order they first appear; outputs without a
//   speaker word carry no audio then. With no speaker word on any output,
//   each output is its own channel, under its port name;
// - an output takes the phase of the input channel of its name, else that of
//   its side (L... the first channel, R... the second), else the sum of both.
SpectralLayout spectralLayout(const std::vector<std::string>& magInNames, const std::vector<std::string>& freqInNames,
                              const std::vector<std::string>& magOutNames);

// Whether a host puts the STFT around a plug-in: it has magnitude ports.
// That shows only in the port counts of a set-up instance; `Instance` is any
// of our hosts' (count(PortKind, bool output)).
template <class Instance>
bool isSpectral(const Instance& instance) {
    using plogue::biduleSDK::PortKind;
    return instance.count(PortKind::Magnitude, false) > 0 || instance.count(PortKind::Magnitude, true) > 0;
}

// The wiring of a set-up instance (inputNamesOf and outputNamesOf by PortKind).
template <class Instance>
SpectralLayout spectralLayoutOf(const Instance& instance) {
    using plogue::biduleSDK::PortKind;
    return spectralLayout(instance.inputNamesOf(PortKind::Magnitude), instance.inputNamesOf(PortKind::Frequency),
                          instance.outputNamesOf(PortKind::Magnitude));
}

}  // namespace quillfen::stft
