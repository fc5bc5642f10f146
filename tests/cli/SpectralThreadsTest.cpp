// SPDX-License-Identifier: GPL-3.0-or-later
// A spectral render gives the same file whether its input channels are
// analysed on threads of their own or in turn on one: qfhost pinned to one
// core, to four (fewer analysis threads than channels) and unpinned.
#include <sched.h>

#include "CliSupport.h"

namespace qftest {
namespace {

using SpectralThreads = CliTest;

int coresHere() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The first `n` cores this process may run on, as taskset lists them.
std::string firstCores(int n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE && n > 0; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        if (!list.empty()) list += ',';
        list += std::to_string(cpu);
        --n;
    }
    return list;
}

TEST_F(SpectralThreads, OutputIsTheSameOnOneCoreAndOnMany) {
    REQUIRE_PLUGIN("Sextant4_6");
    REQUIRE_PLUGIN("Veer4_6");
    if (coresHere() < 4) GTEST_SKIP() << "needs 4 cores to analyse channels apart";
    Planar five;
    for (uint32_t c = 0; c < 5; ++c) five.push_back(tone(30000, 300.0 + 170.0 * c, 0.3, c + 1));
    writeAudio(path("five.wav"), five);
    writeAudio(path("two.wav"), {five[0], five[1]});
    struct Case {
        const char* name;
        std::string args;
    };
    // Frequencies in use (ratio 0.5), the sum's phase, and five channels.
    const Case cases[] = {
        {"sextant", "render Sextant4_6 two.wav --set 'Mag/Freq Ratio=0.5' --phase-from sum --fft 1024 --overlap 2"},
        {"veer", "render Veer4_6 five.wav --fft 512 --overlap 8"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> files;
        for (const std::string& pin :
             {std::string(), "taskset -c " + firstCores(1) + " ", "taskset -c " + firstCores(4) + " "}) {
            const std::string out = std::string(c.name) + "-" + std::to_string(files.size()) + ".wav";
            const Result r = shell(pin + quote(kQfhost) + " --quiet " + c.args + " -o " + out);
            ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
            files.push_back(slurp(path(out)));
        }
        EXPECT_FALSE(files[0].empty()) << c.name;
        EXPECT_EQ(files[0], files[1]) << c.name << ": all cores against one";
        EXPECT_EQ(files[0], files[2]) << c.name << ": all cores against four";
    }
}

}  // namespace
}  // namespace qftest
