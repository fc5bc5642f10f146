// Marks a bin loop that the compiler vectorises: on x86-64 ELF targets built
// with GCC it gets one clone per vector width (AVX-512, AVX2, and the baseline
// SSE2), chosen once at load time for the CPU (ifunc). Every clone performs
// the same lane-wise IEEE single-precision operations in the same order, so
// the output bits do not depend on the clone: "avx2" and "avx512f" enable no
// fused multiply-add, and contraction is off globally anyway. Elsewhere
// (Windows, macOS, other compilers) the loop is built once for the target.
// QF_NO_CPU_DISPATCH builds only that portable form, QF_DISPATCH_UP_TO_AVX2
// stops at AVX2: the tests use them to check the paths other CPUs take.
#pragma once

#include "CpuFeatures.h"

#if !defined(QF_NO_CPU_DISPATCH) && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#if defined(QF_DISPATCH_UP_TO_AVX2)
#define QF_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QF_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#define QF_HAS_VECTOR_CLONES 1
#else
#define QF_VECTOR_CLONES
#define QF_HAS_VECTOR_CLONES 0
#endif

// Code written for several vector widths (GCC vector extensions) is built
// once more under QF_AVX2_TARGET (AVX2 with FMA, whose fused operations it
// uses only where it says so) and chosen when qfHasAvx2() is true. ELF
// only, as the clones: MinGW's GCC cannot align the stack for spilled
// 32-byte registers either. QF_NO_CPU_DISPATCH leaves it out.
#if !defined(QF_NO_CPU_DISPATCH) && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    defined(__ELF__)
#define QF_AVX2_TARGET __attribute__((target("avx2,fma")))
#define QF_HAS_AVX2_TARGET 1
inline bool qfHasAvx2() { return quillfen::cpuHasAvx2() && quillfen::cpuHasFma(); }
#else
#define QF_AVX2_TARGET
#define QF_HAS_AVX2_TARGET 0
inline bool qfHasAvx2() { return false; }
#endif

// A loop that only vectorises with AVX-512 (its masked lanes let the compiler
// evaluate both sides of a float select without raising a flag) is built a
// second time under QF_AVX512_TARGET and chosen when qfHasAvx512() is true.
//
// qfCleanUpperRegisters() belongs after every AVX-512 loop (a clone included):
// vzeroupper leaves zmm16..31 as they are, and while their upper halves are
// dirty every SSE instruction that runs next (libm's atan2, the host's own
// code) pays a merge penalty. [audio thread]
// ELF only, as the clones: MinGW's GCC cannot align the stack for spilled
// 64-byte registers.
#if !defined(QF_NO_CPU_DISPATCH) && !defined(QF_DISPATCH_UP_TO_AVX2) && defined(__GNUC__) && !defined(__clang__) && \
    defined(__x86_64__) && defined(__ELF__)
#define QF_AVX512_TARGET __attribute__((target("avx512f")))
#define QF_HAS_AVX512_TARGET 1
inline bool qfHasAvx512() { return quillfen::cpuHasAvx512(); }
QF_AVX512_TARGET inline void qfCleanUpperRegisters() {
    asm volatile(
        "vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t"
        "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t"
        "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t"
        "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t"
        "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t"
        "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t"
        "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t"
        "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31\n\t"
        "vzeroupper" ::: "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",
        "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}
#else
#define QF_AVX512_TARGET
#define QF_HAS_AVX512_TARGET 0
inline bool qfHasAvx512() { return false; }
inline void qfCleanUpperRegisters() {}
#endif
