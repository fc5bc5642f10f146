// SPDX-License-Identifier: GPL-3.0-or-later
#include "Adapter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "BiduleHost.h"
#include "Bypass.h"

namespace quillfen::lv2 {

using namespace plogue::biduleSDK;

namespace {

// One figure of a read-out row: eight characters, "%+8.1f".
float readoutFigure(const char* field) {
    // std::from_chars skips no blanks, so the padding goes by hand: "   -12.3" is read from its
    // minus sign. It is also told where the field ends, so a second figure that follows directly
    // is not read into this one, and no NUL is needed.
    const char* begin = field;
    const char* end = field + 8;
    while (begin < end && *begin == ' ') ++begin;
    // std::from_chars takes a leading minus but refuses a plus.
    if (begin < end && *begin == '+') ++begin;
    float value = 0.0f;
    const auto result = std::from_chars(begin, end, value);
    // A field without a number, such as eight blanks, becomes NaN rather than a figure that looks
    // real.
    return result.ec == std::errc() ? value : std::nanf("");
}

// The offered value nearest to the finite `v` (the first of two equally near
// ones). `v` is held to the offered span first: far outside it (1e30) every
// difference would round to the same float.
template <std::size_t N>
int nearest(const int (&offered)[N], float v) {
    // This takes the first and last entries as the limits, so `offered` must be in ascending
    // order. `v` must be finite, as no difference to a NaN compares less.
    v = std::clamp(v, static_cast<float>(offered[0]), static_cast<float>(offered[N - 1]));
    int best = offered[0];
    for (int o : offered) {
        // The strict comparison keeps the earlier value on a tie: with 2, 4 and 8 on offer, 3
        // gives 2.
        if (std::fabs(static_cast<float>(o) - v) < std::fabs(static_cast<float>(best) - v)) best = o;
    }
    return best;
}

// Both ranges are half-open, so buffers that merely touch (a == b + n) do not overlap, while equal
// pointers do for any n above 0.
bool overlaps(const float* a, const float* b, uint32_t n) { return a < b + n && b < a + n; }

}  // namespace

Adapter::Adapter(const CatalogueEntry& entry, double sampleRate) : sampleRate_(sampleRate) {
    // Set first, because the host information for a spectral plug-in below is worked out from this
    // shape.
    shape_ = {kDefaultFftSize, kDefaultOverlap, sampleRate};
    // Audio plug-ins start as qfhost render starts them (512-sample blocks);
    // spectral ones with one frame per call at the default shape.
    const bool spectral = stft::isSpectral(PluginHost(entry, host::makeHostInfo(512, sampleRate)));
    // The instance made above served only to answer whether the class is spectral and is gone by
    // now; this is the one that plays. The plan is made from it, and the per-port tables are sized
    // by the plan, so the order of these steps matters.
    host_ = std::make_unique<PluginHost>(entry, spectral ? host::makeHostInfo(shape_.hop(), sampleRate, shape_.fftSize,
                                                                              shape_.overlap, 1)
                                                         : host::makeHostInfo(512, sampleRate));
    plan_ = makePlan(*host_);
    connections_.assign(plan_.ports.size(), nullptr);
    // Starting from the defaults means that a Real control which the first run finds at its
    // default counts as unmoved and is not reported.
    last_.assign(plan_.ports.size(), 0.0f);
    for (std::size_t i = 0; i < plan_.ports.size(); ++i) {
        const Port& p = plan_.ports[i];
        last_[i] = p.defaultValue;
        if (p.role == Role::Derived || p.role == Role::MeterPeak || p.role == Role::MeterRms) refreshOutputs_ = true;
        if (p.role == Role::Audio && p.type == PortType::AudioIn) audioIns_.push_back(static_cast<uint32_t>(i));
        if (p.role == Role::Audio && p.type == PortType::AudioOut) audioOuts_.push_back(static_cast<uint32_t>(i));
        if (p.role == Role::Signal) signalOuts_.push_back(static_cast<uint32_t>(i));
    }
    bypass_.setUp(sampleRate);
    // The entries follow audioOuts_ by position, and their values are positions in audioIns_, not
    // plan ports.
    bypassFrom_ = bypassSources(plan_);
    if (plan_.spectral) setUpSpectral();
    else setUpAudio();
    if (plan_.hasTextState()) {
        texts_ = std::make_unique<TextState>(*host_, plan_);
        // report() keeps each parameter at most once, so with this room its push_back never
        // allocates inside run().
        job_.reserve(host_->parameters().size());
    }
}

void Adapter::setUpAudio() {
    // The constructor made the host with 512-sample blocks, so a first run of 512 samples needs no
    // new host information.
    block_ = 512;
    inPointers_.assign(host_->count(PortKind::Audio, false), nullptr);
    outPointers_.assign(host_->count(PortKind::Audio, true), nullptr);
    // Every block buffer here holds kMaxBlock samples, the most that runAudio() hands over in one
    // call; raising one limit without the other would overrun them.
    inCopies_.assign(inPointers_.size(), std::vector<float>(kMaxBlock, 0.0f));
    silence_.assign(kMaxBlock, 0.0f);
    discarded_.assign(outPointers_.size(), std::vector<float>(kMaxBlock, 0.0f));
    signalBlocks_.assign(signalOuts_.size(), std::vector<float>(kMaxBlock, 0.0f));
    // Plug-in output port -> plan port; a figure's samples go to a block
    // of its own and the last one to its control output.
    outPorts_.assign(outPointers_.size(), 0);
    for (std::size_t i = 0; i < plan_.ports.size(); ++i) {
        const Port& p = plan_.ports[i];
        if ((p.role == Role::Audio && p.type == PortType::AudioOut) || p.role == Role::Signal)
            outPorts_[static_cast<std::size_t>(p.channel)] = static_cast<uint32_t>(i);
    }
}

void Adapter::setUpSpectral() {
    // The last FFT size must be the largest and the first overlap the smallest, as together they
    // give the longest hop. A real transform of 1024 samples has 513 bins, hence the half plus
    // one. With buffers made for these limits, a later reshape() allocates nothing here.
    const int capacity = kFftSizes[std::size(kFftSizes) - 1];
    const std::size_t maxBins = static_cast<std::size_t>(capacity / 2 + 1);
    const std::size_t maxHop = static_cast<std::size_t>(capacity / kOverlaps[0]);
    const SpectralLayout& layout = plan_.layout;
    analysis_ = std::make_unique<stft::Analysis>(layout, shape_, capacity);
    frequencyUse_ = bundles::FrequencyUse(className(host_->entry().uniqueId));
    resynthesis_ = std::make_unique<stft::Resynthesis>(layout, shape_, capacity);
    freqIn_.shape(host_->count(PortKind::Frequency, false), maxBins);
    freqOut_.shape(host_->count(PortKind::Frequency, true), maxBins);
    magIn_.shape(host_->count(PortKind::Magnitude, false), maxBins);
    magOut_.shape(host_->count(PortKind::Magnitude, true), maxBins);
    inHop_.assign(layout.inputNames.size(), std::vector<float>(maxHop, 0.0f));
    outHop_.assign(layout.outputs.size(), std::vector<float>(maxHop, 0.0f));
    summed_.assign(layout.outputs.size(), std::vector<float>(maxBins, 0.0f));
    // These pointers stay valid only while the inHop_ buffers are not reallocated, which is why
    // reshape() fills them with zeros and does not resize them.
    for (const auto& h : inHop_) hopIn_.push_back(h.data());
    dryRing_.assign(inHop_.size(), std::vector<float>(kDryRing, 0.0f));
    dryBlock_.assign(maxHop, 0.0f);
}

Adapter::~Adapter() = default;

void Adapter::connect(uint32_t port, void* data) {
    if (port < connections_.size()) connections_[port] = data;
}

float Adapter::input(std::size_t port) const {
    const float* p = static_cast<const float*>(connections_[port]);
    return p != nullptr ? *p : plan_.ports[port].defaultValue;
}

void Adapter::output(std::size_t port, float value) {
    if (float* p = static_cast<float*>(connections_[port])) *p = value;
}

// The parameter store and last_ are left alone, so the next run reports the controls that have
// moved and not all of them again.
void Adapter::activate() {
    // A new stream: nothing of the previous one stays in the STFT, and the
    // bypass starts where its control stands.
    if (plan_.spectral) reshape(shape_);
    bypass_.restart();
}

// Runs at the start of every run(), whatever the kind of plug-in, as applyControls() takes only
// parameter and trigger ports. Any finite value above 0 counts as on, 0.3 as well as 1.
void Adapter::updateBypass() {
    const std::size_t port = static_cast<std::size_t>(plan_.enabledPort);
    const float v = input(port);
    if (std::isfinite(v)) last_[port] = v;
    bypass_.set(last_[port] > 0.0f);
}

// Walks the ports in plan order and stores each changed value before it is reported, so that the
// plug-in finds the new value when it asks. last_ is updated in a quiet pass too.
void Adapter::applyControls(bool quiet) {
    for (std::size_t i = 0; i < plan_.ports.size(); ++i) {
        const Port& p = plan_.ports[i];
        if (p.type != PortType::ControlIn || (p.role != Role::Parameter && p.role != Role::Trigger)) continue;
        // A value that is no number (NaN, an infinity) leaves the control as
        // it was: at its last finite value, or its default before any.
        const float v = input(i);
        if (!std::isfinite(v)) continue;
        const float before = last_[i];
        last_[i] = v;
        const StoredParameter& sp = host_->parameter(p.parameter);
        if (p.role == Role::Trigger) {
            // Pressed when the value rises above 0; a host that resets the
            // trigger after the run presses it again with the next rise.
            if (v > 0.0f && !(before > 0.0f) && !quiet) {
                host_->storeInt(p.parameter, 1);
                report(p.parameter);
            }
            continue;
        }
        switch (sp.info.type) {
            case Real: {
                // Compared with the port's last value and not with the store, which holds the
                // clamped one: a port left at 12 over a maximum of 10 would otherwise differ from
                // the store, and be reported, on every run.
                if (v == before) continue;
                host_->storeReal(p.parameter, std::clamp(static_cast<double>(v), sp.info.minValue, sp.info.maxValue));
                break;
            }
            case List: {
                // Held to the items in double before the cast: a float far
                // beyond them (1e30) is no int.
                const double top = std::max(static_cast<double>(sp.items.size()) - 1.0, 0.0);
                // Rounds to the nearest item, halves upwards: with five items 2.5 gives 3, -0.7
                // gives 0 and 9 gives 4. An empty list gives 0.
                const int32_t item = static_cast<int32_t>(std::clamp(std::floor(static_cast<double>(v) + 0.5), 0.0,
                                                                     top));
                // Compared with the store, so a control that moves from 2.3 to 2.4 stays on item 2
                // and reports nothing.
                if (item == sp.integer) continue;
                host_->storeInt(p.parameter, item);
                break;
            }
            default: {  // a switch
                const int32_t on = v > 0.0f ? 1 : 0;
                if (on == sp.integer) continue;
                host_->storeInt(p.parameter, on);
                break;
            }
        }
        if (!quiet) report(p.parameter);
    }
}

void Adapter::readOutputs() {
    // The derived values and the read-out text are brought up to date before they are read below;
    // plans without such ports skip the call.
    if (refreshOutputs_) host_->updateDisplay();
    for (std::size_t i = 0; i < plan_.ports.size(); ++i) {
        const Port& p = plan_.ports[i];
        if (p.type != PortType::ControlOut) continue;
        switch (p.role) {
            case Role::Indicator: output(i, static_cast<float>(host_->parameter(p.parameter).integer)); break;
            case Role::Derived: output(i, static_cast<float>(host_->parameter(p.parameter).real)); break;
            case Role::MeterPeak: output(i, readoutFigure(host_->parameter(p.parameter).text.data())); break;
            // The text holds two figures of eight characters side by side: the peak comes first
            // and the RMS starts at offset 8.
            case Role::MeterRms: output(i, readoutFigure(host_->parameter(p.parameter).text.data() + 8)); break;
            // Read after any reshape of this run, so a new FFT size shows on the latency port at
            // once.
            case Role::Latency: output(i, static_cast<float>(shape_.fftSize)); break;
            // Signal ports end up here, as runAudio() has already written them.
            default: break;
        }
    }
}

void Adapter::run(uint32_t samples) {
    updateBypass();
    if (texts_) {
        runWithTextState(samples);
        return;
    }
    if (plan_.spectral) {
        const stft::StftShape wanted = wantedShape();
        if (wanted.fftSize != shape_.fftSize || wanted.overlap != shape_.overlap) {
            // As a new instance of the new shape: set up again, then every
            // value reported once in record order.
            applyControls(true);
            // Must come before the next call, which takes hop, size and overlap from shape_. The
            // plug-in in turn has its new host information before init(), and reportAll() comes
            // last because the pass above stored the values without a word.
            reshape(wanted);
            host_->setHostInfo(host::makeHostInfo(shape_.hop(), sampleRate_, shape_.fftSize, shape_.overlap, 1));
            host_->init();
            host_->reportAll();
        } else {
            applyControls(false);
        }
        runSpectral(samples);
    } else {
        applyControls(false);
        runAudio(samples);
    }
    readOutputs();
}

// Cuts the run into blocks of at most kMaxBlock samples: 10000 become 4096, 4096 and 1808. A run
// of 0 samples makes no process call.
void Adapter::runAudio(uint32_t samples) {
    for (uint32_t at = 0; at < samples;) {
        const uint32_t n = std::min(samples - at, kMaxBlock);
        // The plug-in is told a block size only when it differs from the last one, so equal runs
        // cost nothing extra.
        if (static_cast<int32_t>(n) != block_) {
            block_ = static_cast<int32_t>(n);
            host_->setHostInfo(host::makeHostInfo(block_, sampleRate_));
        }
        for (std::size_t o = 0; o < outPointers_.size(); ++o) {
            float* out = static_cast<float*>(connections_[outPorts_[o]]);
            outPointers_[o] = out != nullptr ? out + at : discarded_[o].data();
        }
        // Overrides what the loop above chose: a signal's plan port is a single control value, and
        // a whole block written there would run past it.
        for (std::size_t s = 0; s < signalOuts_.size(); ++s)
            outPointers_[static_cast<std::size_t>(plan_.ports[signalOuts_[s]].channel)] = signalBlocks_[s].data();
        for (std::size_t c = 0; c < inPointers_.size(); ++c) {
            float* in = static_cast<float*>(connections_[audioIns_[c]]);
            if (in == nullptr) {
                inPointers_[c] = silence_.data();
                continue;
            }
            in += at;
            // Inputs that share memory with an output are copied first: the
            // plug-ins read and write their buffers in their own order.
            const bool shared = std::any_of(outPointers_.begin(), outPointers_.end(),
                                            [&](const float* out) { return overlaps(in, out, n); });
            // All output pointers have to be final by now, as each input is checked against every
            // one of them, not just the output of its own channel.
            if (shared) {
                std::copy_n(in, n, inCopies_[c].data());
                in = inCopies_[c].data();
            }
            inPointers_[c] = in;
        }
        host_->process(inPointers_.data(), outPointers_.data(), nullptr, nullptr, nullptr, nullptr);
        // n is at least 1 here. In a run of several blocks each one overwrites the figure, so the
        // host sees the last sample of the run.
        for (std::size_t s = 0; s < signalOuts_.size(); ++s) output(signalOuts_[s], signalBlocks_[s][n - 1]);
        if (!bypass_.idle()) mixBypassed(n);
        // The fade moves on once per block, after all outputs have been mixed.
        bypass_.advance(n);
        at += n;
    }
}

void Adapter::mixBypassed(uint32_t n) {
    // The inputs are still as they came (or in their copies).
    for (std::size_t k = 0; k < audioOuts_.size(); ++k) {
        const std::size_t out = static_cast<std::size_t>(plan_.ports[audioOuts_[k]].channel);
        const int from = bypassFrom_[k];
        // An output without a matching input is mixed with no source at all.
        if (from < 0) {
            bypass_.mix(outPointers_[out], nullptr, n);
            continue;
        }
        // Goes from a position in audioIns_ through the plan port to the plug-in's channel, which
        // is how inPointers_ is indexed. An unconnected input points to the silence there.
        const std::size_t in = static_cast<std::size_t>(plan_.ports[audioIns_[static_cast<std::size_t>(from)]].channel);
        bypass_.mix(outPointers_[out], inPointers_[in], n);
    }
}

// Starts from the current shape, so a size or overlap that is no number changes nothing, while an
// unconnected port asks for its default.
stft::StftShape Adapter::wantedShape() const {
    stft::StftShape shape = shape_;
    const float size = input(static_cast<std::size_t>(plan_.fftSizePort));
    const float overlap = input(static_cast<std::size_t>(plan_.overlapPort));
    if (std::isfinite(size)) shape.fftSize = nearest(kFftSizes, size);
    if (std::isfinite(overlap)) shape.overlap = nearest(kOverlaps, overlap);
    return shape;
}

void Adapter::reshape(const stft::StftShape& shape) {
    shape_ = shape;
    analysis_->reshape(shape_);
    resynthesis_->reshape(shape_);
    for (auto& h : inHop_) std::fill(h.begin(), h.end(), 0.0f);
    for (auto& h : outHop_) std::fill(h.begin(), h.end(), 0.0f);
    for (auto& r : dryRing_) std::fill(r.begin(), r.end(), 0.0f);
    // A new hop may be shorter than what was already taken. Left as it was, filled_ could exceed
    // it, and the unsigned hop - filled_ in runSpectral() would wrap to a huge count.
    filled_ = 0;
    ringAt_ = 0;
}

const float* Adapter::delayedInput(std::size_t output, uint32_t n) {
    const int from = bypassFrom_[output];
    if (from < 0) return nullptr;
    const float* ring = dryRing_[static_cast<std::size_t>(from)].data();
    // The subtraction may wrap below 0, which does no harm because kDryRing is a power of two and
    // so divides 2^32: with ringAt_ at 0 and a size of 2048 reading starts at slot 30720, which
    // holds zeros after a reshape.
    const uint32_t start = ringAt_ - static_cast<uint32_t>(shape_.fftSize);
    for (uint32_t k = 0; k < n; ++k) dryBlock_[k] = ring[(start + k) & (kDryRing - 1)];
    // One buffer serves all outputs, so the result must be used before the next call.
    return dryBlock_.data();
}

void Adapter::runSpectral(uint32_t samples) {
    const uint32_t hop = static_cast<uint32_t>(shape_.hop());
    const std::size_t ins = inHop_.size(), outs = outHop_.size();
    for (uint32_t at = 0; at < samples;) {
        // A stretch ends with the run or with the hop, whichever comes first. With a hop of 512,
        // 400 samples taken and a run of 300, the stretches are 112 and 188 samples, with
        // processHop() between them.
        const uint32_t n = std::min(samples - at, hop - filled_);
        // All inputs of a stretch are taken before any output of it is
        // written, so a host may run the plug-in in place.
        for (std::size_t c = 0; c < ins; ++c) {
            const float* in = static_cast<const float*>(connections_[audioIns_[c]]);
            float* to = inHop_[c].data() + filled_;
            if (in != nullptr) std::copy_n(in + at, n, to);
            else std::fill_n(to, n, 0.0f);
            float* ring = dryRing_[c].data();
            // The ring is filled even while the bypass is idle, so that a fade starting later
            // finds the past input in it.
            for (uint32_t k = 0; k < n; ++k) ring[(ringAt_ + k) & (kDryRing - 1)] = to[k];
        }
        for (std::size_t o = 0; o < outs; ++o) {
            if (float* out = static_cast<float*>(connections_[audioOuts_[o]])) {
                // These samples come from the previous processHop(); the next one overwrites
                // outHop_ only once the whole hop has been handed out.
                std::copy_n(outHop_[o].data() + filled_, n, out + at);
                if (!bypass_.idle()) bypass_.mix(out + at, delayedInput(o, n), n);
            }
        }
        bypass_.advance(n);
        ringAt_ += n;
        filled_ += n;
        at += n;
        if (filled_ == hop) {
            processHop();
            filled_ = 0;
        }
    }
}

// Takes one full hop from inHop_ through analysis, plug-in and resynthesis, and leaves the next
// hop of output in outHop_.
void Adapter::processHop() {
    const SpectralLayout& layout = plan_.layout;
    const std::size_t bins = static_cast<std::size_t>(shape_.bins());
    // Asked anew for each hop, since the answer is worked out from parameter values that may have
    // changed, and settled before push() takes in the new samples.
    if (frequencyUse_.mayDoWithout())
        analysis_->setFrequencies(
            frequencyUse_.needed([this](int32_t id) { return host_->parameter(host_->indexOf(id)).real; },
                                 [this](int32_t id) { return host_->parameter(host_->indexOf(id)).integer; }));
    analysis_->push(hopIn_.data());
    stft::feed(layout, analysis_->frame(), bins, freqIn_.frames.data(), magIn_.frames.data());
    // A spectral plug-in gets no audio buffers, only the frequency and magnitude frames; feed()
    // must have filled the input ones first.
    host_->process(nullptr, nullptr, freqIn_.ports.data(), freqOut_.ports.data(), magIn_.ports.data(),
                   magOut_.ports.data());
    for (std::size_t o = 0; o < layout.outputs.size(); ++o) {
        stft::sumOutput(layout, o, magOut_.frames.data(), bins, summed_[o].data());
        const float* out = resynthesis_->add(o, summed_[o].data(), analysis_->frame());
        // Only the current hop is copied; outHop_ has room for the longest one, and the rest is
        // not read at this shape.
        std::copy_n(out, static_cast<std::size_t>(shape_.hop()), outHop_[o].data());
    }
}

}  // namespace quillfen::lv2
