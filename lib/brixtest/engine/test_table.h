// The test table: one row per test ID, in a fixed order, ended by a row
// whose testId is QXTL_TID_END and whose entry points are empty. Each test
// adds its row at its place in kBrixTestOrder; TableFollowsOrder() checks
// that the rows keep that order, and once every test is in the table holds
// all 65 rows of it.
#ifndef BRIXTEST_ENGINE_TEST_TABLE_H
#define BRIXTEST_ENGINE_TEST_TABLE_H

#include <cstddef>
#include <cstdint>

#include "engine/engine_internal.h"
#include "linetest/brix_dcmeas.h"
#include "linetest/brix_loopbat.h"
#include "linetest/brix_refv.h"
#include "measure/apply_calibration.h"

namespace brix {

using BrixTestInitFn = QxtlStatusType (*)(BrixTestContext *);
using BrixTestHandlerFn = QxtlStatusType (*)(BrixTestContext *, TestEventArg *);

struct BrixTestEntry {
    uint32_t testId;
    uint8_t enabled;                   // 0 only for the placeholder rows
    uint8_t allowedOnTovoTermination;  // read only for Tovo terminations
    uint16_t pad;
    BrixTestInitFn Init;
    BrixTestHandlerFn Handler;
};

// The order of the complete table.
inline constexpr uint32_t kBrixTestOrder[] = {
    QXTL_TID_RD_LOOP_BAT_COND_TEST,
    QXTL_TID_OPEN_DC_VOLTAGE,
    QXTL_TID_OPEN_AC_VOLTAGE,
    QXTL_TID_OPEN_AC_VOLTAGE_FREQ,
    QXTL_TID_DC_LOOP_RES,
    QXTL_TID_GEN_RES,
    QXTL_TID_3ELE_RES,
    QXTL_TID_ROH,
    QXTL_TID_REN,
    QXTL_TID_RINGING_SELF_TEST,
    QXTL_TID_RINGING_MONITOR_TEST,
    QXTL_TID_GR909_ALL,
    QXTL_TID_DC_FEED_SELF_TEST,
    QXTL_TID_ON_OFF_HOOK_SELF_TEST,
    QXTL_TID_MONITOR_IV,
    QXTL_TID_NOISE,
    QXTL_TID_REN_PHASE,
    QXTL_TID_TRANS_HYBRID_LOSS,
    QXTL_TID_TRANSMISSION_SELF_TEST,
    QXTL_TID_UNBAL_TONE,
    QXTL_TID_4ELE_RES_CTL,
    QXTL_TID_4ELE_RES,
    QXTL_TID_3ELE_CAP,
    QXTL_TID_GEN_3ELE_CAP,
    QXTL_TID_3ELE_CAP_CTL,
    QXTL_TID_FOREIGN_AC_CURRENT,
    QXTL_TID_DISTANCE_TO_OPEN,
    QXTL_TID_HOWLER_TEST,
    QXTL_TID_MULTI_TEST,
    QXTL_TID_DTMF_PULSE_MSRMNT,
    QXTL_TID_DRAW_BREAK_DIALTONE,
    QXTL_TID_DIALING_SELF_TEST,
    QXTL_TID_METERING_SELF_TEST,
    QXTL_TID_TONE_GEN,
    QXTL_TID_MSOCKET,
    QXTL_TID_EXT_MSOCKET,
    QXTL_TID_ARB_TONE,
    QXTL_TID_FUSE_TEST,
    QXTL_TID_5ELE_RES,
    QXTL_TID_CALIBRATE,
    QXTL_TID_APPLY_CALIBRATION,
    QXTL_TID_INWRD_CUR,
    QXTL_TID_SNR_QNTZ_DIST,
    QXTL_TID_AC_TRANS,
    QXTL_TID_6ELE_RES,
    QXTL_TID_SUSCEPTANCE_TEST,
    QXTL_TID_CO_SPLITTER,
    QXTL_TID_CPE_SPLITTER_IAD,
    QXTL_TID_ISDN_TERMINAL,
    QXTL_TID_MEASURE_DC,
    QXTL_TID_MEASURE_AC,
    QXTL_TID_ERD_TEST,
    QXTL_TID_ELE_RINGER_DET,
    QXTL_TID_REF_VOLTAGE,
    QXTL_TID_LINE_VOLTAGES,
    QXTL_TID_EXT_GROUP_TEST,
    QXTL_TID_FAST_GROUP_TEST,
    QXTL_TID_GROUP_TEST,
    QXTL_TID_LOOP_RES_HIGH,
    QXTL_TID_TONE,
    QXTL_TID_AC_TRANS_REP,
    QXTL_TID_TOVO_TEST,
    QXTL_TID_3ELE_LOW_RES,
    QXTL_TID_6ELE_RES_VIN,
    QXTL_TID_RESERVED_310,
};
inline constexpr std::size_t kBrixTestCount = sizeof kBrixTestOrder / sizeof kBrixTestOrder[0];
static_assert(kBrixTestCount == 65, "the complete table has 65 rows");

constexpr BrixTestEntry Placeholder(uint32_t id) {
    return {id, 0, 0, 0, UnsupportedTestInit, UnsupportedTestHandler};
}
constexpr BrixTestEntry Row(uint32_t id, uint8_t allowedOnTovo, BrixTestInitFn init,
                            BrixTestHandlerFn handler) {
    return {id, 1, allowedOnTovo, 0, init, handler};
}

inline constexpr BrixTestEntry BrixTestTable[] = {
    Row(QXTL_TID_RD_LOOP_BAT_COND_TEST, 1, QxtlRdLoopAndBatCondInit, QxtlRdLoopAndBatCondHandler),
    Row(QXTL_TID_OPEN_DC_VOLTAGE, 1, QxtlOpenDcVoltageTestInit, QxtlOpenDcVoltageTestHandler),
    Row(QXTL_TID_DC_LOOP_RES, 1, QxtlDcLoopResInit, QxtlDcLoopResHandler),
    Row(QXTL_TID_GEN_RES, 1, QxtlGenResistanceInit, QxtlGenResistanceHandler),
    Row(QXTL_TID_3ELE_RES, 1, Qxtl3ElementResistanceInit, Qxtl3ElementResistanceHandler),
    Row(QXTL_TID_ROH, 1, QxtlReceiverOffHookInit, QxtlReceiverOffHookHandler),
    Row(QXTL_TID_APPLY_CALIBRATION, 1, QxtlApplyCalibrationInit, QxtlApplyCalibrationHandler),
    Placeholder(QXTL_TID_INWRD_CUR),
    Row(QXTL_TID_REF_VOLTAGE, 1, QxtlGetRefVoltageInit, QxtlGetRefVoltageHandler),
    Placeholder(QXTL_TID_TOVO_TEST),
    Row(QXTL_TID_3ELE_LOW_RES, 1, QxtlVeryLowResistanceInit, QxtlVeryLowResistanceHandler),
    Placeholder(QXTL_TID_RESERVED_310),
    {QXTL_TID_END, 0, 0, 0, nullptr, nullptr},
};
inline constexpr std::size_t kBrixTestTableRows =
    sizeof BrixTestTable / sizeof BrixTestTable[0] - 1;

// The rows appear in kBrixTestOrder's order and the table ends with the
// end row (whose entry points are empty; the scan stops there).
constexpr bool TableFollowsOrder() {
    std::size_t next = 0;
    for (std::size_t i = 0; i < kBrixTestTableRows; ++i) {
        while (next < kBrixTestCount && kBrixTestOrder[next] != BrixTestTable[i].testId) ++next;
        if (next == kBrixTestCount) return false;
        ++next;
    }
    const BrixTestEntry &end = BrixTestTable[kBrixTestTableRows];
    return end.testId == QXTL_TID_END;
}
static_assert(TableFollowsOrder(), "test table rows out of order");

}  // namespace brix

#endif  // BRIXTEST_ENGINE_TEST_TABLE_H
