// SPDX-License-Identifier: GPL-3.0-or-later
// Counts allocations, frees and mutex locks made on the current thread while
// counting is on. Linked only into the programs that count (each in a binary
// of its own, so the replaced allocator touches no other test), which export
// its symbols so that the plug-in libraries they load call these.
//
// Plain builds replace malloc and friends (forwarding to the C library's own
// entries) and the global operator new and delete. Under a sanitizer, whose
// runtime owns the allocator, its allocation hooks count instead. The mutex
// lock is interposed in both and forwarded to the next definition.
#include "Interpose.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QF_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QF_SANITIZED 1
#endif
#endif

// The whole tree builds with hidden visibility; the replacements must be
// visible for the loaded libraries to bind to them.
#define QF_INTERPOSE __attribute__((visibility("default")))

namespace {
thread_local bool tCounting = false;
thread_local qftest::Counts tCounts;

inline void countAllocation() {
    if (tCounting) ++tCounts.allocations;
}
inline void countFree(const void* p) {
    if (tCounting && p != nullptr) ++tCounts.frees;
}
}  // namespace

namespace qftest {

void beginCounting() {
    tCounts = Counts{};
    tCounting = true;
}

Counts endCounting() {
    tCounting = false;
    return tCounts;
}

NotCounted::NotCounted() : was_(tCounting) { tCounting = false; }
NotCounted::~NotCounted() { tCounting = was_; }

bool interposesAllocator() {
#ifdef QF_SANITIZED
    return false;
#else
    return true;
#endif
}

}  // namespace qftest

// ---------------------------------------------------------------------------
// Mutex

extern "C" QF_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using LockFn = int (*)(pthread_mutex_t*);
    static LockFn next = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (tCounting) ++tCounts.locks;
    return next(mutex);
}

extern "C" QF_INTERPOSE int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    using LockFn = int (*)(pthread_mutex_t*);
    static LockFn next = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    if (tCounting) ++tCounts.locks;
    return next(mutex);
}

#ifdef QF_SANITIZED
// ---------------------------------------------------------------------------
// Allocator under a sanitizer: its hooks see every malloc, new and free.

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));
namespace {
void onMalloc(const volatile void*, std::size_t) { countAllocation(); }
void onFree(const volatile void* p) { countFree(const_cast<const void*>(p)); }
const int kHooksInstalled = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree);
}  // namespace

#else
// ---------------------------------------------------------------------------
// Allocator in a plain build.

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

QF_INTERPOSE void* malloc(std::size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
QF_INTERPOSE void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
QF_INTERPOSE void* realloc(void* p, std::size_t size) {
    countAllocation();
    return __libc_realloc(p, size);
}
QF_INTERPOSE void free(void* p) {
    countFree(p);
    __libc_free(p);
}
QF_INTERPOSE void* aligned_alloc(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
QF_INTERPOSE void* memalign(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
QF_INTERPOSE int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    countAllocation();
    *out = __libc_memalign(alignment, size);
    return *out == nullptr ? 12 /* ENOMEM */ : 0;
}
}  // extern "C"

namespace {
void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    countAllocation();
    void* p = alignment <= alignof(std::max_align_t) ? __libc_malloc(size == 0 ? 1 : size)
                                                     : __libc_memalign(alignment, size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocateOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void release(void* p) noexcept {
    countFree(p);
    __libc_free(p);
}
constexpr std::size_t kPlain = alignof(std::max_align_t);
}  // namespace

QF_INTERPOSE void* operator new(std::size_t size) { return allocateOrThrow(size, kPlain); }
QF_INTERPOSE void* operator new[](std::size_t size) { return allocateOrThrow(size, kPlain); }
QF_INTERPOSE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, kPlain);
}
QF_INTERPOSE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, kPlain);
}
QF_INTERPOSE void* operator new(std::size_t size, std::align_val_t a) {
    return allocateOrThrow(size, static_cast<std::size_t>(a));
}
QF_INTERPOSE void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateOrThrow(size, static_cast<std::size_t>(a));
}
QF_INTERPOSE void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<std::size_t>(a));
}
QF_INTERPOSE void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, static_cast<std::size_t>(a));
}
QF_INTERPOSE void operator delete(void* p) noexcept { release(p); }
QF_INTERPOSE void operator delete[](void* p) noexcept { release(p); }
QF_INTERPOSE void operator delete(void* p, std::size_t) noexcept { release(p); }
QF_INTERPOSE void operator delete[](void* p, std::size_t) noexcept { release(p); }
QF_INTERPOSE void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
QF_INTERPOSE void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
QF_INTERPOSE void operator delete(void* p, std::align_val_t) noexcept { release(p); }
QF_INTERPOSE void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
QF_INTERPOSE void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
QF_INTERPOSE void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
QF_INTERPOSE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
QF_INTERPOSE void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
#endif
