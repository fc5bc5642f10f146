// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's shared-library loader behind one small interface.
#pragma once

#include <string>

namespace quillfen::host {

// Loads the library at `path`; null on failure with the reason in `error`.
void* loadLibrary(const std::string& path, std::string& error);
// The address of the exported symbol `name`, or null.
void* findSymbol(void* module, const char* name);
void unloadLibrary(void* module);

}  // namespace quillfen::host
