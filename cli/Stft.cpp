/*
 * Takes audio to short-time spectra and back, one hop at a time. Analyser::push slides a hop of
 * samples into its history and transforms the windowed frame into a complex spectrum, a magnitude
 * and a refined frequency per bin. Synthesiser::add joins given magnitudes to the phases of given
 * complex bins, transforms back and overlap-adds, returning one finished hop. Both carry state
 * from call to call, so each signal needs its own objects and its hops in order. The two must
 * share one StftShape, because the synthesis gain is worked out from both windows.
 */
#include "Stft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "Errors.h"

namespace quillfen::cli {

void checkStftShape(const StftShape& shape) {
    const int n = shape.fftSize;
    // A power of two shares no bit with the number below it: 2048 & 2047 is 0, while 1000 & 999 is
    // 992.
    if (n < 512 || n > 16384 || (n & (n - 1)) != 0)
        throw UsageError("--fft " + std::to_string(n) + " is not offered; use 512, 1024, 2048, 4096, 8192 or 16384");
    const int o = shape.overlap;
    // Each of these divides every offered size, so the hop is a whole number of samples.
    if (o != 2 && o != 4 && o != 8 && o != 16)
        throw UsageError("--overlap " + std::to_string(o) + " is not offered; use 2, 4, 8 or 16");
}

namespace {

// Periodic Hann window: its copies at a hop of fftSize / overlap add up to a
// constant, which the overlap-add divides out.
std::vector<float> hann(int size, bool squareRoot) {
    std::vector<float> w(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        // Dividing by size, not size - 1, makes the window periodic. Size 4 gives 0, 0.5, 1, 0.5,
        // and copies 2 apart add up to 1 everywhere.
        const double v = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size);
        w[static_cast<std::size_t>(i)] = static_cast<float>(squareRoot ? std::sqrt(v) : v);
    }
    return w;
}

}  // namespace

// At overlap 2 the product of two Hann windows would not add up to a constant,
// so each side takes the square root and their product is one Hann window.
std::vector<float> analysisWindow(const StftShape& shape) { return hann(shape.fftSize, shape.overlap == 2); }
// Must follow the same rule as analysisWindow. From overlap 4 up both sides are full Hann windows,
// whose product also adds up to a constant, 1.5 at overlap 4.
std::vector<float> synthesisWindow(const StftShape& shape) { return hann(shape.fftSize, shape.overlap == 2); }

Analyser::Analyser(const StftShape& shape)
    : shape_(shape),
      window_(analysisWindow(shape)),
      history_(static_cast<std::size_t>(shape.fftSize), 0.0f),
      spectrum_(static_cast<std::size_t>(shape.bins())),
      magnitude_(static_cast<std::size_t>(shape.bins()), 0.0f),
      frequency_(static_cast<std::size_t>(shape.bins()), 0.0f),
      previousPhase_(static_cast<std::size_t>(shape.bins()), 0.0f) {
    // The plan is tied to these two buffers, so they stay in place until it is destroyed. FFTW's
    // allocator gives the alignment its SIMD code wants and needs fftwf_free to match.
    input_ = fftwf_alloc_real(static_cast<std::size_t>(shape.fftSize));
    output_ = reinterpret_cast<Complex*>(fftwf_alloc_complex(static_cast<std::size_t>(shape.bins())));
    plan_ = fftwf_plan_dft_r2c_1d(shape.fftSize, input_, reinterpret_cast<fftwf_complex*>(output_), FFTW_ESTIMATE);
    double sum = 0.0;
    for (float w : window_) sum += w;
    // A sine of amplitude A centred on a bin between DC and Nyquist peaks at A times half the
    // window sum, so dividing by this makes its magnitude read A.
    scale_ = static_cast<float>(sum * 0.5);
}

Analyser::~Analyser() {
    fftwf_destroy_plan(plan_);
    fftwf_free(output_);
    fftwf_free(input_);
}

void Analyser::push(const float* samples) {
    const int n = shape_.fftSize, hop = shape_.hop(), bins = shape_.bins();
    std::copy(history_.begin() + hop, history_.end(), history_.begin());
    std::copy(samples, samples + hop, history_.end() - hop);
    // The history stays unwindowed, since each sample is weighted anew at every position it passes
    // through.
    for (int i = 0; i < n; ++i) input_[i] = history_[static_cast<std::size_t>(i)] * window_[static_cast<std::size_t>(i)];
    fftwf_execute(plan_);

    const float toMagnitude = 1.0f / scale_;
    const double binHz = shape_.sampleRate / n;
    // Phase advance per hop, in cycles, that bin k has at its centre: k / overlap.
    const double hopsPerCycle = static_cast<double>(n) / hop;
    for (int k = 0; k < bins; ++k) {
        const Complex x = output_[k];
        spectrum_[static_cast<std::size_t>(k)] = x;
        magnitude_[static_cast<std::size_t>(k)] = std::abs(x) * toMagnitude;
        const float phase = std::atan2(x.imag(), x.real());
        // The first frame has no earlier phase to compare with, so each bin reports its centre
        // frequency.
        if (first_) {
            frequency_[static_cast<std::size_t>(k)] = static_cast<float>(k * binHz);
        } else {
            // Whole turns do not show in a phase, so k is reduced first: at overlap 4, bin 5 is
            // expected to advance a quarter turn.
            const double expected = 2.0 * std::numbers::pi * static_cast<double>(k % shape_.overlap) / shape_.overlap;
            double deviation = static_cast<double>(phase) - previousPhase_[static_cast<std::size_t>(k)] - expected;
            // Wraps the deviation to within half a turn, which limits the correction to overlap /
            // 2 bins either way. At overlap 4 a deviation of a quarter turn is one bin.
            deviation -= 2.0 * std::numbers::pi * std::round(deviation / (2.0 * std::numbers::pi));
            const double cycles = deviation / (2.0 * std::numbers::pi) * hopsPerCycle;  // in bins
            frequency_[static_cast<std::size_t>(k)] = static_cast<float>((k + cycles) * binHz);
        }
        previousPhase_[static_cast<std::size_t>(k)] = phase;
    }
    first_ = false;
}

Synthesiser::Synthesiser(const StftShape& shape)
    : shape_(shape),
      window_(synthesisWindow(shape)),
      norm_(static_cast<std::size_t>(shape.hop()), 0.0f),
      accumulator_(static_cast<std::size_t>(shape.fftSize), 0.0f),
      out_(static_cast<std::size_t>(shape.hop()), 0.0f) {
    input_ = reinterpret_cast<Complex*>(fftwf_alloc_complex(static_cast<std::size_t>(shape.bins())));
    output_ = fftwf_alloc_real(static_cast<std::size_t>(shape.fftSize));
    plan_ = fftwf_plan_dft_c2r_1d(shape.fftSize, reinterpret_cast<fftwf_complex*>(input_), output_, FFTW_ESTIMATE);
    const std::vector<float> analysis = analysisWindow(shape);
    const int hop = shape.hop();
    for (int r = 0; r < hop; ++r) {
        double sum = 0.0;
        for (int m = 0; m < shape.overlap; ++m) {
            const auto i = static_cast<std::size_t>(r + m * hop);
            // Sums the window products that fall on one output sample over all frames covering it.
            // At size 2048 and overlap 4 the sum is 1.5, so the gain becomes 1 / 3072.
            sum += static_cast<double>(analysis[i]) * window_[i];
        }
        // The inverse transform is unnormalised: fold 1/fftSize in here.
        norm_[static_cast<std::size_t>(r)] = static_cast<float>(1.0 / (sum * shape.fftSize));
    }
    double sum = 0.0;
    for (float w : analysis) sum += w;
    // The same scale as the Analyser's, so its magnitudes can be handed back unchanged.
    scale_ = static_cast<float>(sum * 0.5);
}

Synthesiser::~Synthesiser() {
    fftwf_destroy_plan(plan_);
    fftwf_free(output_);
    fftwf_free(input_);
}

// The returned hop lives in out_ and is overwritten by the next call. Fed frame by frame from an
// Analyser, the output lags the input by fftSize - hop samples, 1536 at size 2048 and overlap 4.
const float* Synthesiser::add(const float* magnitude, const Complex* phaseSource) {
    const int n = shape_.fftSize, hop = shape_.hop(), bins = shape_.bins();
    for (int k = 0; k < bins; ++k) {
        const Complex s = phaseSource[k];
        const float a = std::abs(s);
        // A bin of exactly zero has no phase, and dividing by its size would give NaN; it gets
        // phase 0.
        const Complex unit = a > 0.0f ? s / a : Complex(1.0f, 0.0f);
        input_[k] = unit * (magnitude[k] * scale_);
    }
    // A real signal's spectrum has real values at DC and Nyquist.
    input_[0] = Complex(input_[0].real(), 0.0f);
    input_[bins - 1] = Complex(input_[bins - 1].real(), 0.0f);
    // This transform may overwrite its input, so input_ is filled completely on every call.
    fftwf_execute(plan_);
    for (int i = 0; i < n; ++i) accumulator_[static_cast<std::size_t>(i)] += output_[i] * window_[static_cast<std::size_t>(i)];
    // The oldest hop gets nothing from later frames and is final. It has to be taken out before
    // the accumulator slides and its tail is cleared for the next frame.
    for (int r = 0; r < hop; ++r) out_[static_cast<std::size_t>(r)] = accumulator_[static_cast<std::size_t>(r)] * norm_[static_cast<std::size_t>(r)];
    std::copy(accumulator_.begin() + hop, accumulator_.end(), accumulator_.begin());
    std::fill(accumulator_.end() - hop, accumulator_.end(), 0.0f);
    return out_.data();
}

}  // namespace quillfen::cli
