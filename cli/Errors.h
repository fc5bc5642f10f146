// SPDX-License-Identifier: GPL-3.0-or-later
// The two kinds of failure the command reports, with their exit codes:
// 2 for a usage error (bad arguments, unknown names, values out of range),
// 1 for a processing error (files, libraries, audio). meter --check exits
// with 3 when a file fails its check (kExitCheckFailed, Catalogue.h); a
// processing error wins over it.
#pragma once

#include <stdexcept>
#include <string>

namespace quillfen::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitProcessing = 1;
inline constexpr int kExitUsage = 2;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ProcessingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quillfen::cli
