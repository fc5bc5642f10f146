// SPDX-License-Identifier: GPL-3.0-or-later
#include "Containers.h"

#include <sndfile.h>

#include "Errors.h"

namespace quillfen::cli {

namespace {

// The order matters. The first entry must stay WAV, since wavContainer() and the fallback by major
// type return it. Where several extensions share a major type, the lookup by major type gives the
// first: ".aiff" rather than ".aif".
const Container kContainers[] = {
    {".wav", SF_FORMAT_WAV, 0, false},
    {".rf64", SF_FORMAT_RF64, 0, false},
    {".aiff", SF_FORMAT_AIFF, 0, false},
    {".aif", SF_FORMAT_AIFF, 0, false},
    {".flac", SF_FORMAT_FLAC, 0, false},
    {".caf", SF_FORMAT_CAF, 0, false},
    {".w64", SF_FORMAT_W64, 0, false},
    {".au", SF_FORMAT_AU, 0, true},
    {".ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {".oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {".opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true},
    // MPEG Layer III by value: older libsndfile headers lack the names, and
    // such a library then fails the check in available().
    {".mp3", 0x230000, 0x0082, false},
};

// Asks libsndfile about a stereo 48 kHz file, with 16-bit PCM standing for the types without a
// fixed codec. The answer is about the type, not about the channels or rate of a particular
// output.
bool available(const Container& c) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = c.major | (c.codec != 0 ? c.codec : SF_FORMAT_PCM_16);
    return sf_format_check(&info) != 0;
}

}  // namespace

const Container& wavContainer() { return kContainers[0]; }

// The match is exact, so the caller must pass lower case with the dot. A known extension that
// libsndfile cannot write gives nullptr, like an unknown one. The pointer is into the static table
// and is not to be freed.
const Container* containerOf(const std::string& extension) {
    for (const Container& c : kContainers)
        if (extension == c.extension) return available(c) ? &c : nullptr;
    return nullptr;
}

// Looks at the table only, without asking whether the installed libsndfile can write the type.
const Container& containerOf(int major) {
    for (const Container& c : kContainers)
        if (c.major == major) return c;
    return kContainers[0];
}

int subtypeFor(const Container& c, SampleFormat format, const std::string& name) {
    if (c.codec != 0) {
        // Any explicit format is refused here, even float, as the codec fixes the coding.
        if (format != SampleFormat::Auto)
            throw UsageError(name + ": --format does not apply to " + c.extension +
                             ", a lossy type with its own coding");
        return c.codec;
    }
    switch (format) {
        case SampleFormat::Auto: return c.major == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
        // Float leaves the switch for the FLAC test below; every other case returns or throws
        // inside it.
        case SampleFormat::Float: break;
        case SampleFormat::Pcm16: return SF_FORMAT_PCM_16;
        case SampleFormat::Pcm24: return SF_FORMAT_PCM_24;
        case SampleFormat::Pcm32:
            if (c.major == SF_FORMAT_FLAC)
                throw UsageError(name + ": FLAC holds at most 24-bit samples; use --format pcm16 or pcm24");
            return SF_FORMAT_PCM_32;
    }
    if (c.major == SF_FORMAT_FLAC)
        throw UsageError(name + ": FLAC holds at most 24-bit samples; use --format pcm16 or pcm24");
    return SF_FORMAT_FLOAT;
}

// Covers what subtypeFor() returns: the four codings named here, or else a lossy type's codec,
// which takes the default.
const char* sampleText(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_16: return "16-bit";
        case SF_FORMAT_PCM_24: return "24-bit";
        case SF_FORMAT_PCM_32: return "32-bit";
        case SF_FORMAT_FLOAT: return "float";
        default: return "lossy";
    }
}

// Expects the sample coding alone. A full libsndfile format with the major type's bits still in it
// matches no case and gives 0.
int bytesPerSample(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

// Auto has no name of its own: it is chosen by leaving the text empty, and "auto" is refused.
SampleFormat parseSampleFormat(const std::string& text) {
    if (text.empty()) return SampleFormat::Auto;
    if (text == "float") return SampleFormat::Float;
    if (text == "pcm16") return SampleFormat::Pcm16;
    if (text == "pcm24") return SampleFormat::Pcm24;
    if (text == "pcm32") return SampleFormat::Pcm32;
    throw UsageError("unknown --format '" + text + "'; use one of " + formatNames());
}

// Written by hand, so a format added to parseSampleFormat() must be added here too.
const char* formatNames() { return "float, pcm16, pcm24, pcm32"; }

// Filtered by available(), so a message offers only extensions that containerOf() accepts.
std::string extensionList() {
    std::string list;
    for (const Container& c : kContainers)
        if (available(c)) list += (list.empty() ? "" : ", ") + std::string(c.extension);
    return list;
}

}  // namespace quillfen::cli
