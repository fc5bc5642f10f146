// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII lower case, for names a user may type in any case (items, labels,
// port names, file extensions).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace quillfen::cli {

inline std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace quillfen::cli
