// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLineText.h"

namespace quillfen::cli {

std::string PlainFormatter::make_option_name(const CLI::Option* opt, bool positional) const {
    if (positional) return opt->get_name(true, false);
    std::string names;
    for (const std::string& s : opt->get_snames()) names += (names.empty() ? "-" : ",-") + s;
    for (const std::string& l : opt->get_lnames()) names += (names.empty() ? "--" : ",--") + l;
    return names;
}

std::string PlainFormatter::make_option_opts(const CLI::Option* opt) const {
    const std::string type = opt->get_type_name();
    if (type.empty()) return {};  // a flag
    std::string text;
    if (!opt->get_positional()) text = type == "INT" || type == "UINT" ? " N" : type == "FLOAT" ? " NUMBER" : " TEXT";
    if (opt->get_expected_max() > 1) text += "...";
    return text;
}

std::string PlainFormatter::make_option_desc(const CLI::Option* opt) const {
    std::string desc = opt->get_description();
    if (!opt->get_type_name().empty() && !opt->get_default_str().empty())
        desc += " (default " + opt->get_default_str() + ")";
    if (opt->get_required()) desc += " (required)";
    return desc;
}

// The subcommand given (its name for messages), or "" before or without one.
std::string subcommandName(const CLI::App& app) {
    const std::vector<CLI::App*> given = app.get_subcommands();
    return given.empty() ? std::string() : given.front()->get_name();
}

namespace {


// The innermost command the parser was in: the subcommand given, else the
// program.
const CLI::App* commandOf(const CLI::App& app) {
    const std::vector<CLI::App*> given = app.get_subcommands();
    return given.empty() ? &app : given.front();
}

// An option of the command (or a global one) by the name CLI11 reports it
// under; nullptr when there is none.
const CLI::Option* findOption(const CLI::App& app, const std::string& name) {
    if (const CLI::Option* o = commandOf(app)->get_option_no_throw(name)) return o;
    return app.get_option_no_throw(name);
}

// An option as a user types it: "-o/--output", "--block", "FILE".
std::string shownName(const CLI::Option* option, const std::string& fallback) {
    if (option == nullptr) return fallback;
    std::string names;
    for (const std::string& s : option->get_snames()) names += (names.empty() ? "-" : "/-") + s;
    for (const std::string& l : option->get_lnames()) names += (names.empty() ? "--" : "/--") + l;
    return names.empty() ? option->get_name() : names;
}

// What CLI11 says after "prefix" in `text`, up to `end` (or the end).
std::string between(const std::string& text, const std::string& prefix, const std::string& end = "") {
    const std::size_t start = text.find(prefix);
    if (start == std::string::npos) return {};
    const std::size_t from = start + prefix.size();
    const std::size_t to = end.empty() ? std::string::npos : text.find(end, from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The first argument the parser did not take that looks like an option.
std::string unknownOption(const CLI::App& app) {
    for (const std::string& arg : app.remaining(true))
        if (arg.size() > 1 && arg[0] == '-' && arg != "--") return arg;
    return {};
}

std::string unknownOptionText(const std::string& arg) {
    std::string text = "unknown option " + arg;
    if (arg.rfind("--", 0) != 0 || arg.find('.') != std::string::npos)
        text += " (a file whose name starts with '-' can be given as ./" + arg + " or after --)";
    return text;
}

// A value CLI11 could not convert: "--block takes a whole number, not 1.5".
std::string conversionText(const CLI::App& app, const std::string& what) {
    std::string name = between(what, "Could not convert: ", " = ");
    const std::string value = between(what, " = ");
    if (name.empty()) name = what.substr(0, what.find(':'));
    const CLI::Option* option = findOption(app, name);
    const std::string shown = shownName(option, name);
    if (option != nullptr && option->get_type_name().empty()) return shown + " takes no value";
    const std::string type = option != nullptr ? option->get_type_name() : std::string();
    const char* kind = type == "INT" || type == "UINT" ? "a whole number" : type == "FLOAT" ? "a number" : "a value";
    return shown + " takes " + kind + (value.empty() ? std::string() : ", not " + value);
}

// Too many or too few values for an option.
std::string mismatchText(const CLI::App& app, const std::string& what) {
    const std::string name = what.substr(0, what.find(':'));
    const std::string shown = shownName(findOption(app, name), name);
    const std::string received = between(what, "required but received ");
    if (what.find("At Most 1 required") != std::string::npos)
        return shown + (received == "2" ? " given twice" : " given " + received + " times") + "; give it once";
    if (what.find("missing") != std::string::npos) return shown + " needs a value";
    return shown + ": wrong number of values";
}

// The kind of a parse error by its type: CLI11 names some errors after the
// command that raised them.
template <typename Kind>
bool is(const CLI::ParseError& e) {
    return dynamic_cast<const Kind*>(&e) != nullptr;
}

}  // namespace

// CLI11's parse error in plain words.
std::string parseErrorText(const CLI::App& app, const CLI::ParseError& e) {
    const std::string what = e.what();
    const std::string unknown = unknownOption(app);
    if (!unknown.empty()) return unknownOptionText(unknown);
    if (is<CLI::RequiredError>(e)) {
        if (what == "A subcommand is required") return "give a subcommand (qfhost --help)";
        const std::string name = what.substr(0, what.find(" is required"));
        const CLI::Option* option = findOption(app, name);
        if (option != nullptr && option->get_positional() && !option->nonpositional())
            return "no " + name + " given (qfhost " + commandOf(app)->get_name() + " --help)";
        return shownName(option, name) + " is required";
    }
    if (is<CLI::ExtrasError>(e)) {
        const std::string arg = between(what, "not expected: ");
        if (commandOf(app) == &app)
            return "unknown subcommand " + arg + ": list, info, render, meter, level, normalize, demo or upmix";
        return "unexpected argument " + arg;
    }
    if (is<CLI::ConversionError>(e)) return conversionText(app, what);
    if (is<CLI::ArgumentMismatch>(e)) return mismatchText(app, what);
    if (is<CLI::ExcludesError>(e))
        return between(what, "", " excludes ") + " and " + between(what, " excludes ") + " cannot be given together";
    if (is<CLI::RequiresError>(e)) return between(what, "", " requires ") + " needs " + between(what, " requires ");
    return what;
}

}  // namespace quillfen::cli
