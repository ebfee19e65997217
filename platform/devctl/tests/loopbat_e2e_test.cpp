// Tests of the Brix library run from QxtlRunTest through the simulated board
// as a program runs them: the loop and battery conditions, the reference
// voltage, the general resistance, the open-circuit DC voltage and the DC
// loop resistance measurements against the line model;
// and the loop and battery test aborted at each of its events, after which
// the device must hold every setting it had before the test.
#include "board_run.h"
#include "linemodel.h"

#include <linetest/brixtest.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using boardrun::BoardRun;

// The default board is the one the installed default topology describes,
// so that the measurements, which take the topology's paths out, read the
// line's own values.
TEST_F(BoardRun, DefaultBoardIsTheDefaultTopology) {
    const BrixTopology t = Topology();
    const devsim::LineModel m;
    EXPECT_EQ(t.versionID, 0x76313635u);
    EXPECT_EQ(t.rImt, m.senseRImt);
    EXPECT_EQ(t.rBat, m.senseRBat);
    EXPECT_EQ(t.rSA, m.senseRA);
    EXPECT_EQ(t.rSB, m.senseRB);
    EXPECT_EQ(t.rFeed, m.rFeed);
    EXPECT_EQ(t.rConnect, m.rConnect);
    EXPECT_EQ(t.rInject, m.rInject);
    // The capacitances only AC signals see (single precision in the
    // topology).
    EXPECT_FLOAT_EQ(t.cTip, float(m.cEmiTip));
    EXPECT_FLOAT_EQ(t.cRing, float(m.cEmiRing));
    EXPECT_FLOAT_EQ(t.cSplitter, float(m.cSplitter));
    EXPECT_FLOAT_EQ(t.cIVD, float(m.cTipRingBoard));
    EXPECT_FLOAT_EQ(t.cSA, float(m.cSenseA));
    EXPECT_FLOAT_EQ(t.cSB, float(m.cSenseB));
    EXPECT_FLOAT_EQ(t.cVFeed, float(m.cDriveFilter));
    // The inductances the current layout leaves out.
    EXPECT_EQ(t.lInject, 0.0f);
    EXPECT_EQ(t.lSplitter, 0.0f);
}

TEST_F(BoardRun, LoopAndBatteryConditionsMeasureTheLine) {
    // A 2000 ohm loop in the active state: 40 V / (2000 + 2 x 78) ohms; the
    // device sees the 10 ohm connection resistance of each lead too, and the
    // microamperes its sense paths draw.
    Start("linestate 3 2\nmodel 3 rtr 2000");
    int events = 0;
    ASSERT_EQ(Run(QXTL_TID_RD_LOOP_BAT_COND_TEST, nullptr, -1, &events), QXTL_STATUS_DONE);
    const auto &r = LoopResults();
    const double lsbV = 400.0 / 32768, lsbI = 0.1 / 32768, lsbBat = 200.0 / 32768;
    const double i = 40.0 / 2156;
    EXPECT_EQ(r.rloop, 2020.0f);
    EXPECT_NEAR(r.imt, i + 0.5 * (-4.0 / 4520220 + 44.0 / 6510417), lsbI);
    EXPECT_NEAR(r.vsab, 40.0 - 136 * i, lsbV);
    EXPECT_NEAR(r.ilg, 0.5 * (-4.0 / 4520220 - 44.0 / 6510417), lsbI);
    EXPECT_NEAR(r.vbh, -48.0, lsbBat);
    EXPECT_NEAR(r.vbl, -24.0, lsbBat);
    EXPECT_NEAR(r.vbp, 0.0, lsbBat);
    EXPECT_EQ(r.mspl, 0.0f) << "no metering voltage on the line";
    EXPECT_EQ(events, 3) << "loop conditions, event mask, metering parameters";
    ExpectLineAsFound();
    EXPECT_TRUE(devstub::Violations().empty());
}

TEST_F(BoardRun, ReferenceVoltageFromTheFeedRegisters) {
    // From the board's registers: w1 = -7864 (-48 V), w4 = 4369, w5 = 2185,
    // w6 = 0, w7 = 2971, w9 = 23406, w10 = 0. A = 48.0; P = A - w5 x 150 /
    // 65536 = 42.99881; Q = 10.000153; S = 0.025 - Q / 25000 = 0.0246;
    // T = Q + 2971 x 3000 x S / 65536 = 13.346; M = T; vRing = -T - 2185 x
    // 0.5 x 150 / 65536 = -15.846 V.
    QxtlGetRefVoltageInputType in{};
    int events = 0;
    ASSERT_EQ(Run(QXTL_TID_REF_VOLTAGE, &in, -1, &events), QXTL_STATUS_DONE);
    float vRing;
    std::memcpy(&vRing, results_.area.bytes, sizeof vRing);
    const double w9 = 23406 * 0.07 / 65536.0, q = 4369 * 150.0 / 65536.0;
    const double t = q + 2971 * 3000.0 * (w9 - q / 25000.0) / 65536.0;
    EXPECT_NEAR(vRing, -t - 2185 * 0.5 * 150.0 / 65536.0, 1e-4);
    EXPECT_EQ(events, 5) << "loop conditions, event mask and three register reads";
    ExpectLineAsFound();
}

TEST_F(BoardRun, AbortAtEachEventPutsEverySettingBack) {
    // A start mask that hides what the test unmasks, so that the test does
    // change the device.
    const char *scenario =
        "linestate 3 2\nmodel 3 rtr 2000\n"
        "mask 3 0x0004 0x00C3 0x0006 0x000D 0x0100 0 0";
    Start(scenario);
    int total = 0;
    ASSERT_EQ(Run(QXTL_TID_RD_LOOP_BAT_COND_TEST, nullptr, -1, &total), QXTL_STATUS_DONE);
    ASSERT_GT(total, 0);
    ExpectLineAsFound();
    // The test did change the device: it unmasked its events and put the
    // start mask back.
    const auto writes = devstub::CallsOf("QxSetOption");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_NE(writes[0].data, writes[1].data);
    for (int k = 0; k < total; ++k) {
        SCOPED_TRACE("aborted after " + std::to_string(k) + " events");
        Start(scenario);
        int events = 0;
        QxtlStatusType st = Run(QXTL_TID_RD_LOOP_BAT_COND_TEST, nullptr, k, &events);
        EXPECT_EQ(st, QXTL_STATUS_ABORTED);
        ExpectLineAsFound();
        EXPECT_TRUE(devstub::Violations().empty());
    }
}

TEST_F(BoardRun, GeneralResistanceMeasuresTheLineModel) {
    // The resistances of the line within 1 %, an absent one as an open
    // circuit; the device left as found.
    const float kOpen = FLT_MAX;
    const struct {
        const char *scenario;
        float rtg, rrg, rtr;
    } cases[] = {
        {"model 3 rtg 100000 rrg 200000 rtr 50000", 100000, 200000, 50000},
        {"model 3 rtg 10000", 10000, kOpen, kOpen},
        {"model 3 rtr 1000", kOpen, kOpen, 1000},
        {"model 3 rrg 500000 rtr 20000", kOpen, 500000, 20000},
        {"", kOpen, kOpen, kOpen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        Start(c.scenario);
        QxtlGenResistanceInputType in{};
        in.voltageMode = QXTL_VOLTAGE_MODE_AUTO;
        in.gain = QXTL_GAIN_NORM;
        in.measTime = 0.1f;
        in.settlingTime = 0.1f;
        in.battMode = QXTL_BATT_HIGH;
        in.reverse = 1;
        in.senseV = 1;
        int events = 0;
        ASSERT_EQ(Run(QXTL_TID_GEN_RES, &in, -1, &events), QXTL_STATUS_DONE);
        QxtlGenResistanceResultsType r;
        std::memcpy(&r, results_.area.bytes, sizeof r);
        const float got[3] = {r.rtg, r.rrg, r.rtr}, want[3] = {c.rtg, c.rrg, c.rtr};
        for (int i = 0; i < 3; ++i) {
            if (want[i] == kOpen) {
                EXPECT_EQ(got[i], kOpen) << "element " << i;
            } else {
                EXPECT_NEAR(got[i], want[i], want[i] * 0.01f) << "element " << i;
            }
        }
        ExpectLineAsFound();
        EXPECT_TRUE(devstub::Violations().empty());
    }
}

TEST_F(BoardRun, OpenCircuitDcVoltageOfForeignSources) {
    // A foreign source behind its source resistance, read through the tip
    // sense path (4.5202 Mohm) and the ring's (6.5104 Mohm) that load it.
    const double kSenseA = 1.0 / (1.0 / 3240000.0 - 8.741258741258741e-08);
    const double kSenseB = 1.0 / (1.0 / 3240000.0 - 1.5503875968992249e-07);
    const struct {
        const char *scenario;
        double vTip, vRing;
    } cases[] = {
        {"model 3 vdct -20 rsrct 100000", -20.0 * kSenseA / (100000 + kSenseA), 0.0},
        {"model 3 vdct -5 rsrct 10000 vdcr 30 rsrcr 10000", -5.0 * kSenseA / (10000 + kSenseA),
         30.0 * kSenseB / (10000 + kSenseB)},
        {"model 3 vdct -100", -100.0 * kSenseA / (100 + kSenseA), 0.0},
        {"", 0.0, 0.0},
    };
    for (const auto &c : cases) {
        for (uint32_t mode = QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG;
             mode <= QXTL_OPEN_DC_WO_AUTO_DISCONNECT; ++mode) {
            SCOPED_TRACE(std::string(c.scenario) + ", mode " + std::to_string(mode));
            Start(c.scenario);
            QxtlOpenDcVoltageTestInputType in{mode, 0.1f, QX_RELAY_NORMAL};
            int events = 0;
            ASSERT_EQ(Run(QXTL_TID_OPEN_DC_VOLTAGE, &in, -1, &events), QXTL_STATUS_DONE);
            QxtlOpenDcVoltageTestResultsType r;
            std::memcpy(&r, results_.area.bytes, sizeof r);
            EXPECT_EQ(r.testPassed, 1);
            const double lsb = 400.0 / 32768;
            EXPECT_NEAR(r.vTip, c.vTip, lsb);
            EXPECT_NEAR(r.vRing, c.vRing, lsb);
            // The test leaves the line disconnected, as it is meant to; all
            // else as found.
            ExpectLineAsFoundIn(QX_LINE_DISCONNECT);
        }
    }
}

TEST_F(BoardRun, DcLoopResistanceOfTheLoop) {
    const struct {
        const char *scenario;
        float rLoop;
        bool saturated;
    } cases[] = {
        {"model 3 rtr 1000", 1000, false},
        {"model 3 rtr 600", 600, false},
        {"model 3 rtr 100 rtg 5000", 100, false},
        {"", 0, true},  // an open loop cannot take the test current
    };
    for (const auto &c : cases) {
        for (uint32_t mode : {QXTL_DC_LOOP_RES, QXTL_DC_LOOP_RES_OFF_COMP}) {
            SCOPED_TRACE(std::string(c.scenario) + ", mode " + std::to_string(mode));
            Start(c.scenario);
            QxtlDcLoopResInputType in{mode, 0.012f};
            int events = 0;
            ASSERT_EQ(Run(QXTL_TID_DC_LOOP_RES, &in, -1, &events), QXTL_STATUS_DONE);
            QxtlDcLoopResResultsType r;
            std::memcpy(&r, results_.area.bytes, sizeof r);
            EXPECT_EQ(r.voltageSaturation != 0, c.saturated);
            if (!c.saturated) {
                EXPECT_NEAR(r.rLoop, c.rLoop, c.rLoop * 0.005f);
            }
            ExpectLineAsFound();
        }
    }
}

}  // namespace
