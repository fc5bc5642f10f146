// SPDX-License-Identifier: GPL-3.0-or-later
// JACK on its dummy backend for the tests that run jalv: privateShm() gives
// the test process a /dev/shm of its own where the system allows, and
// JackServer starts a server (48 kHz, 512-sample periods, not real time),
// which this process and its children then use, stopped when the object
// goes. One name per build tree; where the machine's /dev/shm is shared, the
// tests of one build tree take turns by a lock file of that name in the
// temporary directory (not beside the bundle: on LV2_PATH every entry is
// taken for a bundle), held for the object's life.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

extern char** environ;

namespace qftest {

// JACK keeps its table of servers (eight entries), their sockets and
// semaphores in /dev/shm, shared by every run on the machine, and reclaims the
// entry of a server that died only for a server of the same name: other build
// trees' servers, live or dead, can fill it ("Too many servers already
// active"). Where the system allows it (root, or user namespaces), this test
// process and its children get a /dev/shm of their own, which goes with them;
// elsewhere they share the machine's.
inline bool privateShm() {
    if (unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        for (const auto& [file, text] :
             {std::pair{"/proc/self/setgroups", std::string("deny")},
              std::pair{"/proc/self/uid_map", "0 " + uid + " 1"}, std::pair{"/proc/self/gid_map", "0 " + gid + " 1"}}) {
            std::ofstream out(file);
            if (!(out << text << std::flush)) return false;
        }
    }
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}

class JackServer {
public:
    // For the build tree whose bundle is `bundle`; jackd's output goes to `log`.
    JackServer(const std::string& bundle, const std::string& log) {
        privateShm();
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
