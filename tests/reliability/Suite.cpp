// SPDX-License-Identifier: GPL-3.0-or-later
#include "Suite.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "Brink4_6Description.h"
#include "TOLV2_1Description.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
// Set only where the compiler reports SSE support, which _mm_getcsr needs. Elsewhere floatMode()
// returns a constant and the floating-point mode check in checkWritten() cannot fire.
#define QF_HAS_MXCSR 1
#endif

namespace qftest {

using namespace plogue::biduleSDK;

// Builds the list once, on the first call, by loading each bundle and walking its registry, so
// that first call pays for loading all three libraries. The returned reference stays valid and its
// order does not change between calls.
const std::vector<PluginCase>& allPlugins() {
    static const std::vector<PluginCase> cases = [] {
        std::vector<PluginCase> out;
        for (const std::string& bundle : {qftest::kTolvBundle, qftest::kCorvelBundle, qftest::kProbeBundle}) {
            // libraryOf() looks only at the bundle, so the other two fields can stay empty here.
            PluginCase probe{bundle, "", ""};
            for (const auto& entry : libraryOf(probe).registry()) {
                // The class name is what follows the last dot of the unique id: "a.b.Gain" gives
                // "Gain", and an id without a dot is used whole. traitsOf() is keyed by this short
                // name.
                const std::size_t dot = entry.uniqueId.rfind('.');
                out.push_back({bundle, entry.uniqueId,
                               dot == std::string::npos ? entry.uniqueId : entry.uniqueId.substr(dot + 1)});
            }
        }
        return out;
    }();
    return cases;
}

// Keeps one Library per bundle path, shared by all the cases of that bundle, and keeps it until
// the program ends. If the constructor throws, the slot stays null and the next call tries again.
Library& libraryOf(const PluginCase& plugin) {
    static std::map<std::string, std::unique_ptr<Library>> loaded;
    auto& slot = loaded[plugin.bundle];
    if (!slot) slot = std::make_unique<Library>(plugin.bundle);
    return *slot;
}

// Joins the bundle's file name, cut at its first dot, to the class name and turns everything that
// is not a letter or digit into an underscore. "out/My-Pack.x" with class "Gain" becomes
// "My_Pack_Gain". Without a slash, find_last_of() gives npos, and adding 1 wraps to 0, so the
// whole path is kept.
std::string caseName(const PluginCase& plugin) {
    std::string bundle = plugin.bundle.substr(plugin.bundle.find_last_of('/') + 1);
    bundle = bundle.substr(0, bundle.find('.'));
    std::string name = bundle + "_" + plugin.className;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// ---------------------------------------------------------------------------
// Traits: only the classes whose expectations differ are listed.

const Traits& traitsOf(const std::string& className) {
    // Each t["..."] below inserts a default Traits and then changes only the fields that differ,
    // so whatever is not set here keeps its default.
    static const std::map<std::string, Traits> table = [] {
        std::map<std::string, Traits> t;
        Traits& meter = t["Pello1_1"];
        meter.keepsStateUntilReset = "the meters hold peak and RMS since the last reset";
        meter.passThroughPorts = 8;

        Traits& leveller = t["TOLV2_1"];
        leveller.keepsStateUntilReset = "the meters of the current track hold what they measured until a reset";
        leveller.passThroughPorts = 8;               // Measure Levels passes every channel through
        leveller.slowId = quillfen::tolv2_1::kMode;  // a gain mode computes gains and waits 250 ms
        // Five tokens: four tracks, the first three of 1024 samples, so that
        // the rows see measuring, track boundaries and text publishing.
        leveller.busyTexts = {{quillfen::tolv2_1::kTrackList, "1024;1024;1024;1024;1024"}};
        // makeBusy() sends the texts before the integers, so the track list is already in place
        // when the play status turns to 1.
        leveller.busyInts = {{quillfen::tolv2_1::kPlayStatus, 1}};
        // Three tracks as the leveller writes them, LI/RI present in track 0.
        leveller.stateTexts = {{quillfen::tolv2_1::kMeasurements,
                                "-3.250:-18.500;-4.000:-19.000;-6.000:-21.000;-20.000:-30.000;-9.000:-24.000;"
                                "-9.500:-25.000;-12.000:-20.000;-12.500:-20.500;/\n"
                                "-1.000:-14.000;-2.000:-15.000;-3.000:-16.000;-110.000:-110.000;-5.000:-18.000;"
                                "-5.500:-18.500;-10.000:-17.000;-10.000:-17.500;/\n"
                                "-8.000:-26.000;-8.500:-27.000;-7.000:-22.000;-25.000:-40.000;-12.000:-30.000;"
                                "-12.000:-31.000;-15.000:-24.000;-15.500:-24.000;/\n"}};
        leveller.callsHostFromProcess = "the track position is written at every track boundary";

        Traits& overload = t["Brink4_6"];
        overload.passThroughPorts = 6;
        overload.latchedId = quillfen::brink4_6::kIndicator;  // the indicator stays lit after an overload
        overload.callsHostFromProcess = "full-scale samples light the overload indicator";

        return t;
    }();
    // Shared default for classes not in the table. It is static because the function returns a
    // reference, which must outlive the call.
    static const Traits none;
    auto it = table.find(className);
    return it == table.end() ? none : it->second;
}

// Puts the instance into the working state its traits describe; with no busy values listed it does
// nothing. Texts go first, so an integer that starts something finds its text already set.
void makeBusy(Instance& instance, const Traits& traits) {
    for (const auto& [id, text] : traits.busyTexts) instance.setText(id, text);
    for (const auto& [id, value] : traits.busyInts) instance.setInt(id, value);
}

// ---------------------------------------------------------------------------
// Buffers

namespace {
// NaN payloads distinct from the unwritten marker, one for input and one for
// output guards: a guard value that changed was overwritten, also by a loop
// that copies one sample too many from an input to an output.
constexpr uint32_t kGuardBits[2] = {0x7fc0beefu, 0x7fc0feedu};  // [output]
float guardValue(int out) { return std::bit_cast<float>(kGuardBits[out]); }
// Compares bits, not floats: the guards are NaNs, and a NaN is unequal even to itself, so == would
// report every guard as overwritten.
bool isGuard(float x, int out) { return std::bit_cast<uint32_t>(x) == kGuardBits[out]; }
}  // namespace

// Allocates each channel and each spectral frame with kGuard extra floats at its end, all holding
// the guard value, then builds the pointer tables handed to process(). The tables point into this
// object's own vectors, so those must not be resized afterwards. For each run, fill the inputs,
// snapshot them, prefill the outputs, process, then check.
GuardedBuffers::GuardedBuffers(const Instance& instance) {
    const HostInfo& info = instance.hostInfo();
    // A negative size would turn into a huge one when cast to size_t, so it is clamped to zero
    // first; the buffer then consists of guards alone.
    block_ = static_cast<std::size_t>(std::max(info.blockSize, 0));
    frames_ = static_cast<std::size_t>(std::max(info.frameCount, 0));
    bins_ = static_cast<std::size_t>(std::max(info.binCount, 0));
    for (int out = 0; out < 2; ++out) {
        const uint32_t n = instance.count(PortKind::Audio, out == 1);
        audio_[out].assign(n, std::vector<float>(block_ + kGuard, guardValue(out)));
        for (auto& channel : audio_[out]) audioPtrs_[out].push_back(channel.data());
        for (int s = 0; s < 2; ++s) {
            // In the second index of the spectral arrays, 0 is frequency and 1 is magnitude; the
            // first index is 0 for inputs and 1 for outputs. All the methods below rely on this
            // order.
            const uint32_t ports = instance.count(s == 0 ? PortKind::Frequency : PortKind::Magnitude, out == 1);
            spectral_[out][s].assign(ports,
                                     std::vector<std::vector<float>>(frames_, std::vector<float>(bins_ + kGuard,
                                                                                                 guardValue(out))));
            framePtrs_[out][s].resize(ports);
            for (uint32_t p = 0; p < ports; ++p) {
                for (auto& frame : spectral_[out][s][p]) framePtrs_[out][s][p].push_back(frame.data());
                // Taken only after the frame list of this port is complete, because push_back may
                // move the list's storage and leave an earlier pointer dangling.
                portPtrs_[out][s].push_back(framePtrs_[out][s][p].data());
            }
        }
    }
    fillInputs([](PortKind, uint32_t, std::size_t) { return 0.0f; });
    prefillOutputs();
}

uint32_t GuardedBuffers::ports(PortKind kind, bool output) const {
    const int out = output ? 1 : 0;
    switch (kind) {
        case PortKind::Audio: return static_cast<uint32_t>(audio_[out].size());
        case PortKind::Frequency: return static_cast<uint32_t>(spectral_[out][0].size());
        case PortKind::Magnitude: return static_cast<uint32_t>(spectral_[out][1].size());
        default: return 0;
    }
}

// Every kind other than Frequency selects magnitude, and neither port nor frame is range-checked,
// so callers must stay within ports() and the frame count. Only the first bins_ values may be
// written; the guards follow.
float* GuardedBuffers::spectralIn(PortKind kind, uint32_t port, std::size_t frame) {
    return spectral_[0][kind == PortKind::Frequency ? 0 : 1][port][frame].data();
}

// Marks the usable part of each output and leaves the guards alone. It has to run again before
// every process() whose output is checked, otherwise values from the previous block would hide a
// sample that was not written.
void GuardedBuffers::prefillOutputs() {
    for (auto& channel : audio_[1])
        std::fill(channel.begin(), channel.begin() + static_cast<long>(block_), qftest::unwrittenMarker());
    for (int s = 0; s < 2; ++s)
        for (auto& port : spectral_[1][s])
            for (auto& frame : port)
                std::fill(frame.begin(), frame.begin() + static_cast<long>(bins_), qftest::unwrittenMarker());
}

// Flattens all inputs, guards included, in the order audio, frequency, magnitude. checkWritten()
// rebuilds the same sequence for its comparison, so both must change together, and the snapshot
// must be taken after the last change to the inputs.
void GuardedBuffers::snapshotInputs() {
    inputSnapshot_.clear();
    for (const auto& channel : audio_[0]) inputSnapshot_.insert(inputSnapshot_.end(), channel.begin(), channel.end());
    for (int s = 0; s < 2; ++s)
        for (const auto& port : spectral_[0][s])
            for (const auto& frame : port) inputSnapshot_.insert(inputSnapshot_.end(), frame.begin(), frame.end());
}

namespace {
// The bits of the floating-point control that would change a plug-in's
// results, which are fixed bit for bit: flush-to-zero, denormals-are-zero,
// rounding.
uint32_t floatMode() {
#ifdef QF_HAS_MXCSR
    // Only these control bits are kept. The register also holds sticky exception flags, which
    // ordinary arithmetic sets, and comparing those would report nearly every plug-in.
    return _mm_getcsr() & (0x8000u | 0x0040u | 0x6000u);
#else
    return 0;
#endif
}
}  // namespace

void processThroughHandle(Instance& instance, std::vector<float*>& audioIn, std::vector<float*>& audioOut,
                          std::vector<float**>& freqIn, std::vector<float**>& freqOut, std::vector<float**>& magIn,
                          std::vector<float**>& magOut) {
    // data() of an empty vector may or may not be null, so an empty list is turned into nullptr
    // explicitly and the plug-in gets the same argument each time.
    auto list = [](std::vector<float*>& v) { return v.empty() ? nullptr : v.data(); };
    auto spectral = [](std::vector<float**>& v) { return v.empty() ? nullptr : v.data(); };
    PluginHandle* handle = instance.handle();
    handle->process(handle, list(audioIn), list(audioOut), nullptr, nullptr, spectral(freqIn), spectral(freqOut),
                    spectral(magIn), spectral(magOut), nullptr, nullptr);
}

void GuardedBuffers::process(Instance& instance) {
    // Read directly around the call so that nothing else can be blamed for a change. The result is
    // replaced by each process(), so a check covers only the latest one.
    const uint32_t modeBefore = floatMode();
    processThroughHandle(instance, audioPtrs_[0], audioPtrs_[1], portPtrs_[0][0], portPtrs_[1][0], portPtrs_[0][1],
                         portPtrs_[1][1]);
    floatModeChanged_ = floatMode() != modeBefore;
}

// Returns the first damaged guard as text, or an empty string if all are intact. With a block of
// 64, samples 64 to 64 + kGuard - 1 are examined, so a write that lands beyond the guards is not
// noticed here.
std::string GuardedBuffers::checkGuards() const {
    char text[160];
    for (int out = 0; out < 2; ++out) {
        for (std::size_t p = 0; p < audio_[out].size(); ++p)
            for (std::size_t i = block_; i < block_ + kGuard; ++i)
                if (!isGuard(audio_[out][p][i], out)) {
                    std::snprintf(text, sizeof text, "audio %s %zu: written past the block at sample %zu",
                                  out ? "output" : "input", p, i);
                    return text;
                }
        for (int s = 0; s < 2; ++s)
            for (std::size_t p = 0; p < spectral_[out][s].size(); ++p)
                for (std::size_t f = 0; f < frames_; ++f)
                    for (std::size_t b = bins_; b < bins_ + kGuard; ++b)
                        if (!isGuard(spectral_[out][s][p][f][b], out)) {
                            std::snprintf(text, sizeof text, "%s %s %zu frame %zu: written past the frame at bin %zu",
                                          s ? "magnitude" : "frequency", out ? "output" : "input", p, f, b);
                            return text;
                        }
    }
    return {};
}

// Runs from the most specific finding to the least. Guards come first because the input snapshot
// contains them too: an overrun into an input would otherwise be reported merely as a written
// input, without its position.
std::string GuardedBuffers::checkWritten() const {
    if (std::string guard = checkGuards(); !guard.empty()) return guard;
    if (floatModeChanged_) return "process changed the floating-point mode (flush-to-zero, denormals or rounding)";
    std::vector<float> inputs;
    for (const auto& channel : audio_[0]) inputs.insert(inputs.end(), channel.begin(), channel.end());
    for (int s = 0; s < 2; ++s)
        for (const auto& port : spectral_[0][s])
            for (const auto& frame : port) inputs.insert(inputs.end(), frame.begin(), frame.end());
    // The comparison must be bitwise, since the input guards are NaNs and would never compare
    // equal as floats.
    if (!compareBits(inputs, inputSnapshot_).empty()) return "an input buffer was written";
    char text[160];
    for (std::size_t p = 0; p < audio_[1].size(); ++p)
        for (std::size_t i = 0; i < block_; ++i)
            if (qftest::isUnwritten(audio_[1][p][i])) {
                std::snprintf(text, sizeof text, "audio output %zu sample %zu not written", p, i);
                return text;
            }
    // Index 1 selects magnitude. Frequency outputs are not searched for the marker, and outputs()
    // leaves them out as well.
    for (std::size_t p = 0; p < spectral_[1][1].size(); ++p)
        for (std::size_t f = 0; f < frames_; ++f)
            for (std::size_t b = 0; b < bins_; ++b)
                if (qftest::isUnwritten(spectral_[1][1][p][f][b])) {
                    std::snprintf(text, sizeof text, "magnitude output %zu frame %zu bin %zu not written", p, f, b);
                    return text;
                }
    return {};
}

std::string GuardedBuffers::checkFinite() const {
    // Has to come first: the unwritten marker is itself a NaN, so a skipped sample would otherwise
    // be reported as a non-finite result.
    if (std::string written = checkWritten(); !written.empty()) return written;
    const std::vector<float> all = outputs();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!std::isfinite(all[i])) {
            char text[120];
            // The index counts through the sequence built by outputs(), not within one port. With
            // a block of 64, value 70 is sample 6 of the second audio channel.
            std::snprintf(text, sizeof text, "output value %zu is %g", i, static_cast<double>(all[i]));
            return text;
        }
    return {};
}

// Joins the audio channels one after another, then the magnitude frames port by port, without
// guards. Two runs with equal port counts and sizes give lists that compareBits() can match value
// by value.
std::vector<float> GuardedBuffers::outputs() const {
    std::vector<float> out;
    for (const auto& channel : audio_[1])
        out.insert(out.end(), channel.begin(), channel.begin() + static_cast<long>(block_));
    for (const auto& port : spectral_[1][1])
        for (const auto& frame : port) out.insert(out.end(), frame.begin(), frame.begin() + static_cast<long>(bins_));
    return out;
}

// ---------------------------------------------------------------------------
// Signals and host information

NormalSignal::NormalSignal(const HostInfo& info, uint32_t seed) : info_(info), rng_(seed) {}

// Every value of these three kinds takes its randomness from one shared generator, so a signal
// repeats only with the same seed and the same order of calls. Audio stays within 0.9 of zero and
// magnitude between 0 and 4.
float NormalSignal::operator()(PortKind kind, uint32_t port, std::size_t index) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (kind) {
        case PortKind::Audio: return 0.9f * unit(rng_);
        case PortKind::Magnitude: return 2.0f + 2.0f * unit(rng_);
        case PortKind::Frequency: {
            // Bin centre plus a spread of up to three bins, different on the
            // two sides of a stereo pair.
            const std::size_t bins = static_cast<std::size_t>(std::max(info_.binCount, 1));
            // At 48000 Hz and an FFT size of 1024 a bin is 46.875 Hz wide. Bin 10 is centred on
            // 468.75 Hz, and port 0 strays up to 1.5 bins from it, port 1 up to 3. Near bin 0 the
            // result can be negative. An FFT size of zero gives 0 Hz throughout.
            const double binWidth = info_.fftSize > 0 ? info_.sampleRate / info_.fftSize : 0.0;
            const double centre = static_cast<double>(index % bins) * binWidth;
            return static_cast<float>(centre + binWidth * (port + 1) * 1.5 * unit(rng_));
        }
        default: return 0.0f;
    }
}

HostInfo hostInfoFor(int32_t blockSize, double sampleRate, int32_t fftSize, int32_t overlap) {
    // Frames that end inside one block: blockSize / (fftSize / overlap), at
    // least one for a non-empty block.
    const int32_t hop = std::max(fftSize / std::max(overlap, 1), 1);
    // Rounds up: with an FFT size of 2048 and overlap 4 the hop is 512, so a block of 512 has one
    // frame, 513 has two and 100 still has one.
    const int32_t frames = blockSize == 0 ? 0 : std::max((blockSize + hop - 1) / hop, 1);
    return quillfen::host::makeHostInfo(blockSize, sampleRate, fftSize, overlap, frames);
}

// ---------------------------------------------------------------------------
// Parameters

std::vector<int32_t> randomisableIds(const Instance& instance, const Traits& traits) {
    std::vector<int32_t> ids;
    for (int32_t id : instance.parameterOrder()) {
        // Leaves out the parameter the traits mark as slow, such as the mode of TOLV2_1, whose
        // gain modes wait 250 ms; random settings would hit that wait again and again.
        if (id != traits.slowId) ids.push_back(id);
    }
    return ids;
}

namespace {
std::string randomText(std::mt19937& rng) {
    // Texts a user might type into any field: numbers, separators of the
    // track list and the measurements text, signs, spaces, line ends.
    static const char kAlphabet[] = "0123456789;:/\n .-+eEx";
    // sizeof counts the terminating zero, so the last usable index is sizeof - 2, here 20 for 21
    // characters. Length 0 is possible and gives an empty text.
    std::uniform_int_distribution<int> length(0, 80), pick(0, sizeof kAlphabet - 2);
    std::string text(static_cast<std::size_t>(length(rng)), ' ');
    for (char& c : text) c = kAlphabet[pick(rng)];
    return text;
}
}  // namespace

void setRandomValue(Instance& instance, int32_t id, ValueKind kind, std::mt19937& rng) {
    const ParameterInfo info = instance.parameter(id).info;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Drawn for every kind and type, even where it goes unused, so it always takes its share of
    // the generator's sequence. Moving it into the branches would change what a given seed
    // produces.
    const bool low = unit(rng) < 0.5;
    switch (info.type) {
        case Real: {
            const double lo = info.minValue, hi = info.maxValue;
            if (kind == ValueKind::Interior) {
                // Keeps a margin of a thousandth of the range at either end: for 0 to 10 the value
                // lies between 0.01 and 9.99 and does not touch a bound.
                instance.setReal(id, lo + (hi - lo) * (0.001 + 0.998 * unit(rng)));
            } else if (kind == ValueKind::Bound) {
                instance.setReal(id, low ? lo : hi);
            } else {
                static const double kWild[] = {-1e300,
                                               -1e9,
                                               1e9,
                                               1e300,
                                               std::numeric_limits<double>::infinity(),
                                               -std::numeric_limits<double>::infinity(),
                                               std::numeric_limits<double>::quiet_NaN(),
                                               5e-324};
                // At least 1, so that a parameter with a tiny or empty range is still pushed
                // clearly outside it. For 0 to 10 the span is 10, giving 10.1 to 20.1 above or
                // -10.1 to -0.1 below.
                const double span = std::max(hi - lo, 1.0);
                const double value = unit(rng) < 0.5
                                         ? kWild[std::uniform_int_distribution<int>(0, 7)(rng)]
                                         : (low ? lo - span * (0.01 + unit(rng)) : hi + span * (0.01 + unit(rng)));
                instance.setRealUnchecked(id, value);
            }
            break;
        }
        case List:
        case Integer: {
            // An Integer is treated as a switch with the values 0 and 1. A List without items
            // counts as having one, which keeps the upper limit items - 1 from going below zero.
            const int32_t items = info.type == List ? std::max(info.itemCount, 1) : 2;
            if (kind == ValueKind::Interior) {
                instance.setInt(id, std::uniform_int_distribution<int32_t>(0, items - 1)(rng));
            } else if (kind == ValueKind::Bound) {
                instance.setInt(id, low ? 0 : items - 1);
            } else {
                static const int32_t kWild[] = {-1,
                                                items,
                                                items + 1,
                                                1000,
                                                -1000,
                                                std::numeric_limits<int32_t>::max(),
                                                std::numeric_limits<int32_t>::min()};
                instance.setIntUnchecked(id, kWild[std::uniform_int_distribution<int>(0, 6)(rng)]);
            }
            break;
        }
        // For text the bound is the empty string; the other kinds both send random characters.
        case Text: instance.setText(id, kind == ValueKind::Bound ? std::string() : randomText(rng)); break;
        // Other types get no random value, only the change notification.
        default: instance.parameterChanged(id); break;
    }
}

// Copies the real, integer and text fields of every parameter whatever its type, in parameter
// order, including the slow one that randomisableIds() omits. restoreState() later picks the field
// that fits the type.
std::vector<SavedValue> saveState(const Instance& instance) {
    std::vector<SavedValue> state;
    for (int32_t id : instance.parameterOrder()) {
        const quillfen::host::Parameter p = instance.parameter(id);
        state.push_back({id, p.info.type, p.real, p.integer, p.text});
    }
    return state;
}

void restoreState(Instance& instance, const std::vector<SavedValue>& state) {
    for (const SavedValue& v : state) {
        switch (v.type) {
            // The unchecked setters are used so that a saved value outside the range, as
            // setRandomValue() can leave behind, is handed back as it was saved.
            case Real: instance.setRealUnchecked(v.id, v.real); break;
            case Text: instance.setText(v.id, v.text); break;
            default: instance.setIntUnchecked(v.id, v.integer); break;
        }
    }
}

// Equal means equal bits: two NaNs with the same payload match, while 0.0 and -0.0 differ. An
// empty result means no difference; otherwise only the first one is described. Nine significant
// digits are enough to tell any two different finite floats apart.
std::string compareBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return "sizes differ: " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (qftest::bits(a[i]) != qftest::bits(b[i])) {
            char text[120];
            std::snprintf(text, sizeof text, "value %zu differs: %.9g vs %.9g", i, static_cast<double>(a[i]),
                          static_cast<double>(b[i]));
            return text;
        }
    return {};
}

}  // namespace qftest

namespace qftest {

// The hook carries a raw pointer to this object, so the object must stay at its address for as
// long as anything may call the hook.
TextLimitCheck::TextLimitCheck() : hook_{&TextLimitCheck::answer, this} {}

bool TextLimitCheck::answer(void* context, int32_t opcode, int32_t index, void* data) {
    auto* self = static_cast<TextLimitCheck*>(context);
    // The text must have its terminating zero within kParamTextSize bytes: kParamTextSize - 1
    // characters and a zero pass, kParamTextSize characters without one count as a violation.
    // memchr stops at the first zero, so a short text is not read past its end.
    if (opcode == plogue::biduleSDK::SetParamText && data != nullptr &&
        std::memchr(data, 0, plogue::biduleSDK::kParamTextSize) == nullptr) {
        int32_t none = -1;
        // Succeeds only while the stored id is still -1, so the first offender is kept even when
        // calls come from several threads. A failed exchange overwrites its expected value, hence
        // the fresh local for each call.
        self->firstBadId_.compare_exchange_strong(none, index);
        ++self->violations_;
    }
    // The answer is false for every opcode, violation or not; findings are only recorded in the
    // members.
    return false;
}

}  // namespace qftest
