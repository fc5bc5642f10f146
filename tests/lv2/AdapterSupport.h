// SPDX-License-Identifier: GPL-3.0-or-later
// Drives an LV2 adapter in-process as an LV2 host would: one buffer per port,
// controls set by symbol, audio run through in runs of chosen sizes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Adapter.h"
#include "Floats.h"

namespace qftest {

using quillfen::lv2::Adapter;
using quillfen::lv2::PortType;

// Prefixes the bare class name to form the catalogue's unique id. An unknown name throws with that
// name in the message, so a caller never dereferences a null entry.
inline const quillfen::lv2::CatalogueEntry& entryOf(const std::string& className) {
    const auto* e = quillfen::lv2::findEntry("com.quillfen." + className);
    if (e == nullptr) throw std::runtime_error(className + " is not in the catalogue");
    return *e;
}

// Owns the adapter and every buffer whose address it hands to the adapter. Moving a Driver is
// fine, since moved vectors keep their storage and the connected pointers stay valid; the
// unique_ptr rules out copying.
class Driver {
public:
    explicit Driver(const quillfen::lv2::CatalogueEntry& entry, double rate = 48000.0, std::size_t maxRun = 70000)
        : adapter_(std::make_unique<Adapter>(entry, rate)) {
        const auto& ports = adapter_->plan().ports;
        // Indexed by plan port, so audio ports have unused slots too. Sized once, before any
        // address is taken: a later resize could leave the adapter with dangling pointers.
        controls_.resize(ports.size());
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const auto& p = ports[i];
            if (p.type == PortType::AudioIn) ins_.push_back(i);
            if (p.type == PortType::AudioOut) outs_.push_back(i);
            if (p.type == PortType::ControlIn || p.type == PortType::ControlOut) {
                controls_[i] = p.defaultValue;
                adapter_->connect(static_cast<uint32_t>(i), &controls_[i]);
            }
        }
        // maxRun is the longest single run these buffers hold; no size given to process() may lead
        // to a longer one.
        inBuffers_.assign(ins_.size(), std::vector<float>(maxRun));
        outBuffers_.assign(outs_.size(), std::vector<float>(maxRun));
        connectAudio(false);
        adapter_->activate();
    }

    Adapter& adapter() { return *adapter_; }
    std::size_t inputs() const { return ins_.size(); }
    std::size_t outputs() const { return outs_.size(); }

    std::size_t port(const std::string& symbol) const {
        const auto& ports = adapter_->plan().ports;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i].symbol == symbol) return i;
        }
        throw std::runtime_error("no port " + symbol);
    }
    // Only writes the connected buffer, so the adapter can see the value at the next run at the
    // earliest. After disconnect() the slot still changes but is no longer linked to the port.
    void set(const std::string& symbol, float value) { controls_[port(symbol)] = value; }
    void setPort(std::size_t port, float value) { controls_[port] = value; }
    float getPort(std::size_t port) const { return controls_[port]; }
    // Leaves port `port` unconnected (null), as a host may.
    void disconnect(std::size_t port) { adapter_->connect(static_cast<uint32_t>(port), nullptr); }
    // Plan port indices of the audio inputs and outputs, in port order.
    const std::vector<std::size_t>& inputPorts() const { return ins_; }
    const std::vector<std::size_t>& outputPorts() const { return outs_; }
    float get(const std::string& symbol) const { return controls_[port(symbol)]; }

    // Input k and output k share one buffer (as a host that runs in place).
    void connectAudio(bool inPlace) {
        // Remembered so that process() reads each output from the buffer connected here. Every
        // audio port is connected again, which undoes an earlier disconnect() of one.
        inPlace_ = inPlace;
        for (std::size_t c = 0; c < ins_.size(); ++c)
            adapter_->connect(static_cast<uint32_t>(ins_[c]), inBuffers_[c].data());
        for (std::size_t o = 0; o < outs_.size(); ++o) {
            // Outputs beyond the last input have nothing to share: with 2 inputs and 3 outputs,
            // outputs 0 and 1 share and output 2 keeps its own buffer.
            float* b = inPlace && o < ins_.size() ? inBuffers_[o].data() : outBuffers_[o].data();
            adapter_->connect(static_cast<uint32_t>(outs_[o]), b);
        }
    }

    // Runs `input` (one vector per input port) through, cut into runs of the
    // sizes in `runs` (repeated); returns the outputs.
    Planar process(const Planar& input, const std::vector<uint32_t>& runs) {
        // The first channel sets the length, so all channels must be equally long. Adapter state
        // carries over from one call to the next.
        const std::size_t total = input.empty() ? 0 : input.front().size();
        Planar out(outs_.size(), std::vector<float>(total));
        std::size_t at = 0;
        for (std::size_t r = 0; at < total; ++r) {
            // The last run is cut to what is left: 9000 frames in runs of 2048 give four full runs
            // and one of 808. A size of 0 is a legal empty run, but at least one size must be
            // above 0 or the loop never ends.
            const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(runs[r % runs.size()], total - at));
            for (std::size_t c = 0; c < ins_.size(); ++c) std::copy_n(&input[c][at], n, inBuffers_[c].data());
            adapter_->run(n);
            for (std::size_t o = 0; o < outs_.size(); ++o) {
                const float* b = inPlace_ && o < ins_.size() ? inBuffers_[o].data() : outBuffers_[o].data();
                // Copied out before the next pass, which overwrites the shared buffers with new
                // input when running in place.
                std::copy_n(b, n, &out[o][at]);
            }
            at += n;
        }
        return out;
    }

    // The control outputs, in port order.
    std::vector<float> controlOutputs() const {
        std::vector<float> v;
        const auto& ports = adapter_->plan().ports;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i].type == PortType::ControlOut) v.push_back(controls_[i]);
        }
        return v;
    }

private:
    std::unique_ptr<Adapter> adapter_;
    std::vector<std::size_t> ins_, outs_;
    std::vector<float> controls_;
    Planar inBuffers_, outBuffers_;
    bool inPlace_ = false;
};

// Repeatable noise with a sine, amplitude about `a`.
inline std::vector<float> signal(std::size_t frames, uint32_t seed, float a = 0.5f) {
    std::vector<float> x(frames);
    // Unsigned arithmetic wraps, so a seed gives the same sequence on every platform.
    uint32_t s = seed * 2654435761u + 7u;
    for (std::size_t i = 0; i < frames; ++i) {
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits scaled to -0.5 up to just below 0.5; the low bits of such a generator
        // repeat quickly.
        const double noise = static_cast<double>(s >> 8) / 16777216.0 - 0.5;
        // Peaks stay within `a`: 0.6 from the sine plus at most 0.4 from the noise. Seeds 1 and 6
        // share a sine frequency but not their noise.
        x[i] = static_cast<float>(a * (0.6 * std::sin(0.031 * static_cast<double>(i) * (1 + seed % 5)) + 0.8 * noise));
    }
    return x;
}

inline Planar signals(std::size_t channels, std::size_t frames, float a = 0.5f) {
    Planar p;
    // Each channel has its own seed, so swapped channels show up in a comparison.
    for (std::size_t c = 0; c < channels; ++c) p.push_back(signal(frames, static_cast<uint32_t>(c + 1), a));
    return p;
}

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // Stricter than ==, as 0.0 and -0.0 differ, while NaNs with identical bits match. Empty
    // vectors skip memcmp, since their data() may be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

inline bool sameBits(const Planar& a, const Planar& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameBits(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace qftest
