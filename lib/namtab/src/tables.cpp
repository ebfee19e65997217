// The exported name tables: constant data, one row per symbolic name, in
// their binding order. Each definition must agree with the row count that
// namtab.h declares, so a lost or extra row does not compile.

#include "namtab.h"

// The rows below pair a symbolic name with a number, and the lookups walk each table from the top
// until a row with null text, which is what LUT_END writes; without it the walk would run past the
// array. LutGetText returns the first row holding a value. LutGetVal ignores letter case and takes
// a whole name first; only when the caller passes an item description does it also accept a tail,
// the closing characters of exactly one row. LutGetCanonicalText takes the first row with that
// tail, so row order matters as well as content.
#define LUT_END \
    { nullptr, 0 }

extern "C" {

// ---- Event categories and event IDs ------------------------------------------------------------

const LutRow QxEventCategoryTypeLut[] = {{"QX_EVCAT_FAULT", 0},    {"QX_EVCAT_SIGNALING", 1},
                                         {"QX_EVCAT_RESPONSE", 2}, {"QX_EVCAT_TEST", 3},
                                         {"QX_EVCAT_PROCESS", 4},  {"QX_EVCAT_FXO", 5},
                                         {"QX_EVCAT_PACKET", 6},   LUT_END};

// Each value is a different power of two, but LutGetText compares whole numbers: 1 gives
// QX_DEV_EVID_BAT_FLT, while 3 (1 plus 2) finds no row and yields the default text. The same
// numbers recur in the other event tables, so the caller must pick the table that fits the event.
// All eleven names end in FLT, so that tail is refused as ambiguous, with no list of other
// possibilities because nothing is left over.
const LutRow QxFaultTypeLut[] = {
    {"QX_DEV_EVID_BAT_FLT", 1},        {"QX_DEV_EVID_CLK_FLT", 2},
    {"QX_LINE_EVID_THERM_FLT", 4},     {"QX_LINE_EVID_DC_FLT", 8},
    {"QX_LINE_EVID_AC_FLT", 16},       {"QX_LINE_EVID_SYNC_FLT", 32},
    {"QX_LINE_EVID_RES_LEAK_FLT", 64}, {"QX_LINE_EVID_SEAL_CUR_FLT", 128},
    {"QX_DEV_EVID_WDT_FLT", 8192},     {"QX_DEV_EVID_EVQ_OFL_FLT", 16384},
    {"QX_DEV_EVID_SYSTEM_FLT", 32768}, LUT_END};

// The sixteen rows fill the values 1 to 32768, one bit each. The tail FLASH ends both
// QX_LINE_EVID_FLASH and QX_LINE_EVID_EXTD_FLASH, so LutGetVal refuses it, while EVID_FLASH ends
// one row and gives 16. LutGetCanonicalText does accept FLASH and returns QX_LINE_EVID_FLASH,
// because that row stands first.
const LutRow QxSignallingTypeLut[] = {{"QX_LINE_EVID_HOOK_OFF", 1},
                                      {"QX_LINE_EVID_HOOK_ON", 2},
                                      {"QX_LINE_EVID_GKEY_DET", 4},
                                      {"QX_LINE_EVID_GKEY_REL", 8},
                                      {"QX_LINE_EVID_FLASH", 16},
                                      {"QX_LINE_EVID_STARTPULSE", 32},
                                      {"QX_LINE_EVID_DTMF_DIG", 64},
                                      {"QX_LINE_EVID_PULSE_DIG", 128},
                                      {"QX_LINE_EVID_MTONE", 256},
                                      {"QX_DEV_EVID_TS_ROLLOVER", 512},
                                      {"QX_LINE_EVID_US_TONE_DETECT", 1024},
                                      {"QX_LINE_EVID_DS_TONE_DETECT", 2048},
                                      {"QX_DEV_EVID_SEQUENCER", 4096},
                                      {"QX_LINE_EVID_BREAK_MAX", 8192},
                                      {"QX_LINE_EVID_EXTD_FLASH", 16384},
                                      {"QX_LINE_EVID_HOOK_PREQUAL", 32768},
                                      LUT_END};

// All sixteen single-bit values have a row, so any one bit from 1 to 32768 can be named. INIT_CMP
// ends three rows (1024, 2048 and 32768) and is reported as ambiguous; LINE_INIT_CMP ends only the
// row for 2048.
const LutRow QxResponseTypeLut[] = {{"QX_DEV_EVID_BOOT_CMP", 1},
                                    {"QX_LINE_EVID_LLCMD_TX_CMP", 2},
                                    {"QX_LINE_EVID_LLCMD_RX_CMP", 4},
                                    {"QX_DEV_EVID_DNSTR_MBOX", 8},
                                    {"QX_LINE_EVID_RD_OPTION", 16},
                                    {"QX_LINE_EVID_RD_LOOP", 32},
                                    {"QX_EVID_CAL_CMP", 64},
                                    {"QX_EVID_CAL_BUSY", 128},
                                    {"QX_LINE_EVID_GAIN_CMP", 256},
                                    {"QX_LINE_EVID_QUERY_CMP", 512},
                                    {"QX_DEV_EVID_DEV_INIT_CMP", 1024},
                                    {"QX_LINE_EVID_LINE_INIT_CMP", 2048},
                                    {"QX_DEV_EVID_IO_ACCESS_CMP", 4096},
                                    {"QX_LINE_EVID_LINE_IO_RD_CMP", 8192},
                                    {"QX_LINE_EVID_LINE_IO_WR_CMP", 16384},
                                    {"QX_LINE_EVID_PELK_INIT_CMP", 32768},
                                    LUT_END};

// Value 2 has no row, so LutGetText returns 0 for it. Tails are compared by character and not by
// word: TEST_CMP also ends QX_DEV_EVID_STEST_CMP and is therefore ambiguous, whereas _TEST_CMP
// with its leading underscore gives 1 and STEST_CMP gives 16.
const LutRow QxTestTypeLut[] = {{"QX_LINE_EVID_TEST_CMP", 1},
                                {"QX_LINE_EVID_DTONE_DET", 4},
                                {"QX_LINE_EVID_DTONE_LOSS", 8},
                                {"QX_DEV_EVID_STEST_CMP", 16},
                                {"QX_DEV_EVID_CHKSUM", 32},
                                {"QX_LINE_EVID_ABORT", 64},
                                LUT_END};

// Single bits from 1 to 1024. A new row needs an unused bit, since a repeated value would leave
// the later row out of reach of LutGetText. The tail CAD ends three rows, so callers have to write
// RING_CAD, MTR_CAD or TONE_CAD.
const LutRow QxProcessTypeLut[] = {
    {"QX_LINE_EVID_MTR_CMP", 1},           {"QX_LINE_EVID_MTR_ABORT", 2},
    {"QX_LINE_EVID_CID_DATA", 4},          {"QX_LINE_EVID_RING_CAD", 8},
    {"QX_LINE_EVID_SIGNAL_CMP", 16},       {"QX_LINE_EVID_MTR_CAD", 32},
    {"QX_LINE_EVID_TONE_CAD", 64},         {"QX_LINE_EVID_MTR_ROLLOVER", 128},
    {"QX_LINE_EVID_GEN_TIMER", 256},       {"QX_LINE_EVID_USER", 512},
    {"QX_LINE_EVID_AUTO_LOOP_COND", 1024}, LUT_END};

// Single bits from 1 to 1024. CONNECT ends both QX_LINE_EVID_DISCONNECT and QX_LINE_EVID_RECONNECT
// and is refused, but POH is accepted as 512, because QX_LINE_EVID_PNOH ends in NOH.
const LutRow QxFxoTypeLut[] = {
    {"QX_LINE_EVID_RING_ON", 1},     {"QX_LINE_EVID_RING_OFF", 2},    {"QX_LINE_EVID_LIU", 4},
    {"QX_LINE_EVID_LNIU", 8},        {"QX_LINE_EVID_FEED_DIS", 16},   {"QX_LINE_EVID_FEED_EN", 32},
    {"QX_LINE_EVID_DISCONNECT", 64}, {"QX_LINE_EVID_RECONNECT", 128}, {"QX_LINE_EVID_POLREV", 256},
    {"QX_LINE_EVID_POH", 512},       {"QX_LINE_EVID_PNOH", 1024},     LUT_END};

// Five single bits from 1 to 16. Only the end of a name counts: all five texts contain PKT, yet
// the tail PKT picks QX_LINE_EVID_NEED_DS_PKT alone and gives 2.
const LutRow QxPacketTypeLut[] = {
    {"QX_LINE_EVID_US_PKT_RDY", 1},    {"QX_LINE_EVID_NEED_DS_PKT", 2},
    {"QX_LINE_EVID_PKT_ERROR", 4},     {"QX_LINE_EVID_PKT_LOST", 8},
    {"QX_LINE_EVID_RD_PKT_STATS", 16}, LUT_END};

// Combined masks have rows of their own, so LutGetText can name every value from 0 to 7. Note that
// BAT1 is 2 and BAT2 is 1: both together are 3, BAT1 with BAT3 is 2 + 4 = 6, and BAT2 with BAT3 is
// 1 + 4 = 5. A combined name is one text and must be given in the written order without spaces.
// The single rows stand above the combined ones, so LutGetCanonicalText turns BAT3 into
// QX_BAT_FLT_BAT3 and not into a list ending in it.
const LutRow QxBatFltEventDataTypeLut[] = {{"QX_BAT_FLT_NONE", 0},
                                           {"QX_BAT_FLT_BAT1", 2},
                                           {"QX_BAT_FLT_BAT2", 1},
                                           {"QX_BAT_FLT_BAT3", 4},
                                           {"QX_BAT_FLT_BAT1,QX_BAT_FLT_BAT2", 3},
                                           {"QX_BAT_FLT_BAT1,QX_BAT_FLT_BAT3", 6},
                                           {"QX_BAT_FLT_BAT2,QX_BAT_FLT_BAT3", 5},
                                           {"QX_BAT_FLT_BAT1,QX_BAT_FLT_BAT2,QX_BAT_FLT_BAT3", 7},
                                           LUT_END};

// Zero is a real value here, so success has to be read from the return of LutGetVal and not from
// the number. DATA gives 0 and DONE gives 1, as each ends a single row.
const LutRow QxCidDataEventDataTypeLut[] = {
    {"QX_CID_DATA_NEED_MORE_DATA", 0}, {"QX_CID_DATA_TX_DONE", 1}, LUT_END};

// The tails BREAK, MAKE and DONE are each unique and give 0, 1 and 2. DONE is 2 here but 1 in
// QxCidDataEventDataTypeLut, so the two tables can't stand in for each other.
const LutRow QxRingCadEventDataTypeLut[] = {
    {"QX_RING_CAD_BREAK", 0}, {"QX_RING_CAD_MAKE", 1}, {"QX_RING_CAD_DONE", 2}, LUT_END};

// ---- Status codes and truth values -------------------------------------------------------------

const LutRow QxStatusTypeLut[] = {{"QX_STATUS_SUCCESS", 0},
                                  {"QX_STATUS_FAILURE", 1},
                                  {"QX_STATUS_FUNC_NOT_SUPPORTED", 2},
                                  {"QX_STATUS_INVALID_ARG", 3},
                                  {"QX_STATUS_MAILBOX_BUSY", 4},
                                  {"QX_STATUS_ERR_VTD_CODE", 5},
                                  {"QX_STATUS_OPTION_NOT_SUPPORTED", 6},
                                  {"QX_STATUS_ERR_VERIFY", 7},
                                  {"QX_STATUS_DEVICE_BUSY", 8},
                                  {"QX_STATUS_MAILBOX_EMPTY", 9},
                                  {"QX_STATUS_ERR_MAILBOX_DATA", 10},
                                  {"QX_STATUS_ERR_HBI", 11},
                                  {"QX_STATUS_ERR_IMAGE", 12},
                                  {"QX_STATUS_IN_CRTCL_SECTN", 13},
                                  {"QX_STATUS_DEV_NOT_INITIALIZED", 14},
                                  {"QX_STATUS_ERR_PROFILE", 15},
                                  {"QX_STATUS_CUSTOM_TERM_NOT_CFG", 17},
                                  {"QX_STATUS_CUSTOM_TERM_NOT_CFG", 17},
                                  {"QX_STATUS_DEDICATED_PINS", 18},
                                  {"QX_STATUS_INVALID_LINE", 19},
                                  {"QX_STATUS_LINE_NOT_CONFIG", 20},
                                  {"QX_STATUS_INPUT_PARAM_OOR", 21},
                                  LUT_END};

// Values run from 0 to 32 except 24, for which LutGetText returns 0. Tails need care among the OOR
// names: VA_OOR is unique and gives 29, while A_OOR ends the rows for 15 and 29 and is refused. In
// a listing the longest text has 29 characters, so a cell takes 33 and 79 / 33 leaves two columns.
const LutRow QxTestStatusTypeLut[] = {{"QX_TEST_STATUS_SUCCESS", 0},
                                      {"QX_TEST_STATUS_LINE_NOT_READY", 1},
                                      {"QX_TEST_STATUS_RESOURCE_NA", 2},
                                      {"QX_TEST_STATUS_TESTING", 3},
                                      {"QX_TEST_STATUS_VOUT_OOR", 4},
                                      {"QX_TEST_STATUS_VAB_OOR", 5},
                                      {"QX_TEST_STATUS_ILG_OOR", 6},
                                      {"QX_TEST_STATUS_VCM_OOR", 7},
                                      {"QX_TEST_STATUS_IAHL_OOR", 8},
                                      {"QX_TEST_STATUS_IBHL_OOR", 9},
                                      {"QX_TEST_STATUS_IAHH_OOR", 10},
                                      {"QX_TEST_STATUS_IBHH_OOR", 11},
                                      {"QX_TEST_STATUS_VABHL_OOR", 12},
                                      {"QX_TEST_STATUS_IALL_OOR", 13},
                                      {"QX_TEST_STATUS_IBLL_OOR", 14},
                                      {"QX_TEST_STATUS_IA_OOR", 15},
                                      {"QX_TEST_STATUS_IB_OOR", 16},
                                      {"QX_TEST_STATUS_IMT_OOR", 17},
                                      {"QX_TEST_STATUS_IMT_DC_OOR", 18},
                                      {"QX_TEST_STATUS_15KHZ_ERROR", 19},
                                      {"QX_TEST_STATUS_TIMEOUT", 20},
                                      {"QX_TEST_STATUS_ABORTED", 21},
                                      {"QX_TEST_STATUS_INTERNAL_ERROR", 22},
                                      {"QX_TEST_STATUS_NO_CONVERGENCE", 23},
                                      {"QX_TEST_STATUS_VTIPBIAS_OOR", 25},
                                      {"QX_TEST_STATUS_VRINGBIAS_OOR", 26},
                                      {"QX_TEST_STATUS_VMID_OOR", 27},
                                      {"QX_TEST_STATUS_GAIN_OOR", 28},
                                      {"QX_TEST_STATUS_VA_OOR", 29},
                                      {"QX_TEST_STATUS_VB_OOR", 30},
                                      {"QX_TEST_STATUS_IMTOFFSET_OOR", 31},
                                      {"QX_TEST_STATUS_BUF_OVERFLOW", 32},
                                      LUT_END};

// The start of a word is no tail: CANCELED gives 1, but CANCEL ends no row here and is answered
// with the list of valid names. QxGenTimerCtrlTypeLut is the table where CANCEL is accepted.
const LutRow QxGenTimerStatusTypeLut[] = {{"QX_GEN_TIMER_STATUS_CMP", 0},
                                          {"QX_GEN_TIMER_STATUS_CANCELED", 1},
                                          {"QX_GEN_TIMER_STATUS_RESRC_NA", 2},
                                          {"QX_GEN_TIMER_STATUS_UNKNOWN", 3},
                                          LUT_END};

// The two failures act as bits and their sum has its own row: 1 for GR plus 2 for GX makes 3,
// QX_GAIN_BOTH_OOR. LutGetText can thus name each value from 0 to 3. OOR alone ends three rows.
const LutRow QxGainResultTypeLut[] = {{"QX_GAIN_SUCCESS", 0},
                                      {"QX_GAIN_GR_OOR", 1},
                                      {"QX_GAIN_GX_OOR", 2},
                                      {"QX_GAIN_BOTH_OOR", 3},
                                      LUT_END};

// Zero stands for success, so a caller that treats the number as a truth value gets the opposite
// of what the names say.
const LutRow QxSelfTestResultIdTypeLut[] = {{"QX_STEST_SUCCESS", 0}, {"QX_STEST_FAIL", 1}, LUT_END};

// AVAILABLE ends the rows for both 1 and 2, so LutGetVal refuses it; the full QX_AVAILABLE is
// found by the whole-name pass and gives 1. LutGetCanonicalText returns QX_AVAILABLE for the same
// tail, because it stands above QX_NOT_AVAILABLE.
const LutRow QxFeatureTypeLut[] = {
    {"QX_UNKNOWN", 0}, {"QX_AVAILABLE", 1}, {"QX_NOT_AVAILABLE", 2}, LUT_END};

// Only 1 and 0 have a text. Another nonzero number, such as 2, isn't shown as TRUE but falls back
// to the caller's default text. Input may be written in either letter case.
const LutRow QxBooleanTypeLut[] = {{"TRUE", 1}, {"FALSE", 0}, LUT_END};

// Two spellings share the value 0. LutGetText returns NULL, the upper row, and swapping the rows
// would change that output. Ambiguity is counted in rows and not in values, so the tail LL is
// refused although both rows hold 0; NULL itself is matched whole before tails are tried.
const LutRow QxNullTypeLut[] = {{"NULL", 0}, {"QX_NULL", 0}, LUT_END};

// ---- Options, line states and terminations -----------------------------------------------------

const LutRow QxOptionIdTypeLut[] = {{"QX_DEVICE_OPTION_ID_PULSE", 0},
                                    {"QX_DEVICE_OPTION_ID_PULSE2", 18},
                                    {"QX_DEVICE_OPTION_ID_CRITICAL_FLT", 1},
                                    {"QX_DEVICE_OPTION_ID_RAMP2STBY", 3},
                                    {"QX_DEVICE_OPTION_ID_DEVICE_IO", 15},
                                    {"QX_DEVICE_OPTION_ID_DEV_IO_CFG", 20},
                                    {"QX_DEVICE_OPTION_ID_PARK_MODE", 22},
                                    {"QX_OPTION_ID_PULSE", 36},
                                    {"QX_OPTION_ID_ZERO_CROSS", 2},
                                    {"QX_OPTION_ID_PULSE_MODE", 4},
                                    {"QX_OPTION_ID_TIMESLOT", 5},
                                    {"QX_OPTION_ID_CODEC", 6},
                                    {"QX_OPTION_ID_PCM_HWY", 7},
                                    {"QX_OPTION_ID_LOOPBACK", 8},
                                    {"QX_OPTION_ID_LINE_STATE", 9},
                                    {"QX_OPTION_ID_EVENT_MASK", 10},
                                    {"QX_OPTION_ID_RING_CNTRL", 12},
                                    {"QX_OPTION_ID_DTMF_MODE", 14},
                                    {"QX_OPTION_ID_DTMF_SPEC", 21},
                                    {"QX_OPTION_ID_PCM_TXRX_CNTRL", 17},
                                    {"QX_OPTION_ID_SWITCHER_CTRL", 24},
                                    {"QX_OPTION_ID_LINE_IO_CFG", 19},
                                    {"QX_OPTION_ID_DCFEED_SLOPE", 23},
                                    {"QX_OPTION_ID_DEBUG_SELECT", 37},
                                    {"QX_OPTION_ID_HOOK_DETECT_MODE", 25},
                                    {"QX_OPTION_ID_ABS_GAIN", 38},
                                    {"QX_DEVICE_OPTION_ID_PCM_SIG_CTL", 39},
                                    {"QX_OPTION_ID_LINESTATE_CTL_MODE", 40},
                                    {"QX_OPTION_ID_AUTO_LOOP_COND", 26},
                                    LUT_END};

// The second value is 128 and not 1, so the number can't be used as a plain flag or index. The
// tails NORMAL and PCM each end one row.
const LutRow QxOptionLinestateCtlModeTypeLut[] = {
    {"QX_OPTION_LINESTATE_CTL_NORMAL", 0}, {"QX_OPTION_LINESTATE_CTL_PCM", 128}, LUT_END};

// Just the two ends of the range have names; a value between them, such as 0, gets the default
// text. The comparison is signed and 32 bits wide, so a 16-bit reading must be sign-extended
// first: the bits of -32767 read as unsigned are 32769, which matches nothing.
const LutRow QxOptionAbsGainTypeLut[] = {
    {"QX_OPTION_ABS_GAIN_QUIET", -32767}, {"QX_OPTION_ABS_GAIN_NO_CHANGE", 32767}, LUT_END};

// ONHOOK is enough to select 1 when tails are accepted, since the other row ends in NORMAL.
const LutRow QxOptionHookDetectModeTypeLut[] = {
    {"QX_OPTION_HOOKDET_NORMAL", 0}, {"QX_OPTION_HOOKDET_DISC_IS_ONHOOK", 1}, LUT_END};

// Apart from QX_DBG_ALL the values are single bits from 1 to 65536, listed out of numeric order.
// QX_DBG_ALL is -1, which has every bit set, so it also covers bits that have no row. Setting all
// the named bits gives 131071 instead, and LutGetText finds no row for that or for any other mix
// of flags. The tail TEST is unique and gives 2048, but FUNC ends three rows.
const LutRow QxOptionDebugFlagTypeLut[] = {{"QX_DBG_ERROR", 1},
                                           {"QX_DBG_WARNING", 2},
                                           {"QX_DBG_INFO", 4},
                                           {"QX_DBG_API_FUNC", 8},
                                           {"QX_DBG_API_FUNC_INT", 16},
                                           {"QX_DBG_HAL", 32},
                                           {"QX_DBG_SSL", 64},
                                           {"QX_DBG_EVENT", 128},
                                           {"QX_DBG_ALL", -1},
                                           {"QX_DBG_TEST_FUNC", 4096},
                                           {"QX_DBG_TEST", 2048},
                                           {"QX_DBG_FXO_FUNC", 8192},
                                           {"QX_DBG_HOOK", 256},
                                           {"QX_DBG_SEQUENCER", 16384},
                                           {"QX_DBG_LINE_STATE", 512},
                                           {"QX_DBG_CALIBRATION", 1024},
                                           {"QX_DBG_CID", 32768},
                                           {"QX_DBG_TEST_PCM", 65536},
                                           LUT_END};

// The tails AUTO, HIGH, LOW and BOOST are each unique. LOW is 2 here and 0 in
// QxSetBatteriesTypeLut, so a number from one table must not be named through the other.
const LutRow QxOptionBatTypeLut[] = {{"QX_OPTION_BAT_AUTO", 0},
                                     {"QX_OPTION_BAT_HIGH", 1},
                                     {"QX_OPTION_BAT_LOW", 2},
                                     {"QX_OPTION_BAT_BOOST", 3},
                                     LUT_END};

// Zero turns the loopback off and is still a successful lookup. The other rows number the kinds of
// loopback and aren't bits: 3 is QX_OPTION_LB_CHANNELS and not a mix of 1 and 2.
const LutRow QxOptionLoopbackTypeLut[] = {{"QX_OPTION_LB_OFF", 0},
                                          {"QX_OPTION_LB_TIMESLOT", 1},
                                          {"QX_OPTION_LB_DIGITAL", 2},
                                          {"QX_OPTION_LB_CHANNELS", 3},
                                          LUT_END};

// The rows equal those of QxBooleanTypeLut, but this is a separate array, so a spelling added to
// one isn't accepted by the other.
const LutRow QxOptionSwitcherCntrlTypeLut[] = {{"TRUE", 1}, {"FALSE", 0}, LUT_END};

// ONLY ends two rows and is refused; RX_ONLY gives 1 and TX_ONLY gives 2. The tail ON selects
// QX_OPTION_PCM_ALWAYS_ON, since the ONLY names end in LY.
const LutRow QxOptionPcmTxRxCntrlTypeLut[] = {{"QX_OPTION_PCM_BOTH", 0},
                                              {"QX_OPTION_PCM_RX_ONLY", 1},
                                              {"QX_OPTION_PCM_TX_ONLY", 2},
                                              {"QX_OPTION_PCM_ALWAYS_ON", 3},
                                              LUT_END};

// Short tails collide here: A ends three rows, and RX_B ends the rows for 2 and 5. HWY_A is unique
// and gives 0, because the longer names have RX before their last letter. A_RX_B is likewise
// enough to select 2.
const LutRow QxOptionPcmHwyTypeLut[] = {{"QX_OPTION_HWY_A", 0},
                                        {"QX_OPTION_HWY_B", 1},
                                        {"QX_OPTION_HWY_TX_A_RX_B", 2},
                                        {"QX_OPTION_HWY_TX_B_RX_A", 3},
                                        {"QX_OPTION_HWY_TX_AB_RX_A", 4},
                                        {"QX_OPTION_HWY_TX_AB_RX_B", 5},
                                        LUT_END};

// Each specification name is a unique tail, for example ETSI for 4, while TT ends both the ATT and
// the NTT row.
const LutRow QxOptionDtmfSpecTypeLut[] = {
    {"QX_OPTION_DTMF_SPEC_ATT", 0},  {"QX_OPTION_DTMF_SPEC_NTT", 1},
    {"QX_OPTION_DTMF_SPEC_AUS", 2},  {"QX_OPTION_DTMF_SPEC_BRZL", 3},
    {"QX_OPTION_DTMF_SPEC_ETSI", 4}, LUT_END};

// LAW ends two rows, so ALAW or MLAW has to be written out. LINEAR is 2 here but 1 in TsaCodecLut,
// which keeps LutMap from pairing the two tables, as it joins them by number.
const LutRow QxOptionCodecTypeLut[] = {{"QX_OPTION_ALAW", 0},
                                       {"QX_OPTION_MLAW", 1},
                                       {"QX_OPTION_LINEAR", 2},
                                       {"QX_OPTION_WIDEBAND", 3},
                                       LUT_END};

// ON gives 1, as QX_OPTION_PULSE_DECODE_BRIDGING ends in ING. The tail DECODE_ON also occurs in
// QxOptionDtmfModeControlTypeLut with the same value.
const LutRow QxOptionPulseModeTypeLut[] = {{"QX_OPTION_PULSE_DECODE_OFF", 0},
                                           {"QX_OPTION_PULSE_DECODE_ON", 1},
                                           {"QX_OPTION_PULSE_DECODE_BRIDGING", 2},
                                           LUT_END};

// The values 0 and 1 switch decoding, and 2 is a third choice, so the number isn't a truth value.
const LutRow QxOptionDtmfModeControlTypeLut[] = {{"QX_OPTION_DTMF_DECODE_OFF", 0},
                                                 {"QX_OPTION_DTMF_DECODE_ON", 1},
                                                 {"QX_OPTION_DTMF_GET_STATUS", 2},
                                                 LUT_END};

// The names M4B and B4M differ only in letter order and give 0 and 1, so a slip there selects the
// other row without a message. The off choice is 2 and not 0.
const LutRow QxOptionZeroCrossTypeLut[] = {
    {"QX_OPTION_ZC_M4B", 0}, {"QX_OPTION_ZC_B4M", 1}, {"QX_OPTION_ZC_NONE", 2}, LUT_END};

// Rows aren't in numeric order: the FXO states 25 to 29 stand before 16 to 24, and 11 to 15 have
// no row. TALK and OHT each end a plain and an FXO row, so LutGetVal wants LINE_TALK for 4 or
// FXO_TALK for 28. LutGetCanonicalText resolves TALK to QX_LINE_TALK because the plain row is
// higher up, and moving the FXO rows would change that. The longest text has 22 characters, so
// cells of 26 print in three columns.
const LutRow QxLineStateTypeLut[] = {{"QX_LINE_STANDBY", 0},
                                     {"QX_LINE_TIP_OPEN", 1},
                                     {"QX_LINE_ACTIVE", 2},
                                     {"QX_LINE_ACTIVE_POLREV", 3},
                                     {"QX_LINE_TALK", 4},
                                     {"QX_LINE_TALK_POLREV", 5},
                                     {"QX_LINE_OHT", 6},
                                     {"QX_LINE_OHT_POLREV", 7},
                                     {"QX_LINE_DISCONNECT", 8},
                                     {"QX_LINE_RINGING", 9},
                                     {"QX_LINE_RINGING_POLREV", 10},
                                     {"QX_LINE_FXO_OHT", 25},
                                     {"QX_LINE_FXO_LOOP_OPEN", 26},
                                     {"QX_LINE_FXO_LOOP_CLOSE", 27},
                                     {"QX_LINE_FXO_TALK", 28},
                                     {"QX_LINE_FXO_RING_GND", 29},
                                     {"QX_LINE_STANDBY_POLREV", 16},
                                     {"QX_LINE_PARK", 17},
                                     {"QX_LINE_RING_OPEN", 18},
                                     {"QX_LINE_HOWLER", 19},
                                     {"QX_LINE_HOWLER_PCM", 23},
                                     {"QX_LINE_HOWLER_POLREV", 24},
                                     {"QX_LINE_TESTING", 20},
                                     {"QX_LINE_DISABLED", 21},
                                     {"QX_LINE_NULLFEED", 22},
                                     LUT_END};

// FXS rows use 0 to 17 without 14, the TOVO rows 64 to 70 and the FXO rows 128 to 130; a number
// between these groups has no name. TI ends both QX_TERM_FXS_TI and QX_TERM_FXS_RR_TI, so FXS_TI
// is needed for 11. GENERIC needs its FXS_ or FXO_ in front for the same reason. Adding a row
// whose name ends in an existing one makes tails that used to work ambiguous.
const LutRow QxTermTypeLut[] = {{"QX_TERM_FXS_GENERIC", 0},
                                {"QX_TERM_FXS_ISOLATE", 1},
                                {"QX_TERM_FXS_TITO_TL_R", 2},
                                {"QX_TERM_FXS_CO_TL", 3},
                                {"QX_TERM_FXS_NALT", 4},
                                {"QX_TERM_FXS_MOSK", 5},
                                {"QX_TERM_FXS_RDT", 6},
                                {"QX_TERM_FXS_RR", 7},
                                {"QX_TERM_FXS_RR_TI", 15},
                                {"QX_TERM_FXS_SPLITTER", 8},
                                {"QX_TERM_FXS_TO_TL", 9},
                                {"QX_TERM_FXS_LOW_PWR", 10},
                                {"QX_TERM_FXS_TI", 11},
                                {"QX_TERM_FXO_GENERIC", 128},
                                {"QX_TERM_FXO_DISC", 129},
                                {"QX_TERM_FXS_CUSTOM", 16},
                                {"QX_TERM_FXO_CUSTOM", 130},
                                {"QX_TERM_FXS_ISOLATE_LP", 13},
                                {"QX_TERM_FXS_SPLITTER_LP", 12},
                                {"QX_TERM_FXS_TL_MW", 17},
                                {"QX_TERM_TOVO_RELAY_CAL_CT", 64},
                                {"QX_TERM_TOVO_RELAY_CAL_SPLIT", 65},
                                {"QX_TERM_TOVO_RELAY_CAL_BRIDGED", 66},
                                {"QX_TERM_TOVO_LTAS_CT", 67},
                                {"QX_TERM_TOVO_RELAY_CT", 68},
                                {"QX_TERM_TOVO_RELAY_SPLIT", 69},
                                {"QX_TERM_TOVO_RELAY_BRIDGED", 70},
                                LUT_END};

// ---- Device identity, profiles and start-up ----------------------------------------------------

const LutRow QxDeviceTypeLut[] = {
    {"QX_DEV_ARNO_SERIES", 2},  {"QX_DEV_GANT_SERIES", 3}, {"QX_DEV_GANT2_SERIES", 6},
    {"QX_DEV_TOVO_SERIES", 10}, {"QX_DEV_CALE_SERIES", 4}, {"QX_DEV_ESK_SERIES", 1},
    {"QX_DEV_DORN_SERIES", 8},  {"QX_DEV_BRIX_SERIES", 9}, LUT_END};

// In every row but one the value is built from two numbers of QxDeviceTypeLut, the first name
// times 256 plus the second: GANT_ARNO_SERIES is 3 * 256 + 2 = 770. A single name fills both
// halves, so ARNO_SERIES is 2 * 256 + 2 = 514. GANT2_TOVO_SERIES is the exception, with 10 in both
// halves (2570). LutGetVal finds ARNO_SERIES by its whole name although two longer rows end in it,
// whereas LutGetCanonicalText returns the first row with that ending, GANT_ARNO_SERIES.
const LutRow QxCliDeviceTypeLut[] = {{"GANT_ARNO_SERIES", 770},
                                     {"GANT_CALE_SERIES", 772},
                                     {"GANT2_ARNO_SERIES", 1538},
                                     {"GANT2_BRIX_SERIES", 1545},
                                     {"GANT2_TOVO_SERIES", 2570},
                                     {"ESK_SERIES", 257},
                                     {"ARNO_SERIES", 514},
                                     {"BRIX_SERIES", 2313},
                                     {"CALE_SERIES", 1028},
                                     {"DORN_SERIES", 2056},
                                     LUT_END};

// Value 10 has no row. RING gives 3 without a clash, as QX_PROFILE_RINGCAD ends in CAD, but CAD
// itself ends the rows for 4 and 8.
const LutRow QxProfileTypeLut[] = {
    {"QX_PROFILE_DEVICE", 0},     {"QX_PROFILE_AC", 1},      {"QX_PROFILE_DC", 2},
    {"QX_PROFILE_RING", 3},       {"QX_PROFILE_RINGCAD", 4}, {"QX_PROFILE_TONE", 5},
    {"QX_PROFILE_METER", 6},      {"QX_PROFILE_CID", 7},     {"QX_PROFILE_TONECAD", 8},
    {"QX_PROFILE_FXO_CONFIG", 9}, {"QX_PROFILE_CAL", 11},    LUT_END};

// The numbering is separate from QxProfileTypeLut: 1 is the DC profile here and the AC profile
// there, so LutMap between the two would pair unrelated names. Values go from 0 to 12 and then
// from 252 to 255. A reading from a byte must arrive unsigned, since 255 taken as -1 matches no
// row. CAL gives 12, because the two calibration-data names end in DATA.
const LutRow QxLineforgeProfileTypeLut[] = {{"QX_LNFG_PROFILE_AC", 0},
                                            {"QX_LNFG_PROFILE_DC", 1},
                                            {"QX_LNFG_PROFILE_TONE", 2},
                                            {"QX_LNFG_PROFILE_TONECAD", 3},
                                            {"QX_LNFG_PROFILE_RING", 4},
                                            {"QX_LNFG_PROFILE_CID_TYPE1", 5},
                                            {"QX_LNFG_PROFILE_CID_TYPE2", 6},
                                            {"QX_LNFG_PROFILE_METER", 7},
                                            {"QX_LNFG_PROFILE_RINGCAD", 8},
                                            {"QX_LNFG_PROFILE_TEST_CRITERIA", 9},
                                            {"QX_LNFG_PROFILE_TEST_TOPOLOGY", 10},
                                            {"QX_LNFG_PROFILE_FXS_CTRL", 11},
                                            {"QX_LNFG_PROFILE_CAL", 12},
                                            {"QX_LNFG_PROFILE_CALE_CAL_DATA", 252},
                                            {"QX_LNFG_PROFILE_DORN_CAL_DATA", 253},
                                            {"QX_LNFG_PROFILE_FXO_CONFIG", 254},
                                            {"QX_LNFG_PROFILE_DEVICE", 255},
                                            LUT_END};

// VERIFY ends both rows and is refused. MODE_VERIFY is the shortest way to reach 1 by whole words,
// and NO_VERIFY gives 0.
const LutRow QxBootModeTypeLut[] = {
    {"QX_BOOT_MODE_NO_VERIFY", 0}, {"QX_BOOT_MODE_VERIFY", 1}, LUT_END};

// LAST also ends QX_BOOT_STATE_FIRSTLAST, so 2 needs STATE_LAST. FIRST is unique, as the combined
// name doesn't end in it. The combined state is 3, while FIRST is 0 and LAST is 2, so it is a
// number of its own and not a sum.
const LutRow QxBootStateTypeLut[] = {{"QX_BOOT_STATE_FIRST", 0},
                                     {"QX_BOOT_STATE_CONTINUE", 1},
                                     {"QX_BOOT_STATE_LAST", 2},
                                     {"QX_BOOT_STATE_FIRSTLAST", 3},
                                     LUT_END};

// Since tails are cut at any character, BUSY works as well as NBUSY and gives 1.
const LutRow QxDeviceCalTypeLut[] = {{"QX_DEV_CAL_NOW", 0}, {"QX_DEV_CAL_NBUSY", 1}, LUT_END};

// Here the rows happen to stand in numeric order from 0 to 17, but the lookups still compare
// values row by row and never use them as an index. HOOK ends the rows for 0 and 1, and CONNECT
// those for 14 and 15; INPUT_HOOK and INPUT_CONNECT pick the plain ones.
const LutRow QxInputTypeLut[] = {{"QX_INPUT_HOOK", 0},
                                 {"QX_INPUT_RAW_HOOK", 1},
                                 {"QX_INPUT_GKEY", 2},
                                 {"QX_INPUT_THERM_FLT", 3},
                                 {"QX_INPUT_CLK_FLT", 4},
                                 {"QX_INPUT_AC_FLT", 5},
                                 {"QX_INPUT_DC_FLT", 6},
                                 {"QX_INPUT_BAT1_FLT", 7},
                                 {"QX_INPUT_BAT2_FLT", 8},
                                 {"QX_INPUT_BAT3_FLT", 9},
                                 {"QX_INPUT_RINGING", 10},
                                 {"QX_INPUT_LIU", 11},
                                 {"QX_INPUT_FEED_DIS", 12},
                                 {"QX_INPUT_FEED_EN", 13},
                                 {"QX_INPUT_DISCONNECT", 14},
                                 {"QX_INPUT_CONNECT", 15},
                                 {"QX_INPUT_POLREV", 16},
                                 {"QX_INPUT_RES_LEAK", 17},
                                 LUT_END};

// The last words, such as METER_COUNT or LOOP_RES, are unique tails. An unknown number is reported
// by LutGetText through its return of 0, with the default text stored.
const LutRow QxQueryIdTypeLut[] = {{"QX_QUERY_ID_TEMPERATURE", 0},
                                   {"QX_QUERY_ID_METER_COUNT", 1},
                                   {"QX_QUERY_ID_LOOP_RES", 2},
                                   {"QX_QUERY_ID_SEAL_CUR", 3},
                                   LUT_END};

// ---- Test steps and their settings -------------------------------------------------------------

const LutRow QxTestIdTypeLut[] = {{"QX_TEST_ID_PREPARE", 0},
                                  {"QX_TEST_ID_CONCLUDE", 1},
                                  {"QX_TEST_ID_SET_SENSE_GAIN", 2},
                                  {"QX_TEST_ID_SET_SENSE_GAIN_BRIX", 60},
                                  {"QX_TEST_ID_OPEN_VDC", 3},
                                  {"QX_TEST_ID_OPEN_VAC", 4},
                                  {"QX_TEST_ID_OPEN_VXC", 48},
                                  {"QX_TEST_ID_DIFF_VAC", 5},
                                  {"QX_TEST_ID_DC_RLOOP", 6},
                                  {"QX_TEST_ID_AC_RLOOP", 7},
                                  {"QX_TEST_ID_NULL_IGND", 8},
                                  {"QX_TEST_ID_3ELE_RES", 9},
                                  {"QX_TEST_ID_3ELE_CAP", 10},
                                  {"QX_TEST_ID_3ELE_CAP_HOBAR", 38},
                                  {"QX_TEST_ID_IDC", 11},
                                  {"QX_TEST_ID_IAC", 12},
                                  {"QX_TEST_ID_KEYPAD", 13},
                                  {"QX_TEST_ID_NOISE", 14},
                                  {"QX_TEST_ID_SNR_QDIST", 15},
                                  {"QX_TEST_ID_ARB_1TONE", 16},
                                  {"QX_TEST_ID_TONE_GEN", 17},
                                  {"QX_TEST_ID_DIALTONE", 18},
                                  {"QX_TEST_ID_HYBRID_LOSS", 19},
                                  {"QX_TEST_ID_ALT_REN", 20},
                                  {"QX_TEST_ID_HOOK_STATUS", 21},
                                  {"QX_TEST_ID_3ELE_RES_LG", 37},
                                  {"QX_TEST_ID_3ELE_RES_HG", 36},
                                  {"QX_TEST_ID_MSOCKET_TYPE2", 39},
                                  {"QX_TEST_ID_LINE_IMPD", 43},
                                  {"QX_TEST_ID_RING_TRIP", 44},
                                  {"QX_TEST_ID_LOOP_DETECT", 45},
                                  {"QX_TEST_ID_CALIBRATE", 46},
                                  {"QX_TEST_ID_LOOP_CONDITIONS", 41},
                                  {"QX_TEST_ID_LOOPBACK", 42},
                                  {"QX_TEST_ID_GR909_HEMF", 49},
                                  {"QX_TEST_ID_GR909_EMF", 50},
                                  {"QX_TEST_ID_GR909_RES_FLT", 51},
                                  {"QX_TEST_ID_GR909_OFF_HOOK", 52},
                                  {"QX_TEST_ID_GR909_RINGERS", 53},
                                  {"QX_TEST_ID_GR909_ALL", 54},
                                  {"QX_TEST_ID_DELAY", 55},
                                  {"QX_TEST_ID_RAMP_INIT", 56},
                                  {"QX_TEST_ID_RAMP", 57},
                                  {"QX_TEST_ID_AC_RLOOP_PHASE", 23},
                                  {"QX_TEST_ID_SET_BATTERIES", 24},
                                  {"QX_TEST_ID_MONITOR_IV", 25},
                                  {"QX_TEST_ID_UNBAL_TONE", 26},
                                  {"QX_TEST_ID_3ELE_RES_VMID", 27},
                                  {"QX_TEST_ID_AC_TRANS", 28},
                                  {"QX_TEST_ID_PCM_COLLECT", 22},
                                  {"QX_TEST_ID_FLT_DSCRM", 58},
                                  {"QX_TEST_ID_GEN_TEST", 29},
                                  {"QX_TEST_ID_SLOPE_REN", 30},
                                  LUT_END};

// Numbering starts at 1, so 0 has no name. HIGH_GAIN ends four rows and LOW_GAIN two;
// MEAS_LOW_GAIN gives 1, because the longer name has VAB_ before LOW. QX_TEST_MEAS_SKIP sits among
// the gains with its own number, 4.
const LutRow QxTestGenGainTypeLut[] = {
    {"QX_TEST_MEAS_LOW_GAIN", 1},       {"QX_TEST_MEAS_NORM_GAIN", 2},
    {"QX_TEST_MEAS_HIGH_GAIN", 3},      {"QX_TEST_MEAS_SKIP", 4},
    {"QX_TEST_MEAS_IMT_NORM_GAIN", 5},  {"QX_TEST_MEAS_IMT_HIGH_GAIN", 6},
    {"QX_TEST_MEAS_VAB_LOW_GAIN", 7},   {"QX_TEST_MEAS_VAB_NORM_GAIN", 8},
    {"QX_TEST_MEAS_VAB_HIGH_GAIN", 9},  {"QX_TEST_MEAS_ILG_NORM_GAIN", 10},
    {"QX_TEST_MEAS_ILG_HIGH_GAIN", 11}, LUT_END};

// The letters A and B work as tails and give 1 and 2. In QxTestGenDriveTypeLut the same letters
// give 2 and 3, so the table must match the setting being read.
const LutRow QxTestGenSignalTypeLut[] = {{"QX_TEST_SIGNAL_A", 1},
                                         {"QX_TEST_SIGNAL_B", 2},
                                         {"QX_TEST_SIGNAL_CM", 3},
                                         {"QX_TEST_SIGNAL_DIFF", 4},
                                         LUT_END};

// Driving nothing is 1 and not 0, and 0 has no row. A zeroed setting therefore shows the caller's
// default text and not QX_TEST_DRIVE_NONE.
const LutRow QxTestGenDriveTypeLut[] = {{"QX_TEST_DRIVE_NONE", 1},
                                        {"QX_TEST_DRIVE_A", 2},
                                        {"QX_TEST_DRIVE_B", 3},
                                        {"QX_TEST_DRIVE_BOTH", 4},
                                        LUT_END};

// The prefix QX_TEST_TYPE_ is shared with QxMonitorIvTestTypeLut, but the numbers aren't: 1 is the
// average here and the AC measurement there.
const LutRow QxTestMathTypeLut[] = {{"QX_TEST_TYPE_AVG", 1},
                                    {"QX_TEST_TYPE_RMS", 2},
                                    {"QX_TEST_TYPE_DFT", 3},
                                    {"QX_TEST_TYPE_RAW", 4},
                                    LUT_END};

// NONE is 3 here and 0 in QxTestFilterTypeLut. Both tables accept the tail NONE, so a wrong table
// gives a wrong number without a message.
const LutRow QxTestGenFilterTypeLut[] = {
    {"QX_TEST_FILTER_LPF", 1}, {"QX_TEST_FILTER_HPF", 2}, {"QX_TEST_FILTER_NONE", 3}, LUT_END};

// The speeds are 1 to 3. Zero is unnamed, which lets LutGetText tell an unset value from the
// lowest speed.
const LutRow QxTestDcbwSpeedTypeLut[] = {
    {"QX_TEST_SPEED_LOW", 1}, {"QX_TEST_SPEED_MED", 2}, {"QX_TEST_SPEED_HIGH", 3}, LUT_END};

// The names share the prefix QX_TEST_MEAS_ with QxTestGenGainTypeLut but are numbered from 0: 2 is
// VAB here and the normal gain there. VB is a unique tail, as VAB ends in AB.
const LutRow QxMonitorIvTestMeasurementTypeLut[] = {
    {"QX_TEST_MEAS_VA", 0},  {"QX_TEST_MEAS_VB", 1},  {"QX_TEST_MEAS_VAB", 2},
    {"QX_TEST_MEAS_IMT", 3}, {"QX_TEST_MEAS_ILG", 4}, LUT_END};

// DC is 0 and AC is 1, so a lookup of DC succeeds with a zero value; only the return of LutGetVal
// tells it from a failure.
const LutRow QxMonitorIvTestTypeLut[] = {{"QX_TEST_TYPE_DC", 0}, {"QX_TEST_TYPE_AC", 1}, LUT_END};

// A tail may cut into a number: 3KHZ gives 1 as expected, but 5KHZ also ends a single row and
// selects QX_FILTER_15KHZ. The tail D is accepted for 5, since no other name here ends in that
// letter.
const LutRow QxTestFilterTypeLut[] = {
    {"QX_FILTER_NONE", 0},   {"QX_FILTER_3KHZ", 1}, {"QX_FILTER_CMSG", 2},  {"QX_FILTER_15KHZ", 3},
    {"QX_FILTER_3_4KHZ", 4}, {"QX_FILTER_D", 5},    {"QX_FILTER_PSOPH", 6}, LUT_END};

// RING ends the rows for 0 and 2 and is refused; TEST_RING gives 0. TIP is unique and gives 1,
// because the combined name ends in RING.
const LutRow QxTestTipSelectTypeLut[] = {
    {"QX_TEST_RING", 0}, {"QX_TEST_TIP", 1}, {"QX_TEST_TIP_RING", 2}, LUT_END};

// The combined choice is 2 and not a sum of bits, as DTMF is already 0 and PULSE 1.
const LutRow QxKeyTestTypeLut[] = {
    {"QX_KEY_TEST_DTMF", 0}, {"QX_KEY_TEST_PULSE", 1}, {"QX_KEY_TEST_BOTH", 2}, LUT_END};

// PULSE is 2 here and 1 in QxKeyTestTypeLut: the requested kind and the reported result are
// numbered apart. DET ends two rows and has to be written DTMF_DET or THRESH_DET.
const LutRow QxKeyTestResultTypeLut[] = {{"QX_KT_DTMF_DET", 0},
                                         {"QX_KT_DTMF_MES", 1},
                                         {"QX_KT_PULSE", 2},
                                         {"QX_KT_THRESH_DET", 3},
                                         LUT_END};

// Values begin at 1, so a zeroed field has no name. CODEC and ANALOG are unique tails.
const LutRow QxLoopbackTestTypeLut[] = {
    {"QX_LOOPBACK_TEST_CODEC", 1}, {"QX_LOOPBACK_TEST_ANALOG", 2}, LUT_END};

// Values 2 and 3 have no row. The short names recur in QxLoopCondSelectTypeLut with other numbers:
// RLOOP is 4 here and 1 there, and IMT is 6 here and 4 there.
const LutRow QxLoopCondTestTypeLut[] = {
    {"QX_LOOP_COND_TEST_VSAB", 1}, {"QX_LOOP_COND_TEST_RLOOP", 4},  {"QX_LOOP_COND_TEST_ILG", 5},
    {"QX_LOOP_COND_TEST_IMT", 6},  {"QX_LOOP_COND_TEST_BAT1", 7},   {"QX_LOOP_COND_TEST_BAT2", 8},
    {"QX_LOOP_COND_TEST_BAT3", 9}, {"QX_LOOP_COND_TEST_METER", 10}, LUT_END};

// These are single bits with 0 for nothing selected. A mix such as RLOOP with ILG is 1 + 2 = 3 and
// has no row, so a caller that wants to print it has to look up each bit by itself.
const LutRow QxLoopCondSelectTypeLut[] = {{"QX_LOOP_COND_NONE", 0}, {"QX_LOOP_COND_RLOOP", 1},
                                          {"QX_LOOP_COND_ILG", 2},  {"QX_LOOP_COND_IMT", 4},
                                          {"QX_LOOP_COND_VSAB", 8}, LUT_END};

// BFILTER ends the first three rows, so the plain one needs CAL_BFILTER to give 1. COEFF likewise
// ends two rows, told apart by the GET_ or APPLY_ before SYSTEM_COEFF.
const LutRow QxCalTypeLut[] = {
    {"QX_CAL_BFILTER", 1},          {"QX_CAL_APPLY_BFILTER", 2},      {"QX_CAL_MEASURE_BFILTER", 3},
    {"QX_CAL_GET_SYSTEM_COEFF", 4}, {"QX_CAL_APPLY_SYSTEM_COEFF", 5}, LUT_END};

// Values 1 to 3 and 5 to 7 form pairs four apart: 1 and 5 are the low and high differential
// settings, 2 and 6 the same reference to tip and to ring, and 3 and 7 likewise. TIP_RING, TIP_GND
// and RING_GND each end more than one row, so a tail has to reach back to the part that differs.
const LutRow QxCalRelayControlTypeLut[] = {{"QX_CAL_RELAY_OPEN", 0},
                                           {"QX_CAL_RELAY_R_DIFF_LOW_TIP_RING", 1},
                                           {"QX_CAL_RELAY_R_CM_REF_TIP_GND", 2},
                                           {"QX_CAL_RELAY_V_CAL_REF_TIP_GND", 3},
                                           {"QX_CAL_RELAY_SHORT_TIP_RING", 4},
                                           {"QX_CAL_RELAY_R_DIFF_HIGH_TIP_RING", 5},
                                           {"QX_CAL_RELAY_R_CM_REF_RING_GND", 6},
                                           {"QX_CAL_RELAY_V_CAL_REF_RING_GND", 7},
                                           LUT_END};

// Rows are listed writes first, but the numbers go by target: page write and read are 0 and 1,
// mailbox write and read 2 and 3. Bit 0 thus marks a read and bit 1 the mailbox. WR and RD each
// end two rows.
const LutRow QxLowLevelCmdTypeLut[] = {{"QX_LOWLEV_PAGE_WR", 0},
                                       {"QX_LOWLEV_MBOX_WR", 2},
                                       {"QX_LOWLEV_PAGE_RD", 1},
                                       {"QX_LOWLEV_MBOX_RD", 3},
                                       LUT_END};

// DIS gives 0 and EN gives 1. The same tails give the same numbers in QxBatteryModeTypeLut.
const LutRow QxBFilterModeTypeLut[] = {{"QX_BFILT_DIS", 0}, {"QX_BFILT_EN", 1}, LUT_END};

// ---- Batteries, feed, gains and relays ---------------------------------------------------------

const LutRow QxBatteryModeTypeLut[] = {{"QX_BATT_MODE_DIS", 0}, {"QX_BATT_MODE_EN", 1}, LUT_END};

// The digit at the end of a name equals its value, so 1, 2 or 3 typed alone is accepted as a tail.
// Typing 0 isn't, because that row is called QX_BATTERY_UNDEFINED.
const LutRow QxBatteryTypeLut[] = {{"QX_BATTERY_UNDEFINED", 0},
                                   {"QX_BATTERY_1", 1},
                                   {"QX_BATTERY_2", 2},
                                   {"QX_BATTERY_3", 3},
                                   LUT_END};

// LOW is 0 and HIGH is 1, the reverse of QxSenseGainTypeLut, although both tables accept the same
// two tails.
const LutRow QxSetBatteriesTypeLut[] = {{"QX_BS_LOW", 0}, {"QX_BS_HIGH", 1}, LUT_END};

// Zero has its own name, so a region that was never filled in still prints as QX_DF_UNDEFINED. REG
// ends the other three rows and is ambiguous.
const LutRow QxDcFeedRegionTypeLut[] = {{"QX_DF_UNDEFINED", 0},
                                        {"QX_DF_ANTI_SAT_REG", 1},
                                        {"QX_DF_CNST_CUR_REG", 2},
                                        {"QX_DF_RES_FEED_REG", 3},
                                        LUT_END};

// HIGH is 0 and LOW is 1, so a larger number doesn't mean more gain.
const LutRow QxSenseGainTypeLut[] = {{"QX_SENSE_GAIN_HIGH", 0}, {"QX_SENSE_GAIN_LOW", 1}, LUT_END};

// Values step by 16, so the row position isn't the value. Letter case is ignored, which makes
// 0DB_GAIN as good as 0dB_GAIN; it is unique, because the other gain name ends in 8dB_GAIN. GAIN
// alone ends two rows.
const LutRow QxBrixSenseGainTypeLut[] = {{"QXBRIX_SENSE_GAIN_0dB_GAIN", 0},
                                         {"QXBRIX_SENSE_GAIN_28dB_GAIN", 16},
                                         {"QXBRIX_SENSE_GAIN_10dB_LOSS", 32},
                                         LUT_END};

// TEST ends four rows, and RELAY_TEST picks 5. RINGING is unique and gives 4, since the two longer
// ringing names go on after it. QX_RELAY_NORMAL is 0, so success must be read from the return.
const LutRow QxRelayControlTypeLut[] = {
    {"QX_RELAY_NORMAL", 0},        {"QX_RELAY_RESET", 1},
    {"QX_RELAY_TESTOUT", 2},       {"QX_RELAY_TALK", 3},
    {"QX_RELAY_RINGING", 4},       {"QX_RELAY_TEST", 5},
    {"QX_RELAY_BRIDGED_TEST", 6},  {"QX_RELAY_SPLIT_TEST", 7},
    {"QX_RELAY_DISCONNECT", 8},    {"QX_RELAY_RINGING_NOLOAD", 9},
    {"QX_RELAY_RINGING_TEST", 10}, {"QX_RELAY_LAMP_ON", 11},
    {"QX_RELAY_IDLE", 12},         LUT_END};

// ---- Digits and signals ------------------------------------------------------------------------

const LutRow QxDigitTypeInputLut[] = {{"0", 10},
                                      {"1", 1},
                                      {"2", 2},
                                      {"3", 3},
                                      {"4", 4},
                                      {"5", 5},
                                      {"6", 6},
                                      {"7", 7},
                                      {"8", 8},
                                      {"9", 9},
                                      {"QX_DIG_ASTER", 11},
                                      {"QX_DIG_POUND", 12},
                                      {"QX_DIG_ZERO", 10},
                                      {"QX_DIG_1", 1},
                                      {"QX_DIG_2", 2},
                                      {"QX_DIG_3", 3},
                                      {"QX_DIG_4", 4},
                                      {"QX_DIG_5", 5},
                                      {"QX_DIG_6", 6},
                                      {"QX_DIG_7", 7},
                                      {"QX_DIG_8", 8},
                                      {"QX_DIG_9", 9},
                                      {"QX_DIG_10", 10},
                                      {"QX_DIG_11", 11},
                                      {"QX_DIG_12", 12},
                                      {"QX_DIG_13", 13},
                                      {"QX_DIG_14", 14},
                                      {"QX_DIG_15", 15},
                                      {"QX_DIG_A", 13},
                                      {"QX_DIG_B", 14},
                                      {"QX_DIG_C", 15},
                                      {"QX_DIG_D", 0},
                                      {"QX_DIG_NONE", 255},
                                      LUT_END};

// The digit 0 has the value 10, and the value 0 has no row. Consequently the input 10 is refused,
// as no text here ends in it, while the number 10 prints as 0. The single digits stand above 11 to
// 15, so LutGetCanonicalText turns 5 into 5 and not into 15.
const LutRow QxDigitTypePulseShortLut[] = {
    {"1", 1},   {"2", 2},   {"3", 3},   {"4", 4},        {"5", 5},   {"6", 6},
    {"7", 7},   {"8", 8},   {"9", 9},   {"0", 10},       {"11", 11}, {"12", 12},
    {"13", 13}, {"14", 14}, {"15", 15}, {"(none)", 255}, LUT_END};

// The values are those of QxDigitTypePulseShortLut, so LutMap converts between the two: 0 in the
// short table is 10, which is QX_DIG_ZERO here. Each name also occurs in QxDigitTypeInputLut with
// the same value, so a printed digit can be read back there. A value changed in one table has to
// be changed in all of them.
const LutRow QxDigitTypePulseLut[] = {{"QX_DIG_1", 1},
                                      {"QX_DIG_2", 2},
                                      {"QX_DIG_3", 3},
                                      {"QX_DIG_4", 4},
                                      {"QX_DIG_5", 5},
                                      {"QX_DIG_6", 6},
                                      {"QX_DIG_7", 7},
                                      {"QX_DIG_8", 8},
                                      {"QX_DIG_9", 9},
                                      {"QX_DIG_ZERO", 10},
                                      {"QX_DIG_11", 11},
                                      {"QX_DIG_12", 12},
                                      {"QX_DIG_13", 13},
                                      {"QX_DIG_14", 14},
                                      {"QX_DIG_15", 15},
                                      {"QX_DIG_NONE", 255},
                                      LUT_END};

// D has the value 0, so zero is a real digit here, and no digit at all is 255. A to C follow on
// from the pound sign as 13 to 15. The single letter D is found by the whole-name pass before
// QX_DIG_POUND, which also ends in D, can make it ambiguous.
const LutRow QxDigitTypeDtmfShortLut[] = {{"1", 1},
                                          {"2", 2},
                                          {"3", 3},
                                          {"4", 4},
                                          {"5", 5},
                                          {"6", 6},
                                          {"7", 7},
                                          {"8", 8},
                                          {"9", 9},
                                          {"0", 10},
                                          {"QX_DIG_ASTER", 11},
                                          {"QX_DIG_POUND", 12},
                                          {"A", 13},
                                          {"B", 14},
                                          {"C", 15},
                                          {"D", 0},
                                          {"(none)", 255},
                                          LUT_END};

// Make rows are the break rows plus 16: digit 1 is 1 on break and 17 on make, ZERO is 10 and 26,
// and D is 0 and 16. A row is a single text including the comma, so the digit alone, such as
// QX_DIG_1, ends no row and is refused. LutGetText needs the number with its make bit still in
// place, because clearing it first would name the break row. The row for 255 carries no make or
// break part.
const LutRow QxDigitTypeDtmfLut[] = {{"QX_DIG_1,QX_DIG_SENSE_MAKE", 17},
                                     {"QX_DIG_2,QX_DIG_SENSE_MAKE", 18},
                                     {"QX_DIG_3,QX_DIG_SENSE_MAKE", 19},
                                     {"QX_DIG_4,QX_DIG_SENSE_MAKE", 20},
                                     {"QX_DIG_5,QX_DIG_SENSE_MAKE", 21},
                                     {"QX_DIG_6,QX_DIG_SENSE_MAKE", 22},
                                     {"QX_DIG_7,QX_DIG_SENSE_MAKE", 23},
                                     {"QX_DIG_8,QX_DIG_SENSE_MAKE", 24},
                                     {"QX_DIG_9,QX_DIG_SENSE_MAKE", 25},
                                     {"QX_DIG_ZERO,QX_DIG_SENSE_MAKE", 26},
                                     {"QX_DIG_ASTER,QX_DIG_SENSE_MAKE", 27},
                                     {"QX_DIG_POUND,QX_DIG_SENSE_MAKE", 28},
                                     {"QX_DIG_A,QX_DIG_SENSE_MAKE", 29},
                                     {"QX_DIG_B,QX_DIG_SENSE_MAKE", 30},
                                     {"QX_DIG_C,QX_DIG_SENSE_MAKE", 31},
                                     {"QX_DIG_D,QX_DIG_SENSE_MAKE", 16},
                                     {"QX_DIG_1,QX_DIG_SENSE_BREAK", 1},
                                     {"QX_DIG_2,QX_DIG_SENSE_BREAK", 2},
                                     {"QX_DIG_3,QX_DIG_SENSE_BREAK", 3},
                                     {"QX_DIG_4,QX_DIG_SENSE_BREAK", 4},
                                     {"QX_DIG_5,QX_DIG_SENSE_BREAK", 5},
                                     {"QX_DIG_6,QX_DIG_SENSE_BREAK", 6},
                                     {"QX_DIG_7,QX_DIG_SENSE_BREAK", 7},
                                     {"QX_DIG_8,QX_DIG_SENSE_BREAK", 8},
                                     {"QX_DIG_9,QX_DIG_SENSE_BREAK", 9},
                                     {"QX_DIG_ZERO,QX_DIG_SENSE_BREAK", 10},
                                     {"QX_DIG_ASTER,QX_DIG_SENSE_BREAK", 11},
                                     {"QX_DIG_POUND,QX_DIG_SENSE_BREAK", 12},
                                     {"QX_DIG_A,QX_DIG_SENSE_BREAK", 13},
                                     {"QX_DIG_B,QX_DIG_SENSE_BREAK", 14},
                                     {"QX_DIG_C,QX_DIG_SENSE_BREAK", 15},
                                     {"QX_DIG_D,QX_DIG_SENSE_BREAK", 0},
                                     {"QX_DIG_NONE", 255},
                                     LUT_END};

// PULSE ends three rows and DIGIT two, so a tail has to include the word before: POLREV_PULSE
// gives 5, DTMF_DIGIT gives 1.
const LutRow QxSendSignalTypeLut[] = {{"QX_SENDSIG_MSG_WAIT_PULSE", 0},
                                      {"QX_SENDSIG_DTMF_DIGIT", 1},
                                      {"QX_SENDSIG_PULSE_DIGIT", 2},
                                      {"QX_SENDSIG_HOOK_FLASH", 3},
                                      {"QX_SENDSIG_FWD_DISCONNECT", 4},
                                      {"QX_SENDSIG_POLREV_PULSE", 5},
                                      {"QX_SENDSIG_MOMENTARY_LOOP_OPEN", 6},
                                      {"QX_SENDSIG_TIP_OPEN_PULSE", 7},
                                      LUT_END};

// The numbers differ from QxSendSignalTypeLut: DTMF is 0 here and 1 there, and the hook flash is 2
// here and 3 there. PULSE is unique in this table, unlike in that one.
const LutRow QxDigitGenerationTypeLut[] = {{"QX_DIGIT_GENERATION_DTMF", 0},
                                           {"QX_DIGIT_GENERATION_DIAL_PULSE", 1},
                                           {"QX_DIGIT_GENERATION_DIAL_HOOK_FLASH", 2},
                                           LUT_END};

// ---- Timers, directions and device input/output ------------------------------------------------

const LutRow QxGenTimerCtrlTypeLut[] = {
    {"QX_GEN_TIMER_START", 0}, {"QX_GEN_TIMER_CANCEL", 1}, LUT_END};

// Start is 0 and stop is 1, so the number must not be read as a running flag.
const LutRow QxFreeRunModeTypeLut[] = {{"QX_FREE_RUN_START", 0}, {"QX_FREE_RUN_STOP", 1}, LUT_END};

// The upper row holds 1 and the lower one 0; the lookups don't mind, but a listing prints US
// before DS.
const LutRow QxDirectionTypeLut[] = {{"QX_DIRECTION_US", 1}, {"QX_DIRECTION_DS", 0}, LUT_END};

// PIN ends both rows, so a tail needs at least the word before it: DRIVEN_PIN gives 0 and OPEN_PIN
// gives 1.
const LutRow QxDeviceOutputPinTypeLut[] = {
    {"QX_OUTPUT_DRIVEN_PIN", 0}, {"QX_OUTPUT_OPEN_PIN", 1}, LUT_END};

// The text INPUT_PIN gives 0 and OUTPUT_PIN gives 1. The two share the ending PUT_PIN, and a tail
// that short is refused.
const LutRow QxDeviceIoDirectionTypeLut[] = {
    {"QX_IO_INPUT_PIN", 0}, {"QX_IO_OUTPUT_PIN", 1}, LUT_END};

// Write is 0 and read is 1. The numbers agree with QxDeviceIoAccessTypeLut, so the two tables can
// be joined by value.
const LutRow QxIoDirectionTypeLut[] = {{"QX_IO_WRITE", 0}, {"QX_IO_READ", 1}, LUT_END};

// LutMap from QxIoDirectionTypeLut works here: QX_IO_READ gives 1, which this table names
// QX_DEVICE_IO_READ. Renumbering one of the tables alone would silently turn reads into writes in
// that mapping.
const LutRow QxDeviceIoAccessTypeLut[] = {
    {"QX_DEVICE_IO_WRITE", 0}, {"QX_DEVICE_IO_READ", 1}, LUT_END};

// ---- Line-test keywords ------------------------------------------------------------------------

const LutRow LtestDefaultLut[] = {{"DEFAULT", 1}, {"dflt", 1}, LUT_END};

// A constant name and a short keyword share the value 1, and LutGetText returns the upper one.
// Zero has no row, so the keyword being absent can't be looked up by number.
const LutRow LtestOpenLut[] = {{"QXTL_OPEN_CIRCUIT", 1}, {"open", 1}, LUT_END};

// As with the open-circuit keyword, both spellings are read as 1 and the long one is written back,
// because it stands first.
const LutRow LtestNotMeasLut[] = {{"QXTL_VOLTAGE_NOT_MEASURED", 1}, {"notmeas", 1}, LUT_END};

// With a single row there is nothing to be ambiguous with, so when tails are accepted even the
// last letter selects it. LutGetText knows only the value 1.
const LutRow LtestFaultLut[] = {{"fault", 1}, LUT_END};

// Both keywords end in z, and one more letter, lz or hz, tells them apart.
const LutRow LtestGainModeLut[] = {{"normalz", 0}, {"highz", 1}, LUT_END};

// The text frgnvi also ends nofrgnvi, and it is accepted as 1 only because whole names are tried
// before tails. A shortened form such as vi ends both rows and is refused.
const LutRow LtestFrgnViLut[] = {{"nofrgnvi", 0}, {"frgnvi", 1}, LUT_END};

// The keyword acc is 1 and fast is 0, so the order of the rows is the reverse of their values.
const LutRow LtestUseFrgnDcLut[] = {{"acc", 1}, {"fast", 0}, LUT_END};

// A full calibration is 0, so a zeroed setting names that mode and not an absent one.
const LutRow LtestCalModeLut[] = {{"full", 0}, {"emi", 1}, LUT_END};

// External is 1 here. LtestInternalRingingLut uses the opposite sense, with int as 1 and ext as 0,
// so a value mustn't be carried from one to the other.
const LutRow LtestCalExternalLut[] = {{"internal", 0}, {"external", 1}, LUT_END};

// The value answers whether ringing is internal: int is 1 and ext is 0. The longer words internal
// and external are refused here, because a name can't be longer than the row it ends.
const LutRow LtestInternalRingingLut[] = {{"int", 1}, {"ext", 0}, LUT_END};

// The numbers follow the row order, 0 for self and 1 for inward, and 0 is a valid choice.
const LutRow LtestInwardDialLut[] = {{"self", 0}, {"inward", 1}, LUT_END};

// Two pairs of spellings map to the same two values. LutGetText writes back override and
// no_override, as those rows come first, and true and false serve as input only. The keyword
// override is taken whole, so no_override ending in it does no harm.
const LutRow LtestOverrideOffhookLut[] = {
    {"override", 1}, {"no_override", 0}, {"true", 1}, {"false", 0}, LUT_END};

// Apply is 1 and reset is 0; as 0 is a valid action, a caller has to check the return before
// acting on the number.
const LutRow LtestApplyResetLut[] = {{"apply", 1}, {"reset", 0}, LUT_END};

// ---- Module-ID values --------------------------------------------------------------------------

const LutRow MidBusLut[] = {{"SM", 1}, {"DIN", 2}, {"SYS", 4}, LUT_END};

// A card row holds its number plus one: QBP_LC1 is 2 and QBP_LC9 is 10, because 0 is the connector
// and 1 is QBP_MB. The digit in the name is therefore never the value to store.
const LutRow MidLocationLut[] = {{"CONNECTOR", 0}, {"QBP_MB", 1},  {"QBP_LC1", 2},  {"QBP_LC2", 3},
                                 {"QBP_LC3", 4},   {"QBP_LC4", 5}, {"QBP_LC5", 6},  {"QBP_LC6", 7},
                                 {"QBP_LC7", 8},   {"QBP_LC8", 9}, {"QBP_LC9", 10}, LUT_END};

// Both values are above 127. A byte has to be passed on as unsigned, because 128 read as a signed
// byte becomes -128 and finds no row.
const LutRow MidFormatLut[] = {{"STANDARD", 128}, {"BRIX", 129}, LUT_END};

// Many names match QxCliDeviceTypeLut but their numbers don't: ARNO_SERIES is 2 here and 514
// there. LutMap joins by number and can't bridge them, so a conversion has to take the text from
// one table and look it up in the other. That fails for names present in just one, such as
// GANT_CONDUCTOR. CONDUCTOR ends two rows and needs its prefix.
const LutRow MidDeviceLut[] = {{"ARNO_SERIES", 2},
                               {"GANT_ARNO_SERIES", 9},
                               {"GANT_CALE_SERIES", 10},
                               {"GANT_CONDUCTOR", 7},
                               {"GANT2_ARNO_SERIES", 14},
                               {"GANT2_BRIX_SERIES", 16},
                               {"GANT2_CALE_SERIES", 15},
                               {"GANT2_CONDUCTOR", 13},
                               {"CALE_SERIES", 4},
                               {"ESK_SERIES", 1},
                               {"DORN_SERIES", 5},
                               {"BRIX_SERIES", 17},
                               LUT_END};

// All fifteen names also stand in HalInterfaceLut, mostly under other numbers: MPI_3WIRE is 1 here
// and 0 there, and MPI_4WIRE the reverse. SPI16_4WIRE is 8 in both, so one matching number proves
// nothing. Convert by text and not by value.
const LutRow MidIfaceLut[] = {
    {"MPI_3WIRE", 1},   {"MPI_4WIRE", 0},        {"SPI8_3WIRE", 11},  {"SPI8_3WIRE_CFM", 12},
    {"SPI8_4WIRE", 3},  {"SPI8_4WIRE_CFM", 9},   {"SPI16_3WIRE", 13}, {"SPI16_3WIRE_CFM", 14},
    {"SPI16_4WIRE", 8}, {"SPI16_4WIRE_CFM", 10}, {"GPI8_SEP", 4},     {"GPI16_SEP", 5},
    {"GPI8_COMB", 6},   {"GPI16_COMB", 7},       {"QSI_4WIRE", 15},   LUT_END};

// The values fill 17 to 34 and don't meet the 1 to 3 of MidFxoTermLut, so LutConcat can join both
// tables with each number still naming one row. The destination then needs 18 + 3 + 1 = 22 rows,
// the last for the closing row. The numbers differ from QxTermTypeLut, but a name may serve there
// as a tail: FXS_NALT is 18 here and gives 4 there.
const LutRow MidFxsTermLut[] = {{"FXS_GENERIC", 17},
                                {"FXS_NALT", 18},
                                {"FXS_MOSK", 19},
                                {"FXS_TO_TL", 20},
                                {"FXS_ISOLATE", 21},
                                {"FXS_TITO_TL_R", 22},
                                {"FXS_CUSTOM", 23},
                                {"FXS_CO_TL", 24},
                                {"FXS_RR", 25},
                                {"FXS_LOW_PWR", 26},
                                {"FXS_TI", 27},
                                {"FXS_ISOLATE_LP", 30},
                                {"FXS_SPLITTER_LP", 29},
                                {"FXS_SPLITTER", 28},
                                {"FXS_RDT", 31},
                                {"FXS_LCAS", 32},
                                {"FXS_RR_TI", 33},
                                {"FXS_TL_MW", 34},
                                LUT_END};

// As with the FXS names, these texts work as tails in QxTermTypeLut: FXO_DISC is 2 here and gives
// 129 there. The values stay below the first FXS value, 17.
const LutRow MidFxoTermLut[] = {{"FXO_GENERIC", 1}, {"FXO_DISC", 2}, {"FXO_CUSTOM", 3}, LUT_END};

// ---- Timeslot and highway values ---------------------------------------------------------------

const LutRow TsaCfgHwyLut[] = {{"DIN", 48}, {"SM", 52}, {"HOST", 56}, {"T1E1", 44}, LUT_END};

// The same four rows as TsaCfgHwyLut under a second exported name. They are two arrays, so a
// change to one doesn't reach the other.
const LutRow TsaCfgHwy[] = {{"DIN", 48}, {"SM", 52}, {"HOST", 56}, {"T1E1", 44}, LUT_END};

// Value 4 has no row here, while TsaFromHwyLut names it NULL; a destination of NULL is therefore
// refused. The highways numbered here are split into A and B for DIN and SM, so the plain DIN of
// TsaCfgHwyLut isn't accepted.
const LutRow TsaToHwyLut[] = {{"DINA", 0}, {"DINB", 1}, {"SMA", 5},    {"SMB", 6},
                              {"HOST", 2}, {"T1E1", 3}, {"HWYCAP", 7}, LUT_END};

// The rows of TsaToHwyLut plus NULL for 4, which closes the gap, so LutGetText can name every
// value from 0 to 7. The shared rows have to keep the same numbers in both tables.
const LutRow TsaFromHwyLut[] = {{"DINA", 0}, {"DINB", 1},   {"SMA", 5},  {"SMB", 6}, {"HOST", 2},
                                {"T1E1", 3}, {"HWYCAP", 7}, {"NULL", 4}, LUT_END};

// Each text is its value in decimal, in three runs that halve from row to row: 8192000 down to
// 64000, 6176000 to 1544000 and 6144000 to 1536000. The match is on text and not on the number, so
// a leading zero or a separator makes the input fail. Tails apply to digits too: 96000 ends only
// 4096000 and selects it when the caller names the item, while 4000 ends several rows and is
// refused.
const LutRow TsaPclkLut[] = {{"8192000", 8192000}, {"4096000", 4096000}, {"2048000", 2048000},
                             {"1024000", 1024000}, {"512000", 512000},   {"256000", 256000},
                             {"128000", 128000},   {"64000", 64000},     {"6176000", 6176000},
                             {"3088000", 3088000}, {"1544000", 1544000}, {"6144000", 6144000},
                             {"3072000", 3072000}, {"1536000", 1536000}, LUT_END};

// LINEAR is found whole and gives 1; WIDEBAND ends two rows and is refused. Compression is one
// value here, where QxOptionCodecTypeLut has separate rows for ALAW and MLAW.
const LutRow TsaCodecLut[] = {
    {"COMPRESSED", 0}, {"LINEAR", 1}, {"COMPRESSED_WIDEBAND", 2}, {"LINEAR_WIDEBAND", 3}, LUT_END};

// Static is 0, so a zeroed setting reads as STATIC.
const LutRow TsaAllocationLut[] = {{"STATIC", 0}, {"DYNAMIC", 1}, LUT_END};

// A separate array with the rows of QxBooleanTypeLut. Just 0 and 1 can be turned into text.
const LutRow TsaBooleanTypeLut[] = {{"TRUE", 1}, {"FALSE", 0}, LUT_END};

// ---- Host interface values ---------------------------------------------------------------------

const LutRow HalInterfaceLut[] = {{"MPI_3WIRE", 0},
                                  {"MPI_4WIRE", 1},
                                  {"SPI8_3WIRE", 2},
                                  {"SPI8_3WIRE_CFM", 3},
                                  {"SPI8_4WIRE", 4},
                                  {"SPI8_4WIRE_CFM", 5},
                                  {"SPI16_3WIRE", 6},
                                  {"SPI16_3WIRE_CFM", 7},
                                  {"SPI16_4WIRE", 8},
                                  {"SPI16_4WIRE_CFM", 9},
                                  {"GPI8_SEP", 10},
                                  {"GPI16_SEP", 11},
                                  {"GPI8_COMB", 12},
                                  {"GPI16_COMB", 13},
                                  {"QSI_4WIRE", 14},
                                  {"I2C", 15},
                                  {"QMPI8_S1_4WIRE", 17},
                                  {"QMPI8_S2_4WIRE", 18},
                                  {"QMPI16_S1_4WIRE", 20},
                                  {"QMPI16_S2_4WIRE", 21},
                                  {"QMPI8_S1_3WIRE", 23},
                                  {"QMPI8_S2_3WIRE", 24},
                                  {"QMPI16_S1_3WIRE", 26},
                                  {"QMPI16_S2_3WIRE", 27},
                                  LUT_END};

// The read mode is 65535, all sixteen bits set. A 16-bit field must be widened without its sign,
// since -1 isn't equal to 65535 in the 32-bit comparison.
const LutRow HalQmpiModeLut[] = {
    {"QMODE_BASIC", 0}, {"QMODE_BURST", 1}, {"QMODE_READ", 65535}, LUT_END};

// The digit in the name is the value, so 3 typed alone is taken as the tail of CS3. Where the
// caller gives no item description the full CS3 is needed.
const LutRow HalChipSelectLut[] = {{"CS0", 0}, {"CS1", 1}, {"CS2", 2}, {"CS3", 3}, {"CS4", 4},
                                   {"CS5", 5}, {"CS6", 6}, {"CS7", 7}, LUT_END};

// The value is the width divided by eight, less one: I2C_24b is 24 / 8 - 1 = 2. The width has to
// be looked up through the text and not stored as it stands.
const LutRow HalI2cModeLut[] = {
    {"I2C_8b", 0}, {"I2C_16b", 1}, {"I2C_24b", 2}, {"I2C_32b", 3}, LUT_END};

// DIN and SM also appear in MidBusLut and TsaCfgHwyLut, each time with other numbers: DIN is 0
// here, 2 in the first and 48 in the second.
const LutRow HalConnectorLut[] = {{"DIN", 0}, {"SM", 1}, LUT_END};

// ---- Manufacturing-test values -----------------------------------------------------------------

const LutRow CxfabStatusTypeLut[] = {{"CXFAB_STATUS_SUCCESS", 0},
                                     {"CXFAB_STATUS_INVALID_DEVICE", 1},
                                     {"CXFAB_STATUS_CLOCK_FAIL", 2},
                                     {"CXFAB_STATUS_INVALID_PROFILE", 3},
                                     LUT_END};

// The numbers agree with QxTermTypeLut wherever both have a row, so LutMap can translate:
// CXFAB_TERM_FXS_RR gives 7 and then QX_TERM_FXS_RR. Value 14, CXFAB_TERM_FXS_LCAS, has no partner
// there; LutMap then returns 0 and stores the item description in place of a name. Renumbering a
// row here would break that pairing without a compile error.
const LutRow CxfabTermTypeLut[] = {{"CXFAB_TERM_FXS_GENERIC", 0},
                                   {"CXFAB_TERM_FXS_ISOLATE", 1},
                                   {"CXFAB_TERM_FXS_TITO_TL_R", 2},
                                   {"CXFAB_TERM_FXS_CO_TL", 3},
                                   {"CXFAB_TERM_FXS_NALT", 4},
                                   {"CXFAB_TERM_FXS_MOSK", 5},
                                   {"CXFAB_TERM_FXS_RDT", 6},
                                   {"CXFAB_TERM_FXS_RR", 7},
                                   {"CXFAB_TERM_FXS_SPLITTER", 8},
                                   {"CXFAB_TERM_FXS_TO_TL", 9},
                                   {"CXFAB_TERM_FXS_LOW_PWR", 10},
                                   {"CXFAB_TERM_FXS_TI", 11},
                                   {"CXFAB_TERM_FXS_SPLITTER_LP", 12},
                                   {"CXFAB_TERM_FXS_ISOLATE_LP", 13},
                                   {"CXFAB_TERM_FXS_LCAS", 14},
                                   {"CXFAB_TERM_FXS_RR_TI", 15},
                                   LUT_END};

// Zero means no measurement was made, which keeps an untouched result apart from a failed one.
// Pass is 1 and fail is 2, so the number isn't a truth value.
const LutRow CxfabResultFlagTypeLut[] = {
    {"CXFAB_RESULT_NOT_MEASURED", 0}, {"CXFAB_RESULT_PASS", 1}, {"CXFAB_RESULT_FAIL", 2}, LUT_END};

// DETECTED ends the rows for both 1 and 2 and is refused; POWER_DETECTED gives 2. FAIL is 3 here
// and 2 in CxfabResultFlagTypeLut.
const LutRow CxfabLowPowerDetectionTypeLut[] = {{"CXFAB_LOW_POWER_UNDETERMINED", 0},
                                                {"CXFAB_LOW_POWER_NOT_DETECTED", 1},
                                                {"CXFAB_LOW_POWER_DETECTED", 2},
                                                {"CXFAB_LOW_POWER_FAIL", 3},
                                                LUT_END};

// The same two rows as the other truth tables in a separate array, so numbers can be passed
// between them unchanged.
const LutRow CxfabBooleanTypeLut[] = {{"TRUE", 1}, {"FALSE", 0}, LUT_END};

// Unlike QxNullTypeLut this accepts just one spelling: QX_NULL is longer than the only text and so
// can't be its tail.
const LutRow CxfabNullTypeLut[] = {{"NULL", 0}, LUT_END};

}  // extern "C"
