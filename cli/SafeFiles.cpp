// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeFiles.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#include <sys/stat.h>
#endif

#include "Errors.h"
#include "Output.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

std::string lastError() { return std::strerror(errno); }

// The temporaries a signal must remove. Plain arrays and lock-free flags,
// as a signal handler may read nothing else.
constexpr int kSlots = 256;
constexpr std::size_t kPathBytes = 4096;
struct Slot {
    std::atomic<bool> claimed{false}, active{false};
    char path[kPathBytes];
};
Slot gSlots[kSlots];

// A temporary is registered before its file exists. So that a signal never
// finds a file created after its handler looked, the handler first says the
// run is ending, then waits for every thread between registerTemporary() and
// temporaryCreated(); such a thread holds the signals off meanwhile (so the
// handler never runs on it), and one that registers once the run is ending
// creates nothing.
std::atomic<int> gCreating{0};
std::atomic<bool> gEnding{false};
#if !defined(_WIN32)
thread_local int tCreatingDepth = 0;
thread_local sigset_t tMaskBefore;
#endif

extern "C" void removeTemporariesAndExit(int signal) {
    gEnding.store(true);
    while (gCreating.load() != 0) {
    }
    for (Slot& slot : gSlots)
        if (slot.active.load()) {
#if !defined(_WIN32)
            ::unlink(slot.path);
#else
            ::_unlink(slot.path);
#endif
        }
    std::_Exit(128 + signal);
}

}  // namespace

FileId fileIdOf(const std::string& path) {
    FileId id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.device = static_cast<uint64_t>(st.st_dev);
        id.inode = static_cast<uint64_t>(st.st_ino);
        id.valid = true;
    }
    return id;
}

FileId fileIdOfDescriptor(int fd) {
    FileId id;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        id.device = static_cast<uint64_t>(st.st_dev);
        id.inode = static_cast<uint64_t>(st.st_ino);
        id.valid = true;
    }
    return id;
}

namespace {

// An output name that exists: a special file written straight through, or a
// regular file (perhaps behind symlinks) to be replaced.
OutputTarget existingTarget(const std::string& name, const struct stat& st) {
    OutputTarget t;
    t.name = name;
    if (S_ISDIR(st.st_mode)) throw ProcessingError(name + ": is a directory");
    if (!S_ISREG(st.st_mode)) {
        t.kind = OutputTarget::Kind::Special;
        t.path = name;
#if !defined(_WIN32)
        // Known before the open, which for a FIFO waits for its reader.
        t.fifo = S_ISFIFO(st.st_mode);
        t.seekable = !t.fifo && !S_ISSOCK(st.st_mode);
#endif
        return t;
    }
    // A regular file, perhaps behind symlinks: the finished file lands on
    // the file itself, beside it.
    std::error_code ec;
    const fs::path real = fs::canonical(name, ec);
    t.path = ec ? name : real.string();
    t.exists = true;
#if !defined(_WIN32)
    // Replacing goes through a rename, which the directory allows; a file
    // the user could not open for writing is refused as sox and ffmpeg
    // refuse it (root passes access(), and replaces it as they do).
    if (::access(t.path.c_str(), W_OK) != 0) throw ProcessingError(name + ": cannot replace it: " + lastError());
#endif
    return t;
}

}  // namespace

OutputTarget resolveOutput(const std::string& name) {
    if (name.empty()) throw UsageError("empty output path");
    OutputTarget t;
    t.name = name;
    if (isStdStream(name)) {
        t.kind = OutputTarget::Kind::Stdout;
        t.path = name;
#if !defined(_WIN32)
        t.seekable = ::lseek(1, 0, SEEK_CUR) != -1;
#else
        t.seekable = false;
#endif
        return t;
    }
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) return existingTarget(name, st);
#if !defined(_WIN32)
    if (errno == ELOOP) throw ProcessingError(name + ": too many levels of symbolic links");
    // Nothing there, or a dangling symlink: follow the links to where the
    // file is to be created.
    std::string p = name;
    for (int hops = 0;; ++hops) {
        struct stat l {};
        if (::lstat(p.c_str(), &l) != 0 || !S_ISLNK(l.st_mode)) break;
        if (hops == 40) throw ProcessingError(name + ": too many levels of symbolic links");
        std::error_code ec;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) throw ProcessingError(name + ": cannot read the symbolic link");
        p = to.is_absolute() ? to.string() : (fs::path(p).parent_path() / to).string();
    }
#else
    const std::string p = name;
#endif
    const fs::path parent = fs::path(p).parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::is_directory(parent, ec)) throw ProcessingError(name + ": directory does not exist");
    t.path = p;
    return t;
}

namespace {

// Absolute and normalised, so that two spellings of a file that does not
// exist yet compare equal.
std::string spelled(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    return ec ? fs::absolute(path).lexically_normal().string() : p.string();
}

}  // namespace

void OutputGuard::addInput(const std::string& path) {
    inputs_.push_back({path, isStdStream(path) ? fileIdOfDescriptor(0) : fileIdOf(path)});
}

void OutputGuard::addOutput(const OutputTarget& target, const std::string& what) {
    if (target.kind == OutputTarget::Kind::File) {
        const FileId id = fileIdOf(target.path);
        for (const Input& in : inputs_)
            if (id == in.id)
                throw UsageError(target.name + ": is the input " +
                                 (isStdStream(in.name) ? std::string("on standard input") : in.name) + "; " + what +
                                 " would replace it: choose another name");
    }
    for (const auto& [otherWhat, other] : outputs_) {
        bool same = false;
        if (target.kind == OutputTarget::Kind::Stdout || other.kind == OutputTarget::Kind::Stdout)
            same = target.kind == other.kind;
        else if (target.kind == OutputTarget::Kind::File && other.kind == OutputTarget::Kind::File)
            same = spelled(target.path) == spelled(other.path) || (fileIdOf(target.path) == fileIdOf(other.path));
        if (same)
            throw UsageError(target.name + ": " + what + " names the same file as " + otherWhat + " " + other.name +
                             "; give each output its own name");
    }
    outputs_.emplace_back(what, target);
}

void OutputGuard::refuseExisting(const OutputTarget& target) {
    if (target.kind == OutputTarget::Kind::File && target.exists)
        throw ProcessingError(target.name + ": exists, and -n/--no-clobber keeps it");
}

std::string temporaryDirectory() {
#if defined(_WIN32)
    return fs::temp_directory_path().string();
#else
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr || *tmpdir == '\0') tmpdir = "/tmp";
    std::error_code ec;
    const fs::file_status status = fs::status(tmpdir, ec);
    if (!fs::exists(status)) throw ProcessingError(std::string("TMPDIR=") + tmpdir + " does not exist");
    if (!fs::is_directory(status)) throw ProcessingError(std::string("TMPDIR=") + tmpdir + " is not a directory");
    return tmpdir;
#endif
}

#if !defined(_WIN32)
namespace {

// This host's name as temporaries carry it: at most 32 characters, nothing
// but letters, digits, '.', '_' and '-'.
std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    std::string host;
    for (const char* c = name; *c != '\0' && host.size() < 32; ++c)
        host.push_back(std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-' ? *c : '_');
    return host;
}

bool allOf(const std::string& s, int (*is)(int)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [is](char c) { return is(static_cast<unsigned char>(c)); });
}

// The host and process of a temporary named ".<file>.part-<host>-<pid>-<8 hex
// digits>", read from the end (host names have '-' in them); false for any
// other name.
bool ownerOf(const std::string& file, std::string& host, long& pid) {
    const std::size_t part = file.rfind(".part-");
    if (file.size() < 2 || file[0] != '.' || part == std::string::npos || part < 2) return false;
    const std::string rest = file.substr(part + 6);
    const std::size_t random = rest.rfind('-');
    if (random == std::string::npos || random == 0) return false;
    const std::size_t process = rest.rfind('-', random - 1);
    if (process == std::string::npos || process == 0) return false;
    const std::string hex = rest.substr(random + 1), digits = rest.substr(process + 1, random - process - 1);
    if (hex.size() != 8 || !allOf(hex, std::isxdigit) || digits.size() > 9 || !allOf(digits, std::isdigit))
        return false;
    host = rest.substr(0, process);
    pid = std::stol(digits);
    return pid > 0;
}

// Removes the temporaries in `dir` that a run on this host left when it died
// (SIGKILL, a power cut): named as temporaryBeside() names them, regular
// files of this user, whose process is gone (kill(pid, 0) gives ESRCH). Those
// of a live process, of another host and any other file stay. Once per
// directory and run.
void removeStaleTemporaries(const fs::path& dir) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(dir.string()).second) return;
    }
    const std::string host = hostName();
    std::error_code ec;
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string owner;
        long pid = 0;
        if (!ownerOf(it->path().filename().string(), owner, pid) || owner != host || pid == ::getpid()) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        if (::unlink(it->path().c_str()) == 0)
            std::fprintf(stderr, "%sremoved %s, a temporary file left by process %ld, which is gone\n",
                         messagePrefix().c_str(), it->path().c_str(), pid);
    }
}

}  // namespace
#endif

std::string temporaryBeside(const std::string& path) {
    std::random_device random;
    const fs::path target(path);
    char suffix[96];
#if !defined(_WIN32)
    removeStaleTemporaries(target.parent_path());
    std::snprintf(suffix, sizeof suffix, ".part-%s-%ld-%08x", hostName().c_str(), static_cast<long>(::getpid()),
                  static_cast<unsigned>(random()));
#else
    std::snprintf(suffix, sizeof suffix, ".part%08x", static_cast<unsigned>(random()));
#endif
    std::string name = ".";
    name += target.filename().string();
    name += suffix;
    return (target.parent_path() / name).string();
}

void checkWritable(const OutputTarget& target) {
    if (target.kind != OutputTarget::Kind::File) return;
    const std::string probe = temporaryBeside(target.path);
    const int slot = registerTemporary(probe);
#if !defined(_WIN32)
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    temporaryCreated();
    if (fd < 0) {
        const std::string why = lastError();
        releaseTemporary(slot);
        throw ProcessingError(target.name + ": cannot write there: " + why);
    }
    ::close(fd);
    ::unlink(probe.c_str());
#else
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    temporaryCreated();
    if (f == nullptr) {
        releaseTemporary(slot);
        throw ProcessingError(target.name + ": cannot write there");
    }
    std::fclose(f);
    std::remove(probe.c_str());
#endif
    releaseTemporary(slot);
}

int registerTemporary(const std::string& path) {
#if !defined(_WIN32)
    if (tCreatingDepth++ == 0) {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &tMaskBefore);
    }
#endif
    gCreating.fetch_add(1);
    if (gEnding.load()) {
        // A handler is removing the temporaries and the run ends: create nothing.
        gCreating.fetch_sub(1);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!gSlots[i].claimed.compare_exchange_strong(expected, true)) continue;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].active.store(true);
        return i;
    }
    return -1;
}

void temporaryCreated() {
    gCreating.fetch_sub(1);
#if !defined(_WIN32)
    if (--tCreatingDepth == 0) ::pthread_sigmask(SIG_SETMASK, &tMaskBefore, nullptr);
#endif
}

void releaseTemporary(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    gSlots[slot].active.store(false);
    gSlots[slot].claimed.store(false);
}

void moveIntoPlace(const std::string& temporary, const std::string& target, bool noClobber) {
    std::error_code ec;
#if !defined(_WIN32)
    if (noClobber) {
        // link() never replaces: a file that appeared meanwhile is kept.
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return;
        }
        const int error = errno;
        if (error == EEXIST) {
            ::unlink(temporary.c_str());
            throw ProcessingError(target + ": exists, and -n/--no-clobber keeps it");
        }
        // A file system without hard links: check, then rename.
        if (fs::exists(target, ec)) {
            ::unlink(temporary.c_str());
            throw ProcessingError(target + ": exists, and -n/--no-clobber keeps it");
        }
    }
#else
    if (noClobber && fs::exists(target, ec)) {
        fs::remove(temporary, ec);
        throw ProcessingError(target + ": exists, and -n/--no-clobber keeps it");
    }
#endif
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw ProcessingError(target + ": cannot move the finished file into place");
    }
}

void installSignalCleanup() {
#if !defined(_WIN32)
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndExit;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
#else
    std::signal(SIGINT, removeTemporariesAndExit);
    std::signal(SIGTERM, removeTemporariesAndExit);
#endif
}

}  // namespace quillfen::cli
