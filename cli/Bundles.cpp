// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the libraries in one directory and the plug-ins in them.
#include <cctype>
#include <filesystem>

#include "Lowercase.h"
#include "Plugins.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

// Stems only: load() is given the directory in front and QF_BUNDLE_SUFFIX behind. Their order is
// the order in which all() returns the libraries and plugin() searches them.
const char* const kLibraryFiles[] = {"Tolv2_1", "Corvel4_6"};

// "Tolv 2.1", "tolv2.1", "Tolv2_1" and "tolv" all name the same library.
std::string libraryKey(const std::string& name) {
    // Only letters and digits are kept, in lower case: "Tolv 2.1" and "Tolv2_1" both give
    // "tolv21". The bare "tolv" is matched in select(), not here.
    std::string key;
    for (char c : lower(name))
        if (std::isalnum(static_cast<unsigned char>(c))) key.push_back(c);
    return key;
}

}  // namespace

std::string programPath(const char* argv0) {
    std::error_code ec;
    fs::path exe;
#if !defined(_WIN32)
    exe = fs::read_symlink("/proc/self/exe", ec);
#endif
    // Without a readable /proc/self/exe, argv[0] is made absolute against the current directory.
    // An empty result means that this failed too.
    if (exe.empty() || ec) {
        ec.clear();
        exe = fs::absolute(argv0, ec);
    }
    return ec ? std::string() : exe.string();
}

std::string className(const std::string& uniqueId) { return std::string(host::classNameOf(uniqueId)); }

Bundles::Bundles(const std::string& directory) : directory_(directory) {}

Library& Bundles::load(const std::string& path) {
    // Paths are compared as text, so a library is loaded once per spelling of its path. loaded_
    // holds pointers, so references handed out earlier stay valid when it grows.
    for (auto& library : loaded_)
        if (library->path() == path) return *library;
    std::error_code ec;
    if (!fs::exists(path, ec)) throw ProcessingError(path + ": no such library (build the project, or give --lib-dir)");
    try {
        loaded_.push_back(std::make_unique<Library>(path));
    } catch (const host::HostError& e) {
        throw ProcessingError(e.what());
    }
    return *loaded_.back();
}

std::vector<Library*> Bundles::all() {
    std::vector<Library*> out;
    for (const char* file : kLibraryFiles) out.push_back(&load(directory_ + "/" + file + QF_BUNDLE_SUFFIX));
    return out;
}

std::vector<Library*> Bundles::select(const std::string& name) {
    if (name.empty()) return all();
    const std::string key = libraryKey(name);
    for (const char* file : kLibraryFiles) {
        const std::string fileKey = libraryKey(file);
        std::string word;  // "tolv", "corvel"
        for (char c : fileKey)
            if (std::isalpha(static_cast<unsigned char>(c))) word.push_back(c);
        // For "Corvel4_6" fileKey is "corvel46" and word is "corvel". A key of "corvel4" equals
        // neither and goes on to the path test below.
        if (key == fileKey || key == word) return {&load(directory_ + "/" + file + QF_BUNDLE_SUFFIX)};
    }
    std::error_code ec;
    if (name.find('/') != std::string::npos || fs::exists(name, ec)) return {&load(name)};
    throw UsageError("unknown library '" + name + "'; use Tolv2_1, Corvel4_6 or the path of a library file");
}

Bundles::Found Bundles::plugin(const std::string& name) {
    std::string known;
    // The exact name is tried in every library before case is ignored in any, so an exact match in
    // the second library wins over a looser one in the first.
    for (Library* library : all())
        if (const RegistryEntry* entry = library->find(name)) return {library, entry};
    // Then in any case, as parameter names are: "sextant4_6".
    const std::string key = lower(name);
    for (Library* library : all()) {
        for (const RegistryEntry& e : library->registry()) {
            if (lower(e.uniqueId) == key || lower(className(e.uniqueId)) == key) return {library, &e};
            known += (known.empty() ? "" : ", ") + className(e.uniqueId);
        }
    }
    throw UsageError("unknown plug-in '" + name + "'; known: " + known);
}

}  // namespace quillfen::cli
