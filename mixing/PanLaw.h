// SPDX-License-Identifier: GPL-3.0-or-later
// The constant-power pan law of the five-speaker ring (LF, RF, C, LS, RS):
// a pan position feeds the two speakers of the pair it lies between with
// gains cos t and sin t of its place t within the pair. Plain values in and
// out, so that tests and benches call it without a plug-in.
#pragma once

#include <array>
#include <optional>

namespace quillfen::mixing {

// Speaker azimuths in degrees, as the speaker-angle controls give them
// (0..360, counter-clockwise from the front).
struct SpeakerAzimuths {
    double lf = 0.0, rf = 0.0, c = 0.0, ls = 0.0, rs = 0.0;
};

// Linear gains in output order LF, RF, C, LS, RS.
using SpeakerGains = std::array<float, 5>;

// The gains for a pan of `panDegrees` (-180..180, negative to the left). The
// pairs are tested in the order RF-C (no upper bound), C-LF, LF-LS, LS-RS,
// RS-RF; every match sets all five gains (the matching pair's cos t and sin t,
// the other three 0), so the last match wins. No value when the pan lies in
// no pair: the caller keeps the gains it had. Single precision, but every
// operation with one of the law's odd constants is done in double and rounded
// to single; the results are fixed bit for bit. [audio thread] No allocation.
std::optional<SpeakerGains> speakerGains(double panDegrees, const SpeakerAzimuths& azimuthsDegrees);

}  // namespace quillfen::mixing
