// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpmixPlugins.h"

#include <cerrno>
#include <cstdlib>

#include "BiduleHost.h"
#include "Errors.h"
#include "Lowercase.h"
#include "PluginHost.h"

namespace quillfen::lv2 {

namespace {

using cli::UsageError;
using namespace plogue::biduleSDK;

// A whole text as a number; false for anything else.
bool parseNumber(const std::string& text, double& value) {
    // Needed because strtod converts nothing from an empty text and leaves end at its start, which
    // is also its end, so the test below would accept it.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an earlier failure
    // would otherwise be read as this one's.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "1.5x" stops at the x and fails.
    return errno == 0 && end == text.c_str() + text.size();
}

// Adapts a PluginHost to the interface the upmix graph drives. The object owns the host and the
// spectral frames; a caller fills the frames behind freqIn() and magIn(), calls process(), then
// reads magOut(). The port arguments index the frames unchecked, so they must stay below count()
// for that kind.
class HostedPlugin final : public cli::GraphPlugin {
public:
    HostedPlugin(const CatalogueEntry& entry, const HostInfo& info) : host_(entry, info) {
        // A real FFT of N samples has N / 2 + 1 distinct bins: 1025 for a size of 2048.
        const auto bins = static_cast<std::size_t>(info.fftSize / 2 + 1);
        freqIn_.shape(host_.count(PortKind::Frequency, false), bins);
        freqOut_.shape(host_.count(PortKind::Frequency, true), bins);
        magIn_.shape(host_.count(PortKind::Magnitude, false), bins);
        magOut_.shape(host_.count(PortKind::Magnitude, true), bins);
    }

    std::string name() const override { return std::string(className(host_.entry().uniqueId)); }
    uint32_t count(PortKind kind, bool output) const override { return host_.count(kind, output); }
    std::vector<std::string> inputNamesOf(PortKind kind) const override { return host_.inputNamesOf(kind); }
    std::vector<std::string> outputNamesOf(PortKind kind) const override { return host_.outputNamesOf(kind); }
    void apply(const std::string& setting) override;
    float* freqIn(uint32_t port) override { return freqIn_.frames[port]; }
    float* magIn(uint32_t port) override { return magIn_.frames[port]; }
    const float* magOut(uint32_t port) override { return magOut_.frames[port]; }
    void process() override {
        // The first two arguments are null because this class keeps frequency and magnitude frames
        // only. The frequency outputs are passed too, though no accessor hands them out.
        host_.process(nullptr, nullptr, freqIn_.ports.data(), freqOut_.ports.data(), magIn_.ports.data(),
                      magOut_.ports.data());
    }

private:
    int find(const std::string& label) const;

    PluginHost host_;
    SpectralFrames freqIn_, freqOut_, magIn_, magOut_;
};

int HostedPlugin::find(const std::string& label) const {
    // The wanted label is normalised and lowercased, the stored ones only lowercased. The first
    // match wins, and a miss throws, so callers always get a valid index.
    const std::string wanted = cli::lower(host::normalizeLabel(label));
    for (std::size_t i = 0; i < host_.parameters().size(); ++i)
        if (cli::lower(host_.parameters()[i].label) == wanted) return static_cast<int>(i);
    throw UsageError(name() + " has no parameter '" + label + "'");
}

// A label and a number within the range (Real), an integer (Integer, a
// switch 0 or 1), or an item's text in any case or its index (List).
void HostedPlugin::apply(const std::string& setting) {
    // Splits at the first '=', so the value may itself contain one: "A=b=c" sets A to "b=c".
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos) throw UsageError("'" + setting + "': expected NAME=VALUE");
    const std::string value = setting.substr(eq + 1);
    const int index = find(setting.substr(0, eq));
    const StoredParameter& p = host_.parameter(index);
    double number = 0.0;
    const bool isNumber = parseNumber(value, number);
    const std::string what = "parameter \"" + p.label + "\": '" + value + "' ";
    // Both ends of the range are allowed.
    if (p.info.type == Real) {
        if (!isNumber || number < p.info.minValue || number > p.info.maxValue)
            throw UsageError(what + "is not a number within its range");
        host_.storeReal(index, number);
    } else if (p.info.type == List) {
        // Item texts go before indices: if the first item reads "2", the value "2" selects item 0.
        // There is no early exit, so among items with equal text the last one wins.
        int item = -1;
        for (std::size_t i = 0; i < p.items.size(); ++i)
            if (cli::lower(p.items[i]) == cli::lower(value)) item = static_cast<int>(i);
        // The bounds are tested before the conversion to int, which is undefined for a double that
        // does not fit. With three items "2" picks the last, while "3" and "1.5" are refused.
        if (item < 0 && isNumber && number >= 0 && number < static_cast<double>(p.items.size()) &&
            number == static_cast<int>(number))
            item = static_cast<int>(number);
        if (item < 0) throw UsageError(what + "is not one of its items");
        host_.storeInt(index, item);
    } else if (p.info.type == Integer && isNumber && number == static_cast<int32_t>(number) &&
               (p.info.control != ControlSwitch || number == 0 || number == 1)) {
        host_.storeInt(index, static_cast<int32_t>(number));
    } else {
        // Reached by the other parameter types, and by an Integer whose value is no whole number,
        // such as "0.5", or a switch given 2.
        throw UsageError(what + "cannot be set here");
    }
    // Each refusal above throws, so the host is notified only after a value has been stored.
    host_.notify(index);
}

}  // namespace

// Searches the catalogue twice, so that an exact class name or unique id beats an earlier entry
// whose name differs only in case.
std::unique_ptr<cli::GraphPlugin> CataloguePlugins::make(const std::string& plugin, const HostInfo& info) const {
    for (const CatalogueEntry& e : catalogue())
        if (className(e.uniqueId) == plugin || e.uniqueId == plugin) return std::make_unique<HostedPlugin>(e, info);
    // The second pass ignores case but compares class names only; a unique id has to be spelled
    // exactly.
    for (const CatalogueEntry& e : catalogue())
        if (cli::lower(std::string(className(e.uniqueId))) == cli::lower(plugin))
            return std::make_unique<HostedPlugin>(e, info);
    throw UsageError("no plug-in of the bundle is named \"" + plugin + "\"");
}

}  // namespace quillfen::lv2
