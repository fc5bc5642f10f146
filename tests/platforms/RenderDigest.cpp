// SPDX-License-Identifier: GPL-3.0-or-later
// render_digest: renders a fixed set of signals through every plug-in that the
// two libraries register, with a fixed schedule of parameter values, and
// prints one digest line per plug-in, host configuration and step. The same
// program is built for Linux and for Windows; a test compares the two outputs
// line by line, so any platform difference in the outputs, the texts or the
// values written back to the host shows up with the plug-in and step it
// belongs to.
//
//   render_digest TOLV_LIB CORVEL_LIB                digest lines
//   render_digest TOLV_LIB CORVEL_LIB --trace NAME   every hashed value of one
//                                                    plug-in, one per line
//   render_digest --math                             the C runtime's sin, cos,
//                                                    atan2, log10 and pow as the
//                                                    plug-ins use them (double
//                                                    precision, rounded to
//                                                    single), as bit patterns
//   render_digest --math-double                      the same without rounding
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "BiduleHost.h"

using namespace quillfen::host;
using namespace plogue::biduleSDK;

namespace {

// FNV-1a over the bytes of every value; optionally prints each value.
class Digest {
public:
    explicit Digest(bool trace) : trace_(trace) {}
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= p[i];
            hash_ *= 0x100000001b3ull;
        }
    }
    void value(const char* what, float x) {
        const uint32_t b = std::bit_cast<uint32_t>(x);
        bytes(&b, sizeof b);
        if (trace_) std::printf("  %s %08" PRIx32 " %.9g\n", what, b, static_cast<double>(x));
    }
    void value(const char* what, double x) {
        const uint64_t b = std::bit_cast<uint64_t>(x);
        bytes(&b, sizeof b);
        if (trace_) std::printf("  %s %016" PRIx64 " %.17g\n", what, b, x);
    }
    void value(const char* what, int32_t x) {
        bytes(&x, sizeof x);
        if (trace_) std::printf("  %s %" PRId32 "\n", what, x);
    }
    void value(const char* what, const std::string& text) {
        const uint64_t size = text.size();
        bytes(&size, sizeof size);
        bytes(text.data(), text.size());
        if (trace_) {
            std::printf("  %s \"", what);
            for (char c : text) {
                if (c == '\n') std::printf("\\n");
                else if (c == '\t') std::printf("\\t");
                else std::putchar(c);
            }
            std::printf("\"\n");
        }
    }
    uint64_t take() {
        const uint64_t h = hash_;
        hash_ = 0xcbf29ce484222325ull;
        return h;
    }

private:
    bool trace_;
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

// A small deterministic generator, identical on every platform.
struct Lcg {
    uint32_t state;
    float next() {  // uniform in [-1, 1)
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }
};

constexpr int32_t kSteps = 6;
constexpr int32_t kBlocksPerStep = 4;
// The last two blocks of the last step carry NaN, infinities and subnormals
// as well, so that what the plug-ins make of them is compared too.
constexpr int32_t kLastCleanBlock = kSteps * kBlocksPerStep - 2;

// Audio test signal of port p, block k, sample i: silence, sines of several
// levels (down to about -120 dB), noise, impulses and overs beyond full scale.
float audioSample(uint32_t port, int32_t block, int32_t i, int32_t blockSize, Lcg& noise) {
    if (block >= kLastCleanBlock) {  // non-finite and subnormal samples between clean ones
        switch (i % 13) {
            case 1: return std::numeric_limits<float>::quiet_NaN();
            case 4: return std::numeric_limits<float>::infinity();
            case 7: return -std::numeric_limits<float>::infinity();
            case 10: return std::numeric_limits<float>::denorm_min() * static_cast<float>(i);
            default: break;
        }
    }
    const int32_t t = block * blockSize + i;
    const double phase = static_cast<double>(t) * (0.013 + 0.0071 * port);
    switch ((block + static_cast<int32_t>(port)) % 6) {
        case 0: return 0.0f;
        case 1: return static_cast<float>(0.5 * std::sin(phase));
        case 2: return 0.25f * noise.next();
        case 3: return i % 97 == 0 ? 1.0f : 0.0f;
        case 4: return static_cast<float>(1.5 * std::sin(phase) + 0.1);
        default: return 1e-6f * noise.next();
    }
}

// Spectral inputs: magnitudes with zeros, equal pairs and wide ratios;
// frequencies around the bin centres with positive and negative offsets.
float magnitudeValue(uint32_t port, int32_t block, int32_t frame, int32_t bin, Lcg& noise) {
    if (block >= kLastCleanBlock) {
        switch (bin % 11) {
            case 2: return std::numeric_limits<float>::quiet_NaN();
            case 5: return std::numeric_limits<float>::infinity();
            case 8: return std::numeric_limits<float>::denorm_min();
            default: break;
        }
    }
    switch ((bin + block + frame + static_cast<int32_t>(port)) % 5) {
        case 0: return 0.0f;
        case 1: return 1.0f / static_cast<float>(bin + 1);
        case 2: return 0.5f;
        case 3: return 1000.0f * std::fabs(noise.next());
        default: return std::fabs(noise.next()) * (port == 0 ? 1.0f : 1e-3f);
    }
}

float frequencyValue(uint32_t port, int32_t block, int32_t bin, const HostInfo& info, Lcg& noise) {
    const float centre = static_cast<float>(bin) * static_cast<float>(info.sampleRate) /
                         static_cast<float>(info.fftSize);
    const float spread = (port + static_cast<uint32_t>(block)) % 3 == 0 ? 0.0f : 30.0f;
    return centre + spread * noise.next();
}

// A host action of a scripted step: an integer (switch, button, list item)
// or a text for one parameter.
struct Action {
    int32_t step;
    int32_t id;
    int32_t value;
    const char* text = nullptr;
};

// Plug-ins whose interesting paths need a sequence of host actions rather
// than a sweep: their scripted parameters are left out of the sweep. A class
// without a row here gets the sweep alone.
struct Scenario {
    std::string_view className;
    std::vector<int32_t> scripted;
    std::vector<Action> actions;  // in step order; step -1 runs before step 0
};

const std::vector<Scenario>& scenarios() {
    // TOLV2_1: a track list of three tracks, a measuring run over two steps,
    // then gains computed from the published measurements and played back,
    // a peak playback, and gains again. Ids: 0 track list, 1 mode (0 measure,
    // 1 apply gains, 2 LF peak playback), 18 reset button, 19 play status.
    static const std::vector<Scenario> table{
        {"TOLV2_1",
         {0, 1, 18, 19},
         {{-1, 0, 0, "700;500;900;400"},
          {0, 1, 0},
          {0, 19, 1},
          {2, 19, 0},
          {2, 1, 1},
          {2, 19, 1},
          {4, 1, 2},
          {5, 1, 1},
          {5, 19, 0}}},
    };
    return table;
}

const Scenario* scenarioOf(const std::string& uniqueId) {
    const std::string className = uniqueId.substr(uniqueId.rfind('.') + 1);
    for (const Scenario& scenario : scenarios())
        if (scenario.className == className) return &scenario;
    return nullptr;
}

void runActions(Instance& instance, const Scenario* scenario, int32_t step) {
    if (scenario == nullptr) return;
    for (const Action& action : scenario->actions) {
        if (action.step != step) continue;
        if (action.text != nullptr) instance.setText(action.id, action.text);
        else instance.setInt(action.id, action.value);
    }
}

// Parameter values of step s: every Real somewhere in its range, every List
// on some item, every switch and button on or off. Texts are left as they
// are, and so are the parameters a scenario scripts.
void applyStep(Instance& instance, int32_t step, const Scenario* scenario) {
    int32_t index = 0;
    for (int32_t id : instance.parameterOrder()) {
        const Parameter p = instance.parameter(id);
        if (scenario != nullptr &&
            std::find(scenario->scripted.begin(), scenario->scripted.end(), id) != scenario->scripted.end()) {
            ++index;
            continue;
        }
        const int32_t k = step * 7 + index * 3;
        switch (p.info.type) {
            case Real: {
                const double fraction = static_cast<double>(k % 11) / 10.0;
                instance.setReal(id, p.info.minValue + (p.info.maxValue - p.info.minValue) * fraction);
                break;
            }
            case List:
                if (p.info.itemCount > 0) instance.setInt(id, k % p.info.itemCount);
                break;
            case Integer:
                if (p.info.control == 2 || p.info.control == 6) instance.setInt(id, k % 2);
                break;
            default: break;
        }
        ++index;
    }
}

void hashLog(Instance& instance, Digest& digest) {
    for (const HostCall& call : instance.takeLog()) {
        digest.value("call.opcode", call.opcode);
        digest.value("call.id", call.id);
        digest.value("call.real", call.real);
        digest.value("call.int", call.integer);
        digest.value("call.text", call.text);
    }
}

// Two host configurations: a plain one and one with other block, FFT and
// overlap sizes and several frames per call.
std::vector<HostInfo> hostConfigurations() {
    return {makeHostInfo(512, 48000.0, 2048, 4, 1), makeHostInfo(300, 44100.0, 1024, 8, 2)};
}

void render(const RegistryEntry& entry, Library& library, const std::string& trace) {
    const bool tracing = !trace.empty();
    int32_t config = 0;
    for (const HostInfo& info : hostConfigurations()) {
        Digest digest(tracing);
        auto instance = library.create(entry.uniqueId, info);
        Lcg noise{0x1234567u + static_cast<uint32_t>(config)};
        const Scenario* scenario = scenarioOf(entry.uniqueId);
        instance->setLogging(true);
        runActions(*instance, scenario, -1);
        for (int32_t step = 0; step < kSteps; ++step) {
            if (tracing) std::printf("%s config %d step %d\n", entry.uniqueId.c_str(), config, step);
            applyStep(*instance, step, scenario);
            runActions(*instance, scenario, step);
            for (int32_t block = 0; block < kBlocksPerStep; ++block) {
                const int32_t k = step * kBlocksPerStep + block;
                for (uint32_t p = 0; p < instance->count(PortKind::Audio, false); ++p)
                    for (int32_t i = 0; i < info.blockSize; ++i)
                        instance->audioIn(p)[i] = audioSample(p, k, i, info.blockSize, noise);
                for (int32_t f = 0; f < info.frameCount; ++f) {
                    for (uint32_t p = 0; p < instance->count(PortKind::Magnitude, false); ++p)
                        for (int32_t b = 0; b < info.binCount; ++b)
                            instance->magIn(p, static_cast<uint32_t>(f))[b] = magnitudeValue(p, k, f, b, noise);
                    for (uint32_t p = 0; p < instance->count(PortKind::Frequency, false); ++p)
                        for (int32_t b = 0; b < info.binCount; ++b)
                            instance->freqIn(p, static_cast<uint32_t>(f))[b] = frequencyValue(p, k, b, info, noise);
                }
                instance->process();
                for (uint32_t p = 0; p < instance->count(PortKind::Audio, true); ++p)
                    for (int32_t i = 0; i < info.blockSize; ++i) digest.value("audio", instance->audioOut(p)[i]);
                for (uint32_t p = 0; p < instance->count(PortKind::Magnitude, true); ++p)
                    for (int32_t f = 0; f < info.frameCount; ++f)
                        for (int32_t b = 0; b < info.binCount; ++b)
                            digest.value("magnitude", instance->magOut(p, static_cast<uint32_t>(f))[b]);
                hashLog(*instance, digest);
            }
            instance->updateDisplay();
            if (step == kSteps / 2) instance->reset();
            hashLog(*instance, digest);
            for (int32_t id : instance->parameterOrder()) {
                const Parameter p = instance->parameter(id);
                digest.value("param.real", p.real);
                digest.value("param.int", p.integer);
                digest.value("param.text", p.text);
                digest.value("param.enabled", static_cast<int32_t>(p.enabled));
            }
            if (!tracing)
                std::printf("%s config %d step %d %016" PRIx64 "\n", entry.uniqueId.c_str(), config, step,
                            digest.take());
        }
        ++config;
    }
}

// Arguments of the kinds the plug-ins pass: single-precision values (angles in
// radians, levels and ratios from silence to far above full scale, dB values),
// widened to double, with zeros, denormals, integers and exact halves.
std::vector<float> mathArguments() {
    std::vector<float> args{0.0f, -0.0f, 1.0f, 0.5f, 10.0f, 0.1f, 1e-45f, 1e-38f, 3.4e38f};
    Lcg lcg{42u};
    for (int i = 0; i < 20000; ++i) args.push_back(static_cast<float>(i) * 0.000314159f);  // 0 .. 2 pi
    for (int i = 0; i < 20000; ++i) args.push_back(8.0f * lcg.next());
    for (int i = 0; i < 20000; ++i) args.push_back(std::ldexp(std::fabs(lcg.next()) + 0.5f, (i % 140) - 130));
    for (int i = -400; i <= 400; ++i) args.push_back(static_cast<float>(i) * 0.5f);
    return args;
}

// The C runtime's double-precision functions the plug-ins call, on
// single-precision arguments. With `rounded` the result is rounded to single
// precision, as every plug-in does with it; otherwise the double is shown.
int printMath(bool rounded) {
    const std::vector<float> args = mathArguments();
    auto line = [rounded](const char* name, float x, float y, double r) {
        if (rounded)
            std::printf("%s %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "\n", name, std::bit_cast<uint32_t>(x),
                        std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(static_cast<float>(r)));
        else
            std::printf("%s %08" PRIx32 " %08" PRIx32 " %016" PRIx64 "\n", name, std::bit_cast<uint32_t>(x),
                        std::bit_cast<uint32_t>(y), std::bit_cast<uint64_t>(r));
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const float x = args[i];
        const float y = args[(i * 7919 + 13) % args.size()];
        const double xd = static_cast<double>(x), yd = static_cast<double>(y);
        // For huge arguments (seen at 3.4e38) MinGW-w64's sin and cos (x87,
        // statically linked) give other values than glibc, which reduces the
        // argument exactly; no plug-in passes an angle anywhere near that.
        if (std::fabs(x) <= 0x1p20f) {
            line("sin", x, 0.0f, std::sin(xd));
            line("cos", x, 0.0f, std::cos(xd));
        }
        line("atan2", x, y, std::atan2(xd, yd));
        line("log10", std::fabs(x), 0.0f, std::log10(std::fabs(xd)));
        const float exponent = x * 0.05f;  // dB to amplitude: 10^(x * 0.05)
        line("pow", 10.0f, exponent, std::pow(10.0, static_cast<double>(exponent)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--math") == 0) return printMath(true);
    if (argc == 2 && std::strcmp(argv[1], "--math-double") == 0) return printMath(false);
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--trace") == 0)) {
        std::fprintf(stderr, "usage: render_digest TOLV_LIB CORVEL_LIB [--trace NAME] | --math | --math-double\n");
        return 2;
    }
    const std::string trace = argc == 5 ? argv[4] : "";
    try {
        for (const char* path : {argv[1], argv[2]}) {
            Library library(path);
            // The file name without folder and suffix, the same on every platform.
            std::string name = library.path().substr(library.path().find_last_of("/\\") + 1);
            name = name.substr(0, name.find('.'));
            std::printf("%s: %zu plug-ins\n", name.c_str(), library.registry().size());
            for (const RegistryEntry& entry : library.registry()) {
                const RegistryEntry* wanted = trace.empty() ? &entry : library.find(trace);
                if (wanted == &entry) render(entry, library, trace);
            }
        }
    } catch (const HostError& e) {
        std::fprintf(stderr, "render_digest: %s\n", e.what());
        return 1;
    }
    return 0;
}
