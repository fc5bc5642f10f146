// SPDX-License-Identifier: GPL-3.0-or-later
// The program that compiles the test programs' shared precompiled header
// (tests/CMakeLists.txt): it has no code of its own and runs no test.
