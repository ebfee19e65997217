// The simulated board on its own: the line model's answers for lines worked
// out by hand, the registers that report the feed, the scenario and the
// state kept between program runs.
#include "devctl_stub.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The board's loop conditions as the engine decodes them: u32 words with
// signed 16-bit halves.
struct LoopCodes {
    int16_t rloop, ilg, imt, vsab, vbl, vbh, vbp, vmeter;
};

class BoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("DEVCTL_SIM_SCENARIO");
        unsetenv("DEVCTL_SIM_STATE");
        devstub::Reset(devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::Open(1, l_));
    }
    void TearDown() override {
        EXPECT_TRUE(devstub::Violations().empty());
        unsetenv("DEVCTL_SIM_STATE");
    }

    std::vector<uint8_t> Answer(uint32_t category, uint16_t eventId) {
        QxEvent ev{};
        EXPECT_TRUE(KWrapGetEventBlocking(0, 5000000, &ev, 1, l_.devs));
        EXPECT_EQ(ev.eventCategory, category);
        EXPECT_EQ(ev.eventId, eventId);
        std::vector<uint8_t> res(QX_MAX_RESULT_BYTES);
        if (ev.hasResults) {
            EXPECT_EQ(QxGetResults(&ev, res.data()), 0u);
        }
        return res;
    }

    LoopCodes Loop() {
        EXPECT_EQ(QxGetLoopCond(&l_.line, 1), 0u);
        std::vector<uint8_t> r = Answer(QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP);
        uint32_t w[4];
        std::memcpy(w, r.data(), sizeof w);
        auto lo = [](uint32_t x) { return int16_t(x & 0xFFFF); };
        auto hi = [](uint32_t x) { return int16_t(x >> 16); };
        return {lo(w[0]), hi(w[0]), lo(w[1]), hi(w[1]), lo(w[2]), hi(w[2]), lo(w[3]), hi(w[3])};
    }

    std::vector<uint16_t> ReadWords(uint32_t type, std::vector<uint16_t> cmd, uint16_t n) {
        EXPECT_EQ(QxLowLevelCmd16(&l_.line, type, cmd.data(), uint16_t(cmd.size()), n, 2), 0u);
        std::vector<uint8_t> r = Answer(QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP);
        std::vector<uint16_t> w(n);
        for (uint16_t i = 0; i < n; ++i) {
            w[i] = uint16_t(r[2 * i] << 8 | r[2 * i + 1]);
        }
        return w;
    }

    devstub::OpenedLine l_;
};

TEST_F(BoardTest, LoopConditionsOfKnownLines) {
    // Scales of the default board: 400 V for tip-ring voltage, 200 V for
    // the batteries, 0.1 A for both currents (codes of 32768). Feed: tip at
    // -4 V, ring at -44 V (high battery -48 V) behind 68 ohms each, 25 mA
    // limit.
    struct Case {
        const char *what;
        const char *scenario;
        LoopCodes want;
    };
    const Case cases[] = {
        {"on hook, active: open loop, 40 V",
         "linestate 1 2",
         {32767, 0, 0, 3277, -3932, -7864, 0, 0}},
        {"off hook on 2000 ohms: 40 V / 2136 ohms = 18.73 mA, 37.45 V",
         "linestate 1 2\nmodel 1 offhook 1 rloop 2000",
         {2000, 0, 6136, 3068, -3932, -7864, 0, 0}},
        {"off hook on 600 ohms: held at the 25 mA limit, 15 V",
         "linestate 1 2\nmodel 1 offhook 1 rloop 600",
         {600, 0, 8192, 1229, -3932, -7864, 0, 0}},
        {"reversed feed turns the voltage round",
         "linestate 1 3\nmodel 1 offhook 1 rloop 2000",
         {2000, 0, -6136, -3068, -3932, -7864, 0, 0}},
        {"100 kohm tip to ground: half of 40 uA longitudinal",
         "linestate 1 2\nmodel 1 rtg 100000",
         {32767, -7, 0, 3277, -3932, -7864, 0, 0}},
        {"disconnected: the foreign -10 V on tip through 1 kohm, nothing fed",
         "linestate 1 8\nmodel 1 rtg 1000 vdct -10",
         {32767, 0, 0, -819, -3932, -7864, 0, 0}},
        {"other batteries",
         "linestate 1 2\nmodel 1 vbath -60 vbatl -30 vbatp 10",
         {32767, 0, 0, 4260, -4915, -9830, 1638, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        devstub::Reset(devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::Open(1, l_));
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(c.scenario, &err)) << err;
        LoopCodes g = Loop();
        EXPECT_EQ(g.rloop, c.want.rloop);
        EXPECT_EQ(g.ilg, c.want.ilg);
        EXPECT_EQ(g.imt, c.want.imt);
        EXPECT_EQ(g.vsab, c.want.vsab);
        EXPECT_EQ(g.vbl, c.want.vbl);
        EXPECT_EQ(g.vbh, c.want.vbh);
        EXPECT_EQ(g.vbp, c.want.vbp);
        EXPECT_EQ(g.vmeter, c.want.vmeter);
    }
}

TEST_F(BoardTest, RegistersReportTheFeedOfTheLineModel) {
    // Battery override message: the header repeated, then a zero word and
    // the high, low and positive battery codes.
    EXPECT_EQ(ReadWords(QX_LOWLEV_MBOX_RD, {1, 0x2900, 0x0777}, 7),
              (std::vector<uint16_t>{1, 0x2900, 0x0777, 0, uint16_t(-7864), uint16_t(-3932), 0}));
    // DC parameters: 10 V and 5 V of 150 V, 136 ohms of 3000, 25 mA of 0.07 A.
    EXPECT_EQ(ReadWords(QX_LOWLEV_MBOX_RD, {1, 0x2D00, 1}, 9),
              (std::vector<uint16_t>{1, 0x2D00, 1, 4369, 2185, 0, 2971, 0, 23406}));
    EXPECT_EQ(ReadWords(QX_LOWLEV_PAGE_RD, {0xB200}, 1), std::vector<uint16_t>{0});
    // Metering parameters: byte 21 of the answer is the 12 kHz code 2.
    std::vector<uint16_t> meter = ReadWords(QX_LOWLEV_MBOX_RD, {1, 0x3700, 1}, 11);
    EXPECT_EQ(meter[10] & 0xFF, 2);
    EXPECT_TRUE(devstub::Violations().empty());

    // In scripted mode the same registers start at zero.
    devstub::Reset(devstub::Mode::Scripted);
    ASSERT_TRUE(devstub::Open(1, l_));
    EXPECT_EQ(ReadWords(QX_LOWLEV_MBOX_RD, {1, 0x2900, 1}, 7),
              (std::vector<uint16_t>{1, 0x2900, 1, 0, 0, 0, 0}));
}

TEST_F(BoardTest, HookChangesFollowTheVirtualClock) {
    ASSERT_TRUE(devstub::ApplyScenario("hook 1 off 300\nhook 1 on 900"));
    bool off = true;
    ASSERT_EQ(QxGetLineStatus(&l_.line, QX_INPUT_HOOK, &off), 0u);
    EXPECT_FALSE(off);
    Answer(QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF);
    EXPECT_EQ(devstub::NowUs(), 300000u);
    ASSERT_EQ(QxGetLineStatus(&l_.line, QX_INPUT_RAW_HOOK, &off), 0u);
    EXPECT_TRUE(off);
    Answer(QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_ON);
    ASSERT_EQ(QxGetLineStatus(&l_.line, QX_INPUT_HOOK, &off), 0u);
    EXPECT_FALSE(off);
}

TEST_F(BoardTest, ScenarioSetsTheBoardAndInjectsFaults) {
    std::string err;
    ASSERT_TRUE(devstub::ApplyScenario(R"(
# two Brix lines on device 4, one Gant line on device 5
line 10 0 0 4 9
line 11 0 1 4 9
line 12 0 0 5 3
linestate 11 2
fail QxSetRelayState 4 2      # the second relay call answers busy
step 0 1                      # the first prepare: line not ready
fault thermal 1               # a thermal fault before the first conclude
never option 10               # the event-mask read is never answered
)",
                                       &err))
        << err;
    ASSERT_EQ(devstub::Board().size(), 3u);
    EXPECT_EQ(devstub::Board()[2].deviceType, QX_DEV_GANT_SERIES);
    EXPECT_EQ(devstub::Settings(11).lineState, uint32_t(QX_LINE_ACTIVE));
    KWrapLineIdInfo info{};
    EXPECT_EQ(KWrapGetLineIdInfo(1, &info), 3u) << "the default board is gone";

    devstub::OpenedLine l;
    ASSERT_TRUE(devstub::Open(11, l));
    EXPECT_EQ(QxSetRelayState(&l.line, QX_RELAY_TEST), 0u);
    EXPECT_EQ(QxSetRelayState(&l.line, QX_RELAY_NORMAL), uint32_t(QX_STATUS_MAILBOX_BUSY));

    const uint8_t prepare = 1, conclude[4] = {0, 0, 0, 0};
    QxEvent ev{};
    uint8_t res[QX_MAX_RESULT_BYTES];
    ASSERT_EQ(QxTestLine(&l.line, QX_TEST_ID_PREPARE, &prepare, 5), 0u);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
    ASSERT_EQ(QxGetResults(&ev, res), 0u);
    uint32_t status;
    std::memcpy(&status, res + 4, 4);
    EXPECT_EQ(status, uint32_t(QX_TEST_STATUS_LINE_NOT_READY));
    EXPECT_FALSE(devstub::Settings(11).testPrepared);

    ASSERT_EQ(QxTestLine(&l.line, QX_TEST_ID_CONCLUDE, conclude, 6), 0u);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
    EXPECT_EQ(ev.eventCategory, uint32_t(QX_EVCAT_FAULT));
    EXPECT_EQ(ev.eventId, QX_LINE_EVID_THERM_FLT);
    EXPECT_EQ(ev.eventData & 1, 1);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
    EXPECT_EQ(ev.eventId, QX_LINE_EVID_TEST_CMP);
    ASSERT_EQ(QxClearResults(&l.dev), 0u);

    ASSERT_EQ(QxGetOption(&l.line, nullptr, QX_OPTION_ID_EVENT_MASK, 7), 0u);
    EXPECT_FALSE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
}

TEST_F(BoardTest, ScenarioErrorsNameTheLine) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"linestate 1 2\nbogus 1", "scenario line 2: unknown directive bogus"},
        {"model 1 rtr", "scenario line 1: expected: model"},
        {"model 1 colour 3", "unknown model field"},
        {"model 99 rtr 5", "on a line of the board"},
        {"option 1 10 1 2 3", "option's size"},
        {"line 1 0 0", "expected: line EXT"},
        {"never sometimes 3", "expected: never"},
        {"hook 1 up 5", "expected: hook"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string err;
        EXPECT_FALSE(devstub::ApplyScenario(c.text, &err));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

std::string TempPath(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

TEST_F(BoardTest, SettingsPersistBetweenProgramRuns) {
    const std::string state = TempPath("devctl-state");
    const std::string scenario = TempPath("devctl-scenario");
    std::remove(state.c_str());
    {
        std::ofstream f(scenario);
        f << "model 2 offhook 1 rloop 1000\nlinestate 2 2\n";
    }
    setenv("DEVCTL_SIM_STATE", state.c_str(), 1);
    setenv("DEVCTL_SIM_SCENARIO", scenario.c_str(), 1);

    // First run: change what a test may change and leave it so.
    devstub::Reset(devstub::Mode::Autonomous);
    devstub::OpenedLine l;
    ASSERT_TRUE(devstub::Open(2, l));
    EXPECT_EQ(devstub::Settings(2).lineState, uint32_t(QX_LINE_ACTIVE)) << "from the scenario";
    const uint16_t cal[] = {0x6083, 0x1111, 0x2222, 0x3333, 0x4444};
    const uint8_t ac[] = {0x00, 0x00, 0x00, 0x01, 0x5A};
    QxOptionLineStateType opt{1, {0, 0, 0}, QX_OPTION_BAT_HIGH};
    ASSERT_EQ(QxSetCalFlag(&l.line, true), 0u);
    ASSERT_EQ(QxLowLevelCmd16(&l.line, QX_LOWLEV_PAGE_WR, cal, 5, 0, 1), 0u);
    ASSERT_EQ(QxSetRelayState(&l.line, QX_RELAY_TEST), 0u);
    ASSERT_EQ(QxConfigLine(&l.line, ac, nullptr, nullptr), 0u);
    ASSERT_EQ(QxSetOption(&l.line, nullptr, QX_OPTION_ID_LINE_STATE, &opt), 0u);
    ASSERT_EQ(QxSetLineState(&l.line, QX_LINE_DISCONNECT), 0u);
    const devstub::LineSettings left = devstub::Settings(2);

    // Next run: the board remembers, the scenario's line model still holds.
    devstub::Reset(devstub::Mode::Autonomous);
    EXPECT_EQ(devstub::Describe(left, devstub::Settings(2)), "");
    EXPECT_EQ(devstub::Settings(2).pages[0x60][3], 0x4444);
    ASSERT_TRUE(devstub::Open(2, l));
    bool off = false;
    ASSERT_EQ(QxGetLineStatus(&l.line, QX_INPUT_HOOK, &off), 0u);
    EXPECT_TRUE(off);

    // Without the state variable nothing is kept.
    unsetenv("DEVCTL_SIM_STATE");
    unsetenv("DEVCTL_SIM_SCENARIO");
    devstub::Reset(devstub::Mode::Autonomous);
    EXPECT_FALSE(devstub::Settings(2).calFlag);
    std::remove(state.c_str());
    std::remove(scenario.c_str());
}

}  // namespace

namespace {

// The general drive-and-measure step on lines worked out by hand. Board
// defaults: feed 68 ohms per lead, sense resistances 4.5202 Mohm (tip) and
// 6.5104 Mohm (ring) (3.24 Mohm with the 11.44 and 6.45 Mohm paths taken
// out), current codes of 0.1 A and voltage codes of 400 V full scale.
struct GenStep {
    uint32_t filter = QX_TEST_FILTER_LPF, math = QX_TEST_TYPE_AVG, drive = QX_TEST_DRIVE_BOTH,
             signal = QX_TEST_SIGNAL_DIFF;
    double amplitude = 0, freq = 0, biasA = 0, biasB = 0;
    uint32_t gain[4] = {QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_NORM_GAIN,
                        QX_TEST_MEAS_NORM_GAIN};

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        };
        auto u16 = [&](double v) {
            uint16_t x = uint16_t(int32_t(std::lround(v)));
            b.push_back(uint8_t(x));
            b.push_back(uint8_t(x >> 8));
        };
        u32(filter), u32(math), u32(drive), u32(signal);
        u16(amplitude * 32768 / 150), u16(freq * 10), u16(biasA * 32768 / 150),
            u16(biasB * 32768 / 150), u16(7999), u16(800);
        for (uint32_t g : gain) u32(g);
        return b;
    }
};

const double kRSenseA = 1.0 / (1.0 / 3240000.0 - 8.741258741258741e-08);
const double kRSenseB = 1.0 / (1.0 / 3240000.0 - 1.5503875968992249e-07);

double Par(double a, double b) { return a * b / (a + b); }

// The drive voltage the device makes of a bias in volts.
double Drive(double v) { return std::lround(v * 32768 / 150) * 150.0 / 32768; }

int16_t ICode(double amps) { return int16_t(std::lround(amps * 32768 / 0.1)); }

int16_t VCode(double volts) { return int16_t(std::lround(volts * 32768 / 400)); }

class GenStepTest : public BoardTest {
  protected:
    // Runs the step; the status and the eight codes.
    uint32_t Run(const GenStep &g, int16_t codes[8]) {
        std::vector<uint8_t> args = g.Bytes();
        EXPECT_EQ(QxTestLine(&l_.line, QX_TEST_ID_GEN_TEST, args.data(), 9), 0u);
        std::vector<uint8_t> r = Answer(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP);
        uint32_t step, status;
        std::memcpy(&step, r.data(), 4);
        std::memcpy(&status, r.data() + 4, 4);
        EXPECT_EQ(step, uint32_t(QX_TEST_ID_GEN_TEST));
        std::memcpy(codes, r.data() + 8, 16);
        return status;
    }
};

TEST_F(GenStepTest, DcCodesOfKnownLines) {
    struct Case {
        const char *what;
        const char *scenario;
        GenStep step;
        int16_t iA, vA, iB, vB;
    };
    const double e = Drive(-10.0);
    const double rA = Par(10000.0, kRSenseA);             // tip: 10 kohm to ground
    const double rAB = Par(kRSenseA, 5000.0 + kRSenseB);  // tip through 5 kohm to a floating ring
    const double vFloat = -20.0 * kRSenseA / (100000.0 + kRSenseA);
    GenStep both;
    both.biasA = both.biasB = -10.0;
    GenStep onlyA = both;
    onlyA.drive = QX_TEST_DRIVE_A;
    GenStep none = both;
    none.drive = QX_TEST_DRIVE_NONE;
    const Case cases[] = {
        {"both leads at -10 V, 10 kohm tip to ground", "model 3 rtg 10000", both,
         ICode(e / (68 + rA)), VCode(e * rA / (68 + rA)), ICode(e / (68 + kRSenseB)),
         VCode(e * kRSenseB / (68 + kRSenseB))},
        {"tip driven, 5 kohm to the undriven ring", "model 3 rtr 5000", onlyA,
         ICode(e / (68 + rAB)), VCode(e * rAB / (68 + rAB)), 0,
         VCode(e * rAB / (68 + rAB) * kRSenseB / (5000 + kRSenseB))},
        {"nothing driven: -20 V through 100 kohm on tip", "model 3 rtg 100000 vdct -20", none, 0,
         VCode(vFloat), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        devstub::Reset(devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::Open(3, l_));
        ASSERT_TRUE(devstub::ApplyScenario(c.scenario));
        int16_t codes[8];
        EXPECT_EQ(Run(c.step, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
        EXPECT_EQ(codes[0], c.iA);
        EXPECT_EQ(codes[2], c.vA);
        EXPECT_EQ(codes[4], c.iB);
        EXPECT_EQ(codes[6], c.vB);
        for (int im = 1; im < 8; im += 2) {
            EXPECT_EQ(codes[im], 0) << "no imaginary part of a DC step";
        }
    }
}

TEST_F(GenStepTest, GainsSaturationAndTiming) {
    devstub::Reset(devstub::Mode::Autonomous);
    ASSERT_TRUE(devstub::Open(3, l_));
    ASSERT_TRUE(devstub::ApplyScenario("model 3 rtg 1000000"));
    GenStep g;
    g.biasA = -10.0;
    g.drive = QX_TEST_DRIVE_A;
    g.gain[0] = QX_TEST_MEAS_HIGH_GAIN;  // current codes 25 times finer
    g.gain[1] = QX_TEST_MEAS_LOW_GAIN;   // voltage codes over three times the range
    g.gain[2] = g.gain[3] = QX_TEST_MEAS_SKIP;
    const double rA = Par(1000000.0, kRSenseA), e = Drive(-10.0);
    int16_t codes[8];
    uint64_t t0 = devstub::NowUs();
    EXPECT_EQ(Run(g, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_EQ(devstub::NowUs() - t0, 5000u + 8800u * 125u) << "settling, integration and 5 ms";
    EXPECT_EQ(codes[0], int16_t(std::lround(e / (68 + rA) * 32768 * 25 / 0.1)));
    EXPECT_EQ(codes[2], int16_t(std::lround(e * rA / (68 + rA) * 32768 / 1200)));

    // 100 V into 100 ohms is far beyond the 0.1 A of the current channel.
    ASSERT_TRUE(devstub::ApplyScenario("model 3 rtg 100"));
    g.biasA = -100.0;
    g.gain[0] = QX_TEST_MEAS_NORM_GAIN;
    EXPECT_EQ(Run(g, codes), uint32_t(QX_TEST_STATUS_IA_OOR));
    EXPECT_EQ(codes[0], -32768);
}

TEST_F(GenStepTest, FourierTermOfACapacitance) {
    // 10 V peak at 20 Hz on tip, 1 uF tip to ground: the driver sees 68
    // ohms in series with the capacitor (parallel to the sense resistance).
    devstub::Reset(devstub::Mode::Autonomous);
    ASSERT_TRUE(devstub::Open(3, l_));
    ASSERT_TRUE(devstub::ApplyScenario("model 3 ctg 1e-6"));
    GenStep g;
    g.math = QX_TEST_TYPE_DFT;
    g.filter = QX_TEST_FILTER_NONE;
    g.signal = QX_TEST_SIGNAL_A;
    g.amplitude = 10.0;
    g.freq = 20.0;
    g.gain[2] = g.gain[3] = QX_TEST_MEAS_SKIP;
    const std::complex<double> zc =
        1.0 / std::complex<double>(1.0 / kRSenseA, 2 * 3.141592653589793 * 20 * 1e-6);
    const std::complex<double> i = Drive(10.0) / (68.0 + zc), v = i * zc;
    int16_t codes[8];
    EXPECT_EQ(Run(g, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_EQ(codes[0], ICode(i.real()));
    EXPECT_EQ(codes[1], ICode(i.imag()));
    EXPECT_EQ(codes[2], VCode(v.real()));
    EXPECT_EQ(codes[3], VCode(v.imag()));
    EXPECT_GT(codes[1], 0) << "a capacitor's current leads its voltage";

    // In scripted mode the step answers zero codes.
    devstub::Reset(devstub::Mode::Scripted);
    ASSERT_TRUE(devstub::Open(3, l_));
    EXPECT_EQ(Run(g, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_EQ(codes[0], 0);
}

TEST_F(GenStepTest, OpenVoltageAndLoopSteps) {
    devstub::Reset(devstub::Mode::Autonomous);
    ASSERT_TRUE(devstub::Open(3, l_));
    ASSERT_TRUE(devstub::ApplyScenario("model 3 rtg 1000 vdct -100 rtr 2000"));
    auto step = [&](uint32_t id, std::vector<uint8_t> args, uint32_t *status) {
        EXPECT_EQ(QxTestLine(&l_.line, id, args.data(), 4), 0u);
        std::vector<uint8_t> r = Answer(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP);
        std::memcpy(status, r.data() + 4, 4);
        return r;
    };
    // Tip: -100 V through 1 kohm, loaded by the tip sense resistance and,
    // through 2 kohm, by the ring's; read with the device's +0.13 V offset.
    const double gA = 1 / 1000.0 + 1 / kRSenseA, gB = 1 / kRSenseB, gT = 1 / 2000.0;
    const double vTip = (-100.0 / 1000.0) * (gB + gT) / (gA * (gB + gT) + gB * gT);
    const double vRing = vTip * gT / (gB + gT);
    uint32_t st;
    std::vector<uint8_t> tip = {0, 0, 39, 0, 160, 0, 0, 0, QX_TEST_TIP, 0, 0, 0};
    std::vector<uint8_t> ring = {0, 0, 39, 0, 160, 0, 0, 0, QX_TEST_RING, 0, 0, 0};
    int16_t code;
    std::vector<uint8_t> r = step(QX_TEST_ID_OPEN_VDC, tip, &st);
    std::memcpy(&code, r.data() + 8, 2);
    EXPECT_EQ(st, uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_EQ(code, VCode(vTip + 0.13));
    r = step(QX_TEST_ID_OPEN_VDC, ring, &st);
    std::memcpy(&code, r.data() + 8, 2);
    EXPECT_EQ(code, VCode(vRing + 0.13));

    // At 10 dB loss the codes cover three times the range.
    const uint8_t loss[4] = {QXBRIX_SENSE_GAIN_10dB_LOSS, 0, 0, 0};
    ASSERT_EQ(QxTestLine(&l_.line, QX_TEST_ID_SET_SENSE_GAIN_BRIX, loss, 5), 0u);
    Answer(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP);
    r = step(QX_TEST_ID_OPEN_VDC, tip, &st);
    std::memcpy(&code, r.data() + 8, 2);
    EXPECT_EQ(code, int16_t(std::lround((vTip + 0.13) * 32768 / 1200)));

    // 20 mA from tip to ring: the 2 kohm loop in parallel with the device's
    // 25 kohm shunt and the ground paths; 40 mA would need more than the
    // 48 V the device has: saturated.
    auto rloop = [&](double amps, int16_t *v, uint8_t *sat) {
        int16_t c = int16_t(std::lround(amps * 32768 / 0.07));
        std::vector<uint8_t> a = {0, 0, uint8_t(c), uint8_t(c >> 8), 199, 0, 100, 0};
        std::vector<uint8_t> res = step(QX_TEST_ID_DC_RLOOP, a, &st);
        std::memcpy(v, res.data() + 8, 2);
        *sat = res[12];
    };
    ASSERT_TRUE(devstub::ApplyScenario("model 3 rtg 0 vdct 0"));
    int16_t v;
    uint8_t sat;
    rloop(0.02, &v, &sat);
    const double rPar = Par(Par(2000.0, 25000.0), kRSenseA + kRSenseB);
    EXPECT_EQ(sat, 0);
    EXPECT_NEAR(v, 0.02 * rPar * 32768 / 400, 1.0);
    rloop(0.04, &v, &sat);
    EXPECT_EQ(sat, 1);
    EXPECT_EQ(v, VCode(48.0));
}

}  // namespace
