// SPDX-License-Identifier: GPL-3.0-or-later
#include "FoldDown.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace quillfen::cli {

// One side of the fold-down: the input (x) from `after` samples before the
// current block on, the fold-down (y) from the block on, and the sums.
struct FoldDownCheck::Side {
    std::vector<float> x, y;
    std::vector<double> sums;  // per lag index j (lag after - j): sum of y[n] x[n - lag]
    double energyX = 0.0, energyY = 0.0;
    float* real = nullptr;
    fftwf_complex* spectrumX = nullptr;
    fftwf_complex* spectrumY = nullptr;
    fftwf_plan forward = nullptr, backward = nullptr;
};

FoldDownCheck::FoldDownCheck(int64_t before, int64_t after) : before_(before), after_(after) {
    const int64_t span = before + after;
    int64_t size = 16384;
    while (size < 4 * span) size *= 2;
    fftSize_ = static_cast<int>(size);
    block_ = static_cast<int>(size - span);
    const int bins = fftSize_ / 2 + 1;
    for (int s = 0; s < 2; ++s) {
        auto side = std::make_unique<Side>();
        side->x.reserve(static_cast<std::size_t>(2 * fftSize_));
        side->y.reserve(static_cast<std::size_t>(2 * fftSize_));
        side->x.assign(static_cast<std::size_t>(after), 0.0f);  // silence before the first sample
        side->sums.assign(static_cast<std::size_t>(span + 1), 0.0);
        side->real = fftwf_alloc_real(static_cast<std::size_t>(fftSize_));
        side->spectrumX = fftwf_alloc_complex(static_cast<std::size_t>(bins));
        side->spectrumY = fftwf_alloc_complex(static_cast<std::size_t>(bins));
        side->forward = fftwf_plan_dft_r2c_1d(fftSize_, side->real, side->spectrumX, FFTW_ESTIMATE);
        side->backward = fftwf_plan_dft_c2r_1d(fftSize_, side->spectrumX, side->real, FFTW_ESTIMATE);
        sides_.push_back(std::move(side));
    }
}

FoldDownCheck::~FoldDownCheck() {
    for (auto& side : sides_) {
        fftwf_destroy_plan(side->forward);
        fftwf_destroy_plan(side->backward);
        fftwf_free(side->real);
        fftwf_free(side->spectrumX);
        fftwf_free(side->spectrumY);
    }
}

void FoldDownCheck::add(const float* const* stereo, const float* const* out6, int64_t count) {
    for (int s = 0; s < 2; ++s) {
        Side& side = *sides_[static_cast<std::size_t>(s)];
        const float* front = out6[s];         // LF or RF
        const float* centre = out6[2];        // C
        const float* surround = out6[4 + s];  // LS or RS
        int64_t done = 0;
        while (done < count) {
            // Up to a block beyond what a flush needs, so the buffers never grow past their reserve.
            const int64_t room = block_ + before_ - static_cast<int64_t>(side.y.size());
            const int64_t n = std::min(count - done, room);
            for (int64_t i = done; i < done + n; ++i) {
                const double y = static_cast<double>(front[i]) + kFoldDownGain * static_cast<double>(centre[i]) +
                                 kFoldDownGain * static_cast<double>(surround[i]);
                const double x = stereo[s][i];
                side.energyX += x * x;
                side.energyY += y * y;
                side.x.push_back(stereo[s][i]);
                side.y.push_back(static_cast<float>(y));
            }
            done += n;
            if (static_cast<int64_t>(side.y.size()) >= block_ + before_) flushBlock(side);
        }
    }
}

// Takes the first block of y against x from `after` before it to `before`
// after its end, into the sums, and drops the block.
void FoldDownCheck::flushBlock(Side& side) {
    const int bins = fftSize_ / 2 + 1;
    const auto span = static_cast<std::size_t>(before_ + after_);
    const auto block = static_cast<std::size_t>(block_);
    std::fill_n(side.real, fftSize_, 0.0f);
    std::copy_n(side.x.begin(), std::min(side.x.size(), block + span), side.real);
    fftwf_execute_dft_r2c(side.forward, side.real, side.spectrumX);
    std::fill_n(side.real, fftSize_, 0.0f);
    std::copy_n(side.y.begin(), std::min(side.y.size(), block), side.real);
    fftwf_execute_dft_r2c(side.forward, side.real, side.spectrumY);
    // conj(Y) X: its inverse at j is sum over the block of y[i] x[i + j].
    for (int b = 0; b < bins; ++b) {
        const std::complex<float> x(side.spectrumX[b][0], side.spectrumX[b][1]);
        const std::complex<float> y(side.spectrumY[b][0], side.spectrumY[b][1]);
        const std::complex<float> p = std::conj(y) * x;
        side.spectrumX[b][0] = p.real();
        side.spectrumX[b][1] = p.imag();
    }
    fftwf_execute_dft_c2r(side.backward, side.spectrumX, side.real);
    const double scale = 1.0 / fftSize_;
    for (std::size_t j = 0; j <= span; ++j) side.sums[j] += static_cast<double>(side.real[j]) * scale;
    const std::size_t taken = std::min(side.y.size(), block);
    side.x.erase(side.x.begin(), side.x.begin() + static_cast<std::ptrdiff_t>(std::min(side.x.size(), taken)));
    side.y.erase(side.y.begin(), side.y.begin() + static_cast<std::ptrdiff_t>(taken));
}

std::array<FoldDownSide, 2> FoldDownCheck::finish() {
    std::array<FoldDownSide, 2> result;
    for (int s = 0; s < 2; ++s) {
        Side& side = *sides_[static_cast<std::size_t>(s)];
        // The rest against silence after the end.
        while (!side.y.empty()) {
            side.x.resize(static_cast<std::size_t>(block_ + before_ + after_), 0.0f);
            flushBlock(side);
        }
        FoldDownSide& r = result[static_cast<std::size_t>(s)];
        r.levelDb = side.energyX > 0.0 && side.energyY > 0.0 ? 10.0 * std::log10(side.energyY / side.energyX)
                                                             : (side.energyY > 0.0 ? HUGE_VAL : -HUGE_VAL);
        const double norm = std::sqrt(side.energyX * side.energyY);
        if (!(norm > 0.0)) continue;
        // Lag 0 first, so that a tie keeps it.
        std::size_t best = static_cast<std::size_t>(after_);
        for (std::size_t j = 0; j < side.sums.size(); ++j)
            if (side.sums[j] > side.sums[best]) best = j;
        r.correlation = side.sums[best] / norm;
        r.lag = after_ - static_cast<int64_t>(best);
    }
    return result;
}

}  // namespace quillfen::cli
