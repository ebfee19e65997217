// QX_TEST_ID_3ELE_CAP on the Arno card: a sine of the step's frequency
// (u16 at byte 6) on both drivers, in common mode at the peak of its
// common-mode code (45.9 V full scale), then between the leads at the peak
// of its differential code (153 V full scale, half on each driver in
// opposite phase), through the card's AC drive (ac_drive.h). The A and B
// paths read the longitudinal current plus and less the metallic one, each
// corrected by its gain word (byte 8 the metallic, byte 10 the
// longitudinal: 1 + word / 32768) and read finer at high sense gain as in
// the DC steps; every code is an RMS value at k6 and k7 full scale, of the
// drive's frequency read 1.0010928 low by the card's detector and of the
// rest of the signal (the foreign AC currents) 1.0007716 low. Result word
// 2: the A path's RMS in the differential drive (low half) and in common
// mode (high); word 3: the B path's in common mode, the A path's foreign
// part; word 4: the B path's foreign part, the RMS tip-ring voltage of the
// differential drive (153 V full scale). The RMS values hold the foreign
// part with the drive's. With the relays off the line (the test-out bus,
// a Mosk line cut off) the card reads its own paths, which carry nothing.
#include <cmath>

#include "../steps.h"
#include "../steps/codes.h"
#include "ac_drive.h"
#include "arno_card.h"
#include "dc_drive.h"

namespace devsim {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kDriveDetector = 1.0010928215285841;
constexpr double kForeignDetector = 1.0007716;

// The A and B paths' readings of the lead currents, as fractions of full
// scale.
struct Paths {
    Complex a, b;
};
Paths PathsOf(const StepCall &call, Complex tip, Complex ring) {
    const ArnoScales sc = ArnoCardScales();
    const ArnoSenseRatios ratio = ArnoSenseRatiosOf(call.settings);
    const double metallic = (1.0 + int16_t(Le16(call.args + 8)) / 32768.0) * ratio.metallic;
    const double longitudinal =
        (1.0 + int16_t(Le16(call.args + 10)) / 32768.0) * ratio.longitudinal;
    const Complex im = 0.5 * (tip - ring) * metallic / sc.iMetallic;
    const Complex il = 0.5 * (tip + ring) * longitudinal / sc.iLongitudinal;
    return {il + im, il - im};
}

// The RMS code of a drive reading with the foreign part beside it.
int16_t RmsCode(Complex drive, double foreign) {
    const double d = std::abs(drive) / kSqrt2 / kDriveDetector;
    return ArnoCode(std::sqrt(d * d + foreign * foreign), 1.0);
}

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const double w = 2.0 * kPi * Le16(call.args + 6);
    const double cm = ArnoCommonModeVolts(int16_t(Le16(call.args + 2)));
    const double diff = int16_t(Le16(call.args + 4)) * ArnoScales::kVLoop / 32768.0;
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(12, 0);
    out->durationUs = 2 * SampledUs(Le16(call.args + 14), Le16(call.args + 12));
    if (w <= 0) return;
    const ArnoAcLeads common = ArnoDriveLineAc(m, call.settings, w, cm, cm);
    const ArnoAcLeads across = ArnoDriveLineAc(m, call.settings, w, diff / 2.0, -diff / 2.0);
    const ArnoForeignRms f = ArnoForeignAcCurrents(m, call.settings);
    // The foreign currents' RMS on the paths, the tip's and the ring's
    // taken as they come (at their own frequency, in phase).
    const Paths pf = PathsOf(call, f.tip, f.ring);
    const double fa = std::abs(pf.a) / kForeignDetector, fb = std::abs(pf.b) / kForeignDetector;
    const Paths pc = PathsOf(call, common.tip, common.ring);
    const Paths pd = PathsOf(call, across.tip, across.ring);
    PutI16(out->data, 0, RmsCode(pd.a, fa));
    PutI16(out->data, 2, RmsCode(pc.a, fa));
    PutI16(out->data, 4, RmsCode(pc.b, fb));
    PutI16(out->data, 6, ArnoCode(fa, 1.0));
    PutI16(out->data, 8, ArnoCode(fb, 1.0));
    const double u = std::abs(across.vTip - across.vRing) / kSqrt2 / kDriveDetector;
    PutI16(out->data, 10, ArnoCode(u, ArnoScales::kVLoop));
}

}  // namespace

extern const StepModel kArnoThreeEleCapStep = {QX_TEST_ID_3ELE_CAP, 16, Answer, nullptr};

}  // namespace devsim
