// SPDX-License-Identifier: GPL-3.0-or-later
// Allocation and lock counting for the tests that prove an audio path real-time
// safe: counts only what the current thread does between beginCounting and
// endCounting. Linux only (glibc's allocator entries and the loader's symbol
// order); a program that links it exports its symbols (ENABLE_EXPORTS), so
// that the plug-in libraries it loads call the counting versions.
#pragma once

#include <cstdint>

namespace qftest {

struct Counts {
    uint64_t allocations = 0;  // malloc, calloc, realloc, aligned forms, operator new
    uint64_t frees = 0;        // free, operator delete (of non-null pointers)
    uint64_t locks = 0;        // pthread_mutex_lock, pthread_mutex_trylock
};

void beginCounting();
Counts endCounting();
// True when malloc and operator new themselves are replaced; false under a
// sanitizer, whose allocation hooks count instead.
bool interposesAllocator();

// Counting is off on this thread while one lives, then as it was: for work
// done on the plug-in's behalf that is not the plug-in's own (a host's
// answer to a callback).
class NotCounted {
public:
    NotCounted();
    ~NotCounted();
    NotCounted(const NotCounted&) = delete;
    NotCounted& operator=(const NotCounted&) = delete;

private:
    bool was_;
};

}  // namespace qftest
