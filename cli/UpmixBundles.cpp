// SPDX-License-Identifier: GPL-3.0-or-later
// qfhost's upmix graph: its plug-ins come from the loaded libraries, each an
// Instance of our host layer, set as --set sets it.
#include <memory>

#include "Plugins.h"
#include "UpmixGraph.h"

namespace quillfen::cli {

namespace {

using plogue::biduleSDK::PortKind;

// Adapts the loaded libraries to the two interfaces the graph is written against. UpmixGraph's
// constructor asks BundlePlugins for one plug-in per graph node; that looks the name up in the
// Bundles and wraps the new Instance in a BundlePlugin, which passes each call on to it. The two
// constructors at the end supply this factory.
class BundlePlugin final : public GraphPlugin {
public:
    explicit BundlePlugin(std::unique_ptr<Instance> instance) : instance_(std::move(instance)) {}
    std::string name() const override { return className(instance_->uniqueId()); }
    uint32_t count(PortKind kind, bool output) const override { return instance_->count(kind, output); }
    std::vector<std::string> inputNamesOf(PortKind kind) const override { return instance_->inputNamesOf(kind); }
    std::vector<std::string> outputNamesOf(PortKind kind) const override { return instance_->outputNamesOf(kind); }
    void apply(const std::string& setting) override { applySetting(*instance_, setting); }
    float* freqIn(uint32_t port) override { return instance_->freqIn(port, 0); }
    float* magIn(uint32_t port) override { return instance_->magIn(port, 0); }
    const float* magOut(uint32_t port) override { return instance_->magOut(port, 0); }
    void process() override { instance_->process(); }

private:
    std::unique_ptr<Instance> instance_;
};

class BundlePlugins final : public GraphPlugins {
public:
    explicit BundlePlugins(Bundles& bundles) : bundles_(bundles) {}
    std::unique_ptr<GraphPlugin> make(const std::string& plugin, const host::HostInfo& info) const override {
        const Bundles::Found found = bundles_.plugin(plugin);
        return std::make_unique<BundlePlugin>(found.library->create(found.entry->uniqueId, info));
    }

private:
    // Held by reference, so the Bundles must outlive the factory.
    Bundles& bundles_;
};

}  // namespace

UpmixGraph::UpmixGraph(Bundles& bundles, const presets::Preset& preset, double sampleRate)
    : UpmixGraph(bundles, preset, sampleRate, UpmixStages::of(preset)) {}

// The temporary factory lives until the delegated constructor returns. That is long enough,
// because the graph keeps the plug-ins it was given and not the factory.
UpmixGraph::UpmixGraph(Bundles& bundles, const presets::Preset& preset, double sampleRate, const UpmixStages& stages)
    : UpmixGraph(BundlePlugins(bundles), preset, sampleRate, stages) {}

}  // namespace quillfen::cli
