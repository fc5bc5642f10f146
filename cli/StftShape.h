// SPDX-License-Identifier: GPL-3.0-or-later
// qfhost's view of the STFT library: its types under the command's namespace
// and the check of the --fft and --overlap options.
#pragma once

#include "Stft.h"

namespace quillfen::cli {

using stft::Complex;
using stft::StftShape;

// Throws UsageError unless the size and overlap are ones a host offers.
void checkStftShape(const StftShape& shape);

}  // namespace quillfen::cli
