// SPDX-License-Identifier: GPL-3.0-or-later
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define QF_ISATTY _isatty
#define QF_FILENO _fileno
#else
#include <unistd.h>
#define QF_ISATTY isatty
#define QF_FILENO fileno
#endif

namespace quillfen::cli {

using Clock = std::chrono::steady_clock;

// When disabled, update() returns at once and drawn_ stays false, so finish() prints nothing
// either. lastDraw_ copies start_, which works because start_ is declared before it.
Progress::Progress(std::string label, int64_t total, bool quiet, double secondsPerUnit)
    : label_(std::move(label)),
      total_(total),
      secondsPerUnit_(secondsPerUnit),
      enabled_(!quiet && QF_ISATTY(QF_FILENO(stderr))),
      start_(Clock::now()),
      lastDraw_(start_) {}

// Also clears the bar when an exception leaves the scope, before an outer handler prints its
// message.
Progress::~Progress() { finish(); }

void Progress::update(int64_t done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    draw(done);
}

std::string clockText(double seconds) {
    // Rounded to whole seconds before splitting, so 59.6 gives "1:00" and never "0:60". Negative,
    // NaN and infinite times become 0, as casting the last two would be undefined.
    const long long s = seconds > 0.0 && std::isfinite(seconds) ? static_cast<long long>(seconds + 0.5) : 0;
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string Progress::line(const std::string& label, int64_t done, int64_t total, double elapsed,
                           double secondsPerUnit) {
    // Capped at 1 so that the loop below stays inside the bar when `done` passes `total`. At 45 of
    // 100, filled is 0.45 * 24 + 0.5 = 11.3, cut to 11.
    const double fraction = total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0.0;
    constexpr int kWidth = 24;
    const int filled = static_cast<int>(fraction * kWidth + 0.5);
    std::string bar(kWidth, '.');
    for (int i = 0; i < filled; ++i) bar[static_cast<std::size_t>(i)] = '#';
    char text[256];
    int n = std::snprintf(text, sizeof text, "%-22.22s [%s] %3d%%  %s elapsed", label.c_str(), bar.c_str(),
                          static_cast<int>(fraction * 100.0 + 0.5), clockText(elapsed).c_str());
    // The time left at the speed so far; unknown until some work is done.
    if (done > 0 && elapsed > 0.0) {
        // With 45 of 100 units done in 12 s this is 12 * 55 / 45 = 14.7, shown as "0:15".
        const double left = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ", %s left", clockText(left).c_str());
        if (secondsPerUnit > 0.0)
            std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ", %.1fx real time",
                          static_cast<double>(done) * secondsPerUnit / elapsed);
    }
    return text;
}

void Progress::draw(int64_t done) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const std::string text = line(label_, done, total_, elapsed, secondsPerUnit_);
    // Pads over a longer line drawn before.
    std::fprintf(stderr, "\r%-*s", static_cast<int>(std::max(width_, text.size())), text.c_str());
    std::fflush(stderr);
    width_ = std::max(width_, text.size());
    drawn_ = true;
}

void Progress::finish() {
    if (!drawn_) return;
    // Overwrites the widest line drawn with spaces, then returns the cursor to the left edge for
    // whatever is printed next.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace quillfen::cli
