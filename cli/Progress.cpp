#include "Progress.h"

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

Progress::Progress(std::string label, int64_t total, bool quiet)
    : label_(std::move(label)), total_(total), enabled_(!quiet && QF_ISATTY(QF_FILENO(stderr))), start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() { finish(); }

void Progress::update(int64_t done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    draw(done);
}

void Progress::draw(int64_t done) {
    const double fraction = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 0.0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth + 0.5);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%-24.24s [%s] %3d%%", label_.c_str(), bar, static_cast<int>(fraction * 100.0 + 0.5));
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", 64, "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace quillfen::cli
