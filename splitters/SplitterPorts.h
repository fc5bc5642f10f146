// The port names both magnitude splitters list: the stereo pair in, and names
// for the MIDI and frequency kinds they have no port of.
#pragma once

namespace quillfen::splitters {

inline constexpr const char* kInputs[] = {"L", "R"};
inline constexpr const char* kMidiIn[] = {"Passthrough MIDI in"};
inline constexpr const char* kMidiOut[] = {"Passthrough MIDI out"};
inline constexpr const char* kFreqIn[] = {"Passthrough frequency in"};
inline constexpr const char* kFreqOut[] = {"Passthrough frequency out"};

}  // namespace quillfen::splitters
