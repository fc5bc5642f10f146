// Compiled-in registry of one library and the four C exports built on it.
// A bundle writes one table of RegistryRow and one BIDULE_DEFINE_EXPORTS line.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "BidulePlugin.h"

// One reverse-domain prefix for every class of both libraries.
#define QUILLFEN_ID_PREFIX "com.quillfen"
#define QUILLFEN_UNIQUE_ID(className) QUILLFEN_ID_PREFIX "." className

#if defined(_WIN32)
#define BIDULE_EXPORT extern "C" __declspec(dllexport)
#else
#define BIDULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace quillfen {

using PluginFactory = plogue::biduleSDK::BidulePlugin* (*)(plogue::biduleSDK::HostCallback* host);

template <class Plugin>
plogue::biduleSDK::BidulePlugin* makePlugin(plogue::biduleSDK::HostCallback* host) {
    return new Plugin(host);
}

// One row: the texts of the class's BiduleInfo and how to make an instance.
struct RegistryRow {
    std::string_view uniqueId;  // QUILLFEN_UNIQUE_ID("ClassName")
    std::string_view registryName;
    std::string_view menuPath;  // levels separated by '\t'
    PluginFactory create;
};

// True when every text of every row fits its 512-byte field with its NUL;
// bundles check their table with it at compile time.
template <class Rows>
constexpr bool registryTextsFit(const Rows& rows) {
    for (const RegistryRow& row : rows) {
        using plogue::biduleSDK::kRegistryTextSize;
        if (row.uniqueId.size() >= kRegistryTextSize || row.registryName.size() >= kRegistryTextSize ||
            row.menuPath.size() >= kRegistryTextSize)
            return false;
    }
    return true;
}

// The behaviour of the exports, shared by both libraries.
int32_t registryFill(const RegistryRow* rows, int32_t count, int32_t index, plogue::biduleSDK::BiduleInfo* info);
plogue::biduleSDK::PluginHandle* registryNewInstance(const RegistryRow* rows, int32_t count, const char* uniqueId,
                                                     plogue::biduleSDK::HostCallback* host);
void registryDeleteInstance(plogue::biduleSDK::PluginHandle* handle);

}  // namespace quillfen

// Defines getNumBidules, fillBiduleInfo, newInstance and deleteInstance over
// a table `rows` of RegistryRow (a std::array). These four are the only
// visible symbols of a library. No exception leaves them: an allocation failure yields null.
#define BIDULE_DEFINE_EXPORTS(rows)                                                                         \
    static_assert(::quillfen::registryTextsFit(rows), "registry text too long");                            \
    BIDULE_EXPORT int32_t getNumBidules() { return static_cast<int32_t>(std::size(rows)); }                 \
    BIDULE_EXPORT int32_t fillBiduleInfo(int32_t index, ::plogue::biduleSDK::BiduleInfo* info) {            \
        return ::quillfen::registryFill(std::data(rows), getNumBidules(), index, info);                     \
    }                                                                                                       \
    BIDULE_EXPORT ::plogue::biduleSDK::PluginHandle* newInstance(const char* uniqueId,                      \
                                                                 ::plogue::biduleSDK::HostCallback* host) { \
        return ::quillfen::registryNewInstance(std::data(rows), getNumBidules(), uniqueId, host);           \
    }                                                                                                       \
    BIDULE_EXPORT void deleteInstance(::plogue::biduleSDK::PluginHandle* handle) {                          \
        ::quillfen::registryDeleteInstance(handle);                                                         \
    }
