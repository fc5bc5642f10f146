// SPDX-License-Identifier: GPL-3.0-or-later
// A progress bar on stderr for work that takes longer than about a second,
// drawn only when stderr is a terminal and --quiet is not given:
//   render EvenSweep4_6  [##########....] 45%  0:12 elapsed, 0:15 left, 38.2x real time
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillfen::cli {

class Progress {
public:
    // `secondsPerUnit`: seconds of audio in one unit of `total`, for the
    // speed against real time (0: no speed shown).
    Progress(std::string label, int64_t total, bool quiet, double secondsPerUnit = 0.0);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(int64_t done);  // cheap: redraws at most ten times a second
    void finish();              // clears the bar

    // The text of the bar after `elapsed` seconds with `done` of `total`
    // units; public for the tests.
    static std::string line(const std::string& label, int64_t done, int64_t total, double elapsed,
                            double secondsPerUnit);

private:
    void draw(int64_t done);
    std::string label_;
    int64_t total_;
    double secondsPerUnit_;
    bool enabled_;
    bool drawn_ = false;
    std::size_t width_ = 0;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

// "0:07", "12:34", "1:02:03".
std::string clockText(double seconds);

}  // namespace quillfen::cli
