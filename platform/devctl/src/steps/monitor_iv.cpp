// QX_TEST_ID_MONITOR_IV: one reading of the line as the device feeds it in
// its line state (feed.h), sampled at 2000 per second: the tip or ring
// voltage at its sense point, the tip-ring voltage, the metallic current
// (half the difference of the lead currents) or the longitudinal one (half
// their sum); DC its value, AC the RMS of the line's foreign AC (an
// unsigned code). The lead voltages and the metallic current go through
// the board's sense paths (board_paths.h); QX_TEST_STATUS_VOUT_OOR beyond
// the range. Its settling and integration samples plus 5 ms.
//
// In a ringing line state the AC readings hold the ringing too (ringing.h),
// read through the AC readings' gain at its frequency (with the high-pass
// filter unless the record's first byte asks for none): the RMS of both.
//
// While the internal test register holds the calibration's drive (word 2
// 0x006E, the low field of word 3 at 1) the device drives tip and ring at
// the codes of words 0 and 1 (of 150 V) behind rFeed + 18 ohms each, into
// the calibration's 2550 ohm tip-ring reference beyond the connection
// resistances (calibration_refs.h).
#include "../board_paths.h"
#include "../circuit.h"
#include "../feed.h"
#include "../ringing.h"
#include "../steps.h"
#include "ac_path.h"
#include "calibration_refs.h"
#include "codes.h"

#include <cmath>

namespace devsim {

namespace {

bool CalibrationDrive(const devstub::LineSettings &s, int16_t *tip, int16_t *ring) {
    const auto it = s.pages.find(0x3E);
    if (it == s.pages.end() || it->second.size() < 4 || it->second[2] != 0x006E ||
        (it->second[3] & 3u) != 1u) {
        return false;
    }
    *tip = int16_t(it->second[0]);
    *ring = int16_t(it->second[1]);
    return true;
}

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const uint16_t meas = Le16(call.args + 2), settle = Le16(call.args + 4);
    const bool ac = Le32(call.args + 8) == QX_TEST_TYPE_AC;
    const uint32_t what = Le32(call.args + 12);
    const Scales sc = ScalesOf(m);

    Response r;
    int16_t tipCode, ringCode;
    if (CalibrationDrive(call.settings, &tipCode, &ringCode)) {
        const double feed = m.rFeed + kDriverOhms;
        const double vt = DriveVolts(tipCode), vr = DriveVolts(ringCode);
        const double i = (vt - vr) / (kCalTipRingOhms + 2 * (m.rConnect + feed));
        r.a = {i, vt - i * feed};
        r.b = {-i, vr + i * feed};
    } else {
        const FeedCircuit feed = SolveFeedCircuit(m, call.settings);
        r = ac ? ForeignAc(m, feed.tip, feed.ring, feed.op) : feed.op.r;
    }
    // An AC value is the RMS of its phasor: of the difference or the sum of
    // the leads' phasors for the derived ones.
    const auto reading = [what](const Response &x) {
        const Complex values[] = {x.a.voltage, x.b.voltage, x.a.voltage - x.b.voltage,
                                  0.5 * (x.a.current - x.b.current),
                                  0.5 * (x.a.current + x.b.current)};
        return what < 5 ? values[what] : Complex(0.0);
    };
    double value = ac ? std::abs(reading(r)) / std::sqrt(2.0) : reading(r).real();
    RingingSignal ringing;
    if (ac && RingingOn(m, call.settings, &ringing)) {
        const bool highPass = call.args[0] == 0;
        const Response rung =
            ReadAc(m, RingingResponse(m, call.settings, ringing), ringing.hz, highPass);
        value = std::hypot(value, std::abs(reading(rung)) / std::sqrt(2.0));
    }

    bool sat = false;
    int16_t code = 0;
    switch (what) {
        case QX_TEST_MEAS_VA:
            code = SensedToCode(SensedCode(m, call.settings, SensePath::kVoltageA,
                                           SenseRange::kNormal, value, sc.vA, !ac),
                                &sat);
            break;
        case QX_TEST_MEAS_VB:
            code = SensedToCode(SensedCode(m, call.settings, SensePath::kVoltageB,
                                           SenseRange::kNormal, value, sc.vB, !ac),
                                &sat);
            break;
        case QX_TEST_MEAS_VAB:
            code = ToCode(value, sc.vDiff, &sat);
            break;
        case QX_TEST_MEAS_IMT:
            code = SensedToCode(SensedCode(m, call.settings, SensePath::kMetallic,
                                           SenseRange::kNormal, value, sc.iImt, !ac),
                                &sat);
            break;
        default:
            code = ToCode(value, Scales::kIlg, &sat);
            break;
    }
    out->status = sat ? QX_TEST_STATUS_VOUT_OOR : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    if (ac) {
        // An unsigned RMS code.
        const double c = std::fabs(double(code));
        const uint16_t u = uint16_t(c > 65535.0 ? 65535.0 : c);
        out->data[0] = uint8_t(u);
        out->data[1] = uint8_t(u >> 8);
    } else {
        PutI16(out->data, 0, code);
    }
    out->durationUs = 5000 + (uint64_t(settle) + meas + 1) * 500;
}

}  // namespace

extern const StepModel kMonitorIvStep = {QX_TEST_ID_MONITOR_IV, 16, Answer, nullptr};

}  // namespace devsim
