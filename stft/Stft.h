// SPDX-License-Identifier: GPL-3.0-or-later
// The short-time Fourier transform that a host puts in front of and
// behind a spectral plug-in: each channel is analysed into a magnitude and a
// frequency stream, and magnitude streams are turned back into audio by
// weighted overlap-add with the phase of a source spectrum.
//
// Transforms are FFTW3 in single precision. Frames are fftSize samples long,
// one frame every hop = fftSize / overlap samples. The analysis window is a
// periodic Hann window (its square root at overlap 2), the synthesis window
// the same; the overlap-add is divided by the summed product of the two
// windows, so unchanged magnitudes with their own phase give the input back.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

struct fftwf_plan_s;

namespace quillfen::stft {
struct BinKernels;
}

namespace quillfen::stft {

using Complex = std::complex<float>;

struct StftShape {
    int fftSize = 2048;  // 512 ... 16384, a power of two
    int overlap = 4;     // 2, 4, 8 or 16
    double sampleRate = 48000.0;

    int hop() const { return fftSize / overlap; }
    int bins() const { return fftSize / 2 + 1; }
    // Samples by which the resynthesised output trails the input.
    int latency() const { return fftSize - hop(); }
};

// The sizes and overlaps a host offers: 512 ... 16384 (powers of two) and
// 2, 4, 8 or 16.
inline constexpr int kMinFftSize = 512;
inline constexpr int kMaxFftSize = 16384;
bool offeredFftSize(int fftSize);
bool offeredOverlap(int overlap);
inline constexpr int kPlanSlots = 6;  // one per offered FFT size

// The window of a shape, fftSize samples: analysis and synthesis use the same.
std::vector<float> window(const StftShape& shape);

// The unit phasors x / |x| of a spectrum (1 where x is 0): the phase that a
// resynthesised channel borrows.
void unitPhasors(const Complex* spectrum, Complex* phasors, int bins);

// One channel's analysis. Starts with fftSize - hop samples of silence
// before the first pushed sample.
//
// Built with a `capacity` (an offered FFT size at least the shape's), it holds
// buffers and transform plans for every offered size up to the capacity, and
// reshape() switches to any of them without allocating: for hosts that change
// the shape on their audio thread. Results for a shape do not depend on the
// capacity.
class Analyser {
public:
    // Without `frequencies` the frequency stream is left at 0 (for plug-ins
    // without frequency inputs: it saves an arctangent per bin).
    explicit Analyser(const StftShape& shape, bool frequencies = true, int capacity = 0);
    ~Analyser();
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    // Starts over with `shape` (its FFT size at most the capacity) as if newly
    // built: silence before the next pushed sample. Allocates nothing.
    void reshape(const StftShape& shape);
    const StftShape& shape() const { return shape_; }

    // Takes the next hop samples and analyses the frame that ends with them.
    void push(const float* samples);

    // Where a frame's results go: bins values each.
    struct Results {
        float* magnitude;
        float* frequency;  // written only while the frequencies are analysed
        Complex* phasors;
    };
    // The same as push(samples), with the results put into `to` instead
    // (magnitude(), frequency() and phasors() keep what they held): for a
    // host that keeps many frames, without copying each.
    void push(const float* samples, const Results& to);

    // For an analyser built with frequencies: whether the next frames need
    // them (a plug-in whose settings cannot use them does not). Without, a
    // push takes no arctangent and the frequency stream reads 0; with them
    // again, each frequency is what it would have been had none been
    // skipped (the phases of the frame before are taken from its spectrum).
    void setFrequencies(bool on);

    const Complex* spectrum() const { return spectrum_.data(); }
    const Complex* phasors() const { return phasors_.data(); }
    // Magnitudes scaled so that a sine of amplitude A centred on a bin reads A.
    const float* magnitude() const { return magnitude_.data(); }
    // Instantaneous frequency of each bin in Hz, from the advance of its phase
    // against the previous frame (the bin's centre frequency in the first frame).
    const float* frequency() const { return frequency_.data(); }
    // Magnitude of the spectrum that reads 1.0 in magnitude().
    float magnitudeScale() const { return scale_; }

private:
    StftShape shape_;
    std::vector<float> window_, history_;
    float* input_ = nullptr;  // FFTW buffers
    Complex* output_ = nullptr;
    fftwf_plan_s* plans_[kPlanSlots] = {};  // by size, 512 upwards; only the held ones
    fftwf_plan_s* plan_ = nullptr;          // the current shape's
    std::vector<Complex> spectrum_, phasors_;
    std::vector<float> magnitude_, frequency_, previousPhase_;
    std::vector<float> expectedCycles_;  // per bin: phase advance per hop at its centre, in cycles mod 1
    const BinKernels* kernels_;          // the CPU's variant of the bin loops
    float scale_ = 1.0f;
    bool frequencies_ = true;
    bool skipFrequencies_ = false;  // setFrequencies(false)
    bool phaseBehind_ = false;      // previousPhase_ is not the last frame's (it was skipped)
    bool tabled_ = false;           // built with a capacity: windows come from a table made once
    bool first_ = true;
};

// One output channel's resynthesis. `capacity` and reshape() as Analyser's.
class Synthesiser {
public:
    explicit Synthesiser(const StftShape& shape, int capacity = 0);
    ~Synthesiser();
    Synthesiser(const Synthesiser&) = delete;
    Synthesiser& operator=(const Synthesiser&) = delete;

    // Starts over with `shape`: nothing pending in the overlap-add.
    void reshape(const StftShape& shape);
    const StftShape& shape() const { return shape_; }

    // Adds the frame with magnitudes `magnitude` (scaled as Analyser's) and
    // the phases `phasors` (unit phasors, see unitPhasors), and returns the
    // hop samples that are now complete (valid until the next call).
    const float* add(const float* magnitude, const Complex* phasors);
    // The same, with the hop samples put into `out` (hop floats) instead.
    void add(const float* magnitude, const Complex* phasors, float* out);

private:
    StftShape shape_;
    std::vector<float> window_, analysis_, norm_, accumulator_, out_;
    Complex* input_ = nullptr;
    float* output_ = nullptr;
    fftwf_plan_s* plans_[kPlanSlots] = {};
    fftwf_plan_s* plan_ = nullptr;
    const BinKernels* kernels_;
    float scale_ = 1.0f;
    bool tabled_ = false;
};

}  // namespace quillfen::stft
