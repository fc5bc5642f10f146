// SPDX-License-Identifier: GPL-3.0-or-later
#include "PendingLines.h"

namespace quillfen::tolv {

bool PendingLines::append(const char* line, std::size_t length) {
    const uint32_t end = end_.load(std::memory_order_relaxed);      // our own counter
    const uint32_t start = start_.load(std::memory_order_acquire);  // the reader is done with bytes before it
    if (length > kLimit - static_cast<uint32_t>(end - start)) return false;
    for (std::size_t i = 0; i < length; ++i) ring_[(end + i) % kCapacity] = line[i];
    end_.store(end + static_cast<uint32_t>(length), std::memory_order_release);
    return true;
}

uint32_t PendingLines::read(std::string& out) const {
    const uint32_t end = end_.load(std::memory_order_acquire);  // whole lines up to here are in place
    const uint32_t start = start_.load(std::memory_order_relaxed);
    const uint32_t count = end - start;
    const uint32_t first = start % kCapacity;
    const uint32_t head = count < kCapacity - first ? count : kCapacity - first;
    out.append(ring_ + first, head);
    out.append(ring_, count - head);
    return end;
}

void PendingLines::release(uint32_t mark) { start_.store(mark, std::memory_order_release); }

}  // namespace quillfen::tolv
