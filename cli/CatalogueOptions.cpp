// SPDX-License-Identifier: GPL-3.0-or-later
#include "CatalogueOptions.h"

#include <CLI/CLI.hpp>

namespace quillfen::cli {

// Ties each option to a field of the caller's CatalogueOptions, which CLI11 fills in while
// parsing, so that object must outlive the parse. An option not given leaves its field at the
// default. `what` must be a singular noun whose plural just adds "s", since the help texts build
// on it.
void addCatalogueOptions(CLI::App* command, CatalogueOptions& options, const std::string& what) {
    command->add_option("--jobs", options.jobs, what + "s processed at once (default, or 0: one per core)");
    command->add_flag("--keep-going", options.keepGoing,
                      "go on past a " + what + " that cannot be processed and list the failures at the end (exit 1)");
    command->add_option("--files-from", options.filesFrom,
                        "also the " + what + "s listed in LIST, one path per line ('-': standard input)");
    command->add_flag("-0,--null", options.nulSeparated, "the --files-from list is NUL-separated (find -print0)");
    command->add_flag("--jsonl", options.jsonl,
                      "one JSON document per " + what +
                          ", one line each, in the order given, each as soon as it and those before it are done");
    // Kept as typed: a malformed K/N passes here and is refused only when parseShard reads it.
    command->add_option("--shard", options.shard,
                        "only every Nth " + what + " of the list from the Kth, K from 0 to N-1 (K/N: " +
                            "$SLURM_ARRAY_TASK_ID/N in a job array)");
}

}  // namespace quillfen::cli
