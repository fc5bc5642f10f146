// Writes the Turtle files of the LV2 bundle at build time.
//
// Usage: qf_lv2_turtle BUNDLE_DIR BINARY LIBRARY...
//
// Reads the registry of every built plug-in library through our host layer,
// sets up an instance of each class the bundle carries exactly as the
// adapter does, and writes manifest.ttl and CLASS.ttl from its plan. Fails
// when a registry holds a class the bundle neither carries nor leaves out on
// purpose, so a new plug-in cannot go missing silently.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "BiduleHost.h"
#include "Plan.h"
#include "PluginHost.h"
#include "Turtle.h"

namespace {

using namespace quillfen::lv2;

void write(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error(temporary.string() + ": cannot write");
    }
    std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " BUNDLE_DIR BINARY LIBRARY...\n";
        return 2;
    }
    try {
        const std::filesystem::path bundle = argv[1];
        const std::string binary = argv[2];
        // The leveller needs texts kept between two playbacks; see the README.
        const std::set<std::string> leftOut = {QUILLFEN_UNIQUE_ID("TOLV2_1")};
        std::vector<Described> plugins;
        std::vector<std::string_view> classes;
        std::set<std::string> registered;
        for (int a = 3; a < argc; ++a) {
            quillfen::host::Library library(argv[a]);
            for (const quillfen::host::RegistryEntry& row : library.registry()) {
                registered.insert(row.uniqueId);
                if (leftOut.count(row.uniqueId)) continue;
                const CatalogueEntry* entry = findEntry(row.uniqueId);
                if (entry == nullptr)
                    throw std::runtime_error(row.uniqueId + " of " + argv[a] + " is not in the LV2 catalogue");
                PluginHost host(*entry, quillfen::host::makeHostInfo(512, 48000.0));
                plugins.push_back({makePlan(host), row.registryName});
                classes.push_back(entry->lv2Class);
            }
        }
        for (const CatalogueEntry& e : catalogue()) {
            if (!registered.count(std::string(e.uniqueId)))
                throw std::runtime_error(std::string(e.uniqueId) + " is in no library's registry");
        }
        std::filesystem::create_directories(bundle);
        for (std::size_t i = 0; i < plugins.size(); ++i)
            write(bundle / (plugins[i].plan.className + ".ttl"), pluginTurtle(plugins[i], classes[i]));
        write(bundle / "manifest.ttl", manifestTurtle(plugins, binary));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
}
