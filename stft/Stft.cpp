#include "Stft.h"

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
std::vector<float> hann(int size, bool squareRoot) {
    std::vector<float> w(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        const double v = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size);
        w[static_cast<std::size_t>(i)] = static_cast<float>(squareRoot ? std::sqrt(v) : v);
    }
    return w;
}

// atan2 within about 1e-5 rad, several times faster than the library's: a
// phase error of that size moves a frequency by less than 0.001 Hz at every
// offered size and overlap.
float fastAtan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float hi = std::max(ax, ay), lo = std::min(ax, ay);
    if (hi == 0.0f) return 0.0f;
    const float a = lo / hi, s = a * a;
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    if (ay > ax) r = 1.57079637f - r;
    if (x < 0.0f) r = 3.14159274f - r;
    return y < 0.0f ? -r : r;
}

// A full-scale sine of bin frequency analyses to a peak of half the window's
// sum: dividing by it gives magnitudes in units of sample amplitude.
float magnitudeScaleOf(const std::vector<float>& window) {
    double sum = 0.0;
    for (float w : window) sum += w;
    return static_cast<float>(sum * 0.5);
}

}  // namespace

// At overlap 2 the product of two Hann windows would not add up to a constant,
// so each side takes the square root and their product is one Hann window.
std::vector<float> analysisWindow(const StftShape& shape) { return hann(shape.fftSize, shape.overlap == 2); }
std::vector<float> synthesisWindow(const StftShape& shape) { return hann(shape.fftSize, shape.overlap == 2); }

void unitPhasors(const Complex* spectrum, Complex* phasors, int bins) {
    for (int k = 0; k < bins; ++k) {
        const float re = spectrum[k].real(), im = spectrum[k].imag();
        const float a = std::sqrt(re * re + im * im);
        phasors[k] = a > 0.0f ? Complex(re / a, im / a) : Complex(1.0f, 0.0f);
    }
}

Analyser::Analyser(const StftShape& shape, bool frequencies)
    : shape_(shape),
      window_(analysisWindow(shape)),
      history_(static_cast<std::size_t>(shape.fftSize), 0.0f),
      spectrum_(static_cast<std::size_t>(shape.bins())),
      phasors_(static_cast<std::size_t>(shape.bins())),
      magnitude_(static_cast<std::size_t>(shape.bins()), 0.0f),
      frequency_(static_cast<std::size_t>(shape.bins()), 0.0f),
      previousPhase_(static_cast<std::size_t>(shape.bins()), 0.0f),
      expectedCycles_(static_cast<std::size_t>(shape.bins())),
      frequencies_(frequencies) {
    for (int k = 0; k < shape.bins(); ++k)
        expectedCycles_[static_cast<std::size_t>(k)] = static_cast<float>(k % shape.overlap) / static_cast<float>(shape.overlap);
    input_ = fftwf_alloc_real(static_cast<std::size_t>(shape.fftSize));
    output_ = reinterpret_cast<Complex*>(fftwf_alloc_complex(static_cast<std::size_t>(shape.bins())));
    plan_ = fftwf_plan_dft_r2c_1d(shape.fftSize, input_, reinterpret_cast<fftwf_complex*>(output_), FFTW_ESTIMATE);
    scale_ = magnitudeScaleOf(window_);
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
    for (int i = 0; i < n; ++i) input_[i] = history_[static_cast<std::size_t>(i)] * window_[static_cast<std::size_t>(i)];
    fftwf_execute(plan_);

    const float toMagnitude = 1.0f / scale_;
    for (int k = 0; k < bins; ++k) {
        const float re = output_[k].real(), im = output_[k].imag();
        const float a = std::sqrt(re * re + im * im);
        spectrum_[static_cast<std::size_t>(k)] = output_[k];
        magnitude_[static_cast<std::size_t>(k)] = a * toMagnitude;
        phasors_[static_cast<std::size_t>(k)] = a > 0.0f ? Complex(re / a, im / a) : Complex(1.0f, 0.0f);
    }
    if (!frequencies_) {
        first_ = false;
        return;
    }
    const float binHz = static_cast<float>(shape_.sampleRate / n);
    const float overlap = static_cast<float>(shape_.overlap);
    constexpr float kCyclesPerRadian = static_cast<float>(0.5 / std::numbers::pi);
    // Bin k advances k / overlap cycles per hop at its centre; what the phase
    // advances beyond that, wrapped to half a cycle either way, moves the
    // frequency off the centre by overlap times as many bins.
    for (int k = 0; k < bins; ++k) {
        const float phase = fastAtan2(output_[k].imag(), output_[k].real());
        float& previous = previousPhase_[static_cast<std::size_t>(k)];
        if (first_) {
            frequency_[static_cast<std::size_t>(k)] = static_cast<float>(k) * binHz;
        } else {
            const float cycles = (phase - previous) * kCyclesPerRadian - expectedCycles_[static_cast<std::size_t>(k)];
            // cycles lies in (-2, 1): the offset makes truncation a floor.
            const float wrapped = cycles - (static_cast<float>(static_cast<int>(cycles + 64.5f)) - 64.0f);
            frequency_[static_cast<std::size_t>(k)] = (static_cast<float>(k) + wrapped * overlap) * binHz;
        }
        previous = phase;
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
            sum += static_cast<double>(analysis[i]) * window_[i];
        }
        // The inverse transform is unnormalised: fold 1/fftSize in here.
        norm_[static_cast<std::size_t>(r)] = static_cast<float>(1.0 / (sum * shape.fftSize));
    }
    scale_ = magnitudeScaleOf(analysis);
}

Synthesiser::~Synthesiser() {
    fftwf_destroy_plan(plan_);
    fftwf_free(output_);
    fftwf_free(input_);
}

const float* Synthesiser::add(const float* magnitude, const Complex* phasors) {
    const int n = shape_.fftSize, hop = shape_.hop(), bins = shape_.bins();
    for (int k = 0; k < bins; ++k) {
        const float m = magnitude[k] * scale_;
        input_[k] = Complex(phasors[k].real() * m, phasors[k].imag() * m);
    }
    // A real signal's spectrum has real values at DC and Nyquist.
    input_[0] = Complex(input_[0].real(), 0.0f);
    input_[bins - 1] = Complex(input_[bins - 1].real(), 0.0f);
    fftwf_execute(plan_);
    for (int i = 0; i < n; ++i) accumulator_[static_cast<std::size_t>(i)] += output_[i] * window_[static_cast<std::size_t>(i)];
    for (int r = 0; r < hop; ++r) out_[static_cast<std::size_t>(r)] = accumulator_[static_cast<std::size_t>(r)] * norm_[static_cast<std::size_t>(r)];
    std::copy(accumulator_.begin() + hop, accumulator_.end(), accumulator_.begin());
    std::fill(accumulator_.end() - hop, accumulator_.end(), 0.0f);
    return out_.data();
}

}  // namespace quillfen::stft
