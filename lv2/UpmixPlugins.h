// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-ins of an upmix graph inside the LV2 bundle: the catalogue's
// compiled-in classes, each driven by a PluginHost (no lock, no allocation
// once set up), set by label as qfhost's --set sets them.
#pragma once

#include "GraphPlugin.h"

namespace quillfen::lv2 {

class CataloguePlugins final : public cli::GraphPlugins {
public:
    std::unique_ptr<cli::GraphPlugin> make(const std::string& plugin,
                                           const plogue::biduleSDK::HostInfo& info) const override;
};

}  // namespace quillfen::lv2
