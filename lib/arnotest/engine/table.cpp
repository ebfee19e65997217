// The test table: one row per test ID, in the IDs' order, with the facts of
// each test that the engine reads. A test joins the library as its own
// files and its row here; until then its row names the entry points of a
// test not built, which answer QXTL_STATUS_TEST_NOT_SUPPORTED.
#include "engine.h"

namespace arno {

AfterProfiles ArbToneProfilesAfter(const ArnoTestContext *ctx);
AfterProfiles RingingSelfTestProfilesAfter(const ArnoTestContext *ctx);
AfterProfiles NoiseProfilesAfter(const ArnoTestContext *ctx);
AfterProfiles SnrProfilesAfter(const ArnoTestContext *ctx);
AfterProfiles ThlProfilesAfter(const ArnoTestContext *ctx);
AfterProfiles TransmissionProfilesAfter(const ArnoTestContext *ctx);

namespace {

// The arbitrary tone test accepts a timeout as its conclude's answer too.
constexpr ConcludeRule kToneConclude{
    StatusBit(QX_TEST_STATUS_SUCCESS) | StatusBit(QX_TEST_STATUS_TIMEOUT), kAnyStatus,
    Refusal::kEndsTheTest};

// The howler takes whatever its conclude answers.
constexpr ConcludeRule kAnyConclude{kAnyStatus, kAnyStatus, Refusal::kEndsTheTest};

constexpr TestFacts kPlain{};
// Runs with no input record.
constexpr TestFacts kNoInput = kPlain.WithoutInput();
// An RR line is presented to the test as GENERIC.
constexpr TestFacts kRrAsGeneric = kPlain.RrAsGeneric();

constexpr TestRow Unbuilt(TestFacts facts) { return {UnbuiltTestInit, UnbuiltTestHandler, facts}; }

}  // namespace

const TestRow ArnoTestTable[QXTL_ARNO_TEST_COUNT] = {
    /* 0 3ELE_RES */ {Qxtl3ElementResistanceInit, Qxtl3ElementResistanceHandler, kPlain},
    /* 1 DC_FEED_SELF_TEST */ {QxtlDcFeedSelfTestInit, QxtlDcFeedSelfTestHandler, kNoInput},
    /* 2 NOISE: leaves its profile for afterwards */
    {QxtlNoiseTestInit, QxtlNoiseTestHandler, kPlain.ProfilesAfter(NoiseProfilesAfter)},
    /* 3 ON_OFF_HOOK_SELF_TEST */
    {QxtlOnOffHookSelfTestInit, QxtlOnOffHookSelfTestHandler, kRrAsGeneric},
    /* 4 OPEN_DC_VOLTAGE: its input selects the relay state it leaves */
    {QxtlOpenDcVoltageTestInit, QxtlOpenDcVoltageTestHandler, kPlain.KeepsOnDone(kRelay)},
    /* 5 OPEN_AC_VOLTAGE: likewise */
    {QxtlOpenAcVoltageTestInit, QxtlOpenAcVoltageTestHandler, kPlain.KeepsOnDone(kRelay)},
    /* 6 RD_LOOP_BAT_COND_TEST: never prepares the line */
    {QxtlRdLoopAndBatCondInit, QxtlRdLoopAndBatCondHandler, kNoInput},
    /* 7 REN */ {QxtlRenInit, QxtlRenHandler, kPlain},
    /* 8 RINGING_SELF_TEST: leaves its ring profile for afterwards */
    {QxtlRingingSelfTestInit, QxtlRingingSelfTestHandler,
     kPlain.ProfilesAfter(RingingSelfTestProfilesAfter)},
    /* 9 RINGING_MONITOR_TEST: leaves the line ringing */
    {QxtlRingingMonitorTestInit, QxtlRingingMonitorTestHandler,
     kPlain.OnlyOn(kTermMosk | kTermRr)},
    /* 10 ROH */ {QxtlReceiverOffHookInit, QxtlReceiverOffHookHandler, kNoInput},
    /* 11 TRANS_HYBRID_LOSS: leaves its profile for afterwards */
    {QxtlTransHybridLossTestInit, QxtlTransHybridLossTestHandler,
     kPlain.ProfilesAfter(ThlProfilesAfter)},
    /* 12 TRANSMISSION_SELF_TEST: leaves its profile for afterwards (and a
       Mosk or TO_TL line disconnected) */
    {QxtlTransmissionSelfTestInit, QxtlTransmissionSelfTestHandler,
     kRrAsGeneric.ProfilesAfter(TransmissionProfilesAfter)},
    /* 13 DC_LOOP_RES */ {QxtlDcLoopResInit, QxtlDcLoopResHandler, kPlain},
    /* 14 GR909_ALL: its input record is wanted, though none of it is read */
    {QxtlGr909AllInit, QxtlGr909AllHandler, kPlain},
    /* 15 3ELE_CAP */
    {Qxtl3ElementCapacitanceInit, Qxtl3ElementCapacitanceHandler, kRrAsGeneric},
    /* 16 DIALING_SELF_TEST: the subscriber's digits from any line */
    {QxtlDialingSelfTestInit, QxtlDialingSelfTestHandler,
     kRrAsGeneric.Takes({QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG},
                        {QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG})},
    /* 17 DTMF_PULSE_MSRMNT */ {QxtlDtmfPulseMsrmntInit, QxtlDtmfPulseMsrmntHandler, kPlain},
    /* 18 FOREIGN_AC_CURRENT */ {QxtlForeignAcCurrentInit, QxtlForeignAcCurrentHandler, kNoInput},
    /* 19 HOWLER_TEST: leaves the line state it set (TALK or ACTIVE) */
    {QxtlHowlerTestInit, QxtlHowlerTestHandler, kPlain.Concludes(kAnyConclude)},
    /* 20 METERING_SELF_TEST */
    {QxtlMeteringSelfTestInit, QxtlMeteringSelfTestHandler, kNoInput.RrAsGeneric()},
    /* 21 DISTANCE_TO_OPEN */ {QxtlDistanceToOpenInit, QxtlDistanceToOpenHandler, kRrAsGeneric},
    /* 22 TONE_GEN */ {QxtlToneGenInit, QxtlToneGenHandler, kPlain},
    /* 23 DRAW_BREAK_DIALTONE: the dial tone's events from any line */
    {QxtlDrawBreakDialToneInit, QxtlDrawBreakDialToneHandler,
     kRrAsGeneric
         .Takes({QX_EVCAT_TEST, QX_LINE_EVID_DTONE_DET}, {QX_EVCAT_TEST, QX_LINE_EVID_DTONE_LOSS})
         .SecondLine(DrawBreakDialToneOtherLine)},
    /* 24 5ELE_RES: the foreign DC voltage test's line state stays */
    {QxtlFiveElementResistanceInit, QxtlFiveElementResistanceHandler, kPlain},
    /* 25 ARB_TONE: leaves its profile for afterwards */
    {QxtlArbToneTestInit, QxtlArbToneTestHandler,
     kPlain.ProfilesAfter(ArbToneProfilesAfter).Concludes(kToneConclude)},
    /* 26 CALIBRATE */ {QxtlCalibrationInit, QxtlCalibrationHandler, kRrAsGeneric},
    /* 27 FUSE_TEST */ {QxtlFuseTestInit, QxtlFuseTestHandler, kNoInput.RrAsGeneric()},
    /* 28 INWRD_CUR: leaves the line disconnected */
    {QxtlInwardCurInit, QxtlInwardCurHandler,
     kPlain.OnlyOn(kTermMosk).SecondLine(InwardCurOtherLine)},
    /* 29 SNR_QNTZ_DIST: leaves its profile for afterwards */
    {QxtlSnrQntzDistInit, QxtlSnrQntzDistHandler, kPlain.ProfilesAfter(SnrProfilesAfter)},
};

}  // namespace arno
