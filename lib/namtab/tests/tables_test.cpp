// Every exported table against its rows: the count, the first and the last
// row, one row from the middle, and the rows whose texts or values are easy
// to get wrong (commas, negative values, digit texts, duplicates).

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "namtab.h"

namespace {

// Expected contents of one table row, written out as literals here instead of being taken from the
// table, so that a changed text or number in the library shows up as a difference. The texts are
// string literals and live as long as the program, so copying this struct copies only a pointer
// and nothing has to be freed.
struct Row {
    const char *text;
    // Signed and 32 bits wide because the expected values need both: the tables hold -32767 and -1
    // as well as 65535 and 8192000, which do not fit in 16 bits.
    int32_t value;
};

// A row together with its place in the table. The place is part of what is checked, so moving a
// row fails the test even when its text and value stay the same.
struct IndexedRow {
    // Counted from 0 and less than the table's row count; an index equal to the row count would
    // name the closing row, whose text is null.
    size_t index;
    const char *text;
    int32_t value;
};

// One table and what is expected of it. TABLE fills this struct by position, so the order of the
// fields must match the order in the macro: a swap of the two size_t fields would still compile
// and only show as failing counts.
struct TableFacts {
    const char *name;
    // Points at the first row of the library's own array; nothing is copied. The array's size is
    // lost once it has become this pointer, which is why the macro takes sizeof from the array's
    // name and stores the result separately in declaredEntries.
    const LutRow *table;
    // Worked out by the compiler from the array type, not by looking at the contents. For
    // QxEventCategoryTypeLut, with 7 rows, it has to come out as 8. The declaration seen here must
    // therefore give the array's size, or sizeof does not compile.
    size_t declaredEntries;  // rows plus the closing row, as the header declares
    // Typed in by hand and without the closing row. It must be at least 1, because the last row is
    // looked up at rows - 1, and with an unsigned 0 that would wrap round to a huge index.
    size_t rows;
    Row first;
    // In the entries below the index is rows / 2 rounded down: 3 for 7 rows, 26 for 53. With 2
    // rows that gives index 1, the same row as last, and with a single row, as in LtestFaultLut,
    // index 0, so first, middle and last all describe that one row.
    IndexedRow middle;
    Row last;
};

// TABLE(name, rows, first, middle, last)
#define TABLE(name, rows, ...) \
    TableFacts { #name, name, sizeof(name) / sizeof(LutRow), rows, __VA_ARGS__ }

// The braces around the rows do not protect their commas from the preprocessor, so TABLE receives
// the first, middle and last rows in pieces through its variadic part and puts them back
// unchanged. A new table needs an entry here and a higher table count in the test below; a new row
// in an existing table changes that entry's row count, the total of all rows, and the middle or
// last row if they move. Rows keep the library's order, which need not follow the values: in
// QxLineStateTypeLut row 12 has 26 and the last row has 22.
const TableFacts kTables[] = {
    TABLE(QxEventCategoryTypeLut, 7, {"QX_EVCAT_FAULT", 0}, {3, "QX_EVCAT_TEST", 3},
          {"QX_EVCAT_PACKET", 6}),
    TABLE(QxFaultTypeLut, 11, {"QX_DEV_EVID_BAT_FLT", 1}, {5, "QX_LINE_EVID_SYNC_FLT", 32},
          {"QX_DEV_EVID_SYSTEM_FLT", 32768}),
    TABLE(QxSignallingTypeLut, 16, {"QX_LINE_EVID_HOOK_OFF", 1}, {8, "QX_LINE_EVID_MTONE", 256},
          {"QX_LINE_EVID_HOOK_PREQUAL", 32768}),
    TABLE(QxResponseTypeLut, 16, {"QX_DEV_EVID_BOOT_CMP", 1}, {8, "QX_LINE_EVID_GAIN_CMP", 256},
          {"QX_LINE_EVID_PELK_INIT_CMP", 32768}),
    TABLE(QxTestTypeLut, 6, {"QX_LINE_EVID_TEST_CMP", 1}, {3, "QX_DEV_EVID_STEST_CMP", 16},
          {"QX_LINE_EVID_ABORT", 64}),
    TABLE(QxProcessTypeLut, 11, {"QX_LINE_EVID_MTR_CMP", 1}, {5, "QX_LINE_EVID_MTR_CAD", 32},
          {"QX_LINE_EVID_AUTO_LOOP_COND", 1024}),
    TABLE(QxFxoTypeLut, 11, {"QX_LINE_EVID_RING_ON", 1}, {5, "QX_LINE_EVID_FEED_EN", 32},
          {"QX_LINE_EVID_PNOH", 1024}),
    TABLE(QxPacketTypeLut, 5, {"QX_LINE_EVID_US_PKT_RDY", 1}, {2, "QX_LINE_EVID_PKT_ERROR", 4},
          {"QX_LINE_EVID_RD_PKT_STATS", 16}),
    TABLE(QxBatFltEventDataTypeLut, 8, {"QX_BAT_FLT_NONE", 0},
          {4, "QX_BAT_FLT_BAT1,QX_BAT_FLT_BAT2", 3},
          {"QX_BAT_FLT_BAT1,QX_BAT_FLT_BAT2,QX_BAT_FLT_BAT3", 7}),
    TABLE(QxCidDataEventDataTypeLut, 2, {"QX_CID_DATA_NEED_MORE_DATA", 0},
          {1, "QX_CID_DATA_TX_DONE", 1}, {"QX_CID_DATA_TX_DONE", 1}),
    TABLE(QxRingCadEventDataTypeLut, 3, {"QX_RING_CAD_BREAK", 0}, {1, "QX_RING_CAD_MAKE", 1},
          {"QX_RING_CAD_DONE", 2}),
    TABLE(QxStatusTypeLut, 22, {"QX_STATUS_SUCCESS", 0}, {11, "QX_STATUS_ERR_HBI", 11},
          {"QX_STATUS_INPUT_PARAM_OOR", 21}),
    TABLE(QxTestStatusTypeLut, 32, {"QX_TEST_STATUS_SUCCESS", 0}, {16, "QX_TEST_STATUS_IB_OOR", 16},
          {"QX_TEST_STATUS_BUF_OVERFLOW", 32}),
    TABLE(QxGenTimerStatusTypeLut, 4, {"QX_GEN_TIMER_STATUS_CMP", 0},
          {2, "QX_GEN_TIMER_STATUS_RESRC_NA", 2}, {"QX_GEN_TIMER_STATUS_UNKNOWN", 3}),
    TABLE(QxGainResultTypeLut, 4, {"QX_GAIN_SUCCESS", 0}, {2, "QX_GAIN_GX_OOR", 2},
          {"QX_GAIN_BOTH_OOR", 3}),
    TABLE(QxSelfTestResultIdTypeLut, 2, {"QX_STEST_SUCCESS", 0}, {1, "QX_STEST_FAIL", 1},
          {"QX_STEST_FAIL", 1}),
    TABLE(QxFeatureTypeLut, 3, {"QX_UNKNOWN", 0}, {1, "QX_AVAILABLE", 1}, {"QX_NOT_AVAILABLE", 2}),
    TABLE(QxBooleanTypeLut, 2, {"TRUE", 1}, {1, "FALSE", 0}, {"FALSE", 0}),
    TABLE(QxNullTypeLut, 2, {"NULL", 0}, {1, "QX_NULL", 0}, {"QX_NULL", 0}),
    TABLE(QxOptionIdTypeLut, 29, {"QX_DEVICE_OPTION_ID_PULSE", 0},
          {14, "QX_OPTION_ID_LINE_STATE", 9}, {"QX_OPTION_ID_AUTO_LOOP_COND", 26}),
    TABLE(QxOptionLinestateCtlModeTypeLut, 2, {"QX_OPTION_LINESTATE_CTL_NORMAL", 0},
          {1, "QX_OPTION_LINESTATE_CTL_PCM", 128}, {"QX_OPTION_LINESTATE_CTL_PCM", 128}),
    TABLE(QxOptionAbsGainTypeLut, 2, {"QX_OPTION_ABS_GAIN_QUIET", -32767},
          {1, "QX_OPTION_ABS_GAIN_NO_CHANGE", 32767}, {"QX_OPTION_ABS_GAIN_NO_CHANGE", 32767}),
    TABLE(QxOptionHookDetectModeTypeLut, 2, {"QX_OPTION_HOOKDET_NORMAL", 0},
          {1, "QX_OPTION_HOOKDET_DISC_IS_ONHOOK", 1}, {"QX_OPTION_HOOKDET_DISC_IS_ONHOOK", 1}),
    TABLE(QxOptionDebugFlagTypeLut, 18, {"QX_DBG_ERROR", 1}, {9, "QX_DBG_TEST_FUNC", 4096},
          {"QX_DBG_TEST_PCM", 65536}),
    TABLE(QxOptionBatTypeLut, 4, {"QX_OPTION_BAT_AUTO", 0}, {2, "QX_OPTION_BAT_LOW", 2},
          {"QX_OPTION_BAT_BOOST", 3}),
    TABLE(QxOptionLoopbackTypeLut, 4, {"QX_OPTION_LB_OFF", 0}, {2, "QX_OPTION_LB_DIGITAL", 2},
          {"QX_OPTION_LB_CHANNELS", 3}),
    TABLE(QxOptionSwitcherCntrlTypeLut, 2, {"TRUE", 1}, {1, "FALSE", 0}, {"FALSE", 0}),
    TABLE(QxOptionPcmTxRxCntrlTypeLut, 4, {"QX_OPTION_PCM_BOTH", 0},
          {2, "QX_OPTION_PCM_TX_ONLY", 2}, {"QX_OPTION_PCM_ALWAYS_ON", 3}),
    TABLE(QxOptionPcmHwyTypeLut, 6, {"QX_OPTION_HWY_A", 0}, {3, "QX_OPTION_HWY_TX_B_RX_A", 3},
          {"QX_OPTION_HWY_TX_AB_RX_B", 5}),
    TABLE(QxOptionDtmfSpecTypeLut, 5, {"QX_OPTION_DTMF_SPEC_ATT", 0},
          {2, "QX_OPTION_DTMF_SPEC_AUS", 2}, {"QX_OPTION_DTMF_SPEC_ETSI", 4}),
    TABLE(QxOptionCodecTypeLut, 4, {"QX_OPTION_ALAW", 0}, {2, "QX_OPTION_LINEAR", 2},
          {"QX_OPTION_WIDEBAND", 3}),
    TABLE(QxOptionPulseModeTypeLut, 3, {"QX_OPTION_PULSE_DECODE_OFF", 0},
          {1, "QX_OPTION_PULSE_DECODE_ON", 1}, {"QX_OPTION_PULSE_DECODE_BRIDGING", 2}),
    TABLE(QxOptionDtmfModeControlTypeLut, 3, {"QX_OPTION_DTMF_DECODE_OFF", 0},
          {1, "QX_OPTION_DTMF_DECODE_ON", 1}, {"QX_OPTION_DTMF_GET_STATUS", 2}),
    TABLE(QxOptionZeroCrossTypeLut, 3, {"QX_OPTION_ZC_M4B", 0}, {1, "QX_OPTION_ZC_B4M", 1},
          {"QX_OPTION_ZC_NONE", 2}),
    TABLE(QxLineStateTypeLut, 25, {"QX_LINE_STANDBY", 0}, {12, "QX_LINE_FXO_LOOP_OPEN", 26},
          {"QX_LINE_NULLFEED", 22}),
    TABLE(QxTermTypeLut, 27, {"QX_TERM_FXS_GENERIC", 0}, {13, "QX_TERM_FXO_GENERIC", 128},
          {"QX_TERM_TOVO_RELAY_BRIDGED", 70}),
    TABLE(QxDeviceTypeLut, 8, {"QX_DEV_ARNO_SERIES", 2}, {4, "QX_DEV_CALE_SERIES", 4},
          {"QX_DEV_BRIX_SERIES", 9}),
    TABLE(QxCliDeviceTypeLut, 10, {"GANT_ARNO_SERIES", 770}, {5, "ESK_SERIES", 257},
          {"DORN_SERIES", 2056}),
    TABLE(QxProfileTypeLut, 11, {"QX_PROFILE_DEVICE", 0}, {5, "QX_PROFILE_TONE", 5},
          {"QX_PROFILE_CAL", 11}),
    TABLE(QxLineforgeProfileTypeLut, 17, {"QX_LNFG_PROFILE_AC", 0},
          {8, "QX_LNFG_PROFILE_RINGCAD", 8}, {"QX_LNFG_PROFILE_DEVICE", 255}),
    TABLE(QxBootModeTypeLut, 2, {"QX_BOOT_MODE_NO_VERIFY", 0}, {1, "QX_BOOT_MODE_VERIFY", 1},
          {"QX_BOOT_MODE_VERIFY", 1}),
    TABLE(QxBootStateTypeLut, 4, {"QX_BOOT_STATE_FIRST", 0}, {2, "QX_BOOT_STATE_LAST", 2},
          {"QX_BOOT_STATE_FIRSTLAST", 3}),
    TABLE(QxDeviceCalTypeLut, 2, {"QX_DEV_CAL_NOW", 0}, {1, "QX_DEV_CAL_NBUSY", 1},
          {"QX_DEV_CAL_NBUSY", 1}),
    TABLE(QxInputTypeLut, 18, {"QX_INPUT_HOOK", 0}, {9, "QX_INPUT_BAT3_FLT", 9},
          {"QX_INPUT_RES_LEAK", 17}),
    TABLE(QxQueryIdTypeLut, 4, {"QX_QUERY_ID_TEMPERATURE", 0}, {2, "QX_QUERY_ID_LOOP_RES", 2},
          {"QX_QUERY_ID_SEAL_CUR", 3}),
    TABLE(QxTestIdTypeLut, 53, {"QX_TEST_ID_PREPARE", 0}, {26, "QX_TEST_ID_3ELE_RES_HG", 36},
          {"QX_TEST_ID_SLOPE_REN", 30}),
    TABLE(QxTestGenGainTypeLut, 11, {"QX_TEST_MEAS_LOW_GAIN", 1},
          {5, "QX_TEST_MEAS_IMT_HIGH_GAIN", 6}, {"QX_TEST_MEAS_ILG_HIGH_GAIN", 11}),
    TABLE(QxTestGenSignalTypeLut, 4, {"QX_TEST_SIGNAL_A", 1}, {2, "QX_TEST_SIGNAL_CM", 3},
          {"QX_TEST_SIGNAL_DIFF", 4}),
    TABLE(QxTestGenDriveTypeLut, 4, {"QX_TEST_DRIVE_NONE", 1}, {2, "QX_TEST_DRIVE_B", 3},
          {"QX_TEST_DRIVE_BOTH", 4}),
    TABLE(QxTestMathTypeLut, 4, {"QX_TEST_TYPE_AVG", 1}, {2, "QX_TEST_TYPE_DFT", 3},
          {"QX_TEST_TYPE_RAW", 4}),
    TABLE(QxTestGenFilterTypeLut, 3, {"QX_TEST_FILTER_LPF", 1}, {1, "QX_TEST_FILTER_HPF", 2},
          {"QX_TEST_FILTER_NONE", 3}),
    TABLE(QxTestDcbwSpeedTypeLut, 3, {"QX_TEST_SPEED_LOW", 1}, {1, "QX_TEST_SPEED_MED", 2},
          {"QX_TEST_SPEED_HIGH", 3}),
    TABLE(QxMonitorIvTestMeasurementTypeLut, 5, {"QX_TEST_MEAS_VA", 0}, {2, "QX_TEST_MEAS_VAB", 2},
          {"QX_TEST_MEAS_ILG", 4}),
    TABLE(QxMonitorIvTestTypeLut, 2, {"QX_TEST_TYPE_DC", 0}, {1, "QX_TEST_TYPE_AC", 1},
          {"QX_TEST_TYPE_AC", 1}),
    TABLE(QxTestFilterTypeLut, 7, {"QX_FILTER_NONE", 0}, {3, "QX_FILTER_15KHZ", 3},
          {"QX_FILTER_PSOPH", 6}),
    TABLE(QxTestTipSelectTypeLut, 3, {"QX_TEST_RING", 0}, {1, "QX_TEST_TIP", 1},
          {"QX_TEST_TIP_RING", 2}),
    TABLE(QxKeyTestTypeLut, 3, {"QX_KEY_TEST_DTMF", 0}, {1, "QX_KEY_TEST_PULSE", 1},
          {"QX_KEY_TEST_BOTH", 2}),
    TABLE(QxKeyTestResultTypeLut, 4, {"QX_KT_DTMF_DET", 0}, {2, "QX_KT_PULSE", 2},
          {"QX_KT_THRESH_DET", 3}),
    TABLE(QxLoopbackTestTypeLut, 2, {"QX_LOOPBACK_TEST_CODEC", 1},
          {1, "QX_LOOPBACK_TEST_ANALOG", 2}, {"QX_LOOPBACK_TEST_ANALOG", 2}),
    TABLE(QxLoopCondTestTypeLut, 8, {"QX_LOOP_COND_TEST_VSAB", 1}, {4, "QX_LOOP_COND_TEST_BAT1", 7},
          {"QX_LOOP_COND_TEST_METER", 10}),
    TABLE(QxLoopCondSelectTypeLut, 5, {"QX_LOOP_COND_NONE", 0}, {2, "QX_LOOP_COND_ILG", 2},
          {"QX_LOOP_COND_VSAB", 8}),
    TABLE(QxCalTypeLut, 5, {"QX_CAL_BFILTER", 1}, {2, "QX_CAL_MEASURE_BFILTER", 3},
          {"QX_CAL_APPLY_SYSTEM_COEFF", 5}),
    TABLE(QxCalRelayControlTypeLut, 8, {"QX_CAL_RELAY_OPEN", 0},
          {4, "QX_CAL_RELAY_SHORT_TIP_RING", 4}, {"QX_CAL_RELAY_V_CAL_REF_RING_GND", 7}),
    TABLE(QxLowLevelCmdTypeLut, 4, {"QX_LOWLEV_PAGE_WR", 0}, {2, "QX_LOWLEV_PAGE_RD", 1},
          {"QX_LOWLEV_MBOX_RD", 3}),
    TABLE(QxBFilterModeTypeLut, 2, {"QX_BFILT_DIS", 0}, {1, "QX_BFILT_EN", 1}, {"QX_BFILT_EN", 1}),
    TABLE(QxBatteryModeTypeLut, 2, {"QX_BATT_MODE_DIS", 0}, {1, "QX_BATT_MODE_EN", 1},
          {"QX_BATT_MODE_EN", 1}),
    TABLE(QxBatteryTypeLut, 4, {"QX_BATTERY_UNDEFINED", 0}, {2, "QX_BATTERY_2", 2},
          {"QX_BATTERY_3", 3}),
    TABLE(QxSetBatteriesTypeLut, 2, {"QX_BS_LOW", 0}, {1, "QX_BS_HIGH", 1}, {"QX_BS_HIGH", 1}),
    TABLE(QxDcFeedRegionTypeLut, 4, {"QX_DF_UNDEFINED", 0}, {2, "QX_DF_CNST_CUR_REG", 2},
          {"QX_DF_RES_FEED_REG", 3}),
    TABLE(QxSenseGainTypeLut, 2, {"QX_SENSE_GAIN_HIGH", 0}, {1, "QX_SENSE_GAIN_LOW", 1},
          {"QX_SENSE_GAIN_LOW", 1}),
    TABLE(QxBrixSenseGainTypeLut, 3, {"QXBRIX_SENSE_GAIN_0dB_GAIN", 0},
          {1, "QXBRIX_SENSE_GAIN_28dB_GAIN", 16}, {"QXBRIX_SENSE_GAIN_10dB_LOSS", 32}),
    TABLE(QxRelayControlTypeLut, 13, {"QX_RELAY_NORMAL", 0}, {6, "QX_RELAY_BRIDGED_TEST", 6},
          {"QX_RELAY_IDLE", 12}),
    TABLE(QxDigitTypeInputLut, 33, {"0", 10}, {16, "QX_DIG_4", 4}, {"QX_DIG_NONE", 255}),
    TABLE(QxDigitTypePulseShortLut, 16, {"1", 1}, {8, "9", 9}, {"(none)", 255}),
    TABLE(QxDigitTypePulseLut, 16, {"QX_DIG_1", 1}, {8, "QX_DIG_9", 9}, {"QX_DIG_NONE", 255}),
    TABLE(QxDigitTypeDtmfShortLut, 17, {"1", 1}, {8, "9", 9}, {"(none)", 255}),
    TABLE(QxDigitTypeDtmfLut, 33, {"QX_DIG_1,QX_DIG_SENSE_MAKE", 17},
          {16, "QX_DIG_1,QX_DIG_SENSE_BREAK", 1}, {"QX_DIG_NONE", 255}),
    TABLE(QxSendSignalTypeLut, 8, {"QX_SENDSIG_MSG_WAIT_PULSE", 0},
          {4, "QX_SENDSIG_FWD_DISCONNECT", 4}, {"QX_SENDSIG_TIP_OPEN_PULSE", 7}),
    TABLE(QxDigitGenerationTypeLut, 3, {"QX_DIGIT_GENERATION_DTMF", 0},
          {1, "QX_DIGIT_GENERATION_DIAL_PULSE", 1}, {"QX_DIGIT_GENERATION_DIAL_HOOK_FLASH", 2}),
    TABLE(QxGenTimerCtrlTypeLut, 2, {"QX_GEN_TIMER_START", 0}, {1, "QX_GEN_TIMER_CANCEL", 1},
          {"QX_GEN_TIMER_CANCEL", 1}),
    TABLE(QxFreeRunModeTypeLut, 2, {"QX_FREE_RUN_START", 0}, {1, "QX_FREE_RUN_STOP", 1},
          {"QX_FREE_RUN_STOP", 1}),
    TABLE(QxDirectionTypeLut, 2, {"QX_DIRECTION_US", 1}, {1, "QX_DIRECTION_DS", 0},
          {"QX_DIRECTION_DS", 0}),
    TABLE(QxDeviceOutputPinTypeLut, 2, {"QX_OUTPUT_DRIVEN_PIN", 0}, {1, "QX_OUTPUT_OPEN_PIN", 1},
          {"QX_OUTPUT_OPEN_PIN", 1}),
    TABLE(QxDeviceIoDirectionTypeLut, 2, {"QX_IO_INPUT_PIN", 0}, {1, "QX_IO_OUTPUT_PIN", 1},
          {"QX_IO_OUTPUT_PIN", 1}),
    TABLE(QxIoDirectionTypeLut, 2, {"QX_IO_WRITE", 0}, {1, "QX_IO_READ", 1}, {"QX_IO_READ", 1}),
    TABLE(QxDeviceIoAccessTypeLut, 2, {"QX_DEVICE_IO_WRITE", 0}, {1, "QX_DEVICE_IO_READ", 1},
          {"QX_DEVICE_IO_READ", 1}),
    TABLE(LtestDefaultLut, 2, {"DEFAULT", 1}, {1, "dflt", 1}, {"dflt", 1}),
    TABLE(LtestOpenLut, 2, {"QXTL_OPEN_CIRCUIT", 1}, {1, "open", 1}, {"open", 1}),
    TABLE(LtestNotMeasLut, 2, {"QXTL_VOLTAGE_NOT_MEASURED", 1}, {1, "notmeas", 1}, {"notmeas", 1}),
    TABLE(LtestFaultLut, 1, {"fault", 1}, {0, "fault", 1}, {"fault", 1}),
    TABLE(LtestGainModeLut, 2, {"normalz", 0}, {1, "highz", 1}, {"highz", 1}),
    TABLE(LtestFrgnViLut, 2, {"nofrgnvi", 0}, {1, "frgnvi", 1}, {"frgnvi", 1}),
    TABLE(LtestUseFrgnDcLut, 2, {"acc", 1}, {1, "fast", 0}, {"fast", 0}),
    TABLE(LtestCalModeLut, 2, {"full", 0}, {1, "emi", 1}, {"emi", 1}),
    TABLE(LtestCalExternalLut, 2, {"internal", 0}, {1, "external", 1}, {"external", 1}),
    TABLE(LtestInternalRingingLut, 2, {"int", 1}, {1, "ext", 0}, {"ext", 0}),
    TABLE(LtestInwardDialLut, 2, {"self", 0}, {1, "inward", 1}, {"inward", 1}),
    TABLE(LtestOverrideOffhookLut, 4, {"override", 1}, {2, "true", 1}, {"false", 0}),
    TABLE(LtestApplyResetLut, 2, {"apply", 1}, {1, "reset", 0}, {"reset", 0}),
    TABLE(MidBusLut, 3, {"SM", 1}, {1, "DIN", 2}, {"SYS", 4}),
    TABLE(MidLocationLut, 11, {"CONNECTOR", 0}, {5, "QBP_LC4", 5}, {"QBP_LC9", 10}),
    TABLE(MidFormatLut, 2, {"STANDARD", 128}, {1, "BRIX", 129}, {"BRIX", 129}),
    TABLE(MidDeviceLut, 12, {"ARNO_SERIES", 2}, {6, "GANT2_CALE_SERIES", 15}, {"BRIX_SERIES", 17}),
    TABLE(MidIfaceLut, 15, {"MPI_3WIRE", 1}, {7, "SPI16_3WIRE_CFM", 14}, {"QSI_4WIRE", 15}),
    TABLE(MidFxsTermLut, 18, {"FXS_GENERIC", 17}, {9, "FXS_LOW_PWR", 26}, {"FXS_TL_MW", 34}),
    TABLE(MidFxoTermLut, 3, {"FXO_GENERIC", 1}, {1, "FXO_DISC", 2}, {"FXO_CUSTOM", 3}),
    TABLE(TsaCfgHwyLut, 4, {"DIN", 48}, {2, "HOST", 56}, {"T1E1", 44}),
    TABLE(TsaCfgHwy, 4, {"DIN", 48}, {2, "HOST", 56}, {"T1E1", 44}),
    TABLE(TsaToHwyLut, 7, {"DINA", 0}, {3, "SMB", 6}, {"HWYCAP", 7}),
    TABLE(TsaFromHwyLut, 8, {"DINA", 0}, {4, "HOST", 2}, {"NULL", 4}),
    TABLE(TsaPclkLut, 14, {"8192000", 8192000}, {7, "64000", 64000}, {"1536000", 1536000}),
    TABLE(TsaCodecLut, 4, {"COMPRESSED", 0}, {2, "COMPRESSED_WIDEBAND", 2}, {"LINEAR_WIDEBAND", 3}),
    TABLE(TsaAllocationLut, 2, {"STATIC", 0}, {1, "DYNAMIC", 1}, {"DYNAMIC", 1}),
    TABLE(TsaBooleanTypeLut, 2, {"TRUE", 1}, {1, "FALSE", 0}, {"FALSE", 0}),
    TABLE(HalInterfaceLut, 24, {"MPI_3WIRE", 0}, {12, "GPI8_COMB", 12}, {"QMPI16_S2_3WIRE", 27}),
    TABLE(HalQmpiModeLut, 3, {"QMODE_BASIC", 0}, {1, "QMODE_BURST", 1}, {"QMODE_READ", 65535}),
    TABLE(HalChipSelectLut, 8, {"CS0", 0}, {4, "CS4", 4}, {"CS7", 7}),
    TABLE(HalI2cModeLut, 4, {"I2C_8b", 0}, {2, "I2C_24b", 2}, {"I2C_32b", 3}),
    TABLE(HalConnectorLut, 2, {"DIN", 0}, {1, "SM", 1}, {"SM", 1}),
    TABLE(CxfabStatusTypeLut, 4, {"CXFAB_STATUS_SUCCESS", 0}, {2, "CXFAB_STATUS_CLOCK_FAIL", 2},
          {"CXFAB_STATUS_INVALID_PROFILE", 3}),
    TABLE(CxfabTermTypeLut, 16, {"CXFAB_TERM_FXS_GENERIC", 0}, {8, "CXFAB_TERM_FXS_SPLITTER", 8},
          {"CXFAB_TERM_FXS_RR_TI", 15}),
    TABLE(CxfabResultFlagTypeLut, 3, {"CXFAB_RESULT_NOT_MEASURED", 0}, {1, "CXFAB_RESULT_PASS", 1},
          {"CXFAB_RESULT_FAIL", 2}),
    TABLE(CxfabLowPowerDetectionTypeLut, 4, {"CXFAB_LOW_POWER_UNDETERMINED", 0},
          {2, "CXFAB_LOW_POWER_DETECTED", 2}, {"CXFAB_LOW_POWER_FAIL", 3}),
    TABLE(CxfabBooleanTypeLut, 2, {"TRUE", 1}, {1, "FALSE", 0}, {"FALSE", 0}),
    TABLE(CxfabNullTypeLut, 1, {"NULL", 0}, {0, "NULL", 0}, {"NULL", 0}),
};

#undef TABLE

// Counts rows the way a reader without the array's size has to, by walking to the closing row.
// That row must exist, since nothing else ends the walk; an array without one would be read past
// its end. A table holding only the closing row gives 0.
size_t CountRows(const LutRow *table) {
    size_t n = 0;
    // A null text, not an empty one, ends the table, and the value is not consulted because 0 is
    // an ordinary value, as in the row for FALSE. A row with an empty text would be counted here
    // and is caught by the check for empty texts in the test below.
    while (table[n].text) {
        ++n;
    }
    return n;
}

// Goes through kTables once and compares the real arrays with the expectations. Size and count
// come first, since the later lookups depend on them, and the total at the end ties the separate
// row counts together.
TEST(NameTables, EveryTableHasItsRows) {
    // Fixes the length of the list, so an entry that is dropped or added by accident is noticed
    // even though the loop would run happily over whatever is left. The loop itself cannot tell
    // that a table is absent from the list.
    EXPECT_EQ(sizeof kTables / sizeof kTables[0], 125u);
    size_t allRows = 0;
    for (const TableFacts &t : kTables) {
        // Adds the table's name to failure messages raised in this pass of the loop; without it a
        // failed comparison would show the two values but not which table they came from.
        SCOPED_TRACE(t.name);
        // ASSERT and not EXPECT, because everything below indexes the table by t.rows. If the
        // table were shorter, the text check would follow the null pointer of the closing row or
        // read beyond the array. A mismatch leaves the whole test function, so the tables after
        // this one and the total are not checked in that run.
        ASSERT_EQ(CountRows(t.table), t.rows);
        // Compares the declared size with the count just confirmed. The walk stops at the first
        // null text, so it cannot see anything behind it: an array declared with 9 entries but
        // given 7 rows and a closing row would still count as 7, and only this line would report 9
        // against 8.
        EXPECT_EQ(t.declaredEntries, t.rows + 1);
        for (size_t i = 0; i < t.rows; ++i) {
            // Reading the first character is allowed here because the count above has shown that
            // the texts of rows 0 to t.rows - 1 are not null. The row number is added to the
            // message, as the trace gives only the table.
            EXPECT_NE(t.table[i].text[0], '\0') << "row " << i;
        }
        // EXPECT_STREQ compares the characters. EXPECT_EQ on two const char pointers would compare
        // addresses, and equal literals in different source files need not share one.
        EXPECT_STREQ(t.table[0].text, t.first.text);
        EXPECT_EQ(t.table[0].value, t.first.value);
        EXPECT_STREQ(t.table[t.middle.index].text, t.middle.text);
        EXPECT_EQ(t.table[t.middle.index].value, t.middle.value);
        // The index leaves out the closing row: with 7 rows the last one is at 6, and 7 is the
        // null entry.
        EXPECT_STREQ(t.table[t.rows - 1].text, t.last.text);
        EXPECT_EQ(t.table[t.rows - 1].value, t.last.value);
        // Reached only after the count assertion has passed, so the sum is made of row counts that
        // agree with the tables.
        allRows += t.rows;
    }
    // A second check on the hand-written counts. Changing a table and its entry together satisfies
    // the loop but still fails here until the total is changed too, so a change in the number of
    // rows has to be made on purpose.
    EXPECT_EQ(allRows, 903u);
}

// Checks single rows by position, mostly ones the first, middle and last samples do not reach. It
// does not check row counts itself, so an index given here has to lie within its table. One that
// lands on the closing row fails the comparison without a crash, since EXPECT_STREQ accepts a null
// pointer.
TEST(NameTables, RowsThatAreEasyToGetWrong) {
    struct Facts {
        // Says why the row was picked and serves as the trace text. It need not be unique: "mixed
        // case" and "unsorted order" are each used twice, and the compared texts in the failure
        // message then tell the cases apart.
        const char *name;
        const LutRow *table;
        IndexedRow row;
    };
    // Some values look wrong but are meant. The battery pair BAT1,BAT2 is 3 while BAT2,BAT3 is 5,
    // not 6. In QxDigitTypeDtmfLut digit 1 is 1 with SENSE_BREAK and 17 with SENSE_MAKE, so MAKE
    // adds 16, and digit D with MAKE is 16 exactly. In QxStatusTypeLut row 15 has 15 and rows 16
    // and 17 both have 17, so index and value agree again from row 17. In QxTestStatusTypeLut row
    // 24 has 25, and the last row, 31, has 32.
    const Facts cases[] = {
        {"battery faults joined by commas",
         QxBatFltEventDataTypeLut,
         {6, "QX_BAT_FLT_BAT2,QX_BAT_FLT_BAT3", 5}},
        {"DTMF digit with its sense", QxDigitTypeDtmfLut, {15, "QX_DIG_D,QX_DIG_SENSE_MAKE", 16}},
        {"negative value", QxOptionAbsGainTypeLut, {0, "QX_OPTION_ABS_GAIN_QUIET", -32767}},
        {"all debug bits", QxOptionDebugFlagTypeLut, {8, "QX_DBG_ALL", -1}},
        {"status text given twice, first",
         QxStatusTypeLut,
         {16, "QX_STATUS_CUSTOM_TERM_NOT_CFG", 17}},
        {"status text given twice, second",
         QxStatusTypeLut,
         {17, "QX_STATUS_CUSTOM_TERM_NOT_CFG", 17}},
        {"no status 16", QxStatusTypeLut, {15, "QX_STATUS_ERR_PROFILE", 15}},
        {"no test status 24", QxTestStatusTypeLut, {24, "QX_TEST_STATUS_VTIPBIAS_OOR", 25}},
        {"digit text", QxDigitTypeInputLut, {0, "0", 10}},
        {"clock rate text", TsaPclkLut, {8, "6176000", 6176000}},
        {"no digit", QxDigitTypePulseShortLut, {15, "(none)", 255}},
        {"mixed case", HalI2cModeLut, {0, "I2C_8b", 0}},
        {"mixed case", QxBrixSenseGainTypeLut, {2, "QXBRIX_SENSE_GAIN_10dB_LOSS", 32}},
        {"unsorted order", QxOptionIdTypeLut, {1, "QX_DEVICE_OPTION_ID_PULSE2", 18}},
        {"unsorted order", MidFxsTermLut, {12, "FXS_SPLITTER_LP", 29}},
        {"high value", HalQmpiModeLut, {2, "QMODE_READ", 65535}},
        {"second name of the same table", TsaCfgHwy, {3, "T1E1", 44}},
        {"aliases", LtestOverrideOffhookLut, {2, "true", 1}},
    };
    // The cases do not depend on each other, and both comparisons are EXPECTs, so one failing row
    // does not hide the results of the rest.
    for (const Facts &c : cases) {
        SCOPED_TRACE(c.name);
        // Text and value are compared separately, so a failure shows which half of the row
        // differs. For TsaCfgHwy this proves equal contents in that row, not that it shares its
        // storage with TsaCfgHwyLut.
        EXPECT_STREQ(c.table[c.row.index].text, c.row.text);
        EXPECT_EQ(c.table[c.row.index].value, c.row.value);
    }
}

}  // namespace
