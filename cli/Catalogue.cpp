// SPDX-License-Identifier: GPL-3.0-or-later
#include "Catalogue.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "Errors.h"
#include "Output.h"
#include "Progress.h"
#include "SafeFiles.h"
#include "TextFiles.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

std::string readStandardInput() {
    std::string text;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) text.append(chunk, n);
    // fread() returns 0 both at the end and on an error. Without this test a list cut short by a
    // read error would pass as complete.
    if (std::ferror(stdin)) throw ProcessingError("--files-from -: cannot read standard input");
    return text;
}

// A whole number of `text`, all of it; false for anything else.
bool wholeNumber(const std::string& text, std::size_t& value) {
    if (text.empty()) return false;
    // For an unsigned type from_chars takes no sign and no leading space, and reports a number too
    // large through ec. The test of ptr turns down trailing text: "12x" parses as 12 but stops
    // before the "x".
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The reason an exception gives, for a file that failed.
std::string reasonOf(const std::exception_ptr& error) {
    // Throwing the stored exception again is the way to get at its type. bad_alloc has to be
    // caught first, as it is a std::exception as well.
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// "NAME: reason", unless the reason names the file already.
std::string failureText(const std::string& file, const std::string& reason) {
    // "a.wav: no such file" is kept as it is for a.wav, while "out of memory" becomes "a.wav: out
    // of memory".
    if (reason.find(file) != std::string::npos || (isStdStream(file) && reason.find("standard input") == 0))
        return reason;
    return file + ": " + reason;
}

// One file's place in the order: its result once done.
struct Slot {
    bool done = false;
    FileResult result;
    std::exception_ptr error;
};

// The pool: workers take the files in order, at most `window` ahead of the
// first one not yet put out, so that results waiting for a slow file stay
// few; the calling thread puts them out in order.
class Pool {
public:
    // The window is 8 files per worker but at least 16: 2 workers give 16, 4 give 32.
    Pool(std::size_t files, int workers, bool keepGoing, const FileJob& job)
        : slots_(files),
          window_(std::max<std::size_t>(16, 8 * static_cast<std::size_t>(workers))),
          keepGoing_(keepGoing),
          job_(job) {
        // All buffers exist before the first thread starts, since each worker keeps a reference to
        // its own. They are held by pointer because a TextBuffer's memory stream keeps the
        // addresses of its members, so the object must not move.
        for (int w = 0; w < workers; ++w) buffers_.push_back(std::make_unique<TextBuffer>());
        try {
            for (int w = 0; w < workers; ++w)
                threads_.emplace_back([this, w] { work(*buffers_[static_cast<std::size_t>(w)]); });
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, and destroying a
            // thread that is still joinable ends the program. So the threads already started are
            // joined here.
            stopAndJoin();
            throw;
        }
    }
    ~Pool() { stopAndJoin(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Waits for file `index` (the next in order) and hands its slot over;
    // lets the workers move on past it.
    Slot take(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        // This wait ends even after a failure has stopped the pool: files are started in order, so
        // every file before the failed one has been started and will be marked done. The caller
        // must not ask for a file after the failed one.
        changed_.wait(lock, [&] { return slots_[index].done; });
        Slot slot = std::move(slots_[index]);
        // Moves the window on by one file, which may free a worker waiting in work(). Workers and
        // the caller wait on the same condition, hence notify_all() and not notify_one().
        emitted_ = index + 1;
        changed_.notify_all();
        return slot;
    }

    // No file starts from now on; those running finish.
    void stopAndJoin() {
        {
            // Set under the mutex, so that a worker that has just found stop_ false cannot miss
            // the notification before it falls asleep.
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        // The joinable() test lets this run twice: runCatalogue() calls it after a failure, and
        // the destructor calls it again.
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    void work(TextBuffer& buffer) {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // With a window of 32 and nothing put out, files 0 to 31 may start; file 32 waits
                // until take(0) has set emitted_ to 1.
                changed_.wait(lock, [&] { return stop_ || next_ >= slots_.size() || next_ < emitted_ + window_; });
                if (stop_ || next_ >= slots_.size()) return;
                index = next_++;
            }
            Slot slot;
            try {
                // The job runs without the lock, so files are processed side by side. What it
                // printed comes before the text it returned, the order the one-worker path of
                // runCatalogue() gives as well.
                slot.result = job_(index, buffer.stream());
                slot.result.text = buffer.take() + slot.result.text;
            } catch (...) {
                slot.error = std::current_exception();
                try {
                    buffer.take();  // what the failed file printed is dropped
                } catch (...) {
                }
            }
            // A failed file is done too, or take() would wait for it for ever. The slot is filled
            // outside the lock and becomes visible to take() only with the move below.
            slot.done = true;
            const std::lock_guard<std::mutex> lock(mutex_);
            // Without --keep-going no file after a failed one starts.
            if (slot.error && !keepGoing_) stop_ = true;
            slots_[index] = std::move(slot);
            changed_.notify_all();
        }
    }

    std::vector<Slot> slots_;
    const std::size_t window_;
    const bool keepGoing_;
    // A reference: the caller's job has to outlive the pool.
    const FileJob& job_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // next_ is the first file not yet started, emitted_ the number of files handed over by take().
    // Both are guarded by mutex_, as are stop_ and the slots.
    std::size_t next_ = 0, emitted_ = 0;
    bool stop_ = false;
    std::vector<std::unique_ptr<TextBuffer>> buffers_;
    std::vector<std::thread> threads_;
};

// A failure in its turn: with --keep-going said and kept, else thrown again.
void fail(CatalogueOutcome& outcome, const std::vector<std::string>& files, std::size_t index,
          const std::exception_ptr& error, bool keepGoing) {
    // Thrown again as it was, so the caller sees the type the job threw and not only its text.
    if (!keepGoing) std::rethrow_exception(error);
    const std::string text = failureText(files[index], reasonOf(error));
    std::fprintf(stderr, "%s%s\n", messagePrefix().c_str(), text.c_str());
    outcome.failures.push_back({index, text});
}

// Without --keep-going a name that is not there stops the run before any
// file starts, not after the files before it: a typo in a list of hours of
// audio fails at once.
void checkPresent(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::error_code ec;
        if (!isStdStream(file) && !fs::exists(file, ec)) throw ProcessingError(file + ": no such file");
    }
}

}  // namespace

Shard parseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    Shard shard;
    // The tests run from left to right, so the substr() calls are reached only when there is a
    // slash. "2/8" is accepted; "8/8", "0/0", "-1/8" and "2/" are not.
    if (slash == std::string::npos || !wholeNumber(text.substr(0, slash), shard.index) ||
        !wholeNumber(text.substr(slash + 1), shard.count) || shard.count == 0 || shard.index >= shard.count)
        throw UsageError("--shard takes K/N, K from 0 to N-1 (as SLURM_ARRAY_TASK_ID of an array of N), not '" + text +
                         "'");
    return shard;
}

std::vector<std::string> splitFileList(const std::string& text, bool nul) {
    std::vector<std::string> paths;
    const char separator = nul ? '\0' : '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        std::string path = text.substr(start, end - start);
        // Drops the carriage return of a CRLF list: "a\r\n\nb" gives "a" and "b", the empty line
        // being skipped. In a NUL-separated list it is part of the name and stays.
        if (!nul && !path.empty() && path.back() == '\r') path.pop_back();
        if (!path.empty()) paths.push_back(std::move(path));
        start = end + 1;
    }
    return paths;
}

std::vector<std::string> catalogueFiles(const std::vector<std::string>& arguments, const CatalogueOptions& options,
                                        const std::string& none) {
    std::vector<std::string> files = arguments;
    if (!options.filesFrom.empty()) {
        const bool fromStdin = isStdStream(options.filesFrom);
        const std::vector<std::string> listed = splitFileList(fromStdin ? readStandardInput()
                                                                        : readTextFile(options.filesFrom),
                                                              options.nulSeparated);
        // Standard input can be read only once, so it cannot be both the list and an audio file.
        // The names given as arguments are checked here, those in the list below.
        if (fromStdin && std::find(files.begin(), files.end(), "-") != files.end())
            throw UsageError("--files-from - reads the list from standard input, so no file can be '-'");
        for (const std::string& path : listed)
            if (fromStdin && isStdStream(path))
                throw UsageError("--files-from - reads the list from standard input, so no file can be '-'");
        files.insert(files.end(), listed.begin(), listed.end());
    }
    // Tested before the list is divided: no files at all is an error, but a share may be empty.
    // Shard 5/8 of 3 files returns an empty list.
    if (files.empty()) throw UsageError(none);
    if (options.shard.empty()) return files;
    const Shard shard = parseShard(options.shard);
    std::vector<std::string> share;
    // Every count-th file from index on: shard 1/4 of 10 files takes files 1, 5 and 9. Over all
    // shards each file is taken exactly once, provided that every run is given the same list in
    // the same order.
    for (std::size_t i = shard.index; i < files.size(); i += shard.count) share.push_back(files[i]);
    return share;
}

int catalogueWorkers(int jobs, std::size_t files) {
    if (jobs < 0) throw UsageError("--jobs takes a number of files at once, 1 or more (0: one per core)");
    // hardware_concurrency() may return 0 when the number of cores is not known; that counts as 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int wanted = jobs > 0 ? jobs : cores;
    // No more workers than files: 8 wanted for 3 files gives 3. The upper bound is kept at 1 or
    // more, since clamp() needs it not to be below the lower one, even for an empty list.
    return static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(wanted), 1,
                                                    std::max<std::size_t>(1, files)));
}

bool CatalogueOutcome::failed(std::size_t index) const {
    return std::any_of(failures.begin(), failures.end(), [&](const Failure& f) { return f.index == index; });
}

int CatalogueOutcome::exitCode() const {
    // A file that could not be processed outranks a failed check.
    if (!failures.empty()) return kExitProcessing;
    return checkFailed ? kExitCheckFailed : kExitOk;
}

CatalogueOutcome runCatalogue(const std::vector<std::string>& files, int workers, bool keepGoing, const FileJob& job,
                              std::FILE* out, const std::string& progressLabel, bool quiet) {
    CatalogueOutcome outcome;
    outcome.files = files.size();
    // With keepGoing a missing file is left to fail in its own turn, so that the others are still
    // processed.
    if (!keepGoing) checkPresent(files);
    // One worker or one file needs no pool: the job runs on the calling thread and prints straight
    // to `out`, without a buffer in between.
    if (workers <= 1 || files.size() <= 1) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            try {
                const FileResult result = job(i, out);
                writeText(out, result.text);
                outcome.checkFailed = outcome.checkFailed || result.checkFailed;
            } catch (...) {
                fail(outcome, files, i, std::current_exception(), keepGoing);
            }
        }
        return outcome;
    }
    Progress progress(progressLabel, static_cast<int64_t>(files.size()), quiet || progressLabel.empty());
    Pool pool(files.size(), workers, keepGoing, job);
    for (std::size_t i = 0; i < files.size(); ++i) {
        Slot slot = pool.take(i);
        if (slot.error) {
            progress.finish();
            // Files already running are waited for before the exception leaves this function;
            // their results are not put out.
            if (!keepGoing) pool.stopAndJoin();
            fail(outcome, files, i, slot.error, keepGoing);
        } else {
            writeText(out, slot.result.text);
            outcome.checkFailed = outcome.checkFailed || slot.result.checkFailed;
        }
        progress.update(static_cast<int64_t>(i + 1));
    }
    progress.finish();
    return outcome;
}

int finishCatalogue(const std::vector<std::string>& files, const CatalogueOutcome& outcome) {
    if (outcome.failures.empty()) return outcome.exitCode();
    // Each failure was reported when it happened; they are repeated together here, after the
    // output of the whole run. The exception then gives the total, such as "2 of 40 files could
    // not be processed".
    for (const CatalogueOutcome::Failure& f : outcome.failures)
        std::fprintf(stderr, "%sfailed: %s\n", messagePrefix().c_str(), f.message.c_str());
    throw ProcessingError(std::to_string(outcome.failures.size()) + " of " + std::to_string(files.size()) +
                          (files.size() == 1 ? " file" : " files") + " could not be processed");
}

#if !defined(_WIN32)
TextBuffer::TextBuffer() {
    // The stream stores its buffer and length in data_ and size_, but they are current only after
    // a flush or a close.
    stream_ = ::open_memstream(&data_, &size_);
    if (stream_ == nullptr) throw std::bad_alloc();
}

TextBuffer::~TextBuffer() {
    std::fclose(stream_);
    std::free(data_);
}

std::string TextBuffer::take() {
    // Needed before data_ and size_ are read. The text is copied by length, so NUL bytes in it are
    // kept.
    std::fflush(stream_);
    std::string text(data_ != nullptr ? data_ : "", size_);
    // The buffer belongs to this object and may be freed only once the stream is closed. A new
    // stream then starts empty, so nothing of this file shows up in the next one's text.
    std::fclose(stream_);
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    stream_ = ::open_memstream(&data_, &size_);
    if (stream_ == nullptr) throw std::bad_alloc();
    return text;
}
#else
// No memory streams here: an anonymous temporary file, read back.
TextBuffer::TextBuffer() {
    stream_ = std::tmpfile();
    if (stream_ == nullptr) throw ProcessingError("cannot create a temporary file for a file's output");
}

TextBuffer::~TextBuffer() { std::fclose(stream_); }

std::string TextBuffer::take() {
    std::fflush(stream_);
    // Back to the start, as the position is at the end after writing; C also requires this step
    // between writing to a stream and reading from it.
    std::rewind(stream_);
    std::string text;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stream_)) > 0) text.append(chunk, n);
    // Closing a tmpfile() stream deletes its file, so the next output starts with an empty one.
    std::fclose(stream_);
    stream_ = std::tmpfile();
    if (stream_ == nullptr) throw ProcessingError("cannot create a temporary file for a file's output");
    return text;
}
#endif

}  // namespace quillfen::cli
