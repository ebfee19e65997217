// The calibration test: the line circuit's measurement paths measured on
// the board's test bus, one reference at a time as the test-bus relay
// patterns switch them in, and written into the caller's record in place.
// FULL mode measures every field: the voltage paths' offsets and gains
// against 0 V and the -29.55 V reference, the access switch on a short,
// the current offsets, the null codes that put each lead at the
// reference, the current matrix from the 2 kohm references to ground, the
// differential, common-mode and A-B voltage paths from the 2555 ohm
// network and the open test bus, the differential current path, the EMI
// capacitances and the high-gain offsets. EMI mode measures only the EMI
// capacitances. Single precision unless an expression is marked double.
#include <cstring>

#include "conclude_status.h"
#include "engine.h"

namespace arno {

namespace {

// A state names the step whose completion the handler waits for. The numbers do not give the run
// order: FULL mode goes from kLoopMinus to kCapGain, and EMI mode joins it there after
// kEmiPrepared and kEmiLoopRead.
enum State : uint32_t {
    kPrepared = 0,
    kTipOffset = 1,
    kRingOffset = 2,
    kTipGain = 3,
    kRingGain = 4,
    kShortPlus = 5,
    kShortMinus = 6,
    kLoopRead = 7,
    kCurrentOffsets = 8,
    kTipNull = 9,
    kTipNullAgain = 10,
    kRingNull = 11,
    kRingNullAgain = 12,
    kTipReference = 13,
    kRingReference = 14,
    kNetworkFirst = 15,
    kNetworkSecond = 16,
    kTipToGround = 17,
    kOpenFirst = 18,
    kOpenSecond = 19,
    kLoopPlus = 20,
    kEmiPrepared = 21,
    kLoopMinus = 22,
    kEmiLoopRead = 23,
    kCapGain = 24,
    kCapMeasured = 25,
    kHighGainOffsets = 26,
    kNormalGain = 27,
    kConcluded = 28
};

// The reference the gain and current-matrix computations take as known.
constexpr double kReferenceVolts = -29.55;
// Volts to common-mode, differential and A-B codes; battery codes to volts.
constexpr double kCommonModeCodes = 713.8997821350763;     // 32768 / 45.9
// This full scale is half the A-B one, so a voltage coded with it stands for twice that voltage
// between the leads: 20 V gives about 8567, which kAbCodes gives for 40 V.
constexpr double kDifferentialCodes = 428.33986928104576;  // 32768 / 76.5
constexpr double kAbCodes = 214.16993464052288;            // 32768 / 153
constexpr double kBatteryVolts = 0.00302734375;            // 99.2 / 32768

// Lives in the heap's test area and carries readings from one completion event to the next, since
// a handler call starts one step and returns. Init clears it whole before setting the mode.
struct CalibrationScratch {
    uint8_t mode;
    uint8_t spare[3];
    int16_t tipOffset, ringOffset;
    int16_t plus50, plus15;
    float vBat, vMid, vD;
    uint32_t offsets;     // iA in the low half, iB in the high half
    uint32_t idc2, idc6;  // the drive-current readings at patterns 2 and 6
    int16_t tipNull, ringNull;
    int16_t commonMode, differential;  // the three-element drive codes
    uint32_t first[4];                 // words 2 to 5 of the first network reading
    float xy, yx, pm;                  // (X + Y) / 2, Y - X and (P + M) / 2
    int16_t abReading;
    uint8_t spare2[2];
};
static_assert(sizeof(CalibrationScratch) <= ARNO_TEST_AREA_SIZE, "calibration scratch");

CalibrationScratch &Scratch(ArnoTestContext *ctx) {
    return TestScratch<CalibrationScratch>(ctx->heap);
}

// A result word packs two signed 16-bit readings, and the cast restores the sign: 0xFFFE0003 gives
// 3 here and -2 in Hi.
int16_t Lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t Hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }

uint32_t Word(const TestEventArg *arg, unsigned n) {
    return testcore::ResultWord(arg->pResultData, n);
}
int16_t Reading(const TestEventArg *arg) { return Lo(Word(arg, 2)); }

bool Emi(ArnoTestContext *ctx) { return Scratch(ctx).mode == QXTL_ARNO_CAL_EMI; }

// The step has already been started when this body runs, because its status is an argument. The
// state moves on even if the start failed, and the error goes back to the caller unchanged.
QxtlStatusType Go(ArnoTestContext *ctx, uint32_t next, QxtlStatusType status) {
    ctx->state = next;
    return status;
}

void Pattern(ArnoTestContext *ctx, uint32_t pattern) {
    // The register write's result is not looked at: the readings show a
    // reference that did not come.
    (void)SetTestBusRelayWrapper(ctx, pattern);
}

QxtlStatusType Step(ArnoTestContext *ctx, uint32_t step, void *args, uint32_t next) {
    return Go(ctx, next, QxTestLineWrapper(ctx, step, args));
}

QxtlStatusType OpenVdc(ArnoTestContext *ctx, uint32_t lead, uint32_t next) {
    struct {
        uint8_t reference, spare;
        uint16_t integration, settling;
        uint8_t spare2[2];
        uint32_t lead;
    } args{1, 0, 40, 80, {0, 0}, lead};
    // The step takes its record through an untyped pointer, so a changed field type or new padding
    // would shift the fields unnoticed. Spelled-out spare bytes and this check pin the layout.
    static_assert(sizeof args == 12, "the open-circuit step's record is 12 bytes");
    return Step(ctx, QX_TEST_ID_OPEN_VDC, &args, next);
}

struct DriveArgs {
    uint8_t reference, spare;
    int16_t code;
    uint16_t integration, settling;
};
static_assert(sizeof(DriveArgs) == 8, "the loop and drive-current records are 8 bytes");

QxtlStatusType DcRloop(ArnoTestContext *ctx, int16_t code, uint16_t settling, uint32_t next) {
    DriveArgs args{1, 0, code, 40, settling};
    return Step(ctx, QX_TEST_ID_DC_RLOOP, &args, next);
}

QxtlStatusType Idc(ArnoTestContext *ctx, int16_t code, uint16_t settling, uint32_t next) {
    DriveArgs args{1, 0, code, 40, settling};
    return Step(ctx, QX_TEST_ID_IDC, &args, next);
}

// Searches from the code start for the drive at which the lead's current equals its offset, so
// that no real current flows into the reference. The code reached comes back as the step's
// Reading.
QxtlStatusType NullIgnd(ArnoTestContext *ctx, int16_t start, int16_t offset, uint32_t lead,
                        uint32_t next) {
    struct {
        int16_t start, offset;
        uint32_t lead;
        uint16_t time, spare;
    } args{start, offset, lead, 400, 0};
    static_assert(sizeof args == 12, "the null step's record is 10 bytes and a spare half");
    return Step(ctx, QX_TEST_ID_NULL_IGND, &args, next);
}

QxtlStatusType ThreeEle(ArnoTestContext *ctx, int16_t commonMode, int16_t differential,
                        uint16_t integration, uint32_t next) {
    struct {
        uint8_t reference, spare;
        int16_t commonMode, differential;
        uint16_t integration, settling;
    } args{1, 0, commonMode, differential, integration, 480};
    static_assert(sizeof args == 10, "the three-element record is 10 bytes");
    return Step(ctx, QX_TEST_ID_3ELE_RES, &args, next);
}

// Flag 0 selects the high current gain and flag 1 goes back to the normal one; both words of the
// record carry the same flag.
QxtlStatusType SenseGain(ArnoTestContext *ctx, uint32_t flag, uint32_t next) {
    uint32_t gain[2] = {flag, flag};
    return Step(ctx, QX_TEST_ID_SET_SENSE_GAIN, gain, next);
}

// The test current's code: I amperes of the drive's full scale k9.
int16_t CurrentCode(const ArnoTestContext *ctx, double amperes) {
    // If k[9] were 0.1 A, a request for 0.05 A would give the code 16384, and -0.05 A would give
    // -16384.
    return ConvertFloatToInt16(static_cast<float>(amperes * 32768.0 / ctx->heap->k[9]));
}

// Vbat and Vmid from the loop conditions' battery word.
void Batteries(ArnoTestContext *ctx, const TestEventArg *arg) {
    CalibrationScratch &s = Scratch(ctx);
    const uint32_t w = Word(arg, 2);
    // The more negative half is taken as the battery. A low of -16384 gives vBat = -49.6 V, and
    // vMid is then k[0] - 24.8 V.
    const int16_t low = Lo(w) < Hi(w) ? Lo(w) : Hi(w);
    s.vBat = static_cast<float>(low * kBatteryVolts);
    s.vMid = static_cast<float>(ctx->heap->k[0] + static_cast<double>(s.vBat) * 0.5);
}

void TestDrive(ArnoTestContext *ctx) {
    CalibrationScratch &s = Scratch(ctx);
    // Needs the vBat and vMid that Batteries stores. The result is the swing from the midpoint up
    // to the headroom limit: with MinTestHr at 4 V and vMid at -24 V it is 20 V.
    s.vD = static_cast<float>(-static_cast<double>(MinTestHr(s.vBat)) - s.vMid);
}

// A lead's current of a result word, the offsets of state 8 taken off.
float TipOf(ArnoTestContext *ctx, uint32_t w) {
    const uint32_t o = Scratch(ctx).offsets;
    // Both halves lose their offset, because the conversion to one lead's current takes both
    // readings. The subtraction is done in int, so two 16-bit codes cannot wrap.
    return RealTipCurrent(static_cast<float>(Lo(w) - Lo(o)), static_cast<float>(Hi(w) - Hi(o)),
                          ctx);
}
float RingOf(ArnoTestContext *ctx, uint32_t w) {
    const uint32_t o = Scratch(ctx).offsets;
    return RealRingCurrent(static_cast<float>(Lo(w) - Lo(o)), static_cast<float>(Hi(w) - Hi(o)),
                           ctx);
}

// The current matrix from the readings of each lead's 2 kohm reference to
// ground, driven at its null code: the current the default matrix reads
// gives the lead's voltage, which over the reference gives the true
// current.
void CurrentMatrix(ArnoTestContext *ctx) {
    CalibrationScratch &s = Scratch(ctx);
    ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    const double scale = k[8] / 32768.0;
    const auto amps = [scale](int code, int offset) {
        return static_cast<float>((code - offset) * scale);
    };
    const int iA0 = Lo(s.offsets), iB0 = Hi(s.offsets);
    const float a2 = amps(Lo(s.idc2), iA0), b2 = amps(Hi(s.idc2), iB0);
    const float a6 = amps(Lo(s.idc6), iA0), b6 = amps(Hi(s.idc6), iB0);
    // The default gains are k[8] / k[7] for the sum of the lead currents and k[8] / k[6] for their
    // difference. m1 is the direct term and m2 the cross term of the same matrix: gains of 1.0 and
    // 0.9 give 0.95 and 0.05.
    const float m1 = (k[8] / k[7] + k[8] / k[6]) * 0.5f;
    const float m2 = (k[8] / k[7] - k[8] / k[6]) * 0.5f;
    const float q = m2 / m1;
    const float det = m1 - m2 * q;
    // Inverts the symmetric matrix: t2 equals (a2 * m1 - b2 * m2) / (m1 * m1 - m2 * m2). r6 is the
    // same with the two readings swapped.
    const float t2 = (a2 - b2 * q) / det;
    const float r6 = (b6 - a6 * q) / det;
    // The access switch was measured through both leads, so one lead gets half of it: an rLCAS of
    // 40 ohm makes R 2020 ohm. rLCAS must therefore be in the record by now.
    const float R = static_cast<float>(static_cast<double>(cal.rLCAS) * 0.5 + 2000.0);
    const double v2 = kReferenceVolts - k[11] * t2;
    const double v6 = kReferenceVolts - k[11] * r6;
    // The true current is v2 / R with the tip loaded and v6 / R with the ring loaded, so each
    // coefficient is reading over true current. K1 and K3 are the tip current's share in the A and
    // B readings, K2 and K4 the ring current's.
    cal.K1 = static_cast<float>((R * a2) / v2);
    cal.K3 = static_cast<float>((R * b2) / v2);
    cal.K2 = static_cast<float>((R * a6) / v6);
    cal.K4 = static_cast<float>((R * b6) / v6);
}

// The differential path from the 2555 ohm network between the leads: the
// offsets with both leads level (the kept words 3 and 4), its offset and
// gain from the drive in both directions.
void DifferentialPath(ArnoTestContext *ctx, const TestEventArg *arg) {
    CalibrationScratch &s = Scratch(ctx);
    ArnoCalCoeffs &cal = *ctx->cal;
    const double r2 = static_cast<double>(ctx->heap->k[10]) + cal.rLCAS + 2555.0;
    const float X =
        static_cast<float>((TipOf(ctx, s.first[2]) - RingOf(ctx, s.first[2])) * r2 * 0.5);
    const float Y =
        static_cast<float>((TipOf(ctx, s.first[1]) - RingOf(ctx, s.first[1])) * r2 * 0.5);
    // Current times the whole loop resistance gives the voltage really driven, once in each
    // direction. The first direction comes from the kept words, as the second reading arrives in a
    // result of its own.
    const float P = static_cast<float>(TipOf(ctx, s.first[0]) * r2);
    const float M = static_cast<float>(TipOf(ctx, Word(arg, 2)) * r2);
    s.xy = (X + Y) * 0.5f;
    s.yx = Y - X;
    s.pm = (P + M) * 0.5f;
    cal.vDiffCmOffset = ConvertFloatToInt16(static_cast<float>(s.xy * kAbCodes));
    cal.vDiffDrift = ConvertFloatToInt16(static_cast<float>(s.yx * kAbCodes));
    cal.vDiffOffset = ConvertFloatToInt16(static_cast<float>(s.pm * kAbCodes));
    // The differential code stands for 2 * vD, so reversing it spans 4 * vD. With vD = 20 V, P =
    // 39 V and M = -41 V the gain is 80 / 80 = 1, and the mean of -1 V becomes a vDiffOffset of
    // about -214.
    cal.vDiffGain = static_cast<float>((static_cast<double>(P) - M) / (s.vD * 4.0));
}

// The common-mode path from the tip's 2 kohm reference to ground, driven
// level and apart.
void CommonModePath(ArnoTestContext *ctx, const TestEventArg *arg) {
    CalibrationScratch &s = Scratch(ctx);
    ArnoCalCoeffs &cal = *ctx->cal;
    const float k11 = ctx->heap->k[11];
    const double T2 = TipOf(ctx, Word(arg, 2)), T3 = TipOf(ctx, Word(arg, 3)),
                 T4 = TipOf(ctx, Word(arg, 4));
    const double half = cal.rLCAS * 0.5;
    // DifferentialPath must have run, since yx, xy, pm and vDiffGain enter here. The currents T4
    // and T3 belong to common-mode drives 2 * vD apart, hence the divisor below; the fresh vCMGain
    // then goes into the offset.
    const float num = static_cast<float>(s.yx * 0.5 + (T4 - T3) * (k11 + 2000.0 + half));
    cal.vCMGain = static_cast<float>(num / (2.0 * s.vD));
    const double offset = ((half + 2000.0) + k11) * (T4 - T2) -
                          (static_cast<double>(cal.vCMGain) - cal.vDiffGain) * s.vD + s.yx * 0.25 +
                          (static_cast<double>(s.pm) - s.xy) * 0.5;
    cal.vCMOffset = ConvertFloatToInt16(static_cast<float>(offset * kCommonModeCodes));
}

// The A-B path from the open test bus, driven apart both ways.
void AbPath(ArnoTestContext *ctx, int16_t v) {
    CalibrationScratch &s = Scratch(ctx);
    ArnoCalCoeffs &cal = *ctx->cal;
    const double u = s.abReading;
    // Expected code over half the measured span. With vDiffGain 1 and vD 20 V the drive is 40 V or
    // 8566.8 codes; readings of 8600 and -8500 give 8566.8 / 8550, about 1.002, and their mean of
    // 50 feeds the offset.
    cal.vABGain =
        static_cast<float>((2.0 * cal.vDiffGain * s.vD * 32768.0 / 153.0) / ((u - v) * 0.5));
    cal.vABOffset =
        ConvertFloatToInt16(static_cast<float>((u + v) * 0.5 - cal.vDiffOffset / cal.vABGain));
}

// The differential current path from the 2555 ohm network at +-15 mA.
void DifferentialCurrent(ArnoTestContext *ctx, int16_t minus) {
    CalibrationScratch &s = Scratch(ctx);
    ArnoCalCoeffs &cal = *ctx->cal;
    const double g = cal.vABGain;
    const double w = s.plus15 - minus;
    const double r3 = static_cast<double>(cal.rLCAS) + 2555.0;
    // 983.04 is 32768 * 0.03, the 30 mA between the two drives. If the readings differ by 78 V and
    // r3 is 2600 ohm, 30 mA really flowed and the gain is 1. The A-B gain and offset must be known
    // first.
    cal.iDiffGain = static_cast<float>((w * g * 153.0 / 983.04) / r3);
    const double drop = ((s.plus15 - cal.vABOffset) * g * 0.004669189453125) / r3;
    cal.iDiffOffset = ConvertFloatToInt16(static_cast<float>(
        (drop - static_cast<double>(cal.iDiffGain) * 0.015) * 32768.0 / ctx->heap->k[9]));
}

// The capacitance step at 55 Hz with the gains of the record (the
// defaults' for an uncalibrated record in EMI mode).
QxtlStatusType StartCapacitance(ArnoTestContext *ctx) {
    CalibrationScratch &s = Scratch(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    double g1, g2;
    // FULL mode has just measured its coefficients, although the record still says uncalibrated.
    // An uncalibrated record in EMI mode falls back to the plain ratios of the default gains.
    if (!Emi(ctx) || cal.calibrated == 1) {
        g1 = GetGimtNonLin(&cal);
        g2 = GetGilgNonLin(&cal);
    } else {
        g1 = static_cast<double>(k[6]) / k[8];
        g2 = static_cast<double>(k[7]) / k[8];
    }
    struct {
        uint8_t zero, spare;
        // The measured path gains divide the codes, so that the leads really see vD. The two
        // current gains further down travel as their excess over 1 in 1/32768 steps: 1.25 becomes
        // 8192.
        int16_t commonMode, differential;
        uint16_t frequency;
        int16_t metallic, longitudinal;
        uint16_t integration, settling;
    } args{0,
           0,
           ConvertFloatToInt16(static_cast<float>(s.vD * kCommonModeCodes / cal.vCMGain)),
           ConvertFloatToInt16(static_cast<float>(s.vD * kDifferentialCodes / cal.vDiffGain)),
           55,
           ConvertFloatToInt16(static_cast<float>((g1 - 1.0) * 32768)),
           ConvertFloatToInt16(static_cast<float>((g2 - 1.0) * 32768)),
           291,
           480};
    static_assert(sizeof args == 16, "the capacitance record is 16 bytes");
    return Step(ctx, QX_TEST_ID_3ELE_CAP, &args, kCapMeasured);
}

// The EMI capacitances from the tip's and the ring's current amplitude at
// high gain, driven at Vd peak on both leads at 55 Hz.
void EmiCapacitances(ArnoTestContext *ctx, const TestEventArg *arg) {
    CalibrationScratch &s = Scratch(ctx);
    ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    float detector;
    const uint32_t bits = 0x3F8023CFu;  // 1.0010928f
    std::memcpy(&detector, &bits, sizeof detector);
    // Amperes per code at high gain: k[13] is the factor by which high gain enlarges the codes,
    // and detector corrects the reading at 55 Hz.
    const double c =
        (static_cast<double>(k[8]) * detector) / (static_cast<double>(k[13]) * 32768.0);
    const bool matrix = !Emi(ctx) || cal.calibrated == 1;
    const double tip = Hi(Word(arg, 2)) * c / (matrix ? cal.K1 : 1.0f);
    const double ring = Lo(Word(arg, 3)) * c / (matrix ? cal.K4 : 1.0f);
    const double vrms = s.vD / 1.4142135623730951;
    // The constant is 1 / (2 pi 55), so this is C = I / (V * omega). With vD = 28.28 V, vrms is 20
    // V, and 1 uA gives about 145 pF. A zero current makes the quotient infinite and the
    // capacitance 0.
    cal.cTEmi = static_cast<float>(0.0028937262380344607 / (vrms / tip));
    cal.cREmi = static_cast<float>(0.0028937262380344607 / (vrms / ring));
}

// Gives the buses back after the conclude was started.
QxtlStatusType ReleaseBuses(ArnoTestContext *ctx) {
    bool given = true;
    if (Emi(ctx)) {
        given = ReleaseTestOutBusWrapper(ctx) != 0;
    } else if (ctx->termType == QX_TERM_FXS_MOSK) {
        given = ReleaseTestInBusWrapper(ctx) != 0;
        // The release stands before "&& given" so that the test-out bus is given back even when
        // the test-in release has failed.
        given = ReleaseTestOutBusWrapper(ctx) != 0 && given;
    }
    return given ? QxtlStatusType{QXTL_STATUS_RUNNING} : QxtlStatusType{QXTL_STATUS_ERROR_UNKNOWN};
}

QxtlStatusType Finish(ArnoTestContext *ctx) {
    ArnoCalCoeffs &cal = *ctx->cal;
    QxtlStatusType status = QXTL_STATUS_RUNNING;
    if (Emi(ctx)) {
        cal.onlyEmiCapsCalibrated = 1;
        status = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
    } else {
        cal.calibrated = 1;
        cal.onlyEmiCapsCalibrated = 0;
        // A generic line needs no move here: its relay was set to normal by the init and FULL mode
        // leaves it there.
        if (ctx->termType == QX_TERM_FXS_MOSK || ctx->termType == QX_TERM_FXS_TO_TL)
            status = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
    }
    if (status != QXTL_STATUS_RUNNING) return status;
    status = Step(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams), kConcluded);
    if (status != QXTL_STATUS_RUNNING) return status;
    return ReleaseBuses(ctx);
}

// The FULL mode's states up to the capacitance step.
QxtlStatusType FullState(ArnoTestContext *ctx, const TestEventArg *arg) {
    CalibrationScratch &s = Scratch(ctx);
    ArnoCalCoeffs &cal = *ctx->cal;
    const float k16 = ctx->heap->k[16];
    switch (ctx->state) {
        case kPrepared:
            Pattern(ctx, 2);
            return OpenVdc(ctx, QX_TEST_TIP, kTipOffset);
        case kTipOffset:
            cal.vTipOffset = s.tipOffset = Reading(arg);
            Pattern(ctx, 6);
            return OpenVdc(ctx, QX_TEST_RING, kRingOffset);
        case kRingOffset:
            cal.vRingOffset = s.ringOffset = Reading(arg);
            Pattern(ctx, 3);
            return OpenVdc(ctx, QX_TEST_TIP, kTipGain);
        case kTipGain:
            // The codes are turned into volts at k[16] full scale after the 0 V reading is taken
            // off. If the path shows -30.0 V for the reference, the gain is 0.985.
            cal.aLinGain = static_cast<float>(kReferenceVolts / ((Reading(arg) - s.tipOffset) *
                                                                 static_cast<double>(k16) / 32768));
            Pattern(ctx, 7);
            return OpenVdc(ctx, QX_TEST_RING, kRingGain);
        case kRingGain:
            cal.bLinGain = static_cast<float>(kReferenceVolts / ((Reading(arg) - s.ringOffset) *
                                                                 static_cast<double>(k16) / 32768));
            Pattern(ctx, 4);
            return DcRloop(ctx, CurrentCode(ctx, 0.05), 160, kShortPlus);
        case kShortPlus:
            s.plus50 = Reading(arg);
            return DcRloop(ctx, CurrentCode(ctx, -0.05), 160, kShortMinus);
        case kShortMinus: {
            // The factor is 153 / 32768 volts per code over the 0.1 A between the two drives, so
            // 1000 codes are 46.7 ohm. Taking the difference also cancels the path's offset.
            float r = static_cast<float>((s.plus50 - Reading(arg)) * 0.04669189453125);
            // Only a Mosk line's access switch may read below nothing.
            if (ctx->termType != QX_TERM_FXS_MOSK && r < 0.0f) r = 0.0f;
            cal.rLCAS = r;
            Pattern(ctx, 0);
            return Go(ctx, kLoopRead, QxGetLoopCondWrapper(ctx));
        }
        case kLoopRead: {
            Batteries(ctx, arg);
            // The drive code expected to put a lead at the reference, used as the start of both
            // null searches. With vMid at -24 V it is -5.55 * 713.9, cut to -3962.
            const int16_t mid = static_cast<int16_t>((kReferenceVolts - s.vMid) * kCommonModeCodes);
            s.tipNull = s.ringNull = mid;
            return Idc(ctx, mid, 80, kCurrentOffsets);
        }
        case kCurrentOffsets:
            // Taken with the test bus open, so what the meters read is their offset. These codes
            // are needed by the null steps, CurrentMatrix, TipOf and RingOf.
            s.offsets = Word(arg, 2);
            cal.iAOffset = Lo(s.offsets);
            cal.iBOffset = Hi(s.offsets);
            Pattern(ctx, 3);
            return NullIgnd(ctx, s.tipNull, cal.iAOffset, QX_TEST_TIP, kTipNull);
        case kTipNull:
            // One more search is started from the code reached so far. It runs in a state of its
            // own where the handler no longer accepts a missed convergence, so there is no third
            // try.
            if (Word(arg, 1) == QX_TEST_STATUS_NO_CONVERGENCE)
                return NullIgnd(ctx, Reading(arg), cal.iAOffset, QX_TEST_TIP, kTipNullAgain);
            [[fallthrough]];
        case kTipNullAgain:
            s.tipNull = Reading(arg);
            Pattern(ctx, 7);
            return NullIgnd(ctx, s.ringNull, cal.iBOffset, QX_TEST_RING, kRingNull);
        case kRingNull:
            if (Word(arg, 1) == QX_TEST_STATUS_NO_CONVERGENCE)
                return NullIgnd(ctx, Reading(arg), cal.iBOffset, QX_TEST_RING, kRingNullAgain);
            [[fallthrough]];
        case kRingNullAgain:
            s.ringNull = Reading(arg);
            Pattern(ctx, 2);
            return Idc(ctx, s.tipNull, 240, kTipReference);
        case kTipReference:
            s.idc2 = Word(arg, 2);
            Pattern(ctx, 6);
            return Idc(ctx, s.ringNull, 240, kRingReference);
        case kRingReference:
            s.idc6 = Word(arg, 2);
            // The matrix comes before the network readings, whose currents are worked out from it
            // on. vTestCal keeps the drive voltage in the record, where the capacitance test uses
            // it to scale the drift.
            CurrentMatrix(ctx);
            TestDrive(ctx);
            cal.vTestCal = s.vD;
            Pattern(ctx, 5);
            // These codes are not divided by path gains, because the coming steps measure those
            // gains. For vD = 20 V they are about 14278 and 8567.
            s.commonMode = ConvertFloatToInt16(static_cast<float>(s.vD * kCommonModeCodes));
            s.differential = ConvertFloatToInt16(static_cast<float>(s.vD * kDifferentialCodes));
            return ThreeEle(ctx, s.commonMode, s.differential, 40, kNetworkFirst);
        case kNetworkFirst:
            // DifferentialPath runs one event later and needs these words beside the reversed
            // reading, so they are copied into the scratch now.
            for (unsigned n = 0; n < 4; ++n) s.first[n] = Word(arg, n + 2);
            return ThreeEle(ctx, 0, static_cast<int16_t>(-s.differential), 40, kNetworkSecond);
        case kNetworkSecond:
            DifferentialPath(ctx, arg);
            Pattern(ctx, 2);
            return ThreeEle(ctx, s.commonMode, s.differential, 40, kTipToGround);
        case kTipToGround:
            CommonModePath(ctx, arg);
            Pattern(ctx, 0);
            return ThreeEle(ctx, 0, s.differential, 40, kOpenFirst);
        case kOpenFirst:
            s.abReading = Lo(Word(arg, 5));
            return ThreeEle(ctx, 0, static_cast<int16_t>(-s.differential), 40, kOpenSecond);
        case kOpenSecond:
            AbPath(ctx, Lo(Word(arg, 5)));
            Pattern(ctx, 5);
            return DcRloop(ctx, CurrentCode(ctx, 0.015), 1200, kLoopPlus);
        case kLoopPlus:
            s.plus15 = Reading(arg);
            return DcRloop(ctx, CurrentCode(ctx, -0.015), 1200, kLoopMinus);
        case kLoopMinus: {
            DifferentialCurrent(ctx, Reading(arg));
            Pattern(ctx, 0);
            QxtlStatusType status = QXTL_STATUS_RUNNING;
            if (ctx->termType == QX_TERM_FXS_MOSK)
                status = QxSetRelayStateWrapper(ctx, QX_RELAY_DISCONNECT);
            else if (ctx->termType == QX_TERM_FXS_TO_TL)
                status = QxSetRelayStateWrapper(ctx, QX_RELAY_TESTOUT);
            if (status != QXTL_STATUS_RUNNING) return status;
            // From here on FULL and EMI mode share the handler's states. The relays have been
            // moved first, as the next readings are of the circuit's own capacitance.
            return SenseGain(ctx, 0, kCapGain);
        }
        default:
            return QXTL_STATUS_ERROR_UNKNOWN;
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlCalibrationInit(ArnoTestContext *ctx) {
    const auto *in = static_cast<const QxtlArnoCalibrationInputType *>(ctx->inputs);
    if (in->mode > QXTL_ARNO_CAL_EMI) return QXTL_STATUS_ERROR_INVALID_ARG;
    const bool emi = in->mode == QXTL_ARNO_CAL_EMI;
    if (emi && ctx->termType == QX_TERM_FXS_GENERIC) return QXTL_STATUS_ERROR_INVALID_ARG;
    CalibrationScratch &s = Scratch(ctx);
    s = CalibrationScratch{};
    s.mode = in->mode;
    ctx->state = kPrepared;
    ArnoCalCoeffs *cal = ctx->cal;
    // The results area holds a pointer to the caller's record, not a copy, so later states can
    // fill the record without touching the results again.
    std::memcpy(ctx->results->area.bytes, &cal, sizeof cal);
    QxtlStatusType status = QXTL_STATUS_RUNNING;
    if (emi) {
        cal->onlyEmiCapsCalibrated = 0;
        // An uncalibrated record gets the defaults, because EMI mode measures no gains and still
        // divides by them. A calibrated record keeps its coefficients, and just the EMI values are
        // replaced.
        if (cal->calibrated == 0) {
            FillDefaultCalCoeff(ctx);
            *cal = ctx->heap->defaultCal;
        }
        ctx->state = kEmiPrepared;
        if (CaptureTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
        status = QxSetRelayStateWrapper(
            ctx, ctx->termType == QX_TERM_FXS_MOSK ? QX_RELAY_DISCONNECT : QX_RELAY_TESTOUT);
    } else {
        // Cleared before the first measurement and set again in Finish, so a run that stops
        // halfway leaves the record marked as not calibrated.
        cal->calibrated = 0;
        if (ctx->termType == QX_TERM_FXS_MOSK) {
            if (CaptureTestInBusWrapper(ctx) == 0 || CaptureTestOutBusWrapper(ctx) == 0)
                return QXTL_STATUS_ERROR_RESOURCE_NA;
            status = QxSetRelayStateWrapper(ctx, QX_RELAY_SPLIT_TEST);
        } else {
            status = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
        }
    }
    if (status != QXTL_STATUS_RUNNING) return status;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlCalibrationHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType status = QXTL_STATUS_RUNNING;
    // Only the null steps may report that they did not converge.
    const bool nulling = ctx->state == kTipNull || ctx->state == kRingNull;
    const uint32_t accepted = StatusBit(QX_TEST_STATUS_SUCCESS) |
                              (nulling ? StatusBit(QX_TEST_STATUS_NO_CONVERGENCE) : 0u);
    // Completions that end the test are dealt with here, so the states below see accepted statuses
    // and may read the result words directly.
    if (ScreenEvent(ctx, arg, kConcluded, &status, accepted)) return status;
    CalibrationScratch &s = Scratch(ctx);
    ArnoCalCoeffs &cal = *ctx->cal;
    switch (ctx->state) {
        case kEmiPrepared:
            return Go(ctx, kEmiLoopRead, QxGetLoopCondWrapper(ctx));
        case kEmiLoopRead:
            Batteries(ctx, arg);
            TestDrive(ctx);
            return SenseGain(ctx, 0, kCapGain);
        case kCapGain:
            return StartCapacitance(ctx);
        case kCapMeasured:
            EmiCapacitances(ctx, arg);
            // A generic line gets here in FULL mode alone, since the init refuses EMI mode for it.
            // The two drive codes were therefore set at kRingReference.
            if (ctx->termType == QX_TERM_FXS_GENERIC)
                return ThreeEle(ctx, s.commonMode, s.differential, 240, kHighGainOffsets);
            cal.iAllOffsetHg = cal.iBllOffsetHg = cal.iAhhOffsetHg = cal.iBhhOffsetHg =
                cal.iAhlOffsetHg = cal.iBhlOffsetHg = 0;
            return SenseGain(ctx, 1, kNormalGain);
        case kHighGainOffsets:
            // The low half belongs to lead A and the high half to lead B. Words 2, 3 and 4 fill
            // the hl, hh and ll offsets in that order.
            cal.iAllOffsetHg = Lo(Word(arg, 4));
            cal.iBllOffsetHg = Hi(Word(arg, 4));
            cal.iAhhOffsetHg = Lo(Word(arg, 3));
            cal.iBhhOffsetHg = Hi(Word(arg, 3));
            cal.iAhlOffsetHg = Lo(Word(arg, 2));
            cal.iBhlOffsetHg = Hi(Word(arg, 2));
            return SenseGain(ctx, 1, kNormalGain);
        case kNormalGain:
            return Finish(ctx);
        default:
            // States before the capacitance step belong to FULL mode; a state unknown there as
            // well ends in an error.
            return FullState(ctx, arg);
    }
}

}  // extern "C"
