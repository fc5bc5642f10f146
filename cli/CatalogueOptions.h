// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line options of a catalogue run (Catalogue.h), declared once
// for every subcommand that takes many files.
#pragma once

#include <string>

#include "Catalogue.h"

namespace CLI {
class App;
}

namespace quillfen::cli {

// --jobs, --keep-going, --files-from, -0, --jsonl and --shard; `what` names
// the files in the help ("file", "track").
void addCatalogueOptions(CLI::App* command, CatalogueOptions& options, const std::string& what);

}  // namespace quillfen::cli
