// The device API header: one layout on both targets and in C and C++, and
// the values the programs exchange with the device.
#include <devctl/devctl.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "header_c.h"

namespace {

// Checks the device API header against a C compiler's view and against literal numbers. CxxLayout
// gives the C++ half of the layout comparison and devctl_c_layout the C half; the two are matched
// by position alone, so an entry added or moved in one list must change the same way in the other.
// The remaining tests stand on their own and pin event byte offsets, record sizes and constants,
// because two compilers could agree on a layout that still differs from the expected one.
std::vector<uint32_t> CxxLayout() {
    // sizeof and offsetof give size_t, which braces accept as uint32_t only because each value is
    // a constant that fits; an entry computed at run time would not compile.
    return {
        sizeof(QxEvent),
        offsetof(QxEvent, status),
        offsetof(QxEvent, channelId),
        offsetof(QxEvent, deviceId),
        offsetof(QxEvent, eventCategory),
        offsetof(QxEvent, eventId),
        offsetof(QxEvent, parmHandle),
        offsetof(QxEvent, eventData),
        offsetof(QxEvent, hasResults),
        offsetof(QxEvent, lineId),
        sizeof(QxDeviceContext),
        sizeof(QxDeviceObject),
        sizeof(QxLineContext),
        sizeof(QxLineObject),
        sizeof(QxDeviceInfo),
        offsetof(QxDeviceInfo, deviceId),
        offsetof(QxDeviceInfo, deviceType),
        sizeof(QxLineInfo),
        offsetof(QxLineInfo, pLineCtx),
        offsetof(QxLineInfo, termType),
        sizeof(KWrapLineIdInfo),
        sizeof(KWrapDevLineSummary),
        sizeof(QxOptionLineStateType),
        sizeof(QxOptionEventMaskType),
        sizeof(QxLoopCondResults),
    };
}

TEST(DevctlHeader, CAndCxxAgreeOnEveryRecord) {
    // Room for 64 entries, of which 25 are used. The C side cannot see this limit, so the array
    // must grow before the list outgrows it.
    uint32_t c[64] = {};
    unsigned n = devctl_c_layout(c);
    std::vector<uint32_t> cxx = CxxLayout();
    // This has to be an ASSERT: with lists of different length the loop would run past the end of
    // cxx or compare unrelated entries.
    ASSERT_EQ(n, cxx.size());
    for (unsigned i = 0; i < n; ++i) {
        // The index identifies the record field by its place in the list: entry 0 is the size of
        // QxEvent, entry 3 the offset of its deviceId.
        EXPECT_EQ(c[i], cxx[i]) << "entry " << i;
    }
}

TEST(DevctlHeader, EventBytesLieAtTheirFixedOffsets) {
    // Written through the fields, read back as raw little-endian bytes: the
    // record is exchanged whole, so the bytes are what counts.
    QxEvent ev{};
    // The values encode positions. From deviceId on, each byte equals its own offset: 0x0D0C puts
    // 0x0C at 12 and 0x0D at 13. The bytes of status and channelId hold their offset plus one, so
    // byte 0 is not zero either. A moved field or a swapped byte order therefore shows up as a
    // wrong number.
    ev.status = 0x04030201u;
    ev.channelId = 0x05;
    ev.deviceId = 0x0D0C;
    ev.eventCategory = 0x17161514u;
    ev.eventId = 0x1918;
    ev.parmHandle = 0x1B1A;
    ev.eventData = 0x1D1C;
    ev.hasResults = 0x1E;
    ev.lineId = 0x2120;
    const auto *b = reinterpret_cast<const uint8_t *>(&ev);
    const struct {
        // For the two 32-bit fields the first and last byte are enough to fix place and byte
        // order: status is looked at in bytes 0 and 3, eventCategory in 20 and 23.
        unsigned off;
        uint8_t val;
    } bytes[] = {
        {0, 0x01},  {3, 0x04},  {4, 0x05},  {12, 0x0C}, {13, 0x0D}, {20, 0x14},
        {23, 0x17}, {24, 0x18}, {25, 0x19}, {26, 0x1A}, {27, 0x1B}, {28, 0x1C},
        {29, 0x1D}, {30, 0x1E}, {32, 0x20}, {33, 0x21},
    };
    for (const auto &x : bytes) {
        EXPECT_EQ(b[x.off], x.val) << "offset " << x.off;
    }
    // Every byte not named above is reserved and stays zero.
    const unsigned reserved[] = {5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 31, 34, 35};
    // The highest offset read is 35, so the record must be at least 36 bytes long for this loop to
    // stay inside ev.
    for (unsigned off : reserved) {
        EXPECT_EQ(b[off], 0) << "offset " << off;
    }
}

TEST(DevctlHeader, ContextsHaveTheBoardSizesOn32BitTargets) {
    // The figures below hold for 4-byte pointers. GTEST_SKIP returns from the test, so a 64-bit
    // build reports it as skipped instead of failing on sizes that were never meant for it; the
    // comparison between C and C++ still runs there.
    if (sizeof(void *) != 4) {
        GTEST_SKIP() << "board sizes apply to the 32-bit target";
    }
    EXPECT_EQ(sizeof(QxDeviceContext), 768u);
    EXPECT_EQ(sizeof(QxDeviceObject), 12u);
    EXPECT_EQ(sizeof(QxLineContext), 8u);
    EXPECT_EQ(sizeof(QxLineObject), 12u);
    EXPECT_EQ(sizeof(QxDeviceInfo), 12u);
    EXPECT_EQ(sizeof(QxLineInfo), 12u);
}

TEST(DevctlHeader, EngineOptionsAndMaskWords) {
    EXPECT_EQ(QX_OPTION_ID_LINE_STATE, 9);
    EXPECT_EQ(QX_OPTION_ID_EVENT_MASK, 10);
    // Unlike the context sizes, these two are checked whatever the pointer width, so neither
    // record may come to depend on it.
    EXPECT_EQ(sizeof(QxOptionLineStateType), 8u);
    // Seven 2-byte mask words, for categories 0 to 6, take 14 of these 16 bytes. Word 6 starts at
    // byte 12 only if the words begin at offset 0.
    EXPECT_EQ(sizeof(QxOptionEventMaskType), 16u);
    // The mask words follow the category numbers.
    EXPECT_EQ(offsetof(QxOptionEventMaskType, category) + 2 * QX_EVCAT_PACKET, 12u);
    // Ties the count to the last category: one added after QX_EVCAT_PACKET would make the count 8
    // against 7 and fail here.
    EXPECT_EQ(QX_NUM_EVCAT, QX_EVCAT_PACKET + 1);
}

// Spot checks across the value groups: first, last and irregular entries,
// where a transcription slip would hide.
TEST(DevctlHeader, ValuesOfTheDeviceApi) {
    // Numbers are unique only within their group: 21 is both QX_STATUS_INPUT_PARAM_OOR and
    // QX_TEST_STATUS_ABORTED, and the bit 0x4 serves several event ids. Some entries run against
    // their names, such as BAT1 as 2 and BAT2 as 1, or the digit zero as 10, and must not be
    // tidied up.
    const struct {
        // Signed, since the table holds negative values such as -32767 and -1.
        long got;
        long want;
        const char *name;
    } v[] = {
        {QX_EVCAT_FAULT, 0, "QX_EVCAT_FAULT"},
        {QX_EVCAT_PACKET, 6, "QX_EVCAT_PACKET"},
        {QX_LINE_EVID_THERM_FLT, 0x4, "QX_LINE_EVID_THERM_FLT"},
        {QX_LINE_EVID_SYNC_FLT, 0x20, "QX_LINE_EVID_SYNC_FLT"},
        {QX_DEV_EVID_SYSTEM_FLT, 0x8000, "QX_DEV_EVID_SYSTEM_FLT"},
        {QX_DEV_EVID_TS_ROLLOVER, 0x200, "QX_DEV_EVID_TS_ROLLOVER"},
        {QX_LINE_EVID_LLCMD_TX_CMP, 0x2, "QX_LINE_EVID_LLCMD_TX_CMP"},
        {QX_LINE_EVID_LLCMD_RX_CMP, 0x4, "QX_LINE_EVID_LLCMD_RX_CMP"},
        {QX_LINE_EVID_RD_OPTION, 0x10, "QX_LINE_EVID_RD_OPTION"},
        {QX_LINE_EVID_RD_LOOP, 0x20, "QX_LINE_EVID_RD_LOOP"},
        {QX_LINE_EVID_TEST_CMP, 0x1, "QX_LINE_EVID_TEST_CMP"},
        {QX_LINE_EVID_DTONE_DET, 0x4, "QX_LINE_EVID_DTONE_DET"},
        {QX_LINE_EVID_ABORT, 0x40, "QX_LINE_EVID_ABORT"},
        {QX_LINE_EVID_GEN_TIMER, 0x100, "QX_LINE_EVID_GEN_TIMER"},
        {QX_LINE_EVID_PNOH, 0x400, "QX_LINE_EVID_PNOH"},
        {QX_LINE_EVID_RD_PKT_STATS, 0x10, "QX_LINE_EVID_RD_PKT_STATS"},
        {QX_BAT_FLT_BAT1, 2, "QX_BAT_FLT_BAT1"},
        {QX_BAT_FLT_BAT2, 1, "QX_BAT_FLT_BAT2"},
        {QX_STATUS_SUCCESS, 0, "QX_STATUS_SUCCESS"},
        {QX_STATUS_MAILBOX_BUSY, 4, "QX_STATUS_MAILBOX_BUSY"},
        {QX_STATUS_CUSTOM_TERM_NOT_CFG, 17, "QX_STATUS_CUSTOM_TERM_NOT_CFG"},
        {QX_STATUS_INPUT_PARAM_OOR, 21, "QX_STATUS_INPUT_PARAM_OOR"},
        {QX_TEST_STATUS_ABORTED, 21, "QX_TEST_STATUS_ABORTED"},
        {QX_TEST_STATUS_VTIPBIAS_OOR, 25, "QX_TEST_STATUS_VTIPBIAS_OOR"},
        {QX_TEST_STATUS_BUF_OVERFLOW, 32, "QX_TEST_STATUS_BUF_OVERFLOW"},
        {QX_GEN_TIMER_STATUS_CANCELED, 1, "QX_GEN_TIMER_STATUS_CANCELED"},
        {QX_GEN_TIMER_STATUS_UNKNOWN, 3, "QX_GEN_TIMER_STATUS_UNKNOWN"},
        {QX_OPTION_ID_TIMESLOT, 5, "QX_OPTION_ID_TIMESLOT"},
        {QX_OPTION_ID_AUTO_LOOP_COND, 26, "QX_OPTION_ID_AUTO_LOOP_COND"},
        {QX_DEVICE_OPTION_ID_PCM_SIG_CTL, 39, "QX_DEVICE_OPTION_ID_PCM_SIG_CTL"},
        {QX_OPTION_ABS_GAIN_QUIET, -32767, "QX_OPTION_ABS_GAIN_QUIET"},
        {QX_DBG_ALL, -1, "QX_DBG_ALL"},
        {QX_OPTION_BAT_HIGH, 1, "QX_OPTION_BAT_HIGH"},
        {QX_LINE_DISCONNECT, 8, "QX_LINE_DISCONNECT"},
        {QX_LINE_STANDBY_POLREV, 16, "QX_LINE_STANDBY_POLREV"},
        {QX_LINE_NULLFEED, 22, "QX_LINE_NULLFEED"},
        {QX_TERM_FXS_GENERIC, 0, "QX_TERM_FXS_GENERIC"},
        {QX_TERM_FXS_RR_TI, 15, "QX_TERM_FXS_RR_TI"},
        {QX_TERM_TOVO_RELAY_BRIDGED, 70, "QX_TERM_TOVO_RELAY_BRIDGED"},
        {QX_TERM_FXO_CUSTOM, 130, "QX_TERM_FXO_CUSTOM"},
        {QX_DEV_ARNO_SERIES, 2, "QX_DEV_ARNO_SERIES"},
        {QX_DEV_GANT2_SERIES, 6, "QX_DEV_GANT2_SERIES"},
        {QX_DEV_BRIX_SERIES, 9, "QX_DEV_BRIX_SERIES"},
        {QX_DEV_TOVO_SERIES, 10, "QX_DEV_TOVO_SERIES"},
        {QX_LNFG_PROFILE_DEVICE, 255, "QX_LNFG_PROFILE_DEVICE"},
        {QX_INPUT_RAW_HOOK, 1, "QX_INPUT_RAW_HOOK"},
        {QX_TEST_ID_PREPARE, 0, "QX_TEST_ID_PREPARE"},
        {QX_TEST_ID_CONCLUDE, 1, "QX_TEST_ID_CONCLUDE"},
        {QX_TEST_ID_SET_SENSE_GAIN_BRIX, 60, "QX_TEST_ID_SET_SENSE_GAIN_BRIX"},
        {QX_TEST_ID_GEN_TEST, 29, "QX_TEST_ID_GEN_TEST"},
        {QX_TEST_ID_SLOPE_REN, 30, "QX_TEST_ID_SLOPE_REN"},
        {QX_TEST_ID_FLT_DSCRM, 58, "QX_TEST_ID_FLT_DSCRM"},
        {QX_TEST_MEAS_ILG_HIGH_GAIN, 11, "QX_TEST_MEAS_ILG_HIGH_GAIN"},
        {QX_LOOP_COND_TEST_METER, 10, "QX_LOOP_COND_TEST_METER"},
        {QX_CAL_RELAY_V_CAL_REF_RING_GND, 7, "QX_CAL_RELAY_V_CAL_REF_RING_GND"},
        {QX_LOWLEV_PAGE_WR, 0, "QX_LOWLEV_PAGE_WR"},
        {QX_LOWLEV_PAGE_RD, 1, "QX_LOWLEV_PAGE_RD"},
        {QX_LOWLEV_MBOX_WR, 2, "QX_LOWLEV_MBOX_WR"},
        {QX_LOWLEV_MBOX_RD, 3, "QX_LOWLEV_MBOX_RD"},
        {QX_BATT_MODE_EN, 1, "QX_BATT_MODE_EN"},
        {QXBRIX_SENSE_GAIN_28dB_GAIN, 16, "QXBRIX_SENSE_GAIN_28dB_GAIN"},
        {QXBRIX_SENSE_GAIN_10dB_LOSS, 32, "QXBRIX_SENSE_GAIN_10dB_LOSS"},
        {QX_RELAY_TEST, 5, "QX_RELAY_TEST"},
        {QX_RELAY_IDLE, 12, "QX_RELAY_IDLE"},
        {QX_DIG_ZERO, 10, "QX_DIG_ZERO"},
        {QX_DIG_D, 0, "QX_DIG_D"},
        {QX_DIG_NONE, 255, "QX_DIG_NONE"},
        {QX_GEN_TIMER_START, 0, "QX_GEN_TIMER_START"},
        {QX_GEN_TIMER_CANCEL, 1, "QX_GEN_TIMER_CANCEL"},
        {QX_DIRECTION_US, 1, "QX_DIRECTION_US"},
        {QX_DEVICE_IO_READ, 1, "QX_DEVICE_IO_READ"},
    };
    for (const auto &x : v) {
        // EXPECT lets the loop go on, so one run lists every constant that differs; the name is
        // needed because the expression text is the same for each row.
        EXPECT_EQ(x.got, x.want) << x.name;
    }
}

}  // namespace
