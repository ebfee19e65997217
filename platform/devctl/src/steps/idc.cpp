// QX_TEST_ID_IDC: both leads' drivers at the centre plus the step's drive
// code, behind rFeed + 18 ohms, and the current each puts out, read through
// the board's current sense paths at the device's sense gain (0.1 A full
// scale, 25 times finer at 28 dB gain; the lead's OOR status beyond it).
// The calibration's steps (first byte 1) drive its references instead of
// the line, by their place in the calibration (calibration_refs.h).
#include "../board_paths.h"
#include "../circuit.h"
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"

namespace devsim {

namespace {

// The current a driver at v puts out into a lead whose far end (beyond
// the connection resistance) goes to ground through the given load.
double LeadCurrent(const LineModel &m, double v, double load) {
    return v / (m.rFeed + kDriverOhms + m.rConnect + load);
}

double Parallel(double a, double b) { return a * b / (a + b); }

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const int16_t drive = int16_t(Le16(call.args + 2));
    const double v = DriveCodeVolts(m, call.settings, drive);
    double ia, ib;
    if (call.args[0] == 1) {
        const CalLoad load = NextCalibrationCurrentStep(call.memory);
        const double tip = SenseLeakTip(m), ring = SenseLeakRing(m);
        ia = LeadCurrent(m, v, load == CalLoad::kTipReference ? Parallel(tip, kCalLeadOhms) : tip);
        ib = LeadCurrent(m, v,
                         load == CalLoad::kRingReference ? Parallel(ring, kCalLeadOhms) : ring);
    } else {
        LeadDrive a, b;
        a.driven = b.driven = true;
        a.rDriver = b.rDriver = m.rFeed + kDriverOhms;
        a.voltage = b.voltage = v;
        const Response r = SolveDc(m, a, b).r;
        ia = r.a.current.real();
        ib = r.b.current.real();
    }
    const SenseRange range = RangeOf(call.settings);
    const double scale = range == SenseRange::kHigh ? Scales::kIlg / 25.0 : Scales::kIlg;
    bool satA = false, satB = false;
    const int16_t codeA = SensedToCode(
        SensedCode(m, call.settings, SensePath::kCurrentA, range, ia, scale, true), &satA);
    const int16_t codeB = SensedToCode(
        SensedCode(m, call.settings, SensePath::kCurrentB, range, ib, scale, true), &satB);
    out->status = satA   ? QX_TEST_STATUS_IA_OOR
                  : satB ? QX_TEST_STATUS_IB_OOR
                         : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    PutI16(out->data, 0, codeA);
    PutI16(out->data, 2, codeB);
    out->durationUs = SampledUs(Le16(call.args + 6), Le16(call.args + 4));
}

}  // namespace

extern const StepModel kIdcStep = {QX_TEST_ID_IDC, 8, Answer, nullptr};

}  // namespace devsim
