// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement lines of a run in progress: written by process() at every
// track boundary, taken by the control side when the run stops.
//
// The hand-off is safe by construction, without a lock and without an
// allocation in process():
// - process() is the only writer. It copies one whole line into a ring of
//   bytes that the object owns, then publishes the new end with a release
//   store.
// - The control side is the only reader (the frame runs control calls one at
//   a time). It loads the end with acquire, so it sees whole lines only,
//   copies them out, and hands the bytes back by advancing the start.
// - The writer never overwrites bytes the reader has not handed back: a line
//   that would take the pending text past kLimit is dropped whole.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "HostRecords.h"

namespace quillfen::tolv {

class PendingLines {
public:
    // Most bytes pending at once: what one text parameter carries, so the
    // published measurements always fit the host's buffer.
    static constexpr std::size_t kLimit = plogue::biduleSDK::kMaxParamTextLength;

    // [audio thread] Appends `length` bytes (one whole line) if the pending
    // text stays within kLimit, else drops them. Returns whether it did.
    bool append(const char* line, std::size_t length);

    // [main thread] Appends every line published so far to `out`, oldest
    // first, and returns the mark to hand to release() once they are used.
    uint32_t read(std::string& out) const;
    // [main thread] Hands back the bytes up to `mark` from read(); lines
    // published since stay pending.
    void release(uint32_t mark);
    // [main thread] Drops every line published so far.
    void clear() { release(end_.load(std::memory_order_acquire)); }

private:
    static constexpr uint32_t kCapacity = 32768;  // a power of two above kLimit
    static_assert(kCapacity >= kLimit && (kCapacity & (kCapacity - 1)) == 0);
    static_assert(std::atomic<uint32_t>::is_always_lock_free);

    // The counters count bytes ever published and ever handed back; they
    // wrap at 2^32, which kCapacity divides, so `counter % kCapacity` stays
    // the ring position across the wrap.
    std::atomic<uint32_t> end_{0};    // written by process only
    std::atomic<uint32_t> start_{0};  // written by the control side only
    char ring_[kCapacity] = {};
};

}  // namespace quillfen::tolv
