// SPDX-License-Identifier: GPL-3.0-or-later
// The image geometry of Sextant4_6: from the parameter values (doubles, as
// the host sends them) to the single-precision values the bin loops read at
// every bin. A position in the stereo image (0 right only .. 1 left only) is
// spread over the total image width around 0 degrees, then warped through a
// centre, a front and a rear zone on each side of the image circle to an
// azimuth between two speakers. Every value the bin loops take from the
// parameters is formed here, once per parameter change; the loops only read.
#pragma once

namespace quillfen::sextant4_6 {

// The parameter values the geometry is derived from. Degrees unless said
// otherwise; azimuths from the front centre towards the left, 0 .. 360.
struct GeometryParameters {
    double magFreqRatio = 0.0;     // weight of the magnitude-derived position, 0 .. 1
    double totalImageWidth = 0.0;  // 0 .. 360
    double centerWidth = 0.0;      // the whole centre zone, both sides, 0 .. 119
    double frontWidth = 0.0;       // one front zone, 0 .. 120
    double angleLF = 0.0, angleRF = 0.0, angleC = 0.0, angleLS = 0.0, angleRS = 0.0;  // speaker azimuths
};

// The rear zone of one side: what half the centre zone and the front zone
// leave of a half circle, in double precision. At the width maxima (119, 120)
// it is still 0.5.
inline double rearWidthDeg(double centerWidth, double frontWidth) { return 180.0 - (centerWidth * 0.5 + frontWidth); }

// The derived values, all single precision. Value is float; the bin loops
// that work in vector lanes hold the same record with each value in every
// lane, which is why every member is a Value (arrays included) and nothing
// else: the record is a plain sequence of Values.
template <class Value>
struct GeometryOf {
    // The image circle.
    Value totalWidthDeg;  // the image width W
    Value halfWidthDeg;   // W / 2: left-heavy positions reach 0 .. W / 2
    Value rightStartDeg;  // 360 - W / 2: right-heavy positions start here and reach 360

    // Zone widths of each side and their reciprocals (per degree).
    Value centreHalfWidthDeg, frontWidthDeg, rearWidthDeg;
    Value inverseCentreHalfWidth, inverseFrontWidth, inverseRearWidth;

    // Where each zone ends on the image circle, going left from 0: centre
    // (left half), front left, rear left (180 up to rounding), rear right,
    // front right (360 - centre half width up to rounding); the right half of
    // the centre zone runs on to 360.
    Value centreLeftEndDeg, frontLeftEndDeg, rearLeftEndDeg, rearRightEndDeg, frontRightEndDeg;

    // The speaker azimuths.
    Value azimuthLFDeg, azimuthRFDeg, azimuthCDeg, azimuthLSDeg, azimuthRSDeg;

    // The azimuths each zone maps onto: the left half of the centre zone
    // runs from 0 at this slope (azimuth degrees per image degree); every
    // other zone spans these azimuth degrees from its first speaker (the
    // rear right zone from rightStartDeg, the right centre half from RF).
    Value centreLeftSlope;
    Value frontLeftSpanDeg, rearLeftSpanDeg, rearRightSpanDeg, frontRightSpanDeg, centreRightSpanDeg;

    // Per row of the speaker-gain table (0: no row holds, 1: C alone, 2 .. 6:
    // the segments RF-C, C-LF, LF-LS, LS-RS, RS-RF): the azimuth its table
    // index counts from, and table steps per degree (a quarter turn, 90
    // steps, over the segment).
    Value rowOriginDeg[7];
    Value rowStepsPerDeg[7];

    // Weights of the magnitude-derived and the frequency-derived positions.
    Value magFreqRatio, freqWeight;
};

using Geometry = GeometryOf<float>;

// The values that follow from the widths and azimuths above: formed once
// here rather than at every bin, the same single-precision operations.
inline Geometry withZoneSpans(Geometry z) {
    z.rightStartDeg = 360.0f - z.halfWidthDeg;
    z.centreLeftSlope = (z.azimuthLFDeg - z.azimuthCDeg) * z.inverseCentreHalfWidth;
    z.frontLeftSpanDeg = z.azimuthLSDeg - z.azimuthLFDeg;
    z.rearLeftSpanDeg = z.halfWidthDeg - z.azimuthLSDeg;
    z.rearRightSpanDeg = z.azimuthRSDeg - z.rightStartDeg;
    z.frontRightSpanDeg = z.azimuthRFDeg - z.azimuthRSDeg;
    z.centreRightSpanDeg = 360.0f - z.azimuthRFDeg;
    return z;
}

// The geometry of the parameter values; every double enters as single
// precision. A width of 0 makes its reciprocal infinite, by design.
inline Geometry geometryFrom(const GeometryParameters& p) {
    Geometry z{};
    z.totalWidthDeg = static_cast<float>(p.totalImageWidth);
    z.halfWidthDeg = z.totalWidthDeg * 0.5f;
    z.centreHalfWidthDeg = static_cast<float>(p.centerWidth) * 0.5f;
    z.frontWidthDeg = static_cast<float>(p.frontWidth);
    z.rearWidthDeg = static_cast<float>(rearWidthDeg(p.centerWidth, p.frontWidth));
    z.inverseCentreHalfWidth = 1.0f / z.centreHalfWidthDeg;
    z.inverseFrontWidth = 1.0f / z.frontWidthDeg;
    z.inverseRearWidth = 1.0f / z.rearWidthDeg;
    z.centreLeftEndDeg = z.centreHalfWidthDeg;
    z.frontLeftEndDeg = z.centreLeftEndDeg + z.frontWidthDeg;
    z.rearLeftEndDeg = z.frontLeftEndDeg + z.rearWidthDeg;
    z.rearRightEndDeg = z.rearLeftEndDeg + z.rearWidthDeg;
    z.frontRightEndDeg = z.rearRightEndDeg + z.frontWidthDeg;
    z.azimuthLFDeg = static_cast<float>(p.angleLF);
    z.azimuthRFDeg = static_cast<float>(p.angleRF);
    z.azimuthCDeg = static_cast<float>(p.angleC);
    z.azimuthLSDeg = static_cast<float>(p.angleLS);
    z.azimuthRSDeg = static_cast<float>(p.angleRS);
    // Each segment from its first speaker over a quarter turn of the table;
    // rows 0 and 1 have none and keep 0 and 0.
    auto segment = [&z](int row, float fromDeg, float spanDeg) {
        z.rowOriginDeg[row] = fromDeg;
        z.rowStepsPerDeg[row] = 90.0f / spanDeg;
    };
    segment(2, z.azimuthRFDeg, (z.azimuthCDeg + 360.0f) - z.azimuthRFDeg);  // RF-C, across 360
    segment(3, z.azimuthCDeg, z.azimuthLFDeg - z.azimuthCDeg);
    segment(4, z.azimuthLFDeg, z.azimuthLSDeg - z.azimuthLFDeg);
    segment(5, z.azimuthLSDeg, z.azimuthRSDeg - z.azimuthLSDeg);
    segment(6, z.azimuthRSDeg, z.azimuthRFDeg - z.azimuthRSDeg);
    z.magFreqRatio = static_cast<float>(p.magFreqRatio);
    z.freqWeight = static_cast<float>(1.0 - p.magFreqRatio);  // the difference in double
    return withZoneSpans(z);
}

// The geometry before the host has sent any value: every width, end and
// azimuth 0 and the reciprocals 0 too (not the infinities of zero widths),
// ratio 1 so that the frequencies are unused.
inline Geometry unsetGeometry() {
    Geometry z{};
    z.magFreqRatio = 1.0f;
    return withZoneSpans(z);
}

}  // namespace quillfen::sextant4_6
