// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the robustness suite: every registered plug-in of both
// libraries and of the probe library, what each row of the suite expects of
// a class, host buffers with guard zones, input signals and parameter values.
//
// The suite is driven by the registries: a class that a library lists is
// checked by every row without being named here. The traits table below only
// records where a row's expectation differs for a class, and why.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "BiduleHost.h"
#include "TestSupport.h"

namespace qftest {

using plogue::biduleSDK::HostInfo;
using plogue::biduleSDK::ParameterInfo;
using plogue::biduleSDK::PortKind;
using quillfen::host::Instance;
using quillfen::host::Library;

// One registered class.
struct PluginCase {
    std::string bundle;  // path of the library
    std::string uniqueId;
    std::string className;  // the part after the last '.'
};

// How gtest prints a case: its class and library.
inline void PrintTo(const PluginCase& plugin, std::ostream* out) {
    *out << plugin.className << " of " << plugin.bundle;
}

// Every class of the Tolv, Corvel and probe libraries, in registry order.
const std::vector<PluginCase>& allPlugins();
// The loaded library of a case; loaded once and kept for the process's life.
Library& libraryOf(const PluginCase& plugin);
// A gtest-safe test name for a case ("Tolv2_1_Pello1_1").
std::string caseName(const PluginCase& plugin);

// Where a row of the suite expects something particular of a class.
struct Traits {
    // Signal edges: the plug-in keeps what it measured across blocks (meters)
    // until a Reset, by design; the clean block after a bad one is compared
    // after a Reset. Null: nothing carries over, compared without a Reset.
    const char* keepsStateUntilReset = nullptr;
    // Audio inputs copied bit for bit to the output of the same index (in the
    // state the suite puts the class in); checks that subnormals stay exact.
    uint32_t passThroughPorts = 0;
    // A parameter whose change the plug-in latches in the host by design
    // (the overload indicator stays lit); left out of state comparisons.
    int32_t latchedId = -1;
    // A parameter whose change to most values costs a quarter of a second
    // (a gain computation): random parameter rows keep it at 0.
    int32_t slowId = -1;
    // Text written to put the class in its busiest state before a row runs
    // (a track list, so that the leveller measures and switches tracks), and
    // integer parameters set after it; empty: defaults.
    std::vector<std::pair<int32_t, std::string>> busyTexts;
    std::vector<std::pair<int32_t, int32_t>> busyInts;
    // Texts a saved state holds for the class beyond random ones (what the
    // leveller measured), set before the state is saved.
    std::vector<std::pair<int32_t, std::string>> stateTexts;
    // Why the plug-in calls the host from inside process, if it does; the
    // real-time row then checks that its counted blocks include such calls.
    const char* callsHostFromProcess = nullptr;
};
const Traits& traitsOf(const std::string& className);

// Puts an instance in the state the traits call busy.
void makeBusy(Instance& instance, const Traits& traits);

// One process call straight through the handle: each list of ports as its
// pointers, an empty list as a null pointer; MIDI and the two spare pointers
// null.
void processThroughHandle(Instance& instance, std::vector<float*>& audioIn, std::vector<float*>& audioOut,
                          std::vector<float**>& freqIn, std::vector<float**>& freqOut, std::vector<float**>& magIn,
                          std::vector<float**>& magOut);

// Host buffers for one process call, shaped from the instance's port counts
// and its current HostInfo, with a guard zone after every channel and every
// spectral frame. Outputs are prefilled with the unwritten marker. Port lists
// with no port are passed as null, so a plug-in that touches one crashes.
class GuardedBuffers {
public:
    static constexpr std::size_t kGuard = 16;  // floats after each buffer

    explicit GuardedBuffers(const Instance& instance);

    uint32_t ports(PortKind kind, bool output) const;
    std::size_t blockSize() const { return block_; }
    std::size_t frames() const { return frames_; }
    std::size_t bins() const { return bins_; }

    float* audioIn(uint32_t port) { return audio_[0][port].data(); }
    const float* audioOut(uint32_t port) const { return audio_[1][port].data(); }
    float* spectralIn(PortKind kind, uint32_t port, std::size_t frame);
    const float* magOut(uint32_t port, std::size_t frame) const { return spectral_[1][1][port][frame].data(); }

    // Inputs: `sample(kind, port, index)` for every input value.
    template <class F>
    void fillInputs(F&& sample) {
        for (uint32_t p = 0; p < audio_[0].size(); ++p)
            for (std::size_t i = 0; i < block_; ++i) audio_[0][p][i] = sample(PortKind::Audio, p, i);
        for (int s = 0; s < 2; ++s) {
            const PortKind kind = s == 0 ? PortKind::Frequency : PortKind::Magnitude;
            for (uint32_t p = 0; p < spectral_[0][s].size(); ++p)
                for (std::size_t f = 0; f < frames_; ++f)
                    for (std::size_t b = 0; b < bins_; ++b) spectral_[0][s][p][f][b] = sample(kind, p, f * bins_ + b);
        }
        snapshotInputs();
    }

    void prefillOutputs();
    void process(Instance& instance);

    // Every output value in range written, every guard intact, inputs as they
    // were, the floating-point mode as it was before process (no
    // flush-to-zero, no denormals-are-zero, the same rounding). Describes the
    // first fault, empty when none.
    std::string checkWritten() const;
    // Every output value written and finite. Empty when so.
    std::string checkFinite() const;
    // All output values in order (audio ports, then magnitude ports).
    std::vector<float> outputs() const;

private:
    void snapshotInputs();
    std::string checkGuards() const;

    std::size_t block_ = 0, frames_ = 0, bins_ = 0;
    // audio_[output][port] -> block + guard
    std::vector<std::vector<float>> audio_[2];
    std::vector<float*> audioPtrs_[2];
    // spectral_[output][0 freq, 1 mag][port][frame] -> bins + guard
    std::vector<std::vector<std::vector<float>>> spectral_[2][2];
    std::vector<std::vector<float*>> framePtrs_[2][2];
    std::vector<float**> portPtrs_[2][2];
    std::vector<float> inputSnapshot_;
    bool floatModeChanged_ = false;
};

// Finite input at normal levels for every port kind: audio within ±0.9,
// frequencies near the bin centre with a left/right spread of a few bins,
// magnitudes 0 to 4. Deterministic for a seed.
class NormalSignal {
public:
    NormalSignal(const HostInfo& info, uint32_t seed);
    float operator()(PortKind kind, uint32_t port, std::size_t index);

private:
    HostInfo info_;
    std::mt19937 rng_;
};

// HostInfo of a real host: frames per block follow the block size, the FFT
// size and the overlap.
HostInfo hostInfoFor(int32_t blockSize, double sampleRate, int32_t fftSize, int32_t overlap);

// Parameter values.
enum class ValueKind { Interior, Bound, OutOfRange };
// Sets parameter `id` of the kind's type to a random value of that kind and
// reports the change (out-of-range values go straight through to the store).
void setRandomValue(Instance& instance, int32_t id, ValueKind kind, std::mt19937& rng);
// Every parameter the random rows may change (all but the slow one), in
// record order.
std::vector<int32_t> randomisableIds(const Instance& instance, const Traits& traits);

// What a host saves of an instance: every parameter's value and text.
struct SavedValue {
    int32_t id;
    int32_t type;
    double real;
    int32_t integer;
    std::string text;
    bool operator==(const SavedValue&) const = default;
};
std::vector<SavedValue> saveState(const Instance& instance);
// Restores a saved state into an instance as a host does: every value stored
// unchecked, then reported once, in record order.
void restoreState(Instance& instance, const std::vector<SavedValue>& state);

// Bit-exact comparison of two output vectors; describes the first difference.
std::string compareBits(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace qftest

namespace qftest {

// Watches every text a plug-in sends to the host: each must end with a NUL
// within the 24 000-byte buffer (23 999 bytes of text at most). Hands every
// call on to the parameter store. Safe on any thread.
class TextLimitCheck {
public:
    TextLimitCheck();
    void attach(Instance& instance) { instance.setAnswerHook(&hook_); }
    int violations() const { return violations_.load(); }
    int32_t firstBadId() const { return firstBadId_.load(); }
    // The hook's entry; other hooks hand their unhandled calls to it.
    static bool answer(void* context, int32_t opcode, int32_t index, void* data);

private:
    quillfen::host::AnswerHook hook_;
    std::atomic<int> violations_{0};
    std::atomic<int32_t> firstBadId_{-1};
};

}  // namespace qftest
