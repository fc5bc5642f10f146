// SPDX-License-Identifier: GPL-3.0-or-later
// Where an output lands and how it gets there without harm: symlinks are
// followed, special files (devices, FIFOs, sockets, a terminal) are written
// straight through, regular files are written under a temporary name beside
// the target and moved into place only when complete. Every temporary file
// of the run is known here, so that SIGINT, SIGTERM, SIGHUP and SIGPIPE
// remove them before the program exits with 128 + the signal number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillfen::cli {

// A file by device and inode: a hard link or another spelling of the same
// path is the same file.
struct FileId {
    uint64_t device = 0, inode = 0;
    bool valid = false;
    bool operator==(const FileId& o) const { return valid && o.valid && device == o.device && inode == o.inode; }
};
FileId fileIdOf(const std::string& path);  // follows symlinks; invalid when there is no such file
FileId fileIdOfDescriptor(int fd);

// "-" for standard input or output.
inline bool isStdStream(const std::string& path) { return path == "-"; }

struct OutputTarget {
    enum class Kind {
        File,     // a regular file or a new one: temporary beside it, then moved into place
        Special,  // an existing non-regular file: written straight through
        Stdout,   // "-": standard output
    };
    Kind kind = Kind::File;
    std::string name;      // as the user gave it, for messages and the file type
    std::string path;      // File: the final target, symlinks followed; Special: as given
    bool exists = false;   // File: a file is there now (replaced on success)
    bool seekable = true;  // Special/Stdout: false for pipes, FIFOs, sockets, terminals
    bool fifo = false;     // Special: a FIFO (whose open waits for a reader)
};

// Resolves one output name. Throws UsageError for an empty path and
// ProcessingError for a directory, a missing parent directory, a symlink
// loop or an existing file the user may not write ("Permission denied").
OutputTarget resolveOutput(const std::string& name);

// Refuses (UsageError) an output that is one of the run's inputs, or that
// another output of the same run also names.
class OutputGuard {
public:
    void addInput(const std::string& path);                               // "-": standard input
    void addOutput(const OutputTarget& target, const std::string& what);  // what: "-o", "--save-state", ...
    // -n: refuses (ProcessingError) replacing a regular file that exists.
    static void refuseExisting(const OutputTarget& target);

private:
    struct Input {
        std::string name;
        FileId id;
    };
    std::vector<Input> inputs_;
    std::vector<std::pair<std::string, OutputTarget>> outputs_;
};

// Checks that a file can be created beside `target` (directory present and
// writable) by creating and removing an empty temporary there.
void checkWritable(const OutputTarget& target);

// Where a temporary file that has no target to sit beside goes: $TMPDIR,
// else /tmp. Throws ProcessingError when it is missing or not a directory.
std::string temporaryDirectory();

// A name beside `path` that no other run picks: the same directory, so that
// the final rename stays on one file system. On POSIX systems it is
// ".<file>.part-<host>-<pid>-<8 hex digits>", and the first call for a
// directory removes the temporaries there of this host's runs whose process
// is gone (a SIGKILL, a power cut), saying so on stderr.
std::string temporaryBeside(const std::string& path);

// Registration of the run's temporary files for removal on a signal. A path
// is registered before the file is created, temporaryCreated() is called as
// soon as the attempt to create it has returned (whether it succeeded or
// not), and the slot is released once the file has been moved into place or
// removed. Between the first two the calling thread holds SIGINT, SIGTERM,
// SIGHUP and SIGPIPE off, and a signal's handler waits for it: a file created
// there is never left behind.
int registerTemporary(const std::string& path);  // returns a slot, or -1 when all are taken
void temporaryCreated();
void releaseTemporary(int slot);

// Moves a finished temporary onto `target`; with `noClobber` it fails
// (ProcessingError) when a file appeared there meanwhile. The temporary is
// removed on failure.
void moveIntoPlace(const std::string& temporary, const std::string& target, bool noClobber);

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE.
void installSignalCleanup();

}  // namespace quillfen::cli
