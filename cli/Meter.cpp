// meter: the Pello1_1 read-out of each file, at the end and optionally at
// fixed times while the file plays.
#include <algorithm>
#include <cmath>

#include "AudioFile.h"
#include "Commands.h"
#include "Progress.h"
#include "Render.h"

namespace quillfen::cli {

namespace {

// Pello1_1's parameters: 0 the column header, 1 to 8 the rows of LF .. RI.
constexpr int32_t kHeaderId = 0;
constexpr int32_t kFirstRowId = 1;
constexpr int kMeterChannels = 8;

// Rows are labelled from the file's channel map, or by its channel count.
void printRows(Instance& meter, const ChannelLayout& layout, std::FILE* out) {
    meter.updateDisplay();
    std::fprintf(out, "      %s\n", meter.text(kHeaderId).c_str());
    for (std::size_t c = 0; c < layout.labels.size(); ++c) {
        const int32_t id = kFirstRowId + static_cast<int32_t>(c);
        std::fprintf(out, "  %-4s%s\n", layout.labels[c].c_str(), meter.text(id).c_str());
    }
}

}  // namespace

void meter(Bundles& bundles, const MeterOptions& options, std::FILE* out) {
    if (options.files.empty()) throw UsageError("no file to meter");
    if (options.every < 0.0 || !std::isfinite(options.every)) throw UsageError("--every takes a positive number of seconds");
    if (options.block < 1 || options.block > 65536) throw UsageError("--block " + std::to_string(options.block) + " is outside 1 to 65536");
    const Bundles::Found found = bundles.plugin("Pello1_1");
    // Open every file first: a bad one among them fails before any output.
    std::vector<std::unique_ptr<AudioReader>> readers;
    for (const std::string& file : options.files) {
        readers.push_back(std::make_unique<AudioReader>(file));
        AudioReader& r = *readers.back();
        if (!options.channelList.empty()) r.selectChannels(parseChannelList(options.channelList, r.fileChannels()));
        if (r.channels() > kMeterChannels)
            throw UsageError(r.shownName() + ": " + std::to_string(r.channels()) + " channels; the meter takes at most 8: pick them with --channels, e.g. --channels 1-8");
    }
    warnTruncated(readers);
    for (auto& reader : readers) {
        const double rate = reader->sampleRate();
        auto instance = found.library->create(found.entry->uniqueId, host::makeHostInfo(options.block, rate));
        std::fprintf(out, "%s: %s, %.0f Hz, %.3f s\n", reader->shownName().c_str(), channelCount(reader->channels()).c_str(), rate,
                     static_cast<double>(reader->frames()) / rate);
        const int64_t interval = options.every > 0.0 ? std::max<int64_t>(1, std::llround(options.every * rate)) : 0;
        int64_t nextReadout = interval > 0 ? interval : reader->frames() + 1;
        Progress progress("meter", reader->frames(), options.quiet, 1.0 / rate);
        std::vector<float> interleaved;
        int32_t current = options.block;
        const int ch = reader->channels();
        for (int64_t done = 0; done < reader->frames();) {
            // Blocks end at every read-out time and at the end of the file, so
            // that each read-out covers exactly the samples played so far.
            const int64_t limit = std::min(reader->frames(), nextReadout);
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(options.block, limit - done));
            if (n != current) {
                instance->setHostInfo(host::makeHostInfo(n, rate));
                current = n;
            }
            reader->read(interleaved, n);
            for (int c = 0; c < ch; ++c) {
                float* in = instance->audioIn(static_cast<uint32_t>(c));
                for (int32_t i = 0; i < n; ++i) in[i] = interleaved[static_cast<std::size_t>(i * ch + c)];
            }
            instance->process();
            done += n;
            progress.update(done);
            if (done == nextReadout && done < reader->frames()) {
                progress.finish();
                std::fprintf(out, "  at %.3f s\n", static_cast<double>(done) / rate);
                printRows(*instance, reader->layout(), out);
                nextReadout += interval;
            }
        }
        progress.finish();
        if (interval > 0) std::fprintf(out, "  at the end\n");
        printRows(*instance, reader->layout(), out);
    }
}

}  // namespace quillfen::cli
