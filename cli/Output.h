// SPDX-License-Identifier: GPL-3.0-or-later
// Checked writing of qfhost's text output (tables, list, info, documents on
// standard output) and its messages. A write that fails or is cut short (a
// full disk, /dev/full, an I/O error) must fail the run rather than leave a
// document cut off with exit 0: every call here checks the stream and throws
// ProcessingError with the stream's name and the system's reason.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillfen::cli {

// "standard output" for stdout; "output" for another stream.
std::string streamName(std::FILE* out);

// fprintf to `out`; throws ProcessingError when the stream fails.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void print(std::FILE* out, const char* format, ...);

// The whole of `text` to `out`, then flushed; throws ProcessingError when the
// stream fails.
void writeText(std::FILE* out, std::string_view text);

// Flushes and closes `out` (standard output at the end of a run: a close
// can report what an earlier write left pending); throws ProcessingError.
void closeOutput(std::FILE* out);

// The start of every message on stderr: "qfhost meter: " once the
// subcommand is known, else "qfhost: ".
const std::string& messagePrefix();
void setSubcommand(const std::string& name);

// "NAME: REASON" for the errno `error`, e.g. "out.json: No space left on device".
std::string systemError(const std::string& name, int error);

}  // namespace quillfen::cli
