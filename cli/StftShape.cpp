// SPDX-License-Identifier: GPL-3.0-or-later
#include "StftShape.h"

#include <string>

#include "Errors.h"

namespace quillfen::cli {

// The stft library decides which sizes and overlaps pass; the lists in the two messages are
// written out by hand and must follow offeredFftSize and offeredOverlap.
void checkStftShape(const StftShape& shape) {
    if (!stft::offeredFftSize(shape.fftSize))
        throw UsageError("--fft " + std::to_string(shape.fftSize) +
                         " is not offered; use 512, 1024, 2048, 4096, 8192 or 16384");
    if (!stft::offeredOverlap(shape.overlap))
        throw UsageError("--overlap " + std::to_string(shape.overlap) + " is not offered; use 2, 4, 8 or 16");
}

}  // namespace quillfen::cli
