// The Arno card's calibration path: the references of its test bus, which
// the test-bus relay pattern of board register 0x18 switches onto the
// line's leads in place of the line:
//
//   pattern 2  tip through 2 kohm to ground      (reference input: 0 V)
//   pattern 3  tip through 2 kohm to -29.55 V    (reference input: -29.55 V)
//   pattern 4  tip shorted to ring
//   pattern 5  2555 ohm between tip and ring
//   pattern 6  ring through 2 kohm to ground     (reference input: 0 V)
//   pattern 7  ring through 2 kohm to -29.55 V   (reference input: -29.55 V)
//   0 and 1    nothing
//
// The steps that name the card's reference side (first byte 1: the
// open-circuit reading of the reference input, the drive current, the DC
// loop and the resistance steps) measure the pattern's network; a step of
// the line (first byte 0) measures the line as ever. The calibration's
// first reading of a reference input opens the calibration sequence, which
// the next prepare or conclude ends: while it is open the line is cut off
// the card, so that the steps between the references (at pattern 0) see
// nothing but the card's own paths. The null step holds the lead it names
// at the reference's -29.55 V and answers the drive code that draws no
// current through it. The capacitance step with the line cut off (by the
// sequence or by the relays) measures the card's own EMI capacitances,
// 15 nF from each lead to ground (the built-in topology's elements 7 and
// 8). The references are ideal.
#include <cmath>
#include <complex>

#include "../steps.h"
#include "../steps/calibration_refs.h"
#include "../steps/codes.h"
#include "arno_card.h"
#include "dc_drive.h"
#include "foreign_ac.h"

namespace devsim {

namespace {

constexpr double kReferenceOhms = 2000.0;
constexpr double kNetworkOhms = 2555.0;
constexpr double kShortOhms = 1e-3;
constexpr double kEmiFarads = 15e-9;

// The card's output network (k11 of its own lead's current, k12 of the
// other's) and its sense paths' high-gain ratios (topology elements 0 to 4).
constexpr double kBridge = 5022.8125 / 16.666666666666668;
constexpr double kOwn = kBridge * 0.25 + 35.0;
constexpr double kOther = 35.0 - kBridge * 0.25;
constexpr double kMetallicHigh = (3010.0 + 75000.0) / 3010.0;
constexpr double kLongitudinalHigh = (6040.0 + 150000.0) / 6040.0;
// The capacitance step's detector reads 1.0010928 low.
constexpr double kCapDetector = 1.0010928;

bool ReferencePattern(int pattern) { return pattern >= 2 && pattern <= 7; }

bool SequenceOpen(const StepMemory &memory) { return InCalibrationSequence(memory); }

// The network the pattern puts on the leads, as a line of the card's
// batteries and nothing else.
LineModel Network(const LineModel &m, int pattern) {
    LineModel n = BoardOnly(m);
    switch (pattern) {
        case 2:
            n.rTipGround = kReferenceOhms;
            break;
        case 6:
            n.rRingGround = kReferenceOhms;
            break;
        case 3:
            n.vDcTip = kCalReferenceVolts;
            n.rSourceTip = kReferenceOhms;
            break;
        case 7:
            n.vDcRing = kCalReferenceVolts;
            n.rSourceRing = kReferenceOhms;
            break;
        case 4:
            n.rTipRing = kShortOhms;
            break;
        case 5:
            n.rTipRing = kNetworkOhms;
            break;
        default:
            break;
    }
    return n;
}

// The card's model of the step for the line (not the calibration path's).
void AnswerOnLine(const StepCall &call, uint32_t step, StepAnswer *out) {
    const StepModel *m = FindArnoLineStep(step);
    if (m != nullptr && m->answer != nullptr) {
        m->answer(call, out);
        return;
    }
    out->data.assign(16, 0);
    out->durationUs = 20000;
}

// The step on the pattern's network: the card's own model of the step with
// the network in place of the line, its relays connecting it.
void AnswerOnNetwork(const StepCall &call, uint32_t step, size_t argBytes, StepAnswer *out) {
    const int pattern = ArnoTestBusPattern();
    const LineModel network = Network(call.model, pattern);
    devstub::LineSettings s = call.settings;
    s.relayState = QX_RELAY_NORMAL;
    uint8_t args[16] = {};
    for (size_t i = 0; i < argBytes && i < sizeof args; ++i) args[i] = call.args[i];
    args[0] = 0;  // the network stands where the line would
    StepCall onNetwork{args, network, s, call.memory, call.nowUs, call.keyed};
    AnswerOnLine(onNetwork, step, out);
}

// Steps with a first byte that names the reference side.
template <uint32_t kStep, size_t kArgBytes>
void ReferenceSideAnswer(const StepCall &call, StepAnswer *out) {
    if (call.args[0] != 1 && !SequenceOpen(call.memory)) {
        AnswerOnLine(call, kStep, out);
        return;
    }
    AnswerOnNetwork(call, kStep, kArgBytes, out);
}

// QX_TEST_ID_OPEN_VDC {first byte, spare, u16 integration, u16 settling,
// two spare, u32 lead}: the reference input of the lead, in codes of the
// card's lead scales (k14 tip, k15 ring).
void OpenVdcAnswer(const StepCall &call, StepAnswer *out) {
    if (call.args[0] != 1) {
        AnswerOnLine(call, QX_TEST_ID_OPEN_VDC, out);
        return;
    }
    const int pattern = ArnoTestBusPattern();
    if (ReferencePattern(pattern)) ++call.memory.calVoltageReadings;
    const bool tip = Le32(call.args + 8) == QX_TEST_TIP;
    const double volts = (tip && pattern == 3) || (!tip && pattern == 7) ? kCalReferenceVolts : 0.0;
    out->data.assign(8, 0);
    PutI16(out->data, 0, ArnoCode(volts, tip ? ArnoLeadScales::kTip : ArnoLeadScales::kRing));
    out->status = QX_TEST_STATUS_SUCCESS;
    out->durationUs = SampledUs(Le16(call.args + 2), Le16(call.args + 4));
}

// QX_TEST_ID_NULL_IGND {i16 start code, i16 offset, u32 lead, u16 time}:
// the common-mode drive code (45.9 V full scale) at which the lead named,
// held at the reference, draws no current. A line-circuit fault
// (`nullfail`) keeps the first null steps after a prepare from
// converging: each stops halfway from its start code.
void NullIgndAnswer(const StepCall &call, StepAnswer *out) {
    const int16_t start = int16_t(Le16(call.args));
    const bool tip = Le32(call.args + 4) == QX_TEST_TIP;
    const int pattern = ArnoTestBusPattern();
    const bool held = (tip && pattern == 3) || (!tip && pattern == 7);
    out->data.assign(8, 0);
    out->durationUs = SampledUs(0, Le16(call.args + 8));
    if (!held) {
        // No reference on the lead: no drive nulls its current.
        out->status = QX_TEST_STATUS_NO_CONVERGENCE;
        PutI16(out->data, 0, start);
        return;
    }
    const double null = std::nearbyint((kCalReferenceVolts - ArnoDriveCentre(call.model)) *
                                       32768.0 / ArnoScales::kCommonMode);
    if (call.memory.calCurrentSteps++ < call.model.nullFailures) {
        out->status = QX_TEST_STATUS_NO_CONVERGENCE;
        PutI16(out->data, 0, int16_t(std::trunc(start + (null - start) * 0.5)));
        return;
    }
    out->status = QX_TEST_STATUS_SUCCESS;
    PutI16(out->data, 0, int16_t(null));
}

// QX_TEST_ID_3ELE_CAP {u8, spare, i16 common-mode code, i16 differential
// code, u16 frequency, i16 metallic gain, i16 longitudinal gain, u16
// integration, u16 settling} with the line cut off: the card's own EMI
// capacitances. Both leads driven at the common-mode level give the A
// path's and the B path's RMS codes (m1 in word 2's high half, m2 in word
// 3's low half) and their in-phase parts (m3, m4); the leads driven apart
// by the differential level give the A path's (m0) and the tip-ring
// voltage's (m5, 153 V full scale). The gain words and the sense gain
// apply as in the AC current step.
void OwnCapacitanceAnswer(const StepCall &call, StepAnswer *out) {
    const double cm = int16_t(Le16(call.args + 2)) * ArnoScales::kCommonMode / 32768.0;
    const double diff = int16_t(Le16(call.args + 4)) * 76.5 / 32768.0;
    const double w = 2.0 * M_PI * Le16(call.args + 6);
    const double metallicGain = 1.0 + int16_t(Le16(call.args + 8)) / 32768.0;
    const double longitudinalGain = 1.0 + int16_t(Le16(call.args + 10)) / 32768.0;
    const ArnoScales sc = ArnoCardScales();
    const double hgM = (call.settings.senseGain & 1u) != 0 ? kMetallicHigh : 1.0;
    const double hgL = (call.settings.senseGain & 2u) != 0 ? kLongitudinalHigh : 1.0;
    using C = std::complex<double>;
    const C y(0.0, w * kEmiFarads);
    // Each lead's current from its driver through the output network into
    // its capacitance: e = (1/y + own) i + other j.
    const auto currents = [&](C et, C er, C *t, C *r) {
        const C a = 1.0 / y + kOwn, b = kOther;
        const C det = a * a - b * b;
        *t = (et * a - er * b) / det;
        *r = (er * a - et * b) / det;
    };
    const auto paths = [&](C t, C r, C *pa, C *pb) {
        const C metallic = (t - r) * 0.5 * (32768.0 / sc.iMetallic) * hgM * metallicGain;
        const C longitudinal =
            (t + r) * 0.5 * (32768.0 / sc.iLongitudinal) * hgL * longitudinalGain;
        *pa = (longitudinal + metallic) / (std::sqrt(2.0) * kCapDetector);
        *pb = (longitudinal - metallic) / (std::sqrt(2.0) * kCapDetector);
    };
    const auto code = [](double v) {
        return int16_t(std::fabs(v) > 32767.0 ? (v > 0 ? 32767 : -32767) : std::nearbyint(v));
    };
    C t, r, a, b;
    currents(cm, cm, &t, &r);
    paths(t, r, &a, &b);
    const int16_t m1 = code(std::abs(a)), m2 = code(std::abs(b));
    const int16_t m3 = code(std::fabs(a.real())), m4 = code(std::fabs(b.real()));
    currents(diff, -diff, &t, &r);
    C a0, b0;
    paths(t, r, &a0, &b0);
    const C vt = C(diff) - kOwn * t - kOther * r, vr = C(-diff) - kOther * t - kOwn * r;
    const int16_t m0 = code(std::abs(a0));
    const int16_t m5 = code(std::abs(vt - vr) / std::sqrt(2.0) * 32768.0 / ArnoScales::kVLoop);
    out->data.assign(16, 0);
    PutI16(out->data, 0, m0);
    PutI16(out->data, 2, m1);
    PutI16(out->data, 4, m2);
    PutI16(out->data, 6, m3);
    PutI16(out->data, 8, m4);
    PutI16(out->data, 10, m5);
    out->status = QX_TEST_STATUS_SUCCESS;
    out->durationUs = 2 * SampledUs(Le16(call.args + 14), Le16(call.args + 12));
}

void CapacitanceAnswer(const StepCall &call, StepAnswer *out) {
    if (SequenceOpen(call.memory) || call.settings.relayState != QX_RELAY_NORMAL) {
        OwnCapacitanceAnswer(call, out);
        return;
    }
    AnswerOnLine(call, QX_TEST_ID_3ELE_CAP, out);
}

const StepModel kCalibrationSteps[] = {
    {QX_TEST_ID_OPEN_VDC, 12, OpenVdcAnswer, nullptr},
    {QX_TEST_ID_NULL_IGND, 10, NullIgndAnswer, nullptr},
    {QX_TEST_ID_IDC, 8, ReferenceSideAnswer<QX_TEST_ID_IDC, 8>, nullptr},
    {QX_TEST_ID_DC_RLOOP, 8, ReferenceSideAnswer<QX_TEST_ID_DC_RLOOP, 8>, nullptr},
    {QX_TEST_ID_3ELE_RES, 10, ReferenceSideAnswer<QX_TEST_ID_3ELE_RES, 10>, nullptr},
    {QX_TEST_ID_3ELE_CAP, 16, CapacitanceAnswer, nullptr},
};

}  // namespace

const StepModel *ArnoCalibrationStep(const Line &line, uint32_t step) {
    const bool lineOff = line.settings.relayState != QX_RELAY_NORMAL;
    const bool open = SequenceOpen(line.memory);
    for (const StepModel &m : kCalibrationSteps) {
        if (m.step != step) continue;
        if (step == QX_TEST_ID_NULL_IGND || open) return &m;
        if (step == QX_TEST_ID_3ELE_CAP) return lineOff ? &m : nullptr;
        return ReferencePattern(ArnoTestBusPattern()) ? &m : nullptr;
    }
    return nullptr;
}

}  // namespace devsim
