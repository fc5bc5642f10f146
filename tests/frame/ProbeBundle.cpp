// SPDX-License-Identifier: GPL-3.0-or-later
// A test-only plug-in library whose two classes exercise the base behaviours
// of the frame and the host layer before (and besides) the real plug-ins.
#include <array>
#include <string>

#include "BidulePlugin.h"
#include "Description.h"
#include "ProbePlugin.h"
#include "Registry.h"

namespace qftest {

using namespace plogue::biduleSDK;
using quillfen::makePlugin;
using quillfen::RegistryRow;

// Declares no audio inputs but names two through the audio list, so that the
// host sees "L", "R", then the frequency input's name.
class FrameProbe : public BidulePlugin {
public:
    explicit FrameProbe(HostCallback* host) : BidulePlugin(host) {
        audioOutCount = 2;
        freqInCount = 1;
        magInCount = 2;
        magOutCount = 1;
        parameterCount = 5;
    }

    bool init() override {
        setParamText(2, "\nprobe.example");
        setParamEnabled(1, false);
        return true;
    }

    // id 0 List "Choice" (3 items), 1 Integer "Count", 2 Text "Note",
    // 3 Real "Gain", 4 Text "Echo" (written by the plug-in).
    void fillParameterInfos(ParameterInfo* infos) override {
        static constexpr const char* kChoiceItems[] = {"First", "", "Third"};
        // One row per parameter, kept as written.
        // clang-format off
        static constexpr quillfen::Parameter kParams[] = {
            quillfen::real(3, "Gain\n(dB)", ControlGain, "dB", {.min = -20.0, .max = 6.0, .defaultValue = -6.0}, 1),
            quillfen::list(0, "Choice", kChoiceItems, 1),
            quillfen::textField(2, "Note"),
            quillfen::statusSwitch(1, "Count"),
            quillfen::display(4, "Echo"),
        };
        // clang-format on
        quillfen::fillParameterRecords(infos, kParams);
    }

    void getListItems(int32_t id, TextList& items) override {
        if (id == 0) items.insert(items.end(), {"First", "", "Third"});
    }

    // Every change is read back and echoed, so the host layer's answers can
    // be checked from the outside.
    void parameterChanged(int32_t id) override {
        switch (id) {
            case 0: getParamInt(0, choice); break;
            case 1: {
                getParamInt(1, count);
                // Sends a text of `count` bytes: lets a test push past the limit.
                // Capped at 1 MiB, so that a fuzzed count cannot ask for gigabytes.
                const int32_t length = count > 0 ? (count < (1 << 20) ? count : (1 << 20)) : 0;
                setParamText(4, std::string(static_cast<std::size_t>(length), 'x'));
                break;
            }
            case 2: {
                std::string note;
                getParamText(2, note);
                setParamText(4, note);
                break;
            }
            case 3: getParamReal(3, gain); break;
            default: break;
        }
    }

    void audioInNames(TextList& names) override { names.insert(names.end(), {"L", "R"}); }
    void freqInNames(TextList& names) override { names.push_back("F"); }
    void magInNames(TextList& names) override { names.insert(names.end(), {"ML", "MR"}); }
    void audioOutNames(TextList& names) override {
        names.push_back("Out one");
        names.push_back(std::string(200, 'n'));  // longer than a slot: cut to 127
    }
    void magOutNames(TextList& names) override { names.push_back("Sum"); }

    // audio out p = gain * (i + p); magnitude out = sum of the two inputs.
    // Audio and spectral ports in one call, which neither narrow entry
    // (AudioPlugin.h, SpectralPlugin.h) spans: so this probe of the frame
    // itself takes the host's slot as the host calls it.
    void process(float**, float** audioOut, void*, void*, float***, float***, float*** magIn, float*** magOut, void*,
                 void*) override {
        for (int32_t i = 0; i < hostInfo.blockSize; ++i) {
            for (uint32_t p = 0; p < audioOutCount; ++p)
                audioOut[p][i] = static_cast<float>(gain) * static_cast<float>(i + static_cast<int32_t>(p));
        }
        for (int32_t f = 0; f < hostInfo.frameCount; ++f)
            for (int32_t b = 0; b < hostInfo.binCount; ++b) magOut[0][f][b] = magIn[0][f][b] + magIn[1][f][b];
    }

private:
    int32_t choice = 0;
    int32_t count = 0;
    double gain = 0.0;
};

// Six audio inputs and nothing else, with the base name operations.
class PlainProbe : public AudioOnlyProbe {
public:
    explicit PlainProbe(HostCallback* host) : AudioOnlyProbe(host, 6, 1) {}
    void processAudio(const float* const* in, float* const* out, int32_t frames) override {
        for (int32_t i = 0; i < frames; ++i) out[0][i] = in[5][i];
    }
};

constexpr std::array kRows{
    RegistryRow{QUILLFEN_UNIQUE_ID("test.FrameProbe"), "Frame Probe", "Test\tFrame Probe", &makePlugin<FrameProbe>},
    RegistryRow{QUILLFEN_UNIQUE_ID("test.PlainProbe"), "Plain Probe", "Test\tSub\tPlain Probe",
                &makePlugin<PlainProbe>},
};

}  // namespace qftest

BIDULE_DEFINE_EXPORTS(qftest::kRows)
