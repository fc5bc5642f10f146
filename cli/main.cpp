// qfhost: drives the plug-in libraries from a shell.
//   qfhost list [--lib-dir DIR]   registry rows of both libraries
//   qfhost demo [--lib-dir DIR]   one block through every registered plug-in
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BiduleHost.h"

using namespace quillfen::host;

namespace {

std::string menuPathShown(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\t') out += " > ";
        else out.push_back(c);
    }
    return out;
}

std::vector<std::string> libraryPaths(const std::string& dir) {
    return {dir + "/Tolv2_1" QF_BUNDLE_SUFFIX, dir + "/Corvel4_6" QF_BUNDLE_SUFFIX};
}

int list(const std::string& dir) {
    for (const std::string& path : libraryPaths(dir)) {
        Library library(path);
        std::printf("%s: %zu plug-ins\n", path.c_str(), library.registry().size());
        for (const RegistryEntry& e : library.registry())
            std::printf("  %-28s %-18s %s\n", e.uniqueId.c_str(), e.registryName.c_str(), menuPathShown(e.menuPath).c_str());
    }
    return 0;
}

int demo(const std::string& dir) {
    for (const std::string& path : libraryPaths(dir)) {
        Library library(path);
        for (const RegistryEntry& e : library.registry()) {
            auto instance = library.create(e.uniqueId, makeHostInfo(512));
            const HostInfo& info = instance->hostInfo();
            using plogue::biduleSDK::PortKind;
            for (uint32_t p = 0; p < instance->count(PortKind::Audio, false); ++p)
                for (int32_t i = 0; i < info.blockSize; ++i) instance->audioIn(p)[i] = 0.5f * static_cast<float>(i % 7) / 7.0f;
            for (uint32_t p = 0; p < instance->count(PortKind::Magnitude, false); ++p)
                for (int32_t f = 0; f < info.frameCount; ++f)
                    for (int32_t b = 0; b < info.binCount; ++b) instance->magIn(p, f)[b] = 1.0f / static_cast<float>(b + 1);
            for (uint32_t p = 0; p < instance->count(PortKind::Frequency, false); ++p)
                for (int32_t f = 0; f < info.frameCount; ++f)
                    for (int32_t b = 0; b < info.binCount; ++b) instance->freqIn(p, f)[b] = 23.4375f * static_cast<float>(b);
            instance->process();
            instance->updateDisplay();
            std::printf("%-28s %u in / %u out, %zu parameters: one block processed\n", e.uniqueId.c_str(),
                        static_cast<unsigned>(instance->inputNames().size()),
                        static_cast<unsigned>(instance->outputNames().size()), instance->parameterOrder().size());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    std::string dir = QF_DEFAULT_BUNDLE_DIR;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--lib-dir") == 0) dir = argv[i + 1];
    try {
        if (command == "list") return list(dir);
        if (command == "demo") return demo(dir);
    } catch (const HostError& e) {
        std::fprintf(stderr, "qfhost: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: qfhost list|demo [--lib-dir DIR]\n");
    return 2;
}
