// SPDX-License-Identifier: GPL-3.0-or-later
// CPU variants: the instruction-set builds a sample loop may have, which of
// them exist on which platform, and which one the running CPU takes. Only a
// loop's speed may depend on the variant: every variant gives the bits of the
// portable loop, and the tests hold each one the CPU runs to that.
//
// Variants, plainest first; each CPU that runs one runs those before it:
//   Portable  the target's baseline (SSE2 on x86-64), on every platform;
//   Avx2      AVX2 with FMA (fused operations only where the code asks);
//   Avx512    AVX-512F.
//
// Which exist, by the kind of code:
//   - hand-written intrinsic kernels (meter/MeterBlock.cpp,
//     mixing/MixingKernels.cpp), functions tagged QF_TARGET_AVX2 or
//     QF_TARGET_AVX512: GCC or clang on x86-64 (Linux, MinGW, macOS) up to
//     Avx512; elsewhere Portable only;
//   - compiler-built code (the QF_VECTOR_CLONES bin loops and the .inc
//     kernels built per variant through CpuVariantBlocks.inc): GCC on x86-64
//     ELF targets up to Avx512; elsewhere Portable only (clang has no
//     equivalent we rely on, and MinGW's GCC cannot align the stack for
//     spilled 32- and 64-byte registers).
// A build may stop lower: QF_WIDEST_CPU_VARIANT=QF_CPU_VARIANT_PORTABLE or
// =QF_CPU_VARIANT_AVX2 leaves out the wider variants of code compiled with
// it; the tests build the spectral plug-ins so to check the loops other CPUs
// take.
#pragma once

#include <cstddef>
#include <cstdint>

#define QF_CPU_VARIANT_PORTABLE 0
#define QF_CPU_VARIANT_AVX2 1
#define QF_CPU_VARIANT_AVX512 2

#if !defined(QF_WIDEST_CPU_VARIANT)
#define QF_WIDEST_CPU_VARIANT QF_CPU_VARIANT_AVX512
#endif

// QF_INTRINSICS_UP_TO, QF_COMPILED_UP_TO: the widest variant this platform
// and build hold of each kind of code.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define QF_CPU_QUERY 1
#define QF_INTRINSICS_UP_TO QF_WIDEST_CPU_VARIANT
#if !defined(__clang__) && defined(__ELF__)
#define QF_COMPILED_UP_TO QF_WIDEST_CPU_VARIANT
#define QF_CLEAN_UPPER_REGISTERS 1
#else
#define QF_COMPILED_UP_TO QF_CPU_VARIANT_PORTABLE
#endif
#else
#define QF_INTRINSICS_UP_TO QF_CPU_VARIANT_PORTABLE
#define QF_COMPILED_UP_TO QF_CPU_VARIANT_PORTABLE
#endif

// The baseline's vector unit, which the portable kernels use where it exists.
#if defined(__SSE2__) || defined(_M_X64)
#define QF_SSE2 1
#include <emmintrin.h>
#endif
#if QF_INTRINSICS_UP_TO > QF_CPU_VARIANT_PORTABLE || QF_COMPILED_UP_TO > QF_CPU_VARIANT_PORTABLE
#include <immintrin.h>
#endif

// A function of the Avx2 or Avx512 variant; call it only when
// bestCpuVariant() says the CPU runs that variant. The hand-written AVX2
// kernels use no fused multiply-add and are built for AVX2 alone.
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
#define QF_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
#define QF_TARGET_AVX512 __attribute__((target("avx512f")))
#endif

// A helper inlined into each wide loop that calls it, so that it is compiled
// for that loop's instruction set.
#if defined(__GNUC__)
#define QF_INLINE inline __attribute__((always_inline))
#else
#define QF_INLINE inline
#endif

// Marks a bin loop that the compiler vectorises: it gets one clone per
// compiled variant (AVX-512F, AVX2, and the baseline), which the loader picks
// once for the CPU (ifunc, by GCC's own test: "avx512f", else "avx2"; the
// first agrees with bestCpuVariant(), which tells a plug-in whether an
// AVX-512 clone ran and the registers want cleaning). Every clone performs the same lane-wise IEEE
// single-precision operations in the same order, so the output bits do not
// depend on the clone: these clones enable no fused multiply-add, and
// contraction is off globally anyway.
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX512
#define QF_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#elif QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX2
#define QF_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QF_VECTOR_CLONES
#endif

namespace quillfen {

enum class CpuVariant : int32_t {
    Portable = QF_CPU_VARIANT_PORTABLE,
    Avx2 = QF_CPU_VARIANT_AVX2,
    Avx512 = QF_CPU_VARIANT_AVX512,
};

// The widest variant of each kind of code this platform and build hold (see
// above). Internal linkage: a source built with a lower QF_WIDEST_CPU_VARIANT
// may share a library with sources built without.
constexpr CpuVariant kIntrinsicsUpTo = static_cast<CpuVariant>(QF_INTRINSICS_UP_TO);
constexpr CpuVariant kCompiledUpTo = static_cast<CpuVariant>(QF_COMPILED_UP_TO);

// "portable", "avx2", "avx512".
constexpr const char* cpuVariantName(CpuVariant variant) {
    return variant == CpuVariant::Avx512 ? "avx512" : variant == CpuVariant::Avx2 ? "avx2" : "portable";
}

// The widest variant, up to `widestBuilt`, that the running CPU and operating
// system support: Avx512 with AVX-512F, Avx2 with AVX2 and FMA, otherwise
// Portable. Reads the CPU's feature bits; takes no lock. [any thread]
inline CpuVariant bestCpuVariant(CpuVariant widestBuilt) {
    CpuVariant cpu = CpuVariant::Portable;
#if defined(QF_CPU_QUERY)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) cpu = CpuVariant::Avx512;
    else if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) cpu = CpuVariant::Avx2;
#endif
    return cpu < widestBuilt ? cpu : widestBuilt;
}

// One function of a family of variants.
template <class Fn>
struct CpuVariantOf {
    CpuVariant variant;
    Fn run;
};

// The members of `family` (plainest first, as built) that this CPU runs,
// into `out` (room for N); returns how many. The tests check each one.
template <class Fn, std::size_t N>
int runnableVariants(const CpuVariantOf<Fn> (&family)[N], CpuVariantOf<Fn>* out, CpuVariant widestBuilt) {
    const CpuVariant best = bestCpuVariant(widestBuilt);
    int count = 0;
    for (const CpuVariantOf<Fn>& member : family)
        if (member.variant <= best) out[count++] = member;
    return count;
}

template <class Fn, std::size_t N>
int runnableVariants(const CpuVariantOf<Fn> (&family)[N], Fn* out, CpuVariant widestBuilt) {
    CpuVariantOf<Fn> members[N];
    const int count = runnableVariants(family, members, widestBuilt);
    for (int i = 0; i < count; ++i) out[i] = members[i].run;
    return count;
}

// The widest member of `family` this CPU runs.
template <class Fn, std::size_t N>
Fn widestRunnable(const CpuVariantOf<Fn> (&family)[N], CpuVariant widestBuilt) {
    CpuVariantOf<Fn> members[N];
    return members[runnableVariants(family, members, widestBuilt) - 1].run;
}

// Clears the upper halves of the vector registers after AVX-512 code:
// vzeroupper leaves zmm16..31 as they are, and while their upper halves are
// dirty every SSE instruction that runs next (libm's atan2, the host's own
// code) pays a merge penalty. [audio thread]
#if defined(QF_CLEAN_UPPER_REGISTERS)
__attribute__((target("avx512f"))) inline void cleanUpperRegisters() {
    asm volatile(
        "vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t"
        "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t"
        "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t"
        "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t"
        "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t"
        "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t"
        "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t"
        "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31\n\t"
        "vzeroupper" ::
            : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26",
              "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}
#else
inline void cleanUpperRegisters() {}
#endif

// After compiler-built code of `ran` (a clone included): AVX-512 leaves
// dirty upper registers behind, the other variants none. [audio thread]
inline void cleanUpperRegistersAfter(CpuVariant ran) {
    if (ran == CpuVariant::Avx512) cleanUpperRegisters();
}

}  // namespace quillfen
