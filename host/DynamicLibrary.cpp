// SPDX-License-Identifier: GPL-3.0-or-later
#include "DynamicLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quillfen::host {

#if defined(_WIN32)

static std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

void* loadLibrary(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryW(widen(path).c_str());
    if (module == nullptr) error = "cannot load library (Windows error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void unloadLibrary(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

#else

#if defined(QF_KEEP_LIBRARIES_LOADED)
// Thread-sanitizer builds: a library stays mapped after its last close, as the
// sanitizer's per-library suppressions require.
constexpr int kKeepLoaded = RTLD_NODELETE;
#else
constexpr int kKeepLoaded = 0;
#endif

void* loadLibrary(const std::string& path, std::string& error) {
    // A bare file name would be searched on the loader path; make it explicit.
    const std::string explicitPath = path.find('/') == std::string::npos ? "./" + path : path;
    void* module = dlopen(explicitPath.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepLoaded);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load library";
    }
    return module;
}

void* findSymbol(void* module, const char* name) { return dlsym(module, name); }

void unloadLibrary(void* module) { dlclose(module); }

#endif

}  // namespace quillfen::host
