// Which instruction-set extensions the running CPU offers, for plug-ins that
// keep a wider copy of a sample loop. Only the loop's speed may depend on the
// answer: every variant must give the same bits.
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
// Functions tagged QF_TARGET_AVX2 (QF_TARGET_AVX512) may use AVX2 (AVX-512F);
// call them only when cpuHasAvx2() (cpuHasAvx512()) is true.
#define QF_HAVE_AVX2_KERNELS 1
#define QF_TARGET_AVX2 __attribute__((target("avx2")))
#define QF_TARGET_AVX512 __attribute__((target("avx512f")))
#endif

namespace quillfen {

// True when the CPU and the operating system support AVX2. [any thread]
inline bool cpuHasAvx2() {
#if defined(QF_HAVE_AVX2_KERNELS)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// True when the CPU supports the fused multiply-add instructions (FMA3)
// that come with AVX2. [any thread]
inline bool cpuHasFma() {
#if defined(QF_HAVE_AVX2_KERNELS)
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
#else
    return false;
#endif
}

// True when the CPU and the operating system support AVX-512F. [any thread]
inline bool cpuHasAvx512() {
#if defined(QF_HAVE_AVX2_KERNELS)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
#else
    return false;
#endif
}

}  // namespace quillfen
