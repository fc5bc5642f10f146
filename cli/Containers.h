// SPDX-License-Identifier: GPL-3.0-or-later
// The output types qfhost writes, by extension, and the sample formats
// --format offers: which libsndfile major type and sample coding a name and a
// --format give, checked against what the installed libsndfile writes.
#pragma once

#include <string>

namespace quillfen::cli {

// Sample formats offered by --format; Auto is float, 24-bit for FLAC, and
// the codec's own for the lossy types.
enum class SampleFormat { Auto, Float, Pcm16, Pcm24, Pcm32 };
SampleFormat parseSampleFormat(const std::string& text);  // throws UsageError; "" gives Auto
const char* formatNames();                                // "float, pcm16, pcm24, pcm32"

// The output types by extension that the installed libsndfile writes,
// ".wav, .rf64, ..." for messages.
std::string extensionList();

// One output type. `codec` is the fixed sample coding of a lossy type
// (--format does not apply), 0 for the others.
struct Container {
    const char* extension;
    int major;
    int codec;
    // libsndfile writes it to a pipe in a form that reads back whole. It
    // refuses WAV, AIFF, CAF; FLAC and MP3 written to a pipe decode short.
    bool streams;
};

// WAV: the type of a file name without an extension.
const Container& wavContainer();
// By extension (".flac", lower case); nullptr when unknown or not available.
const Container* containerOf(const std::string& extension);
// By libsndfile major type; WAV when none has it.
const Container& containerOf(int major);

// The libsndfile sample coding (SF_FORMAT_PCM_16, ...) of `format` in `c`.
// Throws UsageError, naming the output `name`, when `c` cannot hold it.
int subtypeFor(const Container& c, SampleFormat format, const std::string& name);
// "16-bit", "24-bit", "32-bit", "float" or "lossy", for messages.
const char* sampleText(int subtype);
// Bytes of one sample of a libsndfile sample coding; 0 for a compressed one.
int bytesPerSample(int subtype);

}  // namespace quillfen::cli
