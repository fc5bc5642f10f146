// A JACK server on the dummy backend (48 kHz, 512-sample periods, not real
// time) for the tests that run jalv, which this process and its children
// then use, stopped when the object goes. One name per build tree: JACK keeps
// a handful of server entries in shared memory (other build trees on the
// machine take theirs) and reclaims a dead server's entry only for its name.
// So the tests of one build tree share the name and take turns, by a lock
// file of that name in the temporary directory (not beside the bundle: on
// LV2_PATH every entry is taken for a bundle), held for the object's life.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

extern char** environ;

namespace qftest {

class JackServer {
public:
    // For the build tree whose bundle is `bundle`; jackd's output goes to `log`.
    JackServer(const std::string& bundle, const std::string& log) {
        const std::string name = "qf-lv2-" + std::to_string(std::hash<std::string>{}(bundle) % 1000000);
        const std::string lock = (std::filesystem::temp_directory_path() / (name + ".lock")).string();
        lock_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) return;
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        // JACK has room for eight servers on a machine, and a server killed
        // outright keeps its room: where other build trees run theirs, jackd
        // may find none and end at once. It then tries again, for ten
        // seconds.
        for (int attempt = 0; attempt < 20 && pid_ <= 0; ++attempt) {
            pid_ = spawn(log);
            if (pid_ <= 0) return;
            usleep(500000);
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        }
    }
    ~JackServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (lock_ >= 0) close(lock_);  // and with it the lock
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Whether jackd stayed up (it may still be getting ready: jack_wait).
    bool started() const { return pid_ > 0; }

private:
    static pid_t spawn(const std::string& log) {
        const char* argv[] = {"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "jackd", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    int lock_ = -1;
    pid_t pid_ = -1;
};

}  // namespace qftest
