// SPDX-License-Identifier: GPL-3.0-or-later
// Checks that every plug-in test makes the same way: the registry row, the
// parameter records as a host receives them (values of the fields the type
// carries, untouched guard bytes everywhere else), the host calls of one
// dispatcher operation, and a result against a figure printed to a number of
// decimals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace qftest {

// The registry row of `className`: its name, its menu path (tabs between the
// levels), and a unique id that ends in "." and the class name.
inline void expectRegistryRow(const quillfen::host::Library& library, const std::string& className,
                              const std::string& registryName, const std::string& menuPath) {
    const auto* row = library.find(className);
    ASSERT_NE(row, nullptr) << className;
    EXPECT_EQ(row->registryName, registryName);
    EXPECT_EQ(row->menuPath, menuPath);
    const std::size_t dot = row->uniqueId.rfind('.');
    ASSERT_NE(dot, std::string::npos) << row->uniqueId;
    EXPECT_EQ(row->uniqueId.substr(dot), "." + className);
}

// One expected ParameterInfo; the fields a type does not carry are ignored.
struct ExpectedRecord {
    int32_t id;
    const char* name;
    int32_t type;
    int32_t control;
    int32_t hostFlagA;
    int32_t hostFlagB;
    double defaultValue = 0.0;     // Real: default; List: default index
    int32_t itemCount = 0;         // List
    const char* units = "";        // Real
    int32_t displayCode = 0;       // Real
    double minValue = 0.0;         // Real
    double maxValue = 0.0;         // Real
    bool integerDefaults = false;  // Integer: also writes 0 to defaultIndex and itemCount
};

// Asks for the records exactly as the host does (count first, then an array of
// that many records prefilled with `guard`) through the raw dispatcher.
inline std::vector<plogue::biduleSDK::ParameterInfo> exchangeRecords(quillfen::host::Instance& instance,
                                                                     unsigned char guard) {
    using namespace plogue::biduleSDK;
    int32_t count = -1;
    instance.dispatch(ExchangeParameterInfos, nullptr, &count);
    std::vector<ParameterInfo> infos(count > 0 ? static_cast<std::size_t>(count) : 0);
    std::memset(infos.data(), guard, infos.size() * sizeof(ParameterInfo));
    int32_t again = count;
    instance.dispatch(ExchangeParameterInfos, infos.data(), &again);
    EXPECT_EQ(again, count);
    return infos;
}

// Every byte of [from, to) of `record` still holds `guard`.
inline void expectGuard(const plogue::biduleSDK::ParameterInfo& record, std::size_t from, std::size_t to,
                        unsigned char guard, const std::string& what) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != guard) {
            ADD_FAILURE() << what << ": byte " << i << " was written";
            return;
        }
    }
}

// A text field holds `text` and its NUL, and nothing after them was written.
inline void expectSlotText(const plogue::biduleSDK::ParameterInfo& record, const char* field, std::size_t size,
                           const char* text, unsigned char guard, const std::string& what) {
    const std::size_t length = std::strlen(text);
    ASSERT_LT(length, size);
    EXPECT_EQ(std::string(field, length), text) << what;
    EXPECT_EQ(field[length], '\0') << what;
    const std::size_t offset = static_cast<std::size_t>(field - reinterpret_cast<const char*>(&record));
    expectGuard(record, offset + length + 1, offset + size, guard, what + " (after the text)");
}

inline void expectRecords(const std::vector<plogue::biduleSDK::ParameterInfo>& records,
                          const std::vector<ExpectedRecord>& expected, unsigned char guard) {
    using namespace plogue::biduleSDK;
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        const ParameterInfo& got = records[r];
        const ExpectedRecord& want = expected[r];
        const std::string what = "record " + std::to_string(r) + " (id " + std::to_string(want.id) + ")";
        EXPECT_EQ(got.id, want.id) << what;
        expectSlotText(got, got.name, sizeof got.name, want.name, guard, what + " name");
        EXPECT_EQ(got.type, want.type) << what;
        EXPECT_EQ(got.control, want.control) << what;
        EXPECT_EQ(got.hostFlagA, want.hostFlagA) << what;
        EXPECT_EQ(got.hostFlagB, want.hostFlagB) << what;
        expectGuard(got, offsetof(ParameterInfo, padding0), offsetof(ParameterInfo, defaultValue), guard,
                    what + " padding");
        switch (want.type) {
            case Real:
                EXPECT_EQ(got.defaultValue, want.defaultValue) << what;
                expectSlotText(got, got.units, sizeof got.units, want.units, guard, what + " units");
                EXPECT_EQ(got.displayCode, want.displayCode) << what;
                expectGuard(got, offsetof(ParameterInfo, padding1), offsetof(ParameterInfo, minValue), guard,
                            what + " padding");
                EXPECT_EQ(got.minValue, want.minValue) << what;
                EXPECT_EQ(got.maxValue, want.maxValue) << what;
                EXPECT_EQ(got.realReserved, 0) << what;
                expectGuard(got, offsetof(ParameterInfo, hostReserved), sizeof(ParameterInfo), guard,
                            what + " host part");
                break;
            case List:
                EXPECT_EQ(got.defaultIndex, static_cast<int32_t>(want.defaultValue)) << what;
                EXPECT_EQ(got.itemCount, want.itemCount) << what;
                expectGuard(got, offsetof(ParameterInfo, units), sizeof(ParameterInfo), guard,
                            what + " beyond itemCount");
                break;
            case Integer:
                if (want.integerDefaults) {
                    EXPECT_EQ(got.defaultIndex, 0) << what;
                    EXPECT_EQ(got.itemCount, 0) << what;
                    expectGuard(got, offsetof(ParameterInfo, units), sizeof(ParameterInfo), guard,
                                what + " beyond itemCount");
                    break;
                }
                [[fallthrough]];
            default:  // Text, and Integer without defaults: nothing after the flags
                expectGuard(got, offsetof(ParameterInfo, padding0), sizeof(ParameterInfo), guard,
                            what + " beyond the flags");
                break;
        }
    }
}

// The host calls a plug-in makes during `action`, from the host layer's log.
template <class Action>
std::vector<quillfen::host::HostCall> hostCallsDuring(quillfen::host::Instance& instance, Action&& action) {
    instance.takeLog();
    instance.setLogging(true);
    action();
    instance.setLogging(false);
    return instance.takeLog();
}

// A host call as a test writes it down: opcode, id, and the int or text value.
struct ExpectedCall {
    int32_t opcode;
    int32_t id;
    int32_t integer = 0;
    std::string text;
};

inline void expectCalls(const std::vector<quillfen::host::HostCall>& got, const std::vector<ExpectedCall>& want,
                        const std::string& what) {
    using namespace plogue::biduleSDK;
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].opcode, want[i].opcode) << what << ", call " << i;
        EXPECT_EQ(got[i].id, want[i].id) << what << ", call " << i;
        if (want[i].opcode == SetParamText) {
            EXPECT_EQ(got[i].text, want[i].text) << what << ", call " << i;
        }
        if (want[i].opcode == SetParamInt || want[i].opcode == SetParamEnabled) {
            EXPECT_EQ(got[i].integer, want[i].integer) << what << ", call " << i;
        }
    }
}

// |actual - printed| within half a unit of the last printed digit.
inline void expectFigure(float actual, double printed, int decimals, const std::string& what) {
    const double tolerance = 0.5 * std::pow(10.0, -decimals) + 1e-7 * std::fabs(printed);
    EXPECT_NEAR(actual, printed, tolerance) << what;
}

}  // namespace qftest
