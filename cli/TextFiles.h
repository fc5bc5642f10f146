// SPDX-License-Identifier: GPL-3.0-or-later
// Text files (measurements, saved states, reports, pictures) written the way
// audio files are: under a temporary name beside the target, then renamed
// onto it, or straight through for a special file.
#pragma once

#include <string>

#include "SafeFiles.h"

namespace quillfen::cli {

void writeTextFile(const OutputTarget& target, const std::string& text, bool noClobber = false);
void writeTextFile(const std::string& path, const std::string& text);
std::string readTextFile(const std::string& path);  // throws ProcessingError

}  // namespace quillfen::cli
