# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: the two sanitizer trees
# (how each is configured) and the options their programs run with. The
# compile and link flags behind QF_SANITIZE are in CMakeLists.txt.
#
# build-asan/: clang, AddressSanitizer and UndefinedBehaviorSanitizer with no
# recovery, the standard library's bounds assertions (which also catch an
# overrun inside an object's own arrays), and the libFuzzer targets. The
# whole test suite and the fuzz targets share this tree.
# build-tsan/: ThreadSanitizer over the concurrency tests (ctest label tsan,
# built by the target tsan_tests): the host layer, the frame and the leveller
# instrumented, the other plug-ins not (see CMakeLists.txt); the leveller's
# by-design shared members and the other plug-ins' C library calls are
# suppressed, see tests/reliability/tsan.supp.
qf_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

qf_asan_tree=build-asan
qf_asan_deps=(base fuzz)
# A report's stack needs only line tables (file and line of every frame,
# inlined ones too), which compile and link much faster than full debug
# information; lld links the instrumented programs faster than ld.bfd.
qf_asan_cmake=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQF_WERROR=ON
  -DQF_SANITIZE=address,undefined -DQF_FUZZ=ON -DQF_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
  -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)

qf_tsan_tree=build-tsan
qf_tsan_deps=(base)
# Line tables here too (GCC's -g1): enough for the race reports' stacks.
qf_tsan_cmake=(-DQF_WERROR=ON -DQF_SANITIZE=thread -DQF_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# A value already in the environment wins (for a run by hand).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$qf_root/tests/reliability/tsan.supp}
