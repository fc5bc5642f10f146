// SPDX-License-Identifier: GPL-3.0-or-later
// Sextant4_6 driven through the built Corvel 4.6 library and our host layer:
// ports, records, list items, the rear width it sends, the worked examples,
// and every output of process against a plain model of the formulas.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Sextant4_6Description.h"
#include "SextantGeometry.h"
#include "SpectralSupport.h"
#include "TestSupport.h"
#include "UpmixRecords.h"

namespace {

using namespace plogue::biduleSDK;
using qftest::atan2Rounded;
using qftest::expectFigure;
using qftest::sameFloat;
using quillfen::host::HostCall;
using quillfen::host::Instance;
using quillfen::host::Library;

// Parameter ids, from the description; most under shorter names.
namespace ids = quillfen::sextant4_6;
using ids::kFreqMode, ids::kCenterWidth, ids::kFrontWidth, ids::kRearWidth, ids::kMode, ids::kVersion;
// The enum is unscoped with an int32_t base, so these names convert without a cast wherever an
// int32_t id is expected, as in the Step table and the loop over the five speaker ids.
enum : int32_t {
    kRatio = ids::kMagFreqRatio,
    kTotalWidth = ids::kTotalImageWidth,
    kAnglesText = ids::kSpeakerAngles,
    kLF = ids::kAngleLF,
    kRF = ids::kAngleRF,
    kC = ids::kAngleC,
    kLS = ids::kAngleLS,
    kRS = ids::kAngleRS,
};
// Output ports.
enum : int { kDomLF, kDomRF, kDomC, kDomLS, kDomRS, kLesLF, kLesRF, kLesC, kLesLS, kLesRS, kPosition, kAzimuth };

// --- Independent model, written from the formulas --------------------------

struct SextantParams {
    // The initial values match the defaults in the parameter records, so a default-constructed
    // SextantParams describes an untouched instance. Reals stay double here because the model
    // narrows each to float exactly once, in its constructor.
    double ratio = 1.0;
    int32_t freqMode = 0;
    double totalWidth = 360.0, centerWidth = 30.0, frontWidth = 60.0;
    int32_t mode = 0;
    double angleLF = 45.0, angleRF = 315.0, angleC = 0.0, angleLS = 120.0, angleRS = 240.0;

    // Reads the values back from the instance rather than from what a test asked for, so the model
    // works with what the host really holds. The rear width is left out because the model derives
    // it from the centre and front widths.
    static SextantParams of(const Instance& in) {
        SextantParams p;
        p.ratio = in.real(kRatio);
        p.freqMode = in.integer(kFreqMode);
        p.totalWidth = in.real(kTotalWidth);
        p.centerWidth = in.real(kCenterWidth);
        p.frontWidth = in.real(kFrontWidth);
        p.mode = in.integer(kMode);
        p.angleLF = in.real(kLF);
        p.angleRF = in.real(kRF);
        p.angleC = in.real(kC);
        p.angleLS = in.real(kLS);
        p.angleRS = in.real(kRS);
        return p;
    }
};

// The index bound chosen for out-of-table products: 0..360, non-finite 360.
int modelIndex(float x) {
    // This test has to come first: NaN fails both comparisons below and would reach the cast,
    // where converting it to int is undefined. It also sends minus infinity to 360 rather than to
    // 0.
    if (std::isnan(x) || std::isinf(x)) return 360;
    if (x <= 0.0f) return 0;
    if (x >= 360.0f) return 360;
    // Truncation, not rounding, picks the entry: 88.098 gives 88 and 44.995 gives 44.
    return static_cast<int>(std::trunc(x));
}

// One bin runs through position, then an image angle, then azimuth, then gains. The comparisons
// are bit for bit, so the order of operations, the brackets and the places where a double is
// narrowed are part of the model. Rewriting an expression into an algebraically equal one can
// change the last bit and fail the tests.
class SextantModel {
public:
    explicit SextantModel(const SextantParams& p) : p_(p) {
        // The angle is rounded to float before it is widened for sin and cos, and the result is
        // rounded again; both roundings show in the table. 361 entries cover the whole range that
        // modelIndex can return.
        for (int i = 0; i <= 360; ++i) {
            float x = float(i) * 0.0175f;
            sinT_[i] = float(std::sin(double(x)));
            cosT_[i] = float(std::cos(double(x)));
        }
        // Computed in double and narrowed afterwards. The defaults give 180 - (15 + 60) = 105. The
        // half circle is shared by half the centre zone, one front zone and one rear zone.
        double rear = 180.0 - (p.centerWidth * 0.5 + p.frontWidth);
        W = float(p.totalWidth);
        H = W * 0.5f;
        hc = float(p.centerWidth) * 0.5f;
        fw = float(p.frontWidth);
        rw = float(rear);
        // Running sums of the zone widths, each built on the previous rounded one. The defaults
        // give ends at 15, 75, 180, 285 and 345, and the second half of the centre zone fills the
        // rest up to 360.
        b1 = hc;
        b2 = b1 + fw;
        b3 = b2 + rw;
        b4 = b3 + rw;
        b5 = b4 + fw;
        aLF = float(p.angleLF);
        aRF = float(p.angleRF);
        aC = float(p.angleC);
        aLS = float(p.angleLS);
        aRS = float(p.angleRS);
        // Table steps per degree, so that each speaker pair spans 90 entries however far apart the
        // two stand. The defaults give 2, 2, 1.2, 0.75 and 1.2. The RF to C pair crosses 0, hence
        // the added 360. Two neighbours at the same angle make the step infinite, but the range
        // tested for that pair in gains is then empty.
        kRC = 90.0f / ((aC + 360.0f) - aRF);
        kCL = 90.0f / (aLF - aC);
        kLL = 90.0f / (aLS - aLF);
        kLR = 90.0f / (aRS - aLS);
        kRR = 90.0f / (aRF - aRS);
        ratio = float(p.ratio);
        // Subtracted in double and then narrowed, which need not equal 1.0f minus the narrowed
        // ratio.
        weight = float(1.0 - p.ratio);
    }

    float position(float l, float r, float fl, float fr) const {
        // For non-negative magnitudes the angle runs from 0 (right only) to a quarter turn (left
        // only). The scale takes 1.5708 to 0.999969, so d stays just below 0.5 and a left-only bin
        // does not quite reach position 1.
        float alpha = atan2Rounded(l, r);
        float d = alpha * 0.6366f - 0.5f;
        // Here the product is formed in double and rounded once, so the result can differ in the
        // last bit from d + 0.5 in float. The ratio and both frequencies have no influence on this
        // path.
        if (p_.freqMode == 4) return float(double(alpha) * 0.6366);
        // This is also the pairing for a mode outside 0 to 4, since no later condition matches
        // such a value.
        float y = fl, x = fr;  // HFTR and HFTS
        if (p_.freqMode == 0 || p_.freqMode == 2) y = fr, x = fl;
        // Undoes or applies the exchange once more for modes 0 and 1 when d is at least 0.5, which
        // takes an angle beyond a quarter turn and so a negative right magnitude. A NaN d compares
        // false and leaves the pair alone.
        if (d >= 0.5f && (p_.freqMode == 0 || p_.freqMode == 1)) std::swap(y, x);
        float beta = atan2Rounded(y, x);
        // For non-negative frequencies q lies within about -0.85 to 0.85, a wider span than that
        // of d. With a small ratio the position can therefore leave 0 to 1: at ratio 0 it runs
        // from about -0.35 to 1.35.
        float q = (beta * 0.6366f - 0.5f) * 1.7f;
        // At ratio 1 the weight is 0 and a finite q adds nothing. A NaN q still comes through,
        // because 0 times NaN is NaN.
        float a = weight * q;
        float b = ratio * d;
        return (a + b) + 0.5f;
    }

    // Piecewise linear map from image angle to speaker azimuth: each zone is stretched so that its
    // ends fall on the neighbouring speakers or on the rear limits. With the defaults g = 73.73
    // lies in the second zone and gives 58.73 * 75 / 60 + 45 = 118.415. A shared end belongs to
    // the lower zone because the tests use <=.
    float azimuth(float g) const {
        // The reciprocal is formed first and then multiplied, because a direct division may round
        // differently. With a centre width of 0 the reciprocal is infinite, and at g = 0 the
        // product is NaN.
        if (g <= b1) return ((aLF - aC) * (1.0f / hc)) * g;
        if (g <= b2) return ((g - hc) * (aLS - aLF)) * (1.0f / fw) + aLF;
        if (g <= b3) return (((g - hc) - fw) * (H - aLS)) * (1.0f / rw) + aLS;
        // The left half ends at azimuth H and the right half starts at 360 - H, so the two meet at
        // 180 only when the total width is 360. At a total width of 200 they are 100 and 260.
        if (g <= b4) return ((aRS - (360.0f - H)) * (g - 180.0f)) * (1.0f / rw) + (360.0f - H);
        if (g <= b5) return (((g - 180.0f) - rw) * (aRF - aRS)) * (1.0f / fw) + aRS;
        // A NaN image angle fails every comparison above, arrives here and stays NaN.
        return ((((g - 180.0f) - rw) - fw) * (360.0f - aRF)) * (1.0f / hc) + aRF;
    }

    // LF, RF, C, LS, RS.
    void gains(float o, float* G) const {
        // Clearing first defines the result when no row below matches, as for a NaN azimuth, which
        // fails each comparison.
        for (int s = 0; s < 5; ++s) G[s] = 0.0f;
        auto set = [G](float lf, float rf, float c, float ls, float rs) {
            // Writes all five gains, so a later matching row replaces an earlier one completely
            // instead of adding to it. That matters when the speakers are out of order and their
            // ranges overlap.
            G[0] = lf, G[1] = rf, G[2] = c, G[3] = ls, G[4] = rs;
        };
        // Two cases give C alone at gain 1: azimuths before C and the last degree before 360.
        // Equal magnitudes with the defaults give 359.98, so the whole sum goes to C.
        if (aC > o || o > 359.0f) set(0, 0, 1, 0, 0);
        // The upper limit of 359 is inclusive here, matching the strict test above, so exactly 359
        // belongs to this row. With the defaults it gives index (359 - 315) * 2 = 88.
        if (aRF <= o && o <= 359.0f) {
            int i = modelIndex((o - aRF) * kRC);
            set(0, cosT_[i], sinT_[i], 0, 0);
        }
        // At o = aC the index is 0, so C gets cos 0 = 1 and LF gets exactly 0. The upper limit is
        // exclusive: at aLF the next row takes over with LF at 1.
        if (aC <= o && o < aLF) {
            int i = modelIndex((o - aC) * kCL);
            set(sinT_[i], 0, cosT_[i], 0, 0);
        }
        // With the defaults an azimuth of 118.415 gives 73.415 * 1.2 = 88.098, index 88, so nearly
        // everything goes to LS and 0.0308 to LF.
        if (aLF <= o && o < aLS) {
            int i = modelIndex((o - aLF) * kLL);
            set(cosT_[i], 0, 0, sinT_[i], 0);
        }
        // Azimuth 180 gives index 60 * 0.75 = 45. The angle 45 * 0.0175 = 0.7875 is slightly more
        // than an eighth of a turn, so LS gets 0.70562 and RS 0.70859 rather than equal gains.
        if (aLS <= o && o < aRS) {
            int i = modelIndex((o - aLS) * kLR);
            set(0, 0, 0, cosT_[i], sinT_[i]);
        }
        // An azimuth of 241.585 gives 1.585 * 1.2 = 1.9, index 1: RS gets 0.99985 and RF 0.0175.
        if (aRS <= o && o < aRF) {
            int i = modelIndex((o - aRS) * kRR);
            set(0, sinT_[i], 0, 0, cosT_[i]);
        }
    }

    // Fills all twelve entries of out, indexed by output port, so out must have room for twelve
    // floats.
    void bin(float l, float r, float fl, float fr, float* out) const {
        float p = position(l, r, fl, fr);
        out[kPosition] = p;
        float g;
        // Position 0.5 maps to image angle 0, and rising positions move up the left half: 0.70481
        // * 360 - 180 = 73.73. Below 0.5 the angle counts up towards 360, so position 0 gives 180.
        // A NaN position takes the else branch and stays NaN.
        if (p >= 0.5f) g = p * W - H;
        else g = p * W + (360.0f - H);
        float o = azimuth(g);
        out[kAzimuth] = o;
        float m;
        // Modes below 1 place the sum of both magnitudes; the others place the larger one. If
        // either magnitude is NaN the comparison is false and l is chosen, so a NaN r alone does
        // not show up in m.
        if (p_.mode < 1) m = l + r;
        else m = l < r ? r : l;
        float G[5];
        gains(o, G);
        for (int s = 0; s < 5; ++s) out[kDomLF + s] = G[s] * m;
        // The lesser outputs are written as 0 and not merely skipped, because the test expects
        // every output to be filled. Only mode 0 exactly returns here; a negative mode sums above
        // and still goes on to the lesser outputs.
        if (p_.mode == 0) {
            for (int s = 0; s < 5; ++s) out[kLesLF + s] = 0.0f;
            return;
        }
        // Across reflects left and right: 118.415 becomes 241.585. The other branch gives the
        // distance from 180, so 118.415 becomes 61.585, and azimuths of 0 to 360 land in 0 to 180.
        float mirrored = p_.mode == 1 ? 360.0f - o : std::fabs(o - 180.0f);
        // The smaller magnitude, written so that an unordered pair again yields l, as it does for
        // m.
        float n = r < l ? r : l;
        gains(mirrored, G);
        for (int s = 0; s < 5; ++s) out[kLesLF + s] = G[s] * n;
    }

private:
    SextantParams p_;
    float sinT_[361], cosT_[361];
    float W, H, hc, fw, rw, b1, b2, b3, b4, b5, aLF, aRF, aC, aLS, aRS, kRC, kCL, kLL, kLR, kRR, ratio, weight;
};

// --- Fixture ----------------------------------------------------------------

class Sextant : public qftest::SpectralSuite<> {
public:
    static std::unique_ptr<Instance> make(int32_t frames = 1, int32_t bins = 8) {
        return create("Sextant4_6", info(frames, bins));
    }
    // Within their own kind, port 0 is left and port 1 is right. The default frequencies differ,
    // but at the default ratio of 1 they carry no weight, so tests of magnitudes alone can leave
    // them out.
    static void setBin(Instance& in, uint32_t f, int k, float l, float r, float fl = 440.0f, float fr = 450.0f) {
        in.magIn(0, f)[k] = l;
        in.magIn(1, f)[k] = r;
        in.freqIn(0, f)[k] = fl;
        in.freqIn(1, f)[k] = fr;
    }
    // Every output of every processed element against the model.
    static void expectModel(Instance& in) {
        // Parameters and inputs are read back at the time of the call, so call this after process
        // and before changing either. A failed ASSERT leaves only this helper; the calling test
        // carries on.
        const SextantModel model(SextantParams::of(in));
        const HostInfo& hi = in.hostInfo();
        float expected[12];
        for (int32_t f = 0; f < hi.frameCount; ++f)
            for (int32_t k = 0; k < hi.binCount; ++k) {
                const float l = in.magIn(0, f)[k], r = in.magIn(1, f)[k];
                const float fl = in.freqIn(0, f)[k], fr = in.freqIn(1, f)[k];
                model.bin(l, r, fl, fr, expected);
                for (int p = 0; p < 12; ++p)
                    ASSERT_TRUE(sameFloat(in.magOut(p, f)[k], expected[p]))
                        << "output " << p << " frame " << f << " bin " << k << ": " << in.magOut(p, f)[k]
                        << " expected " << expected[p] << " (l " << l << " r " << r << " fl " << fl << " fr " << fr
                        << ")";
            }
    }
};

// --- Registry, ports, records -----------------------------------------------

TEST_F(Sextant, RegisteredWithItsTexts) {
    qftest::expectRegistryRow(*library, "Sextant4_6", "Sextant4_6", "Spectral\tMagnitude\tSextant 4.6");
}

TEST_F(Sextant, HostSeesFrequencyThenMagnitudeInputsAndTwelveOutputs) {
    auto in = make();
    EXPECT_EQ(in->inputNames(), (std::vector<std::string>{"L frequency in", "R frequency in", "Left magnitude in",
                                                          "Right magnitude in"}));
    // The last two names, 1 and 2, belong to the position and azimuth ports, indices 10 and 11.
    EXPECT_EQ(in->outputNames(),
              (std::vector<std::string>{"LF dominant out", "RF dominant out", "C dominant out", "LS dominant out",
                                        "RS dominant out", "LF lesser out", "RF lesser out", "C lesser out",
                                        "LS lesser out", "RS lesser out", "1", "2"}));
    EXPECT_EQ(in->count(PortKind::Frequency, false), 2u);
    EXPECT_EQ(in->count(PortKind::Magnitude, false), 2u);
    EXPECT_EQ(in->count(PortKind::Magnitude, true), 12u);
    // The counts are unsigned and cannot cancel out, so one sum of 0 shows that each of these five
    // kinds is absent.
    EXPECT_EQ(in->count(PortKind::Audio, false) + in->count(PortKind::Audio, true) + in->count(PortKind::Midi, false) +
                  in->count(PortKind::Midi, true) + in->count(PortKind::Frequency, true),
              0u);
}

TEST_F(Sextant, ParameterRecordsInRecordOrder) {
    auto in = make();
    using qftest::realRecord;
    qftest::expectParameterRecords(*in,
                                   qftest::records({
                                       {realRecord(1, "Mag/Freq Ratio", 1.0, "Image Portion", 1, 0.0, 1.0)},
                                       qftest::speakerAngleRecords(9),
                                       {qftest::textRecord(8, "Speaker Angles:"), qftest::listRecord(7, "Mode", 3)},
                                       qftest::zoneWidthRecords(4, 5, 6),
                                       {qftest::textRecord(14, "\nVersion:"), qftest::listRecord(2, "Freq. Mode", 5),
                                        realRecord(3, "Total Image Width", 360.0, "degrees", 1, 0.0, 360.0)},
                                   }));
}

TEST_F(Sextant, ListItems) {
    auto in = make();
    // An item's place in the list is the integer stored for it, so HFTC is 0 and Disabled is 4.
    // The model's mode tests rely on this order.
    EXPECT_EQ(in->parameter(kFreqMode).items, (std::vector<std::string>{"HFTC", "HFTS", "HFTL", "HFTR", "Disabled"}));
    EXPECT_EQ(in->parameter(kMode).items, (std::vector<std::string>{"Sum", "Across", "Diagonal"}));
    qftest::expectNoListItems(*in, {-1, 0, 1, 3, 6, 8, 14, 15});
}

// --- Host calls -----------------------------------------------------------------

TEST_F(Sextant, InitWritesTheVersionAndDisablesRearWidth) {
    qftest::BareHost bare(*library, "Sextant4_6", info(1, 4));
    qftest::expectVersionThenDisabled(bare.calls(), kVersion, kRearWidth);
}

// Every change reads only its own parameter (ids 6, 8, 14 nothing), then
// sends the derived rear width 180 - (centre / 2 + front).
TEST_F(Sextant, EveryChangeSendsTheDerivedRearWidth) {
    auto in = make();
    // 180 - (30 / 2 + 60) = 105, with the default centre and front widths.
    EXPECT_EQ(in->real(kRearWidth), 105.0) << "the record's default 90 is replaced at set-up";
    EXPECT_FALSE(in->enabled(kRearWidth));
    struct Step {
        const char* what;
        void (*change)(Instance&);
        int32_t readOpcode;  // -1: nothing read
        int32_t readId;
        double rear;
    };
    // The steps share one instance and build on each other, so their order is part of the expected
    // values. Centre 40 gives 180 - (20 + 60) = 100, front 120 then gives 180 - (20 + 120) = 40,
    // and centre 119 gives 180 - (59.5 + 120) = 0.5, which the remaining steps leave in place.
    const std::vector<Step> steps{
        {"speaker angles text", [](Instance& i) { i.setText(kAnglesText, "x"); }, -1, 0, 105.0},
        {"version text", [](Instance& i) { i.setText(kVersion, "y"); }, -1, 0, 105.0},
        {"rear width itself", [](Instance& i) { i.setReal(kRearWidth, 10.0); }, -1, 0, 105.0},
        {"ratio", [](Instance& i) { i.setReal(kRatio, 0.5); }, GetParamReal, kRatio, 105.0},
        {"freq mode", [](Instance& i) { i.setInt(kFreqMode, 3); }, GetParamInt, kFreqMode, 105.0},
        {"total width", [](Instance& i) { i.setReal(kTotalWidth, 200.0); }, GetParamReal, kTotalWidth, 105.0},
        {"centre width", [](Instance& i) { i.setReal(kCenterWidth, 40.0); }, GetParamReal, kCenterWidth, 100.0},
        {"front width", [](Instance& i) { i.setReal(kFrontWidth, 120.0); }, GetParamReal, kFrontWidth, 40.0},
        {"centre width at its maximum", [](Instance& i) { i.setReal(kCenterWidth, 119.0); }, GetParamReal, kCenterWidth,
         0.5},
        {"mode", [](Instance& i) { i.setInt(kMode, 2); }, GetParamInt, kMode, 0.5},
        {"LF", [](Instance& i) { i.setReal(kLF, 50.0); }, GetParamReal, kLF, 0.5},
        {"RF", [](Instance& i) { i.setReal(kRF, 300.0); }, GetParamReal, kRF, 0.5},
        {"C", [](Instance& i) { i.setReal(kC, 1.0); }, GetParamReal, kC, 0.5},
        {"LS", [](Instance& i) { i.setReal(kLS, 110.0); }, GetParamReal, kLS, 0.5},
        {"RS", [](Instance& i) { i.setReal(kRS, 250.0); }, GetParamReal, kRS, 0.5},
        {"unknown id", [](Instance& i) { i.parameterChanged(0); }, -1, 0, 0.5},
    };
    // Switched on only after set-up, so that the log holds nothing but the calls caused by the
    // steps.
    in->setLogging(true);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(*in);
        const auto log = in->takeLog();
        const std::size_t reads = s.readOpcode >= 0 ? 1 : 0;
        // ASSERT rather than EXPECT, because the lines below index into the log. The exact size
        // also rules out any further read or a second announcement.
        ASSERT_EQ(log.size(), reads + 1);
        if (reads) {
            EXPECT_EQ(log[0].opcode, s.readOpcode);
            EXPECT_EQ(log[0].id, s.readId);
        }
        // Taking the last entry fixes the order as well: the read comes before the announcement.
        EXPECT_EQ(log.back().opcode, SetParamReal);
        EXPECT_EQ(log.back().id, kRearWidth);
        EXPECT_EQ(log.back().real, s.rear);
        // For the step that sets the rear width itself to 10, this shows that the derived 105 has
        // replaced it.
        EXPECT_EQ(in->real(kRearWidth), s.rear);
    }
}

// A width that is not finite counts as 0 in the announced rear width, so the
// announced value is finite and the same every time: a host that reports
// only changed values (NaN always differs) would otherwise report for ever.
TEST_F(Sextant, ANonFiniteWidthIsAnnouncedAsAFiniteRearWidth) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double centre, front, rear;
    };
    // With the non-finite part counted as 0, the results are 180 - (0 + 60) = 120, 180 - (15 + 0)
    // = 165 and 180 - 0 = 180. The last case shows that normal values give 105 again afterwards.
    const Case cases[] = {
        {"centre NaN", nan, 60.0, 120.0},      {"front NaN", 30.0, nan, 165.0},
        {"centre +inf", inf, 60.0, 120.0},     {"front -inf", 30.0, -inf, 165.0},
        {"both non-finite", nan, -inf, 180.0}, {"both finite again", 30.0, 60.0, 105.0},
    };
    auto in = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // After this call the front width is still that of the previous case, so the rear width is
        // checked only once both have been set.
        in->setRealUnchecked(kCenterWidth, c.centre);
        in->setRealUnchecked(kFrontWidth, c.front);
        EXPECT_EQ(in->real(kRearWidth), c.rear);
        in->parameterChanged(kRearWidth);  // the host's report of that value
        EXPECT_EQ(in->real(kRearWidth), c.rear);
    }
}

// A host that answers the announcement with a change report at once gets no
// second announcement from inside the first: one per change it reports.
TEST_F(Sextant, AnEchoOfTheAnnouncementIsNotAnnouncedAgain) {
    auto in = make();
    // Stands in for a host that reports a change from inside the announcement. It counts the
    // announcements and calls back into the instance before the outer call has returned.
    struct Echo {
        Instance* in;
        int announcements = 0;
        static bool answer(void* context, int32_t opcode, int32_t index, void*) {
            auto* self = static_cast<Echo*>(context);
            if (opcode != SetParamReal || index != kRearWidth) return false;
            // Without this limit an instance that announced again from inside would recurse until
            // the stack ran out. With it, the count climbs past 100 and the test fails in the
            // ordinary way.
            if (++self->announcements > 100) return false;  // a loop: stop it here
            self->in->parameterChanged(index);
            return false;
        }
    } echo{in.get()};
    const quillfen::host::AnswerHook hook{&Echo::answer, &echo};
    in->setAnswerHook(&hook);
    in->setReal(kCenterWidth, 40.0);
    in->setReal(kRearWidth, 10.0);
    // The hook and its context are locals of this test, so they are detached before they go out of
    // scope.
    in->setAnswerHook(nullptr);
    // One for each of the two setReal calls above.
    EXPECT_EQ(echo.announcements, 2);
    EXPECT_EQ(in->real(kRearWidth), 100.0);
}

// --- Worked examples (defaults), tolerances from the printed figures ----------

struct Figure {
    int port;
    double value;
    // The number of decimals in the printed figure, which sets the tolerance passed to
    // expectFigure.
    int decimals;  // -1: exact
};

struct Example {
    const char* what;
    float l, r;
    int32_t mode;
    std::vector<Figure> figures;  // every other magnitude output must be exactly 0
};

TEST_F(Sextant, WorkedExamplesWithTheDefaults) {
    // Left only and right only are not mirror images: azimuth 179.994 gives 59.994 * 0.75 =
    // 44.995, truncated to index 44, while exactly 180 gives index 45. The Across and Diagonal
    // figures divide by 1.5 because those modes place the larger magnitude, 1, where Sum places 1
    // + 0.5.
    const std::vector<Example> examples{
        {"l = r = 1, Sum", 1, 1, 0, {{kPosition, 0.4999845, 7}, {kAzimuth, 359.98, 2}, {kDomC, 2.0, -1}}},
        {"l 1 r 0",
         1,
         0,
         0,
         {{kPosition, 0.999969, 6}, {kAzimuth, 179.994, 3}, {kDomLS, 0.71791, 5}, {kDomRS, 0.69614, 5}}},
        {"l 0 r 1", 0, 1, 0, {{kPosition, 0.0, -1}, {kAzimuth, 180.0, -1}, {kDomLS, 0.70562, 5}, {kDomRS, 0.70859, 5}}},
        {"silence", 0, 0, 0, {{kPosition, 0.0, -1}, {kAzimuth, 180.0, -1}}},
        {"l 1 r 0.5, Sum",
         1,
         0.5f,
         0,
         {{kPosition, 0.70481, 5}, {kAzimuth, 118.415, 3}, {kDomLF, 0.046187, 6}, {kDomLS, 1.49929, 5}}},
        {"l 1 r 0.5, Across",
         1,
         0.5f,
         1,
         {{kPosition, 0.70481, 5},
          {kAzimuth, 118.415, 3},
          {kDomLF, 0.046187 / 1.5, 6},
          {kDomLS, 1.49929 / 1.5, 5},
          {kLesRS, 0.49992, 5},
          {kLesRF, 0.00875, 5}}},
        {"l 1 r 0.5, Diagonal",
         1,
         0.5f,
         2,
         {{kPosition, 0.70481, 5},
          {kAzimuth, 118.415, 3},
          {kDomLF, 0.046187 / 1.5, 6},
          {kDomLS, 1.49929 / 1.5, 5},
          {kLesLF, 0.47261, 5},
          {kLesLS, 0.16320, 5}}},
    };
    auto in = make(1, 1);
    for (const Example& e : examples) {
        SCOPED_TRACE(e.what);
        in->setInt(kMode, e.mode);
        setBin(*in, 0, 0, e.l, e.r);
        // Marks the outputs beforehand, so a port that process leaves alone cannot pass with the
        // value of the previous example.
        qftest::prefillOutputs(*in);
        in->process();
        std::vector<bool> checked(12, false);
        for (const Figure& fig : e.figures) {
            const float got = in->magOut(fig.port, 0)[0];
            if (fig.decimals < 0) EXPECT_EQ(got, static_cast<float>(fig.value)) << "output " << fig.port;
            else expectFigure(got, fig.value, fig.decimals, ("output " + std::to_string(fig.port)).c_str());
            checked[fig.port] = true;
        }
        // Covers the ten magnitude ports that the example does not list. Position and azimuth
        // follow them in the port order and are only checked below for having been written.
        for (int p = 0; p < kPosition; ++p)
            if (!checked[p]) {
                EXPECT_EQ(in->magOut(p, 0)[0], 0.0f) << "output " << p;
            }
        for (int p : {kPosition, kAzimuth}) EXPECT_FALSE(qftest::isUnwritten(in->magOut(p, 0)[0]));
    }
}

// The geometry as a plain function of the default parameter values: the
// worked zone ends and segment steps.
TEST(SextantGeometry, DefaultsGiveTheWorkedZoneEndsAndSteps) {
    using quillfen::sextant4_6::geometryFrom, quillfen::sextant4_6::rearWidthDeg;
    const SextantParams d;  // the parameter defaults
    // The initialiser is positional, so its order must match the fields of the argument type:
    // ratio, the three widths, then LF, RF, C, LS and RS.
    const quillfen::sextant4_6::Geometry z = geometryFrom({d.ratio, d.totalWidth, d.centerWidth, d.frontWidth,
                                                           d.angleLF, d.angleRF, d.angleC, d.angleLS, d.angleRS});
    EXPECT_EQ(rearWidthDeg(30.0, 60.0), 105.0);
    EXPECT_EQ(z.rearWidthDeg, 105.0f);
    EXPECT_EQ(z.halfWidthDeg, 180.0f);
    EXPECT_EQ(z.rightStartDeg, 180.0f);
    const float ends[] = {z.centreLeftEndDeg, z.frontLeftEndDeg, z.rearLeftEndDeg, z.rearRightEndDeg,
                          z.frontRightEndDeg};
    // Running sums: 15, 15 + 60, 75 + 105, 180 + 105 and 285 + 60. All are whole numbers that
    // float holds exactly, so EXPECT_EQ is the right comparison.
    const float expectedEnds[] = {15.0f, 75.0f, 180.0f, 285.0f, 345.0f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ends[i], expectedEnds[i]) << "zone " << i;
    // Rows 2 .. 6: RF-C, C-LF, LF-LS, LS-RS, RS-RF.
    const float expectedSteps[] = {2.0f, 2.0f, 1.2f, 0.75f, 1.2f};
    // The table rows start at 2, hence the offset. Each step is 90 divided by the gap between the
    // speakers: 45, 45, 75, 120 and 75 degrees.
    for (int row = 2; row <= 6; ++row) EXPECT_EQ(z.rowStepsPerDeg[row], expectedSteps[row - 2]) << "row " << row;
    // 1 - ratio, which is 0 for the default ratio of 1.
    EXPECT_EQ(z.freqWeight, 0.0f);
}

// The l 1, r 0.5 bin lands in rows 4 (i 88), 6 (i 1) and 4 (i 19): the gains
// are exactly the table entries, cos and sin of i * 0.0175 in single precision.
TEST_F(Sextant, GainsAreTheTableEntries) {
    // Repeats the roundings of the table: the product in float, the function in double, the result
    // in float. Calling the float overloads of sin and cos could give another last bit.
    auto table = [](int i, bool sine) {
        const float x = static_cast<float>(i) * 0.0175f;
        return static_cast<float>(sine ? std::sin(double(x)) : std::cos(double(x)));
    };
    auto in = make(1, 1);
    setBin(*in, 0, 0, 1.0f, 0.5f);
    in->setInt(kMode, 0);
    in->process();
    // (118.415 - 45) * 1.2 = 88.1 picks entry 88, and the factor is the sum 1 + 0.5.
    EXPECT_EQ(in->magOut(kDomLF, 0)[0], table(88, false) * 1.5f);
    EXPECT_EQ(in->magOut(kDomLS, 0)[0], table(88, true) * 1.5f);
    in->setInt(kMode, 1);
    in->process();
    // The mirrored azimuth 360 - 118.415 = 241.585 gives (241.585 - 240) * 1.2 = 1.9, so entry 1.
    // The factor is the smaller magnitude.
    EXPECT_EQ(in->magOut(kLesRS, 0)[0], table(1, false) * 0.5f);
    EXPECT_EQ(in->magOut(kLesRF, 0)[0], table(1, true) * 0.5f);
    in->setInt(kMode, 2);
    in->process();
    // The mirrored azimuth 180 - 118.415 = 61.585 gives (61.585 - 45) * 1.2 = 19.9, so entry 19.
    EXPECT_EQ(in->magOut(kLesLF, 0)[0], table(19, false) * 0.5f);
    EXPECT_EQ(in->magOut(kLesLS, 0)[0], table(19, true) * 0.5f);
}

// Total Image Width 0: left-heavy bins reach azimuth 0 (the C speaker, index
// 0: gain 1 and its neighbour LF 0), right-heavy ones 360 (above 359): C alone.
TEST_F(Sextant, ZeroImageWidthSendsEveryBinToTheCentre) {
    auto in = make(1, 64);
    in->setReal(kTotalWidth, 0.0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> mag(0.0f, 4.0f);
    // The two draws may be evaluated in either order. The checks read the stored inputs back, so
    // they do not depend on which draw became left.
    for (int k = 0; k < 64; ++k) setBin(*in, 0, k, mag(rng), mag(rng));
    qftest::prefillOutputs(*in);
    in->process();
    for (int k = 0; k < 64; ++k) {
        const float l = in->magIn(0, 0)[k], r = in->magIn(1, 0)[k];
        const float o = in->magOut(kAzimuth, 0)[k];
        EXPECT_TRUE(o == 0.0f || o == 360.0f) << o;
        // A position of exactly 0.5 counts as left-heavy, as in the >= test that chooses the half.
        EXPECT_EQ(o == 0.0f, in->magOut(kPosition, 0)[k] >= 0.5f);
        EXPECT_EQ(in->magOut(kDomC, 0)[k], l + r);
        for (int p : {kDomLF, kDomRF, kDomLS, kDomRS, kLesLF, kLesRF, kLesC, kLesLS, kLesRS})
            EXPECT_EQ(in->magOut(p, 0)[k], 0.0f) << "output " << p;
    }
}

// Random magnitudes and frequencies for every bin of every frame; `negative`
// also draws negative magnitudes (they reach the d >= 0.5 branches).
void fillRandom(Instance& in, std::mt19937& rng, bool negative) {
    const HostInfo& hi = in.hostInfo();
    std::uniform_real_distribution<float> mag(negative ? -4.0f : 0.0f, 4.0f);
    std::uniform_real_distribution<float> freq(0.0f, 24000.0f);
    // Four of the sixteen values replace the drawn magnitudes, so about a quarter of the bins have
    // a silent side, equal sides or complete silence, which independent draws would hardly ever
    // produce.
    std::uniform_int_distribution<int> special(0, 15);
    for (int32_t f = 0; f < hi.frameCount; ++f)
        for (int32_t k = 0; k < hi.binCount; ++k) {
            float l = mag(rng), r = mag(rng);
            switch (special(rng)) {
                case 0: l = 0.0f; break;
                case 1: r = 0.0f; break;
                case 2: r = l; break;
                case 3: l = r = 0.0f; break;
                default: break;
            }
            Sextant::setBin(in, f, k, l, r, freq(rng), freq(rng));
        }
}

TEST_F(Sextant, FrequencyInputsChangeNothingAtRatioOne) {
    auto in = make(2, 257);
    std::mt19937 rng(5);
    // Mode 4 is left out of the loop because it takes a different path; it is compared with
    // tolerance at the end of each pass.
    for (int32_t freqMode = 0; freqMode < 4; ++freqMode) {
        in->setInt(kFreqMode, freqMode);
        fillRandom(*in, rng, false);
        in->process();
        std::vector<float> first;
        for (int p = 0; p < 12; ++p)
            for (int f = 0; f < 2; ++f) first.insert(first.end(), in->magOut(p, f), in->magOut(p, f) + 257);
        std::uniform_real_distribution<float> freq(0.0f, 24000.0f);
        for (int f = 0; f < 2; ++f)
            for (int k = 0; k < 257; ++k) in->freqIn(0, f)[k] = freq(rng), in->freqIn(1, f)[k] = freq(rng);
        in->process();
        // Runs through the saved values in the order in which they were appended: port, then
        // frame, then bin. The loops below must keep that nesting.
        std::size_t i = 0;
        for (int p = 0; p < 12; ++p)
            for (int f = 0; f < 2; ++f)
                for (int k = 0; k < 257; ++k, ++i) ASSERT_EQ(qftest::bits(in->magOut(p, f)[k]), qftest::bits(first[i]));

        // "Disabled" forms p from alpha in double: the same up to the last bit
        // of a position in [0.5, 1), 2^-24 (the frequency path rounds d about 0.5).
        std::vector<float> withFrequencies(in->magOut(kPosition, 0), in->magOut(kPosition, 0) + 257);
        in->setInt(kFreqMode, 4);
        in->process();
        for (int k = 0; k < 257; ++k) {
            const float a = withFrequencies[k], b = in->magOut(kPosition, 0)[k];
            EXPECT_LE(std::fabs(a - b), std::ldexp(1.0f, -24)) << k;
        }
    }
}

// For non-negative magnitudes d < 0.5, so HFTC acts as HFTL and HFTS as HFTR.
TEST_F(Sextant, CentreAndSideFrequencyModesAgreeForNonNegativeMagnitudes) {
    auto in = make(1, 513);
    // Below 1, so that the frequencies carry weight 0.7. At ratio 1 all these modes would agree
    // whatever they did with the frequencies.
    in->setReal(kRatio, 0.3);
    std::mt19937 rng(9);
    fillRandom(*in, rng, false);
    // Each pair is a mode that depends on d and the fixed mode it should reduce to. Non-negative
    // magnitudes keep d at or below about 0.49997, so the exchange at 0.5 is not reached.
    for (auto [a, b] : {std::pair{0, 2}, std::pair{1, 3}}) {
        in->setInt(kFreqMode, a);
        in->process();
        std::vector<float> first;
        for (int p = 0; p < 12; ++p) first.insert(first.end(), in->magOut(p, 0), in->magOut(p, 0) + 513);
        in->setInt(kFreqMode, b);
        in->process();
        for (int p = 0; p < 12; ++p)
            for (int k = 0; k < 513; ++k)
                ASSERT_EQ(qftest::bits(in->magOut(p, 0)[k]), qftest::bits(first[p * 513 + k])) << a << " " << b;
    }
}

// --- Bit-exact against the model ------------------------------------------------

TEST_F(Sextant, EveryOutputMatchesTheModelBitForBit) {
    auto in = make(4, 1025);
    // A fixed seed makes each run draw the same sequence, so a trial number from a failure can be
    // reproduced.
    std::mt19937 rng(20261231);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        in->setReal(kRatio, trial % 4 == 0 ? 1.0 : unit(rng));
        // The cycles of 5 and 3 have no common factor, so the 40 trials meet all fifteen pairs of
        // frequency mode and mode.
        in->setInt(kFreqMode, trial % 5);
        in->setInt(kMode, trial % 3);
        in->setReal(kTotalWidth, trial % 7 == 0 ? 360.0 : 360.0 * unit(rng));
        // Even at the upper ends, 119 and 120, the rear width is 180 - (59.5 + 120) = 0.5, so the
        // rear zones never become empty or negative here.
        in->setReal(kCenterWidth, 119.0 * unit(rng));
        in->setReal(kFrontWidth, 120.0 * unit(rng));
        if (trial % 2 == 0) {
            // The usual order C < LF < LS < RS < RF, speakers moved a little.
            in->setReal(kC, 10.0 * unit(rng));
            // The five ranges do not overlap: C below 10, LF 20 to 80, LS 90 to 150, RS 210 to 270
            // and RF 290 to 350. The order therefore holds for any draw.
            in->setReal(kLF, 20.0 + 60.0 * unit(rng));
            in->setReal(kLS, 90.0 + 60.0 * unit(rng));
            in->setReal(kRS, 210.0 + 60.0 * unit(rng));
            in->setReal(kRF, 290.0 + 60.0 * unit(rng));
        } else {
            // Any order: rows overlap or stay empty, the last matching row wins.
            for (int32_t id : {kC, kLF, kLS, kRS, kRF}) in->setReal(id, 360.0 * unit(rng));
        }
        // Negative magnitudes come in trials 3, 7, 11 and so on, which are odd, so they always
        // meet speakers in arbitrary order. Those trials also draw a ratio at random, and trials
        // 11 and 15 bring in the modes that exchange frequencies on d.
        fillRandom(*in, rng, trial % 4 == 3);
        qftest::processWithoutHostCalls(*in);
        expectModel(*in);
    }
}

// Both angles at the edges of atan2 (zeros of both signs, subnormals, the
// largest finite value, infinities, NaN, equal magnitudes, ratios near the
// ends of float's range), every pair of them as magnitudes and, shifted by
// one, as frequencies, in every "Freq. Mode" and "Mode": the outputs are
// those of the library's atan2. 37 bins per frame, so that the last group
// of lanes is a partial one for every vector width.
TEST_F(Sextant, AngleEdgeCasesMatchTheModel) {
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f,
                           -0.0f,
                           std::bit_cast<float>(uint32_t{1}),
                           -std::bit_cast<float>(uint32_t{1}),
                           FLT_MIN,
                           1.0f,
                           -1.0f,
                           0.41421357f,
                           2.4142137f,
                           FLT_MAX,
                           -FLT_MAX,
                           inf,
                           -inf,
                           std::numeric_limits<float>::quiet_NaN()};
    constexpr int kEdges = sizeof(edges) / sizeof(edges[0]);
    constexpr int kBins = 37;
    // Rounded up so that every pair has a bin: 14 * 14 = 196 pairs need 6 frames of 37, or 222
    // bins. The last 26 bins repeat the first pairs.
    const int frames = (kEdges * kEdges + kBins - 1) / kBins;
    auto in = make(frames, kBins);
    // Gives both angles equal weight, so an error in either one can reach the position.
    in->setReal(kRatio, 0.5);
    for (int i = 0; i < frames * kBins; ++i) {
        // The left index changes fastest and the right one moves on every 14 bins, which visits
        // each pair once before wrapping. The left frequency is taken one entry further on and the
        // right one three, both wrapping at the end of the list.
        const int a = i % kEdges, b = (i / kEdges) % kEdges;
        setBin(*in, static_cast<uint32_t>(i / kBins), i % kBins, edges[a], edges[b], edges[(a + 1) % kEdges],
               edges[(b + 3) % kEdges]);
    }
    for (int32_t freqMode = 0; freqMode < 5; ++freqMode)
        for (int32_t mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE("freq mode " + std::to_string(freqMode) + ", mode " + std::to_string(mode));
            in->setInt(kFreqMode, freqMode);
            in->setInt(kMode, mode);
            qftest::prefillOutputs(*in);
            in->process();
            expectModel(*in);
        }
}

// A host processing in place: one output is the very buffer of one input
// (each input with each of a few outputs, the position output among them,
// which the bin loop fills before it reads the frequencies). Every output
// holds the bits that separate buffers give, over two frames longer than
// the plug-in's copy chunk.
TEST_F(Sextant, AnOutputSharingAnInputGivesTheBitsOfSeparateBuffers) {
    constexpr int32_t kFrames = 2, kBins = 300;
    auto in = make(kFrames, kBins);
    // The frequencies must count for an input overwritten too early to show, and mode 2 makes the
    // lesser outputs carry values as well.
    in->setReal(kRatio, 0.5);
    in->setInt(kMode, 2);
    std::mt19937 rng(77);
    fillRandom(*in, rng, true);
    // [port][frame][bin]: frequency L, R, then magnitude L, R.
    std::vector<std::vector<std::vector<float>>> inputs(4, std::vector<std::vector<float>>(kFrames));
    for (uint32_t f = 0; f < kFrames; ++f) {
        inputs[0][f].assign(in->freqIn(0, f), in->freqIn(0, f) + kBins);
        inputs[1][f].assign(in->freqIn(1, f), in->freqIn(1, f) + kBins);
        inputs[2][f].assign(in->magIn(0, f), in->magIn(0, f) + kBins);
        inputs[3][f].assign(in->magIn(1, f), in->magIn(1, f) + kBins);
    }
    // Runs one block with output `shared` on input `source` (-1: none);
    // returns every output, [port][frame][bin] flattened.
    auto run = [&](int source, int shared) {
        // A fresh copy for each run, because a shared output overwrites its input and would spoil
        // the next run.
        auto ins = inputs;
        std::vector<std::vector<std::vector<float>>> outs(12,
                                                          std::vector<std::vector<float>>(kFrames,
                                                                                          std::vector<float>(kBins)));
        // Frame pointers for sixteen ports: entries 0 to 3 are the inputs in the order saved
        // above, and entries 4 to 15 are the outputs.
        std::vector<std::vector<float*>> frames(16, std::vector<float*>(kFrames));
        for (uint32_t f = 0; f < kFrames; ++f) {
            for (int p = 0; p < 4; ++p) frames[p][f] = ins[p][f].data();
            // With shared at -1 no output matches, so the source index of -1 is never used.
            for (int o = 0; o < 12; ++o) frames[4 + o][f] = o == shared ? ins[source][f].data() : outs[o][f].data();
        }
        float** freq[2] = {frames[0].data(), frames[1].data()};
        float** mag[2] = {frames[2].data(), frames[3].data()};
        std::vector<float**> magOut;
        for (int o = 0; o < 12; ++o) magOut.push_back(frames[4 + o].data());
        in->processRaw(nullptr, nullptr, freq, mag, magOut.data());
        std::vector<float> all;
        // Collects through the frame pointers and not from outs, since the shared output lies in
        // the input's buffer.
        for (int o = 0; o < 12; ++o)
            for (uint32_t f = 0; f < kFrames; ++f) all.insert(all.end(), frames[4 + o][f], frames[4 + o][f] + kBins);
        return all;
    };
    for (int32_t freqMode : {0, 2, 4}) {
        in->setInt(kFreqMode, freqMode);
        const std::vector<float> expected = run(-1, -1);
        // The shared outputs are the first and last magnitude ports, then position and azimuth.
        // The int braces give the list a single element type, which the deduction for a range-for
        // needs.
        for (int source = 0; source < 4; ++source)
            for (int shared : {0, 9, int{kPosition}, int{kAzimuth}}) {
                const std::vector<float> got = run(source, shared);
                for (std::size_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(qftest::bits(got[i]), qftest::bits(expected[i]))
                        << "freq mode " << freqMode << ", input " << source << " shared with output " << shared
                        << ": output " << i / (kFrames * kBins) << ", value " << i % (kFrames * kBins);
            }
    }
}

// Item values a careless host may store outside the lists: a "Mode" below 0
// sums the dominant magnitude and mirrors diagonally, one above 2 is
// "Diagonal"; a "Freq. Mode" other than 0..4 pairs the frequencies as "HFTR".
TEST_F(Sextant, ItemValuesOutsideTheListsGiveDefinedOutputs) {
    auto in = make(2, 129);
    in->setReal(kRatio, 0.4);
    std::mt19937 rng(31);
    // In the model these modes fall through its conditions: -1 is below 1 and so sums, but it is
    // neither 0 nor 1, so the mirrored angle is the distance from 180. The values 3 and 9 behave
    // like 2.
    for (auto [freqMode, mode] : {std::pair{7, -1}, std::pair{-2, 3}, std::pair{5, 9}}) {
        SCOPED_TRACE("freq mode " + std::to_string(freqMode) + ", mode " + std::to_string(mode));
        in->setIntUnchecked(kFreqMode, freqMode);
        in->setIntUnchecked(kMode, mode);
        fillRandom(*in, rng, true);
        qftest::prefillOutputs(*in);
        in->process();
        expectModel(*in);
    }
}

// Non-finite inputs pass into the outputs; a bin whose azimuth is not finite
// gets gains of 0 (Center Width 0 and Total Image Width 0 empty the zone
// that a left-heavy bin's image angle 0 falls on).
TEST_F(Sextant, NonFiniteAzimuthGetsZeroGains) {
    auto in = make(1, 8);
    in->setReal(kTotalWidth, 0.0);
    in->setReal(kCenterWidth, 0.0);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float l[8] = {2.0f, 3.0f, nan, 1.0f, inf, 1.0f, 0.5f, -inf};
    const float r[8] = {1.0f, 0.5f, 1.0f, nan, 1.0f, inf, 1.0f, 1.0f};
    for (int32_t mode = 0; mode < 3; ++mode) {
        in->setInt(kMode, mode);
        for (int k = 0; k < 8; ++k) setBin(*in, 0, k, l[k], r[k], 100.0f, nan);
        qftest::prefillOutputs(*in);
        in->process();
        expectModel(*in);
        // The gains are 0 and these magnitudes are finite, so the products are exactly 0. An
        // infinite magnitude would turn 0 into NaN, which is why the check stops at these two
        // bins.
        for (int k : {0, 1}) {  // left-heavy finite bins: azimuth NaN, all ten magnitudes 0
            EXPECT_TRUE(std::isnan(in->magOut(kAzimuth, 0)[k]));
            for (int p = 0; p < kPosition; ++p)
                EXPECT_EQ(in->magOut(p, 0)[k], 0.0f) << "mode " << mode << " output " << p;
        }
        // Bin 2 has a NaN left magnitude, which reaches m in each mode, and a gain of 0 times NaN
        // is still NaN. The lesser ports are exempt because Sum writes plain zeros there.
        for (int p = 0; p < kPosition; ++p) EXPECT_TRUE(std::isnan(in->magOut(p, 0)[2]) || p >= kLesLF);
    }
}

// --- Counts and host information --------------------------------------------------

TEST_F(Sextant, NoFramesOrNoBinsWriteNothing) {
    auto in = make(2, 16);
    for (auto [frames, bins] : {std::pair{0, 16}, std::pair{2, 0}, std::pair{2, -5}, std::pair{0, 0}}) {
        in->setHostInfo(info(frames, bins));
        // The buffers keep their full 2 by 16 size whatever counts are announced, so a stray write
        // would land in them and be counted.
        qftest::SpectralBuffers freq(2, 2, 16), mag(2, 2, 16), out(12, 2, 16);
        for (std::size_t p = 0; p < 2; ++p) freq.fill(p, 1.0f), mag.fill(p, 1.0f);
        in->processRaw(nullptr, nullptr, freq.get(), mag.get(), out.get());
        EXPECT_EQ(out.written(), 0u) << frames << " frames, " << bins << " bins";
    }
}

TEST_F(Sextant, SecondHostInfoReshapesTheNextBlock) {
    auto in = make(1, 1025);
    in->setInt(kMode, 2);
    in->setInt(kFreqMode, 1);
    in->setReal(kRatio, 0.4);
    // The parameters are set before the new host information, so this also shows that they survive
    // it. The block shrinks from 1025 to 19 bins while the frames grow from 1 to 3.
    in->setHostInfo(info(3, 19));
    std::mt19937 rng(2);
    fillRandom(*in, rng, false);
    qftest::prefillOutputs(*in);
    in->process();
    expectModel(*in);

    qftest::SpectralBuffers freq(2, 3, 19), mag(2, 3, 19), out(12, 3, 19);
    for (std::size_t p = 0; p < 2; ++p) freq.fill(p, 1.0f), mag.fill(p, 1.0f);
    in->processRaw(nullptr, nullptr, freq.get(), mag.get(), out.get());
    // 3 frames of 19 bins on 12 ports make 684 values, so no output value was left out; the guards
    // below cover writes outside the buffers.
    EXPECT_EQ(out.written(), 3u * 19u * 12u);
    EXPECT_TRUE(out.guardsIntact());
}

// Before any change: ratio 1, "HFTC", "Sum", and an all-zero geometry, so
// every finite bin reaches azimuth 0, where with all five speakers at 0 only
// the RF-to-C row holds, at index 0: the whole sum goes to RF.
TEST_F(Sextant, BeforeAnyChangeTheOutputsAreDefined) {
    qftest::BareHost bare(*library, "Sextant4_6", info(2, 32));
    qftest::SpectralBuffers freq(2, 2, 32), mag(2, 2, 32), out(12, 2, 32);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> dist(0.0f, 4.0f);
    for (std::size_t p = 0; p < 2; ++p) {
        mag.fill(p, [&](std::size_t, std::size_t) { return dist(rng); });
        freq.fill(p, [&](std::size_t, std::size_t) { return 1000.0f * dist(rng); });
    }
    bare.process(freq.get(), mag.get(), out.get());
    EXPECT_TRUE(out.guardsIntact());
    // Only position is taken from this model, since it depends on the ratio and the frequency mode
    // but not on the geometry. The model's default widths and speaker angles do not describe this
    // state, so azimuth and gains are compared with constants.
    const SextantModel model{SextantParams{}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 32; ++k) {
            const float l = mag.at(0, f, k), r = mag.at(1, f, k);
            EXPECT_EQ(qftest::bits(out.at(kPosition, f, k)),
                      qftest::bits(model.position(l, r, freq.at(0, f, k), freq.at(1, f, k))));
            EXPECT_EQ(out.at(kAzimuth, f, k), 0.0f);
            // Index 0 gives cos 0 = 1 for RF and sin 0 = 0 for C, so the sum arrives unscaled.
            EXPECT_EQ(out.at(kDomRF, f, k), l + r);
            for (int p : {kDomLF, kDomC, kDomLS, kDomRS, kLesLF, kLesRF, kLesC, kLesLS, kLesRS})
                EXPECT_EQ(out.at(p, f, k), 0.0f) << "output " << p;
        }
}

}  // namespace
