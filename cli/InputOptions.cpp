// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputOptions.h"

#include <sndfile.h>

#include <cstdlib>

#include "Errors.h"

namespace quillfen::cli {

namespace {

// clang-format off
struct RawEncoding {
    const char* name;
    int format;  // libsndfile's sample coding and byte order
};
// The names are repeated by hand in rawEncodingNames(), so a new row needs its name there too. The
// 8-bit rows carry no byte order, as a sample is a single byte.
constexpr RawEncoding kRawEncodings[] = {
    {"s8", SF_FORMAT_PCM_S8},
    {"u8", SF_FORMAT_PCM_U8},
    {"s16le", SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE}, {"s16be", SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
    {"s24le", SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE}, {"s24be", SF_FORMAT_PCM_24 | SF_ENDIAN_BIG},
    {"s32le", SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE}, {"s32be", SF_FORMAT_PCM_32 | SF_ENDIAN_BIG},
    {"f32le", SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE},  {"f32be", SF_FORMAT_FLOAT | SF_ENDIAN_BIG},
    {"f64le", SF_FORMAT_DOUBLE | SF_ENDIAN_LITTLE}, {"f64be", SF_FORMAT_DOUBLE | SF_ENDIAN_BIG},
};
// clang-format on

// A whole number from 1 to `most`, or 0.
int wholeNumber(const std::string& text, long most) {
    // Nine digits at most fit a 32-bit long, so strtol below cannot overflow. Leading zeros count
    // towards the nine.
    if (text.empty() || text.size() > 9) return 0;
    // strtol alone would take a sign or leading blanks and would read "48k" as 48.
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    const long n = std::strtol(text.c_str(), nullptr, 10);
    return n >= 1 && n <= most ? static_cast<int>(n) : 0;
}

}  // namespace

const char* rawEncodingNames() { return "s8 u8 s16le s16be s24le s24be s32le s32be f32le f32be f64le f64be"; }

RawSpec parseRaw(const std::string& text) {
    RawSpec raw;
    if (text.empty()) return raw;
    // With no first comma `b` is npos as well, so the single test of `b` below covers both missing
    // commas.
    const std::size_t a = text.find(','), b = a == std::string::npos ? a : text.find(',', a + 1);
    const auto bad = [&](const std::string& why) {
        return UsageError("--raw '" + text + "': " + why + "; give RATE,CHANNELS,ENCODING (e.g. 48000,2,s16le) with " +
                          "ENCODING one of " + rawEncodingNames());
    };
    if (b == std::string::npos || text.find(',', b + 1) != std::string::npos) throw bad("three fields");
    // For "48000,2,s16le" the commas are at a = 5 and b = 7, which gives "48000", "2" and "s16le".
    raw.rate = wholeNumber(text.substr(0, a), 1000000);
    if (raw.rate == 0) throw bad("the rate is a whole number of Hz from 1 to 1000000");
    raw.channels = wholeNumber(text.substr(a + 1, b - a - 1), 1024);
    if (raw.channels == 0) throw bad("the channels are a whole number from 1 to 1024");
    const std::string encoding = text.substr(b + 1);
    for (const RawEncoding& e : kRawEncodings)
        if (encoding == e.name) raw.format = SF_FORMAT_RAW | e.format;
    // Still 0 only if no name matched exactly, since SF_FORMAT_RAW itself is not 0; "S16LE" or an
    // empty third field ends here.
    if (raw.format == 0) throw bad("unknown encoding '" + encoding + "'");
    return raw;
}

}  // namespace quillfen::cli
