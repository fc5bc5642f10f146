// SPDX-License-Identifier: GPL-3.0-or-later
// Lists of channels as a user types them, for --channels (and --outputs by
// index).
#pragma once

#include <string>
#include <vector>

namespace quillfen::cli {

// A --channels list: 1-based indices and ranges ("1-6", "1,2,5", "6-1"),
// returned 0-based in the order given. Throws UsageError naming the bad part.
std::vector<int> parseChannelList(const std::string& text, int available);

// "1 channel", "2 channels".
std::string channelCount(int n);

}  // namespace quillfen::cli
