# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest and GoogleMock built from Debian's source package (googletest,
# /usr/src/googletest) with the current compiler; its own CMake files define
# the GTest:: names that find_package(GTest) gives.
set(QF_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${QF_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${QF_GOOGLETEST_SOURCE}: install Debian's googletest (scripts/deps.sh windows) or point QF_GOOGLETEST_SOURCE at a GoogleTest source tree")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QF_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock gmock_main)
  # Third-party code: its warnings are not ours to fail on.
  target_compile_options(${lib} PRIVATE -w)
endforeach()
