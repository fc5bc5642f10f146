#include "SharedOptions.h"

#include "ChannelLayout.h"

namespace quillfen::cli {

WriteOptions writeOptions(const SharedOptions& options, const std::vector<std::string>& names, double sampleRate,
                          int64_t frames) {
    WriteOptions how;
    how.channels = static_cast<int>(names.size());
    how.sampleRate = sampleRate;
    how.format = options.format;
    how.frames = frames;
    how.names = names;
    how.positions = speakerPositions(names);
    how.noClobber = options.noClobber;
    how.type = options.type;
    how.dither = options.dither;
    return how;
}

}  // namespace quillfen::cli
