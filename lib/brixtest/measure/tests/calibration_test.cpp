// The calibration test (204): the measuring sequence against the board's
// references, every coefficient of the new record against the formulas
// worked in double precision, the repeated steps (saturated loop step,
// unconverged current nulls, a metallic gain out of range), read-back
// mismatches, values that cannot be computed, the error endings and the
// device left as found.
#include <cmath>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

constexpr double kRef = -29.55;

// The codes a run is answered with.
struct CalCodes {
    int tipOffset = 12, ringOffset = -7;  // open-circuit readings at the sense references
    int tipRef = -2469, ringRef = -2400;  // at the -29.55 V reference
    std::vector<std::pair<int, uint8_t>> loopPlus = {{20, 0}};  // +50 mA: code, saturated
    int loopMinus = -21;
    std::pair<int, int> idcNorm = {1, -3}, idcHigh = {-50, -40};
    uint32_t idcHighStatus = QX_TEST_STATUS_SUCCESS;
    int nullTip = 1500, nullRing = 1480;
    unsigned tipNullMisses = 0, ringNullMisses = 0;  // NO_CONVERGENCE answers first
    int idcTipNull = -4700, idcRingNull = -4690;
    int idcTip5 = 2000, idcRing5 = 1990;
    std::vector<std::pair<int, int>> monitors = {{470, -466}};
    int res[4] = {-80, -55, -11, -7};
    int cap[6] = {300, 200, 210, 50, 60, 1000};
};

class CalBench : public DcBench {
  public:
    // The device's own first coefficient words and internal test words.
    static constexpr uint16_t kCoeffs[4] = {0x0100, 20, 0xFE00, 0xFFF1};
    static constexpr uint16_t kIntrTest[6] = {0x1111, 0x2222, 0x0033, 0x00FF, 0x5555, 0x6666};

    CalBench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        std::vector<uint16_t> page(32, 0);
        for (unsigned i = 0; i < 4; ++i) page[i] = kCoeffs[i];
        page[10] = 0x7777;
        s.pages[0x60] = page;
        s.pages[0x3E] = std::vector<uint16_t>(kIntrTest, kIntrTest + 6);
        s.pages[0x4A] = {0x1234, 0x0002};  // the DC feed; word 1 is only its low three bits
        s.calFlag = true;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
        lent_ = Calibrated();
    }

    void Queue(const CalCodes &c) {
        const auto code = [&](uint32_t step, std::initializer_list<int> v,
                              uint32_t status = QX_TEST_STATUS_SUCCESS) {
            std::vector<int> w(v);
            w.resize(8, 0);
            QueueStep(step, status, Le16({w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]}));
        };
        for (int v : {c.tipOffset, c.ringOffset, c.tipRef, c.ringRef})
            code(QX_TEST_ID_OPEN_VDC, {v});
        for (const auto &[v, sat] : c.loopPlus) code(QX_TEST_ID_DC_RLOOP, {v, 0, sat});
        code(QX_TEST_ID_DC_RLOOP, {c.loopMinus});
        devstub::Reply lc;
        lc.data =
            U32Bytes({0, 0,
                      static_cast<uint32_t>(static_cast<uint16_t>(kLowBatteryCode)) |
                          static_cast<uint32_t>(static_cast<uint16_t>(kHighBatteryCode)) << 16,
                      0, 0, 0});
        devstub::QueueLoopCondAnswer(lc);
        code(QX_TEST_ID_IDC, {c.idcNorm.first, c.idcNorm.second});
        code(QX_TEST_ID_IDC, {c.idcHigh.first, c.idcHigh.second}, c.idcHighStatus);
        for (unsigned i = 0; i < c.tipNullMisses; ++i)
            code(QX_TEST_ID_NULL_IGND, {c.nullTip - 10 * int(i + 1)},
                 QX_TEST_STATUS_NO_CONVERGENCE);
        code(QX_TEST_ID_NULL_IGND, {c.nullTip});
        for (unsigned i = 0; i < c.ringNullMisses; ++i)
            code(QX_TEST_ID_NULL_IGND, {c.nullRing - 10 * int(i + 1)},
                 QX_TEST_STATUS_NO_CONVERGENCE);
        code(QX_TEST_ID_NULL_IGND, {c.nullRing});
        code(QX_TEST_ID_IDC, {c.idcTipNull, 0});
        code(QX_TEST_ID_IDC, {0, c.idcRingNull});
        code(QX_TEST_ID_IDC, {c.idcTip5, 0});
        code(QX_TEST_ID_IDC, {0, c.idcRing5});
        for (const auto &[one, two] : c.monitors) {
            code(QX_TEST_ID_MONITOR_IV, {one});
            code(QX_TEST_ID_MONITOR_IV, {two});
        }
        code(QX_TEST_ID_3ELE_RES, {0, 0, c.res[0], c.res[1], c.res[2], c.res[3]});
        code(QX_TEST_ID_3ELE_CAP, {c.cap[0], c.cap[1], c.cap[2], c.cap[3], c.cap[4], c.cap[5]});
    }

    QxtlStatusType Start(uint8_t mode = QXTL_CAL_MODE_FULL) {
        in_ = {mode};
        return Run(QXTL_TID_CALIBRATE, &lent_, &in_);
    }
    const BrixCalCoeffs &Made() const { return heap_.defaultCalCoeffs; }

    std::vector<uint32_t> StepIds() const {
        std::vector<uint32_t> out;
        for (const auto &c : devstub::CallsOf("QxTestLine")) out.push_back(c.args[0]);
        return out;
    }
    // The page writes, as the register code and the data words.
    std::vector<std::vector<uint16_t>> PageWrites(uint8_t reg) const {
        std::vector<std::vector<uint16_t>> out;
        for (const auto &c : devstub::CallsOf("QxLowLevelCmd16")) {
            const std::vector<uint16_t> w = Words(c);
            if (c.args[0] == QX_LOWLEV_PAGE_WR && !w.empty() && (w[0] >> 8) == reg)
                out.push_back(std::vector<uint16_t>(w.begin() + 1, w.end()));
        }
        return out;
    }

    BrixCalCoeffs lent_{};
    QxtlCalibrationInputType in_{};
};
using CalTest = BenchTest<CalBench>;

// ---- the formulas, worked in double precision ------------------------------------

// DcBench's board: 400 V for every voltage code, 200 V for the batteries,
// the metallic current 1 A, rFeed + 18 = 50 ohm, cVFeed 0; high battery
// -7864, no adjustment, DC parameter word 0.
struct Expected {
    double gALin, gBLin, rBp, gIA, gIB, gVTip, gVRing, gImt, rTip, rRing, cTEmi, cREmi, cAB;
    int iAOffsetLow, iBOffsetLow, iAOffsetHigh, iBOffsetHigh, vTipOffset, vRingOffset, imtOffset;
    int refCode, driveCode;
};

Expected Formulas(const CalCodes &c) {
    Expected e{};
    const double code = 400.0 / 32768.0;
    e.gALin = kRef / ((c.tipRef - c.tipOffset) * code);
    e.gBLin = kRef / ((c.ringRef - c.ringOffset) * code);
    const double r = (c.loopPlus.back().first - c.loopMinus) * 400.0 / 3276.8;
    e.rBp = 1 / (1 / r - 1.0 / 25000);
    const double mid = -7864 * 200.0 / 300.0, vMid = mid * 150 / 32768;
    e.refCode = int(std::lround((kRef - vMid) * 32768 / 150));
    const double rA = 1 / (1 / 3240000.0 - 1 / 11440000.0),
                 rB = 1 / (1 / 3240000.0 - 1 / 6450000.0);
    const auto sense = [](double volts, double rs) {
        return int(std::lround(volts * 32768 / (rs * 0.1)));
    };
    e.iAOffsetLow = c.idcNorm.first - sense(kRef, rA);
    e.iBOffsetLow = c.idcNorm.second - sense(kRef, rB);
    e.iAOffsetHigh = c.idcHigh.first - sense(25 * kRef, rA);
    e.iBOffsetHigh = c.idcHigh.second - sense(25 * kRef, rB);
    const double senseA = 1 / (1 / rA + 1 / 2000.0), senseB = 1 / (1 / rB + 1 / 2000.0);
    const double iA = (c.idcTipNull - e.iAOffsetLow) * 0.1 / 32768;
    const double iB = (c.idcRingNull - e.iBOffsetLow) * 0.1 / 32768;
    e.gIA = kRef / ((senseA + e.rBp / 2 + 50) * iA);
    e.gIB = kRef / ((senseB + e.rBp / 2 + 50) * iB);
    e.driveCode = int(std::lround((-5 - vMid) * 32768 / 150));
    // The tip and ring voltages from the currents at the null and at -5 V.
    const auto voltage = [&](double gI, int off, int atNull, int at5, int nullCode, double rs,
                             double *gain, int *offset) {
        const double s = gI * 0.1 / 32768;
        const double v = vMid + nullCode * 150.0 / 32768;
        *gain = ((at5 - off) * s - (atNull - off) * s) * (rs + e.rBp / 2 + 50) / (-5 - v);
        *offset = int(std::lround((kRef / *gain - (mid + nullCode) * 150.0 / 32768) * 32768 / 150));
    };
    voltage(e.gIA, e.iAOffsetLow, c.idcTipNull, c.idcTip5, c.nullTip, senseA, &e.gVTip,
            &e.vTipOffset);
    voltage(e.gIB, e.iBOffsetLow, c.idcRingNull, c.idcRing5, c.nullRing, senseB, &e.gVRing,
            &e.vRingOffset);
    // The metallic current through the tip-ring reference (2550 ohm, the
    // bypass and both feeds) at the -5 V drive, both ways.
    const double d = -5 - vMid;
    const double i0 = 2 * d / (e.rBp + 2550 + 100);
    const double i1 = c.monitors.back().first / 32768.0, i2 = c.monitors.back().second / 32768.0;
    e.gImt = 2 * i0 / (i1 - i2);
    e.imtOffset = int(std::lround((i1 - i0 / e.gImt) * 32768));
    // The sense resistances at sense gain 16, driven between vMid - d and
    // vMid + d.
    const double kA = e.gIA * 0.1 / 819200, kB = e.gIB * 0.1 / 819200;
    const double va = vMid - d, vb = vMid + d;
    const auto rLead = [&](int c1, int c2, double k) {
        return ((va - 50 * c1 * k) - (vb - 50 * c2 * k)) / ((c1 - c2) * k);
    };
    e.rTip = rLead(c.res[0], c.res[2], kA);
    e.rRing = rLead(c.res[1], c.res[3], kB);
    // The capacitances at 55 Hz from the in-phase parts of the currents.
    const double w = 55 * 2 * 3.141592653589793, k = std::pow(10.0 / 55, 4) + 1;
    const auto part = [](int big, int small) {
        return big > small ? std::sqrt(double(big) * big - double(small) * small) : 0.0;
    };
    const double vDrive = -(3 + 0.05 * 7864 * 200.0 / 32768) - vMid;
    const double vAmp = vDrive / std::sqrt(2.0);
    const double current = 0.1 * k / 819200;
    const double iTa = part(c.cap[1], c.cap[3]) * current, iRa = part(c.cap[2], c.cap[4]) * current;
    const double iC = part(c.cap[0], c.cap[3]) * current;
    const auto emi = [&](double i, double rl) {
        const double z = vAmp / i;
        return std::sqrt(1 / (z * z) - 1 / (rl * rl)) / w;
    };
    e.cTEmi = emi(iTa, e.rTip);
    e.cREmi = emi(iRa, e.rRing);
    const double v = c.cap[5] * k * 400 / 32768;
    const double u = std::max(0.0, (iC / v) * (iC / v) - 1 / (4 * e.rTip * e.rTip));
    e.cAB = std::sqrt(u) / w - 0.5 * e.cTEmi;
    return e;
}

void ExpectRecord(const BrixCalCoeffs &got, const Expected &e) {
    const auto near = [](double g, double want, const char *what) {
        EXPECT_NEAR(g, want, std::fabs(want) * 2e-5) << what;
    };
    near(got.gALin, e.gALin, "gALin");
    near(got.gBLin, e.gBLin, "gBLin");
    near(got.rBp, e.rBp, "rBp");
    near(got.gIA, e.gIA, "gIA");
    near(got.gIB, e.gIB, "gIB");
    near(got.gVTip, e.gVTip, "gVTip");
    near(got.gVRing, e.gVRing, "gVRing");
    near(got.gImt, e.gImt, "gImt");
    near(got.rTip, e.rTip, "rTip");
    near(got.rRing, e.rRing, "rRing");
    near(got.cTEmi, e.cTEmi, "cTEmi");
    near(got.cREmi, e.cREmi, "cREmi");
    near(got.cAB, e.cAB, "cAB");
    EXPECT_EQ(got.iAOffsetLow, e.iAOffsetLow);
    EXPECT_EQ(got.iBOffsetLow, e.iBOffsetLow);
    EXPECT_EQ(got.iAOffsetHigh, e.iAOffsetHigh);
    EXPECT_EQ(got.iBOffsetHigh, e.iBOffsetHigh);
    EXPECT_NEAR(got.vTipOffset, e.vTipOffset, 1);
    EXPECT_NEAR(got.vRingOffset, e.vRingOffset, 1);
    EXPECT_NEAR(got.imtOffset, e.imtOffset, 1);
}

// ---- the sequence ---------------------------------------------------------------

TEST_F(CalTest, FullCalibrationBuildsTheRecordAndGivesTheDeviceBack) {
    const CalCodes c;
    Queue(c);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const Expected e = Formulas(c);
    // The hand-worked offsets: -29.55 V drives -2.14 codes through tip's
    // 4.52 Mohm, -1.49 through ring's 6.51 Mohm, 25 times that at high gain.
    EXPECT_EQ(e.iAOffsetLow, 3);
    EXPECT_EQ(e.iBOffsetLow, -2);
    EXPECT_EQ(e.iAOffsetHigh, 4);
    EXPECT_EQ(e.iBOffsetHigh, -3);
    EXPECT_EQ(Made().vASenseOffset, 12);
    EXPECT_EQ(Made().vBSenseOffset, -7);
    ExpectRecord(Made(), e);
    EXPECT_EQ(Made().calFactorsVersion, 2);
    EXPECT_EQ(Made().calibrated, 1);
    EXPECT_EQ(Made().onlyEmiCapsCalibrated, 0);
    EXPECT_EQ(Made().cTEmi300, Made().cTEmi);
    EXPECT_EQ(Made().cREmi300, Made().cREmi);
    // The new record is copied into the lent one, which the results name.
    EXPECT_EQ(std::memcmp(&lent_, &Made(), sizeof lent_), 0);
    EXPECT_EQ(brix::TestResults<QxtlCalibrationResultsType>(&results_).pCalCoeffs, &lent_);

    // The steps in their order.
    const std::vector<uint32_t> want = {QX_TEST_ID_PREPARE,
                                        QX_TEST_ID_SET_BATTERIES,
                                        QX_TEST_ID_SET_SENSE_GAIN_BRIX,
                                        QX_TEST_ID_OPEN_VDC,
                                        QX_TEST_ID_OPEN_VDC,
                                        QX_TEST_ID_OPEN_VDC,
                                        QX_TEST_ID_OPEN_VDC,
                                        QX_TEST_ID_DC_RLOOP,
                                        QX_TEST_ID_DC_RLOOP,
                                        QX_TEST_ID_IDC,
                                        QX_TEST_ID_SET_SENSE_GAIN_BRIX,
                                        QX_TEST_ID_IDC,
                                        QX_TEST_ID_SET_SENSE_GAIN_BRIX,
                                        QX_TEST_ID_NULL_IGND,
                                        QX_TEST_ID_NULL_IGND,
                                        QX_TEST_ID_IDC,
                                        QX_TEST_ID_IDC,
                                        QX_TEST_ID_IDC,
                                        QX_TEST_ID_IDC,
                                        QX_TEST_ID_MONITOR_IV,
                                        QX_TEST_ID_MONITOR_IV,
                                        QX_TEST_ID_SET_SENSE_GAIN_BRIX,
                                        QX_TEST_ID_3ELE_RES,
                                        QX_TEST_ID_3ELE_CAP,
                                        QX_TEST_ID_SET_SENSE_GAIN_BRIX,
                                        QX_TEST_ID_CONCLUDE};
    EXPECT_EQ(StepIds(), want);
    // The records of the steps that carry the computed drives.
    const auto idc = Steps(QX_TEST_ID_IDC);
    ASSERT_EQ(idc.size(), 6u);
    const auto le = [](int v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v & 0xFF),
                                    static_cast<uint8_t>((v >> 8) & 0xFF)};
    };
    const auto idcRecord = [&](int drive, int settle) {
        std::vector<uint8_t> r = {1, 0};
        for (int x : {drive, 40, settle})
            for (uint8_t b : le(x)) r.push_back(b);
        return r;
    };
    EXPECT_EQ(e.refCode, -1213);
    EXPECT_EQ(idc[0].data, idcRecord(-1213, 80));
    EXPECT_EQ(idc[1].data, idcRecord(-1213, 80));
    EXPECT_EQ(idc[2].data, idcRecord(c.nullTip, 240));
    EXPECT_EQ(idc[3].data, idcRecord(c.nullRing, 240));
    EXPECT_EQ(idc[4].data, idcRecord(e.driveCode, 240));
    const auto nulls = Steps(QX_TEST_ID_NULL_IGND);
    std::vector<uint8_t> tipNull = le(-1213);
    for (uint8_t b : le(c.idcNorm.first)) tipNull.push_back(b);
    for (uint8_t b : U32Bytes({1})) tipNull.push_back(b);
    for (uint8_t b : le(80)) tipNull.push_back(b);
    EXPECT_EQ(nulls[0].data, tipNull);
    EXPECT_EQ(Steps(QX_TEST_ID_DC_RLOOP)[0].data,
              std::vector<uint8_t>({1, 0, 0x6E, 0x5B, 40, 0, 100, 0}));
    EXPECT_EQ(Steps(QX_TEST_ID_DC_RLOOP)[1].data,
              std::vector<uint8_t>({1, 0, 0x92, 0xA4, 40, 0, 100, 0}));
    EXPECT_EQ(Steps(QX_TEST_ID_OPEN_VDC)[0].data,
              std::vector<uint8_t>({1, 0, 40, 0, 160, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Steps(QX_TEST_ID_OPEN_VDC)[1].data,
              std::vector<uint8_t>({1, 0, 40, 0, 80, 0, 0, 0, 0, 0, 0, 0}));
    // The monitor pair: metallic DC current, 40 samples, 120 and 140 settling.
    EXPECT_EQ(Steps(QX_TEST_ID_MONITOR_IV)[1].data[4], 140);
    // The resistance step at the -5 V drive; the capacitance step at 55 Hz
    // with the drive recomputed from the batteries: -headroom - vMid,
    // 18.599 V.
    const auto res = Steps(QX_TEST_ID_3ELE_RES).at(0).data;
    EXPECT_EQ(static_cast<int16_t>(res[2] | res[3] << 8), e.driveCode);
    const auto cap = Steps(QX_TEST_ID_3ELE_CAP).at(0).data;
    const int16_t drive = static_cast<int16_t>(cap[2] | cap[3] << 8);
    EXPECT_EQ(drive, 4063);
    EXPECT_EQ(static_cast<int16_t>(cap[4] | cap[5] << 8), 2 * drive);
    EXPECT_EQ(cap[6], 55);

    // The DC feed: its words held for the loop steps, then put back; the
    // coefficient words corrected, then put back; the internal test words
    // direct, swapped, then put back.
    EXPECT_EQ(PageWrites(0x4A),
              std::vector<std::vector<uint16_t>>({{0x006E, 0x0006}, {0x1234, 0x0002}}));
    const auto coeffs = PageWrites(0x60);
    ASSERT_EQ(coeffs.size(), 2u);
    const int16_t w0 = ConvertFloatToInt16(
        static_cast<float>(((1 + 0x0100 / 32768.0) / Made().gVTip - 1) * 32768));
    EXPECT_EQ(coeffs[0][0], static_cast<uint16_t>(w0));
    EXPECT_EQ(coeffs[0][1], static_cast<uint16_t>(20 - Made().vTipOffset));
    EXPECT_EQ(coeffs[0][3], static_cast<uint16_t>(-15 - Made().vRingOffset));
    EXPECT_EQ(coeffs[1], std::vector<uint16_t>(kCoeffs, kCoeffs + 4));
    const auto intr = PageWrites(0x3E);
    ASSERT_EQ(intr.size(), 3u);
    EXPECT_EQ(intr[0][2], 0x006E);
    EXPECT_EQ(intr[0][3], 0x00C9);  // 0x00FF with its low fields set for the test
    EXPECT_EQ(intr[1][0], intr[0][1]);
    EXPECT_EQ(intr[1][1], intr[0][0]);
    EXPECT_EQ(intr[2], std::vector<uint16_t>(kIntrTest, kIntrTest + 4));
    // The batteries held at the loop conditions' codes, then released.
    const auto batteries = devstub::CallsOf("QxSetBatteries");
    ASSERT_EQ(batteries.size(), 2u);
    EXPECT_EQ(batteries[0].args[0], uint32_t(QX_BATT_MODE_EN));
    EXPECT_EQ(batteries[1].args[0], uint32_t(QX_BATT_MODE_DIS));
    // It leaves the device's calibration flag clear, everything else as it
    // found it.
    devstub::LineSettings now = devstub::Settings(kExt);
    EXPECT_FALSE(now.calFlag);
    before_.calFlag = false;
    ExpectLineAsFound();
}

// A lent record of another version, or uncalibrated, is accepted: the test
// builds a whole new record.
TEST_F(CalTest, AnyLentRecordIsReplacedWhole) {
    for (uint8_t version : {3, 1}) {
        SCOPED_TRACE(version);
        CalBench b;
        b.lent_.calFactorsVersion = version;
        b.lent_.calibrated = version == 1 ? 0 : 1;
        b.lent_.gALin = 7.0f;
        b.Queue(CalCodes{});
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        const BrixCalCoeffs &r =
            *brix::TestResults<QxtlCalibrationResultsType>(&b.results_).pCalCoeffs;
        EXPECT_EQ(r.calFactorsVersion, 2);
        EXPECT_EQ(r.calibrated, 1);
        EXPECT_NEAR(r.gALin, Formulas(CalCodes{}).gALin, 1e-5);
    }
}

// ---- repetitions -------------------------------------------------------------------

TEST_F(CalTest, SaturatedLoopStepIsRepeatedOnce) {
    CalCodes c;
    c.loopPlus = {{32767, 1}, {20, 0}};
    Queue(c);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Steps(QX_TEST_ID_DC_RLOOP).size(), 3u);
    EXPECT_NEAR(Made().rBp, Formulas(c).rBp, 1e-4);
}

// The tip-ring resistance r is a result of its own, rounded to single
// before the bypass formula widens it: with a tip sense resistance of 3.3
// Mohm (vScaleDiff 403.703705 V) and loop codes 20 and 9, r = 1.35523391
// ohm and rBp 1.35527992 ohm, bits 0x3FAD79D0 (r kept in double gives one
// unit more in the last place).
TEST_F(CalTest, TheLoopResistanceIsRoundedToSingleBeforeTheBypassFormula) {
    topo_.rSA = 3300000.0f;
    CalCodes c;
    c.loopMinus = 9;
    Queue(c);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Made().rBp), 0x3FAD79D0u);
}

// Saturated again: the measuring ends; the step completed normally, so the
// error is status 0.
TEST_F(CalTest, LoopStepSaturatedTwiceEndsTheCalibration) {
    CalCodes c;
    c.loopPlus = {{32767, 1}, {32767, 1}};
    Queue(c);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, 0u);
    EXPECT_EQ(Made().calibrated, 0);
    EXPECT_EQ(lent_.calibrated, 1);  // the lent record untouched
    before_.calFlag = false;
    ExpectLineAsFound();
}

struct NullCase {
    unsigned tipMisses, ringMisses;
    QxtlStatusType status;
};
const NullCase kNullCases[] = {
    {4, 0, QXTL_STATUS_DONE},
    {0, 4, QXTL_STATUS_DONE},
    {5, 0, QXTL_STATUS_ERROR_QX_TEST},
    {0, 5, QXTL_STATUS_ERROR_QX_TEST},
};
using CurrentNullRetries = CaseTest<CalTest, NullCase>;

// Four non-convergences, then one that converges, go on from the code the
// last one returned; a fifth ends the test with status 23, and the restore
// machine gives the device back.
TEST_P(CurrentNullRetries, Case) {
    const NullCase &n = GetParam();
    CalCodes c;
    c.tipNullMisses = n.tipMisses;
    c.ringNullMisses = n.ringMisses;
    Queue(c);
    ASSERT_EQ(Drain(Start()), n.status);
    const auto nulls = Steps(QX_TEST_ID_NULL_IGND);
    if (n.status == QXTL_STATUS_DONE) {
        ASSERT_EQ(nulls.size(), 6u);
        // Each retry starts from the drive code the step returned.
        const std::vector<uint8_t> &retry = nulls[1].data;
        const int misses = n.tipMisses ? c.nullTip - 10 : c.nullRing - 10;
        EXPECT_EQ(static_cast<int16_t>(retry[0] | retry[1] << 8), n.tipMisses ? misses : -1213);
        ExpectRecord(Made(), Formulas(c));
    } else {
        EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_NO_CONVERGENCE));
        ExpectLineAsFound();
    }
}
INSTANTIATE_TEST_SUITE_P(Cal, CurrentNullRetries, ::testing::ValuesIn(kNullCases));

// A metallic gain of 0.74 is measured once more, and the second result
// stands even outside 0.75 to 1.1.
TEST_F(CalTest, MetallicGainOutOfRangeIsMeasuredOnceMore) {
    CalCodes c;
    // 2 I0 / (i1 - i2) = 0.74 and then 1.2.
    const double i0 = 2 * (-5 + 7864 * 200.0 / 300.0 * 150 / 32768) / (Formulas(c).rBp + 2650);
    const int first = int(std::lround(2 * i0 / 0.74 * 32768)),
              second = int(std::lround(2 * i0 / 1.2 * 32768));
    c.monitors = {{first / 2, -(first - first / 2)}, {second / 2, -(second - second / 2)}};
    Queue(c);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Steps(QX_TEST_ID_MONITOR_IV).size(), 4u);
    EXPECT_EQ(PageWrites(0x3E).size(), 5u);  // two passes and the words put back
    EXPECT_NEAR(Made().gImt, 1.2, 0.002);
    EXPECT_EQ(PageWrites(0x3E).back(), std::vector<uint16_t>(kIntrTest, kIntrTest + 4));
}

// A coefficient word that does not read back as written: the metallic gain
// and offset carry the mismatch flags, and the record is not marked
// calibrated, so it is never loaded into a device.
TEST_F(CalTest, ReadBackMismatchIsReportedAndTheRecordNotCalibrated) {
    Queue(CalCodes{});
    devstub::Reply wrong;
    wrong.words = std::vector<uint16_t>({0, 0, 0, 0});
    wrong.nth = 3;  // the read-back, after the read of the words and their write
    devstub::QueueLowLevelAnswer(0x60, wrong);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Made().gImt, 16384.0f);
    EXPECT_EQ(Made().imtOffset, 16384);
    EXPECT_EQ(Made().calibrated, 0);
    EXPECT_EQ(lent_.calibrated, 0);
}

// ---- values that cannot be computed ---------------------------------------------

struct MathCase {
    const char *what;
    CalCodes codes;
};
const std::vector<MathCase> &MathCases() {
    static const std::vector<MathCase> cases = [] {
        std::vector<MathCase> v;
        CalCodes c;
        c.tipRef = c.tipOffset;  // a zero reference voltage
        v.push_back({"zero tip reference", c});
        c = CalCodes{};
        c.idcTipNull = 3;  // no current at the null: a zero divisor of the gain
        v.push_back({"no tip current at the null", c});
        c = CalCodes{};
        c.monitors = {{100, 100}, {100, 100}};
        v.push_back({"equal monitor codes", c});
        c = CalCodes{};
        c.res[0] = c.res[2];
        v.push_back({"equal resistance step currents", c});
        c = CalCodes{};
        c.cap[1] = c.cap[3];  // no in-phase tip current: an infinite impedance
        v.push_back({"no tip capacitance current", c});
        return v;
    }();
    return cases;
}
class CoefficientThatCannotBeComputed : public CalTest,
                                        public ::testing::WithParamInterface<std::size_t> {};

// The calibration ends with QXTL_STATUS_ERROR_MATH; no value that is not a
// number, nor an infinity, is stored, the lent record is untouched, and the
// restore machine gives the device back.
TEST_P(CoefficientThatCannotBeComputed, Case) {
    const MathCase &m = MathCases()[GetParam()];
    SCOPED_TRACE(m.what);
    const BrixCalCoeffs lentBefore = lent_;
    Queue(m.codes);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_MATH);
    const BrixCalCoeffs &r = Made();
    for (float v : {r.gALin, r.gBLin, r.rBp, r.gIA, r.gIB, r.gVTip, r.gVRing, r.gImt, r.rTip,
                    r.rRing, r.cTEmi, r.cREmi, r.cAB})
        EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_EQ(r.calibrated, 0);
    EXPECT_EQ(std::memcmp(&lent_, &lentBefore, sizeof lent_), 0);
    EXPECT_EQ(heap_.restoreFlags, 0u);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Cal, CoefficientThatCannotBeComputed, ::testing::Range<std::size_t>(0, 5));

// ---- the error endings --------------------------------------------------------------

// A thermal fault while the batteries are held and the coefficient words
// changed: the test concludes, releases the batteries, puts the words back,
// clears the calibration flag and reports the fault.
TEST_F(CalTest, ThermalFaultEndsTheCalibration) {
    Queue(CalCodes{});
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    while (st == QXTL_STATUS_RUNNING && Steps(QX_TEST_ID_MONITOR_IV).empty())
        ASSERT_TRUE(Next(&st));
    EXPECT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, 1), QXTL_STATUS_RUNNING);
    ASSERT_EQ(Drain(st), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_ABORTED));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).back().data, std::vector<uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(devstub::CallsOf("QxSetBatteries").back().args[0], uint32_t(QX_BATT_MODE_DIS));
    EXPECT_EQ(Made().calibrated, 0);
    before_.calFlag = false;
    ExpectLineAsFound();
}

TEST_F(CalTest, FailedStepEndsTheCalibrationWithItsStatus) {
    CalCodes c;
    c.idcHighStatus = QX_TEST_STATUS_IA_OOR;  // the current step at high gain fails
    Queue(c);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_IA_OOR));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 0);
    EXPECT_TRUE(Steps(QX_TEST_ID_NULL_IGND).empty());
    before_.calFlag = false;
    ExpectLineAsFound();
}

TEST_F(CalTest, EmiModeIsNotSupportedHere) {
    lent_.onlyEmiCapsCalibrated = 1;
    EXPECT_EQ(Start(QXTL_CAL_MODE_EMI), QXTL_STATUS_TEST_NOT_SUPPORTED);
    EXPECT_EQ(lent_.onlyEmiCapsCalibrated, 0);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
}

// A device that is not calibrated: the calibration leaves its flag clear
// whether it ends or is aborted.
class UncalibratedBench : public CalBench {
  public:
    UncalibratedBench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.calFlag = false;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
};

TEST(Cal, AbortAtAnyEventLeavesTheDeviceAsFound) {
    // Every step, register access and the loop conditions: 43 events.
    ExpectEveryAbortLeavesLineAsFound<UncalibratedBench>(44, [](UncalibratedBench &t) {
        t.Queue(CalCodes{});
        return t.Start();
    });
}

}  // namespace
}  // namespace brixtest_tests
