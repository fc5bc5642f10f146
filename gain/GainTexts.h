// SPDX-License-Identifier: GPL-3.0-or-later
// Every text the automatic gain leveller reads or writes: the track list, the
// measurements text (its only persistent store), the gain table, the report
// and the display rows.
//
// Texts that come from the host are untrusted: the user types them and they
// come back from saved state. The readers never read past a text's end and
// never write outside the fixed 50 x 8 tables; what does not fit is ignored.
// The writers format with bounded formatters into caller buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillfen::tolv {

inline constexpr std::size_t kTrackCount = 50;    // tracks of one programme
inline constexpr std::size_t kChannelCount = 8;   // LF, RF, C, LFE, LS, RS, LI, RI
inline constexpr std::size_t kFrontChannels = 6;  // LF .. RS: the gained channels

// [track][channel], single precision: the tables are fixed for the object's
// whole life and refilled in place (process reads them on another thread).
using TrackRow = std::array<float, kChannelCount>;
using TrackTable = std::array<TrackRow, kTrackCount>;
using TrackLengths = std::array<int32_t, kTrackCount>;  // samples

// ---------------------------------------------------------------------------
// Tokens and numbers

// Cuts `text` at every character of `delimiters` and drops the empty pieces:
// ";a;;b;" cut at ";" gives "a" and "b"; an empty text gives nothing.
std::vector<std::string> splitTokens(std::string_view text, std::string_view delimiters);

// Reads a decimal integer the way "%d" does: leading white space (newlines
// included) skipped, an optional sign, the digits up to the first other
// character. False, and `value` untouched, when the text does not begin with a
// number. Values beyond the int32 range saturate.
bool readInteger(const std::string& token, int32_t& value);

// Reads a floating number the way "%f" does, into a float. False, and `value`
// untouched, when the text does not begin with a number or the number is not
// finite (inf, nan, or out of float range): such a value would turn every gain
// computed from it into nan.
bool readFloat(const std::string& token, float& value);

// ---------------------------------------------------------------------------
// Track list ("Track\nLengths\nin\nsamples\n(;SV)"): lengths separated by ";".

// Reads the first 50 tokens into `lengths` (a token that is not a number keeps
// its entry) and returns how many tokens there were, at most 50. Tokens beyond
// the table are ignored.
std::size_t readTrackLengths(std::string_view text, TrackLengths& lengths);

// ---------------------------------------------------------------------------
// Measurements text ("Measure-\nments"): one line per track,
//   line  = entry x 8 "/" "\n"
//   entry = peakDb ":" rmsDb ";"   each "%.3f"

// Longest line the writer produces: eight entries of "-110.000:-110.000;"
// (the meters floor at -110 dB and a float level stays below 771 dB) and the
// terminator. Lines of nan read "-nan:-nan;" and are shorter.
inline constexpr std::size_t kMaxTrackLineLength = 8 * 18 + 2;

// Formats one track line of eight channel entries and the terminator "/\n"
// into `line` (no NUL). Returns its length, or 0 when `size` bytes cannot
// hold it. [audio thread]
std::size_t formatTrackLine(char* line, std::size_t size, const float* peakDb, const float* rmsDb);

// Formats one track line and appends it to `text` only when the result stays
// within `limit` bytes and within the capacity the caller reserved: it never
// allocates, and a line is never cut. Returns whether it was appended.
bool appendTrackLine(std::string& text, const float* peakDb, const float* rmsDb, std::size_t limit);

// Fills peakDb[r][c] and rmsDb[r][c] from the c-th entry of the r-th line.
// Lines end at "/" or "\n", entries at ";", fields at ":". Lines beyond 50 and
// entries beyond 8 are ignored; a missing or unreadable number leaves its
// table value as it was (the caller starts the tables at -110).
void readMeasurements(std::string_view text, TrackTable& peakDb, TrackTable& rmsDb);

// ---------------------------------------------------------------------------
// Gain table ("Override\nGains") and report ("Results"). Each formatter writes
// at most `size` bytes with its NUL and returns what snprintf returns.

// "%hd;%.2f;%.2f;%.2f;%.2f;%.2f;%.2f/\n": track number and the LF .. RS gains.
int formatGainLine(char* buffer, std::size_t size, uint32_t trackNumber, const float* gainDb);

// "Out%+5.1f C2F%+5.1f LFE2F%+5.1f R2F%+5.1f\n"
int formatReportHeader(char* buffer, std::size_t size, double outputDb, double centerToFrontsDb, double lfeToFrontsDb,
                       double rearsToFrontsDb);

// One front channel's row of a report block, all dB.
struct ReportRow {
    float peakAfterGain;
    float rmsAfterGain;
    float lGain;
    float nGain;
    float fGain;
};

// One track's block: "Track %hd\t%ld Samples\n", the column heads, the six
// front rows and the measured LI and RI levels.
int formatReportBlock(char* buffer, std::size_t size, uint32_t trackNumber, int32_t lengthSamples,
                      const std::array<ReportRow, kFrontChannels>& rows, float liPeakDb, float liRmsDb, float riPeakDb,
                      float riRmsDb);

// ---------------------------------------------------------------------------
// Display rows

inline constexpr std::size_t kMeterRowSize = 30;         // buffer of one meter row
inline constexpr int kMeterRowLength = 16;               // "%+8.1f%+8.1f"
inline constexpr int kGainMeterRowLength = 28;           // "%+8.1f%+8.1f    %+8.1f"
inline constexpr std::size_t kPositionDisplaySize = 50;  // track and sample displays

inline constexpr char kGainMeterHeader[] = "   Peak  Avg. RMS  Gain";

int formatMeterRow(char* buffer, std::size_t size, float peakDb, float rmsDb);
int formatGainMeterRow(char* buffer, std::size_t size, float peakDb, float rmsDb, float gainDb);
// "%hd / %hd" from the 1-based current track and track count.
int formatTrackDisplay(char* buffer, std::size_t size, uint32_t trackNumber, uint32_t trackTotal);
// "%ld / %ld" from the LF sample count and the current track's length.
int formatSampleDisplay(char* buffer, std::size_t size, uint32_t sampleCount, int32_t lengthSamples);

}  // namespace quillfen::tolv
