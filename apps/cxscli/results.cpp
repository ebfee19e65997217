// The result lines of each test id: its title, its fault mask and
// measurement status, then its fields.
#include <string.h>

#include "cxscli.h"

namespace cxscli {

namespace {

// Closes every fault table here with the shared top bit, so any test can report a measurement
// error beside its own faults.
#define LT_MEAS_ERROR {"LT_TEST_MEASUREMENT_ERROR", 0x8000}
#define LT_END {nullptr, 0}

// Each group of four bits holds tip, ring and diff at 1, 2 and 4: HEMF DC lowest, then HEMF AC,
// FEMF DC and FEMF AC. So 0x0210 prints LT_LVM_HEMF_AC_TIP and LT_LVM_FEMF_DC_RING. The unused
// fourth bit of the three lower groups would print as a number.
const LutRow kLineVFaults[] = {
    {"LT_LVM_HEMF_DC_TIP", 0x1},    {"LT_LVM_HEMF_DC_RING", 0x2},    {"LT_LVM_HEMF_DC_DIFF", 0x4},
    {"LT_LVM_HEMF_AC_TIP", 0x10},   {"LT_LVM_HEMF_AC_RING", 0x20},   {"LT_LVM_HEMF_AC_DIFF", 0x40},
    {"LT_LVM_FEMF_DC_TIP", 0x100},  {"LT_LVM_FEMF_DC_RING", 0x200},  {"LT_LVM_FEMF_DC_DIFF", 0x400},
    {"LT_LVM_FEMF_AC_TIP", 0x1000}, {"LT_LVM_FEMF_AC_RING", 0x2000}, {"LT_LVM_FEMF_AC_DIFF", 0x4000},
    LT_MEAS_ERROR,                  LT_END};
const LutRow kRohFaults[] = {{"LT_ROHM_OFF_HOOK", 0x1}, {"LT_ROHM_RES_LOOP", 0x2},
                             {"LT_ROHM_OUT_OF_RANGE_LOOP", 0x4}, LT_MEAS_ERROR, LT_END};
const LutRow kRingersFaults[] = {{"LT_RNGM_REN_LOW", 0x1}, {"LT_RNGM_REN_HIGH", 0x2}, LT_MEAS_ERROR,
                                 LT_END};
const LutRow kResFltFaults[] = {{"LT_RESFM_TIP", 0x1}, {"LT_RESFM_RING", 0x2}, {"LT_RESFM_DIFF", 0x4},
                                LT_MEAS_ERROR, LT_END};
// One summary bit for each part of the combined test, at the same positions as in kSubTests; the
// detailed masks follow in AllGr909Lines.
const LutRow kAllFaults[] = {{"LT_A909TM_LINE_V_HEMF_FAILED", 0x1},
                             {"LT_A909TM_LINE_V_FEMF_FAILED", 0x2},
                             {"LT_A909TM_ROH_FAILED", 0x4},
                             {"LT_A909TM_RINGERS_FAILED", 0x8},
                             {"LT_A909TM_RES_FLT_FAILED", 0x10},
                             LT_MEAS_ERROR,
                             LT_END};
// The row for 0 is not found by the bit scan, so AllGr909Lines passes the same name as the text
// for an empty mask.
const LutRow kSubTests[] = {{"LT_A909STM_NO_PF_TESTED", 0},   {"LT_A909STM_LINE_V_HEMF", 0x1},
                            {"LT_A909STM_LINE_V_FEMF", 0x2},  {"LT_A909STM_ROH", 0x4},
                            {"LT_A909STM_RINGERS", 0x8},      {"LT_A909STM_RES_FLT", 0x10},
                            LT_END};

// Reads four bytes at an offset into the result record. The copy avoids any alignment or aliasing
// trouble from treating the record as raw bytes. There is no range check, so offsets in the tables
// must leave four bytes inside LtTestResultType.
int32_t Word(unsigned byte) {
    int32_t v;
    memcpy(&v, reinterpret_cast<const uint8_t *>(&gProgram.result) + byte, sizeof v);
    return v;
}
// Low and High split by value, not by address, so byte order does not matter. A word of 0x00018002
// gives 0x8002 and 0x0001.
uint16_t Low(unsigned byte) { return static_cast<uint16_t>(static_cast<uint32_t>(Word(byte)) & 0xFFFF); }
// The unsigned cast makes the shift bring in zeros even when the word is negative.
uint16_t High(unsigned byte) { return static_cast<uint16_t>(static_cast<uint32_t>(Word(byte)) >> 16); }

void Title(const char *title) {
    CliXAddNameValueData(&gProgram.out, nullptr, "%s%s", kTitlePrefix, title);
}

// A field: its name, its byte, its kind.
enum class Kind { kVoltage, kVoltageRms, kImpedance, kRen, kCurrent, kCapacitance, kFrequency };
// byte is an offset into gProgram.result, not an index of words, and its type limits it to 255.
// kind selects both the printer and the unit.
struct FieldLine {
    const char *name;
    uint8_t byte;
    Kind kind;
};

void PrintField(const FieldLine &f) {
    const int32_t v = Word(f.byte);
    switch (f.kind) {
    case Kind::kVoltage: PrintLtVoltage(f.name, v, "mV"); break;
    case Kind::kVoltageRms: PrintLtVoltage(f.name, v, "mVrms"); break;
    case Kind::kImpedance: PrintLtImpedance(f.name, v); break;
    case Kind::kRen: PrintLtRen(f.name, v); break;
    case Kind::kCurrent: PrintLtCurrent(f.name, v); break;
    case Kind::kCapacitance: PrintLtCapacitance(f.name, v); break;
    // Frequency is formatted here because it has no printer of its own. Only the minimum is a
    // marker.
    case Kind::kFrequency:
        if (v == LT_INT32_MIN)
            CliXAddNameValueData(&gProgram.out, f.name, "%s", "LT_FREQ_NOT_MEASURED");
        else
            CliXAddNameValueData(&gProgram.out, f.name, "%li mHz", static_cast<long>(v));
        break;
    }
}

// Where a test's measurement status is: the high half of byte 4, or the
// low half of a later word.
enum : uint8_t { kStatusHigh4 = 0 };

// One row describes the whole output of a test, so adding a simple test needs a row and its tables
// but no new code. PrintResultLines walks these rows.
struct ResultTable {
    uint8_t testId;
    const char *title;
    const LutRow *faults;
    uint8_t statusByte;  // kStatusHigh4, or the byte whose low half holds it
    // Null together with a zero count for tests that report no plain fields.
    const FieldLine *fields;
    uint8_t fieldCount;
    void (*more)();  // the lines after the fields
};

// Fills the fields and fieldCount members together so that they cannot disagree. The argument must
// be a real array; a pointer would give a wrong count.
#define FIELDS(f) f, static_cast<uint8_t>(sizeof f / sizeof f[0])
#define NO_FIELDS nullptr, 0

// Fields start at byte 8 because the word at byte 4 holds the fault mask, and here the status too.
const FieldLine kLineVFields[] = {
    {"vAcTip", 8, Kind::kVoltageRms}, {"vAcRing", 12, Kind::kVoltageRms},
    {"vAcDiff", 16, Kind::kVoltageRms}, {"vDcTip", 20, Kind::kVoltage},
    {"vDcRing", 24, Kind::kVoltage},    {"vDcDiff", 28, Kind::kVoltage}};
const FieldLine kRohFields[] = {{"rLoop1", 8, Kind::kImpedance}, {"rLoop2", 12, Kind::kImpedance}};
const FieldLine kRenFields[] = {
    {"ren", 8, Kind::kRen}, {"rentg", 12, Kind::kRen}, {"renrg", 16, Kind::kRen}};
const FieldLine kResFields[] = {
    {"rtg", 8, Kind::kImpedance}, {"rrg", 12, Kind::kImpedance}, {"rtr", 16, Kind::kImpedance}};

// All GR-909: the sub-tests and the results of each.
const FieldLine kAllLineV[] = {
    {"linev.vAcTip", 16, Kind::kVoltageRms}, {"linev.vAcRing", 20, Kind::kVoltageRms},
    {"linev.vAcDiff", 24, Kind::kVoltageRms}, {"linev.vDcTip", 28, Kind::kVoltage},
    {"linev.vDcRing", 32, Kind::kVoltage},    {"linev.vDcDiff", 36, Kind::kVoltage}};
// The combined record repeats the single-test layouts at fixed shifts: line voltage by 8, receiver
// off hook by 36, ringers by 52 and resistive faults by 72. So rtg moves from byte 8 to 80. Masks
// and statuses move by the same amounts.
const FieldLine kAllRes[] = {{"resFlt.rtg", 80, Kind::kImpedance},
                             {"resFlt.rrg", 84, Kind::kImpedance},
                             {"resFlt.rtr", 88, Kind::kImpedance}};
const FieldLine kAllRoh[] = {{"roh.rLoop1", 44, Kind::kImpedance}, {"roh.rLoop2", 48, Kind::kImpedance}};
const FieldLine kAllRen[] = {
    {"ringers.ren", 60, Kind::kRen}, {"ringers.rentg", 64, Kind::kRen}, {"ringers.renrg", 68, Kind::kRen}};

// A null array is fine with a count of zero, as the loop then never touches it.
void PrintFields(const FieldLine *fields, size_t count) {
    for (size_t i = 0; i < count; ++i) PrintField(fields[i]);
}
template <size_t N>
void PrintFields(const FieldLine (&fields)[N]) {
    // The explicit count selects the pointer overload above, so this does not call itself.
    PrintFields(fields, N);
}

// Runs after PrintResultLines has printed the title and the overall mask and status. All four
// blocks are printed whatever the sub-test mask says. The print order differs from the record
// order: resistive faults come second although their block lies last.
void AllGr909Lines() {
    PrintNamedBits("subTestMask", Low(8), kSubTests, "LT_A909STM_NO_PF_TESTED");
    PrintFaultMask(Low(12), kLineVFaults, "linev.fltMask");
    // Line voltage and ringers keep their status in the high half of their mask word, as in their
    // single tests.
    PrintMeasStatus(High(12), "linev.measStatus");
    PrintFields(kAllLineV);
    PrintFaultMask(Low(76), kResFltFaults, "resFlt.fltMask");
    // This status has a word of its own: byte 24 in the single test plus the shift of 72 gives 96.
    PrintMeasStatus(Low(96), "resFlt.measStatus");
    PrintFields(kAllRes);
    PrintFaultMask(Low(40), kRohFaults, "roh.fltMask");
    // Likewise byte 16 plus the shift of 36 gives 52.
    PrintMeasStatus(Low(52), "roh.measStatus");
    PrintFields(kAllRoh);
    PrintFaultMask(Low(56), kRingersFaults, "ringers.fltMask");
    PrintMeasStatus(High(56), "ringers.measStatus");
    PrintFields(kAllRen);
}

#ifndef CXS_LANTERN

// Twelve consecutive bits from 0x1 to 0x800; the three between them and the error bit have no
// names and would print as numbers.
const LutRow kFdmFaults[] = {
    {"LT_FDM_TIP_RING_SHORT", 0x1},    {"LT_FDM_TIP_SHORT", 0x2},      {"LT_FDM_RING_SHORT", 0x4},
    {"LT_FDM_OFF_HOOK", 0x8},          {"LT_FDM_UNKNOWN_LINE_FAULT", 0x10},
    {"LT_FDM_TAC_OPEN", 0x20},         {"LT_FDM_RAC_OPEN", 0x40},      {"LT_FDM_TDC_OPEN", 0x80},
    {"LT_FDM_RDC_OPEN", 0x100},        {"LT_FDM_TIPD_RINGD_SHORT", 0x200},
    {"LT_FDM_TIPD_SHORT", 0x400},      {"LT_FDM_RINGD_SHORT", 0x800},  LT_MEAS_ERROR,
    LT_END};
const LutRow kPreLineVFaults[] = {{"LT_PLVM_FAILED", 0x1}, LT_MEAS_ERROR, LT_END};
const LutRow kLoopCondFaults[] = {{"LT_RD_LOOP_COND_TEST_FAILED", 0x1}, LT_MEAS_ERROR, LT_END};
// Only the measurement error has a name, so other set bits print as decimal values.
const LutRow kBatCondFaults[] = {LT_MEAS_ERROR, LT_END};
const LutRow kHookFaults[] = {{"LT_ON_OFF_HOOK_STM_TEST_ABORTED", 0x1},
                              {"LT_ON_OFF_HOOK_STM_TEST_HW_FAULT", 0x2}, LT_MEAS_ERROR, LT_END};
const LutRow kRingingFaults[] = {{"LT_RINGING_STM_OPENV_OC", 0x1},   {"LT_RINGING_STM_FREQ_OC", 0x2},
                                 {"LT_RINGING_STM_ACRLOAD_OC", 0x4}, {"LT_RINGING_STM_NO_RINGTRIP", 0x8},
                                 {"LT_RINGING_STM_IRLOAD_OC", 0x10}, {"LT_RINGING_STM_OFF_HOOK", 0x20},
                                 LT_MEAS_ERROR,                      LT_END};
const LutRow kDcVoltageFaults[] = {{"LT_DC_VOLTAGE_TEST_FAILED", 0x1}, LT_MEAS_ERROR, LT_END};
const LutRow kDcFeedFaults[] = {{"LT_DC_FEED_ST_TEST_FAILED", 0x1}, LT_MEAS_ERROR, LT_END};
const LutRow kCapFaults[] = {{"LT_CAP_TEST_FAILED", 0x1}, LT_MEAS_ERROR, LT_END};
// A set bit is not necessarily a fault here: a mask of 0x1 reports normal polarity, while an empty
// mask prints LT_TEST_PASSED.
const LutRow kXconFaults[] = {{"LT_XCON_NORMAL_POLARITY", 0x1}, {"LT_XCON_REVERSE_POLARITY", 0x2},
                              {"LT_XCON_FAULT", 0x4}, LT_MEAS_ERROR, LT_END};
// Rows are not in bit order, but the output is: 0x22 prints LT_MSKT_TWO_PARALLEL before
// LT_MSKT_REVERSE. Bit 0x8 has no row and prints as 8.
const LutRow kMSocketFaults[] = {{"LT_MSKT_NOT_PRESENT", 0x1},  {"LT_MSKT_REVERSE", 0x20},
                                 {"LT_MSKT_TWO_PARALLEL", 0x2}, {"LT_MSKT_TWO_OPPOSITE", 0x4},
                                 {"LT_MSKT_TWO_REVERSE", 0x10}, {"LT_MSKT_FAULT", 0x40},
                                 LT_MEAS_ERROR,                 LT_END};
const LutRow kLoopbackFaults[] = {{"LT_LOOPBACK_TEST_FAILED", 0x1}, LT_MEAS_ERROR, LT_END};

const FieldLine kCapFields[] = {
    {"ctg", 8, Kind::kCapacitance}, {"crg", 12, Kind::kCapacitance}, {"ctr", 16, Kind::kCapacitance}};
const FieldLine kDcFeedFields[] = {{"rTestLoad", 8, Kind::kImpedance},
                                   {"vTestLoad", 12, Kind::kVoltage},
                                   {"iTestLoad", 16, Kind::kCurrent}};
const FieldLine kLoopCondFields[] = {
    {"rloop", 8, Kind::kImpedance}, {"imt", 12, Kind::kCurrent},  {"ilg", 16, Kind::kCurrent},
    {"vab", 20, Kind::kVoltage},    {"vag", 24, Kind::kVoltage},  {"vbg", 28, Kind::kVoltage},
    {"vbat1", 32, Kind::kVoltage},  {"vbat2", 36, Kind::kVoltage}, {"vbat3", 40, Kind::kVoltage}};
const FieldLine kDcVoltageFields[] = {{"measuredVoltage1", 8, Kind::kVoltage},
                                      {"measuredVoltage2", 12, Kind::kVoltage}};
// The last field sits at byte 20, and the status for this test is in the low half of the word at
// 24.
const FieldLine kRingingFields[] = {{"openCktRingVol", 8, Kind::kVoltageRms},
                                    {"freq", 12, Kind::kFrequency},
                                    {"acRload", 16, Kind::kImpedance},
                                    {"iRload", 20, Kind::kCurrent}};
const FieldLine kBatCondFields[] = {
    {"bat1", 8, Kind::kVoltage}, {"bat2", 12, Kind::kVoltage}, {"bat3", 16, Kind::kVoltage}};

// Fault discrimination: ten readings the test leaves in the temporary area.
void FaultDiscriminationLines() {
    // These readings come from the temporary area, not the result record, so they must be printed
    // before anything reuses gProgram.temp.
    const uint8_t *t = gProgram.temp.u.bytes;
    // Copies a signed 16-bit reading from any offset, aligned or not, and widens it to the int
    // that %i expects. Bytes FF FF therefore print as -1.
    const auto i16 = [t](unsigned at) {
        int16_t v;
        memcpy(&v, t + at, sizeof v);
        return static_cast<int>(v);
    };
    // The two detector values are single unsigned bytes, so they bypass the 16-bit reader, which
    // would also pick up the neighbouring byte.
    CliXAddNameValueData(&gProgram.out, "hookDet", "%i", static_cast<int>(t[LT_FDM_TEMP_HOOK]));
    CliXAddNameValueData(&gProgram.out, "gnkDet", "%i", static_cast<int>(t[LT_FDM_TEMP_GNK]));
    const struct {
        const char *name;
        unsigned at;
    } kReadings[] = {{"vtrFeed", LT_FDM_TEMP_VTR_FEED},    {"vtgFeed", LT_FDM_TEMP_VTG_FEED},
                     {"vrgFeed", LT_FDM_TEMP_VRG_FEED},    {"vtrAC", LT_FDM_TEMP_VTR_AC},
                     {"vtoAC", LT_FDM_TEMP_VTO_AC},        {"vroAC", LT_FDM_TEMP_VRO_AC},
                     {"vtuBalAC", LT_FDM_TEMP_VTU_BAL_AC}, {"vruBalAC", LT_FDM_TEMP_VRU_BAL_AC}};
    for (const auto &r : kReadings) CliXAddNameValueData(&gProgram.out, r.name, "%i", i16(r.at));
}

#endif

// The ids must be unique, as the first match wins. With CXS_LANTERN only 1 to 4 and 8 have rows.
// The fourth column gives the status place: test 1 uses the high half of byte 4's word, while test
// 2 uses the low half of the word at 16, just after its two fields.
const ResultTable kResultTables[] = {
    {1, "Line Voltage", kLineVFaults, kStatusHigh4, FIELDS(kLineVFields), nullptr},
    {2, "Receiver Off Hook", kRohFaults, 16, FIELDS(kRohFields), nullptr},
    {3, "Ringer Equivalence Number", kRingersFaults, kStatusHigh4, FIELDS(kRenFields), nullptr},
    {4, "Resistive Faults", kResFltFaults, 24, FIELDS(kResFields), nullptr},
#ifndef CXS_LANTERN
    {5, "Master Socket Detection", kMSocketFaults, kStatusHigh4, NO_FIELDS, nullptr},
    {6, "Cross Connect Detection", kXconFaults, kStatusHigh4, NO_FIELDS, nullptr},
    {7, "Capacitance", kCapFaults, 20, FIELDS(kCapFields), nullptr},
#endif
    {8, "All GR-909", kAllFaults, kStatusHigh4, NO_FIELDS, AllGr909Lines},
#ifndef CXS_LANTERN
    {9, "Loopback", kLoopbackFaults, kStatusHigh4, NO_FIELDS, nullptr},
    {10, "Dc Feed Self Test", kDcFeedFaults, kStatusHigh4, FIELDS(kDcFeedFields), nullptr},
    {11, "Read Loop Conditions", kLoopCondFaults, kStatusHigh4, FIELDS(kLoopCondFields), nullptr},
    {12, "DC Voltage Self Test", kDcVoltageFaults, kStatusHigh4, FIELDS(kDcVoltageFields), nullptr},
    {13, "Ringing Self Test", kRingingFaults, 24, FIELDS(kRingingFields), nullptr},
    {14, "On/Off Hook Self Test", kHookFaults, kStatusHigh4, NO_FIELDS, nullptr},
    {15, "Read Battery Conditions", kBatCondFaults, kStatusHigh4, FIELDS(kBatCondFields), nullptr},
    {16, "Pre Line Voltage", kPreLineVFaults, kStatusHigh4, NO_FIELDS, nullptr},
    {17, "Fault Discrimination", kFdmFaults, kStatusHigh4, NO_FIELDS, FaultDiscriminationLines},
#endif
};

}  // namespace

// The order is the same for every test: title, fault mask, measurement status, fields, then any
// extra lines. The values come from gProgram, so the test must have filled its records first.
void PrintResultLines(uint32_t testId) {
    for (const ResultTable &t : kResultTables) {
        if (t.testId != testId) continue;
        Title(t.title);
        PrintFaultMask(Low(4), t.faults);
        // Offset 0 stands for the shared word, so a status in the low half of byte 0's word cannot
        // be described. For test 1, a word of 0x00020001 at byte 4 prints LT_LVM_HEMF_DC_TIP, then
        // LT_MSRMNT_STATUS_DEGRADED_ACCURACY.
        PrintMeasStatus(t.statusByte == kStatusHigh4 ? High(4) : Low(t.statusByte));
        PrintFields(t.fields, t.fieldCount);
        if (t.more) t.more();
        return;
    }
}

}  // namespace cxscli
