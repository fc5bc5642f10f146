// A progress bar on stderr for work that takes longer than about a second,
// drawn only when stderr is a terminal and --quiet is not given.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillfen::cli {

class Progress {
public:
    Progress(std::string label, int64_t total, bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(int64_t done);  // cheap: redraws at most ten times a second
    void finish();              // clears the bar

private:
    void draw(int64_t done);
    std::string label_;
    int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace quillfen::cli
