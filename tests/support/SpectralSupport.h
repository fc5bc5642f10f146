// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the tests of the spectral plug-ins: the library under test,
// parameter records checked against a guard pattern (PluginChecks.h),
// caller-owned spectral buffers with guard elements, and a bare host that
// drives an instance without reporting any parameter change.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BiduleHost.h"
#include "PluginChecks.h"
#include "TestSupport.h"

namespace qftest {

using plogue::biduleSDK::ParameterInfo;

// The Corvel 4.6 library under test: the one built for the host, or, with
// QF_BUNDLE_VARIANT=portable or =avx2 in the environment, the same plug-ins
// built with less CPU dispatch (the code other CPUs run).
inline std::string corvelBundleUnderTest() {
    const char* set = std::getenv("QF_BUNDLE_VARIANT");
    const std::string variant = set != nullptr ? set : "";
#ifdef QF_CORVEL_PORTABLE_BUNDLE
    if (variant == "portable") return QF_CORVEL_PORTABLE_BUNDLE;
#endif
#ifdef QF_CORVEL_AVX2_BUNDLE
    if (variant == "avx2") return QF_CORVEL_AVX2_BUNDLE;
#endif
    if (!variant.empty()) throw quillfen::host::HostError("no bundle variant " + variant);
    return kCorvelBundle;
}

// Records as the spectral plug-ins write them, for expectParameterRecords.
// A continuous control (code 1, flags 1 and 1).
inline ExpectedRecord realRecord(int32_t id, const char* name, double def, const char* units, int32_t displayCode,
                                 double lo, double hi) {
    return {id, name, plogue::biduleSDK::Real, 1, 1, 1, def, 0, units, displayCode, lo, hi};
}
// A read-only display (code 8, flags 0 and 0).
inline ExpectedRecord textRecord(int32_t id, const char* name) { return {id, name, plogue::biduleSDK::Text, 8, 0, 0}; }
// A selector (code 3, flags 1 and 1) with default item 0.
inline ExpectedRecord listRecord(int32_t id, const char* name, int32_t itemCount) {
    return {id, name, plogue::biduleSDK::List, 3, 1, 1, 0.0, itemCount};
}
// An on/off switch (code 2, flags 1 and 1) that also writes 0 to
// defaultIndex and itemCount.
inline ExpectedRecord switchRecord(int32_t id, const char* name) {
    ExpectedRecord e{id, name, plogue::biduleSDK::Integer, 2, 1, 1};
    e.integerDefaults = true;
    return e;
}

inline constexpr unsigned char kRecordGuard = 0xA5;

// Asks for the records as the host does and checks every record, written and
// unwritten fields alike, in order; a request with a wrong count must write
// nothing.
inline void expectParameterRecords(quillfen::host::Instance& instance, const std::vector<ExpectedRecord>& expected) {
    using plogue::biduleSDK::ExchangeParameterInfos;
    using plogue::biduleSDK::ParameterInfo;
    std::vector<ParameterInfo> wrongCount(expected.size() + 1);
    std::memset(wrongCount.data(), kRecordGuard, wrongCount.size() * sizeof(ParameterInfo));
    int32_t asked = static_cast<int32_t>(expected.size()) + 1;
    instance.dispatch(ExchangeParameterInfos, wrongCount.data(), &asked);
    EXPECT_EQ(asked, static_cast<int32_t>(expected.size()) + 1);
    for (const ParameterInfo& info : wrongCount) expectGuard(info, 0, sizeof info, kRecordGuard, "wrong count");

    expectRecords(exchangeRecords(instance, kRecordGuard), expected, kRecordGuard);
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

// GetListItems writes nothing for any of `ids`.
inline void expectNoListItems(quillfen::host::Instance& instance, std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) {
        std::vector<char> slots(128 * 2, 'x');
        int32_t asked = id;
        instance.dispatch(plogue::biduleSDK::GetListItems, slots.data(), &asked);
        EXPECT_EQ(slots, std::vector<char>(128 * 2, 'x')) << "id " << id;
    }
}

// One block with every output prefilled with the marker; process itself must
// make no host call.
inline void processWithoutHostCalls(quillfen::host::Instance& instance) {
    prefillOutputs(instance);
    instance.setLogging(true);
    instance.process();
    EXPECT_TRUE(instance.takeLog().empty()) << "process called the host";
    instance.setLogging(false);
}

// The host calls of Init as a bare host sees them: the version text (a line
// break, then the text), then `disabledId` disabled.
inline void expectVersionThenDisabled(const std::vector<quillfen::host::HostCall>& calls, int32_t versionId,
                                      int32_t disabledId) {
    using namespace plogue::biduleSDK;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].opcode, SetParamText);
    EXPECT_EQ(calls[0].id, versionId);
    ASSERT_GE(calls[0].text.size(), 2u);
    EXPECT_EQ(calls[0].text[0], '\n');
    EXPECT_EQ(calls[1].opcode, SetParamEnabled);
    EXPECT_EQ(calls[1].id, disabledId);
    EXPECT_EQ(calls[1].integer, 0);
}

// A test suite over the library under test, loaded once per suite, with
// host information of `frames` frames and `bins` bins.
template <class Base = ::testing::Test>
class SpectralSuite : public Base {
public:
    static void SetUpTestSuite() { library = std::make_unique<quillfen::host::Library>(corvelBundleUnderTest()); }
    static void TearDownTestSuite() { library.reset(); }

    static plogue::biduleSDK::HostInfo info(int32_t frames, int32_t bins, double rate = 48000.0, int32_t fft = 2048,
                                            int32_t overlap = 4) {
        plogue::biduleSDK::HostInfo hi = quillfen::host::makeHostInfo(512, rate, fft, overlap, frames);
        hi.binCount = bins;
        return hi;
    }
    static std::unique_ptr<quillfen::host::Instance> create(const std::string& className,
                                                            const plogue::biduleSDK::HostInfo& hi) {
        const auto* row = library->find(className);
        if (row == nullptr) throw quillfen::host::HostError(className + " is not registered");
        return library->create(row->uniqueId, hi);
    }

    static inline std::unique_ptr<quillfen::host::Library> library;
};

// Caller-owned spectral buffers [port][frame][bin] with `kGuardBins` marker
// elements after every frame, so that a write past binCount shows.
class SpectralBuffers {
public:
    static constexpr std::size_t kGuardBins = 8;

    SpectralBuffers(std::size_t ports, std::size_t frames, std::size_t bins)
        : frames_(frames),
          bins_(bins),
          data_(ports * frames, std::vector<float>(bins + kGuardBins)),
          frameptrs_(ports, std::vector<float*>(frames)),
          ports_(ports) {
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
    // Sets every element of `port` in the announced frames and bins to
    // value(frame, bin).
    template <class Value>
    void fill(std::size_t port, Value value) {
        for (std::size_t f = 0; f < frames_; ++f)
            for (std::size_t b = 0; b < bins_; ++b) at(port, f, b) = value(f, b);
    }
    void fill(std::size_t port, float value) {
        fill(port, [value](std::size_t, std::size_t) { return value; });
    }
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
