// qfhost: the plug-in libraries from a shell. Loads the built libraries as a
// host does and runs audio files through their plug-ins.
// Exit codes: 0 success, 1 processing error, 2 usage error.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "BiduleHost.h"
#include "Commands.h"
#include "Errors.h"
#include "Render.h"

using namespace quillfen::cli;

namespace {

// The report options meter and level share.
void addReportOptions(CLI::App* cmd, bool& json, bool& csv, std::string& report, std::string& plot, bool& loudness, const char* plotHelp) {
    cmd->add_flag("--json", json, "one JSON document instead of the table");
    cmd->add_flag("--csv", csv, "one CSV table instead of the table");
    cmd->add_option("--report", report, "write the JSON or CSV document to FILE (format from --json/--csv or the extension); the table stays on standard output");
    cmd->add_option("--plot", plot, plotHelp);
    cmd->add_flag("!--no-loudness", loudness, "leave out loudness and true peak (faster)");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"qfhost: run the Tolv 2.1 and Corvel 4.6 plug-ins on audio files"};
    app.require_subcommand(1);
    app.footer("Run 'qfhost SUBCOMMAND --help' for the options and an example of each.\n"
               "Exit codes: 0 success, 1 processing error, 2 usage error.");
    std::string libDir = QF_DEFAULT_BUNDLE_DIR;
    bool quiet = false;
    app.add_option("--lib-dir", libDir, "directory holding the libraries Tolv2_1 and Corvel4_6")->capture_default_str();
    app.add_flag("-q,--quiet", quiet, "no progress bar");

    std::string library;
    CLI::App* list = app.add_subcommand("list", "registry rows of one or both libraries");
    list->add_option("LIB", library, "Tolv2_1, Corvel4_6 or the path of a library file");
    list->footer("Example:\n  qfhost list Corvel4_6");

    std::string plugin;
    CLI::App* info = app.add_subcommand("info", "ports and parameters of a plug-in");
    info->add_option("PLUGIN", plugin, "class name or identifier")->required();
    info->footer("Example:\n  qfhost info EvenSweep4_6");

    RenderOptions r;
    std::string format = "float";
    CLI::App* render = app.add_subcommand("render", "run audio files through one plug-in");
    render->add_option("PLUGIN", r.plugin, "class name or identifier")->required();
    render->add_option("IN", r.inputs, "input files, taken side by side as channels")->required();
    render->add_option("-o,--output", r.outputs, "output file (with --split: one per output, or one name to derive them from)")->required();
    render->add_option("--set", r.settings, "NAME=VALUE: a parameter by label or id; a list item by text or index")->allow_extra_args(false);
    render->add_option("--block", r.block, "audio block size in samples")->capture_default_str();
    render->add_option("--fft", r.stft.fftSize, "spectral plug-ins: FFT size 512 ... 16384")->capture_default_str();
    render->add_option("--overlap", r.stft.overlap, "spectral plug-ins: overlap 2, 4, 8 or 16")->capture_default_str();
    render->add_option("--phase-from", r.phaseFrom, "spectral plug-ins: phase of every output from left, right, sum or channel N");
    render->add_option("--state", r.stateIn, "load parameter values from a saved state (JSON)");
    render->add_option("--save-state", r.stateOut, "save the parameter values after the render (JSON)");
    render->add_flag("--split", r.split, "one file per output instead of one multichannel file");
    render->add_option("--format", format, std::string("output samples: ") + formatNames())->capture_default_str();
    render->footer("Examples:\n"
                   "  qfhost render EvenSweep4_6 voice.wav -o voice-5ch.wav --set \"Pan Angle=30\"\n"
                   "  qfhost render Sextant4_6 mix.wav -o mix-5ch.wav --fft 4096 --overlap 8 --set Mode=Across\n"
                   "  qfhost render Hollow4_6 left.wav right.wav -o out.wav --split --save-state hollow.json");

    MeterOptions m;
    CLI::App* meterCmd = app.add_subcommand("meter", "Pello1_1 peak and average RMS of each channel");
    meterCmd->add_option("FILE", m.files, "audio files of up to 8 channels (LF RF C LFE LS RS LI RI)")->required();
    meterCmd->add_option("--every", m.every, "also show the read-out every SECONDS while metering");
    meterCmd->add_option("--block", m.block, "audio block size in samples")->capture_default_str();
    addReportOptions(meterCmd, m.json, m.csv, m.report, m.plot, m.loudness,
                     "picture of peak and RMS over time (and short-term loudness), .svg or .png; needs --every");
    meterCmd->footer("Examples:\n  qfhost meter programme.wav --every 10\n"
                     "  qfhost meter programme.wav --json --report programme.json\n"
                     "  qfhost meter programme.wav --every 1 --plot programme.svg --no-loudness");

    LevelOptions l;
    std::string levelFormat = "float";
    CLI::App* levelCmd = app.add_subcommand("level", "two-pass leveller (TOLV2_1): one levelled file per track");
    levelCmd->add_option("TRACK", l.tracks, "one file per track, 8 channels LF RF C LFE LS RS LI RI (or 6 without LI RI)")->required();
    levelCmd->add_option("-o,--output-dir", l.outDir, "directory for the levelled tracks and measurements.txt")->required();
    levelCmd->add_option("--output", l.outputDb, "highest peak after gain, dB (-2 to 6)")->capture_default_str();
    levelCmd->add_option("--c-to-fronts", l.centerToFrontsDb, "C against the fronts, dB (-10 to 10)")->capture_default_str();
    levelCmd->add_option("--lfe-to-fronts", l.lfeToFrontsDb, "LFE against the fronts, dB (-20 to 0)")->capture_default_str();
    levelCmd->add_option("--rears-to-fronts", l.rearsToFrontsDb, "rears against the fronts, dB (-10 to 10)")->capture_default_str();
    levelCmd->add_option("--measurements", l.measurements, "reuse a saved measurements text and skip the measuring pass");
    levelCmd->add_option("--block", l.block, "audio block size in samples")->capture_default_str();
    levelCmd->add_option("--format", levelFormat, std::string("output samples: ") + formatNames())->capture_default_str();
    addReportOptions(levelCmd, l.json, l.csv, l.report, l.plot, l.loudness,
                     "picture of every track's levels before and after and its gains, .svg or .png");
    levelCmd->footer("Examples:\n"
                     "  qfhost level track*.wav -o levelled --json > levelled.json\n"
                     "  qfhost level track1.wav track2.wav track3.wav -o levelled --output -1\n"
                     "  qfhost level track*.wav -o levelled --measurements levelled/measurements.txt --rears-to-fronts -3");

    std::string demoDir = "qfhost-demo";
    CLI::App* demoCmd = app.add_subcommand("demo", "generate material and run meter, panner, overload detector, upmix, splitter and leveller");
    demoCmd->add_option("DIR", demoDir, "where the audio files go")->capture_default_str();
    demoCmd->footer("Example:\n  qfhost demo /tmp/qfhost-demo");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    try {
        Bundles bundles(libDir);
        if (*list) listPlugins(bundles, library, stdout);
        else if (*info) showInfo(bundles, plugin, stdout);
        else if (*render) {
            r.format = parseSampleFormat(format);
            r.quiet = quiet;
            quillfen::cli::render(bundles, r);
        } else if (*meterCmd) {
            m.quiet = quiet;
            meter(bundles, m, stdout);
        } else if (*levelCmd) {
            l.format = parseSampleFormat(levelFormat);
            l.quiet = quiet;
            level(bundles, l, stdout);
        } else if (*demoCmd) {
            demo(bundles, demoDir, quiet, stdout);
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "qfhost: %s\n", e.what());
        return kExitUsage;
    } catch (const ProcessingError& e) {
        std::fprintf(stderr, "qfhost: %s\n", e.what());
        return kExitProcessing;
    } catch (const quillfen::host::HostError& e) {
        std::fprintf(stderr, "qfhost: %s\n", e.what());
        return kExitProcessing;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qfhost: %s\n", e.what());
        return kExitProcessing;
    }
    std::fflush(stdout);
    return kExitOk;
}
