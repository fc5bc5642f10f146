// SPDX-License-Identifier: GPL-3.0-or-later
#include "GainTexts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillfen::tolv {

// Cuts at each character found in `delimiters`, not at the whole string, and drops empty pieces,
// so "100;;200;" split at ";" gives "100" and "200". Positions therefore count non-empty pieces
// only. Text that is empty or all delimiters gives an empty vector.
std::vector<std::string> splitTokens(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t cut = text.find_first_of(delimiters, start);
        const std::size_t end = cut == std::string_view::npos ? text.size() : cut;
        if (end > start) tokens.emplace_back(text.substr(start, end - start));
        // After the last piece `cut` is npos, and npos + 1 would wrap `start` to 0 and begin the
        // scan again without end.
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return tokens;
}

// Reads the leading number and ignores what follows it, so "12abc" gives 12. Without digits at the
// front it returns false and leaves `value` as it was.
bool readInteger(const std::string& token, int32_t& value) {
    const char* begin = token.c_str();  // NUL-terminated: strtol stops at the end
    char* end = nullptr;
    const long long read = std::strtoll(begin, &end, 10);
    if (end == begin) return false;
    // Numbers beyond int32 saturate instead of wrapping: "3000000000" becomes 2147483647.
    value = static_cast<int32_t>(std::clamp<long long>(read, INT32_MIN, INT32_MAX));
    return true;
}

// Works as readInteger does, but also refuses "nan", "inf" and numbers too large for a float
// (strtof returns infinity for "1e99"), so `value` only ever receives a finite number.
bool readFloat(const std::string& token, float& value) {
    const char* begin = token.c_str();
    char* end = nullptr;
    const float read = std::strtof(begin, &end);
    if (end == begin || !std::isfinite(read)) return false;
    value = read;
    return true;
}

// The result counts the tokens used, at most kTrackCount, whether or not each could be read.
std::size_t readTrackLengths(std::string_view text, TrackLengths& lengths) {
    const std::vector<std::string> tokens = splitTokens(text, ";");
    const std::size_t count = std::min(tokens.size(), kTrackCount);
    // A token that is no number leaves its entry untouched but still takes its place, so later
    // lengths keep their tracks.
    for (std::size_t i = 0; i < count; ++i) readInteger(tokens[i], lengths[i]);
    return count;
}

// Returns the line's length, or 0 when it does not fit. The closing '/' overwrites snprintf's
// terminating NUL, so the result is not a C string and must be used with its length.
std::size_t formatTrackLine(char* line, std::size_t size, const float* peakDb, const float* rmsDb) {
    std::size_t length = 0;
    for (std::size_t k = 0; k < kChannelCount; ++k) {
        const int n = std::snprintf(line + length, size - length, "%.3f:%.3f;", static_cast<double>(peakDb[k]),
                                    static_cast<double>(rmsDb[k]));
        // snprintf returns the length it needed without the NUL, so n equal to the remaining room
        // already means a cut entry. This check also keeps `size - length` from wrapping below
        // zero in the next round.
        if (n < 0 || static_cast<std::size_t>(n) >= size - length) return 0;
        length += static_cast<std::size_t>(n);
    }
    if (length + 2 >= size) return 0;
    line[length++] = '/';
    line[length++] = '\n';
    return length;
}

// Adds the whole line or nothing.
bool appendTrackLine(std::string& text, const float* peakDb, const float* rmsDb, std::size_t limit) {
    char line[4096];  // one track's entries; a line needs at most kMaxTrackLineLength
    const std::size_t length = formatTrackLine(line, sizeof line, peakDb, rmsDb);
    if (length == 0) return false;
    // Bounding by capacity() as well as `limit` means the append never reallocates: the caller
    // must reserve the room beforehand, and a string without spare capacity gets false.
    if (text.size() + length > std::min(limit, text.capacity())) return false;
    text.append(line, length);
    return true;
}

// Reverses formatTrackLine: "-3.000:-20.500;" at the start of the first line sets peakDb[0][0] to
// -3 and rmsDb[0][0] to -20.5. Surplus lines and entries are ignored, and values that are absent
// or unreadable keep what the tables held.
void readMeasurements(std::string_view text, TrackTable& peakDb, TrackTable& rmsDb) {
    // '/' and '\n' each end a line, and the empty piece between them is dropped, so "/\n" does not
    // use up a track row.
    const std::vector<std::string> lines = splitTokens(text, "/\n");
    for (std::size_t r = 0; r < lines.size() && r < kTrackCount; ++r) {
        const std::vector<std::string> entries = splitTokens(lines[r], ";");
        for (std::size_t c = 0; c < entries.size() && c < kChannelCount; ++c) {
            const std::vector<std::string> fields = splitTokens(entries[c], ":");
            if (!fields.empty()) readFloat(fields[0], peakDb[r][c]);
            if (fields.size() > 1) readFloat(fields[1], rmsDb[r][c]);
        }
    }
}

// "%hd" takes a short and "%ld" a long: pass exactly those (long is 32 bits on
// some targets and 64 on others).
static short asShort(uint32_t value) { return static_cast<short>(value); }
// The int64_t parameter takes both int32_t lengths and uint32_t sample counts without changing
// their value before the cast.
static long asLong(int64_t value) { return static_cast<long>(value); }

// `gainDb` must hold six values, LF to RS. Like the other format functions below, it returns
// snprintf's result: negative on error, and `size` or more when the text was cut.
int formatGainLine(char* buffer, std::size_t size, uint32_t trackNumber, const float* gainDb) {
    return std::snprintf(buffer, size, "%hd;%.2f;%.2f;%.2f;%.2f;%.2f;%.2f/\n", asShort(trackNumber),
                         static_cast<double>(gainDb[0]), static_cast<double>(gainDb[1]), static_cast<double>(gainDb[2]),
                         static_cast<double>(gainDb[3]), static_cast<double>(gainDb[4]),
                         static_cast<double>(gainDb[5]));
}

int formatReportHeader(char* buffer, std::size_t size, double outputDb, double centerToFrontsDb, double lfeToFrontsDb,
                       double rearsToFrontsDb) {
    return std::snprintf(buffer, size, "Out%+5.1f C2F%+5.1f LFE2F%+5.1f R2F%+5.1f\n", outputDb, centerToFrontsDb,
                         lfeToFrontsDb, rearsToFrontsDb);
}

// `rows` must come in the order LF, RF, C, LFE, LS, RS, because the labels are fixed in the
// format. The arguments follow the conversions one by one, so a changed column needs both edited
// together. "%+6.1f" pads to six characters, which -110.0 fills exactly.
int formatReportBlock(char* buffer, std::size_t size, uint32_t trackNumber, int32_t lengthSamples,
                      const std::array<ReportRow, kFrontChannels>& rows, float liPeakDb, float liRmsDb, float riPeakDb,
                      float riRmsDb) {
    auto d = [](float x) { return static_cast<double>(x); };
    const ReportRow& lf = rows[0];
    const ReportRow& rf = rows[1];
    const ReportRow& c = rows[2];
    const ReportRow& fe = rows[3];
    const ReportRow& ls = rows[4];
    const ReportRow& rs = rows[5];
    return std::snprintf(buffer, size,
                         "Track %hd\t%ld Samples\n"
                         "Ch. Peak   RMS   LGain  NGain  FGain\n"
                         "LF%+6.1f %+6.1f %+6.1f %+6.1f %+6.1f\n"
                         "RF%+6.1f %+6.1f %+6.1f %+6.1f %+6.1f\n"
                         "C %+6.1f %+6.1f %+6.1f %+6.1f %+6.1f\n"
                         "FE%+6.1f %+6.1f %+6.1f %+6.1f %+6.1f\n"
                         "LS%+6.1f %+6.1f %+6.1f %+6.1f %+6.1f\n"
                         "RS%+6.1f %+6.1f %+6.1f %+6.1f %+6.1f\n"
                         "LI%+6.1f %+6.1f\n"
                         "RI%+6.1f %+6.1f\n",
                         asShort(trackNumber), asLong(lengthSamples), d(lf.peakAfterGain), d(lf.rmsAfterGain),
                         d(lf.lGain), d(lf.nGain), d(lf.fGain), d(rf.peakAfterGain), d(rf.rmsAfterGain), d(rf.lGain),
                         d(rf.nGain), d(rf.fGain), d(c.peakAfterGain), d(c.rmsAfterGain), d(c.lGain), d(c.nGain),
                         d(c.fGain), d(fe.peakAfterGain), d(fe.rmsAfterGain), d(fe.lGain), d(fe.nGain), d(fe.fGain),
                         d(ls.peakAfterGain), d(ls.rmsAfterGain), d(ls.lGain), d(ls.nGain), d(ls.fGain),
                         d(rs.peakAfterGain), d(rs.rmsAfterGain), d(rs.lGain), d(rs.nGain), d(rs.fGain), d(liPeakDb),
                         d(liRmsDb), d(riPeakDb), d(riRmsDb));
}

// Each value is right-aligned in eight characters with its sign, so -3.5 and -110.0 line up at the
// decimal point.
int formatMeterRow(char* buffer, std::size_t size, float peakDb, float rmsDb) {
    return std::snprintf(buffer, size, "%+8.1f%+8.1f", static_cast<double>(peakDb), static_cast<double>(rmsDb));
}

int formatGainMeterRow(char* buffer, std::size_t size, float peakDb, float rmsDb, float gainDb) {
    return std::snprintf(buffer, size, "%+8.1f%+8.1f    %+8.1f", static_cast<double>(peakDb),
                         static_cast<double>(rmsDb), static_cast<double>(gainDb));
}

int formatTrackDisplay(char* buffer, std::size_t size, uint32_t trackNumber, uint32_t trackTotal) {
    return std::snprintf(buffer, size, "%hd / %hd", asShort(trackNumber), asShort(trackTotal));
}

int formatSampleDisplay(char* buffer, std::size_t size, uint32_t sampleCount, int32_t lengthSamples) {
    return std::snprintf(buffer, size, "%ld / %ld", asLong(sampleCount), asLong(lengthSamples));
}

}  // namespace quillfen::tolv
