// SPDX-License-Identifier: GPL-3.0-or-later
#include "Stft.h"

#include "BinKernels.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillfen::stft {

bool offeredFftSize(int n) { return n >= kMinFftSize && n <= kMaxFftSize && (n & (n - 1)) == 0; }
bool offeredOverlap(int o) { return o == 2 || o == 4 || o == 8 || o == 16; }

namespace {

// Periodic Hann window: its copies at a hop of fftSize / overlap add up to a
// constant, which the overlap-add divides out.
void hannInto(float* w, int size, bool squareRoot) {
    for (int i = 0; i < size; ++i) {
        const double v = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size);
        w[i] = static_cast<float>(squareRoot ? std::sqrt(v) : v);
    }
}

// Both windows of every offered size, computed once per process for the
// transforms that reshape on a host's audio thread: there a reshape copies
// instead of taking tens of thousands of cosines.
struct WindowTable {
    std::vector<float> windows[kPlanSlots][2];  // [size slot][square root]
    WindowTable() {
        for (int slot = 0, n = kMinFftSize; slot < kPlanSlots; ++slot, n *= 2) {
            for (int root = 0; root < 2; ++root) {
                windows[slot][root].resize(static_cast<std::size_t>(n));
                hannInto(windows[slot][root].data(), n, root != 0);
            }
        }
    }
};

const WindowTable& windowTable() {
    static const WindowTable table;
    return table;
}

// Plans are FFTW_ESTIMATE, and no wisdom is read: the same input gives the
// same bits in every process on every machine with the same FFTW build, which
// qfhost and the LV2 hosts are compared on. FFTW_MEASURE picks a plan by
// timing, so two runs may differ in their last bits (they did here, at 4096).
// A measured plan replayed from one shipped wisdom file is repeatable (the
// same bits in separate processes), but it was not worth it: it is tied to
// one FFTW build (the file's header checks the codelet set, and another
// Debian release or a machine without AVX rejects it, falling back to a
// second set of bits), importing it in the LV2 adapter would change the plans
// of every other FFTW user in the host's process, and it gains little where
// the render waits: r2c at 4096 points 1.0-1.3x (the analysis, the render's
// critical path), c2r 1.5-1.8x (the resynthesis, on a thread of its own),
// medians of interleaved rounds against ESTIMATE at 2048 and 4096.
int planSlot(int fftSize) {
    int slot = 0;
    for (int n = kMinFftSize; n < fftSize; n *= 2) ++slot;
    return slot;
}

// The window of a shape into `w`: from the table when the size is offered.
void windowInto(float* w, int size, bool squareRoot, bool tabled) {
    if (tabled && offeredFftSize(size)) {
        const std::vector<float>& from = windowTable().windows[planSlot(size)][squareRoot ? 1 : 0];
        std::copy(from.begin(), from.end(), w);
        return;
    }
    hannInto(w, size, squareRoot);
}

// A full-scale sine of bin frequency analyses to a peak of half the window's
// sum: dividing by it gives magnitudes in units of sample amplitude.
float magnitudeScaleOf(const float* window, int size) {
    double sum = 0.0;
    for (int i = 0; i < size; ++i) sum += window[i];
    return static_cast<float>(sum * 0.5);
}

// At overlap 2 the product of two Hann windows would not add up to a constant,
// so each side takes the square root and their product is one Hann window.
bool squareRootWindows(const StftShape& shape) { return shape.overlap == 2; }

// Sizes whose plans a transform holds: the shape's alone, or every offered
// size up to the capacity.
int storageSize(const StftShape& shape, int capacity) { return std::max(shape.fftSize, capacity); }

template <typename MakePlan>
void makePlans(fftwf_plan_s* (&plans)[kPlanSlots], fftwf_plan_s*& current, const StftShape& shape, int capacity,
               MakePlan make) {
    if (capacity <= 0) {
        current = make(shape.fftSize);
        return;
    }
    for (int n = kMinFftSize, slot = 0; n <= capacity && slot < kPlanSlots; n *= 2, ++slot) plans[slot] = make(n);
}

void destroyPlans(fftwf_plan_s* (&plans)[kPlanSlots], fftwf_plan_s* current) {
    bool held = false;
    for (fftwf_plan_s*& plan : plans) {
        if (plan == nullptr) continue;
        held = true;
        fftwf_destroy_plan(plan);
        plan = nullptr;
    }
    if (!held && current != nullptr) fftwf_destroy_plan(current);
}

fftwf_plan_s* heldPlan(fftwf_plan_s* const (&plans)[kPlanSlots], const StftShape& shape) {
    if (!offeredFftSize(shape.fftSize)) return nullptr;
    return plans[planSlot(shape.fftSize)];
}

}  // namespace

std::vector<float> window(const StftShape& shape) {
    std::vector<float> w(static_cast<std::size_t>(shape.fftSize));
    hannInto(w.data(), shape.fftSize, squareRootWindows(shape));
    return w;
}

void unitPhasors(const Complex* spectrum, Complex* phasors, int bins) {
    const BinKernels& kernels = bestBinKernels();
    kernels.polar(spectrum, nullptr, phasors, 1.0f, bins);
    cleanUpperRegistersAfter(kernels.variant);
}

Analyser::Analyser(const StftShape& shape, bool frequencies, int capacity)
    : shape_(shape), kernels_(&bestBinKernels()), frequencies_(frequencies), tabled_(capacity > 0) {
    if (tabled_) (void)windowTable();
    const int size = storageSize(shape, capacity);
    const std::size_t bins = static_cast<std::size_t>(size / 2 + 1);
    window_.resize(static_cast<std::size_t>(size));
    history_.resize(static_cast<std::size_t>(size));
    spectrum_.resize(bins);
    phasors_.resize(bins);
    magnitude_.resize(bins);
    frequency_.resize(bins);
    previousPhase_.resize(bins);
    expectedCycles_.resize(bins);
    input_ = fftwf_alloc_real(static_cast<std::size_t>(size));
    output_ = reinterpret_cast<Complex*>(fftwf_alloc_complex(bins));
    makePlans(plans_, plan_, shape, capacity, [this](int n) {
        return fftwf_plan_dft_r2c_1d(n, input_, reinterpret_cast<fftwf_complex*>(output_), FFTW_ESTIMATE);
    });
    reshape(shape);
}

Analyser::~Analyser() {
    destroyPlans(plans_, plan_);
    fftwf_free(output_);
    fftwf_free(input_);
}

void Analyser::reshape(const StftShape& shape) {
    if (fftwf_plan_s* held = heldPlan(plans_, shape)) plan_ = held;
    shape_ = shape;
    const int n = shape.fftSize, bins = shape.bins();
    windowInto(window_.data(), n, squareRootWindows(shape), tabled_);
    std::fill_n(history_.begin(), n, 0.0f);
    std::fill_n(magnitude_.begin(), bins, 0.0f);
    std::fill_n(frequency_.begin(), bins, 0.0f);
    std::fill_n(previousPhase_.begin(), bins, 0.0f);
    for (int k = 0; k < bins; ++k)
        expectedCycles_[static_cast<std::size_t>(k)] = static_cast<float>(k % shape.overlap) /
                                                       static_cast<float>(shape.overlap);
    scale_ = magnitudeScaleOf(window_.data(), n);
    first_ = true;
    phaseBehind_ = false;
}

void Analyser::setFrequencies(bool on) {
    if (!frequencies_ || on == !skipFrequencies_) return;
    skipFrequencies_ = !on;
    if (skipFrequencies_) {
        // Finite values the plug-in does not read, whatever the last ones were.
        std::fill_n(frequency_.begin(), shape_.bins(), 0.0f);
        phaseBehind_ = true;
    }
}

void Analyser::push(const float* samples) { push(samples, {magnitude_.data(), frequency_.data(), phasors_.data()}); }

void Analyser::push(const float* samples, const Results& to) {
    const int n = shape_.fftSize, hop = shape_.hop(), bins = shape_.bins();
    float* history = history_.data();
    std::copy(history + hop, history + n, history);
    std::copy(samples, samples + hop, history + n - hop);
    kernels_->product(history, window_.data(), input_, n);
    cleanUpperRegistersAfter(kernels_->variant);  // before FFTW's SSE code
    fftwf_execute(plan_);

    const bool frequencies = frequencies_ && !skipFrequencies_;
    // Frequencies again after frames without them: the previous frame's
    // phases first (its spectrum is still held), so that every frequency is
    // what it would have been had none been skipped.
    if (frequencies && phaseBehind_ && !first_) kernels_->phases(spectrum_.data(), previousPhase_.data(), bins);
    if (frequencies) phaseBehind_ = false;
    std::copy_n(output_, bins, spectrum_.begin());
    kernels_->polar(output_, to.magnitude, to.phasors, 1.0f / scale_, bins);
    if (frequencies && first_) {
        kernels_->phases(output_, previousPhase_.data(), bins);
        const float binHz = static_cast<float>(shape_.sampleRate / n);
        for (int k = 0; k < bins; ++k) to.frequency[k] = static_cast<float>(k) * binHz;
    } else if (frequencies) {
        kernels_->frequencies(output_, previousPhase_.data(), expectedCycles_.data(), to.frequency,
                              static_cast<float>(shape_.sampleRate / n), static_cast<float>(shape_.overlap), bins);
    }
    cleanUpperRegistersAfter(kernels_->variant);
    first_ = false;
}

Synthesiser::Synthesiser(const StftShape& shape, int capacity)
    : shape_(shape), kernels_(&bestBinKernels()), tabled_(capacity > 0) {
    if (tabled_) (void)windowTable();
    const int size = storageSize(shape, capacity);
    const std::size_t bins = static_cast<std::size_t>(size / 2 + 1);
    window_.resize(static_cast<std::size_t>(size));
    analysis_.resize(static_cast<std::size_t>(size));
    // The longest hop of a size is half of it (overlap 2).
    norm_.resize(static_cast<std::size_t>(size / 2));
    accumulator_.resize(static_cast<std::size_t>(size));
    out_.resize(static_cast<std::size_t>(size / 2));
    input_ = reinterpret_cast<Complex*>(fftwf_alloc_complex(bins));
    output_ = fftwf_alloc_real(static_cast<std::size_t>(size));
    makePlans(plans_, plan_, shape, capacity, [this](int n) {
        return fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(input_), output_, FFTW_ESTIMATE);
    });
    reshape(shape);
}

Synthesiser::~Synthesiser() {
    destroyPlans(plans_, plan_);
    fftwf_free(output_);
    fftwf_free(input_);
}

void Synthesiser::reshape(const StftShape& shape) {
    if (fftwf_plan_s* held = heldPlan(plans_, shape)) plan_ = held;
    shape_ = shape;
    const int n = shape.fftSize, hop = shape.hop();
    windowInto(window_.data(), n, squareRootWindows(shape), tabled_);
    windowInto(analysis_.data(), n, squareRootWindows(shape), tabled_);
    for (int r = 0; r < hop; ++r) {
        double sum = 0.0;
        for (int m = 0; m < shape.overlap; ++m) {
            const auto i = static_cast<std::size_t>(r + m * hop);
            sum += static_cast<double>(analysis_[i]) * window_[i];
        }
        // The inverse transform is unnormalised: fold 1/fftSize in here.
        norm_[static_cast<std::size_t>(r)] = static_cast<float>(1.0 / (sum * shape.fftSize));
    }
    std::fill_n(accumulator_.begin(), n, 0.0f);
    std::fill_n(out_.begin(), hop, 0.0f);
    scale_ = magnitudeScaleOf(analysis_.data(), n);
}

const float* Synthesiser::add(const float* magnitude, const Complex* phasors) {
    add(magnitude, phasors, out_.data());
    return out_.data();
}

void Synthesiser::add(const float* magnitude, const Complex* phasors, float* out) {
    const int n = shape_.fftSize, hop = shape_.hop(), bins = shape_.bins();
    kernels_->compose(magnitude, phasors, scale_, input_, bins);
    cleanUpperRegistersAfter(kernels_->variant);  // before FFTW's SSE code
    // A real signal's spectrum has real values at DC and Nyquist.
    input_[0] = Complex(input_[0].real(), 0.0f);
    input_[bins - 1] = Complex(input_[bins - 1].real(), 0.0f);
    fftwf_execute(plan_);
    float* accumulator = accumulator_.data();
    kernels_->overlapAdd(output_, window_.data(), accumulator, n);
    kernels_->product(accumulator, norm_.data(), out, hop);
    cleanUpperRegistersAfter(kernels_->variant);
    std::copy(accumulator + hop, accumulator + n, accumulator);
    std::fill(accumulator + n - hop, accumulator + n, 0.0f);
}

}  // namespace quillfen::stft
