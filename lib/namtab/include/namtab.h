/*
 * namtab: name tables between the symbolic names that users type and read
 * and the numbers of the device API, the test libraries and the drivers.
 *
 * A table is an array of LutRow ended by a row whose text is null. Row order
 * is binding: a value prints as the text of its first row, and a whole-text
 * match takes the first row that matches. Several rows may share a value
 * (aliases), and a text may occur twice.
 *
 * Lookups ignore letter case. A name matches a row's whole text, or, when the
 * caller names the item for its messages, a unique tail of it ("done" finds
 * QXTL_STATUS_DONE). A wrong or ambiguous name is answered on standard error
 * with a listing of the candidates in columns.
 *
 * Usable from C and C++. Nothing here allocates memory.
 */
#ifndef NAMTAB_H
#define NAMTAB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LutRow {
    const char *text; /* the symbolic name; null ends the table */
    int32_t value;    /* the value it stands for */
} LutRow;

/* The text of the first row with that value: *textOut = it, result 1.
 * Without such a row *textOut = defaultText (may be null), result 0. */
uint8_t LutGetText(const LutRow table[], const char **textOut, int32_t value,
                   const char *defaultText);

/* The value of a name. The first row whose whole text equals the name wins.
 * Otherwise, only when itemDescription is given, a single row whose text ends
 * with the name wins; several such rows or none are reported on standard
 * error with the candidates. Result 1 with *valueOut set, else 0 (*valueOut
 * is then not to be read). A null description suppresses every message. */
uint8_t LutGetVal(const LutRow table[], const char *name, int32_t *valueOut,
                  const char *itemDescription);

/* Translates a name of fromTable into the text that toTable has for the same
 * value. Result 1 on success. When fromTable does not know the name, 0 and
 * *textOut untouched; when toTable has no row for the value, 0 and *textOut =
 * itemDescription. */
uint8_t LutMap(const LutRow fromTable[], const LutRow toTable[], const char *name,
               const char **textOut, const char *itemDescription);

/* The full text of the first row that ends with the name (no uniqueness
 * check, no message): result 1. Else *textOut = "(error)", result 0. */
uint8_t LutGetCanonicalText(const LutRow table[], const char *name, const char **textOut);

/* Copies the rows of count tables (given after count), back to back, into
 * destination and ends it with a null text. Size the destination as the sum
 * of the tables' rows plus one. */
void LutConcat(LutRow destination[], unsigned count, ...);

/*
 * The exported tables. Each is declared with its number of rows plus the
 * closing row, so sizeof gives its size and LutConcat users can size their
 * destination.
 */

/* Event categories and event IDs */
/* The category field of a device event. */
extern const LutRow QxEventCategoryTypeLut[7 + 1];
/* Event IDs of the fault category, one bit each. */
extern const LutRow QxFaultTypeLut[11 + 1];
/* Event IDs of the signalling category, one bit each. */
extern const LutRow QxSignallingTypeLut[16 + 1];
/* Event IDs of the response category, one bit each. */
extern const LutRow QxResponseTypeLut[16 + 1];
/* Event IDs of the test category, one bit each. */
extern const LutRow QxTestTypeLut[6 + 1];
/* Event IDs of the process category, one bit each. */
extern const LutRow QxProcessTypeLut[11 + 1];
/* Event IDs of the FXO category, one bit each. */
extern const LutRow QxFxoTypeLut[11 + 1];
/* Event IDs of the packet category, one bit each. */
extern const LutRow QxPacketTypeLut[5 + 1];
/* Event data of a battery-fault event. */
extern const LutRow QxBatFltEventDataTypeLut[8 + 1];
/* Event data of the caller-ID data event. */
extern const LutRow QxCidDataEventDataTypeLut[2 + 1];
/* Event data of the ringing-cadence event. */
extern const LutRow QxRingCadEventDataTypeLut[3 + 1];

/* Status codes and truth values */
/* Status codes returned by the device-API functions. */
extern const LutRow QxStatusTypeLut[22 + 1];
/* Status of a device test step, reported with the step's completion event. */
extern const LutRow QxTestStatusTypeLut[32 + 1];
/* Completion status of a general-purpose timer. */
extern const LutRow QxGenTimerStatusTypeLut[4 + 1];
/* Result of a gain adjustment. */
extern const LutRow QxGainResultTypeLut[4 + 1];
/* Result of a device self test. */
extern const LutRow QxSelfTestResultIdTypeLut[2 + 1];
/* Availability of a device feature. */
extern const LutRow QxFeatureTypeLut[3 + 1];
/* Truth values. */
extern const LutRow QxBooleanTypeLut[2 + 1];
/* The words that stand for no profile or no value. */
extern const LutRow QxNullTypeLut[2 + 1];

/* Options, line states and terminations */
/* Option IDs of the device API's option get and set functions. */
extern const LutRow QxOptionIdTypeLut[29 + 1];
/* Values of the line-state control mode option. */
extern const LutRow QxOptionLinestateCtlModeTypeLut[2 + 1];
/* Special values of the absolute gain option. */
extern const LutRow QxOptionAbsGainTypeLut[2 + 1];
/* Values of the hook detection mode option. */
extern const LutRow QxOptionHookDetectModeTypeLut[2 + 1];
/* Bits of the debug selection option. */
extern const LutRow QxOptionDebugFlagTypeLut[18 + 1];
/* Values of the battery option. */
extern const LutRow QxOptionBatTypeLut[4 + 1];
/* Values of the loopback option. */
extern const LutRow QxOptionLoopbackTypeLut[4 + 1];
/* Values of the switcher control option. */
extern const LutRow QxOptionSwitcherCntrlTypeLut[2 + 1];
/* Values of the PCM transmit and receive control option. */
extern const LutRow QxOptionPcmTxRxCntrlTypeLut[4 + 1];
/* Values of the PCM highway option. */
extern const LutRow QxOptionPcmHwyTypeLut[6 + 1];
/* Values of the DTMF standard option. */
extern const LutRow QxOptionDtmfSpecTypeLut[5 + 1];
/* Values of the codec option. */
extern const LutRow QxOptionCodecTypeLut[4 + 1];
/* Values of the pulse decoding option. */
extern const LutRow QxOptionPulseModeTypeLut[3 + 1];
/* Values of the DTMF decoding option. */
extern const LutRow QxOptionDtmfModeControlTypeLut[3 + 1];
/* Values of the ringing zero-cross option. */
extern const LutRow QxOptionZeroCrossTypeLut[3 + 1];
/* Line states. */
extern const LutRow QxLineStateTypeLut[25 + 1];
/* Line termination types. */
extern const LutRow QxTermTypeLut[27 + 1];

/* Device identity, profiles and start-up */
/* Device types reported in the device information. */
extern const LutRow QxDeviceTypeLut[8 + 1];
/* Device kinds of the command-line tools. */
extern const LutRow QxCliDeviceTypeLut[10 + 1];
/* Profile slots of the device API. */
extern const LutRow QxProfileTypeLut[11 + 1];
/* The profile type byte, byte 1 of every device profile. */
extern const LutRow QxLineforgeProfileTypeLut[17 + 1];
/* Boot-load verification mode. */
extern const LutRow QxBootModeTypeLut[2 + 1];
/* Position of a block in a boot-load sequence. */
extern const LutRow QxBootStateTypeLut[4 + 1];
/* Device calibration requests. */
extern const LutRow QxDeviceCalTypeLut[2 + 1];
/* Inputs that can be queried on a line. */
extern const LutRow QxInputTypeLut[18 + 1];
/* Query identifiers. */
extern const LutRow QxQueryIdTypeLut[4 + 1];

/* Test steps and their settings */
/* Device test step IDs passed to the device API's test-line function. */
extern const LutRow QxTestIdTypeLut[53 + 1];
/* Measurement gain of the generic test step. */
extern const LutRow QxTestGenGainTypeLut[11 + 1];
/* Measured signal of the generic test step. */
extern const LutRow QxTestGenSignalTypeLut[4 + 1];
/* Driven leads of the generic test step. */
extern const LutRow QxTestGenDriveTypeLut[4 + 1];
/* Computation of the generic test step. */
extern const LutRow QxTestMathTypeLut[4 + 1];
/* Filter of the generic test step. */
extern const LutRow QxTestGenFilterTypeLut[3 + 1];
/* DC measurement bandwidth speed. */
extern const LutRow QxTestDcbwSpeedTypeLut[3 + 1];
/* Quantity measured by the monitor-IV test step. */
extern const LutRow QxMonitorIvTestMeasurementTypeLut[5 + 1];
/* Kind of the monitor-IV test step. */
extern const LutRow QxMonitorIvTestTypeLut[2 + 1];
/* Noise measurement filters. */
extern const LutRow QxTestFilterTypeLut[7 + 1];
/* Lead selection of a test step. */
extern const LutRow QxTestTipSelectTypeLut[3 + 1];
/* Kind of the key (digit) test step. */
extern const LutRow QxKeyTestTypeLut[3 + 1];
/* Kind of result of the key test step. */
extern const LutRow QxKeyTestResultTypeLut[4 + 1];
/* Kind of the loopback test step. */
extern const LutRow QxLoopbackTestTypeLut[2 + 1];
/* Quantity of the loop-condition test step. */
extern const LutRow QxLoopCondTestTypeLut[8 + 1];
/* Loop-condition selection bits. */
extern const LutRow QxLoopCondSelectTypeLut[5 + 1];
/* Calibration operations. */
extern const LutRow QxCalTypeLut[5 + 1];
/* Settings of the calibration relays. */
extern const LutRow QxCalRelayControlTypeLut[8 + 1];
/* Kinds of low-level device command (page or mailbox, write or read). */
extern const LutRow QxLowLevelCmdTypeLut[4 + 1];
/* B-filter mode. */
extern const LutRow QxBFilterModeTypeLut[2 + 1];

/* Batteries, feed, gains and relays */
/* Battery override mode. */
extern const LutRow QxBatteryModeTypeLut[2 + 1];
/* Battery selection. */
extern const LutRow QxBatteryTypeLut[4 + 1];
/* Battery set selection. */
extern const LutRow QxSetBatteriesTypeLut[2 + 1];
/* DC feed regions. */
extern const LutRow QxDcFeedRegionTypeLut[4 + 1];
/* Sense gain. */
extern const LutRow QxSenseGainTypeLut[2 + 1];
/* Sense gain settings of the Brix device. */
extern const LutRow QxBrixSenseGainTypeLut[3 + 1];
/* Line relay states. */
extern const LutRow QxRelayControlTypeLut[13 + 1];

/* Digits and signals */
/* Digit words accepted as input. */
extern const LutRow QxDigitTypeInputLut[33 + 1];
/* Pulse digits by their short texts. */
extern const LutRow QxDigitTypePulseShortLut[16 + 1];
/* Pulse digits by their symbolic names. */
extern const LutRow QxDigitTypePulseLut[16 + 1];
/* DTMF digits by their short texts. */
extern const LutRow QxDigitTypeDtmfShortLut[17 + 1];
/* DTMF digits combined with a sense word. */
extern const LutRow QxDigitTypeDtmfLut[33 + 1];
/* Signals that a line can send. */
extern const LutRow QxSendSignalTypeLut[8 + 1];
/* Kinds of digit generation. */
extern const LutRow QxDigitGenerationTypeLut[3 + 1];

/* Timers, directions and device input/output */
/* General-purpose timer control. */
extern const LutRow QxGenTimerCtrlTypeLut[2 + 1];
/* Free-run mode control. */
extern const LutRow QxFreeRunModeTypeLut[2 + 1];
/* Packet direction (upstream, downstream). */
extern const LutRow QxDirectionTypeLut[2 + 1];
/* Output pin kind of a device I/O pin. */
extern const LutRow QxDeviceOutputPinTypeLut[2 + 1];
/* Direction of a device I/O pin. */
extern const LutRow QxDeviceIoDirectionTypeLut[2 + 1];
/* Line I/O access direction. */
extern const LutRow QxIoDirectionTypeLut[2 + 1];
/* Device I/O access direction. */
extern const LutRow QxDeviceIoAccessTypeLut[2 + 1];

/* Line-test keywords */
/* Words that select a default value where a command's synopsis shows DEFAULT. */
extern const LutRow LtestDefaultLut[2 + 1];
/* Words that stand for an open circuit where a resistance or capacitance is given. */
extern const LutRow LtestOpenLut[2 + 1];
/* Words that stand for a voltage that was not measured. */
extern const LutRow LtestNotMeasLut[2 + 1];
/* The word that stands for a fault. */
extern const LutRow LtestFaultLut[1 + 1];
/* Measurement impedance (NORMALZ, HIGHZ). */
extern const LutRow LtestGainModeLut[2 + 1];
/* Whether foreign voltages and currents are measured. */
extern const LutRow LtestFrgnViLut[2 + 1];
/* Foreign DC handling of the five-element resistance test. */
extern const LutRow LtestUseFrgnDcLut[2 + 1];
/* Calibration mode. */
extern const LutRow LtestCalModeLut[2 + 1];
/* Calibration path. */
extern const LutRow LtestCalExternalLut[2 + 1];
/* Ringing source of the ringing self test. */
extern const LutRow LtestInternalRingingLut[2 + 1];
/* Dial-tone test mode. */
extern const LutRow LtestInwardDialLut[2 + 1];
/* Whether the on/off-hook self test overrides an off-hook line. */
extern const LutRow LtestOverrideOffhookLut[4 + 1];
/* Apply or reset. */
extern const LutRow LtestApplyResetLut[2 + 1];

/* Module-ID values */
/* ID-ROM buses and the bus argument of the module-ID library. */
extern const LutRow MidBusLut[3 + 1];
/* Location of a daughter card, the location field of MidInfo. */
extern const LutRow MidLocationLut[11 + 1];
/* Page-0 header formats of an ID ROM. */
extern const LutRow MidFormatLut[2 + 1];
/* Device codes stored in an ID ROM. */
extern const LutRow MidDeviceLut[12 + 1];
/* Host interface codes stored in an ID ROM. */
extern const LutRow MidIfaceLut[15 + 1];
/* FXS termination codes stored in an ID ROM. */
extern const LutRow MidFxsTermLut[18 + 1];
/* FXO termination codes stored in an ID ROM. */
extern const LutRow MidFxoTermLut[3 + 1];

/* Timeslot and highway values */
/* FPGA register byte offsets of the highway configuration registers of the DIN, SM, host and T1/E1
 * highways. */
extern const LutRow TsaCfgHwyLut[4 + 1];
/* The same four rows under a second name. */
extern const LutRow TsaCfgHwy[4 + 1];
/* Destination highways of a timeslot connection. */
extern const LutRow TsaToHwyLut[7 + 1];
/* Source highways of a timeslot connection. */
extern const LutRow TsaFromHwyLut[8 + 1];
/* PCM clock rates in hertz, text and value alike. */
extern const LutRow TsaPclkLut[14 + 1];
/* Sample coding of a timeslot. */
extern const LutRow TsaCodecLut[4 + 1];
/* Timeslot allocation kind. */
extern const LutRow TsaAllocationLut[2 + 1];
/* Truth values. */
extern const LutRow TsaBooleanTypeLut[2 + 1];

/* Host interface values */
/* Host interfaces of a device. */
extern const LutRow HalInterfaceLut[24 + 1];
/* Transfer modes of the QMPI interface. */
extern const LutRow HalQmpiModeLut[3 + 1];
/* Chip selects. */
extern const LutRow HalChipSelectLut[8 + 1];
/* I2C address widths. */
extern const LutRow HalI2cModeLut[4 + 1];
/* Daughter-card connectors. */
extern const LutRow HalConnectorLut[2 + 1];

/* Manufacturing-test values */
/* Status codes of the outside manufacturing-test library. */
extern const LutRow CxfabStatusTypeLut[4 + 1];
/* Line termination types of the manufacturing tests. */
extern const LutRow CxfabTermTypeLut[16 + 1];
/* Pass/fail flag of a manufacturing result. */
extern const LutRow CxfabResultFlagTypeLut[3 + 1];
/* Low-power detection result. */
extern const LutRow CxfabLowPowerDetectionTypeLut[4 + 1];
/* Truth values. */
extern const LutRow CxfabBooleanTypeLut[2 + 1];
/* The word for no profile. */
extern const LutRow CxfabNullTypeLut[1 + 1];

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(void *) != 4 || sizeof(LutRow) == 8, "a row is 8 bytes on the board");
#else
_Static_assert(sizeof(void *) != 4 || sizeof(LutRow) == 8, "a row is 8 bytes on the board");
#endif

#endif /* NAMTAB_H */
