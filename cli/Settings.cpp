// SPDX-License-Identifier: GPL-3.0-or-later
// --set NAME=VALUE: a parameter by label or id, a value as a user types it,
// checked against the parameter's range or items.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Lowercase.h"
#include "ParameterText.h"
#include "Plugins.h"

namespace quillfen::cli {

using namespace plogue::biduleSDK;

namespace {

bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

bool parseInt(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

std::string boundText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Built by appending: GCC 12 at -O3 reports a false overlap (-Wrestrict) for
// a literal prepended to a temporary string ("\"" + std::string).
std::string quotedLabel(const std::string& label) {
    std::string out = "\"";
    out += host::normalizeLabel(label);
    out += '"';
    return out;
}

std::string quoted(const host::Parameter& p) {
    std::string out = quotedLabel(p.info.name);
    out += " (id ";
    out += std::to_string(p.info.id);
    out += ')';
    return out;
}

std::string itemList(const host::Parameter& p) {
    std::string out;
    for (std::size_t i = 0; i < p.items.size(); ++i)
        out += (i ? ", " : "") + std::to_string(i) + " \"" + p.items[i] + "\"";
    return out;
}

bool userSettable(const host::Parameter& p) {
    return p.info.control != ControlDisplay && p.info.control != ControlIndicator && p.info.control != ControlButton;
}

const char* typeName(int32_t type) {
    switch (type) {
        case Real: return "Real";
        case Text: return "Text";
        case Integer: return "Integer";
        case List: return "List";
        default: return "?";
    }
}

namespace {

// The parameter a --set names: its label (in any case, as list items match,
// "pan angle") or id. Throws UsageError listing the labels that can be set.
int32_t settingId(const Instance& instance, const std::string& name) {
    int32_t id = instance.findParameter(name);
    for (int32_t i : instance.parameterOrder())
        if (id < 0 && lower(host::normalizeLabel(instance.parameter(i).info.name)) == lower(host::normalizeLabel(name)))
            id = i;
    if (id >= 0) return id;
    std::string known;
    for (int32_t i : instance.parameterOrder()) {
        const host::Parameter p = instance.parameter(i);
        if (!userSettable(p)) continue;
        if (!known.empty()) known += ", ";
        known += quotedLabel(p.info.name);
    }
    throw UsageError(className(instance.uniqueId()) + " has no parameter '" + name + "'; parameters: " + known);
}

double realValue(const host::Parameter& p, const std::string& value) {
    double v = 0.0;
    if (!parseDouble(value, v) || v < p.info.minValue || v > p.info.maxValue)
        throw UsageError("parameter " + quoted(p) + ": '" + value + "' is not a number from " +
                         boundText(p.info.minValue) + " to " + boundText(p.info.maxValue) +
                         (p.info.units[0] ? std::string(" ") + p.info.units : ""));
    return v;
}

int32_t integerValue(const host::Parameter& p, const std::string& value) {
    int32_t v = 0;
    if (p.info.control == ControlSwitch) {
        // A switch is off or on: the plug-ins read any other value as on,
        // which a typo should not silently become.
        const std::string text = lower(value);
        if (text == "off") v = 0;
        else if (text == "on") v = 1;
        else if (!parseInt(value, v) || (v != 0 && v != 1))
            throw UsageError("parameter " + quoted(p) + ": '" + value +
                             "' is not a switch position: 0 or 1 (off or on)");
    } else if (!parseInt(value, v)) {
        throw UsageError("parameter " + quoted(p) + ": '" + value + "' is not an integer");
    }
    return v;
}

// A list item by its text (any case) or index.
int32_t itemValue(const host::Parameter& p, const std::string& value) {
    int32_t v = -1;
    for (std::size_t i = 0; i < p.items.size(); ++i)
        if (lower(p.items[i]) == lower(value)) v = static_cast<int32_t>(i);
    if (v < 0 && parseInt(value, v) && (v < 0 || v >= static_cast<int32_t>(p.items.size()))) v = -1;
    if (v < 0) throw UsageError("parameter " + quoted(p) + ": unknown item '" + value + "'; items: " + itemList(p));
    return v;
}

}  // namespace

void applySetting(Instance& instance, const std::string& setting) {
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos) throw UsageError("--set '" + setting + "': write NAME=VALUE");
    const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
    const int32_t id = settingId(instance, name);
    const host::Parameter p = instance.parameter(id);
    if (!userSettable(p)) throw UsageError("parameter " + quoted(p) + " is shown by the plug-in and cannot be set");
    switch (p.info.type) {
        case Real: instance.setReal(id, realValue(p, value)); break;
        case Integer: instance.setInt(id, integerValue(p, value)); break;
        case List: instance.setInt(id, itemValue(p, value)); break;
        case Text:
            if (value.size() > kMaxParamTextLength)
                throw UsageError("parameter " + quoted(p) + ": text longer than 23999 bytes");
            instance.setText(id, value);
            break;
        default: throw UsageError("parameter " + quoted(p) + " has an unknown type");
    }
}

}  // namespace quillfen::cli
