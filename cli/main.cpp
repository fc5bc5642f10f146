// SPDX-License-Identifier: GPL-3.0-or-later
// qfhost: the plug-in libraries from a shell. Loads the built libraries as a
// host does and runs audio files through their plug-ins.
// Exit codes: 0 success, 1 processing error, 2 usage error, 3 a file failed
// meter --check (a processing error wins over it), 128 + N after signal N
// (130 SIGINT, 143 SIGTERM, 129 SIGHUP).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <system_error>
#include <filesystem>

#include "BiduleHost.h"
#include "CatalogueOptions.h"
#include "CommandLineText.h"
#include "Commands.h"
#include "Errors.h"
#include "Libraries.h"
#include "Normalize.h"
#include "Output.h"
#include "ParameterText.h"
#include "Render.h"
#include "SafeFiles.h"
#include "Standards.h"
#include "Upmix.h"

using namespace quillfen::cli;
namespace fs = std::filesystem;

namespace {

// Where the libraries are: beside an installed qfhost in ../lib/quillfen, in
// the build tree in ../bundles, else where the build put them.
std::string defaultLibDir(const char* argv0) {
    std::error_code ec;
    const fs::path exe = programPath(argv0);
    // This one library stands for the whole set: a directory is taken when a file of this name is
    // in it.
    const std::string library = std::string("Tolv2_1") + QF_BUNDLE_SUFFIX;
    // The installed place is tried before the build tree's, and the first hit wins. For a program
    // in /opt/bin the two are /opt/lib/quillfen and /opt/bundles.
    for (const char* relative : {"../lib/quillfen", "../bundles"}) {
        const fs::path dir = (exe.parent_path() / relative).lexically_normal();
        // The error code overload makes a directory that cannot be read count as a miss, so the
        // search goes on to the next place instead of throwing.
        if (fs::exists(dir / library, ec)) return dir.string();
    }
    // Returned untested, so a user without libraries there learns of it when they are loaded, or
    // names another directory with --lib-dir.
    return QF_DEFAULT_BUNDLE_DIR;
}

// Prints the program's version, then one line for each library. The version text is a parameter's
// value, so a plug-in has to be created to read it; rows are tried in registry order until one has
// the parameter.
void printVersion(Bundles& bundles, std::FILE* out) {
    print(out, "qfhost %s\n", QF_VERSION);
    for (Library* library : bundles.all()) {
        // The version text every plug-in shows; the first that has one speaks
        // for its library.
        std::string text = "(none)", from;
        for (const RegistryEntry& entry : library->registry()) {
            auto instance = library->create(entry.uniqueId, quillfen::host::makeHostInfo());
            const int32_t id = instance->findParameter("Version:");
            // A negative id means that this plug-in has no such parameter. If no row has it, the
            // text stays "(none)" and the "from" part of the line is left out.
            if (id < 0) continue;
            text = quotedLabel(instance->text(id));
            from = className(entry.uniqueId);
            break;
        }
        // The library's name is that of the compiled-in registry it matches;
        // any other library goes by its file name.
        std::vector<std::string_view> ids;
        for (const RegistryEntry& entry : library->registry()) ids.push_back(entry.uniqueId);
        const quillfen::bundles::LibraryName* known = quillfen::bundles::findLibrary(ids);
        const std::string name = known != nullptr ? std::string(known->displayName)
                                                  : fs::path(library->path()).filename().string();
        // The joined "from" text is a temporary that lives until the end of this statement, so its
        // characters stay valid while print reads them. Moving the c_str() result into a variable
        // first would leave it dangling.
        print(out, "%s (%s): version text %s%s\n", name.c_str(), library->path().c_str(), text.c_str(),
              from.empty() ? "" : (" from " + from).c_str());
    }
}

// The shared options (SharedOptions.h) a subcommand offers, as bits.
enum Shared : unsigned {
    // Each value is a bit of its own, so a subcommand joins those it wants with | into one
    // unsigned number: kBlock | kFormat is 1 + 2 = 3. A new option needs the next unused bit.
    kBlock = 1u << 0,
    kFormat = 1u << 1,
    kType = 1u << 2,
    kChannels = 1u << 3,
    kNoClobber = 1u << 4,
    kReports = 1u << 5,  // --json, --csv, --report, --plot, --no-loudness
    kRaw = 1u << 6,
    kSegment = 1u << 7,    // --start, --duration
    kResample = 1u << 8,   // --resample, --rate
    kDocuments = 1u << 9,  // --json, --csv, --report alone (kReports has them too)
};

// The words of a subcommand's help where the shared options differ from one
// command to another.
struct SharedHelp {
    std::string channels = {};       // --channels: what is picked, and how
    std::string formatDefault = {};  // --format: the samples written without it
    std::string plot = {};           // --plot: what the picture shows
    std::string type = {};           // --type, where it differs from render's
    std::string rate = {};           // --rate: what is converted
};

// Every shared option, declared once, in the order --help lists them after
// the subcommand's own. Its default is the value `o` holds.
void addSharedOptions(CLI::App* cmd, SharedOptions& o, unsigned offered, const SharedHelp& help) {
    // Tests one bit of the set: with offered = 3, kFormat gives 3 & 2 = 2, so true, and kType
    // gives 3 & 4 = 0, so false.
    const auto offers = [&](Shared option) { return (offered & option) != 0; };
    // The default is turned into help text at this moment, so the options object must already hold
    // its defaults when the subcommand is set up.
    if (offers(kBlock)) cmd->add_option("--block", o.block, "audio block size in samples")->capture_default_str();
    if (offers(kFormat))
        cmd->add_option("--format", o.formatName,
                        std::string("output samples: ") + formatNames() + " (" + help.formatDefault + ")");
    // The leading ! makes this a negative flag: giving --no-dither stores false, and without it
    // the field keeps the value it had. It belongs to kFormat because it only matters where
    // samples are written.
    if (offers(kFormat)) cmd->add_flag("!--no-dither", o.dither, "round 16-bit output without the default TPDF dither");
    // An empty help.type selects the wording that fits render; the list of extensions is added to
    // either wording.
    if (offers(kType))
        cmd->add_option("--type", o.type,
                        (help.type.empty() ? "file type for -o - (default au) and names without an extension"
                                           : help.type) +
                            ": " + extensionList());
    if (offers(kChannels)) cmd->add_option("--channels", o.channelList, help.channels);
    if (offers(kNoClobber)) cmd->add_flag("-n,--no-clobber", o.noClobber, "never replace an existing file");
    if (offers(kRaw))
        cmd->add_option("--raw", o.raw,
                        std::string("inputs are headerless samples: RATE,CHANNELS,ENCODING (48000,2,s16le); "
                                    "ENCODING ") +
                            rawEncodingNames());
    if (offers(kSegment)) {
        cmd->add_option("--start", o.start, "read each input from TIME: seconds or [[h:]m:]s[.frac]");
        cmd->add_option("--duration", o.duration, "read TIME of each input (to its end if shorter)");
    }
    if (offers(kResample)) {
        cmd->add_flag("--resample", o.resample,
                      "convert inputs at other sample rates to the first one's (libsoxr, very high quality)");
        // The range is checked while the command line is parsed, so --rate 0 or --rate 2000000
        // ends as a parse error with the usage exit code, before a library is loaded.
        cmd->add_option("--rate", o.rate, help.rate)->check(CLI::Range(1, 1000000));
    }
    // Either of the two bits lets the document options through. They are declared in one place
    // because CLI11 refuses a second option of the same name on one subcommand.
    if (!offers(kReports) && !offers(kDocuments)) return;
    cmd->add_flag("--json", o.json, "one JSON document instead of the table");
    cmd->add_flag("--csv", o.csv, "one CSV table instead of the table");
    cmd->add_option("--report", o.report,
                    "write the JSON or CSV document to FILE (format from --json/--csv or the extension); the table "
                    "stays on standard output");
    // With kDocuments alone the work ends here; the picture and the loudness switch need kReports.
    if (!offers(kReports)) return;
    cmd->add_option("--plot", o.plot, help.plot);
    cmd->add_flag("!--no-loudness", o.loudness, "leave out loudness and true peak (faster)");
}

// The shared options of the subcommand given, completed once the command
// line is read: --format's name, and the global --quiet.
void completeShared(SharedOptions& o, bool quiet) {
    // Parsing only fills in the format's name, so the format itself is derived here. This has to
    // come after the parse and before the subcommand's work, or a --format given by the user would
    // have no effect.
    o.format = parseSampleFormat(o.formatName);
    o.quiet = quiet;
    // Comes last, as readOptions is handed the whole object and so finds the format and the quiet
    // setting already in place.
    o.input = readOptions(o);
}

// Every subcommand with the options it fills.
struct Commands {
    // CLI11 keeps references to these members and writes to them while parsing. The object must
    // therefore stay at one address from the add functions until the parse is over; copying it in
    // between would leave the options filling the old one. The App and Option pointers refer to
    // objects that CLI11 owns, so nothing here deletes them.
    CLI::App* list = nullptr;
    std::string library;
    CLI::App* info = nullptr;
    std::string plugin;
    CLI::App* render = nullptr;
    RenderOptions r;
    // Kept so that run can ask whether the user gave these options, which the values alone cannot
    // tell.
    CLI::Option *fft = nullptr, *overlap = nullptr, *phase = nullptr;
    CLI::App* meter = nullptr;
    MeterOptions m;
    CLI::Option* every = nullptr;
    CLI::App* level = nullptr;
    LevelOptions l;
    CLI::App* normalize = nullptr;
    NormalizeOptions z;
    CLI::App* demo = nullptr;
    std::string demoDir = "qfhost-demo";
    CLI::App* upmix = nullptr;
    UpmixOptions u;
    // A holding place for the parsed number. It reaches the upmix options only when
    // --surround-delay was given, so that otherwise the preset's own delay applies.
    double surroundDelayMs = 0.0;
    CLI::Option* surroundDelay = nullptr;
};

// LIB is not required: without it the library text stays empty when it is passed to listPlugins.
void addList(CLI::App& app, Commands& c) {
    c.list = app.add_subcommand("list", "registry rows of one or both libraries");
    c.list->add_option("LIB", c.library, "Tolv2_1, Corvel4_6 or the path of a library file");
    c.list->footer("Example:\n  qfhost list Corvel4_6");
}

void addInfo(CLI::App& app, Commands& c) {
    c.info = app.add_subcommand("info", "ports and parameters of a plug-in");
    // A missing PLUGIN is reported by the parser as a usage error, so showInfo is not reached
    // without one.
    c.info->add_option("PLUGIN", c.plugin, "class name or identifier")->required();
    c.info->footer("Example:\n  qfhost info EvenSweep4_6");
}

// Declares render's own options first and the shared ones after them, which is also the order of
// the help. The two positionals are filled in the order they are declared, so the first bare word
// is the plug-in and the following ones are inputs.
void addRender(CLI::App& app, Commands& c) {
    RenderOptions& r = c.r;
    CLI::App* render = c.render = app.add_subcommand("render", "run audio files through one plug-in");
    render->add_option("PLUGIN", r.plugin, "class name or identifier")->required();
    render->add_option("IN", r.inputs, "input files, taken side by side as channels")->required();
    render
        ->add_option("-o,--output", r.outputs,
                     "output file (with --split: one per output, or one name to derive them from)")
        ->required();
    // One value for each --set. As the option can be repeated, CLI11 would otherwise let it take
    // the words after it too: in "--set Mode=Across mix.wav" the file would be read as a second
    // setting and not as an input.
    render->add_option("--set", r.settings, "NAME=VALUE: a parameter by label or id; a list item by text or index")
        ->allow_extra_args(false);
    // The pointer is stored because run counts the uses of --fft, --overlap and --phase-from
    // together to learn whether any spectral setting was asked for.
    c.fft = render
                ->add_option("--fft", r.stft.fftSize,
                             "spectral plug-ins (and Brink4_6's FFT Delay): FFT size 512 ... 16384")
                ->capture_default_str();
    c.overlap = render
                    ->add_option("--overlap", r.stft.overlap,
                                 "spectral plug-ins (and Brink4_6's FFT Delay): overlap 2, 4, 8 or 16")
                    ->capture_default_str();
    c.phase = render->add_option("--phase-from", r.phaseFrom,
                                 "spectral plug-ins: phase of every output from left, right, sum or channel N");
    render->add_option("--outputs", r.outputList,
                       "output ports to write, in order: names or 1-based indices (default: every audio output)");
    render->add_option("--state", r.stateIn, "load parameter values from a saved state (JSON)");
    render->add_option("--save-state", r.stateOut, "save the parameter values after the render (JSON)");
    render->add_flag("--split", r.split, "one file per output instead of one multichannel file");
    // The help gives no text for --type, so addSharedOptions uses its own wording. kBlock must
    // stay in this set, since run looks up --block by name on this subcommand.
    addSharedOptions(render, r, kBlock | kFormat | kType | kChannels | kNoClobber | kRaw | kSegment | kResample,
                     {.channels = "input channels to use, in order: 1-based indices or ranges (1-6, 1,2,5)",
                      .formatDefault = "default float; pcm24 for .flac",
                      .rate = "convert every input to HZ before the plug-in, so the output is at HZ"});
    render->footer(
        "Examples:\n"
        "  qfhost render EvenSweep4_6 voice.wav -o voice-5ch.wav --set \"Pan Angle=30\"\n"
        "  qfhost render Sextant4_6 mix.wav -o mix-5ch.wav --fft 4096 --overlap 8 --set Mode=Across\n"
        "  qfhost render Hollow4_6 left.wav right.wav -o out.wav --split --save-state hollow.json\n"
        "  qfhost render Brink4_6 film-7.1.wav --channels 1-6 -o checked.wav\n"
        "  qfhost render Pello1_1 take.wav --start 1:02.5 --duration 10 -o part.wav\n"
        "  qfhost render Hollow4_6 left-44k1.wav right-48k.wav --resample --rate 48000 -o out.wav\n"
        "  sox voice.flac -t wav - | qfhost render EvenSweep4_6 - -o - | sox -t au - voice-5ch.flac");
}

// meter's delivery check; the explicit limits override the standard's.
void addCheckOptions(CLI::App* meterCmd, CheckOptions& check) {
    // The standards' names are put into the help text from standardNames(), so the help follows
    // that list without a change here.
    meterCmd->add_option("--check", check.standard,
                         "check each file against a delivery standard: " + standardNames() +
                             "; exit 3 when a file fails");
    meterCmd->add_option("--check-target", check.targetLufs, "check: integrated loudness target, LUFS (-70 to 0)");
    meterCmd->add_option("--check-tolerance", check.toleranceLu, "check: LU allowed either side of the target");
    meterCmd->add_option("--check-true-peak", check.truePeakDbtp, "check: highest true peak allowed, dBTP");
    meterCmd->add_option("--check-lra", check.maxRangeLu, "check: largest loudness range allowed, LU");
}

void addMeter(CLI::App& app, Commands& c) {
    MeterOptions& m = c.m;
    CLI::App* meterCmd = c.meter =
        app.add_subcommand("meter", "Pello1_1 peak and average RMS of each channel, loudness and true peak");
    // Not marked as required, because the names can also come through --files-from, as the find
    // example in the footer shows.
    meterCmd->add_option("FILE", m.files,
                         "audio files of any channel count (Pello1_1 reads out channels 1-8, qfhost the rest alike)");
    // Kept so that run can reject a zero or negative interval only when the user gave one, and
    // leave the default alone.
    c.every = meterCmd->add_option("--every", m.every, "also show the read-out every SECONDS while metering");
    meterCmd->add_flag("--window", m.window,
                       "each --every read-out is its interval alone (peak, RMS, true peak; momentary and "
                       "short-term loudness at its end), not the figures since the start");
    addCheckOptions(meterCmd, m.check);
    // kReports brings --json, --csv, --report, --plot and --no-loudness at once. Sample format and
    // file type are not offered here, so completeShared works with the format name's default for
    // this subcommand.
    addSharedOptions(meterCmd, m, kBlock | kChannels | kNoClobber | kReports | kRaw | kSegment,
                     {.channels = "channels to meter, in order: 1-based indices or ranges (1-6, 1,2,5)",
                      .plot = "picture of peak and RMS over time (and momentary and short-term loudness, overs, "
                              "the --check target and ceiling), .svg or .png; needs --every"});
    addCatalogueOptions(meterCmd, m.catalogue, "file");
    meterCmd->footer(
        "Examples:\n  qfhost meter programme.wav --every 10\n"
        "  qfhost meter programme.wav --json --report programme.json\n"
        "  ffmpeg -i film.mkv -f s16le -ac 2 -ar 48000 - | qfhost meter - --raw 48000,2,s16le\n"
        "  qfhost meter programme.wav --every 1 --plot programme.svg --no-loudness\n"
        "  qfhost meter programme.wav --every 0.5 --window --csv > levels.csv\n"
        "  qfhost meter delivery/*.wav --check ebu-r128 --csv > check.csv || echo 'not compliant'\n"
        "  find music -name '*.flac' -print0 | qfhost meter --files-from - -0 --jsonl --keep-going > music.jsonl\n"
        "Exit codes: 0 success (with --check: every file passes), 1 a file could not be metered, 2 usage\n"
        "error, 3 a file fails its --check (1 wins over 3).");
}

// --target, --true-peak, --standard and --limit, for normalize and level.
void addDeliveryOptions(CLI::App* cmd, DeliveryOptions& d, const std::string& targetHelp) {
    // The caller supplies this text because the meaning differs: normalize states a default target
    // of -23 LUFS, while level describes a gain that follows the leveller.
    cmd->add_option("--target", d.targetLufs, targetHelp);
    cmd->add_option("--true-peak", d.truePeakDbtp,
                    "true-peak ceiling, dBTP (0 or below); without --limit the gain is lowered to keep it");
    cmd->add_option("--standard", d.standard,
                    "deliver to a standard's target and ceiling: " + standardNames() +
                        " (--target and --true-peak override its figures)");
    cmd->add_flag("--limit", d.limit,
                  "hold the ceiling with a true-peak limiter (look-ahead, 4x oversampled) instead of lowering the "
                  "gain");
}

// Sets up the leveller's options. Its four level settings show their defaults in the help, taken
// from the options object as it stands now. The shared set has --resample but neither --start nor
// --duration, so tracks are not cut to a segment from here.
void addLevel(CLI::App& app, Commands& c) {
    LevelOptions& l = c.l;
    CLI::App* levelCmd = c.level = app.add_subcommand("level",
                                                      "two-pass leveller (TOLV2_1): one levelled file per track");
    levelCmd->add_option("TRACK", l.tracks,
                         "one file per track, 8 channels LF RF C LFE LS RS LI RI (or 6 without LI RI)");
    // The parser insists on an output directory, whereas TRACK stays optional to it.
    levelCmd->add_option("-o,--output-dir", l.outDir, "directory for the levelled tracks and measurements.txt")
        ->required();
    levelCmd->add_option("--output", l.outputDb, "highest peak after gain, dB (-2 to 6)")->capture_default_str();
    levelCmd->add_option("--c-to-fronts", l.centerToFrontsDb, "C against the fronts, dB (-10 to 10)")
        ->capture_default_str();
    levelCmd->add_option("--lfe-to-fronts", l.lfeToFrontsDb, "LFE against the fronts, dB (-20 to 0)")
        ->capture_default_str();
    levelCmd->add_option("--rears-to-fronts", l.rearsToFrontsDb, "rears against the fronts, dB (-10 to 10)")
        ->capture_default_str();
    levelCmd->add_option("--measurements", l.measurements,
                         "reuse a saved measurements text and skip the measuring pass");
    levelCmd->add_option("--suffix", l.suffix,
                         "end of each levelled file's name after the track's: its extension picks the type (default "
                         ".wav, or the --type)");
    // Unlike render, this passes its own wording for --type, because here the type counts only
    // when --suffix has no extension.
    addSharedOptions(levelCmd, l, kBlock | kFormat | kType | kChannels | kNoClobber | kReports | kRaw | kResample,
                     {.channels = "channels of each track to use, in order: 1-based indices or ranges (1-8)",
                      .formatDefault = "default float; pcm24 for .flac",
                      .plot = "picture of every track's levels before and after and its gains, .svg or .png",
                      .type = "file type of the levelled tracks when --suffix has no extension (default wav)",
                      .rate = "convert every track to HZ, so the levelled tracks are at HZ"});
    levelCmd->add_flag("--each", l.each,
                       "every file a programme of its own, levelled on its own (OUTDIR/NAME-measurements.txt); "
                       "files side by side");
    addCatalogueOptions(levelCmd, l.catalogue, "file");
    addDeliveryOptions(levelCmd, l.delivery,
                       "after the leveller, one programme gain brings the programme's integrated loudness to LUFS "
                       "(-70 to 0)");
    levelCmd->footer(
        "Examples:\n"
        "  qfhost level track*.wav -o levelled --json > levelled.json\n"
        "  qfhost level track1.wav track2.wav track3.wav -o levelled --output -1 --suffix .flac\n"
        "  qfhost level track*.wav -o levelled --measurements levelled/measurements.txt --rears-to-fronts -3\n"
        "  qfhost level --each film*.wav -o levelled --jobs 4 --keep-going --jsonl > levelled.jsonl");
}

// Sets up normalize, which run calls without the plug-in libraries. That is why no block size is
// offered and why there is no plug-in argument.
void addNormalize(CLI::App& app, Commands& c) {
    NormalizeOptions& z = c.z;
    CLI::App* cmd = c.normalize =
        app.add_subcommand("normalize", "bring files to a loudness target with one gain each (measure, then write)");
    cmd->add_option("IN", z.inputs, "audio files of any layout (mono, stereo, 5.1, 7.1, ...); or --files-from");
    // One option serves two forms: a file name for a single input, or a directory for several. The
    // --suffix option applies to the second form.
    cmd->add_option("-o,--output", z.output, "the normalized file (one input), or a directory for them")->required();
    cmd->add_option("--suffix", z.suffix,
                    "with -o DIR: end of each file's name after the input's stem, its extension picks the type "
                    "(default: the input's extension, or the --type)");
    addDeliveryOptions(cmd, z.delivery, "integrated loudness target, LUFS (-70 to 0; default -23, EBU R 128's)");
    // kDocuments in place of kReports gives --json, --csv and --report without --plot and
    // --no-loudness; loudness is what this subcommand works from, so it offers no switch to leave
    // it out.
    addSharedOptions(cmd, z, kFormat | kType | kChannels | kNoClobber | kDocuments | kRaw | kSegment | kResample,
                     {.channels = "channels of each input to use, in order: 1-based indices or ranges (1-6, 1,2,5)",
                      .formatDefault = "default float; pcm24 for .flac",
                      .type = "file type for -o - and names without an extension",
                      .rate = "convert every input to HZ, so the normalized files are at HZ"});
    addCatalogueOptions(cmd, z.catalogue, "file");
    cmd->footer(
        "Examples:\n"
        "  qfhost normalize interview.wav -o interview-23.wav\n"
        "  qfhost normalize mix-5.1.wav -o mix-delivery.wav --standard ebu-r128 --limit\n"
        "  qfhost normalize album/*.flac -o streaming --target -14 --true-peak -1 --json > streaming.json\n"
        "  qfhost normalize --files-from masters.list -o delivery --standard ebu-r128 --jobs 8 --keep-going --jsonl");
}

void addDemo(CLI::App& app, Commands& c) {
    c.demo = app.add_subcommand(
        "demo", "generate material and run meter, panner, overload detector, upmix, splitter and leveller");
    // DIR may be left out: the field already holds "qfhost-demo", which the help shows as the
    // default.
    c.demo->add_option("DIR", c.demoDir, "where the audio files go")->capture_default_str();
    c.demo->footer("Example:\n  qfhost demo /tmp/qfhost-demo");
}

void addUpmix(CLI::App& app, Commands& c) {
    UpmixOptions& u = c.u;
    CLI::App* cmd = c.upmix = app.add_subcommand("upmix", "a stereo file to 5.1 through a preset of our plug-ins");
    // Neither IN nor -o is required by the parser, because --list-presets needs neither and --map
    // can be used without an input.
    cmd->add_option("IN", u.inputPath, "a stereo file");
    cmd->add_option("-o,--output", u.outputPath, "the 5.1 (or 5.0) file");
    cmd->add_option("--preset", u.preset, "a preset's name (--list-presets) or the path of a preset file")
        ->capture_default_str();
    cmd->add_option("--layout", u.layout, "5.1 (LF RF C LFE LS RS) or 5.0 (LF RF C LS RS)")->capture_default_str();
    cmd->add_option("--lfe", u.lfe,
                    "LFE crossover in Hz, 40 to 250 (LR4 low-pass of L+R at -10 dB), or off (default: the preset's)");
    // The number goes to the holding field, and the option pointer is kept so that run can tell a
    // delay of 0 given by the user from no delay given.
    c.surroundDelay = cmd->add_option("--surround-delay", c.surroundDelayMs,
                                      "delay of LS and RS in ms, 0 to 30, to the nearest sample (default: the "
                                      "preset's)");
    // Two spellings fill one field: the first stores true, the one marked with ! stores false.
    // Without either, the field keeps its default.
    cmd->add_flag("--match-loudness,!--no-match-loudness", u.matchLoudness,
                  "bring the upmix's programme loudness to the input's (default; --no-match-loudness keeps the "
                  "plug-ins' level and the preset's gain)");
    // Declared here because the shared set below has neither kReports nor kDocuments. Adding one
    // of those bits would declare --json twice on this subcommand, which CLI11 answers with an
    // exception.
    cmd->add_flag("--json", u.json, "the report as one JSON document");
    cmd->add_flag("--list-presets", u.listPresets, "the presets, one line each: name and purpose");
    cmd->add_option("--map", u.mapPath,
                    "draw where the preset puts a source panned from hard left to hard right (.png or .svg); "
                    "without IN, only the map");
    addSharedOptions(cmd, u, kFormat | kType | kChannels | kNoClobber | kRaw | kSegment,
                     {.channels = "the two input channels to use, 1-based (1,2)",
                      .formatDefault = "default float; pcm24 for .flac"});
    cmd->footer(
        "Examples:\n"
        "  qfhost upmix mix.wav -o mix-5.1.wav --preset wrap\n"
        "  qfhost upmix mix.wav -o mix-5.0.flac --preset ./mine.json --layout 5.0 --surround-delay 12\n"
        "  qfhost upmix mix.wav -o mix-5.1.wav --lfe 80 --no-match-loudness --json\n"
        "  qfhost upmix --list-presets\n"
        "  qfhost upmix --map front.png --preset front");
}

// Runs the subcommand given; returns its exit status (meter --check: 3 when a
// file fails).
int run(Commands& c, Bundles& bundles, bool quiet) {
    // A subcommand converts to true when it was on the command line. At most one can be, as main
    // sets that limit, so the order of these branches does not matter.
    if (*c.list) listPlugins(bundles, c.library, stdout);
    else if (*c.info) showInfo(bundles, c.plugin, stdout);
    else if (*c.render) {
        completeShared(c.r, quiet);
        // Counts uses and does not compare values, so --fft with a number equal to the default
        // still counts as given.
        c.r.stftGiven = c.fft->count() > 0 || c.overlap->count() > 0 || c.phase->count() > 0;
        // No pointer to --block is kept, as it is declared among the shared options, so it is
        // found by name. CLI11 throws if the subcommand has no such option.
        c.r.blockGiven = c.render->get_option("--block")->count() > 0;
        quillfen::cli::render(bundles, c.r);
    } else if (*c.meter) {
        // Written as a negated test so that NaN is refused along with zero and negative numbers:
        // --every 0 ends with exit code 2. It runs before any file is metered.
        if (c.every->count() > 0 && !(c.m.every > 0.0)) throw UsageError("--every takes a positive number of seconds");
        completeShared(c.m, quiet);
        // The one branch with a status of its own: 3 for a failed --check goes back to main as a
        // plain return value and not as an exception.
        return meter(bundles, c.m, stdout);
    } else if (*c.level) {
        completeShared(c.l, quiet);
        level(bundles, c.l, stdout);
    } else if (*c.normalize) {
        completeShared(c.z, quiet);
        normalize(c.z, stdout);
    } else if (*c.demo) {
        demo(bundles, c.demoDir, quiet, stdout);
    } else if (*c.upmix) {
        completeShared(c.u, quiet);
        // Copied only when given, so an explicit 0 overrides the preset's delay and an absent
        // option leaves it in force.
        if (c.surroundDelay->count() > 0) c.u.surroundDelayMs = c.surroundDelayMs;
        upmix(bundles, c.u, stdout);
    }
    // The other subcommands report failure by throwing, so coming back from them means success.
    return kExitOk;
}

// Runs `body`, turning what it throws into a message and an exit code.
template <typename Body>
int runGuarded(Body body) {
    // Fetched before the body runs, so that the out of memory handler does not have to build it
    // when memory is short. The subcommand's name must be set before this point to appear in
    // messages.
    const std::string& prefix = messagePrefix();
    // The handlers go from the particular to the general. std::bad_alloc and std::system_error
    // both derive from std::exception, so the last handler would take them if it stood first, and
    // their special messages would be lost.
    try {
        body();
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), e.what());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        // A fixed text, since what() of this exception says little to a user and composing a
        // message could need memory again.
        std::fprintf(stderr, "%sout of memory\n", prefix.c_str());
        return kExitProcessing;
    } catch (const std::system_error& e) {
        // A thread that cannot start (no memory for its stack) says EAGAIN.
        const bool memory = e.code() == std::errc::resource_unavailable_try_again;
        // File system errors derive from std::system_error and arrive here too. They print their
        // own text alone; only the "try again" code gets the words about memory in front. Both end
        // with exit code 1.
        std::fprintf(stderr, "%s%s%s\n", prefix.c_str(), memory ? "out of memory: cannot start a thread: " : "",
                     e.what());
        return kExitProcessing;
    } catch (const std::exception& e) {  // ProcessingError, HostError and the rest: files, libraries, audio
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), e.what());
        return kExitProcessing;
    }
    return kExitOk;
}

}  // namespace

// Sets up the options, parses, and then does the work under runGuarded. Parse errors are handled
// apart from errors in the work, because the parser's exceptions need their own text and the usage
// exit code.
int main(int argc, char** argv) {
    // Done before the parsing and the work, so that it is in place for the whole of both.
    installSignalCleanup();
    CLI::App app{"qfhost: run the Tolv 2.1 and Corvel 4.6 plug-ins on audio files"};
    // None is allowed so that --version can stand alone; a missing subcommand is caught further
    // down with a message of our own. More than one is refused, since run carries out a single
    // one.
    app.require_subcommand(0, 1);
    // Global options also after the subcommand: "qfhost meter x.wav --quiet".
    app.fallthrough();
    app.formatter(std::make_shared<PlainFormatter>());
    app.footer(
        "Run 'qfhost SUBCOMMAND --help' for the options and an example of each.\n"
        "A file name '-' reads standard input or writes standard output.\n"
        "Exit codes: 0 success, 1 processing error, 2 usage error, 3 a file failed meter --check, 128 + N after "
        "signal N (130 on Ctrl-C).");
    // A program can be started with no arguments at all, in which case argv[0] is null; the plain
    // name then takes its place. The default is worked out before the option is declared so that
    // the help can show it.
    std::string libDir = defaultLibDir(argc > 0 ? argv[0] : "qfhost");
    bool quiet = false, version = false;
    app.add_option("--lib-dir", libDir, "directory holding the libraries Tolv2_1 and Corvel4_6")->capture_default_str();
    app.add_flag("-q,--quiet", quiet, "no progress bar");
    app.add_flag("--version", version, "the version of qfhost and of both libraries");
    Commands commands;
    // The preset directory has no option of its own, so it is set directly, before upmix can look
    // up or list presets.
    commands.u.presetDir = defaultPresetDir(argc > 0 ? argv[0] : "qfhost");
    // The subcommands are added after the fallthrough and formatter settings because CLI11 copies
    // both from the parent when it creates a subcommand. Added earlier, they would reject --quiet
    // after their name and print help in the default layout.
    addList(app, commands);
    addInfo(app, commands);
    addRender(app, commands);
    addMeter(app, commands);
    addLevel(app, commands);
    addNormalize(app, commands);
    addDemo(app, commands);
    addUpmix(app, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help: printed on standard output, which may fail too
        // CLI::Success derives from CLI::ParseError, so its handler has to come first or a request
        // for help would be treated as an error. The exit call prints the help and gives the code
        // for it.
        const int code = app.exit(e);
        setSubcommand(subcommandName(app));
        // Closing the output shows a write that failed, such as help sent to a full disk, and
        // turns it into exit code 1.
        if (runGuarded([] { closeOutput(stdout); }) != kExitOk) return kExitProcessing;
        return code == 0 ? kExitOk : kExitUsage;
    } catch (const CLI::ParseError& e) {
        // Set here as well, since the normal path's call is skipped when parsing throws, and the
        // prefix is read in the next statement.
        setSubcommand(subcommandName(app));
        std::fprintf(stderr, "%s%s\n", messagePrefix().c_str(), parseErrorText(app, e).c_str());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        // Written without messagePrefix(), because on this path the subcommand's name has not been
        // set.
        std::fprintf(stderr, "qfhost: out of memory\n");
        return kExitProcessing;
    }
    setSubcommand(subcommandName(app));
    int status = kExitOk;
    // Two results are kept apart: this one tells whether something was thrown, while status holds
    // what the subcommand returned.
    const int guarded = runGuarded([&] {
        // Built after the parse, when libDir holds the user's --lib-dir if there was one, and
        // inside the guard, so that a library that fails to load gives a message and an exit code.
        // It lives until the body ends, so it outlasts the subcommand that uses it.
        Bundles bundles(libDir);
        // Tested before the subcommands, so "qfhost --version list" prints the versions and does
        // not run list.
        if (version) {
            printVersion(bundles, stdout);
        } else if (app.get_subcommands().empty()) {
            throw UsageError(
                "give a subcommand: list, info, render, meter, level, normalize, demo or upmix (qfhost --help)");
        } else {
            status = run(commands, bundles, quiet);
        }
        // Comes last, when everything has been printed, and inside the guard, so that output which
        // could not be written counts as a processing error even if the work itself succeeded.
        closeOutput(stdout);
    });
    // An exception wins over the returned status. If meter returns 3 for a failed check and
    // closing the output then throws, the exit code is 1; if nothing is thrown, it is 3.
    return guarded != kExitOk ? guarded : status;
}
