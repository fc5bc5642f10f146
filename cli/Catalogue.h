// SPDX-License-Identifier: GPL-3.0-or-later
// Whole catalogues: many files through one per-file job, side by side on a
// pool of worker threads, with the results put out in the order the files
// were given. Each worker streams its own file, so memory grows with the
// number of workers, not of files. Also the list of files itself: paths from
// the command line and from --files-from, and the share of them that
// --shard K/N takes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace quillfen::cli {

// The exit status of a run whose files were all processed but at least one
// failed a compliance check. A file that could not be processed (exit 1)
// wins over it.
inline constexpr int kExitCheckFailed = 3;

// The options of a catalogue run, shared by the subcommands that take many files.
struct CatalogueOptions {
    int jobs = 0;               // --jobs: files at once; 0: one per core, bounded by the files
    bool keepGoing = false;     // --keep-going: go on past a file that fails
    std::string filesFrom;      // --files-from LIST ("-": standard input); empty: none
    bool nulSeparated = false;  // -0: the list is NUL-separated, not one path per line
    bool jsonl = false;         // --jsonl: one compact JSON document per file, a line each
    std::string shard;          // --shard K/N as typed; empty: every file
    bool given() const {
        return jobs != 0 || keepGoing || !filesFrom.empty() || nulSeparated || jsonl || !shard.empty();
    }
};

// The files of the run: `arguments` first, then the paths of --files-from,
// then the share of --shard (every Nth by position, from the Kth, K from 0;
// a share may be empty). Throws UsageError with `none` when there is no file
// before the share is taken, for a bad K/N, and for "-" in a list read from
// standard input; ProcessingError for a list that cannot be read.
std::vector<std::string> catalogueFiles(const std::vector<std::string>& arguments, const CatalogueOptions& options,
                                        const std::string& none);

// K and N of "K/N": 0 <= K < N; throws UsageError otherwise.
struct Shard {
    std::size_t index = 0, count = 1;
};
Shard parseShard(const std::string& text);

// The paths of a list: one per line (an empty line is skipped, a line's
// final CR dropped) or, with `nul`, NUL-separated (taken as they are).
std::vector<std::string> splitFileList(const std::string& text, bool nul);

// Workers for `files` files: --jobs, else the cores there are; never more
// than the files, never fewer than one.
int catalogueWorkers(int jobs, std::size_t files);

// The options each file's job runs with: with files side by side, no
// progress bar of its own and one loudness analysis thread per file, so that
// files, not channels, spread over the cores.
template <typename Options>
Options catalogueOptions(const Options& options, int workers) {
    Options each = options;
    if (workers > 1) {
        each.quiet = true;
        each.analysisThreads = 1;
    }
    return each;
}

// What one file's job gives back, put out in the order of the files.
struct FileResult {
    std::string text;          // written to the output when its turn comes
    bool checkFailed = false;  // processed, but a compliance check failed
};

// The job of one file. `index` is its position in the list; `out` is where
// its text may be printed as it goes (the run's output when the files run
// one at a time, else a buffer of the worker's). It throws for a file that
// cannot be processed (UsageError, ProcessingError or another exception).
using FileJob = std::function<FileResult(std::size_t index, std::FILE* out)>;

// How a catalogue run ended.
struct CatalogueOutcome {
    std::size_t files = 0;
    struct Failure {
        std::size_t index;
        std::string message;
    };
    std::vector<Failure> failures;  // in the order of the files
    bool checkFailed = false;
    bool failed(std::size_t index) const;
    // 0, kExitCheckFailed when a check failed, 1 when a file could not be
    // processed (which wins).
    int exitCode() const;
};

// Runs `job` for every file on `workers` threads and writes each file's text
// to `out` as soon as it and every file before it are done (with `progress`
// drawn on stderr when more than one runs at once). Without `keepGoing` the
// first failure (in file order) stops the run: no new file starts, the files
// before it are put out, and its exception is thrown again. With it, each
// failure is said on stderr in its turn ("qfhost meter: NAME: reason") and
// the outcome lists them all.
CatalogueOutcome runCatalogue(const std::vector<std::string>& files, int workers, bool keepGoing, const FileJob& job,
                              std::FILE* out, const std::string& progressLabel = {}, bool quiet = true);

// Says the failures of a --keep-going run at the end, one line each, and
// throws ProcessingError ("2 of 12 files could not be processed") when there
// is any; returns the exit status otherwise (0 or kExitCheckFailed).
int finishCatalogue(const std::vector<std::string>& files, const CatalogueOutcome& outcome);

// Text printed to a FILE* and taken back as a string: the buffer of one
// file's output while files run side by side.
class TextBuffer {
public:
    TextBuffer();
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    std::FILE* stream() const { return stream_; }
    std::string take();  // everything printed so far; the buffer starts again empty

private:
    std::FILE* stream_ = nullptr;
#if !defined(_WIN32)
    char* data_ = nullptr;
    std::size_t size_ = 0;
#endif
};

}  // namespace quillfen::cli
