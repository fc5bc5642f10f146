// SPDX-License-Identifier: GPL-3.0-or-later
#include "BiduleHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DynamicLibrary.h"
#include "SetUpReads.h"

namespace quillfen::host {

using namespace plogue::biduleSDK;

namespace {}  // namespace

std::string_view classNameOf(std::string_view uniqueId) {
    const std::size_t dot = uniqueId.rfind('.');
    return dot == std::string_view::npos ? uniqueId : uniqueId.substr(dot + 1);
}

std::string normalizeLabel(const std::string& label) {
    std::string out;
    bool pendingSpace = false;
    for (char c : label) {
        if (c == '\n' && !out.empty() && out.back() == '-' && !pendingSpace) {
            continue;  // a word broken over two lines: "Measure-\nments" reads "Measure-ments"
        }
        if (c == '\n' || c == '\t' || c == ' ' || c == '\r') {
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace) out.push_back(' ');
            pendingSpace = false;
            out.push_back(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Library

Library::Library(const std::string& path) : path_(path) {
    std::string error;
    module_ = loadLibrary(path, error);
    if (module_ == nullptr) throw HostError(path + ": cannot load library: " + error);
    exports_.getNumBidules = reinterpret_cast<decltype(exports_.getNumBidules)>(findSymbol(module_, "getNumBidules"));
    exports_.fillBiduleInfo = reinterpret_cast<decltype(exports_.fillBiduleInfo)>(findSymbol(module_,
                                                                                             "fillBiduleInfo"));
    exports_.newInstance = reinterpret_cast<decltype(exports_.newInstance)>(findSymbol(module_, "newInstance"));
    exports_.deleteInstance = reinterpret_cast<decltype(exports_.deleteInstance)>(findSymbol(module_,
                                                                                             "deleteInstance"));
    const char* missing = exports_.getNumBidules == nullptr    ? "getNumBidules"
                          : exports_.fillBiduleInfo == nullptr ? "fillBiduleInfo"
                          : exports_.newInstance == nullptr    ? "newInstance"
                          : exports_.deleteInstance == nullptr ? "deleteInstance"
                                                               : nullptr;
    if (missing != nullptr) {
        unloadLibrary(module_);
        module_ = nullptr;
        throw HostError(path + ": not a plug-in library (no export " + missing + ")");
    }
    const int32_t count = exports_.getNumBidules();
    if (count < 0 || count > 4096) {
        unloadLibrary(module_);
        module_ = nullptr;
        throw HostError(path + ": not a plug-in library (registry count " + std::to_string(count) + ")");
    }
    for (int32_t i = 0; i < count; ++i) {
        BiduleInfo info;
        std::memset(&info, 0, sizeof info);
        if (exports_.fillBiduleInfo(i, &info) != 0) continue;
        registry_.push_back({slotText(info.uniqueId, sizeof info.uniqueId),
                             slotText(info.registryName, sizeof info.registryName),
                             slotText(info.menuPath, sizeof info.menuPath)});
    }
}

Library::~Library() {
    if (module_ != nullptr) unloadLibrary(module_);
}

const RegistryEntry* Library::find(const std::string& name) const {
    for (const RegistryEntry& entry : registry_) {
        if (entry.uniqueId == name || classNameOf(entry.uniqueId) == name) return &entry;
    }
    return nullptr;
}

std::unique_ptr<Instance> Library::create(const std::string& uniqueId, const HostInfo& info) {
    return std::make_unique<Instance>(*this, uniqueId, info);
}

HostInfo makeHostInfo(int32_t blockSize, double sampleRate, int32_t fftSize, int32_t overlap, int32_t frameCount) {
    HostInfo info;
    std::memset(&info, 0, sizeof info);
    info.sampleRate = sampleRate;
    info.blockSize = blockSize;
    info.fftSize = fftSize;
    info.binCount = fftSize / 2 + 1;
    info.overlap = overlap;
    info.frameCount = frameCount;
    return info;
}

// ---------------------------------------------------------------------------
// Instance: set-up

Instance::Instance(const Library& library, const std::string& uniqueId, const HostInfo& info)
    : library_(library), uniqueId_(uniqueId) {
    record_.base.callback = &Instance::callbackEntry;
    record_.self = this;
    handle_ = library_.exports().newInstance(uniqueId.c_str(), &record_.base);
    if (handle_ == nullptr) throw HostError(library_.path() + ": no plug-in with identifier '" + uniqueId + "'");
    info_ = info;
    try {
        setUp();
    } catch (...) {
        library_.exports().deleteInstance(handle_);
        throw;
    }
}

Instance::~Instance() { library_.exports().deleteInstance(handle_); }

void Instance::dispatch(int32_t opcode, void* data, int32_t* value) { handle_->dispatch(handle_, opcode, data, value); }

void Instance::setUp() {
    dispatch(SetHostInfo, &info_);
    dispatch(Init);

    readPortCounts(handle_, counts_);
    inputNames_ = readPortNames(handle_, false, Implausible::Throw, uniqueId_);
    outputNames_ = readPortNames(handle_, true, Implausible::Throw, uniqueId_);
    const std::vector<ParameterInfo> infos = readParameterInfos(handle_, Implausible::Throw, uniqueId_);

    std::vector<Parameter> declared;
    for (const ParameterInfo& record : infos) {
        Parameter p;
        p.info = record;
        // Guard slots after the announced count catch a plug-in that
        // appends more items than it declared.
        if (record.type == List) p.items = readListItems(handle_, record, true, uniqueId_);
        declared.push_back(std::move(p));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Parameter& p : declared) {
            auto it = params_.find(p.info.id);
            if (it != params_.end()) {  // init already wrote to it: keep its text and state
                p.text = it->second.text;
                p.enabled = it->second.enabled;
            }
            switch (p.info.type) {
                case Real: p.real = p.info.defaultValue; break;
                case List: p.integer = p.info.defaultIndex; break;
                default: break;
            }
            order_.push_back(p.info.id);
            params_[p.info.id] = std::move(p);
        }
    }
    shapeBuffers();
    // A fresh instance gets every value reported once, in record order, as a
    // host does when it restores a new module.
    for (int32_t id : std::vector<int32_t>(order_)) parameterChanged(id);
}

void Instance::setHostInfo(const HostInfo& info) {
    info_ = info;
    dispatch(SetHostInfo, &info_);
    shapeBuffers();
}

uint32_t Instance::count(PortKind kind, bool output) const { return counts_[output ? 1 : 0][static_cast<int>(kind)]; }

std::vector<std::string> Instance::inputNamesOf(PortKind kind) const {
    return portNamesOf(inputNames_, counts_[0], kind);
}
std::vector<std::string> Instance::outputNamesOf(PortKind kind) const {
    return portNamesOf(outputNames_, counts_[1], kind);
}

void Instance::shapeBuffers() {
    const std::size_t block = static_cast<std::size_t>(std::max(info_.blockSize, 0));
    auto shapeAudio = [block](uint32_t ports, std::vector<std::vector<float>>& data, std::vector<float*>& ptrs) {
        data.assign(ports, std::vector<float>(block, 0.0f));
        ptrs.resize(ports);
        for (uint32_t p = 0; p < ports; ++p) ptrs[p] = data[p].data();
    };
    shapeAudio(counts_[0][0], audioInData_, audioInPtrs_);
    shapeAudio(counts_[1][0], audioOutData_, audioOutPtrs_);
    const std::size_t frames = static_cast<std::size_t>(std::max(info_.frameCount, 0));
    const std::size_t bins = static_cast<std::size_t>(std::max(info_.binCount, 0));
    auto shapeSpectral = [frames, bins](uint32_t ports, Spectral& s) {
        s.data.assign(ports * frames, std::vector<float>(bins, 0.0f));
        s.frames.assign(ports, std::vector<float*>(frames, nullptr));
        s.ports.resize(ports);
        for (uint32_t p = 0; p < ports; ++p) {
            for (std::size_t f = 0; f < frames; ++f) s.frames[p][f] = s.data[p * frames + f].data();
            s.ports[p] = s.frames[p].data();
        }
    };
    shapeSpectral(counts_[0][2], freqIn_);
    shapeSpectral(counts_[1][2], freqOut_);
    shapeSpectral(counts_[0][3], magIn_);
    shapeSpectral(counts_[1][3], magOut_);
}

// ---------------------------------------------------------------------------
// Instance: parameters

bool Instance::hasParameter(int32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = params_.find(id);
    return it != params_.end() && std::find(order_.begin(), order_.end(), id) != order_.end();
}

Parameter Instance::parameter(int32_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = params_.find(id);
    if (it == params_.end() || std::find(order_.begin(), order_.end(), id) == order_.end())
        throw HostError(uniqueId_ + ": no parameter with id " + std::to_string(id));
    return it->second;
}

int32_t Instance::findParameter(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string wanted = normalizeLabel(name);
    for (int32_t id : order_) {
        if (std::to_string(id) == name) return id;
    }
    for (int32_t id : order_) {
        const std::string label = params_.at(id).info.name;
        if (label == name || (!wanted.empty() && normalizeLabel(label) == wanted)) return id;
    }
    return -1;
}

void Instance::storeAndNotify(int32_t id, const Parameter& changed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Parameter& p = params_[id];
        p.real = changed.real;
        p.integer = changed.integer;
        p.text = changed.text;
    }
    parameterChanged(id);
}

void Instance::setReal(int32_t id, double value) {
    Parameter p = parameter(id);
    const double lo = p.info.minValue, hi = p.info.maxValue;
    if (p.info.type == Real && lo <= hi) value = std::isnan(value) ? lo : std::clamp(value, lo, hi);
    p.real = value;
    storeAndNotify(id, p);
}

void Instance::setInt(int32_t id, int32_t value) {
    Parameter p = parameter(id);
    if (p.info.type == List) value = std::clamp(value, 0, std::max(p.info.itemCount - 1, 0));
    p.integer = value;
    storeAndNotify(id, p);
}

void Instance::setText(int32_t id, const std::string& value) {
    Parameter p = parameter(id);
    p.text = value.substr(0, kMaxParamTextLength);
    storeAndNotify(id, p);
}

void Instance::setRealUnchecked(int32_t id, double value) {
    Parameter p = parameter(id);
    p.real = value;
    storeAndNotify(id, p);
}

void Instance::setIntUnchecked(int32_t id, int32_t value) {
    Parameter p = parameter(id);
    p.integer = value;
    storeAndNotify(id, p);
}

void Instance::parameterChanged(int32_t id) { dispatch(ParameterChanged, nullptr, &id); }

double Instance::real(int32_t id) const { return parameter(id).real; }
int32_t Instance::integer(int32_t id) const { return parameter(id).integer; }
std::string Instance::text(int32_t id) const { return parameter(id).text; }
bool Instance::enabled(int32_t id) const { return parameter(id).enabled; }

void Instance::reset() { dispatch(Reset); }
void Instance::updateDisplay() { dispatch(UpdateDisplay); }

// ---------------------------------------------------------------------------
// Instance: processing

float* Instance::audioIn(uint32_t port) { return audioInPtrs_.at(port); }
float* Instance::audioOut(uint32_t port) { return audioOutPtrs_.at(port); }
float* Instance::freqIn(uint32_t port, uint32_t frame) { return freqIn_.frames.at(port).at(frame); }
float* Instance::magIn(uint32_t port, uint32_t frame) { return magIn_.frames.at(port).at(frame); }
float* Instance::magOut(uint32_t port, uint32_t frame) { return magOut_.frames.at(port).at(frame); }

void Instance::process() {
    handle_->process(handle_, audioInPtrs_.data(), audioOutPtrs_.data(), nullptr, nullptr, freqIn_.ports.data(),
                     freqOut_.ports.data(), magIn_.ports.data(), magOut_.ports.data(), nullptr, nullptr);
}

void Instance::processRaw(float** audioIn, float** audioOut, float*** freqIn, float*** magIn, float*** magOut) {
    handle_->process(handle_, audioIn, audioOut, nullptr, nullptr, freqIn, freqOut_.ports.data(), magIn, magOut,
                     nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Instance: the callback

void Instance::setLogging(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    logging_ = on;
}

std::vector<HostCall> Instance::takeLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HostCall> out;
    out.swap(log_);
    return out;
}

int32_t Instance::callbackEntry(HostCallback* host, int32_t opcode, int32_t index, void* data) {
    Instance* self = reinterpret_cast<CallbackRecord*>(host)->self;
    const AnswerHook* hook = self->hook_.load(std::memory_order_acquire);
    if (hook != nullptr && hook->answer(hook->context, opcode, index, data)) return 0;
    return self->answer(opcode, index, data);
}

int32_t Instance::answer(int32_t opcode, int32_t index, void* data) {
    if (opcode < GetParamReal || opcode > SetParamEnabled || data == nullptr) return 0;  // not ours: ignored
    std::lock_guard<std::mutex> lock(mutex_);
    HostCall call;
    call.opcode = opcode;
    call.id = index;
    auto it = params_.find(index);
    switch (opcode) {
        case GetParamReal:
            if (it != params_.end()) *static_cast<double*>(data) = it->second.real;
            call.real = *static_cast<double*>(data);
            break;
        case GetParamText: {
            char* buffer = static_cast<char*>(data);
            const std::string text = it != params_.end() ? it->second.text.substr(0, kMaxParamTextLength)
                                                         : std::string();
            if (it != params_.end()) {
                std::memcpy(buffer, text.data(), text.size());
                buffer[text.size()] = '\0';
            }
            call.text = text;
            break;
        }
        case GetParamInt:
            if (it != params_.end()) *static_cast<int32_t*>(data) = it->second.integer;
            call.integer = *static_cast<int32_t*>(data);
            break;
        case SetParamReal:
            call.real = *static_cast<const double*>(data);
            params_[index].real = call.real;
            break;
        case SetParamText:
            call.text = slotText(static_cast<const char*>(data), kMaxParamTextLength);
            params_[index].text = call.text;
            break;
        case SetParamInt:
            call.integer = *static_cast<const int32_t*>(data);
            params_[index].integer = call.integer;
            break;
        case SetParamEnabled:
            call.integer = *static_cast<const int32_t*>(data);
            params_[index].enabled = call.integer != 0;
            break;
        default: break;
    }
    if (logging_) log_.push_back(std::move(call));
    return 0;
}

}  // namespace quillfen::host
