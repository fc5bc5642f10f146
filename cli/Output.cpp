// SPDX-License-Identifier: GPL-3.0-or-later
#include "Output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "Errors.h"

namespace quillfen::cli {

namespace {

// The static is built on first use and returned by reference, so `setSubcommand` changes what
// `messagePrefix` returns from then on. Nothing locks it, so set it before other threads read it.
std::string& prefix() {
    static std::string text = "qfhost: ";
    return text;
}

// The errno of a failed stream call; a stream that failed without one (an
// error flag left from earlier) still fails, with a plain reason.
[[noreturn]] void fail(const std::string& name, int error) {
    throw ProcessingError(error != 0 ? systemError(name, error) : name + ": write error");
}
[[noreturn]] void fail(std::FILE* out, int error) { fail(streamName(out), error); }

}  // namespace

std::string streamName(std::FILE* out) { return out == stdout ? "standard output" : "output"; }

std::string systemError(const std::string& name, int error) { return name + ": " + std::strerror(error); }

void print(std::FILE* out, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // Successful calls do not reset `errno`, so an old value could otherwise be reported as the
    // reason.
    errno = 0;
    const int written = std::vfprintf(out, format, args);
    // Saved at once, before a later call can overwrite it.
    const int error = errno;
    va_end(args);
    if (written < 0 || std::ferror(out)) fail(out, error);
}

void writeText(std::FILE* out, std::string_view text) {
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), out);
    int error = errno;
    if (written != text.size() || std::ferror(out)) fail(out, error);
    // `fwrite` may only have filled the buffer; the flush brings a full disk to light here, while
    // the failure can still be reported.
    errno = 0;
    if (std::fflush(out) != 0) fail(out, errno);
}

void closeOutput(std::FILE* out) {
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out)) fail(out, errno);
    // The name is taken before `fclose`, because the stream must not be used afterwards, even when
    // closing fails.
    const std::string name = streamName(out);
    errno = 0;
    if (std::fclose(out) != 0) fail(name, errno);
}

const std::string& messagePrefix() { return prefix(); }

void setSubcommand(const std::string& name) { prefix() = name.empty() ? "qfhost: " : "qfhost " + name + ": "; }

}  // namespace quillfen::cli
