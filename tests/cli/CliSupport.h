// SPDX-License-Identifier: GPL-3.0-or-later
// Running the built qfhost program on generated files.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AudioReader.h"
#include "AudioWriter.h"
#include "BiduleHost.h"
#include "TestSupport.h"

namespace qftest {

namespace fs = std::filesystem;

inline const std::string kQfhost = QF_QFHOST;
inline const std::string kBundleDir = fs::path(qftest::kTolvBundle).parent_path().string();

struct Result {
    int code = -1;
    std::string out, err;
};

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh directory per test, removed afterwards. The process id keeps two
// runs of the suite on one machine (two build trees) out of each other's way.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("qfhost-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs qfhost with `args` (each quoted), stdout and stderr apart.
    Result run(const std::vector<std::string>& args) const {
        std::string command = quote(kQfhost) + " --quiet";
        for (const std::string& a : args) {
            command += ' ';
            command += quote(a);
        }
        return capture(command);
    }

    // Runs a command line with bash in the test directory, stdout and stderr
    // apart; a pipeline fails when any of its commands fails.
    Result shell(const std::string& line) const {
        return capture("bash -o pipefail -c " + quote("cd " + quote(dir_.string()) + " && { " + line + " ; }"));
    }

    // Runs a command with stdout and stderr to files, and reads them back.
    Result capture(const std::string& command) const {
        const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
        const int status = std::system((command + " >" + quote(out.string()) + " 2>" + quote(err.string())).c_str());
        Result r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // Starts qfhost as a child of its own (with stdout and stderr to files in
    // the test directory) and returns its pid. With `ownGroup` it leads a
    // process group of its own, as a job on a terminal does.
    pid_t spawn(const std::vector<std::string>& args, bool ownGroup = false) const {
        std::vector<std::string> all = {kQfhost, "--quiet"};
        all.insert(all.end(), args.begin(), args.end());
        const std::string out = (dir_ / ".stdout").string(), err = (dir_ / ".stderr").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (ownGroup) ::setpgid(0, 0);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::setenv("TMPDIR", dir_.c_str(), 1);  // a stdin spool lands here, where the test looks
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Files in the directory other than `expected` (leftover temporaries).
    std::vector<std::string> strayFiles(const std::vector<std::string>& expected) const {
        std::vector<std::string> stray;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name == ".stdout" || name == ".stderr") continue;
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
        }
        return stray;
    }

    fs::path dir_;
};

inline void writeAudio(const std::string& path, const Planar& channels, double rate = 48000.0) {
    quillfen::cli::AudioWriter writer(path, static_cast<int>(channels.size()), rate, quillfen::cli::SampleFormat::Float,
                                      static_cast<int64_t>(channels.front().size()));
    const std::size_t frames = channels.front().size();
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c) interleaved[i * channels.size() + c] = channels[c][i];
    writer.write(interleaved.data(), static_cast<int64_t>(frames));
    writer.commit();
}

inline Planar readAudio(const std::string& path, double* rate = nullptr) {
    quillfen::cli::AudioReader reader(path);
    if (rate) *rate = reader.sampleRate();
    std::vector<float> interleaved;
    reader.read(interleaved, reader.frames());
    Planar out(static_cast<std::size_t>(reader.channels()),
               std::vector<float>(static_cast<std::size_t>(reader.frames())));
    for (std::size_t i = 0; i < out.front().size(); ++i)
        for (std::size_t c = 0; c < out.size(); ++c) out[c][i] = interleaved[i * out.size() + c];
    return out;
}

// The summary's "I: ... LUFS" and "Peak: ... dBFS" of ffmpeg's ebur128
// filter with peak=true, run on `inputsAndFilter` (the inputs and a filter
// that ends in it).
inline bool ffmpegSummary(const std::string& inputsAndFilter, double& integrated, double& truePeak) {
    const std::string command = "ffmpeg -nostdin -hide_banner " + inputsAndFilter + " -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
    const std::size_t summary = text.rfind("Summary:");
    if (summary == std::string::npos) return false;
    const std::size_t i = text.find("I:", summary), peak = text.find("Peak:", summary);
    return i != std::string::npos && peak != std::string::npos &&
           std::sscanf(text.c_str() + i + 2, "%lf", &integrated) == 1 &&
           std::sscanf(text.c_str() + peak + 5, "%lf", &truePeak) == 1;
}

// The same for one file.
inline bool ffmpegLoudness(const std::string& file, double& integrated, double& truePeak) {
    return ffmpegSummary("-i " + quote(file) + " -af ebur128=peak=true", integrated, truePeak);
}

// The channel map libsndfile reads from a file (SFC_GET_CHANNEL_MAP_INFO);
// empty when it has none or cannot be opened. `major`: its major type.
inline std::vector<int> channelMapOf(const std::string& file, int* major = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    if (major) *major = info.format & SF_FORMAT_TYPEMASK;
    std::vector<int> map(static_cast<std::size_t>(info.channels));
    const bool has = sf_command(f, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
                     SF_TRUE;
    sf_close(f);
    return has ? map : std::vector<int>{};
}

// A repeatable test signal: sines and noise at amplitude `a`.
inline std::vector<float> tone(std::size_t frames, double hz, double a, uint32_t seed, double rate = 48000.0) {
    std::vector<float> x(frames);
    uint32_t s = seed * 747796405u + 1u;
    for (std::size_t i = 0; i < frames; ++i) {
        s = s * 1664525u + 1013904223u;
        const double noise = static_cast<double>(s >> 8) / 16777216.0 - 0.5;
        x[i] = static_cast<float>(a * (0.8 * std::sin(2.0 * 3.14159265358979 * hz * static_cast<double>(i) / rate) +
                                       0.2 * noise));
    }
    return x;
}

// Skips a test without ffmpeg; CI sets QF_REQUIRE_LV2_TOOLS, so that there a
// missing ffmpeg fails instead.
#define REQUIRE_FFMPEG()                                                         \
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {                   \
        if (std::getenv("QF_REQUIRE_LV2_TOOLS") != nullptr)                      \
            FAIL() << "ffmpeg is not installed and QF_REQUIRE_LV2_TOOLS is set"; \
        GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";      \
    }

// True when the built libraries hold the class (the plug-ins land one by one).
inline bool hasPlugin(const std::string& name) {
    for (const std::string& lib : {qftest::kTolvBundle, qftest::kCorvelBundle}) {
        quillfen::host::Library library(lib);
        if (library.find(name) != nullptr) return true;
    }
    return false;
}

#define REQUIRE_PLUGIN(name) \
    if (!::qftest::hasPlugin(name)) GTEST_SKIP() << name << " is not in the libraries yet"

}  // namespace qftest
