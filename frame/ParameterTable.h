// Parameter tables as data: a plug-in lists its records as rows and fills the
// host's ParameterInfo array from them, writing exactly the fields that each
// parameter type carries and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "BidulePlugin.h"

namespace plogue::biduleSDK {

struct ParamRow {
    int32_t id;
    const char* name;      // at most 127 bytes
    ParamType type;
    int32_t control;       // ControlCode
    int32_t hostFlagA;
    int32_t hostFlagB;
    double defaultValue;   // Real: the default; List: the default item index
    int32_t itemCount;     // List only
    const char* units;     // Real only
    int32_t displayCode;   // Real only
    double minValue;       // Real only
    double maxValue;       // Real only
    // Integer only: also write 0 to defaultIndex and itemCount.
    bool integerWritesDefaults = false;
};

// A row for each type, so that tables read like the parameter tables they
// come from.
constexpr ParamRow realParam(int32_t id, const char* name, int32_t control, int32_t flagA, int32_t flagB,
                             double defaultValue, const char* units, int32_t displayCode, double minValue,
                             double maxValue) {
    return {id, name, Real, control, flagA, flagB, defaultValue, 0, units, displayCode, minValue, maxValue};
}
constexpr ParamRow textParam(int32_t id, const char* name, int32_t control, int32_t flagA, int32_t flagB) {
    return {id, name, Text, control, flagA, flagB, 0.0, 0, nullptr, 0, 0.0, 0.0};
}
constexpr ParamRow integerParam(int32_t id, const char* name, int32_t control, int32_t flagA, int32_t flagB,
                                bool writesDefaults = false) {
    return {id, name, Integer, control, flagA, flagB, 0.0, 0, nullptr, 0, 0.0, 0.0, writesDefaults};
}
constexpr ParamRow listParam(int32_t id, const char* name, int32_t control, int32_t flagA, int32_t flagB,
                             int32_t defaultIndex, int32_t itemCount) {
    return {id, name, List, control, flagA, flagB, static_cast<double>(defaultIndex), itemCount, nullptr, 0, 0.0, 0.0};
}

// Fills infos[0 .. count) from rows[0 .. count), in row order.
void fillParameterRecords(ParameterInfo* infos, const ParamRow* rows, std::size_t count);

template <std::size_t N>
void fillParameterRecords(ParameterInfo* infos, const ParamRow (&rows)[N]) {
    fillParameterRecords(infos, rows, N);
}

// Appends each text in order (port names, list items).
inline void appendTexts(TextList& list, std::initializer_list<const char*> texts) {
    for (const char* text : texts) list.emplace_back(text);
}

}  // namespace plogue::biduleSDK
