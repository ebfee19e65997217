// The rows of the test table, in the table's order, each with the facts
// of its test that the dispatch and the restore machine read.
#include "table.h"

#include "linetest/brixtest.h"

namespace brix {

// Where the tests that save values for the restore machine keep them.
RestoreSources OpenDcVoltageSavedValues(BrixTestContext *ctx);
// Tests 1000, 203 and 209, whose record begins with test 1000's.
RestoreSources SixElementResVinSavedValues(BrixTestContext *ctx);
// Serves the rows of both QXTL_TID_OPEN_AC_VOLTAGE and QXTL_TID_OPEN_AC_VOLTAGE_FREQ, so a change
// to where it looks must suit the saved values of both tests.
RestoreSources OpenAcVoltageSavedValues(BrixTestContext *ctx);
RestoreSources CalibrationSavedValues(BrixTestContext *ctx);
// Reached in two ways: through the row of QXTL_TID_APPLY_CALIBRATION, and through
// CalibrationFirstFacts, which hands out that same row's facts for the calibration-first start.
RestoreSources ApplyCalibrationSavedValues(BrixTestContext *ctx);
RestoreSources DcFeedSelfTestSavedValues(BrixTestContext *ctx);
RestoreSources OnOffHookSelfTestSavedValues(BrixTestContext *ctx);
RestoreSources DialingSelfTestSavedValues(BrixTestContext *ctx);
RestoreSources MeteringSelfTestSavedValues(BrixTestContext *ctx);
RestoreSources RingingSelfTestSavedValues(BrixTestContext *ctx);
RestoreSources RingingMonitorSavedValues(BrixTestContext *ctx);
RestoreSources EleRingerDetSavedValues(BrixTestContext *ctx);
RestoreSources HowlerTestSavedValues(BrixTestContext *ctx);
RestoreSources DtmfPulseMsrmntSavedValues(BrixTestContext *ctx);
RestoreSources DrawBreakDialToneSavedValues(BrixTestContext *ctx);
// The single-step voice-band tests, and the transmission self test.
RestoreSources VoiceBandSavedValues(BrixTestContext *ctx);
// Kept apart from VoiceBandSavedValues, which the rows QXTL_TID_NOISE, QXTL_TID_TRANS_HYBRID_LOSS,
// QXTL_TID_ARB_TONE and QXTL_TID_SNR_QNTZ_DIST share; a change to one does not reach the tests of
// the other.
RestoreSources TransmissionSelfTestSavedValues(BrixTestContext *ctx);
RestoreSources AcTransmissionTestSavedValues(BrixTestContext *ctx);
RestoreSources AcTransRepTestSavedValues(BrixTestContext *ctx);
RestoreSources Gr909AllSavedValues(BrixTestContext *ctx);
RestoreSources GroupTestSavedValues(BrixTestContext *ctx);
RestoreSources ExtGroupTestSavedValues(BrixTestContext *ctx);
RestoreSources FastGroupTestSavedValues(BrixTestContext *ctx);
RestoreSources MultiTestSavedValues(BrixTestContext *ctx);
RestoreSources IsdnDetSavedValues(BrixTestContext *ctx);
// Tests 6, 300 and 100 (whose record begins with test 300's) and 304.
RestoreSources ThreeElementResSavedValues(BrixTestContext *ctx);
// Serves the rows of both QXTL_TID_4ELE_RES_CTL and QXTL_TID_4ELE_RES, so it has to suit the saved
// values of both.
RestoreSources FourElementResSavedValues(BrixTestContext *ctx);
RestoreSources VeryLowResistanceSavedValues(BrixTestContext *ctx);
RestoreSources LineVoltageSavedValues(BrixTestContext *ctx);
RestoreSources CpeSplitterIadDetSavedValues(BrixTestContext *ctx);

namespace {

// Builds the row of a test that has its entry points. Left out, the facts are the defaults of
// TestFacts: the test takes no events as they come, needs an input record, has calibration loaded
// first, asks for no configuration bits and saves nothing. Being constexpr, it lets the whole
// table be initialized as a constant, so the table is ready before any dynamic initializer runs.
constexpr BrixTestEntry Row(uint32_t id, uint8_t allowedOnTovo, BrixTestInitFn init,
                            BrixTestHandlerFn handler, TestFacts facts = {}) {
    // The values go by position and must follow the field order of BrixTestEntry. The enabled flag
    // and allowedOnTovoTermination have the same type, so swapping them would still compile.
    return {id, 1, allowedOnTovo, 0, init, handler, facts};
}
// Builds a row that is present but not enabled. Its entry points must not be null, because the
// scans below take an empty Init for the end of the table: a null Init in the row of
// QXTL_TID_INWRD_CUR would hide QXTL_TID_SNR_QNTZ_DIST and every row after it.
constexpr BrixTestEntry Placeholder(uint32_t id, TestFacts facts = {}) {
    return {id, 0, 0, 0, UnsupportedTestInit, UnsupportedTestHandler, facts};
}

// The starting point for the facts of the rows. Each builder call returns a changed copy, so calls
// can be chained and this object stays as it is. A second call for the same field replaces the
// first, which is why event bits are joined in one call: hook off, hook on, pulse starts and
// digits give 0x1 | 0x2 | 0x4 | 0x8 = 0xF.
constexpr TestFacts kFacts{};

}  // namespace

// A row's position is the index FindRow returns, so moving or inserting a row changes the index of
// those behind it. A new row goes before the end row and needs kBrixTestRows raised with it;
// otherwise there are more initializers than elements and the build fails. If the constant is too
// large, the surplus elements are zeroed and lie behind the end row, where no scan here reaches
// them.
const BrixTestEntry BrixTestTable[kBrixTestRows + 1] = {
    Row(QXTL_TID_RD_LOOP_BAT_COND_TEST, 1, QxtlRdLoopAndBatCondInit, QxtlRdLoopAndBatCondHandler,
        kFacts.RunsWithoutInputs()),
    Row(QXTL_TID_OPEN_DC_VOLTAGE, 1, QxtlOpenDcVoltageTestInit, QxtlOpenDcVoltageTestHandler,
        kFacts.KeepsRelaysOnDone().SavesValues(OpenDcVoltageSavedValues)),
    Row(QXTL_TID_OPEN_AC_VOLTAGE, 1, QxtlOpenAcVoltageTestInit, QxtlOpenAcVoltageTestHandler,
        kFacts.KeepsRelaysOnDone().SavesValues(OpenAcVoltageSavedValues)),
    Row(QXTL_TID_OPEN_AC_VOLTAGE_FREQ, 1, QxtlOpenAcVoltageFreqTestInit,
        QxtlOpenAcVoltageFreqTestHandler, kFacts.SavesValues(OpenAcVoltageSavedValues)),
    Row(QXTL_TID_DC_LOOP_RES, 1, QxtlDcLoopResInit, QxtlDcLoopResHandler),
    Row(QXTL_TID_GEN_RES, 1, QxtlGenResistanceInit, QxtlGenResistanceHandler),
    Row(QXTL_TID_3ELE_RES, 1, Qxtl3ElementResistanceInit, Qxtl3ElementResistanceHandler,
        kFacts.SavesValues(ThreeElementResSavedValues)),
    Row(QXTL_TID_ROH, 1, QxtlReceiverOffHookInit, QxtlReceiverOffHookHandler,
        kFacts.RunsWithoutInputs()),
    Row(QXTL_TID_REN, 1, QxtlRenInit, QxtlRenHandler),
    Row(QXTL_TID_RINGING_SELF_TEST, 0, QxtlRingingSelfTestInit, QxtlRingingSelfTestHandler,
        kFacts.TakesAsTheyCome(kTakesHookOff | kTakesHookOn)
            .SavesValues(RingingSelfTestSavedValues)),
    Row(QXTL_TID_RINGING_MONITOR_TEST, 0, QxtlRingingMonitorTestInit, QxtlRingingMonitorTestHandler,
        kFacts.RunsWithoutInputs().SavesValues(RingingMonitorSavedValues)),
    Row(QXTL_TID_GR909_ALL, 1, QxtlGr909AllInit, QxtlGr909AllHandler,
        kFacts.SavesValues(Gr909AllSavedValues)),
    Row(QXTL_TID_DC_FEED_SELF_TEST, 1, QxtlDcFeedSelfTestInit, QxtlDcFeedSelfTestHandler,
        kFacts.RunsWithoutInputs().SavesValues(DcFeedSelfTestSavedValues)),
    Row(QXTL_TID_ON_OFF_HOOK_SELF_TEST, 0, QxtlOnOffHookSelfTestInit, QxtlOnOffHookSelfTestHandler,
        kFacts.SavesValues(OnOffHookSelfTestSavedValues)),
    Row(QXTL_TID_MONITOR_IV, 1, QxtlMonitorIvTestInit, QxtlMonitorIvTestHandler),
    Row(QXTL_TID_NOISE, 0, QxtlNoiseTestInit, QxtlNoiseTestHandler,
        kFacts.SavesValues(VoiceBandSavedValues)),
    Row(QXTL_TID_REN_PHASE, 1, QxtlRenPhaseInit, QxtlRenPhaseHandler),
    Row(QXTL_TID_TRANS_HYBRID_LOSS, 0, QxtlTransHybridLossTestInit, QxtlTransHybridLossTestHandler,
        kFacts.SavesValues(VoiceBandSavedValues)),
    Row(QXTL_TID_TRANSMISSION_SELF_TEST, 0, QxtlTransmissionSelfTestInit,
        QxtlTransmissionSelfTestHandler, kFacts.SavesValues(TransmissionSelfTestSavedValues)),
    Row(QXTL_TID_UNBAL_TONE, 1, QxtlUnbalToneInit, QxtlUnbalToneHandler),
    Row(QXTL_TID_4ELE_RES_CTL, 1, Qxtl4ElementResCtlInit, Qxtl4ElementResCtlHandler,
        kFacts.SavesValues(FourElementResSavedValues)),
    Row(QXTL_TID_4ELE_RES, 1, Qxtl4ElementResistanceInit, Qxtl4ElementResistanceHandler,
        kFacts.SavesValues(FourElementResSavedValues)),
    Row(QXTL_TID_3ELE_CAP, 1, Qxtl3ElementCapacitanceInit, Qxtl3ElementCapacitanceHandler),
    Row(QXTL_TID_GEN_3ELE_CAP, 1, Qxtl3ElementCapGenInit, Qxtl3ElementCapGenHandler),
    Row(QXTL_TID_3ELE_CAP_CTL, 1, Qxtl3ElementCapCtlInit, Qxtl3ElementCapCtlHandler),
    Row(QXTL_TID_FOREIGN_AC_CURRENT, 1, QxtlForeignAcCurrentInit, QxtlForeignAcCurrentHandler,
        kFacts.RunsWithoutInputs()),
    Row(QXTL_TID_DISTANCE_TO_OPEN, 1, QxtlDistanceToOpenInit, QxtlDistanceToOpenHandler),
    Row(QXTL_TID_HOWLER_TEST, 0, QxtlHowlerTestInit, QxtlHowlerTestHandler,
        kFacts.TakesAsTheyCome(kTakesHookOn | kTakesPulseStarts)
            .SavesValues(HowlerTestSavedValues)),
    Row(QXTL_TID_MULTI_TEST, 1, QxtlMultiTestInit, QxtlMultiTestHandler,
        kFacts.SavesValues(MultiTestSavedValues)),
    Row(QXTL_TID_DTMF_PULSE_MSRMNT, 0, QxtlDtmfPulseMsrmntInit, QxtlDtmfPulseMsrmntHandler,
        kFacts.SavesValues(DtmfPulseMsrmntSavedValues)),
    Row(QXTL_TID_DRAW_BREAK_DIALTONE, 0, QxtlDrawBreakDialToneInit, QxtlDrawBreakDialToneHandler,
        kFacts.TakesAsTheyCome(kTakesDialToneEvents).SavesValues(DrawBreakDialToneSavedValues)),
    Row(QXTL_TID_DIALING_SELF_TEST, 0, QxtlDialingSelfTestInit, QxtlDialingSelfTestHandler,
        kFacts.TakesAsTheyCome(kTakesHookOff | kTakesHookOn | kTakesPulseStarts | kTakesDigits)
            .SavesValues(DialingSelfTestSavedValues)),
    Row(QXTL_TID_METERING_SELF_TEST, 0, QxtlMeteringSelfTestInit, QxtlMeteringSelfTestHandler,
        kFacts.RunsWithoutInputs().SavesValues(MeteringSelfTestSavedValues)),
    Row(QXTL_TID_TONE_GEN, 1, QxtlToneGenInit, QxtlToneGenHandler),
    Row(QXTL_TID_MSOCKET, 1, QxtlMSocketInit, QxtlMSocketHandler),
    Row(QXTL_TID_EXT_MSOCKET, 1, QxtlExtMSocketInit, QxtlExtMSocketHandler),
    Row(QXTL_TID_ARB_TONE, 0, QxtlArbToneTestInit, QxtlArbToneTestHandler,
        kFacts.SavesValues(VoiceBandSavedValues)),
    Row(QXTL_TID_FUSE_TEST, 1, QxtlFuseTestInit, QxtlFuseTestHandler, kFacts.RunsWithoutInputs()),
    Row(QXTL_TID_5ELE_RES, 1, QxtlFiveElementResInit, QxtlFiveElementResHandler,
        kFacts.SavesValues(SixElementResVinSavedValues)),
    Row(QXTL_TID_CALIBRATE, 1, QxtlCalibrationInit, QxtlCalibrationHandler,
        kFacts.WithCalibration(Calibration::kCalibrates).SavesValues(CalibrationSavedValues)),
    Row(QXTL_TID_APPLY_CALIBRATION, 1, QxtlApplyCalibrationInit, QxtlApplyCalibrationHandler,
        kFacts.RunsWithoutInputs()
            .WithCalibration(Calibration::kApplies)
            .SavesValues(ApplyCalibrationSavedValues)),
    // Refused before its Init where the termination's configuration word has
    // none of the bits 0x69.
    Placeholder(QXTL_TID_INWRD_CUR, kFacts.NeedsConfigBits(0x69)),
    Row(QXTL_TID_SNR_QNTZ_DIST, 0, QxtlSnrQntzDistInit, QxtlSnrQntzDistHandler,
        kFacts.SavesValues(VoiceBandSavedValues)),
    Row(QXTL_TID_AC_TRANS, 1, QxtlAcTransmissionTestInit, QxtlAcTransmissionTestHandler,
        kFacts.SavesValues(AcTransmissionTestSavedValues)),
    Row(QXTL_TID_6ELE_RES, 1, QxtlSixElementResInit, QxtlSixElementResHandler,
        kFacts.SavesValues(SixElementResVinSavedValues)),
    Row(QXTL_TID_SUSCEPTANCE_TEST, 1, QxtlSusceptanceInit, QxtlSusceptanceHandler),
    Row(QXTL_TID_CO_SPLITTER, 1, QxtlCoSplitterDetInit, QxtlCoSplitterDetHandler),
    Row(QXTL_TID_CPE_SPLITTER_IAD, 1, QxtlCpeSplitterIadDetInit, QxtlCpeSplitterIadDetHandler,
        kFacts.SavesValues(CpeSplitterIadDetSavedValues)),
    Row(QXTL_TID_ISDN_TERMINAL, 1, QxtlIsdnDetInit, QxtlIsdnDetHandler,
        kFacts.SavesValues(IsdnDetSavedValues)),
    Row(QXTL_TID_MEASURE_DC, 1, QxtlMeasDCInit, QxtlMeasDCHandler),
    Row(QXTL_TID_MEASURE_AC, 1, QxtlMeasACInit, QxtlMeasACHandler),
    Row(QXTL_TID_ERD_TEST, 1, QxtlERingerInit, QxtlERingerHandler),
    Row(QXTL_TID_ELE_RINGER_DET, 1, QxtlEleRingerDetInit, QxtlEleRingerDetHandler,
        kFacts.SavesValues(EleRingerDetSavedValues)),
    Row(QXTL_TID_REF_VOLTAGE, 1, QxtlGetRefVoltageInit, QxtlGetRefVoltageHandler),
    Row(QXTL_TID_LINE_VOLTAGES, 1, QxtlGetLineVoltageInit, QxtlGetLineVoltageHandler,
        kFacts.SavesValues(LineVoltageSavedValues)),
    Row(QXTL_TID_EXT_GROUP_TEST, 1, QxtlExtGroupTestInit, QxtlExtGroupTestHandler,
        kFacts.SavesValues(ExtGroupTestSavedValues)),
    Row(QXTL_TID_FAST_GROUP_TEST, 1, QxtlFastGroupTestInit, QxtlFastGroupTestHandler,
        kFacts.SavesValues(FastGroupTestSavedValues)),
    Row(QXTL_TID_GROUP_TEST, 1, QxtlGroupTestInit, QxtlGroupTestHandler,
        kFacts.SavesValues(GroupTestSavedValues)),
    Row(QXTL_TID_LOOP_RES_HIGH, 1, QxtlLoopResHighInit, QxtlLoopResHighHandler),
    Row(QXTL_TID_TONE, 1, QxtlContToneInit, QxtlContToneHandler),
    Row(QXTL_TID_AC_TRANS_REP, 1, QxtlAcTransRepTestInit, QxtlAcTransRepTestHandler,
        kFacts.SavesValues(AcTransRepTestSavedValues)),
    Placeholder(QXTL_TID_TOVO_TEST),
    Row(QXTL_TID_3ELE_LOW_RES, 1, QxtlVeryLowResistanceInit, QxtlVeryLowResistanceHandler,
        kFacts.SavesValues(VeryLowResistanceSavedValues)),
    Row(QXTL_TID_6ELE_RES_VIN, 1, QxtlSixElementResVinInit, QxtlSixElementResVinHandler,
        kFacts.SavesValues(SixElementResVinSavedValues)),
    Placeholder(QXTL_TID_RESERVED_310),
    {QXTL_TID_END, 0, 0, 0, nullptr, nullptr, {}},
};

// Scans from the front and returns the first match, so a duplicate ID further down would not be
// found. The first row has index 0, which is a valid result: callers must test for a negative
// value, not for zero. A placeholder is found like any other row, so a result of 0 or more does
// not mean that the test is enabled.
int32_t FindRow(uint32_t testId) {
    // The end is recognized by the empty Init, before the ID is compared. Asking for QXTL_TID_END
    // therefore gives -1 and not the index of the end row.
    for (std::size_t i = 0; BrixTestTable[i].Init != nullptr; ++i)
        if (BrixTestTable[i].testId == testId) return static_cast<int32_t>(i);
    return -1;
}

// Hands out a reference into the table or to the static default, both of which live as long as the
// program, so callers may hold on to it. The defaults for an unknown ID still say something:
// calibration is loaded first and an input record is needed. They are no sign that the test
// exists.
const TestFacts &FactsOf(uint32_t testId) {
    // Static because a reference to it is returned; an automatic object would be gone by the time
    // the caller read it.
    static constexpr TestFacts kNone{};
    const int32_t row = FindRow(testId);
    // The sign has to be checked before indexing, since -1 would read in front of the table. Both
    // branches are const objects of one type, so the expression yields a reference to one of them
    // and no temporary copy.
    return row < 0 ? kNone : BrixTestTable[row].facts;
}

namespace {
// Finds the row by its calibration fact instead of a fixed test ID, so the choice is made in the
// table alone. One row is marked kApplies, that of QXTL_TID_APPLY_CALIBRATION; were a second one
// marked, the earlier in table order would win.
const BrixTestEntry *CalibrationFirstRow() {
    // The row of QXTL_TID_CALIBRATE comes earlier in the table but carries kCalibrates, so the
    // scan passes over it.
    for (std::size_t i = 0; BrixTestTable[i].Init != nullptr; ++i)
        if (BrixTestTable[i].facts.calibration == Calibration::kApplies) return &BrixTestTable[i];
    return nullptr;
}
}  // namespace

// Gives null when no row is marked kApplies, so a caller that relies on the Handler also relies on
// that mark staying in the table.
BrixTestHandlerFn CalibrationFirstHandler() {
    const BrixTestEntry *row = CalibrationFirstRow();
    return row != nullptr ? row->Handler : nullptr;
}

// Uses the same search as CalibrationFirstHandler, so the Handler and the facts come from one row.
// As the table stands, these facts say that no input record is needed and name
// ApplyCalibrationSavedValues for the restore machine.
const TestFacts &CalibrationFirstFacts() {
    static constexpr TestFacts kNone{};
    const BrixTestEntry *row = CalibrationFirstRow();
    // Without a marked row the default facts are returned, so unlike the Handler this result needs
    // no null check.
    return row != nullptr ? row->facts : kNone;
}

}  // namespace brix
