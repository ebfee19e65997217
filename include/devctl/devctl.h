/*
 * devctl: the device API of the board's voice devices, as this system uses it.
 *
 * The library behind this header is an outside component of the board. The
 * records and calls below are the ones the line-test libraries, programs and
 * tools use; everything is plain C with fixed-width fields so that C and C++
 * callers share one layout.
 *
 * Opening a line, in order (nothing is ever closed; the process's exit ends
 * the contexts):
 *   KWrapGetLineIdInfo(extension, &info)    0 found, 3 unknown extension,
 *                                           other: driver not reachable
 *   KWrapOpenDevice(info.deviceId, info.deviceType, bufferBytes, 0,
 *                   &devCtx, &devObj)        0 on success
 *   KWrapOpenLine(info.termType, info.channelId, extension,
 *                 &lineCtx, &lineObj, &devCtx)  0 on success
 *
 * Events: KWrapGetEventBlocking() stores the next event of the given device
 * contexts. An event whose hasResults is set must be followed by
 * QxGetResults() or QxClearResults() before the next wait.
 *
 * Requests answered by one event echo the caller's u16 handle in the event's
 * parmHandle:
 *   QxTestLine       QX_EVCAT_TEST / QX_LINE_EVID_TEST_CMP; result data:
 *                    u32 step, u32 QX_TEST_STATUS_ value, then the step's
 *                    own result bytes (little-endian)
 *   QxGetOption      QX_EVCAT_RESPONSE / QX_LINE_EVID_RD_OPTION; eventData is
 *                    the option ID, result data the option's value
 *   QxGetLoopCond    QX_EVCAT_RESPONSE / QX_LINE_EVID_RD_LOOP; result data:
 *                    QxLoopCondResults (host-order u32 words)
 *   QxLowLevelCmd16  QX_EVCAT_RESPONSE / QX_LINE_EVID_LLCMD_TX_CMP for the
 *                    write types, QX_LINE_EVID_LLCMD_RX_CMP with the words
 *                    read for the read types; every word read is big-endian
 *                    (high byte first)
 *   QxGenTimerCtrl   QX_EVCAT_PROCESS / QX_LINE_EVID_GEN_TIMER; eventData is
 *                    a QX_GEN_TIMER_STATUS_ value; durations in milliseconds
 * Every other call is synchronous and returns QX_STATUS_SUCCESS (0),
 * QX_STATUS_MAILBOX_BUSY (4) or another QX_STATUS_ failure.
 */
#ifndef DEVCTL_DEVCTL_H
#define DEVCTL_DEVCTL_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
#define DEVCTL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define DEVCTL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* True on the board's 32-bit target, where the caller-owned contexts have
   the sizes the programs were laid out for. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define DEVCTL_PTR32 1
#else
#define DEVCTL_PTR32 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Value types                                                              */
/* ------------------------------------------------------------------------ */

typedef uint32_t QxStatusType;        /* QX_STATUS_ values */
typedef uint32_t QxTestStatusType;    /* QX_TEST_STATUS_ values */
typedef uint32_t QxEventCategoryType; /* QX_EVCAT_ values */
typedef uint32_t QxOptionIdType;      /* QX_OPTION_ID_ / QX_DEVICE_OPTION_ID_ values */
typedef uint32_t QxTermType;          /* QX_TERM_ values */
typedef uint32_t QxDeviceType;        /* QX_DEV_ values */
typedef uint32_t QxLineStateType;     /* QX_LINE_ line states */
typedef uint32_t QxRelayStateType;    /* QX_RELAY_ values */
typedef uint32_t QxTestIdType;        /* QX_TEST_ID_ values */
typedef uint8_t QxProfileDataType;    /* one byte of a device profile */

/* ------------------------------------------------------------------------ */
/* Values                                                                   */
/* ------------------------------------------------------------------------ */

/* The category field of a device event. */
enum {
    QX_EVCAT_FAULT = 0,
    QX_EVCAT_SIGNALING = 1,
    QX_EVCAT_RESPONSE = 2,
    QX_EVCAT_TEST = 3,
    QX_EVCAT_PROCESS = 4,
    QX_EVCAT_FXO = 5,
    QX_EVCAT_PACKET = 6,
};

/* Event IDs of the fault category, one bit each. */
enum {
    QX_DEV_EVID_BAT_FLT = 0x1,
    QX_DEV_EVID_CLK_FLT = 0x2,
    QX_LINE_EVID_THERM_FLT = 0x4,
    QX_LINE_EVID_DC_FLT = 0x8,
    QX_LINE_EVID_AC_FLT = 0x10,
    QX_LINE_EVID_SYNC_FLT = 0x20,
    QX_LINE_EVID_RES_LEAK_FLT = 0x40,
    QX_LINE_EVID_SEAL_CUR_FLT = 0x80,
    QX_DEV_EVID_WDT_FLT = 0x2000,
    QX_DEV_EVID_EVQ_OFL_FLT = 0x4000,
    QX_DEV_EVID_SYSTEM_FLT = 0x8000,
};

/* Event IDs of the signalling category, one bit each. */
enum {
    QX_LINE_EVID_HOOK_OFF = 0x1,
    QX_LINE_EVID_HOOK_ON = 0x2,
    QX_LINE_EVID_GKEY_DET = 0x4,
    QX_LINE_EVID_GKEY_REL = 0x8,
    QX_LINE_EVID_FLASH = 0x10,
    QX_LINE_EVID_STARTPULSE = 0x20,
    QX_LINE_EVID_DTMF_DIG = 0x40,
    QX_LINE_EVID_PULSE_DIG = 0x80,
    QX_LINE_EVID_MTONE = 0x100,
    QX_DEV_EVID_TS_ROLLOVER = 0x200,
    QX_LINE_EVID_US_TONE_DETECT = 0x400,
    QX_LINE_EVID_DS_TONE_DETECT = 0x800,
    QX_DEV_EVID_SEQUENCER = 0x1000,
    QX_LINE_EVID_BREAK_MAX = 0x2000,
    QX_LINE_EVID_EXTD_FLASH = 0x4000,
    QX_LINE_EVID_HOOK_PREQUAL = 0x8000,
};

/* Event IDs of the response category, one bit each. */
enum {
    QX_DEV_EVID_BOOT_CMP = 0x1,
    QX_LINE_EVID_LLCMD_TX_CMP = 0x2,
    QX_LINE_EVID_LLCMD_RX_CMP = 0x4,
    QX_DEV_EVID_DNSTR_MBOX = 0x8,
    QX_LINE_EVID_RD_OPTION = 0x10,
    QX_LINE_EVID_RD_LOOP = 0x20,
    QX_EVID_CAL_CMP = 0x40,
    QX_EVID_CAL_BUSY = 0x80,
    QX_LINE_EVID_GAIN_CMP = 0x100,
    QX_LINE_EVID_QUERY_CMP = 0x200,
    QX_DEV_EVID_DEV_INIT_CMP = 0x400,
    QX_LINE_EVID_LINE_INIT_CMP = 0x800,
    QX_DEV_EVID_IO_ACCESS_CMP = 0x1000,
    QX_LINE_EVID_LINE_IO_RD_CMP = 0x2000,
    QX_LINE_EVID_LINE_IO_WR_CMP = 0x4000,
    QX_LINE_EVID_PELK_INIT_CMP = 0x8000,
};

/* Event IDs of the test category, one bit each. */
enum {
    QX_LINE_EVID_TEST_CMP = 0x1,
    QX_LINE_EVID_DTONE_DET = 0x4,
    QX_LINE_EVID_DTONE_LOSS = 0x8,
    QX_DEV_EVID_STEST_CMP = 0x10,
    QX_DEV_EVID_CHKSUM = 0x20,
    QX_LINE_EVID_ABORT = 0x40,
};

/* Event IDs of the process category, one bit each. */
enum {
    QX_LINE_EVID_MTR_CMP = 0x1,
    QX_LINE_EVID_MTR_ABORT = 0x2,
    QX_LINE_EVID_CID_DATA = 0x4,
    QX_LINE_EVID_RING_CAD = 0x8,
    QX_LINE_EVID_SIGNAL_CMP = 0x10,
    QX_LINE_EVID_MTR_CAD = 0x20,
    QX_LINE_EVID_TONE_CAD = 0x40,
    QX_LINE_EVID_MTR_ROLLOVER = 0x80,
    QX_LINE_EVID_GEN_TIMER = 0x100,
    QX_LINE_EVID_USER = 0x200,
    QX_LINE_EVID_AUTO_LOOP_COND = 0x400,
};

/* Event IDs of the FXO category, one bit each. */
enum {
    QX_LINE_EVID_RING_ON = 0x1,
    QX_LINE_EVID_RING_OFF = 0x2,
    QX_LINE_EVID_LIU = 0x4,
    QX_LINE_EVID_LNIU = 0x8,
    QX_LINE_EVID_FEED_DIS = 0x10,
    QX_LINE_EVID_FEED_EN = 0x20,
    QX_LINE_EVID_DISCONNECT = 0x40,
    QX_LINE_EVID_RECONNECT = 0x80,
    QX_LINE_EVID_POLREV = 0x100,
    QX_LINE_EVID_POH = 0x200,
    QX_LINE_EVID_PNOH = 0x400,
};

/* Event IDs of the packet category, one bit each. */
enum {
    QX_LINE_EVID_US_PKT_RDY = 0x1,
    QX_LINE_EVID_NEED_DS_PKT = 0x2,
    QX_LINE_EVID_PKT_ERROR = 0x4,
    QX_LINE_EVID_PKT_LOST = 0x8,
    QX_LINE_EVID_RD_PKT_STATS = 0x10,
};

/* Event data of a battery-fault event: one bit per faulty battery. */
enum {
    QX_BAT_FLT_NONE = 0,
    QX_BAT_FLT_BAT1 = 2,
    QX_BAT_FLT_BAT2 = 1,
    QX_BAT_FLT_BAT3 = 4,
};

/* Event data of the caller-ID data event. */
enum {
    QX_CID_DATA_NEED_MORE_DATA = 0,
    QX_CID_DATA_TX_DONE = 1,
};

/* Event data of the ringing-cadence event. */
enum {
    QX_RING_CAD_BREAK = 0,
    QX_RING_CAD_MAKE = 1,
    QX_RING_CAD_DONE = 2,
};

/* Status codes returned by the device-API functions (16 is not used). */
enum {
    QX_STATUS_SUCCESS = 0,
    QX_STATUS_FAILURE = 1,
    QX_STATUS_FUNC_NOT_SUPPORTED = 2,
    QX_STATUS_INVALID_ARG = 3,
    QX_STATUS_MAILBOX_BUSY = 4,
    QX_STATUS_ERR_VTD_CODE = 5,
    QX_STATUS_OPTION_NOT_SUPPORTED = 6,
    QX_STATUS_ERR_VERIFY = 7,
    QX_STATUS_DEVICE_BUSY = 8,
    QX_STATUS_MAILBOX_EMPTY = 9,
    QX_STATUS_ERR_MAILBOX_DATA = 10,
    QX_STATUS_ERR_HBI = 11,
    QX_STATUS_ERR_IMAGE = 12,
    QX_STATUS_IN_CRTCL_SECTN = 13,
    QX_STATUS_DEV_NOT_INITIALIZED = 14,
    QX_STATUS_ERR_PROFILE = 15,
    QX_STATUS_CUSTOM_TERM_NOT_CFG = 17,
    QX_STATUS_DEDICATED_PINS = 18,
    QX_STATUS_INVALID_LINE = 19,
    QX_STATUS_LINE_NOT_CONFIG = 20,
    QX_STATUS_INPUT_PARAM_OOR = 21,
};

/* Status of a device test step, reported with the step's completion event
   (24 is not used). */
enum {
    QX_TEST_STATUS_SUCCESS = 0,
    QX_TEST_STATUS_LINE_NOT_READY = 1,
    QX_TEST_STATUS_RESOURCE_NA = 2,
    QX_TEST_STATUS_TESTING = 3,
    QX_TEST_STATUS_VOUT_OOR = 4,
    QX_TEST_STATUS_VAB_OOR = 5,
    QX_TEST_STATUS_ILG_OOR = 6,
    QX_TEST_STATUS_VCM_OOR = 7,
    QX_TEST_STATUS_IAHL_OOR = 8,
    QX_TEST_STATUS_IBHL_OOR = 9,
    QX_TEST_STATUS_IAHH_OOR = 10,
    QX_TEST_STATUS_IBHH_OOR = 11,
    QX_TEST_STATUS_VABHL_OOR = 12,
    QX_TEST_STATUS_IALL_OOR = 13,
    QX_TEST_STATUS_IBLL_OOR = 14,
    QX_TEST_STATUS_IA_OOR = 15,
    QX_TEST_STATUS_IB_OOR = 16,
    QX_TEST_STATUS_IMT_OOR = 17,
    QX_TEST_STATUS_IMT_DC_OOR = 18,
    QX_TEST_STATUS_15KHZ_ERROR = 19,
    QX_TEST_STATUS_TIMEOUT = 20,
    QX_TEST_STATUS_ABORTED = 21,
    QX_TEST_STATUS_INTERNAL_ERROR = 22,
    QX_TEST_STATUS_NO_CONVERGENCE = 23,
    QX_TEST_STATUS_VTIPBIAS_OOR = 25,
    QX_TEST_STATUS_VRINGBIAS_OOR = 26,
    QX_TEST_STATUS_VMID_OOR = 27,
    QX_TEST_STATUS_GAIN_OOR = 28,
    QX_TEST_STATUS_VA_OOR = 29,
    QX_TEST_STATUS_VB_OOR = 30,
    QX_TEST_STATUS_IMTOFFSET_OOR = 31,
    QX_TEST_STATUS_BUF_OVERFLOW = 32,
};

/* Completion status of a general-purpose timer. */
enum {
    QX_GEN_TIMER_STATUS_CMP = 0,
    QX_GEN_TIMER_STATUS_CANCELED = 1,
    QX_GEN_TIMER_STATUS_RESRC_NA = 2,
    QX_GEN_TIMER_STATUS_UNKNOWN = 3,
};

/* Result of a gain adjustment. */
enum {
    QX_GAIN_SUCCESS = 0,
    QX_GAIN_GR_OOR = 1,
    QX_GAIN_GX_OOR = 2,
    QX_GAIN_BOTH_OOR = 3,
};

/* Result of a device self test. */
enum {
    QX_STEST_SUCCESS = 0,
    QX_STEST_FAIL = 1,
};

/* Availability of a device feature. */
enum {
    QX_UNKNOWN = 0,
    QX_AVAILABLE = 1,
    QX_NOT_AVAILABLE = 2,
};

/* No profile or no value. */
enum {
    QX_NULL = 0,
};

/* Option IDs of QxGetOption and QxSetOption: device options
   (QX_DEVICE_OPTION_ID_) and line options (QX_OPTION_ID_). */
enum {
    QX_DEVICE_OPTION_ID_PULSE = 0,
    QX_DEVICE_OPTION_ID_PULSE2 = 18,
    QX_DEVICE_OPTION_ID_CRITICAL_FLT = 1,
    QX_DEVICE_OPTION_ID_RAMP2STBY = 3,
    QX_DEVICE_OPTION_ID_DEVICE_IO = 15,
    QX_DEVICE_OPTION_ID_DEV_IO_CFG = 20,
    QX_DEVICE_OPTION_ID_PARK_MODE = 22,
    QX_OPTION_ID_PULSE = 36,
    QX_OPTION_ID_ZERO_CROSS = 2,
    QX_OPTION_ID_PULSE_MODE = 4,
    QX_OPTION_ID_TIMESLOT = 5,
    QX_OPTION_ID_CODEC = 6,
    QX_OPTION_ID_PCM_HWY = 7,
    QX_OPTION_ID_LOOPBACK = 8,
    QX_OPTION_ID_LINE_STATE = 9,
    QX_OPTION_ID_EVENT_MASK = 10,
    QX_OPTION_ID_RING_CNTRL = 12,
    QX_OPTION_ID_DTMF_MODE = 14,
    QX_OPTION_ID_DTMF_SPEC = 21,
    QX_OPTION_ID_PCM_TXRX_CNTRL = 17,
    QX_OPTION_ID_SWITCHER_CTRL = 24,
    QX_OPTION_ID_LINE_IO_CFG = 19,
    QX_OPTION_ID_DCFEED_SLOPE = 23,
    QX_OPTION_ID_DEBUG_SELECT = 37,
    QX_OPTION_ID_HOOK_DETECT_MODE = 25,
    QX_OPTION_ID_ABS_GAIN = 38,
    QX_DEVICE_OPTION_ID_PCM_SIG_CTL = 39,
    QX_OPTION_ID_LINESTATE_CTL_MODE = 40,
    QX_OPTION_ID_AUTO_LOOP_COND = 26,
};

/* Values of the line-state control mode option. */
enum {
    QX_OPTION_LINESTATE_CTL_NORMAL = 0,
    QX_OPTION_LINESTATE_CTL_PCM = 128,
};

/* Special values of the absolute gain option. */
enum {
    QX_OPTION_ABS_GAIN_QUIET = -32767,
    QX_OPTION_ABS_GAIN_NO_CHANGE = 32767,
};

/* Values of the hook detection mode option. */
enum {
    QX_OPTION_HOOKDET_NORMAL = 0,
    QX_OPTION_HOOKDET_DISC_IS_ONHOOK = 1,
};

/* Bits of the debug selection option; QX_DBG_ALL is all bits. */
enum {
    QX_DBG_ERROR = 0x1,
    QX_DBG_WARNING = 0x2,
    QX_DBG_INFO = 0x4,
    QX_DBG_API_FUNC = 0x8,
    QX_DBG_API_FUNC_INT = 0x10,
    QX_DBG_HAL = 0x20,
    QX_DBG_SSL = 0x40,
    QX_DBG_EVENT = 0x80,
    QX_DBG_ALL = -1,
    QX_DBG_TEST_FUNC = 0x1000,
    QX_DBG_TEST = 0x800,
    QX_DBG_FXO_FUNC = 0x2000,
    QX_DBG_HOOK = 0x100,
    QX_DBG_SEQUENCER = 0x4000,
    QX_DBG_LINE_STATE = 0x200,
    QX_DBG_CALIBRATION = 0x400,
    QX_DBG_CID = 0x8000,
    QX_DBG_TEST_PCM = 0x10000,
};

/* Values of the battery option. */
enum {
    QX_OPTION_BAT_AUTO = 0,
    QX_OPTION_BAT_HIGH = 1,
    QX_OPTION_BAT_LOW = 2,
    QX_OPTION_BAT_BOOST = 3,
};

/* Values of the loopback option. */
enum {
    QX_OPTION_LB_OFF = 0,
    QX_OPTION_LB_TIMESLOT = 1,
    QX_OPTION_LB_DIGITAL = 2,
    QX_OPTION_LB_CHANNELS = 3,
};

/* Values of the PCM transmit and receive control option. */
enum {
    QX_OPTION_PCM_BOTH = 0,
    QX_OPTION_PCM_RX_ONLY = 1,
    QX_OPTION_PCM_TX_ONLY = 2,
    QX_OPTION_PCM_ALWAYS_ON = 3,
};

/* Values of the PCM highway option. */
enum {
    QX_OPTION_HWY_A = 0,
    QX_OPTION_HWY_B = 1,
    QX_OPTION_HWY_TX_A_RX_B = 2,
    QX_OPTION_HWY_TX_B_RX_A = 3,
    QX_OPTION_HWY_TX_AB_RX_A = 4,
    QX_OPTION_HWY_TX_AB_RX_B = 5,
};

/* Values of the DTMF standard option (QX_OPTION_ID_DTMF_SPEC). */
enum {
    QX_OPTION_DTMF_SPEC_ATT = 0,
    QX_OPTION_DTMF_SPEC_NTT = 1,
    QX_OPTION_DTMF_SPEC_AUS = 2,
    QX_OPTION_DTMF_SPEC_BRZL = 3,
    QX_OPTION_DTMF_SPEC_ETSI = 4,
};

/* Values of the codec option. */
enum {
    QX_OPTION_ALAW = 0,
    QX_OPTION_MLAW = 1,
    QX_OPTION_LINEAR = 2,
    QX_OPTION_WIDEBAND = 3,
};

/* Values of the pulse decoding option. */
enum {
    QX_OPTION_PULSE_DECODE_OFF = 0,
    QX_OPTION_PULSE_DECODE_ON = 1,
    QX_OPTION_PULSE_DECODE_BRIDGING = 2,
};

/* Values of the DTMF decoding option. */
enum {
    QX_OPTION_DTMF_DECODE_OFF = 0,
    QX_OPTION_DTMF_DECODE_ON = 1,
    QX_OPTION_DTMF_GET_STATUS = 2,
};

/* Values of the ringing zero-cross option. */
enum {
    QX_OPTION_ZC_M4B = 0,
    QX_OPTION_ZC_B4M = 1,
    QX_OPTION_ZC_NONE = 2,
};

/* Line states. */
enum {
    QX_LINE_STANDBY = 0,
    QX_LINE_TIP_OPEN = 1,
    QX_LINE_ACTIVE = 2,
    QX_LINE_ACTIVE_POLREV = 3,
    QX_LINE_TALK = 4,
    QX_LINE_TALK_POLREV = 5,
    QX_LINE_OHT = 6,
    QX_LINE_OHT_POLREV = 7,
    QX_LINE_DISCONNECT = 8,
    QX_LINE_RINGING = 9,
    QX_LINE_RINGING_POLREV = 10,
    QX_LINE_FXO_OHT = 25,
    QX_LINE_FXO_LOOP_OPEN = 26,
    QX_LINE_FXO_LOOP_CLOSE = 27,
    QX_LINE_FXO_TALK = 28,
    QX_LINE_FXO_RING_GND = 29,
    QX_LINE_STANDBY_POLREV = 16,
    QX_LINE_PARK = 17,
    QX_LINE_RING_OPEN = 18,
    QX_LINE_HOWLER = 19,
    QX_LINE_HOWLER_PCM = 23,
    QX_LINE_HOWLER_POLREV = 24,
    QX_LINE_TESTING = 20,
    QX_LINE_DISABLED = 21,
    QX_LINE_NULLFEED = 22,
};

/* Line termination types. */
enum {
    QX_TERM_FXS_GENERIC = 0,
    QX_TERM_FXS_ISOLATE = 1,
    QX_TERM_FXS_TITO_TL_R = 2,
    QX_TERM_FXS_CO_TL = 3,
    QX_TERM_FXS_NALT = 4,
    QX_TERM_FXS_MOSK = 5,
    QX_TERM_FXS_RDT = 6,
    QX_TERM_FXS_RR = 7,
    QX_TERM_FXS_RR_TI = 15,
    QX_TERM_FXS_SPLITTER = 8,
    QX_TERM_FXS_TO_TL = 9,
    QX_TERM_FXS_LOW_PWR = 10,
    QX_TERM_FXS_TI = 11,
    QX_TERM_FXO_GENERIC = 128,
    QX_TERM_FXO_DISC = 129,
    QX_TERM_FXS_CUSTOM = 16,
    QX_TERM_FXO_CUSTOM = 130,
    QX_TERM_FXS_ISOLATE_LP = 13,
    QX_TERM_FXS_SPLITTER_LP = 12,
    QX_TERM_FXS_LCAS = 14,
    QX_TERM_FXS_TL_MW = 17,
    QX_TERM_TOVO_RELAY_CAL_CT = 64,
    QX_TERM_TOVO_RELAY_CAL_SPLIT = 65,
    QX_TERM_TOVO_RELAY_CAL_BRIDGED = 66,
    QX_TERM_TOVO_LTAS_CT = 67,
    QX_TERM_TOVO_RELAY_CT = 68,
    QX_TERM_TOVO_RELAY_SPLIT = 69,
    QX_TERM_TOVO_RELAY_BRIDGED = 70,
};

/* Device types reported in the device information. */
enum {
    QX_DEV_ARNO_SERIES = 2,
    QX_DEV_GANT_SERIES = 3,
    QX_DEV_GANT2_SERIES = 6,
    QX_DEV_TOVO_SERIES = 10,
    QX_DEV_CALE_SERIES = 4,
    QX_DEV_ESK_SERIES = 1,
    QX_DEV_DORN_SERIES = 8,
    QX_DEV_BRIX_SERIES = 9,
};

/* Profile slots of the device API. */
enum {
    QX_PROFILE_DEVICE = 0,
    QX_PROFILE_AC = 1,
    QX_PROFILE_DC = 2,
    QX_PROFILE_RING = 3,
    QX_PROFILE_RINGCAD = 4,
    QX_PROFILE_TONE = 5,
    QX_PROFILE_METER = 6,
    QX_PROFILE_CID = 7,
    QX_PROFILE_TONECAD = 8,
    QX_PROFILE_FXO_CONFIG = 9,
    QX_PROFILE_CAL = 11,
};

/* The profile type byte, byte 1 of every device profile. */
enum {
    QX_LNFG_PROFILE_AC = 0,
    QX_LNFG_PROFILE_DC = 1,
    QX_LNFG_PROFILE_TONE = 2,
    QX_LNFG_PROFILE_TONECAD = 3,
    QX_LNFG_PROFILE_RING = 4,
    QX_LNFG_PROFILE_CID_TYPE1 = 5,
    QX_LNFG_PROFILE_CID_TYPE2 = 6,
    QX_LNFG_PROFILE_METER = 7,
    QX_LNFG_PROFILE_RINGCAD = 8,
    QX_LNFG_PROFILE_TEST_CRITERIA = 9,
    QX_LNFG_PROFILE_TEST_TOPOLOGY = 10,
    QX_LNFG_PROFILE_FXS_CTRL = 11,
    QX_LNFG_PROFILE_CAL = 12,
    QX_LNFG_PROFILE_CALE_CAL_DATA = 252,
    QX_LNFG_PROFILE_DORN_CAL_DATA = 253,
    QX_LNFG_PROFILE_FXO_CONFIG = 254,
    QX_LNFG_PROFILE_DEVICE = 255,
};

/* Boot-load verification mode. */
enum {
    QX_BOOT_MODE_NO_VERIFY = 0,
    QX_BOOT_MODE_VERIFY = 1,
};

/* Position of a block in a boot-load sequence. */
enum {
    QX_BOOT_STATE_FIRST = 0,
    QX_BOOT_STATE_CONTINUE = 1,
    QX_BOOT_STATE_LAST = 2,
    QX_BOOT_STATE_FIRSTLAST = 3,
};

/* Device calibration requests. */
enum {
    QX_DEV_CAL_NOW = 0,
    QX_DEV_CAL_NBUSY = 1,
};

/* Inputs that can be queried on a line. */
enum {
    QX_INPUT_HOOK = 0,
    QX_INPUT_RAW_HOOK = 1,
    QX_INPUT_GKEY = 2,
    QX_INPUT_THERM_FLT = 3,
    QX_INPUT_CLK_FLT = 4,
    QX_INPUT_AC_FLT = 5,
    QX_INPUT_DC_FLT = 6,
    QX_INPUT_BAT1_FLT = 7,
    QX_INPUT_BAT2_FLT = 8,
    QX_INPUT_BAT3_FLT = 9,
    QX_INPUT_RINGING = 10,
    QX_INPUT_LIU = 11,
    QX_INPUT_FEED_DIS = 12,
    QX_INPUT_FEED_EN = 13,
    QX_INPUT_DISCONNECT = 14,
    QX_INPUT_CONNECT = 15,
    QX_INPUT_POLREV = 16,
    QX_INPUT_RES_LEAK = 17,
};

/* Query identifiers. */
enum {
    QX_QUERY_ID_TEMPERATURE = 0,
    QX_QUERY_ID_METER_COUNT = 1,
    QX_QUERY_ID_LOOP_RES = 2,
    QX_QUERY_ID_SEAL_CUR = 3,
};

/* Device test step IDs passed to the device API's test-line function. */
enum {
    QX_TEST_ID_PREPARE = 0,
    QX_TEST_ID_CONCLUDE = 1,
    QX_TEST_ID_SET_SENSE_GAIN = 2,
    QX_TEST_ID_SET_SENSE_GAIN_BRIX = 60,
    QX_TEST_ID_OPEN_VDC = 3,
    QX_TEST_ID_OPEN_VAC = 4,
    QX_TEST_ID_OPEN_VXC = 48,
    QX_TEST_ID_DIFF_VAC = 5,
    QX_TEST_ID_DC_RLOOP = 6,
    QX_TEST_ID_AC_RLOOP = 7,
    QX_TEST_ID_NULL_IGND = 8,
    QX_TEST_ID_3ELE_RES = 9,
    QX_TEST_ID_3ELE_CAP = 10,
    QX_TEST_ID_3ELE_CAP_HOBAR = 38,
    QX_TEST_ID_IDC = 11,
    QX_TEST_ID_IAC = 12,
    QX_TEST_ID_KEYPAD = 13,
    QX_TEST_ID_NOISE = 14,
    QX_TEST_ID_SNR_QDIST = 15,
    QX_TEST_ID_ARB_1TONE = 16,
    QX_TEST_ID_TONE_GEN = 17,
    QX_TEST_ID_DIALTONE = 18,
    QX_TEST_ID_HYBRID_LOSS = 19,
    QX_TEST_ID_ALT_REN = 20,
    QX_TEST_ID_HOOK_STATUS = 21,
    QX_TEST_ID_3ELE_RES_LG = 37,
    QX_TEST_ID_3ELE_RES_HG = 36,
    QX_TEST_ID_MSOCKET_TYPE2 = 39,
    QX_TEST_ID_LINE_IMPD = 43,
    QX_TEST_ID_RING_TRIP = 44,
    QX_TEST_ID_LOOP_DETECT = 45,
    QX_TEST_ID_CALIBRATE = 46,
    QX_TEST_ID_LOOP_CONDITIONS = 41,
    QX_TEST_ID_LOOPBACK = 42,
    QX_TEST_ID_GR909_HEMF = 49,
    QX_TEST_ID_GR909_EMF = 50,
    QX_TEST_ID_GR909_RES_FLT = 51,
    QX_TEST_ID_GR909_OFF_HOOK = 52,
    QX_TEST_ID_GR909_RINGERS = 53,
    QX_TEST_ID_GR909_ALL = 54,
    QX_TEST_ID_DELAY = 55,
    QX_TEST_ID_RAMP_INIT = 56,
    QX_TEST_ID_RAMP = 57,
    QX_TEST_ID_AC_RLOOP_PHASE = 23,
    QX_TEST_ID_SET_BATTERIES = 24,
    QX_TEST_ID_MONITOR_IV = 25,
    QX_TEST_ID_UNBAL_TONE = 26,
    QX_TEST_ID_3ELE_RES_VMID = 27,
    QX_TEST_ID_AC_TRANS = 28,
    QX_TEST_ID_PCM_COLLECT = 22,
    QX_TEST_ID_FLT_DSCRM = 58,
    QX_TEST_ID_GEN_TEST = 29,
    QX_TEST_ID_SLOPE_REN = 30,
};

/* Measurement gain of the generic test step. */
enum {
    QX_TEST_MEAS_LOW_GAIN = 1,
    QX_TEST_MEAS_NORM_GAIN = 2,
    QX_TEST_MEAS_HIGH_GAIN = 3,
    QX_TEST_MEAS_SKIP = 4,
    QX_TEST_MEAS_IMT_NORM_GAIN = 5,
    QX_TEST_MEAS_IMT_HIGH_GAIN = 6,
    QX_TEST_MEAS_VAB_LOW_GAIN = 7,
    QX_TEST_MEAS_VAB_NORM_GAIN = 8,
    QX_TEST_MEAS_VAB_HIGH_GAIN = 9,
    QX_TEST_MEAS_ILG_NORM_GAIN = 10,
    QX_TEST_MEAS_ILG_HIGH_GAIN = 11,
};

/* Measured signal of the generic test step. */
enum {
    QX_TEST_SIGNAL_A = 1,
    QX_TEST_SIGNAL_B = 2,
    QX_TEST_SIGNAL_CM = 3,
    QX_TEST_SIGNAL_DIFF = 4,
};

/* Driven leads of the generic test step. */
enum {
    QX_TEST_DRIVE_NONE = 1,
    QX_TEST_DRIVE_A = 2,
    QX_TEST_DRIVE_B = 3,
    QX_TEST_DRIVE_BOTH = 4,
};

/* Computation of the generic test step. */
enum {
    QX_TEST_TYPE_AVG = 1,
    QX_TEST_TYPE_RMS = 2,
    QX_TEST_TYPE_DFT = 3,
    QX_TEST_TYPE_RAW = 4,
};

/* Filter of the generic test step. */
enum {
    QX_TEST_FILTER_LPF = 1,
    QX_TEST_FILTER_HPF = 2,
    QX_TEST_FILTER_NONE = 3,
};

/* DC measurement bandwidth speed. */
enum {
    QX_TEST_SPEED_LOW = 1,
    QX_TEST_SPEED_MED = 2,
    QX_TEST_SPEED_HIGH = 3,
};

/* Quantity measured by the monitor-IV test step. */
enum {
    QX_TEST_MEAS_VA = 0,
    QX_TEST_MEAS_VB = 1,
    QX_TEST_MEAS_VAB = 2,
    QX_TEST_MEAS_IMT = 3,
    QX_TEST_MEAS_ILG = 4,
};

/* Kind of the monitor-IV test step. */
enum {
    QX_TEST_TYPE_DC = 0,
    QX_TEST_TYPE_AC = 1,
};

/* Noise measurement filters. */
enum {
    QX_FILTER_NONE = 0,
    QX_FILTER_3KHZ = 1,
    QX_FILTER_CMSG = 2,
    QX_FILTER_15KHZ = 3,
    QX_FILTER_3_4KHZ = 4,
    QX_FILTER_D = 5,
    QX_FILTER_PSOPH = 6,
};

/* Lead selection of a test step. */
enum {
    QX_TEST_RING = 0,
    QX_TEST_TIP = 1,
    QX_TEST_TIP_RING = 2,
};

/* Kind of the key (digit) test step. */
enum {
    QX_KEY_TEST_DTMF = 0,
    QX_KEY_TEST_PULSE = 1,
    QX_KEY_TEST_BOTH = 2,
};

/* Kind of result of the key test step. */
enum {
    QX_KT_DTMF_DET = 0,
    QX_KT_DTMF_MES = 1,
    QX_KT_PULSE = 2,
    QX_KT_THRESH_DET = 3,
};

/* Kind of the loopback test step. */
enum {
    QX_LOOPBACK_TEST_CODEC = 1,
    QX_LOOPBACK_TEST_ANALOG = 2,
};

/* Quantity of the loop-condition test step. */
enum {
    QX_LOOP_COND_TEST_VSAB = 1,
    QX_LOOP_COND_TEST_RLOOP = 4,
    QX_LOOP_COND_TEST_ILG = 5,
    QX_LOOP_COND_TEST_IMT = 6,
    QX_LOOP_COND_TEST_BAT1 = 7,
    QX_LOOP_COND_TEST_BAT2 = 8,
    QX_LOOP_COND_TEST_BAT3 = 9,
    QX_LOOP_COND_TEST_METER = 10,
};

/* Loop-condition selection bits. */
enum {
    QX_LOOP_COND_NONE = 0,
    QX_LOOP_COND_RLOOP = 1,
    QX_LOOP_COND_ILG = 2,
    QX_LOOP_COND_IMT = 4,
    QX_LOOP_COND_VSAB = 8,
};

/* Calibration operations. */
enum {
    QX_CAL_BFILTER = 1,
    QX_CAL_APPLY_BFILTER = 2,
    QX_CAL_MEASURE_BFILTER = 3,
    QX_CAL_GET_SYSTEM_COEFF = 4,
    QX_CAL_APPLY_SYSTEM_COEFF = 5,
};

/* Settings of the calibration relays. */
enum {
    QX_CAL_RELAY_OPEN = 0,
    QX_CAL_RELAY_R_DIFF_LOW_TIP_RING = 1,
    QX_CAL_RELAY_R_CM_REF_TIP_GND = 2,
    QX_CAL_RELAY_V_CAL_REF_TIP_GND = 3,
    QX_CAL_RELAY_SHORT_TIP_RING = 4,
    QX_CAL_RELAY_R_DIFF_HIGH_TIP_RING = 5,
    QX_CAL_RELAY_R_CM_REF_RING_GND = 6,
    QX_CAL_RELAY_V_CAL_REF_RING_GND = 7,
};

/* Kinds of low-level device command (page or mailbox, write or read). */
enum {
    QX_LOWLEV_PAGE_WR = 0,
    QX_LOWLEV_MBOX_WR = 2,
    QX_LOWLEV_PAGE_RD = 1,
    QX_LOWLEV_MBOX_RD = 3,
};

/* B-filter mode. */
enum {
    QX_BFILT_DIS = 0,
    QX_BFILT_EN = 1,
};

/* Battery override mode. */
enum {
    QX_BATT_MODE_DIS = 0,
    QX_BATT_MODE_EN = 1,
};

/* Battery selection. */
enum {
    QX_BATTERY_UNDEFINED = 0,
    QX_BATTERY_1 = 1,
    QX_BATTERY_2 = 2,
    QX_BATTERY_3 = 3,
};

/* Battery set selection. */
enum {
    QX_BS_LOW = 0,
    QX_BS_HIGH = 1,
};

/* DC feed regions. */
enum {
    QX_DF_UNDEFINED = 0,
    QX_DF_ANTI_SAT_REG = 1,
    QX_DF_CNST_CUR_REG = 2,
    QX_DF_RES_FEED_REG = 3,
};

/* Sense gain. */
enum {
    QX_SENSE_GAIN_HIGH = 0,
    QX_SENSE_GAIN_LOW = 1,
};

/* Sense gain settings of the Brix device. */
enum {
    QXBRIX_SENSE_GAIN_0dB_GAIN = 0,
    QXBRIX_SENSE_GAIN_28dB_GAIN = 16,
    QXBRIX_SENSE_GAIN_10dB_LOSS = 32,
};

/* Line relay states. */
enum {
    QX_RELAY_NORMAL = 0,
    QX_RELAY_RESET = 1,
    QX_RELAY_TESTOUT = 2,
    QX_RELAY_TALK = 3,
    QX_RELAY_RINGING = 4,
    QX_RELAY_TEST = 5,
    QX_RELAY_BRIDGED_TEST = 6,
    QX_RELAY_SPLIT_TEST = 7,
    QX_RELAY_DISCONNECT = 8,
    QX_RELAY_RINGING_NOLOAD = 9,
    QX_RELAY_RINGING_TEST = 10,
    QX_RELAY_LAMP_ON = 11,
    QX_RELAY_IDLE = 12,
};

/* Digits: QX_DIG_ZERO is 10, QX_DIG_D is 0, no digit is 255. */
enum {
    QX_DIG_ASTER = 11,
    QX_DIG_POUND = 12,
    QX_DIG_ZERO = 10,
    QX_DIG_1 = 1,
    QX_DIG_2 = 2,
    QX_DIG_3 = 3,
    QX_DIG_4 = 4,
    QX_DIG_5 = 5,
    QX_DIG_6 = 6,
    QX_DIG_7 = 7,
    QX_DIG_8 = 8,
    QX_DIG_9 = 9,
    QX_DIG_10 = 10,
    QX_DIG_11 = 11,
    QX_DIG_12 = 12,
    QX_DIG_13 = 13,
    QX_DIG_14 = 14,
    QX_DIG_15 = 15,
    QX_DIG_A = 13,
    QX_DIG_B = 14,
    QX_DIG_C = 15,
    QX_DIG_D = 0,
    QX_DIG_NONE = 255,
};

/* Sense of a DTMF digit event: added to the digit's value. */
enum {
    QX_DIG_SENSE_BREAK = 0,
    QX_DIG_SENSE_MAKE = 16,
};

/* Signals that a line can send. */
enum {
    QX_SENDSIG_MSG_WAIT_PULSE = 0,
    QX_SENDSIG_DTMF_DIGIT = 1,
    QX_SENDSIG_PULSE_DIGIT = 2,
    QX_SENDSIG_HOOK_FLASH = 3,
    QX_SENDSIG_FWD_DISCONNECT = 4,
    QX_SENDSIG_POLREV_PULSE = 5,
    QX_SENDSIG_MOMENTARY_LOOP_OPEN = 6,
    QX_SENDSIG_TIP_OPEN_PULSE = 7,
};

/* Kinds of digit generation. */
enum {
    QX_DIGIT_GENERATION_DTMF = 0,
    QX_DIGIT_GENERATION_DIAL_PULSE = 1,
    QX_DIGIT_GENERATION_DIAL_HOOK_FLASH = 2,
};

/* General-purpose timer control. */
enum {
    QX_GEN_TIMER_START = 0,
    QX_GEN_TIMER_CANCEL = 1,
};

/* Free-run mode control. */
enum {
    QX_FREE_RUN_START = 0,
    QX_FREE_RUN_STOP = 1,
};

/* Packet direction (upstream, downstream). */
enum {
    QX_DIRECTION_US = 1,
    QX_DIRECTION_DS = 0,
};

/* Output pin kind of a device I/O pin. */
enum {
    QX_OUTPUT_DRIVEN_PIN = 0,
    QX_OUTPUT_OPEN_PIN = 1,
};

/* Direction of a device I/O pin. */
enum {
    QX_IO_INPUT_PIN = 0,
    QX_IO_OUTPUT_PIN = 1,
};

/* Line I/O access direction. */
enum {
    QX_IO_WRITE = 0,
    QX_IO_READ = 1,
};

/* Device I/O access direction. */
enum {
    QX_DEVICE_IO_WRITE = 0,
    QX_DEVICE_IO_READ = 1,
};

/* Number of event categories; the event mask holds one word per category. */
#define QX_NUM_EVCAT 7

/* ------------------------------------------------------------------------ */
/* Caller-owned contexts                                                    */
/* ------------------------------------------------------------------------ */

/* Filled by KWrapOpenDevice; the device API keeps its own state here. */
typedef struct QxDeviceContext {
    uint32_t reserved[192];
} QxDeviceContext;

typedef struct QxDeviceObject {
    uint32_t reserved[3];
} QxDeviceObject;

/* Filled by KWrapOpenLine; the first word refers to the line's device
   context. */
typedef struct QxLineContext {
    QxDeviceContext *pDevCtx;
    uint32_t reserved[1];
} QxLineContext;

typedef struct QxLineObject {
    uint32_t reserved[3];
} QxLineObject;

#if DEVCTL_PTR32
DEVCTL_STATIC_ASSERT(sizeof(QxDeviceContext) == 768, "QxDeviceContext is 768 bytes");
DEVCTL_STATIC_ASSERT(sizeof(QxDeviceObject) == 12, "QxDeviceObject is 12 bytes");
DEVCTL_STATIC_ASSERT(sizeof(QxLineContext) == 8, "QxLineContext is 8 bytes");
DEVCTL_STATIC_ASSERT(sizeof(QxLineObject) == 12, "QxLineObject is 12 bytes");
#endif
DEVCTL_STATIC_ASSERT(offsetof(QxLineContext, pDevCtx) == 0,
                     "a line context starts with its device context");

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

/* What KWrapGetLineIdInfo tells about the line of an extension. */
typedef struct KWrapLineIdInfo {
    uint32_t termType; /* QX_TERM_ value */
    uint8_t channelId;
    uint8_t reserved0[3];
    uint32_t deviceId;
    uint16_t deviceType; /* QX_DEV_ value */
    uint16_t reserved1;
} KWrapLineIdInfo;

DEVCTL_STATIC_ASSERT(sizeof(KWrapLineIdInfo) == 16, "KWrapLineIdInfo layout");

/* One line of KWrapDevLineSummary (20 bytes). */
typedef struct KWrapLineSummaryEntry {
    uint32_t deviceId;
    uint32_t reserved0;
    uint8_t channelId;
    uint8_t reserved1[7];
    uint16_t extension; /* little-endian */
    uint16_t reserved2;
} KWrapLineSummaryEntry;

#define KWRAP_MAX_SUMMARY_LINES 32

/* The board's lines, as KWrapGetDevLineSummary reports them: the number of
   lines at byte 1, one entry per line from byte 260. */
typedef struct KWrapDevLineSummary {
    uint8_t reserved0;
    uint8_t numLines;
    uint8_t reserved1[258];
    KWrapLineSummaryEntry lines[KWRAP_MAX_SUMMARY_LINES];
} KWrapDevLineSummary;

DEVCTL_STATIC_ASSERT(sizeof(KWrapLineSummaryEntry) == 20, "summary entry is 20 bytes");
DEVCTL_STATIC_ASSERT(offsetof(KWrapLineSummaryEntry, channelId) == 8, "summary channel at 8");
DEVCTL_STATIC_ASSERT(offsetof(KWrapLineSummaryEntry, extension) == 16, "summary extension at 16");
DEVCTL_STATIC_ASSERT(offsetof(KWrapDevLineSummary, numLines) == 1, "summary count at 1");
DEVCTL_STATIC_ASSERT(offsetof(KWrapDevLineSummary, lines) == 260, "summary entries at 260");

/* A device event (36 bytes, the same layout on every target). */
typedef struct QxEvent {
    uint32_t status;        /* 0 */
    uint8_t channelId;      /* 4 */
    uint8_t reserved0[3];   /* 5 */
    uint32_t reserved1;     /* 8 */
    uint16_t deviceId;      /* 12 */
    uint16_t reserved2;     /* 14 */
    uint32_t reserved3;     /* 16: used by the device API to find the results */
    uint32_t eventCategory; /* 20: QX_EVCAT_ value */
    uint16_t eventId;       /* 24: one bit of the category's event IDs */
    uint16_t parmHandle;    /* 26: the handle of the request answered */
    uint16_t eventData;     /* 28 */
    uint8_t hasResults;     /* 30: result data waits in the device API */
    uint8_t reserved4;      /* 31 */
    uint16_t lineId;        /* 32: the extension of the line */
    uint16_t reserved5;     /* 34 */
} QxEvent;

DEVCTL_STATIC_ASSERT(sizeof(QxEvent) == 36, "QxEvent is 36 bytes");
DEVCTL_STATIC_ASSERT(offsetof(QxEvent, status) == 0, "QxEvent.status at 0");
DEVCTL_STATIC_ASSERT(offsetof(QxEvent, channelId) == 4, "QxEvent.channelId at 4");
DEVCTL_STATIC_ASSERT(offsetof(QxEvent, deviceId) == 12, "QxEvent.deviceId at 12");
DEVCTL_STATIC_ASSERT(offsetof(QxEvent, eventCategory) == 20, "QxEvent.eventCategory at 20");
DEVCTL_STATIC_ASSERT(offsetof(QxEvent, eventId) == 24, "QxEvent.eventId at 24");
DEVCTL_STATIC_ASSERT(offsetof(QxEvent, parmHandle) == 26, "QxEvent.parmHandle at 26");
DEVCTL_STATIC_ASSERT(offsetof(QxEvent, eventData) == 28, "QxEvent.eventData at 28");
DEVCTL_STATIC_ASSERT(offsetof(QxEvent, hasResults) == 30, "QxEvent.hasResults at 30");
DEVCTL_STATIC_ASSERT(offsetof(QxEvent, lineId) == 32, "QxEvent.lineId at 32");

/* QxGetDeviceInfo: the caller sets pLineCtx and zeroes the rest. */
typedef struct QxDeviceInfo {
    QxLineContext *pLineCtx;
    uint16_t deviceId;
    uint32_t deviceType; /* QX_DEV_ value */
} QxDeviceInfo;

/* QxGetLineInfo: the caller sets pLineCtx and zeroes the rest. */
typedef struct QxLineInfo {
    uint8_t channelId;
    QxLineContext *pLineCtx;
    uint32_t termType; /* QX_TERM_ value */
} QxLineInfo;

/* Value of QX_OPTION_ID_LINE_STATE (8 bytes). */
typedef struct QxOptionLineStateType {
    uint8_t flag;
    uint8_t reserved[3];
    uint32_t battery; /* QX_OPTION_BAT_ value */
} QxOptionLineStateType;

DEVCTL_STATIC_ASSERT(sizeof(QxOptionLineStateType) == 8, "line-state option is 8 bytes");
DEVCTL_STATIC_ASSERT(offsetof(QxOptionLineStateType, battery) == 4, "line-state battery at 4");

/* Value of QX_OPTION_ID_EVENT_MASK (16 bytes): one word per category in
   QX_EVCAT_ order (fault, signaling, response, test, process, FXO, packet),
   then a pad word. A set bit masks the event. */
typedef struct QxOptionEventMaskType {
    uint16_t category[QX_NUM_EVCAT];
    uint16_t reserved;
} QxOptionEventMaskType;

DEVCTL_STATIC_ASSERT(sizeof(QxOptionEventMaskType) == 16, "event-mask option is 16 bytes");

/* Value of QX_OPTION_ID_TIMESLOT: transmit and receive timeslot. */
typedef struct QxOptionTimeslotType {
    uint8_t txSlot;
    uint8_t rxSlot;
    uint8_t reserved[2];
} QxOptionTimeslotType;

DEVCTL_STATIC_ASSERT(sizeof(QxOptionTimeslotType) == 4, "timeslot option is 4 bytes");

/* Leading words of the result data of every QX_LINE_EVID_TEST_CMP event. */
typedef struct QxTestResultHeader {
    uint32_t testId;     /* the QX_TEST_ID_ step that completed */
    uint32_t testStatus; /* its QX_TEST_STATUS_ value */
} QxTestResultHeader;

DEVCTL_STATIC_ASSERT(sizeof(QxTestResultHeader) == 8, "test result header is 8 bytes");

/* Result data of QX_LINE_EVID_RD_LOOP: host-order u32 words, each holding two
   signed 16-bit codes (low half first). */
typedef struct QxLoopCondResults {
    uint32_t word[6]; /* 0: rloop | ilg << 16      1: imt | vsab << 16
                         2: vbat low | vbat high << 16
                         3: vbat positive | metering voltage << 16
                         4, 5: further codes */
} QxLoopCondResults;

DEVCTL_STATIC_ASSERT(sizeof(QxLoopCondResults) == 24, "loop-condition results are 24 bytes");

/* Largest result data of one event, in bytes. */
#define QX_MAX_RESULT_BYTES 256

/* ------------------------------------------------------------------------ */
/* Opening and events                                                       */
/* ------------------------------------------------------------------------ */

QxStatusType KWrapGetLineIdInfo(uint16_t extension, KWrapLineIdInfo *pInfo);
QxStatusType KWrapGetDevLineSummary(KWrapDevLineSummary *pSummary);
QxStatusType KWrapOpenDevice(uint32_t deviceId, uint32_t deviceType, uint32_t eventBufferBytes,
                             uint32_t flags, QxDeviceContext *pDevCtx, QxDeviceObject *pDevObj);
QxStatusType KWrapOpenLine(uint32_t termType, uint8_t channelId, uint16_t extension,
                           QxLineContext *pLineCtx, QxLineObject *pLineObj,
                           QxDeviceContext *pDevCtx);

/* Waits up to timeoutUs microseconds (0: no time-out) for the next event of
   the numDevs device contexts; true when an event was stored. */
bool KWrapGetEventBlocking(uint32_t flags, uint32_t timeoutUs, QxEvent *pEvent, uint32_t numDevs,
                           QxDeviceContext **ppDevCtx);

/* Copies the event's result data (at most QX_MAX_RESULT_BYTES). */
QxStatusType QxGetResults(const QxEvent *pEvent, void *pResults);
/* Drops the result data of the device's last event. */
QxStatusType QxClearResults(QxDeviceContext *pDevCtx);

QxStatusType QxGetDeviceInfo(QxDeviceInfo *pInfo);
QxStatusType QxGetLineInfo(QxLineInfo *pInfo);

/* ------------------------------------------------------------------------ */
/* Synchronous calls                                                        */
/* ------------------------------------------------------------------------ */

QxStatusType QxSetRelayState(QxLineContext *pLineCtx, uint32_t relayState);
QxStatusType QxSetCalRelayState(QxDeviceContext *pDevCtx, uint32_t calRelayState);
/* mode QX_BATT_MODE_EN with three i16 battery codes (low, high, positive),
   QX_BATT_MODE_DIS with the same record or NULL. */
QxStatusType QxSetBatteries(QxLineContext *pLineCtx, uint32_t mode, const void *pBatteries);
QxStatusType QxSetLineState(QxLineContext *pLineCtx, uint32_t lineState);
QxStatusType QxGetLineState(QxLineContext *pLineCtx, uint32_t *pLineState);
/* input: a QX_INPUT_ value. */
QxStatusType QxGetLineStatus(QxLineContext *pLineCtx, uint32_t input, bool *pStatus);
/* Any profile may be NULL (left unchanged). */
QxStatusType QxConfigLine(QxLineContext *pLineCtx, const QxProfileDataType *pAcProfile,
                          const QxProfileDataType *pDcProfile,
                          const QxProfileDataType *pRingProfile);
/* pDevCtx may be NULL (the line's own device). */
QxStatusType QxSetOption(QxLineContext *pLineCtx, QxDeviceContext *pDevCtx, uint32_t optionId,
                         const void *pValue);
/* Both profiles NULL: tone off. pExtra is NULL. */
QxStatusType QxSetLineTone(QxLineContext *pLineCtx, const QxProfileDataType *pToneProfile,
                           const QxProfileDataType *pCadenceProfile, const void *pExtra);
QxStatusType QxStartMeter32Q(QxLineContext *pLineCtx, uint32_t minDelay, uint32_t onTime,
                             uint32_t offTime, uint16_t numMeters, uint16_t eventRate);
QxStatusType QxStartMeter(QxLineContext *pLineCtx, uint16_t onTime, uint16_t offTime,
                          uint16_t numMeters);
QxStatusType QxInitMeter(QxLineContext *pLineCtx, const QxProfileDataType *pMeterProfile);
/* Returns the device's calibration flag. */
bool QxReadCalFlag(QxLineContext *pLineCtx);
QxStatusType QxSetCalFlag(QxLineContext *pLineCtx, bool calibrated);
/* Copies count samples of the last raw test step into pBuffer. */
QxStatusType QxReadTestBuf(QxLineContext *pLineCtx, uint16_t count, int16_t *pBuffer);
/* Like memset. */
void *QxMemSet(void *pDest, int value, size_t count);

/* ------------------------------------------------------------------------ */
/* Requests answered by one event                                           */
/* ------------------------------------------------------------------------ */

/* step: a QX_TEST_ID_ value; pArgs: the step's little-endian argument record
   (NULL for steps without one). */
QxStatusType QxTestLine(QxLineContext *pLineCtx, uint32_t step, const void *pArgs, uint16_t handle);
QxStatusType QxGetOption(QxLineContext *pLineCtx, QxDeviceContext *pDevCtx, uint32_t optionId,
                         uint16_t handle);
QxStatusType QxGetLoopCond(QxLineContext *pLineCtx, uint16_t handle);
/* cmdType: a QX_LOWLEV_ value; pWords: count command words; readLength: the
   number of words to read back (read types). */
QxStatusType QxLowLevelCmd16(QxLineContext *pLineCtx, uint32_t cmdType, const uint16_t *pWords,
                             uint16_t count, uint16_t readLength, uint16_t handle);
/* ctrl: QX_GEN_TIMER_START or QX_GEN_TIMER_CANCEL; duration in milliseconds. */
QxStatusType QxGenTimerCtrl(QxLineContext *pLineCtx, uint32_t ctrl, uint32_t duration,
                            uint16_t handle);

#ifdef __cplusplus
}
#endif

#endif /* DEVCTL_DEVCTL_H */
