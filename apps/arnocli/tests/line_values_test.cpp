// The measuring commands on lines of the simulated board whose scenarios
// name only the line's own elements: each prints the line's true values
// within the accuracy its measurement has on the board (scenario.md, the
// Arno card).
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "arnocli_root.h"
#include "simulated_board.h"

namespace {

// A printed value and how close it must come: the true value within an
// absolute part and a share of it.
struct Value {
    const char *name;
    double truth;
    double absolute;
    double relative = 0;
};

// A printed line that must read exactly so (a flag, a marker).
struct Text {
    const char *name;
    const char *text;
};

struct Row {
    std::vector<std::string> words;  // extension 9, a generic line of the Arno card
    std::string board;
    std::vector<Value> values;
    std::vector<Text> texts = {};
};

// The feed of a resistive loop R in the active state: the high battery less
// 8 V across the 136 ohm of the feed, both leads' 10 ohm and the loop.
constexpr double FeedCurrent(double loop) { return (48.0 - 8.0) / (136.0 + 20.0 + loop); }

// The level of a tone of V volts RMS between the leads.
double Dbm0(double volts) { return 20.0 * log10(volts / 0.7746); }

// Two levels in dBm0 added as powers.
double PowerSum(double a, double b) { return 10.0 * log10(pow(10.0, a / 10) + pow(10.0, b / 10)); }

// The loss of a hybrid balanced for zb on a resistance z.
double ReturnLoss(double z, double zb) { return 20.0 * log10((z + zb) / fabs(z - zb)); }

const Row kRows[] = {
    // Normal gain: 10 to 200 kohm within 2 %.
    {{"res", "9"},
     "model 9 rtg 100000 rrg 50000 rtr 20000\n",
     {{"rtg", 100000, 0, 0.02}, {"rrg", 50000, 0, 0.02}, {"rtr", 20000, 0, 0.02}},
     {{"rGnd", "QXTL_IMPEDANCE_NOT_MEASURED"}}},
    // High gain on a generic line: 1 to 10 Mohm within 3 %.
    {{"res", "9", "highz"},
     "model 9 rtg 2e6 rrg 5e6 rtr 3e6\n",
     {{"rtg", 2e6, 0, 0.03}, {"rrg", 5e6, 0, 0.03}, {"rtr", 3e6, 0, 0.03}}},
    // A foreign source on tip behind its resistance: rtg the source's
    // resistance, its voltage within 0.5 V, the current within 20 uA.
    {{"res", "9", "normalz", "frgnvi"},
     "model 9 vdct -20 rsrct 50000\n",
     {{"rtg", 50000, 0, 0.02}, {"vTip", -20, 0.5}, {"iTip", 20.0 / 50000, 20e-6}},
     {{"rrg", "QXTL_OPEN_CIRCUIT"}, {"rtr", "QXTL_OPEN_CIRCUIT"}}},
    // Each part of a lead's path to ground within 1 %: tip 20 kohm to
    // ground and 10 kohm to the battery; rtr as the three-element test
    // reads it beside the battery's source, within its 2 %.
    {{"res5", "9"},
     "model 9 rtg 20000 vdct -48 rsrct 10000 rrg 40000 rtr 100000\n",
     {{"rtGnd", 20000, 0, 0.01},
      {"rtBat", 10000, 0, 0.01},
      {"rrGnd", 40000, 0, 0.01},
      {"rtr", 100000, 0, 0.02}},
     {{"rrBat", "QXTL_OPEN_CIRCUIT"}}},
    // Within 0.8 % on unequal leads, with the resistances measured or typed.
    {{"cap", "9", "10"},
     "model 9 ctg 1e-7 crg 2e-7 ctr 5e-8\n",
     {{"ctg", 100, 0, 0.008}, {"crg", 200, 0, 0.008}, {"ctr", 50, 0, 0.008}},
     {{"degradedAccuracy", "FALSE"}}},
    {{"cap", "9", "10", "OPEN", "OPEN", "OPEN"},
     "model 9 ctg 3e-7 crg 3e-7 ctr 2e-8\n",
     {{"ctg", 300, 0, 0.006}, {"crg", 300, 0, 0.006}, {"ctr", 20, 0, 0.006}}},
    // A full calibration reads the card's own paths: its EMI capacitances
    // of 15 nF within 0.5 %, no offsets.
    {{"cal", "9"},
     "",
     {{"cTEmi", 15, 0, 0.005},
      {"cREmi", 15, 0, 0.005},
      {"vTipOffset", 0, 0},
      {"vRingOffset", 0, 0},
      {"K1", 1, 2e-4},
      {"K4", 1, 2e-4}},
     {{"calibrated", "TRUE"}, {"onlyEmiCapsCalibrated", "FALSE"}}},
    // The loop within 0.5 % at the default 12 mA.
    {{"dcr", "9"},
     "model 9 rtr 1000\n",
     {{"rLoop", 1000, 0, 0.005}},
     {{"voltageSaturation", "FALSE"}, {"degradedByCmc", "FALSE"}}},
    {{"dcr", "9", "0.01", "CAL"}, "model 9 rtr 600\n", {{"rLoop", 600, 0, 0.005}}},
    {{"roh", "9"},
     "model 9 offhook 1\n",
     {},
     {{"receiverOffHook", "TRUE"}, {"rLoopOutOfRange", "FALSE"}}},
    {{"roh", "9"},
     "model 9 rtr 1500\n",
     {},
     {{"receiverOffHook", "FALSE"}, {"rLoopOutOfRange", "FALSE"}}},
    // The loop with both leads' 10 ohm within half an ohm and 0.03 %, the
    // feed's current within 10 uA, the tip-ring voltage within 10 mV, the
    // batteries within 5 mV.
    {{"loopbat", "9"},
     "linestate 9 2\nmodel 9 rtr 2000 vbath -52 vbatl -30\n",
     {{"rloop", 2020, 0.5, 0.0003},
      {"ilg", 0, 10e-6},
      {"imt", (52.0 - 8.0) / 2156.0, 10e-6},
      {"vsab", (52.0 - 8.0) / 2156.0 * 2020, 0.01},
      {"vbh", -52, 0.005},
      {"vbl", -30, 0.005},
      {"vbp", 0, 0.005}}},
    {{"loopbat", "9"},
     "linestate 9 2\nmodel 9 rtr 1500\n",
     {{"rloop", 1520, 0.5, 0.0003}, {"imt", FeedCurrent(1500), 10e-6}}},
    // Tip within a code (12 mV) and 0.02 %; ring and tip-ring at the tip's
    // scale, 0.33 % above the ring's, within a code (two) beside that.
    {{"vac", "9"},
     "model 9 vact 10 vacr 5\n",
     {{"vTip", 10, 0.012, 0.0002}, {"vRing", 5 * 1.0033, 0.012}, {"vDiff", 5 * 1.0033, 0.024}}},
    // The current a source drives through the lead's 10 ohm, the test
    // path's 1000 ohm and the card's 68 ohm, within a code and 0.1 %.
    {{"fiac", "9"},
     "model 9 vact 10 rsrct 1000 vacr 4 rsrcr 200 acfreq 60\n",
     {{"iTip", 10.0 / (1000 + 10 + 1000 + 68), 3.1e-6, 0.001},
      {"iRing", 4.0 / (200 + 10 + 1000 + 68), 3.1e-6, 0.001}}},
    // Each lead's source under the card's 200 kohm sense load, within a
    // code (12.4 mV).
    {{"vdc", "9"},
     "model 9 vdct -100 rsrct 50000 vdcr 10\n",
     {{"vTip", -100 * 200e3 / 250e3, 0.0124},
      {"vRing", 10 * 200e3 / 200.1e3, 0.0124},
      {"vDiff", -100 * 200e3 / 250e3 - 10 * 200e3 / 200.1e3, 0.025}}},
    {{"vdc", "9", "indisc", "0.5"},
     "model 9 vdcr -30 rsrcr 10000\n",
     {{"vTip", 0, 0.0124}, {"vRing", -30 * 200e3 / 210e3, 0.0124}}},
    // The regular way: the loop at 20 Hz, 7000 ohm a ringer equivalent,
    // within 0.2 %; the electronic way the charge between the leads, 450 nF
    // a ringer equivalent, within a slope code (17.8 nF).
    {{"ren", "9", "reg"},
     "model 9 ren 3\n",
     {{"ren", 3, 0, 0.002}},
     {{"measuredCap", "0.000000 (nF)"}, {"degradedByCmc", "FALSE"}}},
    {{"ren", "9", "REG", "DEFAULT"},
     "model 9 rtr 3500\n",
     {{"ren", 2, 0, 0.002}, {"measuredZload", 3500, 0, 0.002}}},
    {{"ren", "9", "ele"},
     "model 9 ctr 2.25e-6\n",
     {{"ren", 5, 0.04}, {"measuredCap", 2250, 17.8}},
     {{"measuredZload", "QXTL_IMPEDANCE_NOT_MEASURED"}}},
    // The tone between the leads within 0.01 dB, its frequency to the hertz.
    {{"arbtone", "9", "NULL"},
     "model 9 vact 0.5 acfreq 1000\n",
     {{"tone.freq", 1000, 1}, {"tone.level", Dbm0(0.5), 0.01}}},
    {{"arbtone", "9", "-20"},
     "model 9 vact 0.3 vacr 0.1 acfreq 440\n",
     {{"tone.freq", 440, 1}, {"tone.level", Dbm0(0.2), 0.01}}},
    // The self tests on a healthy line circuit and on its faults. The DC
    // feed: the card's 2000 ohm load beyond both leads' 10 ohm less the
    // test's 19 ohm within 0.1 % (the Mosk bus's 890 ohm, its switches'
    // 72 ohm and the leads' 20 less rLCAS 72), the feed's current into it
    // within a code, the drive at 80 mA the battery less 8 V.
    {{"dcfeedst", "9"},
     "",
     {{"imtHighBatNormalFeed", FeedCurrent(2000), 5e-6},
      {"imtHighBatReverseFeed", -FeedCurrent(2000), 5e-6},
      {"imtLowBatNormalFeed", 16.0 / 2156.0, 5e-6},
      {"imtBoostBatNormalFeed", FeedCurrent(2000), 5e-6},
      {"rloadMsrd", 2001, 0.5, 0.001},
      {"vBat", -48, 0.005},
      {"vTr", 40, 0.005}},
     {{"testPassed", "TRUE"}}},
    {{"dcfeedst", "9"},
     "line 9 5 0 2 6\n",
     {{"imtHighBatNormalFeed", 0.025, 5e-6}, {"rloadMsrd", 910, 0.5, 0.001}, {"vTr", 40, 0.005}},
     {{"imtBoostBatNormalFeed", "QXTL_CURRENT_NOT_MEASURED"}, {"testPassed", "TRUE"}}},
    {{"dcfeedst", "9"}, "model 9 vfeedloss 12\n", {{"vTr", 28, 0.005}}, {{"testPassed", "FALSE"}}},
    // The hook detector sees the load come and go.
    {{"onoffhkst", "9", "no_override"}, "", {}, {{"status", "QXTL_HOOK_SELF_TEST_PASSED"}}},
    {{"onoffhkst", "9", "override"},
     "line 9 5 0 2 6\nmodel 9 offhook 1\n",
     {},
     {{"status", "QXTL_HOOK_SELF_TEST_PASSED"}}},
    {{"onoffhkst", "9", "no_override"},
     "model 9 hookstuck 1\n",
     {},
     {{"status", "QXTL_HOOK_SELF_TEST_HW_FAULT"}}},
    // Metering: 5.12 V rms behind 136 ohm, with the load and open, within
    // a code (0.3 mV).
    {{"meterst", "9"},
     "",
     {{"meterTerm", 5.12 * 2020 / 2156, 3.2e-4}, {"meterOpenCkt", 5.12, 3.2e-4}},
     {{"testPassed", "TRUE"}}},
    {{"meterst", "9"}, "model 9 metering 0\n", {}, {{"testPassed", "FALSE"}}},
    // Ringing: the card's 2000 ohm about 5 % low through the test's
    // corrections (1905 ohm) within 1 %, the Mosk bus's 2555 ohm; ring trip.
    {{"ringst", "9"},
     "",
     {{"measuredRloop", 1905, 0, 0.01}},
     {{"on2OffHookChangeDetected", "TRUE"}, {"testPassed", "TRUE"}}},
    {{"ringst", "9", "DEFAULT", "EXT"},
     "line 9 5 0 2 6\n",
     {{"measuredRloop", 2555, 0, 0.01}},
     {{"on2OffHookChangeDetected", "TRUE"}, {"testPassed", "TRUE"}}},
    {{"ringst", "9"},
     "model 9 hookstuck 1\n",
     {},
     {{"on2OffHookChangeDetected", "FALSE"}, {"testPassed", "FALSE"}}},
    // The ringing bus on the ring lead within a code (13 mV).
    {{"ringmon", "9"},
     "line 9 7 0 2 6\n",
     {{"vRing", 75, 0.013}},
     {{"testAbortedDue2OffHook", "FALSE"}}},
    {{"ringmon", "9"}, "line 9 5 0 2 6\nmodel 9 ringbus 90\n", {{"vRing", 90, 0.013}}},
    // The subscriber's digit: a DTMF key's row and column exactly and each
    // tone's level within 0.005 dB; a pulse digit's break share to the
    // percent and its rate to a tenth.
    {{"key", "9", "both"},
     "model 9 offhook 1\nkey 9 dtmf 5 1000\n",
     {{"tone[0].freq", 770, 0},
      {"tone[1].freq", 1336, 0},
      {"tone[0].level", -8, 0.005},
      {"tone[1].level", -8, 0.005}},
     {{"timeout", "FALSE"}, {"kTestResult", "QX_KT_DTMF_MES"}, {"digit", "5"}}},
    {{"key", "9", "pulse"},
     "model 9 offhook 1\nkey 9 pulse 0 1000 20 66\n",
     {{"avgBreak", 66, 0}, {"pps", 20, 0.05}},
     {{"kTestResult", "QX_KT_PULSE"}, {"digit", "0"}}},
    // The exchange's dial tone: its delay to the sample, two tones at
    // -13 dBm0 each (-9.99 dBm0 together) within 0.005 dB; the test's break
    // stops it.
    {{"dialbrk", "9", "SELF"},
     "dialtone 9 300\n",
     {{"dialToneDelay", 0.3, 0.000125},
      {"signal", -13 + 3.0103, 0.005},
      {"tone[0].level", -13, 0.005},
      {"tone[0].freq", 350, 0},
      {"tone[1].freq", 440, 0}},
     {{"dialToneDetected", "TRUE"}, {"pulseDigitStoppedDialTone", "TRUE"}}},
    // The line circuit's digit detectors: a healthy one passes with a tone
    // of DTMF 5 (770 and 1336 Hz, words of 8.192 a hertz); a hook detector
    // stuck on hook never sees the test load.
    {{"dialst", "9", "60", "10", "0", "2", "0", "8", "24", "164", "0", "0", "42", "193", "0", "0",
      "5"},
     "",
     {},
     {{"status", "QXTL_DIALING_ST_PASSED"}}},
    {{"dialst", "9", "60", "10", "0", "2", "0", "8", "24", "164", "0", "0", "42", "193", "0", "0",
      "5"},
     "model 9 hookstuck 1\n",
     {},
     {{"status", "QXTL_DIALING_ST_ABORTED_FAIL_OFFH"}}},
    // The current another Mosk line's feed drives through the test bus's
    // 0.89 kohm: 22 V over 136 + 890 ohm from a -30 V battery.
    {{"inwrdcur", "9", "10", "dcloop"},
     "line 9 5 0 2 6\nline 10 5 1 2 6\nlinestate 10 2\nmodel 10 vbath -30\n",
     {{"iLoop", 22.0 / 1026, 28e-6, 0.01}}},
    // The voice path's idle noise, with a tone its distortion added as a
    // power, within half an RMS code (0.09 dB at -50 dBm0, 0.03 dB at -40).
    {{"noise", "9", "NULL", "QX_FILTER_CMSG"}, "model 9 noise -50\n", {{"noise", -50, 0.09}}},
    {{"noise", "9", "-10", "QX_FILTER_CMSG"},
     "model 9 noise -60 sqd 30\n",
     {{"noise", PowerSum(-60, -40), 0.03}}},
    {{"snrqd", "9"}, "model 9 noise -50 sqd 38\n", {{"snr", -10 - PowerSum(-50, -48), 0.1}}},
    // The return loss of the line and its 20 ohm against the balance,
    // 20 log10 |Z + Zb| / |Z - Zb|, within 0.05 dB.
    {{"thl", "9", "1000", "-10"},
     "model 9 rtr 1180\n",
     {{"loss", ReturnLoss(1200, 600), 0.05}, {"echo", -10 - ReturnLoss(1200, 600), 0.05}}},
    {{"thl", "9", "1000", "-10"},
     "model 9 rtr 380 zbal 900\n",
     {{"loss", ReturnLoss(400, 900), 0.05}}},
    // The card's test load of 2019 ohm against a balance of 600 ohm (a
    // Mosk line's test bus: 962 ohm); a balance of 900 ohm fails.
    {{"transst", "9"},
     "",
     {{"thlOpen", 0, 0.05}, {"thlRload", ReturnLoss(2019, 600), 0.05}},
     {{"testPassed", "TRUE"}, {"testAbortedDueToOffHook", "FALSE"}}},
    {{"transst", "9", "1004", "-10", "600", "0", "10"},
     "line 9 5 0 2 6\n",
     {{"thlOpen", 0, 0.05}, {"thlRload", ReturnLoss(962, 600), 0.05}},
     {{"testPassed", "TRUE"}}},
    {{"transst", "9"},
     "model 9 zbal 900\n",
     {{"thlRload", ReturnLoss(2019, 900), 0.05}},
     {{"testPassed", "FALSE"}}},
    {{"transst", "9"}, "model 9 offhook 1\n", {}, {{"testAbortedDueToOffHook", "TRUE"}}},
    // The tones play; a fifth pair is ignored.
    {{"tonegen", "9", "1.0", "400", "-10", "800", "-12", "1200", "-14", "1600", "-16", "2000",
      "-18"},
     "",
     {}},
    // A subscriber who hangs up after 1 s; one on hook at the start.
    {{"howler", "9", "na"},
     "model 9 offhook 1\nhook 9 on 1000\n",
     {},
     {{"testTimeLimitExpired", "FALSE"}}},
    {{"howler", "9", "aus"},
     "model 9 offhook 1\nhook 9 on 1000\n",
     {},
     {{"testTimeLimitExpired", "FALSE"}}},
    {{"howler", "9", "uk"}, "", {}, {{"testTimeLimitExpired", "FALSE"}}},
    // The fuse that is open from the capacitances each lead shows (20 nF
    // from each lead and across), once neither a ringer nor a resistance
    // shows a path through both.
    {{"fuse", "9"},
     "model 9 fusetip 1 ctg 2e-8 crg 2e-8 ctr 2e-8\n",
     {},
     {{"tipFuseOpen", "TRUE"}, {"ringFuseOpen", "FALSE"}, {"testFailed", "FALSE"}}},
    {{"fuse", "9"},
     "model 9 fusering 1 ctg 2e-8 crg 2e-8 ctr 2e-8\n",
     {},
     {{"tipFuseOpen", "FALSE"}, {"ringFuseOpen", "TRUE"}, {"testFailed", "FALSE"}}},
    {{"fuse", "9"},
     "model 9 ctg 2e-8 crg 2e-8 ctr 2e-8\n",
     {},
     {{"tipFuseOpen", "FALSE"}, {"ringFuseOpen", "FALSE"}, {"testFailed", "FALSE"}}},
    // An open cable of 50 nF a kilometre to ground: its length within 1 %,
    // the capacitance within 0.6 %; a leak below 150 kohm stops the test.
    {{"dto", "9"},
     "model 9 open 1000 cablecg 5e-8\n",
     {{"distanceToOpen", 1000, 0, 0.01}, {"measuredCap", 50, 0, 0.006}},
     {{"excessiveLeakage", "FALSE"}, {"capacitanceTestFailed", "FALSE"}}},
    {{"dto", "9", "NULL", "NULL"},
     "model 9 open 2000 cablecg 5e-8 rtg 1e6\n",
     {{"distanceToOpen", 2000, 0, 0.01}}},
    {{"dto", "9"},
     "model 9 open 1000 cablecg 5e-8 rtg 100000\n",
     {{"distanceToOpen", 0, 0}},
     {{"excessiveLeakage", "TRUE"}, {"measuredCap", "QXTL_CAP_NA"}}},
    // GR-909's verdicts: a line of 450 nF between the leads passes; a
    // hazardous DC source fails both DC checks, an AC one both AC checks;
    // a telephone off hook; no ringer.
    {{"gr909all", "9"},
     "model 9 ctr 4.5e-7\n",
     {},
     {{"gr909AllTestPassed", "TRUE"}, {"fltMask", "0x0000"}, {"fltMaskStr", ""}}},
    {{"gr909all", "9"},
     "model 9 vdct 140\n",
     {},
     {{"gr909AllTestPassed", "FALSE"},
      {"fltMask", "0x0003"},
      {"fltMaskStr", "QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED,QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED"}}},
    {{"gr909all", "9"},
     "model 9 vacr 60\n",
     {},
     {{"fltMask", "0x000C"},
      {"fltMaskStr", "QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED,QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED"}}},
    {{"gr909all", "9"},
     "model 9 offhook 1\n",
     {},
     {{"fltMask", "0x0010"}, {"fltMaskStr", "QXTL_GR909_ALL_ROH_FAILED"}}},
    {{"gr909all", "9"},
     "",
     {},
     {{"fltMask", "0x0020"}, {"fltMaskStr", "QXTL_GR909_ALL_RINGERS_FAILED"}}},
};

// The text of the result line name, or "" when there is none.
std::string Printed(const std::string &out, const std::string &name) {
    const std::string key = "    " + name + " = ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return out.substr(from, out.find('\n', from) - from);
}

class LineValuesTest : public ::testing::TestWithParam<Row> {
  protected:
    ArnocliRoot root_;
    SimulatedBoard board_{root_};
};

TEST_P(LineValuesTest, PrintsTheLinesTrueValues) {
    const Row &row = GetParam();
    SCOPED_TRACE(row.board);
    board_.SetUp(row.board);
    const testroot::Result r = root_.Arnocli(row.words, board_.Options());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("  qxtlStatus = QXTL_STATUS_DONE\n"), std::string::npos) << r.out;
    for (const Value &v : row.values) {
        const std::string text = Printed(r.out, v.name);
        ASSERT_FALSE(text.empty()) << v.name << " not printed\n" << r.out;
        const double read = strtod(text.c_str(), nullptr);
        EXPECT_NEAR(read, v.truth, v.absolute + v.relative * fabs(v.truth)) << v.name;
    }
    for (const Text &t : row.texts) EXPECT_EQ(Printed(r.out, t.name), t.text) << t.name;
}

INSTANTIATE_TEST_SUITE_P(MeasuringCommands, LineValuesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return info.param.words[0] + "_" + std::to_string(info.index);
                         });

}  // namespace
