// QX_TEST_ID_3ELE_CAP: both leads driven at the step's frequency about the
// centre the device's registers give (calibration_refs.h), each through the
// drive's filter and hold (ac_path.h) behind rFeed + 18 ohms, first with
// the first level's amplitude on both (the common drive), then with the
// second level's split in opposite phase between them (the split drive).
// Six RMS codes through the AC readings' gain with the high-pass filter.
//
// On a line (every use but the calibration's own sequence) the drive goes
// through the test paths into the whole line model, and the line's foreign
// AC sources drive their own currents into the leads at the same time:
//
//   0  the tip lead's current of the split drive: the current that leaves
//      tip for ring and ground. Less the current of half the tip's ground
//      capacitance it is the tip-ring element's, even on a line whose
//      grounds differ (the metallic current, half the leads' difference,
//      would carry a quarter of the grounds' difference as well)
//   1, 2  the tip's and the ring's current of the common drive
//   3, 4  the current the foreign AC sources drive into the tip and the
//      ring lead, which the readings above carry as well: the tests take it
//      off in quadrature (0 on a line without foreign AC)
//   5  the tip-ring voltage of the split drive at the sense points
//
// Currents at the lead scale of the sense gain set (0.1 A full scale, 25
// times finer at 28 dB), through the lead current paths; a foreign source
// at another frequency adds to a reading as power (the window holds whole
// cycles of both at the tests' frequencies), one at the drive's frequency
// in phase with it. A reading whose peaks pass the top code clips to the
// RMS of a full-scale sine.
//
// The calibration's step (within its sequence) measures the board without
// the line behind rFeed + 18 + the connection resistance, its currents at
// the high gain's scale: the metallic current of the split drive (0), the
// tip's and the ring's current of the common drive (1, 2), 0 for 3 and 4,
// and the tip-ring voltage of the split drive (5).
#include "../board_paths.h"
#include "../circuit.h"
#include "../line_circuit.h"
#include "../steps.h"
#include "ac_path.h"
#include "calibration_refs.h"
#include "codes.h"

#include <cmath>

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHighScale = Scales::kIlg / 25.0;
constexpr double kRms = 1.4142135623730951;

struct Drives {
    LeadDrive a, b;
    Complex gain;  // what reaches a driver of a drive code's volts
    int16_t common, split;
};

Drives DrivesOf(const StepCall &call, const LineModel &m, double f) {
    Drives d;
    d.a.driven = d.b.driven = true;
    d.a.rDriver = d.b.rDriver = m.rFeed + kDriverOhms;
    d.a.voltage = d.b.voltage = DriveCentreVolts(m, call.settings);
    d.gain = DriveGain(m, f);
    d.common = int16_t(Le16(call.args + 2));
    d.split = int16_t(Le16(call.args + 4));
    return d;
}

// The response to the common drive, then to the split one, about op.
void Drive(const LineModel &m, Drives d, double f, const OperatingPoint &op, Response *common,
           Response *split) {
    const double w = 2 * kPi * f;
    d.a.voltage = d.b.voltage = DriveVolts(d.common) * d.gain;
    *common = ReadAc(m, SolveAc(m, d.a, d.b, w, op), f, true);
    d.a.voltage = DriveVolts(d.split) * d.gain / 2.0;
    d.b.voltage = -d.a.voltage;
    *split = ReadAc(m, SolveAc(m, d.a, d.b, w, op), f, true);
}

void CalibrationAnswer(const StepCall &call, double f, StepAnswer *out) {
    const LineModel m = BoardOnly(call.model);
    const Drives d = DrivesOf(call, m, f);
    const OperatingPoint op = SolveDc(m, d.a, d.b);
    Response cm, diff;
    Drive(m, d, f, op, &cm, &diff);
    const auto code = [&](SensePath p, Complex peak) {
        bool sat = false;
        return SensedToCode(SensedCode(m, call.settings, p, SenseRange::kHigh,
                                       std::abs(peak) / kRms, kHighScale, false),
                            &sat);
    };
    PutI16(out->data, 0, code(SensePath::kMetallic, 0.5 * (diff.a.current - diff.b.current)));
    PutI16(out->data, 2, code(SensePath::kCurrentA, cm.a.current));
    PutI16(out->data, 4, code(SensePath::kCurrentB, cm.b.current));
    bool sat = false;
    PutI16(out->data, 10,
           ToCode(std::abs(diff.a.voltage - diff.b.voltage) / kRms, ScalesOf(m).vDiff, &sat));
}

// The RMS code of a reading that carries the drive's sine and the foreign
// AC's (peak phasors, in codes); a peak beyond the top code, or none at
// all, clips the reading to a full-scale sine's.
int16_t RmsCode(Complex drive, Complex foreign, bool sameFrequency) {
    if (sameFrequency) {
        drive += foreign;
        foreign = 0.0;
    }
    const double peak = std::abs(drive) + std::abs(foreign);
    if (!(peak <= 32767.0)) {
        return int16_t(std::nearbyint(32767.0 / kRms));
    }
    return int16_t(std::nearbyint(std::sqrt((std::norm(drive) + std::norm(foreign)) / 2)));
}

void LineAnswer(const StepCall &call, double f, StepAnswer *out) {
    const LineModel &m = call.model;
    const Drives d = DrivesOf(call, m, f);
    const OperatingPoint op = SolveDc(m, d.a, d.b, TestPaths(TestLoadBridged(call.settings)));
    Response cm, diff;
    Drive(m, d, f, op, &cm, &diff);
    // The foreign sources' currents, the drivers at AC ground.
    const Response fa = ReadAc(m, ForeignAc(m, d.a, d.b, op), m.acFrequency, true);
    const bool same = HasForeignAc(m) && std::fabs(m.acFrequency - f) < 1e-9;
    const SenseRange range = RangeOf(call.settings);
    const double scale = range == SenseRange::kHigh ? Scales::kIlg / 25.0 : Scales::kIlg;
    const auto perAmpere = [&](SensePath p) {
        return SensedCode(m, call.settings, p, range, 1.0, scale, false);
    };
    const double ia = perAmpere(SensePath::kCurrentA), ib = perAmpere(SensePath::kCurrentB);
    PutI16(out->data, 0, RmsCode(diff.a.current * ia, fa.a.current * ia, same));
    PutI16(out->data, 2, RmsCode(cm.a.current * ia, fa.a.current * ia, same));
    PutI16(out->data, 4, RmsCode(cm.b.current * ib, fa.b.current * ib, same));
    PutI16(out->data, 6, RmsCode(0.0, fa.a.current * ia, false));
    PutI16(out->data, 8, RmsCode(0.0, fa.b.current * ib, false));
    const double perVolt = 32768.0 / ScalesOf(m).vDiff;
    PutI16(out->data, 10,
           RmsCode((diff.a.voltage - diff.b.voltage) * perVolt,
                   (fa.a.voltage - fa.b.voltage) * perVolt, same));
}

void Answer(const StepCall &call, StepAnswer *out) {
    const double f = Le16(call.args + 6);
    const uint16_t t0 = Le16(call.args + 12), t1 = Le16(call.args + 14);
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(12, 0);
    out->durationUs = 2 * SampledUs(t0, t1);
    if (f <= 0) {
        return;
    }
    if (InCalibrationSequence(call.memory)) {
        CalibrationAnswer(call, f, out);
    } else {
        LineAnswer(call, f, out);
    }
}

}  // namespace

extern const StepModel kThreeEleCapStep = {QX_TEST_ID_3ELE_CAP, 16, Answer, nullptr};

}  // namespace devsim
