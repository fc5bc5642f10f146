// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a fuzzer's byte stream as the values of a call sequence. Every read
// succeeds: past the end it yields zeros, so that any input is a valid
// sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qftest {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        const uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // One of the first `count` entries of `table`.
    template <class T, std::size_t N>
    T pick(const T (&table)[N]) {
        return table[byte() % N];
    }
    // The bytes up to the next NUL (or the end), at most `limit`.
    std::string text(std::size_t limit) {
        std::string out;
        while (pos_ < size_ && data_[pos_] != 0 && out.size() < limit) out.push_back(static_cast<char>(data_[pos_++]));
        if (pos_ < size_ && data_[pos_] == 0) ++pos_;
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Stops the run with a message: libFuzzer reports it as a crash and keeps the
// input; the replay driver names the input.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fault: %s\n", what.c_str());
    std::abort();
}

}  // namespace qftest
