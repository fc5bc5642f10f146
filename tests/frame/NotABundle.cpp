// SPDX-License-Identifier: GPL-3.0-or-later
// Loads like a library but is not a plug-in bundle.
#if defined(_WIN32)
#define NOT_A_BUNDLE_EXPORT extern "C" __declspec(dllexport)
#else
#define NOT_A_BUNDLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

NOT_A_BUNDLE_EXPORT int notABundle() { return 42; }
