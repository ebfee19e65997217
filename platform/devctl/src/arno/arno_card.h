// The Arno-family line card of the simulated board: the lines of a device
// of type QX_DEV_GANT_SERIES or QX_DEV_GANT2_SERIES (extensions 9 to 12 of
// the default board). Its test mode takes no argument record to prepare,
// its sense gain is two u32 gain flags (step QX_TEST_ID_SET_SENSE_GAIN),
// and it reports the loop conditions at the codes of its own paths (the
// Arno program's built-in topology). Steps it does not model itself are
// answered as on the common card.
#ifndef PLATFORM_DEVCTL_SRC_ARNO_ARNO_CARD_H
#define PLATFORM_DEVCTL_SRC_ARNO_ARNO_CARD_H

#include <cstddef>
#include <cstdint>

#include "../circuit.h"
#include "../sim.h"
#include "../steps.h"

namespace devsim {

bool OnArnoCard(const Line &line);

// The model of a step on the line's card (null: the board does not know
// the step), and the bytes of its argument record.
const StepModel *FindStepOn(const Line &line, uint32_t step);
// The Arno card models the step itself.
bool ArnoCardModels(uint32_t step);
// The card's model of a step on the line itself, without the calibration
// path (null: the board does not know the step).
const StepModel *FindArnoLineStep(uint32_t step);
// The calibration path's model of the step while it is in on the line
// (calibration_path.cpp): a reference pattern set, the calibration's
// sequence open, the null step, or the capacitance step with the line cut
// off; null otherwise.
const StepModel *ArnoCalibrationStep(const Line &line, uint32_t step);
size_t StepArgBytesOn(const Line &line, uint32_t step);

// The sense gain of an Arno line as the line's settings keep it: the gain
// flags that are lowered (0), bit 0 the first and bit 1 the second; the
// normal setting {1, 1} is 0, as a fresh or concluded device has it.
uint32_t ArnoSenseGainSetting(uint32_t first, uint32_t second);

// The Arno card's full scales: the metallic and longitudinal currents
// (amperes, k6 and k7 of the Arno library from the card's topology), the
// tip-ring voltage and the batteries (volts).
struct ArnoScales {
    double iMetallic, iLongitudinal;
    static constexpr double kVLoop = 153.0;
    static constexpr double kBattery = 99.2;
    static constexpr double kCommonMode = 45.9;
};
ArnoScales ArnoCardScales();

// The 24-byte loop-condition record of an Arno line: eight i16 codes (loop
// resistance, longitudinal current, metallic current, tip-ring voltage, the
// low and the high battery, the positive battery, the metering level, the
// device's own as on the common card) and two words the card leaves 0.
void ArnoLoopCondWords(const Line &line, uint32_t out[6]);

// The test-bus relay pattern (0 to 7) that board register 0x18 holds, read
// from the board's FPGA through the telecom driver: bits 0x0020, 0x0010 and
// 0x0008 are the pattern's bits 0, 1 and 2, as the Arno library writes them
// under mask 0x3838. -1 when the driver cannot be reached. What each pattern
// connects on the card comes with the tests that switch the patterns.
int ArnoTestBusPattern();

// The line and the settings as the card's paths see them through its
// relays (arno/test_load.cpp): the line split off in the relay states that
// take the card off it, the test load the split states put on the card
// (on a Mosk line the one the test-bus relay pattern selects), presented
// as the line circuit's bridged test load. The loop steps, the hook
// detector, the loop conditions and the metering level of an Arno line see
// this.
struct ArnoView {
    LineModel model;
    devstub::LineSettings settings;
};
ArnoView ArnoSeenThroughRelays(const Line &line);
// The steps that see the line so: the DC and AC loop steps and the
// hook-status step (the others read the line and the test bus themselves).
bool ArnoStepSeesThroughRelays(uint32_t step);

// The Arno card's own values of the board's paths: its test load.
void ArnoCardDefaults(LineModel &m);

// The metering signal (QxStartMeter: a count of pulses starts it, 0 stops
// it) and the level the card reports of it in the loop conditions
// (arno/metering.cpp).
void ArnoMeteringSwitched(Line &line, bool on);
int16_t ArnoMeterLevelCode(const Line &line);
// The hook detector's verdict on an Arno line changed (the relays or the
// line state opened or closed the loop): its pulse decoder counts the
// breaks of a pulse's length and reports their number with
// QX_LINE_EVID_PULSE_DIG once the loop has stayed closed for the pause
// between digits (pulse_decoder.cpp).
void ArnoLoopChanged(Line &line, bool closed);

// The test bus (dialtone.cpp): test-bus relay pattern 5 puts the card's
// test load across it, and a line whose relay is QX_RELAY_SPLIT_TEST while
// a Mosk line of the card holds that pattern in QX_RELAY_SPLIT_TEST (itself
// or another) has its loop closed through it, as its exchange sees it.
bool ArnoTestBusLoadOn(const Line &line);
// The dial-tone step with its inward flag (byte 0) set listens on the test
// bus: to the exchange tone of the other line switched there (relay
// QX_RELAY_TESTOUT or QX_RELAY_SPLIT_TEST; -2 when none is), through the
// test bus's sense divider, (e1 + e2) / 12 over e5 / 5 of the card's
// topology. Without the flag it listens to the line's own (-1, 1.0).
void ArnoDialToneSource(const Line &line, const uint8_t *args, int *source, double *gain);
// The DC voltage the lead voltage step of a Mosk line in
// QX_RELAY_SPLIT_TEST reads of the test bus's lead (inward.cpp): another
// line switched there (QX_RELAY_SPLIT_TEST) drives, from its feed in its
// line state, its own line and the sense resistor test-bus relay pattern
// 1 (0.89 kohm across the bus), 2 (2000 ohm tip to ground) or 6 (2000 ohm
// ring to ground) puts across it. False under another pattern or with no
// line there.
bool ArnoTestBusVolts(const StepCall &call, bool ring, double *volts);
// ... and the peak phasors of the AC the other line's foreign sources put
// on the bus's leads, which the AC voltage steps read.
bool ArnoTestBusAc(const StepCall &call, Complex *tip, Complex *ring);
// The share of a tone's level the test bus's sense divider passes.
constexpr double kArnoTestBusGain = ((3010.0 + 75000.0) / 12.0) / (200000.0 / 5.0);

}  // namespace devsim

#endif
