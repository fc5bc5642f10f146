// SPDX-License-Identifier: GPL-3.0-or-later
// The text every plug-in with a "\nVersion:" parameter shows there: a newline
// and the web host name of the maker (29 characters at most with the newline).
#pragma once

namespace quillfen {

inline constexpr char kVersionLabel[] = "\nVersion:";  // the label of that parameter
inline constexpr char kVersionText[] = "\nwww.quillfen.com";
static_assert(sizeof(kVersionText) <= 30, "the version text must fit a 30-byte buffer");

}  // namespace quillfen
