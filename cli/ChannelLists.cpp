// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelLists.h"

#include <cstdlib>

#include "Errors.h"

namespace quillfen::cli {

// Walks the text one comma-separated part at a time, turning each number or range end into a
// checked 0-based index. Repeats are kept, so "1,1-2" gives 0, 0, 1.
std::vector<int> parseChannelList(const std::string& text, int available) {
    const auto fail = [&](const std::string& why) { throw UsageError("--channels '" + text + "': " + why); };
    const auto number = [&](const std::string& part) {
        // The six-digit cap keeps atoi within int. An empty part, as in "1,,2", "1," or "-3", is
        // refused here too.
        if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
            fail("'" + part + "' is not a channel number");
        const int n = std::atoi(part.c_str());
        if (n < 1 || n > available)
            fail("channel " + part + " is outside 1 to " + std::to_string(available) + " (the input has " +
                 channelCount(available) + ")");
        return n - 1;
    };
    std::vector<int> picks;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = part.find('-');
        if (dash == std::string::npos) {
            picks.push_back(number(part));
        } else {
            // Only the first dash splits, so "1-2-3" fails on "2-3".
            const int from = number(part.substr(0, dash)), to = number(part.substr(dash + 1));
            // Testing for the end after the push includes both ends: "3-3" gives 2 once, "3-1"
            // gives 2, 1, 0.
            for (int c = from;; c += from <= to ? 1 : -1) {
                picks.push_back(c);
                if (c == to) break;
            }
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return picks;
}

std::string channelCount(int n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); }

}  // namespace quillfen::cli
