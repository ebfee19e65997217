// The foreign AC voltage, ringer equivalence, monitor, line voltage and
// calibration tests of the Brix library run from QxtlRunTest through the
// simulated board, against the line model and the board's paths: each
// reads the line's true values within the accuracy of its method on this
// board, and the calibration's record undoes the board's gains and offsets.
#include "board_run.h"

#include <cmath>
#include <string>

namespace {

using boardrun::BoardRun;

const double kLeakA = 1.0 / (1.0 / 3240000.0 - 8.741258741258741e-08);
const double kLeakB = 1.0 / (1.0 / 3240000.0 - 1.5503875968992249e-07);
constexpr double kVoltCode = 400.0 / 32768, kAmpCode = 0.1 / 32768;

// A source's voltage at the lead, behind its resistance against the lead's
// sense path.
double AtTip(double v, double rSource = 100) { return v * kLeakA / (rSource + kLeakA); }
double AtRing(double v, double rSource = 100) { return v * kLeakB / (rSource + kLeakB); }

TEST_F(BoardRun, OpenCircuitAcVoltageOfForeignSources) {
    // RMS volts within a code of the range they were read in (three times
    // coarser beyond 276 V), the frequency to the hertz; below 2 V no
    // frequency. Both tests leave the line disconnected, all else as found.
    const struct {
        const char *scenario;
        double vTip, vRing, vDiff;
        int16_t fTip, fRing, fDiff;
        bool loss;
    } cases[] = {
        {"model 3 vact 30 acfreq 50", AtTip(30), 0, AtTip(30), 50, 0, 50, false},
        {"model 3 vact 20 vacr 100 acfreq 60", AtTip(20), AtRing(100), AtRing(100) - AtTip(20), 60,
         60, 60, false},
        {"model 3 vacr 50 vdcr -20 acfreq 16.67", 0, AtRing(50), AtRing(50), 0, 17, 17, false},
        {"model 3 vact 300 rsrct 1000 acfreq 25", AtTip(300, 1000), 0, AtTip(300, 1000), 25, 0, 25,
         true},
        {"", 0, 0, 0, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        const double lsb = kVoltCode * (c.loss ? 3 : 1) * 1.01;
        for (uint32_t test : {QXTL_TID_OPEN_AC_VOLTAGE_FREQ, QXTL_TID_OPEN_AC_VOLTAGE}) {
            SCOPED_TRACE(std::string(c.scenario) + ", test " + std::to_string(test));
            Start(c.scenario);
            QxtlOpenAcVoltageFreqTestInputType in{QX_RELAY_NORMAL, 0};
            int events = 0;
            ASSERT_EQ(Run(test, &in, -1, &events), QXTL_STATUS_DONE);
            const auto r = Results<QxtlOpenAcVoltageFreqTestResultsType>();
            EXPECT_NEAR(r.vTip, c.vTip, lsb);
            EXPECT_NEAR(r.vRing, c.vRing, lsb);
            EXPECT_NEAR(r.vDiff, c.vDiff, lsb);
            if (test == QXTL_TID_OPEN_AC_VOLTAGE_FREQ) {
                EXPECT_EQ(r.freqTip, c.fTip);
                EXPECT_EQ(r.freqRing, c.fRing);
                EXPECT_EQ(r.freqDiff, c.fDiff);
            }
            ExpectLineAsFoundIn(QX_LINE_DISCONNECT);
        }
    }
}

TEST_F(BoardRun, RingerEquivalenceOfRingerLoads) {
    // One ringer equivalent is 6930 ohm in series with 8 uF. The regular
    // way takes the test paths' 2156 ohm off the magnitude of the whole
    // loop, so it reads a ringer's REN a little off (1.003 for 1, 5.03 for
    // 5); the phase way takes them off the complex impedance. The
    // electronic way counts 450 nF a ringer equivalent (a capacitive load;
    // on a ringer's 8 uF it reads far more), one code of its current being
    // 0.2 s x 3.05 uA / 42 V = 14.5 nF (0.032 REN). The drive filter's phase
    // (0.14 degrees at 20 Hz) is not taken out: the phase way reads the
    // ringers' angle up to 0.3 degrees off (five ringers).
    enum Way { kRegular, kElectronic, kPhase };
    const double ringerAngle =
        -std::atan(1 / (2 * 3.141592653589793 * 20 * 8e-6) / 6930) * 180 / 3.141592653589793;
    const struct {
        const char *scenario;
        Way way;
        double ren, tolerance;
        double phase;
    } cases[] = {
        {"model 3 ren 1", kRegular, 1, 0.01, 0},
        {"model 3 ren 5", kRegular, 5, 0.05, 0},
        {"model 3 ren 1", kPhase, 1, 0.003, ringerAngle},
        {"model 3 ren 5", kPhase, 5, 0.015, ringerAngle},
        {"model 3 ctr 4.5e-7", kElectronic, 1, 0.035, 0},
        {"model 3 ctr 2.25e-6", kElectronic, 5, 0.035, 0},
        // The board's EMI capacitances draw a little.
        {"", kRegular, 0, 0.002, 0},
        {"", kElectronic, 0, 0.035, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + ", way " + std::to_string(c.way));
        Start(c.scenario);
        int events = 0;
        if (c.way == kPhase) {
            QxtlRenPhaseInputType in{40.0f, QXTL_OPEN_CIRCUIT, 0.0f};
            ASSERT_EQ(Run(QXTL_TID_REN_PHASE, &in, -1, &events), QXTL_STATUS_DONE);
            const auto r = Results<QxtlRenPhaseResultsType>();
            EXPECT_NEAR(r.ren, c.ren, c.tolerance);
            EXPECT_NEAR(r.phase, c.phase, 0.4);
            EXPECT_EQ(r.degradedByCmc, 0);
        } else {
            QxtlRenInputType in{c.way == kRegular ? uint32_t(QXTL_REN_REGULAR_PHNE_TEST)
                                                  : uint32_t(QXTL_REN_ELECTRONIC_PHNE_TEST),
                                c.way == kRegular ? 40.0f : 0.0f};
            ASSERT_EQ(Run(QXTL_TID_REN, &in, -1, &events), QXTL_STATUS_DONE);
            const auto r = Results<QxtlRenResultsType>();
            EXPECT_NEAR(r.ren, c.ren, c.tolerance);
            EXPECT_EQ(r.degradedByCmc, 0);
        }
        ExpectLineAsFound();
    }
}

TEST_F(BoardRun, MonitorAndLineVoltagesOfTheFedLine) {
    // The standby feed: tip 4 V below ground, ring 4 V above the -48 V
    // battery, each through 68 + 10 ohm; the active feed held at its 25 mA
    // limit by an off-hook telephone. A foreign 10 V rms on tip behind its
    // 100 ohm, the tip's driver at AC ground through 68 ohm and the lead's
    // 10 ohm.
    const double i = 40.0 / 2156;
    const double uT = 10 * 78 / (100 + 78.0) * 68 / 78;
    const struct {
        const char *scenario;
        uint32_t meas, type;
        double value, tolerance;
    } cases[] = {
        {"model 3 rtr 2000", QXTL_MEAS_VA, QXTL_TYPE_DC, -4 - 68 * i, kVoltCode},
        {"model 3 rtr 2000", QXTL_MEAS_VB, QXTL_TYPE_DC, -44 + 68 * i, kVoltCode},
        {"model 3 rtr 2000", QXTL_MEAS_VAB, QXTL_TYPE_DC, 40 - 136 * i, kVoltCode},
        {"model 3 rtr 2000", QXTL_MEAS_IMT, QXTL_TYPE_DC, i, 3 * kAmpCode},
        {"linestate 3 2\nmodel 3 offhook 1", QXTL_MEAS_IMT, QXTL_TYPE_DC, 0.025, 3 * kAmpCode},
        {"model 3 vact 10", QXTL_MEAS_VA, QXTL_TYPE_AC, uT, 2 * kVoltCode},
        {"model 3 vact 10", QXTL_MEAS_ILG, QXTL_TYPE_AC, uT / 68 / 2, 3 * kAmpCode},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + ", measurement " + std::to_string(c.meas));
        Start(c.scenario);
        QxtlMonitorIvTestInputType in{0.05f, 0.1f, c.type, c.meas};
        int events = 0;
        ASSERT_EQ(Run(QXTL_TID_MONITOR_IV, &in, -1, &events), QXTL_STATUS_DONE);
        const auto r = Results<QxtlMonitorIvTestResultsType>();
        EXPECT_NEAR(c.meas <= QXTL_MEAS_VAB ? r.vOut : r.iOut, c.value, c.tolerance);
        EXPECT_EQ(r.saturationDetected, 0);
        EXPECT_EQ(r.invalidLineState, 0);
        ExpectLineAsFound();
    }

    // The line voltages: the leads in standby, which the test leaves.
    const struct {
        const char *scenario;
        double vA, vB;
    } lines[] = {{"", -4, -44}, {"model 3 rtr 2000", -4 - 68 * i, -44 + 68 * i}};
    for (const auto &c : lines) {
        SCOPED_TRACE(c.scenario);
        Start(std::string("linestate 3 2\n").append(c.scenario).c_str());
        uint32_t none = 0;
        int events = 0;
        ASSERT_EQ(Run(QXTL_TID_LINE_VOLTAGES, &none, -1, &events), QXTL_STATUS_DONE);
        const auto r = Results<QxtlGetLineVoltageResultsType>();
        EXPECT_NEAR(r.vADrive, c.vA, kVoltCode);
        EXPECT_NEAR(r.vBDrive, c.vB, kVoltCode);
        EXPECT_NEAR(r.vABDrive, c.vA - c.vB, 2 * kVoltCode);
        ExpectLineAsFoundIn(QX_LINE_STANDBY);
    }
}

TEST_F(BoardRun, CalibrationUndoesTheBoardsGainsAndOffsets) {
    // The board's sense paths with gains and offsets (ideal by default):
    // the calibration's record holds the gains' inverses and the offsets'
    // codes (a current offset at high gain also holds the gain's share of
    // the sense path's 6.5 uA), the short's 20 ohm, the sense paths and the
    // EMI capacitances (read through the lead current gains, which the
    // capacitance computation does not take out). Loaded into the device,
    // the record brings the DC voltage readings to the line's values but
    // for (1 - 1 / gain) of an offset; lent to a device that is not
    // calibrated, it is loaded before the test.
    const struct {
        const char *board;
        double gVA, oVA, gVB, oVB, gIA, oIA, gIB, oIB, gImt, oImt;
    } boards[] = {
        {"", 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
        {"model 3 gainva 1.05 offva 0.5 gainvb 0.97 offvb -0.3 gainia 1.04 offia 2e-5 "
         "gainib 0.98 offib -1e-5 gainimt 1.03 offimt 1e-4",
         1.05, 0.5, 0.97, -0.3, 1.04, 2e-5, 0.98, -1e-5, 1.03, 1e-4},
    };
    for (const auto &b : boards) {
        SCOPED_TRACE(b.board);
        const std::string scenario = std::string(b.board) + "\nmodel 3 vdct -20 vdcr 30";
        Start(scenario.c_str());
        BrixCalCoeffs lent{};
        cal_ = &lent;
        QxtlCalibrationInputType in{QXTL_CAL_MODE_FULL};
        int events = 0;
        ASSERT_EQ(Run(QXTL_TID_CALIBRATE, &in, -1, &events), QXTL_STATUS_DONE);
        cal_ = nullptr;
        ExpectLineAsFound();
        const BrixCalCoeffs rec = *Results<QxtlCalibrationResultsType>().pCalCoeffs;
        EXPECT_EQ(rec.calibrated, 1);
        EXPECT_EQ(rec.calFactorsVersion, 2);
        EXPECT_NEAR(rec.gALin, 1 / b.gVA, 3e-4);
        EXPECT_NEAR(rec.gBLin, 1 / b.gVB, 3e-4);
        EXPECT_NEAR(rec.vASenseOffset, b.oVA / kVoltCode, 1);
        EXPECT_NEAR(rec.vBSenseOffset, b.oVB / kVoltCode, 1);
        EXPECT_NEAR(rec.gIA, 1 / b.gIA, 3e-4);
        EXPECT_NEAR(rec.gIB, 1 / b.gIB, 3e-4);
        const double senseA = -29.55 / (78 + kLeakA), senseB = -29.55 / (78 + kLeakB);
        EXPECT_NEAR(rec.iAOffsetLow, (b.oIA + senseA * (b.gIA - 1)) / kAmpCode, 1);
        EXPECT_NEAR(rec.iBOffsetLow, (b.oIB + senseB * (b.gIB - 1)) / kAmpCode, 1);
        EXPECT_NEAR(rec.iAOffsetHigh, (b.oIA + senseA * (b.gIA - 1)) / kAmpCode * 25, 1.5);
        EXPECT_NEAR(rec.iBOffsetHigh, (b.oIB + senseB * (b.gIB - 1)) / kAmpCode * 25, 1.5);
        EXPECT_NEAR(rec.gImt, 1 / b.gImt, 3e-4);
        EXPECT_NEAR(rec.imtOffset, b.oImt / kAmpCode, 1);
        EXPECT_NEAR(rec.gVTip, 1, 3e-4);
        EXPECT_NEAR(rec.gVRing, 1, 3e-4);
        EXPECT_NEAR(rec.vTipOffset, 0, 1);
        EXPECT_NEAR(rec.vRingOffset, 0, 1);
        EXPECT_NEAR(rec.rBp, 20, 0.25);
        EXPECT_NEAR(rec.rTip, kLeakA, kLeakA * 0.015);
        EXPECT_NEAR(rec.rRing, kLeakB, kLeakB * 0.015);
        EXPECT_NEAR(rec.cTEmi, 2.2e-9 * b.gIA, 2.2e-9 * 0.02);
        EXPECT_NEAR(rec.cREmi, 2.2e-9 * b.gIB, 2.2e-9 * 0.02);
        EXPECT_NEAR(rec.cAB, 0, 1e-10);

        // The DC voltages, before and after the record is loaded.
        const auto vdc = [&](BrixCalCoeffs *record, float *tip, float *ring) {
            cal_ = record;
            QxtlOpenDcVoltageTestInputType vin{QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG, 0.1f,
                                               QX_RELAY_NORMAL};
            ASSERT_EQ(Run(QXTL_TID_OPEN_DC_VOLTAGE, &vin, -1, &events), QXTL_STATUS_DONE);
            cal_ = nullptr;
            const auto r = Results<QxtlOpenDcVoltageTestResultsType>();
            *tip = r.vTip;
            *ring = r.vRing;
        };
        const double tip = AtTip(-20), ring = AtRing(30);
        float tip0, ring0;
        vdc(nullptr, &tip0, &ring0);
        EXPECT_NEAR(tip0, (tip + 0.13) * b.gVA + b.oVA - 0.13, 2 * kVoltCode);
        EXPECT_NEAR(ring0, (ring + 0.13) * b.gVB + b.oVB - 0.13, 2 * kVoltCode);

        BrixCalCoeffs record = rec;
        cal_ = &record;
        ASSERT_EQ(Run(QXTL_TID_APPLY_CALIBRATION, nullptr, -1, &events), QXTL_STATUS_DONE);
        cal_ = nullptr;
        EXPECT_TRUE(devstub::Settings(kExt).calFlag);
        float tip1, ring1;
        vdc(nullptr, &tip1, &ring1);
        EXPECT_NEAR(tip1, tip - b.oVA * (1 - 1 / b.gVA), 2 * kVoltCode);
        EXPECT_NEAR(ring1, ring - b.oVB * (1 - 1 / b.gVB), 2 * kVoltCode);

        // Lent to the device as it was before: loaded first, the same.
        Start(scenario.c_str());
        float tip2, ring2;
        vdc(&record, &tip2, &ring2);
        EXPECT_TRUE(devstub::Settings(kExt).calFlag);
        EXPECT_EQ(tip2, tip1);
        EXPECT_EQ(ring2, ring1);
    }
}

}  // namespace
