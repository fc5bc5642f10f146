// Marks a bin loop that the compiler vectorises: on x86-64 ELF targets built
// with GCC it gets one clone per vector width (AVX-512, AVX2, and the baseline
// SSE2), chosen once at load time for the CPU (ifunc). Every clone performs
// the same lane-wise IEEE single-precision operations in the same order, so
// the output bits do not depend on the clone: "avx2" and "avx512f" enable no
// fused multiply-add, and contraction is off globally anyway. Elsewhere
// (Windows, macOS, other compilers) the loop is built once for the target.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define QF_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define QF_VECTOR_CLONES
#endif
