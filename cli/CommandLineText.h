// SPDX-License-Identifier: GPL-3.0-or-later
// qfhost's command line in plain words: the --help layout, and CLI11's parse
// errors reworded as the rest of qfhost's messages read.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace quillfen::cli {

// Help in plain words: "--block N ... (default 4096)", "FILE...", "(required)"
// where CLI11 writes "--block INT=4096", "FILE TEXT ... REQUIRED" and a
// flag's "--no-loudness{false}".
class PlainFormatter : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option* opt, bool positional) const override;
    std::string make_option_opts(const CLI::Option* opt) const override;
    std::string make_option_desc(const CLI::Option* opt) const override;
};

// The subcommand given (its name for messages), or "" before or without one.
std::string subcommandName(const CLI::App& app);

// CLI11's parse error in plain words.
std::string parseErrorText(const CLI::App& app, const CLI::ParseError& e);

}  // namespace quillfen::cli
