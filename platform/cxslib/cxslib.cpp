// Stand-in of the line-test library editions cxslib and cxllib (built twice
// from this source; cxllib with CXS_LANTERN, which keeps only the tests 1,
// 2, 3, 4 and 8). Each test is a sequence of the Brix test library's tests,
// run on the caller's line one after the other, with the device's events
// the caller hands over: the Brix tests measure the line (and give it back
// as they found it, also after an abort), and each one's results become
// fields of the caller's result record in this library's units. The Brix
// records live here, in static storage (one test at a time, as the
// programs run them); the caller's 48-byte context holds which test runs
// and how far it got. The line state goes back to what it was at the start.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "cxs/ltapi.h"
#include "linetest/brixtest.h"

namespace {

// ---- the Brix side ---------------------------------------------------------------

// The board's line card (the installed default topology of brixcli).
const BrixTopology kTopology = {
    4020.0f,    1620000.0f, 3240000.0f, 3240000.0f, 2.2e-9f, 2.2e-9f, 1000.0f,
    50.0f,      10000.0f,   1e-8f,      1e-7f,      1.5e-7f, 0x76313635u, 10.0f,
    1000.0f,    0.0f,       0.0f,       1e-12f,     1e-12f,  0.0f,        0.0f,
};

BrixTestContext gBrixContext;
BrixTestHeap gBrixHeap;
BrixTestResults gBrixResults;
union {
    uint8_t bytes[64];
    void *align;
} gBrixInput;

bool IsBits(float v, uint32_t bits) {
    uint32_t b;
    memcpy(&b, &v, sizeof b);
    return b == bits;
}

int32_t Saturated(double v) {
    if (!(v == v)) return LT_INT32_MIN;
    if (v >= 2147483646.5) return LT_INT32_MAX - 1;
    if (v <= -2147483647.5) return LT_INT32_MIN + 1;
    return static_cast<int32_t>(llround(v));
}

// A Brix value in this library's units: scale per unit; the open-circuit
// marker is the maximum, the others not measured.
int32_t Convert(float v, double scale) {
    if (IsBits(v, QXTL_OPEN_CIRCUIT_BITS)) return LT_INT32_MAX;
    if (IsBits(v, QXTL_NOT_MEASURED_BITS) || IsBits(v, 0x7EFFFFFFu)) return LT_INT32_MIN;
    if (IsBits(v, QXTL_HARD_FAULT_BITS)) return 0;
    return Saturated(static_cast<double>(v) * scale);
}
int32_t MilliVolts(float v) { return Convert(v, 1e3); }
[[maybe_unused]] int32_t MicroAmps(float a) { return Convert(a, 1e6); }
int32_t TenthOhms(float r) { return Convert(r, 10.0); }
[[maybe_unused]] int32_t PicoFarads(float c) { return Convert(c, 1e12); }

template <typename T>
T BrixRecord() {
    T r;
    memcpy(&r, gBrixResults.area.bytes, sizeof r);
    return r;
}

template <typename T>
T &BrixInput() {
    static_assert(sizeof(T) <= sizeof gBrixInput.bytes, "the input fits");
    return *reinterpret_cast<T *>(gBrixInput.bytes);
}

// ---- the tests -----------------------------------------------------------------

struct Job {
    LtTestResultType *r;
    uint8_t *temp;
    const void *inputs;
    const void *criteria;
};

template <typename T>
const T *InputOf(const Job &job) {
    return static_cast<const T *>(job.inputs);
}
template <typename T>
T CriteriaOr(const Job &job, const T &defaults) {
    return job.criteria ? *static_cast<const T *>(job.criteria) : defaults;
}

// One Brix test of a sequence: its id, how its input is filled, and where
// its results go.
struct Step {
    uint32_t brixId;
    void (*input)(const Job &job);
    void (*take)(Job &job);
};

struct TestDef {
    uint32_t id;
    const Step *steps;
    uint8_t count;
    void (*judge)(Job &job);  // the masks, once every step is done
};

int32_t &Field(Job &job, unsigned byte) { return job.r->field[(byte - 8) / 4]; }
bool Beyond(int32_t v, int32_t limit) {
    return v != LT_INT32_MIN && (v == LT_INT32_MAX || v > limit || v < -limit);
}

const LtAllGr909CriteriaType kGr909Defaults = {135000, 50000, 10000, 10000, 5000, 175, 1500000, 0};

// Line voltages: the foreign DC voltages, then the AC ones. The fields of
// the line voltage test start at byte `at`.
void VdcInput(const Job &) {
    auto &in = BrixInput<QxtlOpenDcVoltageTestInputType>();
    in.mode = QXTL_OPEN_DC_WO_AUTO_DISCONNECT;
    in.tolerance = 0.1f;
}
void VacInput(const Job &) { BrixInput<QxtlOpenAcVoltageTestInputType>().relaySt = 0; }
template <unsigned at>
void TakeVdc(Job &job) {
    const auto r = BrixRecord<QxtlOpenDcVoltageTestResultsType>();
    Field(job, at + 12) = MilliVolts(r.vTip);
    Field(job, at + 16) = MilliVolts(r.vRing);
    Field(job, at + 20) = MilliVolts(r.vDiff);
}
template <unsigned at>
void TakeVac(Job &job) {
    const auto r = BrixRecord<QxtlOpenAcVoltageTestResultsType>();
    Field(job, at) = MilliVolts(r.vTip);
    Field(job, at + 4) = MilliVolts(r.vRing);
    Field(job, at + 8) = MilliVolts(r.vDiff);
}
// The line voltage mask of the fields at `at` against the limits.
uint16_t LineVMask(Job &job, unsigned at, const LtLineVCriteriaType &c) {
    uint16_t mask = 0;
    for (unsigned lead = 0; lead < 3; ++lead) {
        const int32_t ac = Field(job, at + 4 * lead), dc = Field(job, at + 12 + 4 * lead);
        if (Beyond(dc, c.dcHemf)) mask |= 0x1 << lead;
        if (Beyond(ac, c.acHemf)) mask |= 0x10 << lead;
        if (Beyond(dc, c.dcFemf)) mask |= 0x100 << lead;
        if (Beyond(ac, c.acFemf)) mask |= 0x1000 << lead;
    }
    return mask;
}
LtLineVCriteriaType LineVLimits(const Job &job) {
    const LtLineVCriteriaType d = {kGr909Defaults.dcHemf, kGr909Defaults.acHemf,
                                   kGr909Defaults.dcFemf, kGr909Defaults.acFemf};
    return CriteriaOr(job, d);
}

const Step kLineVSteps[] = {{QXTL_TID_OPEN_DC_VOLTAGE, VdcInput, TakeVdc<8>},
                            {QXTL_TID_OPEN_AC_VOLTAGE, VacInput, TakeVac<8>}};
void JudgeLineV(Job &job) { job.r->fltMask = static_cast<int16_t>(LineVMask(job, 8, LineVLimits(job))); }

// Receiver off hook: the loop at 4 and at 12 mA, then the test's verdict.
template <int mA>
void DcrInput(const Job &) {
    auto &in = BrixInput<QxtlDcLoopResInputType>();
    in.mode = QXTL_DC_LOOP_RES_OFF_COMP;
    in.iTest = mA / 1000.0f;
}
void NoInput(const Job &) {}
// A loop the test current cannot be forced through reads as open.
template <unsigned at>
void TakeDcr(Job &job) {
    const auto r = BrixRecord<QxtlDcLoopResResultsType>();
    Field(job, at) = r.voltageSaturation ? LT_INT32_MAX : TenthOhms(r.rLoop);
}
// The off-hook mask: the test's own (at 4), or the word at `at`.
template <unsigned at>
void TakeRoh(Job &job) {
    const auto r = BrixRecord<QxtlReceiverOffHookResultsType>();
    uint16_t mask = 0;
    if (r.receiverOffHook) mask |= 0x1;
    if (r.rLoopOutOfRange) mask |= 0x4;
    if (at == 4)
        job.r->fltMask = static_cast<int16_t>(mask);
    else
        Field(job, at) = mask;
}
const Step kRohSteps[] = {{QXTL_TID_DC_LOOP_RES, DcrInput<4>, TakeDcr<8>},
                          {QXTL_TID_DC_LOOP_RES, DcrInput<12>, TakeDcr<12>},
                          {QXTL_TID_ROH, NoInput, TakeRoh<4>}};
void JudgeRoh(Job &job) {
    // The loop is resistive where both currents read it alike and no
    // telephone was found.
    const int32_t r1 = Field(job, 8), r2 = Field(job, 12);
    if ((job.r->fltMask & 0x5) == 0 && r1 != LT_INT32_MAX && r1 != LT_INT32_MIN && r2 > 0)
        job.r->fltMask |= 0x2;
    Field(job, 16) = 0;  // the measurement status
}

// Ringers: the regular or the electronic way.
void RenInput(const Job &job) {
    auto &in = BrixInput<QxtlRenInputType>();
    in.type = QXTL_REN_REGULAR_PHNE_TEST;
    in.vTest = 12.0f;
    if (const auto *p = InputOf<LtRingerInputType>(job)) {
        in.type = (p->ringerTestType & 1) ? QXTL_REN_ELECTRONIC_PHNE_TEST : QXTL_REN_REGULAR_PHNE_TEST;
        in.vTest = static_cast<float>(p->vRingerTest) / 1000.0f;
    }
}
template <unsigned at>
void TakeRen(Job &job) {
    const float ren = BrixRecord<QxtlRenResultsType>().ren;
    // No current at all: no ringer.
    Field(job, at) = IsBits(ren, QXTL_OPEN_CIRCUIT_BITS) ? 0 : Convert(ren, 1e3);
}
uint16_t RenMask(int32_t ren, int32_t high, int32_t low) {
    if (ren == LT_INT32_MIN) return 0;
    return static_cast<uint16_t>((ren < low ? 0x1 : 0) | (ren > high ? 0x2 : 0));
}
const Step kRenSteps[] = {{QXTL_TID_REN, RenInput, TakeRen<8>}};
void JudgeRen(Job &job) {
    const LtRingersCriteriaType d = {kGr909Defaults.renHigh, kGr909Defaults.renLow};
    const auto c = CriteriaOr(job, d);
    job.r->fltMask = static_cast<int16_t>(RenMask(Field(job, 8), c.renHigh, c.renLow));
}

// Resistive faults: the three-element resistances.
void ResInput(const Job &job) {
    auto &in = BrixInput<Qxtl3ElementResistanceInputType>();
    const auto *p = InputOf<LtResFltInputType>(job);
    in.impedance = p && p->startHighGain ? 1 : 0;
    in.frgnVi = 0;
}
template <unsigned at>
void TakeRes(Job &job) {
    const auto r = BrixRecord<Qxtl3ElementResistanceResultsType>();
    Field(job, at) = TenthOhms(r.rtg);
    Field(job, at + 4) = TenthOhms(r.rrg);
    Field(job, at + 8) = TenthOhms(r.rtr);
}
uint16_t ResMask(Job &job, unsigned at, int32_t lowLim) {
    uint16_t mask = 0;
    for (unsigned i = 0; i < 3; ++i) {
        const int32_t r = Field(job, at + 4 * i);
        if (r != LT_INT32_MIN && r < lowLim) mask |= 1u << i;
    }
    return mask;
}
const Step kResSteps[] = {{QXTL_TID_3ELE_RES, ResInput, TakeRes<8>}};
void JudgeRes(Job &job) {
    const LtResFltCriteriaType d = {kGr909Defaults.lowLim};
    job.r->fltMask = static_cast<int16_t>(ResMask(job, 8, CriteriaOr(job, d).resFltLowLimit));
    Field(job, 24) = 0;
}

// All GR-909: line voltages, resistive faults, receiver off hook, ringers.
const Step kAllSteps[] = {
    {QXTL_TID_OPEN_DC_VOLTAGE, VdcInput, TakeVdc<16>},
    {QXTL_TID_OPEN_AC_VOLTAGE, VacInput, TakeVac<16>},
    {QXTL_TID_3ELE_RES, ResInput, TakeRes<80>},
    {QXTL_TID_DC_LOOP_RES, DcrInput<4>, TakeDcr<44>},
    {QXTL_TID_DC_LOOP_RES, DcrInput<12>, TakeDcr<48>},
    {QXTL_TID_ROH, NoInput, TakeRoh<40>},
    {QXTL_TID_REN, RenInput, TakeRen<60>},
};
void JudgeAll(Job &job) {
    const LtAllGr909CriteriaType c = CriteriaOr(job, kGr909Defaults);
    const LtLineVCriteriaType lv = {c.dcHemf, c.acHemf, c.dcFemf, c.acFemf};
    const uint16_t lineV = LineVMask(job, 16, lv);
    Field(job, 12) = lineV;
    const uint16_t res = ResMask(job, 80, c.lowLim);
    Field(job, 76) = res;
    Field(job, 96) = 0;
    const uint16_t roh = static_cast<uint16_t>(Field(job, 40) & 0xFFFF);
    Field(job, 40) = roh;
    Field(job, 52) = 0;
    Field(job, 64) = LT_INT32_MIN;
    Field(job, 68) = LT_INT32_MIN;
    const uint16_t ren = RenMask(Field(job, 60), c.renHigh, c.renLow);
    Field(job, 56) = ren;
    Field(job, 8) = 0x1F;  // every sub-test ran
    uint16_t mask = 0;
    if (lineV & 0x77) mask |= 0x1;
    if (lineV & 0x7700) mask |= 0x2;
    if (roh & 0x1) mask |= 0x4;
    if (ren) mask |= 0x8;
    if (res) mask |= 0x10;
    job.r->fltMask = static_cast<int16_t>(mask);
}

#ifndef CXS_LANTERN

// Master socket: the Brix classification, as bits.
void MSocketInput(const Job &job) {
    const auto *p = InputOf<LtMSocketInputType>(job);
    // The second socket type is one the Brix test does not take: it refuses.
    BrixInput<QxtlMSocketInputType>().socketType = p ? p->mSocket : 0;
}
void TakeMSocket(Job &job) {
    static const uint16_t kBits[] = {0, 0x1, 0x2, 0x4, 0x10, 0x20, 0x40};
    const uint32_t s = BrixRecord<QxtlExtMSocketResultsType>().socketStatus;
    job.r->fltMask = static_cast<int16_t>(s < 7 ? kBits[s] : 0x40);
}
const Step kMSocketSteps[] = {{QXTL_TID_MSOCKET, MSocketInput, TakeMSocket}};

// Cross connect: a battery on one lead, the other free.
void TakeXconnect(Job &job) {
    const auto r = BrixRecord<QxtlOpenDcVoltageTestResultsType>();
    const bool tip = r.vTip < -20.0f, ring = r.vRing < -20.0f;
    job.r->fltMask = static_cast<int16_t>(tip && ring ? 0x4 : ring ? 0x1 : tip ? 0x2 : 0);
}
const Step kXconnectSteps[] = {{QXTL_TID_OPEN_DC_VOLTAGE, VdcInput, TakeXconnect}};

// Capacitance, less the line card's own.
void CapInput(const Job &job) {
    auto &in = BrixInput<Qxtl3ElementCapacitanceInputType>();
    in.pResistanceResults = nullptr;
    in.vDiffMax = 10.0f;
    if (const auto *p = InputOf<LtCapInputType>(job)) in.vDiffMax = static_cast<float>(p->testAmp) / 1000.0f;
}
void TakeCap(Job &job) {
    const auto r = BrixRecord<Qxtl3ElementCapacitanceResultsType>();
    const auto *p = InputOf<LtCapInputType>(job);
    const int32_t cal[3] = {p ? p->tipCapCalValue : 0, p ? p->ringCapCalValue : 0, 0};
    const float c[3] = {r.ctg, r.crg, r.ctr};
    for (unsigned i = 0; i < 3; ++i) {
        int32_t pf = PicoFarads(c[i]);
        if (pf != LT_INT32_MIN && pf != LT_INT32_MAX) pf -= cal[i];
        Field(job, 8 + 4 * i) = pf;
    }
    Field(job, 20) = r.degradedAccuracy ? LT_MSRMNT_STATUS_DEGRADED_ACCURACY : 0;
    job.r->fltMask = r.thermalFaultDetected ? 0x1 : 0;
}
const Step kCapSteps[] = {{QXTL_TID_3ELE_CAP, CapInput, TakeCap}};

// Loopback: the voice path's idle noise must be low.
void NoiseInput(const Job &) {
    auto &in = BrixInput<QxtlNoiseTestInputType>();
    in.power = -120.0f;
    in.filter = 0;
    in.AcProfTest = nullptr;
    in.AcProfAfter = nullptr;
}
void TakeNoise(Job &job) {
    job.r->fltMask = BrixRecord<QxtlNoiseTestResultsType>().noise > -50.0f ? 0x1 : 0;
}
const Step kLoopbackSteps[] = {{QXTL_TID_NOISE, NoiseInput, TakeNoise}};

// DC feed self test: the test load, its voltage and current.
void TakeDcFeed(Job &job) {
    const auto r = BrixRecord<QxtlDcFeedSelfTestResultsType>();
    Field(job, 8) = TenthOhms(r.rloadMsrd);
    Field(job, 12) = MilliVolts(r.vTr);
    Field(job, 16) = MicroAmps(r.imtHighBatNormalFeed);
    const LtDcFeedSTCriteriaType d = {10000};
    const int32_t err = CriteriaOr(job, d).rloadErr;
    const double off = fabs(static_cast<double>(r.rloadMsrd) - kTopology.rLoad) / kTopology.rLoad * 1e5;
    job.r->fltMask = !r.testPassed || off > err ? 0x1 : 0;
}
const Step kDcFeedSteps[] = {{QXTL_TID_DC_FEED_SELF_TEST, NoInput, TakeDcFeed}};

// Loop and battery conditions.
void TakeLoopCond(Job &job) {
    const auto r = BrixRecord<QxtlRdLoopAndBatCondResultsType>();
    Field(job, 8) = TenthOhms(r.rloop);
    Field(job, 12) = MicroAmps(r.imt);
    Field(job, 16) = MicroAmps(r.ilg);
    Field(job, 20) = MilliVolts(r.vsab);
    Field(job, 24) = LT_INT32_MIN;
    Field(job, 28) = LT_INT32_MIN;
    Field(job, 32) = MilliVolts(r.vbh);
    Field(job, 36) = MilliVolts(r.vbl);
    Field(job, 40) = MilliVolts(r.vbp);
}
void TakeBatCond(Job &job) {
    const auto r = BrixRecord<QxtlRdLoopAndBatCondResultsType>();
    Field(job, 8) = MilliVolts(r.vbh);
    Field(job, 12) = MilliVolts(r.vbl);
    Field(job, 16) = MilliVolts(r.vbp);
}
const Step kLoopCondSteps[] = {{QXTL_TID_RD_LOOP_BAT_COND_TEST, NoInput, TakeLoopCond}};
const Step kBatCondSteps[] = {{QXTL_TID_RD_LOOP_BAT_COND_TEST, NoInput, TakeBatCond}};

// DC voltage self test: the feed's voltages at the leads, against the
// voltage asked for between them.
void TakeLineVoltages(Job &job) {
    const auto r = BrixRecord<QxtlGetLineVoltageResultsType>();
    Field(job, 8) = MilliVolts(r.vABDrive);
    Field(job, 12) = MilliVolts(r.vBDrive);
    const auto *in = InputOf<LtDcVoltageInputType>(job);
    const LtDcVoltageCriteriaType d = {5000};
    const int32_t err = CriteriaOr(job, d).voltageErr;
    const int32_t v = Field(job, 8);
    const bool off = in && (v == LT_INT32_MIN || llabs(static_cast<long long>(v) - in->testVoltage) > err);
    job.r->fltMask = off || r.saturationDetectedA || r.saturationDetectedB ? 0x1 : 0;
}
const Step kDcVoltageSteps[] = {{QXTL_TID_LINE_VOLTAGES, NoInput, TakeLineVoltages}};

// Ringing self test: the ringing on the line as it is, then the loop it
// sees through the test load.
void RingingInput(const Job &job) {
    auto &in = BrixInput<QxtlRingingSelfTestInputType>();
    in.internalRinging = 1;
    in.amp = 70.0f;
    in.RingProfTest = nullptr;
    in.RingProfAfter = nullptr;
    if (const auto *p = InputOf<LtRingingSTInputType>(job)) in.amp = static_cast<float>(p->vRinging) / 1000.0f;
}
void TakeRingMon(Job &job) {
    const auto r = BrixRecord<QxtlRingingMonitorTestResultsType>();
    Field(job, 8) = MilliVolts(r.vRing);
    Field(job, 12) = r.frequency ? static_cast<int32_t>(r.frequency) * 1000 : LT_INT32_MIN;
    Field(job, 24) = 0;  // the measurement status
    if (r.testAbortedDue2OffHook) job.r->fltMask |= 0x20;
}
void TakeRinging(Job &job) {
    const auto r = BrixRecord<QxtlRingingSelfTestResultsType>();
    Field(job, 16) = TenthOhms(r.measuredRloop);
    const int32_t v = Field(job, 8), rl = Field(job, 16);
    Field(job, 20) = v != LT_INT32_MIN && rl > 0 && rl != LT_INT32_MAX
                         ? Saturated(static_cast<double>(v) * 1e4 / rl)
                         : LT_INT32_MIN;
    if (!r.testPassed) job.r->fltMask |= 0x4;
    // The bridged test load must trip the ringing.
    if (!r.on2OffHookChangeDetected) job.r->fltMask |= 0x8;
}
void JudgeRinging(Job &job) {
    uint16_t mask = static_cast<uint16_t>(job.r->fltMask);
    const auto *in = InputOf<LtRingingSTInputType>(job);
    if (in && job.criteria) {
        const auto c = *static_cast<const LtRingingSTCriteriaType *>(job.criteria);
        const auto apart = [](int32_t got, int32_t want, int32_t err) {
            return got == LT_INT32_MIN || want == 0 ||
                   fabs(static_cast<double>(got) - want) / fabs(static_cast<double>(want)) * 1e5 > err;
        };
        if (apart(Field(job, 8), in->vRinging, c.openVoltageErr)) mask |= 0x1;
        if (apart(Field(job, 12), in->freq, c.freqErr)) mask |= 0x2;
        if (apart(Field(job, 16), static_cast<int32_t>(kTopology.rLoad * 10), c.rLoadErr)) mask |= 0x10;
    }
    job.r->fltMask = static_cast<int16_t>(mask);
}
const Step kRingingSteps[] = {{QXTL_TID_RINGING_MONITOR_TEST, NoInput, TakeRingMon},
                              {QXTL_TID_RINGING_SELF_TEST, RingingInput, TakeRinging}};

// On/off hook self test.
void HookInput(const Job &job) {
    const auto *p = InputOf<LtOnOffHookSTInputType>(job);
    BrixInput<QxtlOnOffHookSelfTestInputType>().override = p && p->overrideOffHook ? 1 : 0;
}
void TakeHook(Job &job) {
    const uint32_t s = BrixRecord<QxtlOnOffHookSelfTestResultsType>().status;
    job.r->fltMask = static_cast<int16_t>(s == QXTL_HOOK_SELF_TEST_ABORTED    ? 0x1
                                          : s == QXTL_HOOK_SELF_TEST_PASSED ? 0
                                                                            : 0x2);
}
const Step kHookSteps[] = {{QXTL_TID_ON_OFF_HOOK_SELF_TEST, HookInput, TakeHook}};

// Pre line voltage: no lead beyond 10 V.
void TakePreLineV(Job &job) {
    const auto r = BrixRecord<QxtlOpenDcVoltageTestResultsType>();
    job.r->fltMask = fabsf(r.vTip) > 10.0f || fabsf(r.vRing) > 10.0f ? 0x1 : 0;
}
const Step kPreLineVSteps[] = {{QXTL_TID_OPEN_DC_VOLTAGE, VdcInput, TakePreLineV}};

// Fault discrimination: the feed's voltages, the foreign AC, the loop.
void PutCount(Job &job, unsigned at, float volts) {
    int16_t v = INT16_MIN;
    if (!IsBits(volts, QXTL_NOT_MEASURED_BITS) && fabsf(volts) < 327.0f)
        v = static_cast<int16_t>(lroundf(volts * 100.0f));
    memcpy(job.temp + at, &v, sizeof v);
}
void TakeFeed(Job &job) {
    const auto r = BrixRecord<QxtlGetLineVoltageResultsType>();
    PutCount(job, LT_FDM_TEMP_VTG_FEED, r.vADrive);
    PutCount(job, LT_FDM_TEMP_VRG_FEED, r.vBDrive);
    PutCount(job, LT_FDM_TEMP_VTR_FEED, r.vABDrive);
}
void TakeFdmAc(Job &job) {
    const auto r = BrixRecord<QxtlOpenAcVoltageTestResultsType>();
    PutCount(job, LT_FDM_TEMP_VTR_AC, r.vDiff);
    PutCount(job, LT_FDM_TEMP_VTO_AC, r.vTip);
    PutCount(job, LT_FDM_TEMP_VRO_AC, r.vRing);
    PutCount(job, LT_FDM_TEMP_VTU_BAL_AC, QXTL_VOLTAGE_NOT_MEASURED);
    PutCount(job, LT_FDM_TEMP_VRU_BAL_AC, QXTL_VOLTAGE_NOT_MEASURED);
}
void TakeFdmLoop(Job &job) {
    const auto r = BrixRecord<QxtlRdLoopAndBatCondResultsType>();
    const bool hook = !IsBits(r.imt, QXTL_NOT_MEASURED_BITS) && fabsf(r.imt) > 0.010f;
    const bool gnk = !IsBits(r.ilg, QXTL_NOT_MEASURED_BITS) && fabsf(r.ilg) > 0.010f;
    job.temp[LT_FDM_TEMP_HOOK] = hook ? 1 : 0;
    job.temp[LT_FDM_TEMP_GNK] = gnk ? 1 : 0;
}
void JudgeFdm(Job &job) {
    int16_t vtg, vrg, vtr;
    memcpy(&vtg, job.temp + LT_FDM_TEMP_VTG_FEED, 2);
    memcpy(&vrg, job.temp + LT_FDM_TEMP_VRG_FEED, 2);
    memcpy(&vtr, job.temp + LT_FDM_TEMP_VTR_FEED, 2);
    uint16_t mask = 0;
    if (job.temp[LT_FDM_TEMP_HOOK]) mask |= 0x8;
    // A lead the feed cannot hold off ground, or leads it cannot hold apart.
    if (job.temp[LT_FDM_TEMP_GNK]) mask |= vtg > vrg ? 0x4 : 0x2;
    if (!job.temp[LT_FDM_TEMP_HOOK] && vtr != INT16_MIN && vtr > -100 && vtr < 100) mask |= 0x1;
    job.r->fltMask = static_cast<int16_t>(mask);
}
const Step kFdmSteps[] = {{QXTL_TID_LINE_VOLTAGES, NoInput, TakeFeed},
                          {QXTL_TID_OPEN_AC_VOLTAGE, VacInput, TakeFdmAc},
                          {QXTL_TID_RD_LOOP_BAT_COND_TEST, NoInput, TakeFdmLoop}};

#endif

#define STEPS(s) s, static_cast<uint8_t>(sizeof s / sizeof s[0])

const TestDef kTests[] = {
    {LT_TID_LINE_V, STEPS(kLineVSteps), JudgeLineV},
    {LT_TID_ROH, STEPS(kRohSteps), JudgeRoh},
    {LT_TID_RINGERS, STEPS(kRenSteps), JudgeRen},
    {LT_TID_RES_FLT, STEPS(kResSteps), JudgeRes},
    {LT_TID_ALL_GR_909, STEPS(kAllSteps), JudgeAll},
#ifndef CXS_LANTERN
    {LT_TID_MSOCKET, STEPS(kMSocketSteps), nullptr},
    {LT_TID_XCONNECT, STEPS(kXconnectSteps), nullptr},
    {LT_TID_CAP, STEPS(kCapSteps), nullptr},
    {LT_TID_LOOPBACK, STEPS(kLoopbackSteps), nullptr},
    {LT_TID_DC_FEED_ST, STEPS(kDcFeedSteps), nullptr},
    {LT_TID_RD_LOOP_COND, STEPS(kLoopCondSteps), nullptr},
    {LT_TID_DC_VOLTAGE, STEPS(kDcVoltageSteps), nullptr},
    {LT_TID_RINGING_ST, STEPS(kRingingSteps), JudgeRinging},
    {LT_TID_ON_OFF_HOOK_ST, STEPS(kHookSteps), nullptr},
    {LT_TID_RD_BAT_COND, STEPS(kBatCondSteps), nullptr},
    {LT_TID_PRE_LINE_V, STEPS(kPreLineVSteps), nullptr},
    {LT_TID_FLT_DSCRM, STEPS(kFdmSteps), JudgeFdm},
#endif
};

const TestDef *FindTest(uint32_t id) {
    for (const TestDef &t : kTests)
        if (t.id == id) return &t;
    return nullptr;
}

// ---- the running test -------------------------------------------------------------

enum class Phase : uint8_t { kIdle, kRunning, kAborting };

// What the caller's context holds.
struct Running {
    QxLineContext *line;
    LtTestResultType *result;
    uint8_t *temp;
    const LtTestAttributesType *attributes;
    uint32_t testId;
    uint32_t lineState;  // the line's state before the test, given back after it
    uint16_t handle;
    uint8_t step;
    Phase phase;
};
static_assert(sizeof(Running) <= sizeof(LtTestCtxType), "the state fits the caller's context");

Running Load(const LtTestCtxType *ctx) {
    Running r;
    memcpy(&r, ctx->u.bytes, sizeof r);
    return r;
}
void Store(LtTestCtxType *ctx, const Running &r) { memcpy(ctx->u.bytes, &r, sizeof r); }

Job JobOf(const Running &r) {
    return {r.result, r.temp, r.attributes->pInputs, r.attributes->pCriteria};
}

uint32_t LtStatusOf(uint32_t brix) {
    switch (brix) {
    case QXTL_STATUS_ABORTED: return LT_STATUS_ABORTED;
    case QXTL_STATUS_ERROR_INVALID_ARG: return LT_STATUS_ERROR_INVALID_ARG;
    case QXTL_STATUS_ERROR_UNEXPECTED_EVENT: return LT_STATUS_ERROR_UNEXPECTED_EVENT;
    case QXTL_STATUS_ERROR_QX_GENERAL: return LT_STATUS_ERROR_QX_GENERAL;
    case QXTL_STATUS_ERROR_QX_TEST: return LT_STATUS_ERROR_QX_TEST;
    case QXTL_STATUS_ERROR_MATH: return LT_STATUS_ERROR_MATH;
    case QXTL_STATUS_ERROR_RESOURCE_NA: return LT_STATUS_ERROR_RESOURCE_NA;
    case QXTL_STATUS_TEST_NOT_SUPPORTED: return LT_STATUS_TEST_NOT_SUPPORTED;
    default: return LT_STATUS_ERROR_UNKNOWN;
    }
}

uint32_t StartStep(const Running &r) {
    const TestDef *test = FindTest(r.testId);
    const Step &step = test->steps[r.step];
    memset(&gBrixInput, 0, sizeof gBrixInput);
    step.input(JobOf(r));
    return QxtlRunTest(r.line, step.brixId, r.handle, &kTopology, gBrixInput.bytes, nullptr,
                       &gBrixResults, &gBrixHeap, &gBrixContext);
}

// The end of a test, however it ended: the Brix tests give back what they
// changed but the line state, which goes back here.
void Ended(LtTestCtxType *ctx, Running &r) {
    r.phase = Phase::kIdle;
    QxSetLineState(r.line, r.lineState);
    Store(ctx, r);
}

// Goes on after a Brix status: the next step once one is done, the end
// after the last or an error.
uint32_t Advance(LtTestCtxType *ctx, Running r, uint32_t brix) {
    const TestDef *test = FindTest(r.testId);
    for (;;) {
        if (brix == QXTL_STATUS_RUNNING || brix == QXTL_STATUS_RESULTS_AVAILABLE) {
            Store(ctx, r);
            return LT_STATUS_RUNNING;
        }
        if (brix != QXTL_STATUS_DONE) {
            if (brix == QXTL_STATUS_ERROR_QX_GENERAL) r.result->qxStatus = gBrixResults.area.error.errorCode;
            if (brix == QXTL_STATUS_ERROR_QX_TEST) r.result->qxTestStatus = gBrixResults.area.error.errorCode;
            Ended(ctx, r);
            return LtStatusOf(brix);
        }
        Job job = JobOf(r);
        test->steps[r.step].take(job);
        if (++r.step == test->count) {
            if (test->judge) test->judge(job);
            Ended(ctx, r);
            return LT_STATUS_DONE;
        }
        brix = StartStep(r);
    }
}

// The library is not re-entrant: a call that comes while another runs (a
// signal's handler calling in) is reported on standard error.
const char *gInside = nullptr;

struct Entry {
    explicit Entry(const char *name) : outer(gInside) {
        if (outer) fprintf(stderr, "cxslib stand-in: %s entered while %s runs\n", name, outer);
        gInside = name;
    }
    ~Entry() { gInside = outer; }
    const char *outer;
};

}  // namespace

extern "C" {

uint32_t LtStartTest(QxLineContext *pLineCtx, uint32_t testId, uint16_t handle,
                     LtTestAttributesType *pAttributes, void *pTemp, LtTestResultType *pResult,
                     LtTestCtxType *pTestCtx) {
    const Entry entry("LtStartTest");
    if (!pLineCtx || !pAttributes || !pTemp || !pResult || !pTestCtx) return LT_STATUS_ERROR_INVALID_ARG;
    memset(pTestCtx, 0, sizeof *pTestCtx);
    memset(pResult, 0, sizeof *pResult);
    memset(pTemp, 0, LT_TEMP_BYTES);
    pResult->testId = testId;
    for (int32_t &f : pResult->field) f = LT_INT32_MIN;
    if (!FindTest(testId)) return LT_STATUS_TEST_NOT_SUPPORTED;
    Running r = {pLineCtx, pResult, static_cast<uint8_t *>(pTemp), pAttributes, testId,
                 QX_LINE_STANDBY, handle, 0, Phase::kRunning};
    QxGetLineState(pLineCtx, &r.lineState);
    return Advance(pTestCtx, r, StartStep(r));
}

uint32_t LtEventHandler(LtTestCtxType *pTestCtx, TestEventArg *pArg) {
    const Entry entry("LtEventHandler");
    if (!pTestCtx || !pArg) return LT_STATUS_ERROR_INVALID_ARG;
    Running r = Load(pTestCtx);
    if (r.phase == Phase::kIdle) return LT_STATUS_ERROR_UNEXPECTED_EVENT;
    const uint32_t brix = QxtlEventHandler(&gBrixContext, pArg);
    if (r.phase == Phase::kAborting) {
        if (brix == QXTL_STATUS_RUNNING || brix == QXTL_STATUS_RESULTS_AVAILABLE) return LT_STATUS_RUNNING;
        Ended(pTestCtx, r);
        return LT_STATUS_ABORTED;
    }
    return Advance(pTestCtx, r, brix);
}

uint32_t LtAbortTest(LtTestCtxType *pTestCtx) {
    const Entry entry("LtAbortTest");
    if (!pTestCtx) return LT_STATUS_ERROR_INVALID_ARG;
    Running r = Load(pTestCtx);
    if (r.phase != Phase::kRunning) return LT_STATUS_ABORTED;
    if (QxtlAbortTest(&gBrixContext) != QXTL_STATUS_RUNNING) {
        Ended(pTestCtx, r);
        return LT_STATUS_ABORTED;
    }
    r.phase = Phase::kAborting;
    Store(pTestCtx, r);
    return LT_STATUS_RUNNING;
}

}  // extern "C"
