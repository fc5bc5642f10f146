// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the libraries and plug-ins (Bundles.cpp), and the host-side
// handling of parameter values: names and items as a user types them, range
// checks (Settings.cpp), and the saved state of an instance as JSON
// (State.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "BiduleHost.h"
#include "Errors.h"

namespace quillfen::cli {

using host::Instance;
using host::Library;
using host::RegistryEntry;

// The two libraries, loaded from one directory.
class Bundles {
public:
    explicit Bundles(const std::string& directory);

    // Library names as the user types them: "Tolv2_1", "Tolv 2.1", "tolv",
    // "Corvel4_6", ... or the path of a library file.
    std::vector<Library*> select(const std::string& name);
    std::vector<Library*> all();

    struct Found {
        Library* library;
        const RegistryEntry* entry;
    };
    // A plug-in by class name or identifier, the exact spelling first, then
    // in any case; throws UsageError listing the known classes.
    Found plugin(const std::string& name);

private:
    Library& load(const std::string& path);
    std::string directory_;
    std::vector<std::unique_ptr<Library>> loaded_;
};

// The running program's file: what the system says (/proc/self/exe), else
// `argv0` made absolute. Empty when neither is known.
std::string programPath(const char* argv0);

// The class name of an identifier: the part after the last '.'.
std::string className(const std::string& uniqueId);

const char* typeName(int32_t type);

// Applies one NAME=VALUE setting: NAME is a label (newlines read as spaces)
// or an id; VALUE a number within the range for a Real, an integer for an
// Integer, an item text or index for a List, any text for a Text. Throws
// UsageError naming the allowed range or items.
void applySetting(Instance& instance, const std::string& setting);

// The saved state: {"plugin": identifier, "parameters": [{"id", "label",
// "type", "value"}...]} with every parameter a user can set (no read-only
// displays, indicators or push buttons).
nlohmann::json saveState(const Instance& instance);
// Checks identifier, types and ranges; applies what passes in the record
// order and returns one line per rejected entry. Throws UsageError when the
// state belongs to another plug-in.
std::vector<std::string> loadState(Instance& instance, const nlohmann::json& state);
void saveStateFile(const Instance& instance, const std::string& path);
// Rejected entries are reported on stderr; the rest is applied.
void loadStateFile(Instance& instance, const std::string& path);

}  // namespace quillfen::cli
