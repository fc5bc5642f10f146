// SPDX-License-Identifier: GPL-3.0-or-later
#include "Streams.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "ChannelLists.h"

namespace quillfen::cli {

void matchRates(const std::vector<std::unique_ptr<AudioReader>>& readers, const ReadOptions& how) {
    if (readers.empty()) return;
    const AudioReader& first = *readers.front();
    const double rate = how.rate > 0.0 ? how.rate : first.fileRate();
    const auto hz = [](double r) { return std::to_string(static_cast<long long>(r)) + " Hz"; };
    for (const auto& r : readers) {
        // The rates are compared exactly, while the message shows them cut to whole hertz.
        if (r->fileRate() != rate && !how.resample)
            throw ProcessingError(r->shownName() + ": sample rate " + hz(r->fileRate()) + " differs from " +
                                  first.shownName() + " (" + hz(rate) +
                                  "); give --resample to convert it, or --rate HZ to convert all");
        r->resampleTo(rate);
    }
}

// The order matters: the readers are brought to one rate before rate and length are taken from
// them, and the channel list is parsed last because it needs the total number of channels.
InputSet::InputSet(const std::vector<std::string>& paths, const std::string& channelList, const ReadOptions& how) {
    if (paths.empty()) throw UsageError("no input file");
    for (const std::string& path : paths) readers_.push_back(std::make_unique<AudioReader>(path, how));
    matchRates(readers_, how);
    // After matchRates the first reader's rate stands for all of them.
    sampleRate_ = readers_.front()->sampleRate();
    for (const auto& r : readers_) {
        all_ += r->channels();
        frames_ = std::max(frames_, r->frames());
    }
    if (!channelList.empty()) picks_ = parseChannelList(channelList, all_);
}

// With a channel list, everything is read first and the picked channels are copied out, so each
// file advances by count frames even if none of its channels is wanted. Picks of 3 and 0 from two
// stereo files give the second file's right channel, then the first file's left.
void InputSet::read(Planar& planar, int64_t count) {
    if (!picks_.empty()) {
        readAll(everything_, count);
        planar.resize(picks_.size());
        for (std::size_t c = 0; c < picks_.size(); ++c) planar[c] = everything_[static_cast<std::size_t>(picks_[c])];
        return;
    }
    readAll(planar, count);
}

void InputSet::readAll(Planar& planar, int64_t count) {
    planar.resize(static_cast<std::size_t>(all_));
    // The set's index of the current file's first channel: a stereo file followed by a mono one
    // puts the mono channel at 2.
    int base = 0;
    for (auto& reader : readers_) {
        const int ch = reader->channels();
        reader->read(interleaved_, count);
        for (int c = 0; c < ch; ++c) {
            std::vector<float>& out = planar[static_cast<std::size_t>(base + c)];
            out.resize(static_cast<std::size_t>(count));
            deinterleave(interleaved_.data(), ch, count, c, out.data());
        }
        base += ch;
    }
}

void InputSet::rewind() {
    for (auto& reader : readers_) reader->rewind();
}

std::vector<std::string> splitNames(const std::string& path, const std::vector<std::string>& portNames) {
    const std::filesystem::path p(path);
    // A name without an extension gets .wav.
    const std::string ext = p.has_extension() ? p.extension().string() : std::string(".wav");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < portNames.size(); ++i) {
        std::string tag;
        // Each byte that is not a letter or digit becomes an underscore, so a port name cannot add
        // a directory: "L/R" gives "L_R". The cast is needed because isalnum is undefined for
        // negative char values.
        for (char c : portNames[i]) tag.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
        // A port without a name is numbered from 1 by its place.
        if (tag.empty()) tag = std::to_string(i + 1);
        out.push_back((p.parent_path() / (p.stem().string() + "-" + tag + ext)).string());
    }
    return out;
}

OutputSet::OutputSet(const std::vector<OutputTarget>& targets, const WriteOptions& how, bool split)
    : channels_(how.channels) {
    if (split) {
        // Checked before the loop, which takes one target per channel by index.
        if (static_cast<int>(targets.size()) != channels_)
            throw UsageError("--split writes " + std::to_string(channels_) + (channels_ == 1 ? " file" : " files") +
                             "; give one -o or " + std::to_string(channels_));
        for (int c = 0; c < channels_; ++c) {
            // Each mono writer gets the shared options narrowed to its own channel. Names and
            // positions may be shorter than the channel count; what is missing becomes an empty
            // name or position 0.
            WriteOptions one = how;
            one.channels = 1;
            one.firstChannel = how.firstChannel + c;
            one.names.assign(1, c < static_cast<int>(how.names.size()) ? how.names[static_cast<std::size_t>(c)]
                                                                       : std::string());
            one.positions.assign(1, c < static_cast<int>(how.positions.size())
                                        ? how.positions[static_cast<std::size_t>(c)]
                                        : 0);
            writers_.push_back(std::make_unique<AudioWriter>(targets[static_cast<std::size_t>(c)], one));
        }
    } else {
        if (targets.size() != 1) throw UsageError("give one -o file (or --split for one file per output)");
        writers_.push_back(std::make_unique<AudioWriter>(targets.front(), how));
    }
}

void OutputSet::reportOvers() const {
    for (const auto& writer : writers_) writer->reportOvers();
}

// Passes on pointers without copying samples; each channel must hold at least count of them.
void OutputSet::write(const Planar& planar, int64_t count) {
    std::vector<const float*> channels;
    for (const auto& c : planar) channels.push_back(c.data());
    write(channels, count);
}

void OutputSet::write(const std::vector<const float*>& channels, int64_t count) {
    if (count <= 0) return;
    // A split with a single channel also comes this way, where interleaving amounts to a plain
    // copy.
    if (writers_.size() == 1) {
        interleaved_.resize(static_cast<std::size_t>(count * channels_));
        interleave(channels, count, interleaved_.data());
        writers_.front()->write(interleaved_.data(), count);
    } else {
        // One channel's samples already are the frames of a mono file, so they go to their writer
        // as they stand.
        for (int c = 0; c < channels_; ++c)
            writers_[static_cast<std::size_t>(c)]->write(channels[static_cast<std::size_t>(c)], count);
    }
}

// Reaches only the first writer, so callers check interleaved() beforehand.
void OutputSet::writeInterleaved(const float* frames, int64_t count) { writers_.front()->write(frames, count); }

void OutputSet::writeInterleaved(const float* frames, int64_t count, const float* peaks, const int64_t* overs) {
    writers_.front()->write(frames, count, peaks, overs);
}

void OutputSet::commit() {
    // Files are committed in channel order; an exception from one leaves those after it
    // uncommitted.
    for (auto& writer : writers_) writer->commit();
}

}  // namespace quillfen::cli
