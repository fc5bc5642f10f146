// Sextant4_6: places the magnitude spectrum of a stereo pair on five speakers
// (LF, RF, C, LS, RS) by the angle between the left and right magnitudes,
// optionally blended with the angle between the left and right frequencies.
#pragma once

#include <cstdint>

#include "CpuVariants.h"
#include "SpectralPlugin.h"
#include "Sextant4_6Description.h"
#include "SpectralTables.h"

namespace quillfen {

class Sextant4_6 : public SpectralPlugin {
public:
    explicit Sextant4_6(plogue::biduleSDK::HostCallback* host);

    bool init() override;
    void parameterChanged(int32_t id) override;
    void processSpectral(float*** freqIn, float*** freqOut, float*** magIn, float*** magOut, int32_t frames,
                         int32_t bins) override;

    using enum sextant4_6::ParamId;
    using enum sextant4_6::FreqModeItem;
    using enum sextant4_6::ModeItem;

    // Single-precision values derived from the parameters at every change,
    // read at every bin. Angles and widths in degrees.
    struct Geometry {
        float W = 0.0f, H = 0.0f;                                          // total image width and its half
        float hc = 0.0f, fw = 0.0f, rw = 0.0f;                             // half centre, front and rear zone widths
        float invHc = 0.0f, invFw = 0.0f, invRw = 0.0f;                    // their reciprocals
        float b1 = 0.0f, b2 = 0.0f, b3 = 0.0f, b4 = 0.0f, b5 = 0.0f;       // zone ends on the image circle
        float aLF = 0.0f, aRF = 0.0f, aC = 0.0f, aLS = 0.0f, aRS = 0.0f;   // speaker azimuths
        float kRC = 0.0f, kCL = 0.0f, kLL = 0.0f, kLR = 0.0f, kRR = 0.0f;  // segment factors: table steps per degree
        float magFreqRatio = 1.0f, freqWeight = 0.0f;
        // Per row of the speaker-gain table (0: no row holds, 1: C alone,
        // 2..6: the five segments): the azimuth its index counts from and
        // its segment factor.
        float rowOrigin[7] = {};
        float rowFactor[7] = {};
    };

private:
    void deriveGeometry();
    void announceRearWidth();
    void processSharedBuffers(float*** freqIn, float*** magIn, float*** magOut);

    // Construction values. The ones the host's first change would otherwise
    // have to set are chosen as the parameter defaults' effect: ratio 1.0
    // (frequencies unused), "HFTC", "Sum"; the geometry is all zero.
    double magFreqRatio = 1.0;     // weight of the magnitude-derived position, 0..1
    double freqWeight = 0.0;       // 1 - magFreqRatio
    int32_t freqMode = 0;          // "Freq. Mode" item
    double totalImageWidth = 0.0;  // degrees
    double centerWidth = 0.0;      // degrees
    double frontWidth = 0.0;       // degrees
    double rearWidth = 0.0;        // derived, degrees; shown as "Rear Width"
    int32_t mode = 0;              // "Mode" item
    double angleLF = 0.0, angleRF = 0.0, angleC = 0.0, angleLS = 0.0, angleRS = 0.0;  // degrees
    Geometry geometry;
    float sinTable[kTableSize] = {};
    float cosTable[kTableSize] = {};
    // The same entries as pairs, cos[i] then sin[i] at 2 i (8-byte aligned),
    // so that one 64-bit gather fetches both gains of a bin.
    alignas(8) float cosSinTable[2 * kTableSize] = {};
    bool announcing = false;  // inside the host call that announces "Rear Width"

    // Copies of the inputs of one chunk of bins, for in-place buffers.
    static constexpr int32_t kSharedChunk = 256;
    float sharedLeft[kSharedChunk] = {};
    float sharedRight[kSharedChunk] = {};
    float sharedLeftFrequency[kSharedChunk] = {};
    float sharedRightFrequency[kSharedChunk] = {};
    const CpuVariant cpuVariant = bestCpuVariant(kCompiledUpTo);  // which build of the bin loops this CPU runs
};

}  // namespace quillfen
