// SPDX-License-Identifier: GPL-3.0-or-later
// One LV2 instance of any plug-in of the bundle. The adapter is the plug-in's
// host: it answers the plug-in's callback from a parameter store fed by the
// control ports, reports a ParameterChanged (in record order) for every
// control whose value changed since the last run, tells the plug-in the LV2
// sample rate and each run's sample count, and hands it the port buffers.
//
// Spectral plug-ins get the STFT around them: audio in, one frame per hop
// through the plug-in, audio out by overlap-add. Hops are buffered, so the
// output does not depend on how the host cuts the stream into runs; it trails
// the input by exactly one FFT size, reported on the latency port.
//
// A careless host is taken in its stride: a port it leaves unconnected (null)
// reads as silence or its default and is not written, a control at a value
// that is no number keeps its last one, a finite one far out of range is held
// to the range in floating point before any cast. Every instance has a bypass
// (its last port, see Bypass.h) that fades over 10 ms and keeps the latency.
//
// run() allocates nothing and takes no lock; a change of the FFT size or the
// overlap is applied at the start of the next run, on buffers and transform
// plans made for the largest size when the instance was created. Its
// dispatcher calls never wait: the adapter is its instance's only caller and
// LV2 never runs two functions of one instance at once, so the frame's
// serialisation of control calls is always uncontended, and uncontended it
// takes no lock.
#pragma once

#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Bypass.h"
#include "FrequencyUse.h"
#include "Hop.h"
#include "Plan.h"
#include "PluginHost.h"
#include "Stft.h"
#include "TextState.h"

namespace quillfen::lv2 {

class Adapter {
public:
    // Throws when the class makes no instance.
    Adapter(const CatalogueEntry& entry, double sampleRate);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    const Plan& plan() const { return plan_; }
    void connect(uint32_t port, void* data);
    void activate();
    void run(uint32_t samples);

    // The most samples the plug-in sees in one process call of an audio plug-in.
    static constexpr uint32_t kMaxBlock = 4096;

    // Plug-ins with texts that carry state (plan().hasTextState(), see
    // TextState.h) need the host's URID map and worker: false without
    // either. run() then hands every change (a text the host set, a control
    // that moved) to the worker, which reports them to the plug-in (a gain
    // computation there takes a quarter of a second). Until the worker has
    // answered, run() plays on (the plug-in's tables are refilled in place,
    // as its own threading allows), makes no call that could wait for the
    // worker, and keeps further changes for the next piece of work; a run
    // of another size than the last meanwhile carries what the bypass would,
    // as the plug-in cannot be told the new size.
    // Unbound (as only a test makes it), such an adapter plays with the
    // settings it was made with and reports no change.
    bool bindTextState(const LV2_URID_Map* map, const LV2_Worker_Schedule* schedule);
    TextState* textState() { return texts_.get(); }
    // [worker] One piece of work run() scheduled.
    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                           const void* data);
    // [audio] The worker's answer.
    void workResponse(uint32_t size, const void* data);

private:
    float input(std::size_t port) const;
    void output(std::size_t port, float value);
    // Feeds the control inputs to the store; with `quiet` nothing is reported.
    void applyControls(bool quiet);
    void readOutputs();
    // A changed parameter: reported now, or kept for the worker.
    void report(int parameter);
    void runWithTextState(uint32_t samples);
    void passThrough(uint32_t samples);
    // Takes the bypass control (a value that is no number keeps the last).
    void updateBypass();
    void setUpAudio();
    void runAudio(uint32_t samples);
    // Audio plug-ins: the bypass mixed into the outputs of one block of `n`.
    void mixBypassed(uint32_t n);
    void setUpSpectral();
    // Spectral: the shape the ports ask for, applied when it differs.
    stft::StftShape wantedShape() const;
    void reshape(const stft::StftShape& shape);
    void runSpectral(uint32_t samples);
    void processHop();
    // Spectral: `n` samples of the input that output `output` carries while
    // bypassed, one FFT size back from the current stretch; null for none.
    const float* delayedInput(std::size_t output, uint32_t n);

    double sampleRate_;
    std::unique_ptr<PluginHost> host_;
    Plan plan_;
    std::vector<void*> connections_;
    std::vector<float> last_;      // per port: the control input value the store last took
    bool refreshOutputs_ = false;  // the plan has derived values or read-outs
    Bypass bypass_;
    std::vector<int> bypassFrom_;  // per audio output: the audio input it carries while bypassed, or -1

    // Audio plug-ins.
    std::vector<uint32_t> audioIns_, audioOuts_;    // plan port indices, by plug-in port
    std::vector<uint32_t> signalOuts_;              // plan ports of outputs that carry one figure
    std::vector<uint32_t> outPorts_;                // audio plug-ins: plan port of each plug-in output
    std::vector<std::vector<float>> signalBlocks_;  // where those outputs write their samples
    std::vector<float*> inPointers_, outPointers_;
    std::vector<std::vector<float>> inCopies_;  // when the host runs in place
    // A host may leave audio ports unconnected (null): such an input reads
    // this silence, such an output writes to a block of its own, unread.
    std::vector<float> silence_;
    std::vector<std::vector<float>> discarded_;  // by plug-in output port
    int32_t block_ = -1;

    // Plug-ins with text state.
    std::unique_ptr<TextState> texts_;
    const LV2_Worker_Schedule* schedule_ = nullptr;
    std::vector<int32_t> job_;  // record indices, reserved for every parameter
    bool collecting_ = false;   // report() adds to job_
    bool busy_ = false;         // the worker has work of this instance

    // Spectral plug-ins: the STFT made for the largest size, and the port
    // frames of one call.
    stft::StftShape shape_;
    bundles::FrequencyUse frequencyUse_{""};  // the class's rule, asked before every hop
    std::unique_ptr<stft::Analysis> analysis_;
    std::unique_ptr<stft::Resynthesis> resynthesis_;
    SpectralFrames freqIn_, freqOut_, magIn_, magOut_;
    std::vector<std::vector<float>> inHop_, outHop_, summed_;  // [channel][sample], [output][bin]
    std::vector<const float*> hopIn_;                          // inHop_ by channel
    uint32_t filled_ = 0;                                      // samples of the current hop taken so far
    // The inputs of the last kDryRing samples, for the bypass: it reaches
    // one FFT size back from a stretch of up to one hop.
    static constexpr uint32_t kDryRing = 32768;
    static_assert(kDryRing >= kFftSizes[std::size(kFftSizes) - 1] * (1 + 1.0 / kOverlaps[0]) &&
                  (kDryRing & (kDryRing - 1)) == 0);
    std::vector<std::vector<float>> dryRing_;  // [channel][sample mod kDryRing]
    std::vector<float> dryBlock_;
    uint32_t ringAt_ = 0;  // where the current stretch's first input sample goes, mod 2^32
};

}  // namespace quillfen::lv2
