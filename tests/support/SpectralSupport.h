// Helpers for the tests of the spectral plug-ins: parameter records checked
// field by field against a guard pattern, caller-owned spectral buffers with
// guard elements, and a bare host that drives an instance without reporting
// any parameter change.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BiduleHost.h"
#include "TestSupport.h"

namespace qftest {

using plogue::biduleSDK::ParameterInfo;

// A record as the plug-in must write it. `kind` decides which fields are
// written; all others must keep the host's bytes.
struct ExpectedRecord {
    enum Kind { Real, Text, List, IntegerWithDefaults, IntegerPlain };
    Kind kind;
    int32_t id;
    std::string name;
    int32_t control;
    int32_t flagA;
    int32_t flagB;
    double defaultValue = 0.0;  // Real; List: the default index
    int32_t itemCount = 0;      // List
    std::string units;          // Real
    int32_t displayCode = 0;    // Real
    double minValue = 0.0;      // Real
    double maxValue = 0.0;      // Real
};

inline ExpectedRecord record(ExpectedRecord::Kind kind, int32_t id, std::string name, int32_t control, int32_t flagA,
                             int32_t flagB) {
    ExpectedRecord e{};
    e.kind = kind;
    e.id = id;
    e.name = std::move(name);
    e.control = control;
    e.flagA = flagA;
    e.flagB = flagB;
    return e;
}
// A continuous control (code 1, flags 1 and 1).
inline ExpectedRecord realRecord(int32_t id, std::string name, double def, std::string units, int32_t displayCode,
                                 double lo, double hi) {
    ExpectedRecord e = record(ExpectedRecord::Real, id, std::move(name), 1, 1, 1);
    e.defaultValue = def;
    e.units = std::move(units);
    e.displayCode = displayCode;
    e.minValue = lo;
    e.maxValue = hi;
    return e;
}
// A read-only display (code 8, flags 0 and 0).
inline ExpectedRecord textRecord(int32_t id, std::string name) {
    return record(ExpectedRecord::Text, id, std::move(name), 8, 0, 0);
}
// A selector (code 3, flags 1 and 1) with default item 0.
inline ExpectedRecord listRecord(int32_t id, std::string name, int32_t itemCount) {
    ExpectedRecord e = record(ExpectedRecord::List, id, std::move(name), 3, 1, 1);
    e.itemCount = itemCount;
    return e;
}
// An on/off switch (code 2, flags 1 and 1) that also writes 0 to defaultIndex and itemCount.
inline ExpectedRecord switchRecord(int32_t id, std::string name) {
    return record(ExpectedRecord::IntegerWithDefaults, id, std::move(name), 2, 1, 1);
}

// A host call as the log holds it.
inline quillfen::host::HostCall hostCall(int32_t opcode, int32_t id, double real = 0.0, int32_t integer = 0) {
    quillfen::host::HostCall call;
    call.opcode = opcode;
    call.id = id;
    call.real = real;
    call.integer = integer;
    return call;
}

inline constexpr unsigned char kRecordGuard = 0xA5;

// True when bytes [from, to) of the record still hold the guard.
inline bool guardIntact(const ParameterInfo& info, std::size_t from, std::size_t to) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    for (std::size_t i = from; i < to; ++i)
        if (bytes[i] != kRecordGuard) return false;
    return true;
}

// A text slot holds `text`, its NUL, and the guard after it.
inline void expectSlot(const ParameterInfo& info, std::size_t offset, const std::string& text, const char* what) {
    const char* slot = reinterpret_cast<const char*>(&info) + offset;
    EXPECT_EQ(std::string(slot, strnlen(slot, 128)), text) << what;
    EXPECT_EQ(slot[text.size()], '\0') << what;
    EXPECT_TRUE(guardIntact(info, offset + text.size() + 1, offset + 128)) << what << ": bytes after the NUL written";
}

// Asks for the records as the host does (count first, then a guarded array)
// and checks every record, written and unwritten fields alike, in order.
inline void expectRecords(quillfen::host::Instance& instance, const std::vector<ExpectedRecord>& expected) {
    using plogue::biduleSDK::ExchangeParameterInfos;
    int32_t count = -1;
    instance.dispatch(ExchangeParameterInfos, nullptr, &count);
    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));

    // A wrong count writes nothing.
    std::vector<ParameterInfo> infos(expected.size() + 1);
    std::memset(infos.data(), kRecordGuard, infos.size() * sizeof(ParameterInfo));
    int32_t wrong = count + 1;
    instance.dispatch(ExchangeParameterInfos, infos.data(), &wrong);
    EXPECT_EQ(wrong, count + 1);
    for (const ParameterInfo& info : infos) EXPECT_TRUE(guardIntact(info, 0, sizeof info));

    int32_t asked = count;
    instance.dispatch(ExchangeParameterInfos, infos.data(), &asked);
    EXPECT_EQ(asked, count);
    EXPECT_TRUE(guardIntact(infos.back(), 0, sizeof(ParameterInfo))) << "a record beyond the count was written";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedRecord& e = expected[i];
        const ParameterInfo& info = infos[i];
        SCOPED_TRACE("record " + std::to_string(i) + " (id " + std::to_string(e.id) + ")");
        EXPECT_EQ(info.id, e.id);
        expectSlot(info, offsetof(ParameterInfo, name), e.name, "name");
        EXPECT_EQ(info.control, e.control);
        EXPECT_EQ(info.hostFlagA, e.flagA);
        EXPECT_EQ(info.hostFlagB, e.flagB);
        EXPECT_TRUE(guardIntact(info, 148, 152)) << "padding after the flags written";
        switch (e.kind) {
            case ExpectedRecord::Real:
                EXPECT_EQ(info.type, 0);
                EXPECT_EQ(info.defaultValue, e.defaultValue);
                expectSlot(info, offsetof(ParameterInfo, units), e.units, "units");
                EXPECT_EQ(info.displayCode, e.displayCode);
                EXPECT_TRUE(guardIntact(info, 292, 296));
                EXPECT_EQ(info.minValue, e.minValue);
                EXPECT_EQ(info.maxValue, e.maxValue);
                EXPECT_EQ(info.realReserved, 0);
                EXPECT_TRUE(guardIntact(info, 316, sizeof info));
                break;
            case ExpectedRecord::Text:
                EXPECT_EQ(info.type, 1);
                EXPECT_TRUE(guardIntact(info, 152, sizeof info)) << "a text record carries nothing after its flags";
                break;
            case ExpectedRecord::List:
                EXPECT_EQ(info.type, 3);
                EXPECT_EQ(info.defaultIndex, static_cast<int32_t>(e.defaultValue));
                EXPECT_EQ(info.itemCount, e.itemCount);
                EXPECT_TRUE(guardIntact(info, 160, sizeof info));
                break;
            case ExpectedRecord::IntegerWithDefaults:
                EXPECT_EQ(info.type, 2);
                EXPECT_EQ(info.defaultIndex, 0);
                EXPECT_EQ(info.itemCount, 0);
                EXPECT_TRUE(guardIntact(info, 160, sizeof info));
                break;
            case ExpectedRecord::IntegerPlain:
                EXPECT_EQ(info.type, 2);
                EXPECT_TRUE(guardIntact(info, 152, sizeof info));
                break;
        }
    }
}

// Caller-owned spectral buffers [port][frame][bin] with `kGuardBins` marker
// elements after every frame, so that a write past binCount shows.
class SpectralBuffers {
public:
    static constexpr std::size_t kGuardBins = 8;

    SpectralBuffers(std::size_t ports, std::size_t frames, std::size_t bins)
        : frames_(frames), bins_(bins), data_(ports * frames, std::vector<float>(bins + kGuardBins)),
          frameptrs_(ports, std::vector<float*>(frames)), ports_(ports) {
        for (std::size_t p = 0; p < ports; ++p) {
            for (std::size_t f = 0; f < frames; ++f) frameptrs_[p][f] = data_[p * frames + f].data();
            ports_[p] = frameptrs_[p].data();
        }
        prefill();
    }
    void prefill() {
        for (auto& row : data_) prefillUnwritten(row.data(), row.size());
    }
    float*** get() { return ports_.data(); }
    float& at(std::size_t port, std::size_t frame, std::size_t bin) { return data_[port * frames_ + frame][bin]; }
    // Number of elements, guards included, that no longer hold the marker.
    std::size_t written() const {
        std::size_t n = 0;
        for (const auto& row : data_)
            for (float x : row) n += isUnwritten(x) ? 0 : 1;
        return n;
    }
    bool guardsIntact() const {
        for (const auto& row : data_)
            for (std::size_t b = bins_; b < row.size(); ++b)
                if (!isUnwritten(row[b])) return false;
        return true;
    }

private:
    std::size_t frames_, bins_;
    std::vector<std::vector<float>> data_;
    std::vector<std::vector<float*>> frameptrs_;
    std::vector<float**> ports_;
};

// A host that creates an instance through the library's exports, sends the
// host information and Init, and nothing else: the instance keeps its
// construction values. It records every callback and answers reads with 0.
class BareHost {
public:
    BareHost(const quillfen::host::Library& library, const std::string& className,
             const plogue::biduleSDK::HostInfo& info)
        : library_(library), info_(info) {
        record_.base.callback = &BareHost::entry;
        record_.self = this;
        const auto* row = library.find(className);
        if (row == nullptr) throw quillfen::host::HostError("no class " + className);
        handle_ = library.exports().newInstance(row->uniqueId.c_str(), &record_.base);
        if (handle_ == nullptr) throw quillfen::host::HostError("newInstance failed for " + className);
        dispatch(plogue::biduleSDK::SetHostInfo, &info_);
        dispatch(plogue::biduleSDK::Init);
    }
    ~BareHost() { library_.exports().deleteInstance(handle_); }
    BareHost(const BareHost&) = delete;
    BareHost& operator=(const BareHost&) = delete;

    void dispatch(int32_t opcode, void* data = nullptr, int32_t* value = nullptr) {
        handle_->dispatch(handle_, opcode, data, value);
    }
    void process(float*** freqIn, float*** magIn, float*** magOut) {
        handle_->process(handle_, nullptr, nullptr, nullptr, nullptr, freqIn, nullptr, magIn, magOut, nullptr, nullptr);
    }
    const std::vector<quillfen::host::HostCall>& calls() const { return calls_; }

private:
    struct Record {
        plogue::biduleSDK::HostCallback base;
        BareHost* self;
    };
    static int32_t entry(plogue::biduleSDK::HostCallback* host, int32_t opcode, int32_t index, void* data) {
        BareHost* self = reinterpret_cast<Record*>(host)->self;
        quillfen::host::HostCall call = hostCall(opcode, index);
        if (opcode == plogue::biduleSDK::SetParamReal) call.real = *static_cast<const double*>(data);
        if (opcode == plogue::biduleSDK::SetParamEnabled || opcode == plogue::biduleSDK::SetParamInt)
            call.integer = *static_cast<const int32_t*>(data);
        if (opcode == plogue::biduleSDK::SetParamText) call.text = static_cast<const char*>(data);
        self->calls_.push_back(call);
        return 0;
    }

    const quillfen::host::Library& library_;
    plogue::biduleSDK::HostInfo info_;
    Record record_{};
    plogue::biduleSDK::PluginHandle* handle_ = nullptr;
    std::vector<quillfen::host::HostCall> calls_;
};

}  // namespace qftest
