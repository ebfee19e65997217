// The AC transmission tests (208 one measurement, 220 a sweep): the
// argument records and levels worked out by hand, the AC parameter block
// patched and written back in VMODE, argument refusals, a refused step and a
// thermal fault, and the block and every other setting as found after an
// abort at each event.
#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using TransIn = QxtlAcTransmissionTestInputType;
using TransRes = QxtlAcTransmissionTestResultsType;
using RepIn = QxtlAcTransRepTestInputType;
using RepRes = QxtlAcTransRepTestResultsType;

constexpr uint8_t kAcParamsRead = 0x2B;
constexpr uint8_t kAcParamsWrite = 0x2A;
constexpr std::size_t kMessageWords = 39;  // the block's words after its first

// The AC parameter message: the block's words 1 to 39. Block bytes 36 to 49
// (message words 17 to 23) hold the nine filter fields, with values that
// show each rule: 5 becomes 4 (0x5A to 0x4A), a field at 0 stays 0 whatever
// the bits beside it, 7 becomes 6, 1 becomes 0.
std::vector<uint16_t> Message() {
    std::vector<uint16_t> m(kMessageWords);
    for (std::size_t j = 0; j < m.size(); ++j) m[j] = static_cast<uint16_t>(0x0100 * j + 0x11);
    m[17] = 0x5AF8;  // bytes 36, 37: fields 5 and 0
    m[18] = 0x260F;  // byte 39: field 0
    m[19] = 0xF729;  // byte 40: field 7
    m[20] = 0x7101;  // bytes 42, 43: fields 7 and 1
    m[21] = 0x2C10;  // byte 45: field 1
    m[22] = 0x032F;  // byte 46: field 3
    m[23] = 0xFF31;  // byte 48: field 7
    return m;
}
std::vector<uint16_t> Patched() {
    std::vector<uint16_t> m = Message();
    m[17] = 0x4AF8;
    m[19] = 0xF629;
    m[20] = 0x6100;
    m[21] = 0x2C00;
    m[22] = 0x022F;
    m[23] = 0xEF31;
    return m;
}

class AcTransBench : public SelfTestBench {
  public:
    AcTransBench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.mailboxes[kAcParamsRead] = Message();
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
        devstub::ClearCalls();
    }

    QxtlStatusType Trans(float intTime, float freq, float amp, uint32_t mode) {
        TransIn in{intTime, freq, amp, mode};
        std::memcpy(input_, &in, sizeof in);
        return Run(QXTL_TID_AC_TRANS);
    }
    QxtlStatusType Rep(const RepIn &in) {
        std::memcpy(input_, &in, sizeof in);
        return Run(QXTL_TID_AC_TRANS_REP);
    }
    // A measuring step's answer: the RMS amplitude code at data offset 0
    // (result offset 8).
    void QueueCode(uint32_t step, uint16_t code, uint32_t status = QX_TEST_STATUS_SUCCESS,
                   bool thermalBefore = false) {
        devstub::Reply r;
        r.testStatus = status;
        r.data = Le16({code, 0, 0, 0, 0, 0, 0, 0});
        if (thermalBefore) r.faultBefore = QX_LINE_EVID_THERM_FLT;
        devstub::QueueTestAnswer(step, r);
    }

    // The argument records of the measuring steps sent, as {ticks, freq,
    // peak code} with the zero byte checked.
    static std::vector<std::vector<int>> MeasuringArgs(uint32_t step) {
        std::vector<std::vector<int>> out;
        for (const devstub::Call &c : Steps(step)) {
            EXPECT_EQ(c.data.size(), 7u);
            if (c.data.size() < 7) continue;
            const auto u16 = [&](unsigned off) { return c.data[off] | (c.data[off + 1] << 8); };
            EXPECT_EQ(c.data[6], 0);
            out.push_back({u16(0), u16(2), static_cast<int16_t>(u16(4))});
        }
        return out;
    }
    // The blocks written, each as its message words after its first word
    // (which must be 0x1408).
    static std::vector<std::vector<uint16_t>> BlocksWritten() {
        std::vector<std::vector<uint16_t>> out;
        for (const std::vector<uint16_t> &w : Commands(kAcParamsWrite)) {
            EXPECT_EQ(w.size(), 42u);
            if (w.size() < 3) continue;
            EXPECT_EQ(w[0], 41);
            EXPECT_EQ(w[2], 0x1408);
            out.emplace_back(w.begin() + 3, w.end());
        }
        return out;
    }
};
using AcTransTest = BenchTest<AcTransBench>;

RepIn Sweep(uint32_t mode, uint32_t stepMode, int16_t stepSize, int16_t start, int16_t stop,
            float freq = 1000.0f, float amp = -10.0f, float intTime = 1.0f) {
    RepIn in{};
    in.intTime = intTime;
    in.freq = freq;
    in.amp = amp;
    in.mode = mode;
    in.stepMode = stepMode;
    in.stepSize = stepSize;
    in.startIndex = start;
    in.stopIndex = stop;
    return in;
}

// ---- one measurement -------------------------------------------------------

// -10 dBm0 is a peak of 32768 x 10^(-13.17 / 20) = 7193.66, code 7194; a
// measured RMS code c reads 20 log10(c sqrt(2) / 32768) + 3.17 dBm0.
struct TransCase {
    const char *why;
    float intTime, freq, amp;
    uint32_t mode;
    uint16_t code;
    std::vector<int> args;  // ticks of 125 us, Hz, peak code
    uint32_t levelBits;
};
const TransCase kTransCases[] = {
    {"one second at 1 kHz",
     1.0f,
     1000.0f,
     -10.0f,
     QXTL_ACTRANS_IMODE,
     5089,
     {8000, 1000, 7194},
     0xc11fefd2u},  // -9.99605 dBm0
    {"the longest integration",
     8.0f,
     200.0f,
     0.0f,
     QXTL_ACTRANS_IMODE,
     16384,
     {64000, 200, 22748},
     0x3e23885fu},  // +0.1597 dBm0
    {"just below full scale",
     0.5f,
     3400.0f,
     3.16f,
     QXTL_ACTRANS_IMODE,
     1000,
     {4000, 3400, 32730},
     0xc1c10793u},  // -24.1287 dBm0
    {"VMODE through the hybrid-loss step",
     1.0f,
     1000.0f,
     -20.0f,
     QXTL_ACTRANS_VMODE,
     2000,
     {8000, 1000, 2275},
     0xc190dd63u},  // -18.1081 dBm0
    {"no integration time",
     0.0f,
     1000.0f,
     -10.0f,
     QXTL_ACTRANS_IMODE,
     4000,
     {0, 1000, 7194},
     0xc1416665u},
};
using TransArithmetic = CaseTest<AcTransTest, TransCase>;

TEST_P(TransArithmetic, Case) {
    const TransCase &c = GetParam();
    SCOPED_TRACE(c.why);
    const bool vmode = c.mode == QXTL_ACTRANS_VMODE;
    const uint32_t step = vmode ? QX_TEST_ID_HYBRID_LOSS : QX_TEST_ID_AC_TRANS;
    QueueCode(step, c.code);
    ASSERT_EQ(Drain(Trans(c.intTime, c.freq, c.amp, c.mode)), QXTL_STATUS_DONE);
    EXPECT_EQ(MeasuringArgs(step), std::vector<std::vector<int>>{c.args});
    EXPECT_TRUE(Steps(vmode ? QX_TEST_ID_AC_TRANS : QX_TEST_ID_HYBRID_LOSS).empty());
    EXPECT_NEAR(Results<TransRes>().signalLevel, FromBits(c.levelBits), 2e-6);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    EXPECT_EQ(BlocksWritten().size(), vmode ? 2u : 0u);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(AcTrans, TransArithmetic, ::testing::ValuesIn(kTransCases));

// VMODE: the block read, the patched copy written, the step, the block
// written back as read, then the mask and the conclude; nothing but the
// head word and the nine fields differs in the patched copy.
TEST_F(AcTransTest, VmodeWritesThePatchedBlockThenTheBlockAsRead) {
    QueueCode(QX_TEST_ID_HYBRID_LOSS, 5089);
    ASSERT_EQ(Drain(Trans(1.0f, 1000.0f, -10.0f, QXTL_ACTRANS_VMODE)), QXTL_STATUS_DONE);
    EXPECT_EQ(BlocksWritten(), (std::vector<std::vector<uint16_t>>{Patched(), Message()}));
    EXPECT_EQ(Commands(kAcParamsRead).size(), 1u);
    EXPECT_EQ(heap_.restoreFlags & RESTORE_AC_PARAMS, 0u);
    const std::vector<std::string> order = CallNames();
    const auto at = [&](const std::string &fn, std::size_t from = 0) {
        for (std::size_t i = from; i < order.size(); ++i)
            if (order[i] == fn) return i;
        return order.size();
    };
    // The block is back before the event mask and the conclude.
    const std::size_t step = at("QxTestLine");
    EXPECT_LT(at("QxLowLevelCmd16", step + 1), at("QxSetOption", step + 1));
    ExpectLineAsFound();
}

struct RefusedInputCase {
    const char *why;
    float intTime, freq, amp;
    uint32_t mode;
};
const RefusedInputCase kRefusedTransInputs[] = {
    {"integration time below 0", -0.001f, 1000.0f, -10.0f, 0},
    {"integration time 8.01", 8.01f, 1000.0f, -10.0f, 0},
    {"frequency 199.9", 1.0f, 199.9f, -10.0f, 0},
    {"frequency above 3400", 1.0f, 3400.5f, -10.0f, 0},
    {"level above 3.17", 1.0f, 1000.0f, 3.18f, 0},
    // The float nearest 3.17 lies above it.
    {"level 3.17", 1.0f, 1000.0f, 3.17f, 0},
    {"mode 2", 1.0f, 1000.0f, -10.0f, 2},
};
using RefusedTransInput = CaseTest<AcTransTest, RefusedInputCase>;

TEST_P(RefusedTransInput, Case) {
    const RefusedInputCase &c = GetParam();
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Trans(c.intTime, c.freq, c.amp, c.mode), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CallNames().empty());
}
INSTANTIATE_TEST_SUITE_P(AcTrans, RefusedTransInput, ::testing::ValuesIn(kRefusedTransInputs));

// ---- the sweep ---------------------------------------------------------------

TEST_F(AcTransTest, FrequencySweepStepsTheFrequencyAndStoresEachLevel) {
    const uint16_t codes[] = {1000, 2000, 4000, 5089, 16384};
    for (uint16_t code : codes) QueueCode(QX_TEST_ID_AC_TRANS, code);
    ASSERT_EQ(Drain(Rep(Sweep(QXTL_ACTRANS_REP_IMODE, QXTL_ACTRANS_REP_STEP_FREQ, 100, -2, 2))),
              QXTL_STATUS_DONE);
    EXPECT_EQ(MeasuringArgs(QX_TEST_ID_AC_TRANS),
              (std::vector<std::vector<int>>{{8000, 800, 7194},
                                             {8000, 900, 7194},
                                             {8000, 1000, 7194},
                                             {8000, 1100, 7194},
                                             {8000, 1200, 7194}}));
    const RepRes &r = Results<RepRes>();
    EXPECT_EQ(r.numSignals, 5);
    const uint32_t levels[] = {0xc1c10793u, 0xc190dd63u, 0xc1416665u, 0xc11fefd2u, 0x3e23885fu};
    for (unsigned i = 0; i < 5; ++i) EXPECT_NEAR(r.signalLevel[i], FromBits(levels[i]), 2e-6) << i;
    for (unsigned i = 5; i < QXTL_ACTRANS_REP_MAX_SIGNALS; ++i)
        ASSERT_EQ(Bits(r.signalLevel[i]), 0u) << i;
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound();
}

// Level steps of 1 dB from -12 to -8 dBm0 around -10; VMODE runs each on the
// hybrid-loss step inside one patched block.
TEST_F(AcTransTest, LevelSweepInVmodeStepsTheLevelWithinOnePatchedBlock) {
    for (int i = 0; i < 5; ++i) QueueCode(QX_TEST_ID_HYBRID_LOSS, 5089);
    ASSERT_EQ(Drain(Rep(Sweep(QXTL_ACTRANS_REP_VMODE, QXTL_ACTRANS_REP_STEP_AMP, 10, -2, 2, 1000.0f,
                              -10.0f, 0.25f))),
              QXTL_STATUS_DONE);
    EXPECT_EQ(MeasuringArgs(QX_TEST_ID_HYBRID_LOSS),
              (std::vector<std::vector<int>>{{2000, 1000, 5714},
                                             {2000, 1000, 6411},
                                             {2000, 1000, 7194},
                                             {2000, 1000, 8071},
                                             {2000, 1000, 9056}}));
    EXPECT_TRUE(Steps(QX_TEST_ID_AC_TRANS).empty());
    EXPECT_EQ(BlocksWritten(), (std::vector<std::vector<uint16_t>>{Patched(), Message()}));
    EXPECT_EQ(Results<RepRes>().numSignals, 5);
    ExpectLineAsFound();
}

TEST_F(AcTransTest, SweepOfOneMeasuresAtTheBase) {
    QueueCode(QX_TEST_ID_AC_TRANS, 5089);
    ASSERT_EQ(Drain(Rep(Sweep(QXTL_ACTRANS_REP_IMODE, QXTL_ACTRANS_REP_STEP_FREQ, 500, 0, 0))),
              QXTL_STATUS_DONE);
    EXPECT_EQ(MeasuringArgs(QX_TEST_ID_AC_TRANS),
              (std::vector<std::vector<int>>{{8000, 1000, 7194}}));
    EXPECT_EQ(Results<RepRes>().numSignals, 1);
    EXPECT_EQ(Bits(Results<RepRes>().signalLevel[1]), 0u);
}

// The most measurements: 256 with a step of 0.
TEST_F(AcTransTest, SweepOfTheMostMeasurements) {
    QxtlStatusType st =
        Rep(Sweep(QXTL_ACTRANS_REP_IMODE, QXTL_ACTRANS_REP_STEP_FREQ, 0, -128, 127));
    for (int i = 0; i < 4 && st == QXTL_STATUS_RUNNING; ++i) st = Drain(st);
    ASSERT_EQ(st, QXTL_STATUS_DONE);
    EXPECT_EQ(Steps(QX_TEST_ID_AC_TRANS).size(), 256u);
    EXPECT_EQ(Results<RepRes>().numSignals, 256);
}

struct SweepInputCase {
    const char *why;
    RepIn in;
    QxtlStatusType status;  // of the Init
};
const SweepInputCase kSweepInputs[] = {
    {"100 Hz to 3900 Hz in 39", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 100, -9, 29),
     QXTL_STATUS_RUNNING},
    {"up to 4000 Hz", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 100, -9, 30),
     QXTL_STATUS_ERROR_INVALID_ARG},
    {"down to 0 Hz", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 100, -10, 0),
     QXTL_STATUS_ERROR_INVALID_ARG},
    {"-90 to +10 dBm0", Sweep(0, QXTL_ACTRANS_REP_STEP_AMP, 10, -90, 10, 1000.0f, 0.0f),
     QXTL_STATUS_RUNNING},
    {"beyond +10 dBm0", Sweep(0, QXTL_ACTRANS_REP_STEP_AMP, 10, -90, 11, 1000.0f, 0.0f),
     QXTL_STATUS_ERROR_INVALID_ARG},
    {"below -90 dBm0", Sweep(0, QXTL_ACTRANS_REP_STEP_AMP, 10, -91, 0, 1000.0f, 0.0f),
     QXTL_STATUS_ERROR_INVALID_ARG},
    {"start index 1", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 0, 1, 2), QXTL_STATUS_ERROR_INVALID_ARG},
    {"stop index -1", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 0, -2, -1),
     QXTL_STATUS_ERROR_INVALID_ARG},
    {"start index -129", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 0, -129, 0),
     QXTL_STATUS_ERROR_INVALID_ARG},
    {"stop index 128", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 0, 0, 128),
     QXTL_STATUS_ERROR_INVALID_ARG},
    // A step typed as 40000 is 0x9C40 in the record: negative.
    {"negative step", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, -25536, 0, 0),
     QXTL_STATUS_ERROR_INVALID_ARG},
    {"step mode 2", Sweep(0, 2, 0, 0, 0), QXTL_STATUS_ERROR_INVALID_ARG},
    {"mode 2", Sweep(2, QXTL_ACTRANS_REP_STEP_FREQ, 0, 0, 0), QXTL_STATUS_ERROR_INVALID_ARG},
    {"frequency 199.9", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 0, 0, 0, 199.9f),
     QXTL_STATUS_ERROR_INVALID_ARG},
    {"level above 3.17", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 0, 0, 0, 1000.0f, 3.18f),
     QXTL_STATUS_ERROR_INVALID_ARG},
    {"integration time 8.01", Sweep(0, QXTL_ACTRANS_REP_STEP_FREQ, 0, 0, 0, 1000.0f, 0.0f, 8.01f),
     QXTL_STATUS_ERROR_INVALID_ARG},
};
using SweepInput = CaseTest<AcTransTest, SweepInputCase>;

TEST_P(SweepInput, Case) {
    const SweepInputCase &c = GetParam();
    SCOPED_TRACE(c.why);
    const QxtlStatusType st = Rep(c.in);
    EXPECT_EQ(st, c.status);
    if (c.status != QXTL_STATUS_RUNNING) {
        EXPECT_TRUE(CallNames().empty());
    }
}
INSTANTIATE_TEST_SUITE_P(AcTrans, SweepInput, ::testing::ValuesIn(kSweepInputs));

// ---- a refused step, a thermal fault, an abort -----------------------------

struct EndingCase {
    const char *why;
    uint32_t testId;
    uint32_t mode;
    uint32_t status;  // of the measuring step
    bool thermal;     // a thermal fault before its answer
    uint8_t thermalDetected;
    uint32_t errorCode;
};
const EndingCase kEndingCases[] = {
    {"208 IMODE step refused", QXTL_TID_AC_TRANS, 0, QX_TEST_STATUS_VOUT_OOR, false, 0,
     QX_TEST_STATUS_VOUT_OOR},
    {"208 VMODE step refused", QXTL_TID_AC_TRANS, 1, QX_TEST_STATUS_VOUT_OOR, false, 0,
     QX_TEST_STATUS_VOUT_OOR},
    // The restore machine writes 220's block back as it does 208's.
    {"220 VMODE step refused", QXTL_TID_AC_TRANS_REP, 1, QX_TEST_STATUS_VOUT_OOR, false, 0,
     QX_TEST_STATUS_VOUT_OOR},
    {"220 IMODE step refused", QXTL_TID_AC_TRANS_REP, 0, QX_TEST_STATUS_VOUT_OOR, false, 0,
     QX_TEST_STATUS_VOUT_OOR},
    {"208 IMODE thermal fault", QXTL_TID_AC_TRANS, 0, QX_TEST_STATUS_SUCCESS, true, 1,
     QX_TEST_STATUS_ABORTED},
    {"208 VMODE thermal fault", QXTL_TID_AC_TRANS, 1, QX_TEST_STATUS_SUCCESS, true, 1,
     QX_TEST_STATUS_ABORTED},
    {"220 VMODE thermal fault", QXTL_TID_AC_TRANS_REP, 1, QX_TEST_STATUS_SUCCESS, true, 1,
     QX_TEST_STATUS_ABORTED},
    {"220 IMODE thermal fault", QXTL_TID_AC_TRANS_REP, 0, QX_TEST_STATUS_SUCCESS, true, 1,
     QX_TEST_STATUS_ABORTED},
};
using Ending = CaseTest<AcTransTest, EndingCase>;

TEST_P(Ending, Case) {
    const EndingCase &c = GetParam();
    SCOPED_TRACE(c.why);
    const uint32_t step = c.mode == 1 ? QX_TEST_ID_HYBRID_LOSS : QX_TEST_ID_AC_TRANS;
    // The sweep's second measurement fails.
    if (c.testId == QXTL_TID_AC_TRANS_REP) QueueCode(step, 5089);
    QueueCode(step, 5089, c.status, c.thermal);
    const QxtlStatusType started = c.testId == QXTL_TID_AC_TRANS
                                       ? Trans(1.0f, 1000.0f, -10.0f, c.mode)
                                       : Rep(Sweep(c.mode, QXTL_ACTRANS_REP_STEP_FREQ, 100, -1, 1));
    ASSERT_EQ(Drain(started), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermalDetected);
    if (c.mode == 1) {
        const std::vector<std::vector<uint16_t>> blocks = BlocksWritten();
        ASSERT_GE(blocks.size(), 2u);
        EXPECT_EQ(blocks.front(), Patched());
        EXPECT_EQ(blocks.back(), Message());
    }
    EXPECT_EQ(heap_.restoreFlags & RESTORE_AC_PARAMS, 0u);
    if (c.mode == 1 && c.thermal) {
        // The test writes the block back itself, before its conclude.
        std::size_t lastWrite = 0, conclude = 0;
        const std::vector<devstub::Call> &calls = devstub::Calls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const devstub::Call &k = calls[i];
            if (k.fn == "QxLowLevelCmd16" && k.args.at(0) == QX_LOWLEV_MBOX_WR) lastWrite = i;
            if (k.fn == "QxTestLine" && k.args.at(0) == QX_TEST_ID_CONCLUDE && conclude == 0)
                conclude = i;
        }
        EXPECT_LT(lastWrite, conclude);
    }
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(AcTrans, Ending, ::testing::ValuesIn(kEndingCases));

// A low-level command the device API refuses at any count in VMODE (the
// block's read, the patched block's write, the write back): the test ends
// with the refusal, and a block that may have been patched is written back
// by the restore machine.
TEST(AcTrans, RefusedLowLevelCommandAtAnyCountLeavesTheBlockAsFound) {
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        AcTransBench t;
        t.QueueCode(QX_TEST_ID_HYBRID_LOSS, 5089);
        devstub::FailCall("QxLowLevelCmd16", QX_STATUS_DEVICE_BUSY, n);
        EXPECT_EQ(t.Drain(t.Trans(1.0f, 1000.0f, -10.0f, QXTL_ACTRANS_VMODE)),
                  QXTL_STATUS_ERROR_QX_GENERAL);
        t.ExpectLineAsFound();
    }
}

TEST(AcTrans, AbortAtAnyEventLeavesTheBlockAndTheLineAsFound) {
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        ExpectEveryAbortLeavesLineAsFound<AcTransBench>(9, [mode](AcTransBench &t) {
            t.QueueCode(mode == 1 ? QX_TEST_ID_HYBRID_LOSS : QX_TEST_ID_AC_TRANS, 5089);
            return t.Trans(1.0f, 1000.0f, -10.0f, mode);
        });
        ExpectEveryAbortLeavesLineAsFound<AcTransBench>(11, [mode](AcTransBench &t) {
            return t.Rep(Sweep(mode, QXTL_ACTRANS_REP_STEP_FREQ, 100, -1, 1));
        });
    }
}

}  // namespace
}  // namespace brixtest_tests
