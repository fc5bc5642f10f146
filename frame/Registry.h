// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled-in registry of one library and the four C exports built on it.
// A library writes its table of RegistryRow once (bundles/<Library>/
// <Library>Registry.h); its Bundle.cpp is one BIDULE_DEFINE_EXPORTS line over
// it, and the LV2 bundle, qfhost and the tests read the same table.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "BidulePlugin.h"
#include "Description.h"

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

// One row: the texts of the class's BiduleInfo, how to make an instance, what
// the class declares, and whether the LV2 bundle carries it. The exports read
// the texts and the factory only.
struct RegistryRow {
    std::string_view uniqueId;  // QUILLFEN_UNIQUE_ID("ClassName")
    std::string_view registryName;
    std::string_view menuPath;  // levels separated by '\t'
    PluginFactory create;
    // The class's ports and parameters, for readers that make no instance
    // (the tests); null for a class without a description.
    const Description* description = nullptr;
    // The plug-in class of the lv2: vocabulary the LV2 bundle carries it as
    // ("AnalyserPlugin", "SpectralPlugin", ...); empty: left out of the bundle.
    std::string_view lv2Class = {};
};

// A library's compiled-in registry: the name it goes by and its rows in
// registry index order.
struct LibraryTable {
    std::string_view displayName;  // "Corvel 4.6"
    std::span<const RegistryRow> rows;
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
