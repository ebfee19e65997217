// The Arno library as its program loads it: the records' layouts from C
// and C++, the conversions, the bus services over a recording register
// write, the default calibration record, and the start of a test on the
// library's own table (a test not built yet answers
// QXTL_STATUS_TEST_NOT_SUPPORTED once the engine's checks are passed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <set>

#include "arno_bench.h"
#include "layout_c.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {
namespace {

// ---- records -------------------------------------------------------------

TEST(ArnoRecords, CAndCppSeeTheSameLayout) {
    ArnoCLayout c{};
    ArnoLayoutSeenFromC(&c);
    EXPECT_EQ(c.topology, sizeof(ArnoTopology));
    // Fixed numbers hold the layout itself: comparing sizeof in C with sizeof in C++ would still
    // pass after a field was added, since both languages would see the same change.
    EXPECT_EQ(c.calCoeffs, 100u);
    EXPECT_EQ(c.results, 52u);
    EXPECT_EQ(c.heap, 624u);
    EXPECT_EQ(c.context, sizeof(ArnoTestContext));
    EXPECT_EQ(c.calK1, offsetof(ArnoCalCoeffs, K1));
    EXPECT_EQ(c.calCREmi, 96u);
    EXPECT_EQ(c.heapLedger, offsetof(ArnoTestHeap, ledger));
    EXPECT_EQ(c.heapArea, offsetof(ArnoTestHeap, testArea));
    EXPECT_EQ(c.heapLatches, offsetof(ArnoTestHeap, doneLatch));
    EXPECT_EQ(c.contextHeap, offsetof(ArnoTestContext, heap));
    EXPECT_EQ(c.contextSaved, offsetof(ArnoTestContext, savedStatus));
#if DEVCTL_PTR32
    // The context holds pointers to the heap and the calibration record, so its size follows the
    // pointer width; the fixed number is checked only where pointers take 32 bits.
    EXPECT_EQ(c.context, 48u);
#endif
}

// The family's float markers, as its program compares and prints them: a
// voltage or current not measured shares the hard fault's pattern (the
// Brix family's negative one would print as -0.000000 there).
TEST(ArnoRecords, MarkersHaveTheFamilysBitPatterns) {
    const struct {
        const char *name;
        float value;
        uint32_t bits;
    } markers[] = {
        {"open circuit", QXTL_OPEN_CIRCUIT, 0x7F7FFFFFu},
        {"hard fault", QXTL_HARD_FAULT, 0x00800000u},
        {"voltage not measured", QXTL_VOLTAGE_NOT_MEASURED, 0x00800000u},
        {"current not measured", QXTL_CURRENT_NOT_MEASURED, 0x00800000u},
        {"impedance not measured", QXTL_IMPEDANCE_NOT_MEASURED, 0x00000000u},
        {"capacitance not available", QXTL_CAP_NA, 0x7EFFFFFFu},
    };
    // Compared as bits because == would take -0.0 for 0.0. 0x7F7FFFFF is the largest finite float,
    // 0x7EFFFFFF half of it and 0x00800000 the smallest normal one, so no marker is an infinity or
    // a NaN.
    for (const auto &m : markers) EXPECT_EQ(FloatBits(m.value), m.bits) << m.name;
    // The integer forms are constants of their own; if one changed without its float, code that
    // compares bits would part from code that compares values.
    EXPECT_EQ(QXTL_OPEN_CIRCUIT_BITS, 0x7F7FFFFFu);
    EXPECT_EQ(QXTL_HARD_FAULT_BITS, 0x00800000u);
    EXPECT_EQ(QXTL_NOT_MEASURED_BITS, 0x00800000u);
    EXPECT_EQ(QXTL_CAP_NA_BITS, 0x7EFFFFFFu);
}

// ---- conversions ------------------------------------------------------------

TEST(ArnoConversions, LevelsToCodes) {
    EXPECT_EQ(PowerdBm0ToQxPeakAmplitude(3.17f), 32767);  // 32768 saturated
    EXPECT_EQ(PowerdBm0ToQxPeakAmplitude(3.2f), 32767);
    // Full scale lies at 3.17 dBm0, so -120 dBm0 comes to 32768 x 10^(-123.17 / 20), about 0.02 of
    // a code, which rounds to 0.
    EXPECT_EQ(PowerdBm0ToQxPeakAmplitude(-120.0f), 0);
    // 9.17 dB below full scale: 32768 x 10^(-9.17 / 20) = 11401. The RMS code for the same level
    // is that over sqrt 2, 8062.
    EXPECT_EQ(PowerdBm0ToQxPeakAmplitude(-6.0f), 11401);
    EXPECT_EQ(PowerdBm0ToQxRmsAmplitude(3.17f), 23170);  // 32768 / sqrt 2, rounded
    EXPECT_EQ(PowerdBm0ToQxRmsAmplitude(-6.0f), 8062);
}

TEST(ArnoConversions, CodesToLevelsReadTheCodeUnsigned) {
    // The logarithm of 0 is not finite, so code 0 gives a floor of -120 dBm0, a level that itself
    // converts to code 0.
    EXPECT_EQ(QxPeakAmplitudeToPowerdBm0(0), -120.0f);
    EXPECT_EQ(FloatBits(QxPeakAmplitudeToPowerdBm0(32767)), FloatBits(3.1697349548339844f));
    // -1 is taken as 65535, nearly twice full scale: 3.17 + 20 log10(65535 / 32768) = 9.1905 dBm0.
    EXPECT_EQ(FloatBits(QxPeakAmplitudeToPowerdBm0(-1)), FloatBits(9.190467834472656f));
    EXPECT_EQ(QxRmsAmplitudeToPowerdBm0(0), -120.0f);
    EXPECT_NEAR(QxRmsAmplitudeToPowerdBm0(23170), 3.17f, 1e-3f);
}

TEST(ArnoConversions, FloatsToSaturatedCodes) {
    struct Case {
        float x;
        int16_t i16;
        uint16_t u16;
    };
    // Halves round away from zero (2.5 to 3, -2.5 to -3), and what lies outside the target's range
    // stops at its nearest end: 40000 fits the unsigned code but becomes 32767 as a signed one,
    // and a negative value becomes 0 unsigned. NaN has to be caught before the cast, which C++
    // leaves undefined for it; the answer is 0.
    const Case cases[] = {
        {2.5f, 3, 3},
        {-2.5f, -3, 0},
        {0.4f, 0, 0},
        {40000.0f, 32767, 40000},
        {-40000.0f, -32768, 0},
        {70000.0f, 32767, 65535},
        {32766.5f, 32767, 32767},
        {NAN, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConvertFloatToInt16(c.x), c.i16) << c.x;
        EXPECT_EQ(ConvertFloatToUint16(c.x), c.u16) << c.x;
    }
}

TEST(ArnoConversions, HeadroomTakesOneVoltage) {
    // The result may go negative: between 0 and 100 it falls by 5, from 3.17286 to -1.82714, which
    // is 0.05 a volt on average. The bit comparison also holds the rounding of the last place.
    EXPECT_EQ(FloatBits(MinTestHr(0.0f)), FloatBits(0x1.962066p+1f));     // 3.17286...
    EXPECT_EQ(FloatBits(MinTestHr(100.0f)), FloatBits(-0x1.d3bf36p+0f));  // -1.82714...
}

TEST(ArnoConversions, CurrentsThroughTheMatrix) {
    ArnoTestHeap heap{};
    // The k8 of the built-in topology, 0x1.9fb6f0p-4 in DerivedConstantsOfTheBuiltInTopology, set
    // by hand because no test is started here to derive it.
    heap.k[8] = 0.10149282217025757f;
    ArnoCalCoeffs cal{};
    ArnoTestContext ctx{};
    ctx.heap = &heap;
    ctx.cal = &cal;

    // The unit matrix only scales by k8 / 32768.
    cal.K1 = cal.K4 = 1.0f;
    const float a = 1234.0f, b = -567.0f;
    // With K2 and K3 at 0 the leads do not mix: the tip's current must not depend on b, nor the
    // ring's on a.
    EXPECT_EQ(RealTipCurrent(a, b, &ctx), a * heap.k[8] / 32768.0f);
    EXPECT_EQ(RealRingCurrent(a, b, &ctx), b * heap.k[8] / 32768.0f);

    // A crossed matrix is inverted: codes made from known currents give
    // them back.
    cal.K1 = 1.25f;
    cal.K2 = 0.25f;
    cal.K3 = 0.5f;
    cal.K4 = 1.5f;
    const float t = 1000.0f, r = -400.0f;  // in units of k8 / 32768
    // ca = 1250 - 100 = 1150 and cb = 500 - 600 = -100. The determinant is 1.875 - 0.125 = 1.75,
    // so the way back is (1.5 x 1150 + 0.25 x 100) / 1.75 = 1000 for the tip and (-1.25 x 100 -
    // 0.5 x 1150) / 1.75 = -400 for the ring.
    const float ca = cal.K1 * t + cal.K2 * r, cb = cal.K3 * t + cal.K4 * r;
    EXPECT_FLOAT_EQ(RealTipCurrent(ca, cb, &ctx), t * heap.k[8] / 32768.0f);
    EXPECT_FLOAT_EQ(RealRingCurrent(ca, cb, &ctx), r * heap.k[8] / 32768.0f);
}

TEST(ArnoConversions, GainFactorsOfTheMatrix) {
    ArnoCalCoeffs cal{};
    cal.K1 = 1.25f;
    cal.K2 = 0.25f;
    cal.K3 = 0.5f;
    cal.K4 = 1.5f;
    // 3.5 is the sum of all four coefficients; the 2.0 on the next line equals the diagonal less
    // the cross terms, 2.75 - 0.75. A unit matrix would make both factors 1.
    EXPECT_EQ(GetGilgLin(&cal), 2.0f / 3.5f);
    EXPECT_EQ(GetGimtLin(&cal), 2.0f / 2.0f);
    // K2 / K4 + K3 / K1 = 1/6 + 2/5 = 17/30
    EXPECT_FLOAT_EQ(GetGimtNonLin(&cal), 1.0f + 17.0f / 60.0f);
    // Half of 17/30 is taken from 1 here and added to it above. 1/6 and 2/5 have no exact float,
    // hence a comparison within a few units in the last place.
    EXPECT_FLOAT_EQ(GetGilgNonLin(&cal), 1.0f - 17.0f / 60.0f);
}

// ---- bus services --------------------------------------------------------------

class ArnoBus : public ArnoTest {};

// The calls take neither a line nor a context, so a bus is held for the whole process, not by a
// given test. A capture answers 0 while the bus is held, and a release answers 0 when there is
// nothing to give back; both buses are free again at the end.
TEST_F(ArnoBus, TestBusesAreTakenOnceAndGivenBackOnce) {
    EXPECT_EQ(QxtlSysCaptureTestInBus(), 1);
    EXPECT_EQ(QxtlSysCaptureTestInBus(), 0);
    EXPECT_EQ(QxtlSysCaptureTestOutBus(), 1);  // a bus of its own
    EXPECT_EQ(QxtlSysReleaseTestInBus(), 1);
    EXPECT_EQ(QxtlSysReleaseTestInBus(), 0);
    EXPECT_EQ(QxtlSysReleaseTestOutBus(), 1);
    EXPECT_EQ(QxtlSysReleaseTestOutBus(), 0);
    EXPECT_TRUE(RegWrites().empty()) << "the test buses are bookkeeping only";
}

TEST_F(ArnoBus, RingingBusSetsItsRelayBitsAndGivesThemBack) {
    EXPECT_EQ(QxtlSysReleaseRingingBus(), 0);  // free at load
    EXPECT_TRUE(RegWrites().empty());
    EXPECT_EQ(QxtlSysCaptureRingingBus(), 1);
    // Capture raises both bits of the mask 0x4040 in one masked write and clears the free flag, so
    // a second capture is refused by the flag without another write.
    EXPECT_EQ(RegisterValue(0x18) & 0x4040u, 0x4040u);
    EXPECT_EQ(sharedRingingGeneratorDisconnectRelayFree, 0);
    EXPECT_EQ(QxtlSysCaptureRingingBus(), 0);
    EXPECT_EQ(QxtlSysReleaseRingingBus(), 1);
    // Release clears only 0x0040 and leaves 0x4000 set, so the register does not return to what it
    // held before the first capture.
    EXPECT_EQ(RegisterValue(0x18) & 0x4040u, 0x4000u);
    EXPECT_EQ(sharedRingingGeneratorDisconnectRelayFree, 1);
    const std::vector<RegWrite> expected = {{0x18, 0x4040, 0x4040}, {0x18, 0x4040, 0x4000}};
    EXPECT_EQ(RegWrites(), expected);
}

TEST_F(ArnoBus, RingingBusAnswersByItsFlagWhateverTheWriteGave) {
    FailRegWrites(1);
    // The 1 says that the flag was free and is now taken. The register still at 0 shows that the
    // write did not reach it, and the release goes by the flag in the same way.
    EXPECT_EQ(QxtlSysCaptureRingingBus(), 1);
    EXPECT_EQ(RegisterValue(0x18), 0u);
    EXPECT_EQ(QxtlSysReleaseRingingBus(), 1);
}

TEST_F(ArnoBus, TestBusRelayPatterns) {
    // The three bits of the pattern land in reverse order: bit 0 sets 0x20, bit 1 sets 0x10 and
    // bit 2 sets 0x08, over a constant 0x3800. Pattern 6, binary 110, gives 0x10 + 0x08 = 0x18, so
    // 0x3818. The mask 0x3838 shares no bit with the ringing bus's 0x4040, so the two services can
    // use register 0x18 without disturbing each other.
    const uint16_t expected[8] = {0x3800, 0x3820, 0x3810, 0x3830, 0x3808, 0x3828, 0x3818, 0x3838};
    for (uint32_t p = 0; p < 8; ++p) {
        EXPECT_EQ(qxtlRelay2IoMap[p], expected[p]);
        ResetRegWrites();
        // Success is 0 and failure -1 here, unlike the capture and release services, where 1 is
        // success and 0 a refusal.
        EXPECT_EQ(QxtlSysSetTestBusRelay(p), 0);
        ASSERT_EQ(RegWrites().size(), 1u);
        EXPECT_EQ(RegWrites()[0], (RegWrite{0x18, 0x3838, expected[p]}));
    }
    FailRegWrites(1);
    EXPECT_EQ(QxtlSysSetTestBusRelay(5), -1);
    // Cleared so that the empty log below speaks for pattern 8 alone.
    ResetRegWrites();
    EXPECT_EQ(QxtlSysSetTestBusRelay(8), -1);  // outside the table: nothing written
    EXPECT_TRUE(RegWrites().empty());
}

TEST_F(ArnoBus, TestBusStatesOfAnotherLine) {
    const uint32_t relays[4] = {QX_RELAY_NORMAL, QX_RELAY_TESTOUT, QX_RELAY_BRIDGED_TEST,
                                QX_RELAY_SPLIT_TEST};
    // The state is an index into four relay settings: 0 puts the line back to normal, and 3, the
    // split test state, is the one the inward current test uses on the other line.
    for (uint32_t state = 0; state < 4; ++state) {
        EXPECT_EQ(QxtlSysSetTestBusState(&other_.line, state), 1);
        EXPECT_EQ(devstub::Settings(kOtherExt).relayState, relays[state]);
    }
    // The four accepted states above left their relay calls in the log; without clearing it the
    // check that state 4 reaches no device call would fail.
    devstub::ClearCalls();
    EXPECT_EQ(QxtlSysSetTestBusState(&other_.line, 4), 0);
    EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
    devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY);
    // A refusal by the device gives the same 0 as a state out of range, so a caller cannot tell
    // the two apart from the answer.
    EXPECT_EQ(QxtlSysSetTestBusState(&other_.line, 1), 0);
}

TEST_F(ArnoBus, SamePhysicalLine) {
    EXPECT_EQ(QxtlSysIsItSamePhysicalLine(&line_.line, &line_.line), 1);
    EXPECT_EQ(QxtlSysIsItSamePhysicalLine(&line_.line, &other_.line), 0);  // another channel
    devstub::OpenedLine brix;
    ASSERT_TRUE(devstub::Open(1, brix));
    devstub::ClearCalls();
    EXPECT_EQ(QxtlSysIsItSamePhysicalLine(&line_.line, &brix.line), 0);  // another device
    EXPECT_TRUE(devstub::CallsOf("QxGetLineInfo").empty()) << "devices differ: no line query";
    // A line that cannot be told apart counts as the same.
    devstub::FailCall("QxGetLineInfo", QX_STATUS_FAILURE, 2);
    // With a query failing there is no channel to compare. Answering 1 keeps a caller that needs
    // two separate lines from going ahead with a pair that may be one.
    EXPECT_EQ(QxtlSysIsItSamePhysicalLine(&line_.line, &other_.line), 1);
}

TEST(ArnoBusAccess, OnlyMoskLinesReachTheTestBus) {
    const struct {
        uint32_t term;
        uint8_t access;
    } cases[] = {{QX_TERM_FXS_MOSK, 1},  {QX_TERM_FXS_GENERIC, 0}, {QX_TERM_FXS_CO_TL, 0},
                 {QX_TERM_FXS_TO_TL, 0}, {QX_TERM_FXS_RR, 0},      {QX_TERM_FXS_TI, 0}};
    for (const auto &c : cases) {
        ArnoBench bench(c.term);
        EXPECT_EQ(QxtlSysLineHasTestBusAccess(&bench.line_.line), c.access) << c.term;
    }
    ArnoBench bench(QX_TERM_FXS_MOSK);
    // A line whose info cannot be read counts as having no access, so a failed query gives the
    // same answer as a termination without the test bus.
    devstub::FailCall("QxGetLineInfo", QX_STATUS_FAILURE);
    EXPECT_EQ(QxtlSysLineHasTestBusAccess(&bench.line_.line), 0);
}

// ---- the start of a test ----------------------------------------------------------

// The derived constants of the built-in topology, worked out apart from the
// library, each with the precision its formula states.
TEST_F(ArnoTest, DerivedConstantsOfTheBuiltInTopology) {
    topo_.element[0] = 5022.8125f;
    // Any accepted test would do: the engine derives the constants before the test's Init. The
    // assertion stops here if the start failed, since the heap would then say nothing about the
    // formulas.
    ASSERT_EQ(Run(QXTL_ARNO_TID_3ELE_RES), QXTL_STATUS_RUNNING);  // its prepare started
    const float *k = heap_.k;
    EXPECT_EQ(FloatBits(k[0]), FloatBits(1.0f));
    EXPECT_EQ(FloatBits(k[1]), FloatBits(27500.0f));
    EXPECT_EQ(FloatBits(k[2]), 0x4697EADFu);
    EXPECT_EQ(FloatBits(k[3]), FloatBits(50.0f));
    EXPECT_EQ(FloatBits(k[4]), FloatBits(3.03f));
    EXPECT_EQ(FloatBits(k[5]), FloatBits(88.65f));
    // Entry 0 belongs to k6 and the last to k16, hence the i - 6 below. k8 is the mean of k6 and
    // k7 rounded to a float, which the calibration matrix depends on.
    const float expected[] = {0x1.a0676cp-4f, 0x1.9f0672p-4f, 0x1.9fb6f0p-4f,  0x1.9fe4fcp-4f,
                              0x1.2d5e66p+8f, 0x1.b95e66p+6f, -0x1.42bcccp+5f, 0x1.9e02d4p+4f,
                              0x1.96a500p+8f, 0x1.954c4ap+8f, 0x1.95f8a4p+8f};
    for (unsigned i = 6; i <= 16; ++i)
        EXPECT_EQ(FloatBits(k[i]), FloatBits(expected[i - 6])) << "k" << i << " = " << k[i];
}

TEST(ArnoStart, ConstantSetsByTermination) {
    // Two sets of constants cover the six terminations; only k3 divides the second set, 21.5 for
    // QX_TERM_FXS_MOSK against 50 for QX_TERM_FXS_RR and QX_TERM_FXS_TL_MW.
    const struct {
        uint32_t term;
        float k0, k1, k3, k4, k5;
        uint32_t k2Bits;
    } cases[] = {
        {QX_TERM_FXS_GENERIC, 1.0f, 27500.0f, 50.0f, 3.03f, 88.65f, 0x4697EADF},
        {QX_TERM_FXS_TO_TL, 1.0f, 27500.0f, 50.0f, 3.03f, 88.65f, 0x4697EADF},
        {QX_TERM_FXS_CO_TL, 1.0f, 27500.0f, 50.0f, 3.03f, 88.65f, 0x4697EADF},
        {QX_TERM_FXS_MOSK, 1.2f, 23400.0f, 21.5f, 2.66f, 93.4f, 0x46814499},
        {QX_TERM_FXS_RR, 1.2f, 23400.0f, 50.0f, 2.66f, 93.4f, 0x46814499},
        {QX_TERM_FXS_TL_MW, 1.2f, 23400.0f, 50.0f, 2.66f, 93.4f, 0x46814499},
    };
    for (const auto &c : cases) {
        ArnoBench bench(c.term);
        bench.Run(QXTL_ARNO_TID_3ELE_RES);
        const float *k = bench.heap_.k;
        EXPECT_EQ(k[0], c.k0) << c.term;
        EXPECT_EQ(k[1], c.k1) << c.term;
        EXPECT_EQ(FloatBits(k[2]), c.k2Bits) << c.term;
        EXPECT_EQ(k[3], c.k3) << c.term;
        EXPECT_EQ(k[4], c.k4) << c.term;
        EXPECT_EQ(k[5], c.k5) << c.term;
    }
}

// What the library's own table says of each test: whether it runs without
// an input record, the terminations it refuses, and whether an RR line is
// presented to it as generic. A test that passes the engine's checks
// reaches its Init (not built yet: TEST_NOT_SUPPORTED after the constants;
// a built test's Init answers for itself).
TEST(ArnoStart, TheTableRowsFacts) {
    // One test a line, in the order of the IDs.
    const std::set<uint32_t> built = {
        QXTL_ARNO_TID_3ELE_RES,
        QXTL_ARNO_TID_DC_FEED_SELF_TEST,
        QXTL_ARNO_TID_ON_OFF_HOOK_SELF_TEST,
        QXTL_ARNO_TID_NOISE,
        QXTL_ARNO_TID_OPEN_DC_VOLTAGE,
        QXTL_ARNO_TID_OPEN_AC_VOLTAGE,
        QXTL_ARNO_TID_RD_LOOP_BAT_COND_TEST,
        QXTL_ARNO_TID_REN,
        QXTL_ARNO_TID_RINGING_SELF_TEST,
        QXTL_ARNO_TID_RINGING_MONITOR_TEST,
        QXTL_ARNO_TID_ROH,
        QXTL_ARNO_TID_TRANS_HYBRID_LOSS,
        QXTL_ARNO_TID_TRANSMISSION_SELF_TEST,
        QXTL_ARNO_TID_DC_LOOP_RES,
        QXTL_ARNO_TID_GR909_ALL,
        QXTL_ARNO_TID_3ELE_CAP,
        QXTL_ARNO_TID_DIALING_SELF_TEST,
        QXTL_ARNO_TID_DTMF_PULSE_MSRMNT,
        QXTL_ARNO_TID_FOREIGN_AC_CURRENT,
        QXTL_ARNO_TID_METERING_SELF_TEST,
        QXTL_ARNO_TID_HOWLER_TEST,
        QXTL_ARNO_TID_TONE_GEN,
        QXTL_ARNO_TID_DISTANCE_TO_OPEN,
        QXTL_ARNO_TID_DRAW_BREAK_DIALTONE,
        QXTL_ARNO_TID_5ELE_RES,
        QXTL_ARNO_TID_ARB_TONE,
        QXTL_ARNO_TID_CALIBRATE,
        QXTL_ARNO_TID_FUSE_TEST,
        QXTL_ARNO_TID_INWRD_CUR,
        QXTL_ARNO_TID_SNR_QNTZ_DIST,
    };
    // Indexed by test ID, so the order matters. Entries left out of an initializer become false: a
    // test added to the library without one here would be expected to refuse a null input.
    const bool noInput[QXTL_ARNO_TEST_COUNT] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0,
                                                0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    const bool rrAsGeneric[QXTL_ARNO_TEST_COUNT] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                                    1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0};
    for (uint32_t id = 0; id < QXTL_ARNO_TEST_COUNT; ++id) {
        {
            // The inner block destroys this bench before the loop over terminations opens benches
            // of its own.
            ArnoBench bench;
            ArnoCalCoeffs cal = ArnoBench::Calibrated();
            // The engine is called directly so that the input pointer can be null.
            const QxtlStatusType s =
                QxtlRunTest(&bench.line_.line, id, ArnoBench::kHandle, &bench.topo_, nullptr, &cal,
                            &bench.results_, &bench.heap_, &bench.ctx_);
            // A test that started is aborted, so that what it took is given back.
            if (s == QXTL_STATUS_RUNNING) bench.Drain(QxtlAbortTest(&bench.ctx_));
            if (!noInput[id]) {
                EXPECT_EQ(s, QXTL_STATUS_ERROR_INVALID_ARG) << "test " << id << " without input";
            } else if (built.count(id) != 0) {
                EXPECT_EQ(s, QXTL_STATUS_RUNNING) << "test " << id << " without an input record";
            } else {
                EXPECT_EQ(s, QXTL_STATUS_TEST_NOT_SUPPORTED) << "test " << id << " without input";
            }
        }
        // By the order of the list above, 9 is QXTL_ARNO_TID_RINGING_MONITOR_TEST and 28 is
        // QXTL_ARNO_TID_INWRD_CUR, which runs on QX_TERM_FXS_MOSK alone. The last column is the
        // termination the test sees: CO_TL is presented as TO_TL and TL_MW as RR, or as 0 where
        // rrAsGeneric says so.
        const struct {
            uint32_t term;
            bool refused;
            uint32_t seen;
        } lines[] = {
            {QX_TERM_FXS_GENERIC, id == 9 || id == 28, QX_TERM_FXS_GENERIC},
            {QX_TERM_FXS_CO_TL, id == 9 || id == 28, QX_TERM_FXS_TO_TL},
            {QX_TERM_FXS_TO_TL, id == 9 || id == 28, QX_TERM_FXS_TO_TL},
            {QX_TERM_FXS_MOSK, false, QX_TERM_FXS_MOSK},
            {QX_TERM_FXS_RR, id == 28, rrAsGeneric[id] ? 0u : uint32_t{QX_TERM_FXS_RR}},
            {QX_TERM_FXS_TL_MW, id == 28, rrAsGeneric[id] ? 0u : uint32_t{QX_TERM_FXS_RR}},
            {QX_TERM_FXS_ISOLATE, true, QX_TERM_FXS_ISOLATE},
        };
        for (const auto &l : lines) {
            // A new bench for each row, since a k1 left by an earlier run would hide a refusal:
            // the check below reads 0 as constants never derived, and either set makes k1 23400 or
            // 27500.
            ArnoBench bench(l.term);
            ArnoCalCoeffs cal = ArnoBench::Calibrated();
            const QxtlStatusType s = bench.Run(id, &cal);
            // A test that started is aborted, so that what it took is given back.
            if (s == QXTL_STATUS_RUNNING) bench.Drain(QxtlAbortTest(&bench.ctx_));
            if (l.refused || built.count(id) == 0) {
                EXPECT_EQ(s, QXTL_STATUS_TEST_NOT_SUPPORTED) << "test " << id << " on " << l.term;
            } else {
                // No input values are set for the individual tests, so Init may still refuse them;
                // only the answer that the test is not supported is ruled out.
                EXPECT_NE(s, QXTL_STATUS_TEST_NOT_SUPPORTED) << "test " << id << " on " << l.term;
            }
            // A refused test stops before the constants; a test that runs
            // sees its termination as the engine presents it.
            EXPECT_EQ(bench.heap_.k[1] == 0.0f, l.refused) << "test " << id << " on " << l.term;
            if (!l.refused) {
                EXPECT_EQ(bench.ctx_.termType, l.seen) << "test " << id << " on " << l.term;
            }
        }
    }
}

TEST(ArnoStart, DefaultCalibrationRecord) {
    // One termination without the 72 ohm and from the first set of constants, the one that has it,
    // and one from the second set without it.
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK, QX_TERM_FXS_RR}) {
        ArnoBench bench(term);
        bench.topo_.element[0] = 5022.8125f;
        bench.topo_.element[7] = 1.5e-08f;
        bench.topo_.element[8] = 2.5e-08f;
        // No calibration record is passed, so the engine fills the one inside the heap and points
        // the context at it; the heap must therefore outlive every use of ctx_.cal.
        bench.Run(QXTL_ARNO_TID_3ELE_RES);
        const ArnoCalCoeffs &c = bench.heap_.defaultCal;
        EXPECT_EQ(bench.ctx_.cal, &bench.heap_.defaultCal);
        EXPECT_EQ(c.calibrated, 0);
        EXPECT_EQ(c.onlyEmiCapsCalibrated, 0);
        EXPECT_EQ(c.rLCAS, term == QX_TERM_FXS_MOSK ? 72.0f : 0.0f) << term;
        // (k8 / k7 +- k8 / k6) / 2 of the constants above
        EXPECT_EQ(FloatBits(c.K1), FloatBits(0x1.00003p+0f));
        // k8 / k7 = 1.00166 and k8 / k6 = 0.99834: half their sum gives K1 = 1.000003 and half
        // their difference K2 = 0.0016584. The matrix is symmetrical, so K3 and K4 repeat these.
        EXPECT_EQ(FloatBits(c.K2), FloatBits(0x1.b2bcp-10f));
        EXPECT_EQ(c.K3, c.K2);
        EXPECT_EQ(c.K4, c.K1);
        EXPECT_EQ(c.vTestCal, 20.0f);
        for (float gain : {c.aLinGain, c.bLinGain, c.vDiffGain, c.vCMGain, c.vABGain, c.iDiffGain})
            EXPECT_EQ(gain, 1.0f);
        for (int16_t offset :
             {c.vTipOffset, c.vRingOffset, c.iAOffset, c.iBOffset, c.iAllOffsetHg, c.iBllOffsetHg,
              c.iAhhOffsetHg, c.iBhhOffsetHg, c.iAhlOffsetHg, c.iBhlOffsetHg, c.vDiffCmOffset,
              c.vDiffDrift, c.vDiffOffset, c.vCMOffset, c.vABOffset, c.iDiffOffset})
            EXPECT_EQ(offset, 0);
        EXPECT_EQ(c.cTEmi, 1.5e-08f);
        EXPECT_EQ(c.cREmi, 2.5e-08f);
    }
}

TEST(ArnoStart, EqualSenseScalesGiveADiagonalMatrix) {
    ArnoBench bench;
    bench.topo_.element[3] = bench.topo_.element[1] * 2.0f;  // k7 = k6
    bench.Run(QXTL_ARNO_TID_3ELE_RES);
    // The zeros below follow only if the two scales match to the last bit, so this is asserted
    // first.
    ASSERT_EQ(bench.heap_.k[6], bench.heap_.k[7]);
    EXPECT_EQ(bench.heap_.defaultCal.K2, 0.0f);
    EXPECT_EQ(bench.heap_.defaultCal.K3, 0.0f);
    // With k6 equal to k7 the half sum of the two ratios shrinks to k8 / k7, and their difference,
    // which makes K2 and K3, to 0.
    EXPECT_EQ(bench.heap_.defaultCal.K1, bench.heap_.k[8] / bench.heap_.k[7]);
}

}  // namespace
}  // namespace arnotest_tests
