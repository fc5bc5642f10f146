// SPDX-License-Identifier: GPL-3.0-or-later
#include "Turtle.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace quillfen::lv2 {

namespace {

std::string quoted(const std::string& text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') s += '\\';
        // A short literal may not hold a raw line break, so the two characters \n stand in for it
        // and the break itself is skipped.
        if (c == '\n') {
            s += "\\n";
            continue;
        }
        s += c;
    }
    return s + "\"";
}

// A float as a Turtle decimal or double: the shortest digits that read back
// as the same float, never an integer literal.
std::string number(float v) {
    // The shortest form of a finite float takes far fewer than 32 characters, so the conversion's
    // error code is not looked at. to_chars writes no terminating zero; result.ptr marks the end.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string s(buffer, result.ptr);
    // 48000 converts to "48000" and becomes "48000.0", while "0.5" and "1e-05" already read as a
    // decimal and a double and stay as they are.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// The text follows the "a " that writePort has written, hence the comma between the two classes.
// The atom: prefix is declared only for plans with text state, so atom ports belong in such plans
// alone.
const char* typeOf(PortType t) {
    switch (t) {
        case PortType::AudioIn: return "lv2:AudioPort , lv2:InputPort";
        case PortType::AudioOut: return "lv2:AudioPort , lv2:OutputPort";
        case PortType::ControlIn: return "lv2:ControlPort , lv2:InputPort";
        case PortType::ControlOut: return "lv2:ControlPort , lv2:OutputPort";
        case PortType::AtomIn: return "atom:AtomPort , lv2:InputPort";
        case PortType::AtomOut: return "atom:AtomPort , lv2:OutputPort";
    }
    return "";
}

// Groups and text properties (propertyUri) build their URIs the same way, from the plug-in's URI
// and a symbol. A group and a text of one plug-in must therefore not share a symbol, or their
// statements would describe one and the same subject.
std::string groupUri(const Plan& plan, const Group& g) { return "<" + plan.uri + "#" + g.symbol + ">"; }

// A subject of its own, closed with a full stop, so it has to be written outside the plug-in's
// statements. The ports, pg:mainInput and pg:mainOutput refer to it by groupUri.
void writeGroup(std::ostringstream& out, const Plan& plan, const Group& g) {
    out << "\n" << groupUri(plan, g) << "\n    a ";
    if (!g.klass.empty()) out << "pg:" << g.klass << " , ";
    out << (g.input ? "pg:InputGroup" : "pg:OutputGroup") << " ;\n"
        << "    lv2:symbol " << quoted(g.symbol) << " ;\n"
        << "    rdfs:label " << quoted(g.name) << " .\n";
}

// A port's properties and scale points, the last statements of its body.
void writePortProperties(std::ostringstream& out, const Port& p) {
    // Collected first because the predicate may be written only when at least one object follows
    // it; lv2:portProperty with nothing after it would not parse.
    std::vector<std::string> properties;
    if (p.integer) properties.push_back("lv2:integer");
    if (p.toggled) properties.push_back("lv2:toggled");
    if (p.enumeration) properties.push_back("lv2:enumeration");
    if (p.trigger) properties.push_back("pprops:trigger");
    if (p.logarithmic) properties.push_back("pprops:logarithmic");
    if (p.strictBounds) properties.push_back("pprops:hasStrictBounds");
    if (p.role == Role::Latency) properties.push_back("pprops:notOnGUI");
    // The adapter copes with any port left unconnected (null): an audio input
    // reads silence, a control input its default, and an output is not
    // written. Only the control outputs are declared so: a host may then not
    // offer a control input, and lv2proc leaves out every optional audio port
    // (and then refuses the plug-in for having none).
    if (p.type == PortType::ControlOut) properties.push_back("lv2:connectionOptional");
    if (!properties.empty()) {
        out << " ;\n        lv2:portProperty ";
        for (std::size_t k = 0; k < properties.size(); ++k) out << (k ? " , " : "") << properties[k];
    }
    // All points hang on one lv2:scalePoint predicate: the first writes it, the others continue
    // the list with a comma. presetValue looks up a preset's items by these same labels.
    for (std::size_t k = 0; k < p.scalePoints.size(); ++k) {
        out << (k == 0 ? " ;\n        lv2:scalePoint " : " , ") << "[\n            rdfs:label "
            << quoted(p.scalePoints[k].label) << " ;\n            rdf:value " << number(p.scalePoints[k].value)
            << "\n        ]";
    }
}

// The port's comment, with the plug-in's unit text for a coefficient
// ("1 = 100%"), which units: has no word for.
void writePortComment(std::ostringstream& out, const Port& p) {
    std::string comment = p.comment;
    // With the unit text "1 = 100%", an empty comment becomes "1 = 100%" and "Wet share" becomes
    // "Wet share (1 = 100%)".
    if (!p.unitLabel.empty() && p.unit == "coef") comment += comment.empty() ? p.unitLabel : " (" + p.unitLabel + ")";
    if (!comment.empty()) out << " ;\n        rdfs:comment " << quoted(comment);
}

// The version, the same in the manifest and the plug-in's file (lilv picks
// the newest of two bundles that carry a plug-in by the manifest's).
void writeVersion(std::ostringstream& out, const Release& release) {
    // Like the other fragments that start with " ;", this continues an open subject: the caller
    // must have written a statement before it without its closing mark, and ends the subject
    // itself.
    out << " ;\n    lv2:minorVersion " << release.minorVersion << " ;\n    lv2:microVersion " << release.microVersion;
}

// The body of port `index`, between its brackets.
void writePort(std::ostringstream& out, const Plan& plan, std::size_t index) {
    // The position in plan.ports is the lv2:index, the number by which the host connects the port.
    // Moving a port in the plan renumbers it for the host.
    const Port& p = plan.ports[index];
    // The last statement is left without a semicolon; each later part brings its own in front. So
    // any of them can be absent without leaving a stray separator before the closing bracket.
    out << "        a " << typeOf(p.type) << " ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(p.symbol) << " ;\n"
        << "        lv2:name " << quoted(p.name);
    // A negative group means the port is in none; otherwise it is an index into plan.groups.
    if (p.group >= 0) out << " ;\n        pg:group " << groupUri(plan, plan.groups[static_cast<std::size_t>(p.group)]);
    if (p.role == Role::Patch) {
        out << " ;\n        atom:bufferType atom:Sequence ;\n        atom:supports patch:Message ;\n"
            << "        lv2:designation lv2:control";
        // Only the output needs the size: it asks the host for a notify buffer of at least this
        // many bytes, into which the plug-in writes its patch messages. Messages that do not fit
        // one run wait for a later one.
        if (p.type == PortType::AtomOut) out << " ;\n        rsz:minimumSize " << kNotifyBufferSize;
    }
    // reportsLatency is deprecated, but Debian 12's jalv reads only it.
    if (p.role == Role::Latency)
        out << " ;\n        lv2:designation lv2:latency ;\n        lv2:portProperty lv2:reportsLatency";
    else if (p.role == Role::Enabled) out << " ;\n        lv2:designation lv2:enabled";
    else if (!p.designation.empty()) out << " ;\n        lv2:designation pg:" << p.designation;
    // A control output with a range gets its minimum and maximum but no default, since the host
    // never sets it.
    if (p.hasRange) {
        if (p.type == PortType::ControlIn) out << " ;\n        lv2:default " << number(p.defaultValue);
        out << " ;\n        lv2:minimum " << number(p.minimum) << " ;\n        lv2:maximum " << number(p.maximum);
    }
    // Written as a name in the units: vocabulary, not as a string, so the plan's unit must be one
    // that vocabulary has, such as coef.
    if (!p.unit.empty()) out << " ;\n        units:unit units:" << p.unit;
    writePortComment(out, p);
    writePortProperties(out, p);
}

// Plug-ins with text state: the prefixes, features, interfaces and
// properties they add.
const char* const kTextStatePrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n";

std::string propertyUri(const Plan& plan, const TextProperty& t) { return "<" + plan.uri + "#" + t.symbol + ">"; }

// Each text is a subject of its own, written before the plug-in's. Without texts nothing is
// written, so the caller need not ask first; with texts, atom:String relies on the prefixes that
// hasTextState() brings in.
void writeTextProperties(std::ostringstream& out, const Plan& plan) {
    for (const TextProperty& t : plan.texts) {
        out << "\n"
            << propertyUri(plan, t) << "\n    a lv2:Parameter ;\n"
            << "    rdfs:label " << quoted(t.name) << " ;\n"
            << "    rdfs:range atom:String .\n";
    }
}

void writeTextStateStatements(std::ostringstream& out, const Plan& plan) {
    // Required, not optional: a host that lacks URID mapping or the worker schedule must not
    // instantiate the plug-in. TextState::bind likewise fails without a map.
    out << " ;\n    lv2:requiredFeature urid:map , work:schedule ;\n"
        << "    lv2:extensionData state:interface , work:interface";
    // One pass per predicate, so that each gets a single list. Texts A (writable), B (read-only)
    // and C (writable) give patch:writable A , C and then patch:readable B; a pass that finds no
    // text writes no predicate.
    for (bool writable : {true, false}) {
        bool first = true;
        for (const TextProperty& t : plan.texts) {
            if (t.writable != writable) continue;
            out << (first ? (writable ? " ;\n    patch:writable " : " ;\n    patch:readable ") : " , ")
                << propertyUri(plan, t);
            first = false;
        }
    }
}

}  // namespace

// The binary and the .ttl names are relative URIs, resolved against the bundle's directory. The
// text of pluginTurtle must therefore be stored as className plus ".ttl" beside the manifest.
std::string manifestTurtle(const std::vector<Described>& plugins, const std::string& binary) {
    std::ostringstream out;
    out << "# Generated at build time from the plug-ins' own descriptions.\n"
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const Described& d : plugins) {
        out << "\n<" << d.plan.uri << ">\n"
            << "    a lv2:Plugin ;\n"
            << "    lv2:binary <" << binary << "> ;\n"
            << "    rdfs:seeAlso <" << d.plan.className << ".ttl>";
        writeVersion(out, d.release);
        out << " .\n";
    }
    return out.str();
}

std::string pluginTurtle(const Described& d) {
    const Plan& plan = d.plan;
    std::ostringstream out;
    out << "# Generated at build time from the plug-in's own description.\n"
        << "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
        << "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
        << "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
        << "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n";
    // Turtle needs a prefix declared before its first use, so these come before the groups and
    // text properties, which close with their own full stops before the plug-in's subject opens.
    if (plan.hasTextState()) out << kTextStatePrefixes;
    for (const Group& g : plan.groups) writeGroup(out, plan, g);
    writeTextProperties(out, plan);
    out << "\n<" << plan.uri << ">\n"
        << "    a lv2:Plugin , lv2:" << d.lv2Class << " , doap:Project ;\n"
        << "    doap:name " << quoted(d.name) << " ;\n"
        << "    doap:license <" << d.release.license << "> ;\n"
        << "    doap:maintainer [\n"
        << "        a foaf:Organization ;\n"
        << "        foaf:name " << quoted(d.release.maintainer) << " ;\n"
        << "        foaf:homepage <" << d.release.homepage << ">\n"
        << "    ]";
    writeVersion(out, d.release);
    if (!d.comment.empty()) out << " ;\n    rdfs:comment " << quoted(d.comment);
    out << " ;\n    lv2:optionalFeature lv2:hardRTCapable";
    if (plan.hasTextState()) writeTextStateStatements(out, plan);
    for (const Group& g : plan.groups) {
        // The symbols "in" and "out" are what mark the main groups; renaming one in the plan drops
        // the statement. Any other group is only referred to by its ports.
        if (g.symbol == "in") out << " ;\n    pg:mainInput " << groupUri(plan, g);
        if (g.symbol == "out") out << " ;\n    pg:mainOutput " << groupUri(plan, g);
    }
    // Written without a check, so a plan needs at least one port for the result to parse.
    out << " ;\n    lv2:port ";
    for (std::size_t i = 0; i < plan.ports.size(); ++i) {
        out << (i == 0 ? "[\n" : " , [\n");
        writePort(out, plan, i);
        out << "\n    ]";
    }
    out << " .\n";
    return out.str();
}

}  // namespace quillfen::lv2

namespace quillfen::lv2 {

namespace {

// The value a preset file gives a control input: a number in its range, a
// list item's text as the item's scale point.
float presetValue(const presets::Preset& preset, const presets::Setting& s, const Port& port) {
    const std::string field = preset.path.string() + ": graph[0].parameters." + s.label + ": expected ";
    // An item's text is matched exactly against the labels. For items Low and High, "Mid" fails
    // with: expected one of "Low", "High", found "Mid". A port without scale points asks for a
    // number instead.
    if (!s.item.empty()) {
        for (const ScalePoint& point : port.scalePoints)
            if (point.label == s.item) return point.value;
        std::string items;
        for (const ScalePoint& point : port.scalePoints) items += (items.empty() ? "" : ", ") + quoted(point.label);
        throw presets::PresetError(field + (items.empty() ? "a number" : "one of " + items) + ", found " +
                                   quoted(s.item));
    }
    // Narrowed before comparing because the bounds are floats: 0.1f lies slightly above the double
    // 0.1, which would otherwise fall below a minimum of 0.1f.
    const float v = static_cast<float>(s.number);
    bool fits = v >= port.minimum && v <= port.maximum;
    // For a list the items replace the range check: with items 0, 1 and 2, the value 1.5 lies
    // within the range but is refused.
    if (port.enumeration) {
        fits = std::any_of(port.scalePoints.begin(), port.scalePoints.end(),
                           [&](const ScalePoint& point) { return point.value == v; });
    }
    if (!fits)
        throw presets::PresetError(field + "a value from " + number(port.minimum) + " to " + number(port.maximum) +
                                   (port.enumeration ? " that is an item's number" : "") + ", found " + number(v));
    return v;
}

// The values of the plug-in's control inputs that the preset sets, in port
// order: each parameter it names by label and the STFT shape.
std::vector<PresetValue> presetValues(const presets::Preset& preset, const Plan& plan) {
    // Needs a non-empty graph; lv2Preset calls this only when it has exactly one node.
    const presets::Node& node = preset.graph.front();
    // The loop that collects values goes by port and would pass over a label no port has, so
    // unknown labels are refused here first. Labels are compared with port names, not symbols, and
    // only control inputs in the Parameter role count.
    for (const presets::Setting& s : node.settings) {
        const bool known = std::any_of(plan.ports.begin(), plan.ports.end(), [&](const Port& p) {
            return p.role == Role::Parameter && p.type == PortType::ControlIn && p.name == s.label;
        });
        if (!known)
            throw presets::PresetError(preset.path.string() + ": graph[0].parameters: expected labels of " +
                                       plan.className + "'s parameters, found " + quoted(s.label));
    }
    std::vector<PresetValue> values;
    for (const Port& port : plan.ports) {
        // The STFT shape comes from the preset itself rather than from the node's settings, and is
        // written whenever the plan has a port in that role.
        if (port.role == Role::FftSize) values.push_back({port.symbol, static_cast<float>(preset.fftSize)});
        if (port.role == Role::Overlap) values.push_back({port.symbol, static_cast<float>(preset.overlap)});
        if (port.role != Role::Parameter || port.type != PortType::ControlIn) continue;
        for (const presets::Setting& s : node.settings)
            if (s.label == port.name) values.push_back({port.symbol, presetValue(preset, s, port)});
    }
    return values;
}

}  // namespace

std::optional<Lv2Preset> lv2Preset(const presets::Preset& preset, const std::vector<Described>& plugins) {
    // A longer or empty graph is no error, just nothing to offer as an LV2 preset; the same goes
    // for a plug-in the bundle does not have. Only a preset that matches a plug-in but does not
    // fit its plan throws.
    if (preset.graph.size() != 1) return std::nullopt;
    for (const Described& d : plugins) {
        if (d.plan.className != preset.graph.front().plugin) continue;
        // Relies on the plug-in's URI ending in its class name: from one ending in "/Upmix51" the
        // last 7 characters go and the slash stays, so "presets/" can follow directly.
        const std::string project = d.plan.uri.substr(0, d.plan.uri.size() - d.plan.className.size());
        // The values fill Lv2Preset in the order its members are declared. The first five are all
        // strings, so a swap would still compile.
        return Lv2Preset{project + "presets/" + preset.name,
                         "preset_" + preset.name + ".ttl",
                         preset.name,
                         preset.purpose,
                         d.plan.uri,
                         presetValues(preset, d.plan)};
    }
    return std::nullopt;
}

std::string presetTurtle(const Lv2Preset& preset) {
    std::ostringstream out;
    out << "# Generated at build time from the preset file " << preset.label << ".json.\n"
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "\n<" << preset.uri << ">\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << preset.pluginUri << "> ;\n"
        << "    rdfs:label " << quoted(preset.label) << " ;\n"
        << "    rdfs:comment " << quoted(preset.comment);
    // Ports are named by symbol, not index, so a preset survives a reordering of the ports but not
    // a changed symbol. A preset without values gets no lv2:port statement at all.
    for (std::size_t i = 0; i < preset.values.size(); ++i) {
        out << (i == 0 ? " ;\n    lv2:port [\n" : " , [\n") << "        lv2:symbol " << quoted(preset.values[i].symbol)
            << " ;\n        pset:value " << number(preset.values[i].value) << "\n    ]";
    }
    out << " .\n";
    return out.str();
}

std::string presetManifestTurtle(const std::vector<Lv2Preset>& presets) {
    // Without presets the manifest stays free of the extra prefix.
    if (presets.empty()) return "";
    std::ostringstream out;
    // Only pset: is declared here; lv2: and rdfs: come from manifestTurtle, whose text must stand
    // before this in the same file.
    out << "\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";
    for (const Lv2Preset& p : presets) {
        // With the type and lv2:appliesTo in the manifest, a host can list a plug-in's presets
        // without opening their files. The file name must be the one under which presetTurtle's
        // text is stored.
        out << "\n<" << p.uri << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << p.pluginUri << "> ;\n"
            << "    rdfs:seeAlso <" << p.fileName << "> .\n";
    }
    return out.str();
}

}  // namespace quillfen::lv2
