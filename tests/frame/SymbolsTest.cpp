// SPDX-License-Identifier: GPL-3.0-or-later
// Exactly the four exports leave each library.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "TestSupport.h"

namespace {

// Runs nm in a shell pipe and keeps the third column of its listing. A pipe that cannot be opened
// gives an empty set, which then fails the comparison in the test.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
#if defined(__APPLE__)
    // Mach-O: external defined symbols, C names with a leading underscore.
    const std::string command = std::string(QF_NM) + " -gU '" + library + "'";
#else
    const std::string command = std::string(QF_NM) + " -D --defined-only '" + library + "'";
#endif
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // A line needs address, kind and name, so blank lines and headings of one or two words are
        // skipped.
        if (!(fields >> address >> kind >> name)) continue;
#if defined(__APPLE__)
        if (!name.empty() && name[0] == '_') name.erase(0, 1);
#endif
        names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(Symbols, EachLibraryExportsExactlyTheFourEntryPoints) {
    // Whole sets are compared, so a missing entry point fails as surely as an extra one.
    const std::set<std::string> expected{"getNumBidules", "fillBiduleInfo", "newInstance", "deleteInstance"};
    for (const std::string& library : {qftest::kTolvBundle, qftest::kCorvelBundle, qftest::kProbeBundle}) {
        EXPECT_EQ(definedDynamicSymbols(library), expected) << library;
    }
}

}  // namespace
