// The Turtle description of the bundle: manifest.ttl and one file per
// plug-in, written from the plans.
#pragma once

#include <string>
#include <vector>

#include "Plan.h"

namespace quillfen::lv2 {

// Who makes the bundle, under which licence, and its version: the same for
// every plug-in.
struct Release {
    std::string license;     // doap:license, a licence URI
    std::string maintainer;  // foaf:name of the doap:maintainer
    std::string homepage;    // foaf:homepage of the doap:maintainer
    int minorVersion = 0;    // lv2:minorVersion: even and not 0 for a release
    int microVersion = 0;    // lv2:microVersion
};

struct Described {
    Plan plan;
    std::string name;      // doap:name: the registry name
    std::string lv2Class;  // plug-in class in the lv2: vocabulary, e.g. "AnalyserPlugin"
    std::string comment;   // rdfs:comment: what the plug-in does, or empty
    Release release;
};

std::string manifestTurtle(const std::vector<Described>& plugins, const std::string& binary);
std::string pluginTurtle(const Described& plugin);

}  // namespace quillfen::lv2
