// The new calibration record from the codes the calibration test measured
// against the board's references. Single precision unless a step is marked
// double; a value computed by an earlier step is single precision when it
// enters a later one. A value that cannot be computed (a zero divisor, a
// NaN or an infinity) is never stored: the computation returns false.
#include <cmath>
#include <initializer_list>

#include "calibration_scratch.h"
#include "engine_internal.h"

namespace brix {

namespace {

using Scratch = QxtlCalibrationScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }
BrixCalCoeffs &NewRecord(BrixTestContext *ctx) { return ctx->pHeap->defaultCalCoeffs; }

bool Finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// A code difference stored as a code wraps to 16 bits.
int16_t CodeDiff(int a, int b) {
    return static_cast<int16_t>(static_cast<uint16_t>(a) - static_cast<uint16_t>(b));
}

// The high battery in volts.
float HighBatteryVolts(const BrixTestContext *ctx, const Scratch &s) {
    return s.battWords[1] * ctx->pHeap->vScaleBat * 0x1p-15f;
}

// The centre of the line in code units: half the DC parameter word and two
// thirds of the adjusted high battery.
float MidCode(const Scratch &s) {
    return static_cast<float>(0.5 * s.dcParamCode +
                              static_cast<double>(s.battWords[1] + s.hBatAdj) * 200.0 / 300.0);
}

float MidVolts(float midCode) {
    return static_cast<float>(static_cast<double>(midCode) * 150.0 * 0x1p-15);
}

// The lead sense resistances with the parallel paths of 11.44 and 6.45
// megohm taken out.
float SenseA(const BrixTopology &t) {
    return static_cast<float>(1.0 / (1.0 / static_cast<double>(t.rSA) - 8.741258741258741e-08));
}
float SenseB(const BrixTopology &t) {
    return static_cast<float>(1.0 / (1.0 / static_cast<double>(t.rSB) - 1.5503875968992249e-07));
}

// The code of the current that volts x 32768 drives through the sense
// resistance r at 0.1 A full scale.
int16_t SenseCurrentCode(double volts32768, float r) {
    return ConvertFloatToInt16(static_cast<float>(volts32768 / (static_cast<double>(r) * 0.1)));
}

// The tip or ring voltage gain and offset of one lead.
struct LeadVoltage {
    float gain;
    double offset;  // before its conversion to a code
};
bool TipRingVoltage(const Scratch &s, float rSense, float rPrime, float gI, int offsetLow,
                    int nullCode0, int nullCode5, int16_t nullDrive, LeadVoltage *out) {
    const float sI = static_cast<float>(static_cast<double>(gI) * 0.1 * 0x1p-15);
    const float i0 = static_cast<float>(nullCode0 - offsetLow) * sI;
    const float i5 = static_cast<float>(nullCode5 - offsetLow) * sI;
    const float v = s.vMid + nullDrive * 0.00457763671875f;
    const float numerator = (i5 - i0) * (rSense + rPrime);
    const float gain = static_cast<float>(static_cast<double>(numerator) / (-5.0 - v));
    const float second = (s.midCode + static_cast<float>(nullDrive)) * 0.00457763671875f;
    const float t = static_cast<float>(kCalReferenceVolts / static_cast<double>(gain) -
                                       static_cast<double>(second));
    out->gain = gain;
    out->offset = static_cast<double>(t * 218.45333862304688f);
    return Finite({gain, t, out->offset}) && gain != 0.0f;
}

// A Q15 gain word of the device divided by a gain.
double GainWordDivided(uint16_t word, float gain) {
    return ((1.0 + static_cast<int16_t>(word) * 0x1p-15) / static_cast<double>(gain) - 1.0) *
           32768.0;
}

}  // namespace

bool CalibrationLeadGain(BrixTestContext *ctx, bool tip, int16_t code) {
    BrixCalCoeffs &c = NewRecord(ctx);
    const int offset = tip ? c.vASenseOffset : c.vBSenseOffset;
    const float scale = tip ? ctx->pHeap->vScaleA : ctx->pHeap->vScaleB;
    const double v = (code - offset) * (static_cast<double>(scale) * 0x1p-15);
    if (v == 0.0) return false;
    (tip ? c.gALin : c.gBLin) = static_cast<float>(kCalReferenceVolts / v);
    return true;
}

bool CalibrationBypass(BrixTestContext *ctx, int16_t minusCode) {
    const Scratch &s = ScratchOf(ctx);
    // The tip-ring resistance: the voltage between the two test currents'
    // readings over their difference, 0.1 A.
    const float product = static_cast<float>(s.loopCode - minusCode) * ctx->pHeap->vScaleDiff;
    // r is a result of its own, rounded to single before the next formula
    // widens it again.
    const float r = static_cast<float>(static_cast<double>(product) / 3276.8);
    double x = 0.0;
    if (r != 0.0f) x = 1.0 / (1.0 / static_cast<double>(r) - 0.00004);  // the 25 kohm path out
    if (!Finite({x})) return false;
    NewRecord(ctx).rBp = x < 0.0 ? 0.0f : static_cast<float>(x);
    return true;
}

bool CalibrationReference(BrixTestContext *ctx) {
    Scratch &s = ScratchOf(ctx);
    const float midCode = MidCode(s);
    const float vMid = MidVolts(midCode);
    const float difference = static_cast<float>(kCalReferenceVolts - static_cast<double>(vMid));
    const float ref = static_cast<float>(static_cast<double>(difference) * 32768.0 / 150.0);
    const float h = MinTestHr(3.0f, -HighBatteryVolts(ctx, s));
    if (!Finite({midCode, vMid, ref, h})) return false;
    s.midCode = midCode;
    s.vMid = vMid;
    s.refCode = ConvertFloatToInt16(ref);
    s.vDrive = -h - vMid;
    return true;
}

bool CalibrationLeadCurrents(BrixTestContext *ctx) {
    Scratch &s = ScratchOf(ctx);
    BrixCalCoeffs &c = NewRecord(ctx);
    const BrixTopology &t = *ctx->pTopology;
    const float rA = SenseA(t), rB = SenseB(t);
    // The codes of the current -29.55 V drives through each sense
    // resistance, at normal gain and 25 times finer at high gain.
    const int16_t offALow = CodeDiff(s.idcNorm.a, SenseCurrentCode(-968294.4, rA));
    const int16_t offBLow = CodeDiff(s.idcNorm.b, SenseCurrentCode(-968294.4, rB));
    const int16_t offAHigh = CodeDiff(s.idcHigh.a, SenseCurrentCode(-24207360.0, rA));
    const int16_t offBHigh = CodeDiff(s.idcHigh.b, SenseCurrentCode(-24207360.0, rB));
    const float iA = static_cast<float>((s.idcTipNull.a - offALow) * 0.1 * 0x1p-15);
    const float iB = static_cast<float>((s.idcRingNull.b - offBLow) * 0.1 * 0x1p-15);
    const float senseA = static_cast<float>(1.0 / (1.0 / static_cast<double>(rA) + 0.0005));
    const float senseB = static_cast<float>(1.0 / (1.0 / static_cast<double>(rB) + 0.0005));
    const float r = t.rFeed + 18.0f;
    const double half = 0.5 * static_cast<double>(c.rBp);
    const float gIA = static_cast<float>(
        kCalReferenceVolts / ((static_cast<double>(senseA) + half + r) * static_cast<double>(iA)));
    const float gIB = static_cast<float>(
        kCalReferenceVolts / ((static_cast<double>(senseB) + half + r) * static_cast<double>(iB)));
    const float toMinus5 = -5.0f - s.vMid;
    const float drive = static_cast<float>(static_cast<double>(toMinus5) * 32768.0 / 150.0);
    if (!Finite({rA, rB, senseA, senseB, gIA, gIB, drive}) || iA == 0.0f || iB == 0.0f)
        return false;
    c.iAOffsetLow = offALow;
    c.iBOffsetLow = offBLow;
    c.iAOffsetHigh = offAHigh;
    c.iBOffsetHigh = offBHigh;
    s.rSenseA = senseA;
    s.rSenseB = senseB;
    c.gIA = gIA;
    c.gIB = gIB;
    s.driveCode = ConvertFloatToInt16(drive);
    return true;
}

bool CalibrationTipRingVoltages(BrixTestContext *ctx) {
    const Scratch &s = ScratchOf(ctx);
    BrixCalCoeffs &c = NewRecord(ctx);
    const BrixTopology &t = *ctx->pTopology;
    const float rPrime =
        static_cast<float>(0.5 * static_cast<double>(c.rBp) + static_cast<double>(t.rFeed + 18.0f));
    LeadVoltage tip, ring;
    if (!TipRingVoltage(s, s.rSenseA, rPrime, c.gIA, c.iAOffsetLow, s.idcTipNull.a, s.idcTip5.a,
                        s.nullCodeTip, &tip) ||
        !TipRingVoltage(s, s.rSenseB, rPrime, c.gIB, c.iBOffsetLow, s.idcRingNull.b, s.idcRing5.b,
                        s.nullCodeRing, &ring))
        return false;
    c.gVTip = tip.gain;
    c.gVRing = ring.gain;
    c.vTipOffset = ConvertFloatToInt16(static_cast<float>(tip.offset));
    c.vRingOffset = ConvertFloatToInt16(static_cast<float>(ring.offset));
    return true;
}

void CalibrationCorrectedWords(const BrixTestContext *ctx, const uint16_t read[4],
                               uint16_t out[4]) {
    const BrixCalCoeffs &c = ctx->pHeap->defaultCalCoeffs;
    out[0] = static_cast<uint16_t>(
        ConvertFloatToInt16(static_cast<float>(GainWordDivided(read[0], c.gVTip))));
    out[1] = static_cast<uint16_t>(CodeDiff(read[1], c.vTipOffset));
    out[2] = static_cast<uint16_t>(
        ConvertFloatToInt16(static_cast<float>(GainWordDivided(read[2], c.gVRing))));
    out[3] = static_cast<uint16_t>(CodeDiff(read[3], c.vRingOffset));
}

bool CalibrationImtGain(BrixTestContext *ctx) {
    const Scratch &s = ScratchOf(ctx);
    BrixCalCoeffs &c = NewRecord(ctx);
    if (s.verifyFlags != 0) {
        // The read-back mismatches, as the gain and offset words show them.
        c.gImt = static_cast<float>(s.verifyFlags);
        c.imtOffset = static_cast<int16_t>(s.verifyFlags);
        return true;
    }
    const BrixTopology &t = *ctx->pTopology;
    const float d = -5.0f - s.vMid;
    // The metallic current the drive sends through the tip-ring reference.
    const float i0 = static_cast<float>(
        2.0 * static_cast<double>(d) /
        (static_cast<double>(c.rBp + 2550.0f) + 2.0 * static_cast<double>(t.rFeed + 18.0f)));
    const float k = ctx->pHeap->iScaleImt * 0x1p-15f;
    const float i1 = s.imtCode1 * k, i2 = s.imtCode2 * k;
    const float gImt =
        static_cast<float>(2.0 * static_cast<double>(i0) / static_cast<double>(i1 - i2));
    const float o = i1 - i0 / gImt;
    const float offset = static_cast<float>(static_cast<double>(o) * 32768.0 /
                                            static_cast<double>(ctx->pHeap->iScaleImt));
    if (!Finite({i0, gImt, o, offset}) || i1 == i2 || gImt == 0.0f) return false;
    c.gImt = gImt;
    c.imtOffset = ConvertFloatToInt16(offset);
    return true;
}

bool CalibrationSenseResistances(BrixTestContext *ctx, const int16_t codes[4]) {
    const Scratch &s = ScratchOf(ctx);
    BrixCalCoeffs &c = NewRecord(ctx);
    // Sense gain 16: 25 times finer than 0.1 A / 32768.
    const float kA = static_cast<float>(static_cast<double>(c.gIA) * 0.1 / 819200.0);
    const float kB = static_cast<float>(static_cast<double>(c.gIB) * 0.1 / 819200.0);
    const float iA1 = codes[0] * kA, iB1 = codes[1] * kB, iA2 = codes[2] * kA, iB2 = codes[3] * kB;
    const float r = ctx->pTopology->rFeed + 18.0f;
    const float d = -5.0f - s.vMid;
    const float va = s.vMid - d, vb = s.vMid + d;
    const float rTip = ((va - r * iA1) - (vb - r * iA2)) / (iA1 - iA2);
    const float rRing = ((va - r * iB1) - (vb - r * iB2)) / (iB1 - iB2);
    if (!Finite({rTip, rRing})) return false;
    c.rTip = rTip;
    c.rRing = rRing;
    return true;
}

bool CalibrationDriveCode(BrixTestContext *ctx) {
    Scratch &s = ScratchOf(ctx);
    const float vMid = MidVolts(MidCode(s));
    const float h = MinTestHr(3.0f, -HighBatteryVolts(ctx, s));
    const float vDrive = -h - vMid;
    const float drive = static_cast<float>(static_cast<double>(vDrive) * 32768.0 / 150.0);
    if (!Finite({vMid, vDrive, drive})) return false;
    s.vMid = vMid;
    s.vDrive = vDrive;
    s.driveCode = ConvertFloatToInt16(drive);
    return true;
}

bool CalibrationCapacitances(BrixTestContext *ctx, const int16_t q[6]) {
    const Scratch &s = ScratchOf(ctx);
    BrixCalCoeffs &c = NewRecord(ctx);
    const double pi = 3.141592653589793;
    const float f = s.capFreq;
    const float w = static_cast<float>(static_cast<double>(f) * 2.0 * pi);
    const float x = static_cast<float>(10.0 / static_cast<double>(f));
    const float k = static_cast<float>(std::pow(static_cast<double>(x), 4.0) + 1.0);
    // The in-phase parts of the lead currents and of the tip-ring current.
    const auto root = [](int16_t big, int16_t small) {
        if (big <= small) return 0.0f;
        const float square = static_cast<float>(big) * big - static_cast<float>(small) * small;
        return static_cast<float>(std::sqrt(static_cast<double>(square)));
    };
    const float a = root(q[1], q[3]), b = root(q[2], q[4]), cc = root(q[0], q[3]);
    const float v = ((q[5] * k) * ctx->pHeap->vScaleDiff) * 0x1p-15f;
    const float kc = static_cast<float>(static_cast<double>(k) / 819200.0);
    const auto current = [&](float code) {
        return static_cast<float>(static_cast<double>(code) * 0.1 * static_cast<double>(kc));
    };
    const float iA = current(a), iB = current(b), iC = current(cc);
    const float z = static_cast<float>(static_cast<double>(w) * 200.0 *
                                       static_cast<double>(ctx->pTopology->cVFeed));
    const float zz = z * z;
    const float zFeed = static_cast<float>(std::sqrt(static_cast<double>(zz) + 1.0));
    const float vAmp = static_cast<float>(static_cast<double>(s.vDrive) /
                                          (static_cast<double>(zFeed) * 1.4142135623730951));
    const float zT = vAmp / iA, zR = vAmp / iB;
    const auto emi = [&](float zLead, float rLead) {
        const float zz2 = zLead * zLead, rr = rLead * rLead;
        return static_cast<float>(
            std::sqrt(1.0 / static_cast<double>(zz2) - 1.0 / static_cast<double>(rr)) /
            static_cast<double>(w));
    };
    const float cTEmi = emi(zT, c.rTip), cREmi = emi(zR, c.rRing);
    const float ratio = iC / v;
    const float y = ratio * ratio;
    const float g = static_cast<float>(1.0 / (2.0 * static_cast<double>(c.rTip)));
    float u = y - g * g;
    if (u < 0.0f) u = 0.0f;
    const float cAB =
        static_cast<float>(std::sqrt(static_cast<double>(u)) / static_cast<double>(w) -
                           0.5 * static_cast<double>(cTEmi));
    if (!Finite({cTEmi, cREmi, cAB})) return false;
    c.cTEmi = cTEmi;
    c.cREmi = cREmi;
    c.cAB = cAB;
    return true;
}

}  // namespace brix
