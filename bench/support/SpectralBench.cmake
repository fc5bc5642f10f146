# SPDX-License-Identifier: GPL-3.0-or-later
# A spectral benchmark program: Google Benchmark over the built Corvel 4.6
# library, its baseline loops compiled like the plug-in loops (-O3, the same
# vector clones), and a ctest smoke run of a millisecond per benchmark.
function(add_spectral_benchmark target source)
  add_executable(${target} ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR} ${PROJECT_SOURCE_DIR}/frame
    ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE bidule_host benchmark::benchmark)
  target_compile_definitions(${target} PRIVATE QF_CORVEL_BUNDLE="$<TARGET_FILE:corvel_bundle>")
  add_dependencies(${target} corvel_bundle)
  qf_vectorised_loops(${target})
  if(QF_BUILD_TESTS)
    add_test(NAME ${target}_smoke COMMAND ${target} --benchmark_min_time=0.001)
  endif()
endfunction()
