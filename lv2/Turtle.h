// The Turtle description of the bundle: manifest.ttl and one file per
// plug-in, written from the plans.
#pragma once

#include <string>
#include <vector>

#include "Plan.h"

namespace quillfen::lv2 {

struct Described {
    Plan plan;
    std::string name;      // doap:name: the registry name
    std::string lv2Class;  // plug-in class in the lv2: vocabulary, e.g. "AnalyserPlugin"
};

std::string manifestTurtle(const std::vector<Described>& plugins, const std::string& binary);
std::string pluginTurtle(const Described& plugin);

}  // namespace quillfen::lv2
