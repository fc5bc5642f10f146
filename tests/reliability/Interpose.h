// Allocation and lock counting for the real-time test: counts only what the
// current thread does between beginCounting and endCounting.
#pragma once

#include <cstdint>

namespace qfrt {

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

}  // namespace qfrt
