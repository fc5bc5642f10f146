// SPDX-License-Identifier: GPL-3.0-or-later
// The text helpers of the gain leveller, linked directly from gain_core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "GainTexts.h"

namespace {

using namespace quillfen::tolv;

TEST(SplitTokens, DropsEmptyPieces) {
    struct Case {
        std::string text, delimiters;
        std::vector<std::string> tokens;
    };
    // In "1000;\n2000" the newline is no delimiter and stays in the second token; the number
    // readers skip it as leading white space.
    const Case cases[] = {
        {"", ";", {}},
        {";;;", ";", {}},
        {"abc", ";", {"abc"}},
        {";a;;b;", ";", {"a", "b"}},
        {"a/\nb/\n", "/\n", {"a", "b"}},
        {"1000;\n2000", ";", {"1000", "\n2000"}},
        {"x:y:z", ":", {"x", "y", "z"}},
        {"a\rb", "/\n", {"a\rb"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitTokens(c.text, c.delimiters), c.tokens) << '"' << c.text << '"';
}

TEST(Numbers, IntegerReadsLikePercentD) {
    struct Case {
        const char* text;
        bool read;
        int32_t value;
    };
    // Reading stops at the first character that does not fit, so "12.9" gives 12. A number out of
    // range still counts as read and is clamped to the int32_t limits.
    const Case cases[] = {
        {"1000", true, 1000},
        {"\n2000", true, 2000},
        {" \t-7abc", true, -7},
        {"+12", true, 12},
        {"12.9", true, 12},
        {"abc", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"", false, 0},
        {"x12", false, 0},
        {"99999999999", true, INT32_MAX},
        {"-99999999999", true, INT32_MIN},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(readInteger(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(Numbers, FloatReadsLikePercentFAndRejectsNonFinite) {
    struct Case {
        const char* text;
        bool read;
        float value;
    };
    const Case cases[] = {
        {"-3.250", true, -3.25f}, {"  \n-18.5", true, -18.5f}, {"+2", true, 2.0f},     {"1e2x", true, 100.0f},
        {"abc", false, -110.0f},  {"", false, -110.0f},        {"-", false, -110.0f},  {"nan", false, -110.0f},
        {"-inf", false, -110.0f}, {"1e39", false, -110.0f},    {"\r", false, -110.0f},
    };
    for (const Case& c : cases) {
        // Starts at the value the refused cases expect back, so a failed read has to leave it
        // alone. "1e39" is refused because it exceeds the largest float, about 3.4e38.
        float value = -110.0f;
        EXPECT_EQ(readFloat(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(TrackList, ReadsAtMostFiftyTokensAndKeepsUnreadableEntries) {
    TrackLengths lengths{};
    // 77 marks the entries that no call has written.
    lengths.fill(77);
    EXPECT_EQ(readTrackLengths("1000;\n2000", lengths), 2u);
    EXPECT_EQ(lengths[0], 1000);
    EXPECT_EQ(lengths[1], 2000);
    EXPECT_EQ(lengths[2], 77);

    // The result counts tokens, not numbers read: "abc" and "-5" make 2. The table is carried over
    // from the call above, which is why entry 0 still holds 1000.
    EXPECT_EQ(readTrackLengths("abc;-5;;", lengths), 2u);
    EXPECT_EQ(lengths[0], 1000);  // not a number: kept
    EXPECT_EQ(lengths[1], -5);

    std::string many;
    for (int i = 0; i < 70; ++i) many += std::to_string(i + 1) + ";";
    EXPECT_EQ(readTrackLengths(many, lengths), 50u);
    EXPECT_EQ(lengths[49], 50);

    EXPECT_EQ(readTrackLengths("", lengths), 0u);
    EXPECT_EQ(readTrackLengths(std::string(23999, ';'), lengths), 0u);
}

TEST(Measurements, WriterFormatsEntriesAndTerminator) {
    float peak[8], rms[8];
    for (int k = 0; k < 8; ++k) peak[k] = rms[k] = -110.0f;
    peak[0] = -3.25f;
    rms[0] = -18.5f;
    std::string text;
    // The room must be reserved first, since the writer works within the capacity the text already
    // has.
    text.reserve(1000);
    ASSERT_TRUE(appendTrackLine(text, peak, rms, 1000));
    std::string expected = "-3.250:-18.500;";
    // Each floored entry takes 18 characters, the first entry only 15. With the two of the
    // terminator this line has 15 + 7 * 18 + 2 = 143, and a fully floored one 146.
    for (int k = 1; k < 8; ++k) expected += "-110.000:-110.000;";
    expected += "/\n";
    EXPECT_EQ(text, expected);
    // The longest line: eight floored entries.
    EXPECT_EQ(text.size() + 3, kMaxTrackLineLength);  // "-3.250:-18.500;" is 3 shorter
}

TEST(Measurements, WriterNeverGrowsTheTextOrCutsALine) {
    float level[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
    std::string text;
    text.reserve(300);
    // Taken from the string itself, because reserve may provide more than was asked for.
    const std::size_t capacity = text.capacity();
    // One line is eight entries of 14 characters plus the terminator, 114 in all. Two fit into 300
    // characters and the third is refused, long before the limit of 10000 matters.
    int appended = 0;
    while (appendTrackLine(text, level, level, 10000)) ++appended;
    EXPECT_GE(appended, 1);
    EXPECT_EQ(text.capacity(), capacity);
    EXPECT_EQ(text.back(), '\n');
    // The same levels give lines of equal length, so the position of the first newline yields the
    // length that must divide the total.
    EXPECT_EQ(text.size() % (text.find('\n') + 1), 0u);  // whole lines only

    std::string limited;
    limited.reserve(1000);
    EXPECT_FALSE(appendTrackLine(limited, level, level, 20));  // the limit holds below the capacity
    EXPECT_TRUE(limited.empty());
}

// Tables with guard rows around them: a reader writing outside the 50 x 8
// tables would touch a guard.
struct GuardedTables {
    // Members lie in memory in the order declared, so the guards must stay next to the tables for
    // a stray write to hit them.
    float before[8];
    TrackTable peak;
    float between[8];
    TrackTable rms;
    float after[8];

    GuardedTables() {
        for (auto* guard : {before, between, after})
            for (int i = 0; i < 8; ++i) guard[i] = 12345.0f;
        // The floor doubles as the mark of an entry the reader did not set.
        for (auto& row : peak) row.fill(-110.0f);
        for (auto& row : rms) row.fill(-110.0f);
    }
    // Exact comparison is right here: 12345 has an exact float value and is only stored, never
    // computed with.
    bool guardsIntact() const {
        for (const auto* guard : {before, between, after})
            for (int i = 0; i < 8; ++i)
                if (guard[i] != 12345.0f) return false;
        return true;
    }
};

TEST(Measurements, WrittenTextReadsBackIntoTheSameTables) {
    // Levels of many precisions, written, read, written again: the second
    // text equals the first, and every value is the "%.3f" text read as float.
    float peak[3][8], rms[3][8];
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 8; ++k) {
            // Gives more decimals than the text keeps: the first peak is about -0.456789 and is
            // written as "-0.457". Only the first writing rounds, so the second one can reproduce
            // the text.
            peak[t][k] = -0.123456f * static_cast<float>(t * 8 + k + 1) - 1.0f / 3.0f;
            rms[t][k] = peak[t][k] - 12.3456789f;
        }
    peak[2][3] = rms[2][3] = -110.0f;
    std::string first;
    first.reserve(2000);
    for (int t = 0; t < 3; ++t) ASSERT_TRUE(appendTrackLine(first, peak[t], rms[t], 2000));

    GuardedTables read;
    readMeasurements(first, read.peak, read.rms);
    EXPECT_TRUE(read.guardsIntact());
    std::string second;
    second.reserve(2000);
    for (int t = 0; t < 3; ++t) ASSERT_TRUE(appendTrackLine(second, read.peak[t].data(), read.rms[t].data(), 2000));
    EXPECT_EQ(second, first);
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 8; ++k) {
            char text[32];
            std::snprintf(text, sizeof text, "%.3f", static_cast<double>(peak[t][k]));
            EXPECT_EQ(read.peak[t][k], std::strtof(text, nullptr));
        }
    EXPECT_EQ(read.peak[3][0], -110.0f);  // untouched beyond the lines

    // Lines separated by newlines alone, or by "/" alone, read the same.
    for (const char* separator : {"\n", "/"}) {
        std::string other = first;
        // Searching on from p ends safely: a single separator followed by the next line's number
        // never forms "/\n" again.
        for (std::size_t p = other.find("/\n"); p != std::string::npos; p = other.find("/\n", p))
            other.replace(p, 2, separator);
        GuardedTables again;
        readMeasurements(other, again.peak, again.rms);
        EXPECT_EQ(again.peak, read.peak) << separator;
        EXPECT_EQ(again.rms, read.rms) << separator;
    }
}

TEST(Measurements, HostileTextsStayInsideTheTables) {
    std::string sixtyLines;
    // Line r holds -r and -r - 1, so track 49 must read -49 and -50. Had one of the ten surplus
    // lines overwritten it, other numbers would show.
    for (int r = 0; r < 60; ++r) sixtyLines += std::to_string(-r) + ":" + std::to_string(-r - 1) + ";/\n";
    std::string wideLine;
    // Entry c holds -c and -(c + 50), which makes the last channel -7 and -57; entries 8 to 19
    // must be dropped.
    for (int c = 0; c < 20; ++c) wideLine += std::to_string(-c) + ":-" + std::to_string(c + 50) + ";";
    std::string noise(23999, '\0');
    // A fixed start value makes the noise the same on each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (char& ch : noise) {
        state = state * 1664525u + 1013904223u;
        // The top byte modulo 127, plus 1, falls in 1 to 127, which includes the digits, signs and
        // separators the reader acts on.
        ch = static_cast<char>(1 + (state >> 24) % 127);  // every byte but NUL
    }
    struct Case {
        const char* name;
        std::string text;
        int track, channel;
        float peak, rms;
    };
    // A bad field costs only itself: in "abc:-20" the peak stays at the floor and the RMS is read.
    // A lone "\r" between "/" and "\n" counts as a line, so it uses up track 1 and leaves it
    // floored. The 23 999 digits overflow a float and are refused like the non-finite numbers.
    const Case cases[] = {
        {"more than 50 lines", sixtyLines, 49, 0, -49.0f, -50.0f},
        {"more than 8 entries", wideLine, 0, 7, -7.0f, -57.0f},
        {"entry without its second field", "-3.5;-4:-9;/\n", 0, 0, -3.5f, -110.0f},
        {"empty first field", ":-9;/\n", 0, 0, -9.0f, -110.0f},  // the empty piece is dropped
        {"field not a number", "abc:-20;-1:xyz;/\n", 0, 0, -110.0f, -20.0f},
        {"non-finite numbers", "nan:inf;/\n", 0, 0, -110.0f, -110.0f},
        {"carriage return between lines", "-1:-2;/\r\n-3:-4;/\n", 1, 0, -110.0f, -110.0f},
        {"23 999 digits", std::string(23999, '7'), 0, 0, -110.0f, -110.0f},
        {"23 999 separators", std::string(23999, ';'), 0, 0, -110.0f, -110.0f},
        {"23 999 bytes of noise", noise, 49, 7, -110.0f, -110.0f},
    };
    for (const Case& c : cases) {
        // Fresh tables for each case, so no value left by an earlier text can satisfy a check.
        GuardedTables tables;
        readMeasurements(c.text, tables.peak, tables.rms);
        EXPECT_TRUE(tables.guardsIntact()) << c.name;
        EXPECT_EQ(tables.peak[c.track][c.channel], c.peak) << c.name;
        EXPECT_EQ(tables.rms[c.track][c.channel], c.rms) << c.name;
        for (const auto* table : {&tables.peak, &tables.rms})
            for (const auto& row : *table)
                for (float v : row) EXPECT_TRUE(std::isfinite(v)) << c.name;
    }
}

TEST(Formats, GainLineReportAndDisplays) {
    char buffer[500];
    const float gains[6] = {1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f};
    formatGainLine(buffer, sizeof buffer, 3, gains);
    EXPECT_STREQ(buffer, "3;1.50;1.50;1.50;1.50;1.50;1.50/\n");

    // Each number is signed and padded to five characters, hence the space in "Out +0.0" but none
    // in "C2F+10.0".
    formatReportHeader(buffer, sizeof buffer, 0.0, 10.0, -20.0, -2.5);
    EXPECT_STREQ(buffer, "Out +0.0 C2F+10.0 LFE2F-20.0 R2F -2.5\n");

    std::array<ReportRow, 6> rows{};
    // The peaks run from -0.0 to -5.2 and show the rounding to one decimal: -1.04 * 4 = -4.16
    // prints as -4.2. A gain of -0.25 lies exactly between two decimals and is expected as -0.2,
    // the even digit.
    for (int k = 0; k < 6; ++k) rows[static_cast<std::size_t>(k)] = {-1.04f * k, -20.0f, 3.0f, -0.25f, 109.0f};
    formatReportBlock(buffer, sizeof buffer, 12, 48000, rows, -6.0f, -26.0f, -110.0f, -110.0f);
    EXPECT_STREQ(buffer,
                 "Track 12\t48000 Samples\n"
                 "Ch. Peak   RMS   LGain  NGain  FGain\n"
                 "LF  -0.0  -20.0   +3.0   -0.2 +109.0\n"
                 "RF  -1.0  -20.0   +3.0   -0.2 +109.0\n"
                 "C   -2.1  -20.0   +3.0   -0.2 +109.0\n"
                 "FE  -3.1  -20.0   +3.0   -0.2 +109.0\n"
                 "LS  -4.2  -20.0   +3.0   -0.2 +109.0\n"
                 "RS  -5.2  -20.0   +3.0   -0.2 +109.0\n"
                 "LI  -6.0  -26.0\n"
                 "RI-110.0 -110.0\n");

    // The returned length is the check on the layout: two columns of eight characters make 16. The
    // gain column adds 12 more.
    EXPECT_EQ(formatMeterRow(buffer, 30, -12.3f, -20.0f), kMeterRowLength);
    EXPECT_STREQ(buffer, "   -12.3   -20.0");
    EXPECT_EQ(formatGainMeterRow(buffer, 30, -12.3f, -20.0f, 4.25f), kGainMeterRowLength);
    EXPECT_STREQ(buffer, "   -12.3   -20.0        +4.2");
    // Too wide for its column: a different length, so the row is not sent.
    EXPECT_NE(formatMeterRow(buffer, 30, -123456789.0f, -20.0f), kMeterRowLength);

    formatTrackDisplay(buffer, 50, 1, 5);
    EXPECT_STREQ(buffer, "1 / 5");
    formatSampleDisplay(buffer, 50, 3000000000u, -5);
    // The expected text depends on the width of long. With 32 bits, 3000000000 wraps to 3000000000
    // - 4294967296 = -1294967296.
    EXPECT_STREQ(buffer, sizeof(long) == 8 ? "3000000000 / -5" : "-1294967296 / -5");
}

}  // namespace
