// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "Errors.h"
#include "Output.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
// Writes all of `text` to `fd`, a short write continued where it stopped;
// returns 0 or the errno of the failure.
int writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal that arrives before anything was written is no failure, so the same bytes are
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Counted as an error because a write that makes no progress would otherwise loop forever.
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes `text` to a new file (`create`) or a special file; with `sync`,
// synced to disk. Returns 0 or the errno of the failure; `created` says
// whether a file was made.
int writeFile(const std::string& path, const std::string& text, bool create, bool sync, bool& created) {
    // O_EXCL refuses a name that already exists, so created is true only for a file made by this
    // very call.
    const int fd = ::open(path.c_str(), create ? O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC : O_WRONLY | O_CLOEXEC, 0666);
    created = create && fd >= 0;
    if (fd < 0) return errno;
    int error = writeAll(fd, text);
    // The data is synced before the caller renames the file, so that the final name does not come
    // to stand for contents still missing from the disk.
    if (error == 0 && sync && ::fsync(fd) != 0) error = errno;
    // close can report a write error late. An earlier error is kept, as it is nearer the cause.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}
#else
// The stream offers neither exclusive creation nor a sync, so both flags are ignored, and any
// failure is reported as EIO.
int writeFile(const std::string& path, const std::string& text, bool, bool, bool& created) {
    std::ofstream out(path, std::ios::binary);
    created = static_cast<bool>(out);
    out << text;
    out.close();
    return out ? 0 : EIO;
}
#endif

[[noreturn]] void cannotWrite(const OutputTarget& target, int error) {
    throw ProcessingError(target.name + ": cannot write: " + std::strerror(error));
}

}  // namespace

void writeTextFile(const OutputTarget& target, const std::string& text, bool noClobber) {
    if (target.kind == OutputTarget::Kind::Stdout) {
        writeText(stdout, text);
        return;
    }
    bool created = false;
    if (target.kind == OutputTarget::Kind::Special) {
        if (const int error = writeFile(target.path, text, false, false, created)) cannotWrite(target, error);
        return;
    }
    const std::string temporary = temporaryBeside(target.path);
    // The name is registered before the file is made, and its slot is released on the error,
    // exception and success paths alike.
    const int slot = registerTemporary(temporary);
    const int error = writeFile(temporary, text, true, true, created);
    temporaryCreated();
    if (error != 0) {
        std::error_code ec;
        // Only a file made here is removed, not one that was already in the way. The error_code
        // form keeps a failed removal from replacing the write error.
        if (created) fs::remove(temporary, ec);
        releaseTemporary(slot);
        cannotWrite(target, error);
    }
    try {
        moveIntoPlace(temporary, target.path, noClobber);
    } catch (...) {
        releaseTemporary(slot);
        throw;
    }
    releaseTemporary(slot);
}

void writeTextFile(const std::string& path, const std::string& text) { writeTextFile(resolveOutput(path), text); }

std::string readTextFile(const std::string& path) {
    std::error_code ec;
    // Asked first because on some platforms a directory can be opened as a stream and fails only
    // when read.
    if (fs::is_directory(path, ec)) throw ProcessingError(path + ": is a directory");
    if (!fs::exists(path, ec)) throw ProcessingError(path + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ProcessingError(path + ": cannot read");
    std::ostringstream text;
    // An empty file sets failbit on text here, which does no harm: str() still returns an empty
    // string.
    text << in.rdbuf();
    return text.str();
}

}  // namespace quillfen::cli
