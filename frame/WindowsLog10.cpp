// SPDX-License-Identifier: GPL-3.0-or-later
// Windows builds only: log10 taken from inside the library, not from the
// system's msvcrt.dll.
//
// MinGW-w64 links sin, cos, atan2, pow and sqrt statically (x87, extended
// precision) but imports log10 from msvcrt.dll, whose implementation differs
// between Windows versions and Wine. Computing it here from the statically
// linked extended-precision log10l makes the shipped DLL give the same
// results on every Windows machine, and the Wine tests show them. Rounded to
// single precision, as every plug-in uses it, it agrees with glibc's log10.
extern "C" long double log10l(long double x);

extern "C" double log10(double x) { return static_cast<double>(log10l(static_cast<long double>(x))); }
