// The group test commands: group, extgroup and fastgroup (with the raw
// sample dump of its electronic ringer detection's capture). Each prints its measured
// values and its fault masks with the names of the bits set. A step or a
// nested test that failed shows in the line nestedErrorCode, printed only
// then, after the masks.
#include <string.h>

#include "brixcli.h"

namespace brixcli {
namespace {

// ---- group ---------------------------------------------------------------------

const LutRow BrixGroupFaultLut[] = {
    {"QXTL_HARDWARE_FAULT", 0x0001},
    {"QXTL_DRIVE_DOMINATED_BY_FAULT_VOLTAGE", 0x0002},
    {"QXTL_NO_FOREIGN_DC_CONVERGENCE", 0x0004},
    {"QXTL_EXCESSIVE_TIP_DC_VOLTAGE", 0x0008},
    {"QXTL_EXCESSIVE_RING_DC_VOLTAGE", 0x0010},
    {"QXTL_EXCESSIVE_TIP_AC_VOLTAGE", 0x0020},
    {"QXTL_EXCESSIVE_RING_AC_VOLTAGE", 0x0040},
    {"QXTL_RGND_ON_RTG_RRG", 0x0080},
    {"QXTL_INVALID_FREQ_TIME_COMBINATION", 0x0100},
    {"QXTL_SUS_SATURATION", 0x0200},
    {"QXTL_INVALID_VOLTAGE", 0x0400},
    {nullptr, 0},
};

bool ParseGroup(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlGroupTestInputType>();
    return Number("tolerance", argv[2], &in.tolerance) && Number("vCm", argv[3], &in.vCm) &&
           Number("vDiff", argv[4], &in.vDiff) && Number("freq", argv[5], &in.freq) &&
           Number("measTime", argv[6], &in.measTime);
}

using Group = QxtlGroupTestResultsType;
// clang-format off
constexpr RecordField<Group> kGroupResults[] = {
    field::Voltage("vRingRef", &Group::vRingRef, "V"),
    field::Voltage("vADrive", &Group::vADrive, "V"),
    field::Voltage("vBDrive", &Group::vBDrive, "V"),
    field::Voltage("vABDrive", &Group::vABDrive, "V"),
    field::Flag("loopDisconnectedForTest", &Group::loopDisconnectedForTest),
    field::Voltage("vTipDc", &Group::vTipDc, "V"),
    field::Voltage("vRingDc", &Group::vRingDc, "V"),
    field::Voltage("vDiffDc", &Group::vDiffDc, "V"),
    field::Voltage("vTipAc", &Group::vTipAc, "V"),
    field::Voltage("vRingAc", &Group::vRingAc, "V"),
    field::Voltage("vDiffAc", &Group::vDiffAc, "V"),
    field::Resistance("rtGnd", &Group::rtGnd),
    field::Resistance("rtBat", &Group::rtBat),
    field::Resistance("rrGnd", &Group::rrGnd),
    field::Resistance("rrBat", &Group::rrBat),
    field::Resistance("rtr", &Group::rtr),
    field::Resistance("rrt", &Group::rrt),
    field::ValueG("gtg", &Group::gtg, "S"),
    field::ValueG("grg", &Group::grg, "S"),
    field::ValueG("gtr", &Group::gtr, "S"),
    field::ValueG("btg", &Group::btg, "S"),
    field::ValueG("brg", &Group::brg, "S"),
    field::ValueG("btr", &Group::btr, "S"),
};
// clang-format on

void PrintGroup() {
    const Group &r = ResultsAs<Group>();
    PrintFields(kGroupResults, r);
    PrintFaultMask("fltMask", r.fltMask, BrixGroupFaultLut);
}

// ---- extgroup ------------------------------------------------------------------

const LutRow BrixExtGroupFault1Lut[] = {
    {"QXTL_EXT_GRT_EXCESS_TIP_DCV", 0x0001},
    {"QXTL_EXT_GRT_EXCESS_RING_DCV", 0x0002},
    {"QXTL_EXT_GRT_EXCESS_TIP_ACV", 0x0004},
    {"QXTL_EXT_GRT_EXCESS_RING_ACV", 0x0008},
    {"QXTL_EXT_GRT_EXCESS_LOW_RES", 0x0010},
    {"QXTL_EXT_GRT_THERMAL_FAULT", 0x0020},
    {"QXTL_EXT_GRT_EXCESS_AC_INDCTN", 0x0040},
    {"QXTL_EXT_GRT_DEGRADED_CAP_ACCURACY", 0x0080},
    {"QXTL_EXT_GRT_INVALID_FREQ_TIME_COMBO", 0x0100},
    {"QXTL_EXT_GRT_SUS_SATURATION", 0x0200},
    {"QXTL_EXT_GRT_INVALID_VOLTAGE", 0x0400},
    {"QXTL_EXT_GRT_NO_FRGN_DC_CNVRG", 0x0800},
    {nullptr, 0},
};
// No names: every bit of the second mask is Unknown.
const LutRow BrixExtGroupFault2Lut[] = {{nullptr, 0}};

// The line's condition, then the numbers of the group test.
bool ParseExtGroup(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlExtGroupTestInputType>();
    return Keyword(BrixLineModeLut, argv[2], "testType", &in.testType) &&
           Number("tolerance", argv[3], &in.tolerance) && Number("vCm", argv[4], &in.vCm) &&
           Number("vDiff", argv[5], &in.vDiff) && Number("freq", argv[6], &in.freq) &&
           Number("measTime", argv[7], &in.measTime);
}

using Ext = QxtlExtGroupTestResultsType;
// clang-format off
constexpr RecordField<Ext> kExtGroupResults[] = {
    field::Voltage("vTipDc", &Ext::vTipDc, "V"),
    field::Voltage("vRingDc", &Ext::vRingDc, "V"),
    field::Voltage("vDiffDc", &Ext::vDiffDc, "V"),
    field::Voltage("vTipAc", &Ext::vTipAc, "Vrms"),
    field::Voltage("vRingAc", &Ext::vRingAc, "Vrms"),
    field::Voltage("vDiffAc", &Ext::vDiffAc, "Vrms"),
    field::Capacitance("ctg", &Ext::ctg),
    field::Capacitance("crg", &Ext::crg),
    field::Capacitance("ctr", &Ext::ctr),
    field::Resistance("ztg", &Ext::ztg),
    field::Resistance("zrg", &Ext::zrg),
    field::Resistance("ztr", &Ext::ztr),
    field::Voltage("vtgAc", &Ext::vtgAc, "Vrms"),
    field::Voltage("vrgAc", &Ext::vrgAc, "Vrms"),
    field::Resistance("rtg", &Ext::rtg),
    field::Resistance("rrg", &Ext::rrg),
    field::Resistance("rtr", &Ext::rtr),
    field::Resistance("rrt", &Ext::rrt),
    field::Frequency("freq", &Ext::freq),
    field::Voltage("vTip", &Ext::vTip, "V"),
    field::Voltage("vRing", &Ext::vRing, "V"),
    field::Current("iTip", &Ext::iTip),
    field::Current("iRing", &Ext::iRing),
    field::Current("iDiff", &Ext::iDiff),
    field::Current("iFwd", &Ext::iFwd),
    field::Current("iRev", &Ext::iRev),
    field::Voltage("vTcm", &Ext::vTcm, "V"),
    field::Voltage("vRcm", &Ext::vRcm, "V"),
    field::Voltage("vTRfwd", &Ext::vTRfwd, "V"),
    field::Voltage("vTRrev", &Ext::vTRrev, "V"),
    field::Voltage("va_hh", &Ext::va_hh, "V"),
    field::Voltage("vb_hh", &Ext::vb_hh, "V"),
    field::Voltage("vab", &Ext::vab, "V"),
    field::ValueG("gtg", &Ext::gtg, "S"),
    field::ValueG("grg", &Ext::grg, "S"),
    field::ValueG("gtr", &Ext::gtr, "S"),
    field::ValueG("btg", &Ext::btg, "S"),
    field::ValueG("brg", &Ext::brg, "S"),
    field::ValueG("btr", &Ext::btr, "S"),
    field::Frequency("freqTip", &Ext::freqTip),
    field::Frequency("freqRing", &Ext::freqRing),
    field::Frequency("freqDiff", &Ext::freqDiff),
};
// clang-format on

// The device status of a failed step or nested test, which the test
// reports with the values measured before it.
void PrintNestedError(uint32_t code) {
    if (code != 0)
        PrintLutValue("nestedErrorCode", QxTestStatusTypeLut, static_cast<int32_t>(code));
}

void PrintExtGroup() {
    const Ext &r = ResultsAs<Ext>();
    PrintFields(kExtGroupResults, r);
    PrintFaultMask("fltMask1", r.fltMask1, BrixExtGroupFault1Lut, "%s\n");
    PrintFaultMask("fltMask2", r.fltMask2, BrixExtGroupFault2Lut);
    PrintNestedError(r.nestedErrorCode);
}

// ---- fastgroup -----------------------------------------------------------------

const LutRow BrixFastGroupFault1Lut[] = {
    {"QXTL_FAST_GRT_EXCESS_TIP_DCV", 0x0001},   {"QXTL_FAST_GRT_EXCESS_RING_DCV", 0x0002},
    {"QXTL_FAST_GRT_EXCESS_TIP_ACV", 0x0004},   {"QXTL_FAST_GRT_EXCESS_RING_ACV", 0x0008},
    {"QXTL_FAST_GRT_EXCESS_LOW_RES", 0x0010},   {"QXTL_FAST_GRT_THERMAL_FAULT", 0x0020},
    {"QXTL_FAST_GRT_EXCESS_AC_INDCTN", 0x0040}, {"QXTL_FAST_GRT_SUS_SATURATION", 0x0080},
    {"QXTL_FAST_GRT_CLIPPED_TIP_ACV", 0x0100},  {"QXTL_FAST_GRT_CLIPPED_RING_ACV", 0x0200},
    {"QXTL_FAST_GRT_CLIPPED_DIFF_ACV", 0x0400}, {nullptr, 0},
};
const LutRow BrixFastGroupFault2Lut[] = {
    {"QXTL_FAST_GRT_DEGRADED_CAP_ACCURACY", 0x0001},
    {"QXTL_FAST_GRT_INVALID_FREQ_TIME_COMBO", 0x0002},
    {"QXTL_FAST_GRT_INVALID_VOLTAGE", 0x0004},
    {"QXTL_FAST_GRT_NO_FRGN_DC_CNVRG", 0x0008},
    {"QXTL_FAST_GRT_SIGNATURE_NOT_DETECTED", 0x0010},
    {"QXTL_FAST_GRT_DEGRADED_REN", 0x0020},
    {nullptr, 0},
};

// The extended group test's words; the capture buffer zeroed, so that the
// samples the test does not write are dumped as 0.
bool ParseFastGroup(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlFastGroupTestInputType>();
    if (!(Keyword(BrixLineModeLut, argv[2], "testType", &in.testType) &&
          Number("tolerance", argv[3], &in.tolerance) && Number("vCm", argv[4], &in.vCm) &&
          Number("vDiff", argv[5], &in.vDiff) && Number("freq", argv[6], &in.freq) &&
          Number("measTime", argv[7], &in.measTime)))
        return false;
    memset(gSampleBuffer, 0, sizeof gSampleBuffer);
    in.captureBuf = gSampleBuffer;
    return true;
}

// Its dump: the whole capture, one sample a line, once the test is done.
const RawDump kFastGroupDump = {
    [](const BrixInputArea &) { return true; },
    nullptr,
    gSampleBuffer,
    QXTL_FAST_GROUP_CAPTURE_SAMPLES,
};

using Fast = QxtlFastGroupTestResultsType;
// clang-format off
constexpr RecordField<Fast> kFastGroupResults[] = {
    field::Voltage("vTipDc", &Fast::vTipDc, "V"),
    field::Voltage("vRingDc", &Fast::vRingDc, "V"),
    field::Voltage("vDiffDc", &Fast::vDiffDc, "V"),
    field::Voltage("vTipAc", &Fast::vTipAc, "Vrms"),
    field::Voltage("vRingAc", &Fast::vRingAc, "Vrms"),
    field::Voltage("vDiffAc", &Fast::vDiffAc, "Vrms"),
    field::Capacitance("ctg", &Fast::ctg),
    field::Capacitance("crg", &Fast::crg),
    field::Capacitance("ctr", &Fast::ctr),
    field::Resistance("rtg", &Fast::rtg),
    field::Resistance("rrg", &Fast::rrg),
    field::Resistance("rtr", &Fast::rtr),
    field::Resistance("rrt", &Fast::rrt),
    field::Flag("rGndReportedOnR", &Fast::rGndReportedOnR),
    field::Frequency("freq", &Fast::freq),
    field::Current("iTipDc", &Fast::iTipDc),
    field::Current("iRingDc", &Fast::iRingDc),
    field::Current("iDiffDc", &Fast::iDiffDc),
    field::Current("iTipAc", &Fast::iTipAc),
    field::Current("iRingAc", &Fast::iRingAc),
    field::Current("iDiffAc", &Fast::iDiffAc),
    field::ValueG("gtg", &Fast::gtg, "S"),
    field::ValueG("grg", &Fast::grg, "S"),
    field::ValueG("gtr", &Fast::gtr, "S"),
    field::ValueG("btg", &Fast::btg, "S"),
    field::ValueG("brg", &Fast::brg, "S"),
    field::ValueG("btr", &Fast::btr, "S"),
    field::Frequency("freqTip", &Fast::freqTip),
    field::Frequency("freqRing", &Fast::freqRing),
    field::Frequency("freqDiff", &Fast::freqDiff),
    field::Resistance("rab", &Fast::rab),
    field::Capacitance("cab", &Fast::cab),
    field::Voltage("zenerVoltage", &Fast::zenerVoltage, "V"),
    field::Flag("receiverOffHook", &Fast::receiverOffHook),
};
// clang-format on

void PrintFastGroup() {
    const Fast &r = ResultsAs<Fast>();
    PrintFields(kFastGroupResults, r);
    PrintLutValue("ppaStatus", BrixMSocketStatusLut, static_cast<int32_t>(r.ppaStatus));
    PrintCapacitance("measuredCap", r.measuredCap);
    PrintFaultMask("fltMask1", r.fltMask1, BrixFastGroupFault1Lut, "%s\n");
    PrintFaultMask("fltMask2", r.fltMask2, BrixFastGroupFault2Lut);
    PrintNestedError(r.nestedErrorCode);
}

}  // namespace

// Notes: the foreign DC voltages count as excessive only beyond the battery
// window widened on each side by the tolerance given, so that a healthy line
// on a board without a positive battery, which reads a few millivolts above
// 0 V, is not reported.
extern const BrixCommand kGroupCommand = {
    "group",
    kTestOptions,
    "extn tolerance vCm vDiff freq measTime",
    TestCommandFrame,
    QXTL_TID_GROUP_TEST,
    "Group Test",
    6,
    ParseGroup,
    PrintGroup,
};

// Notes (extgroup and fastgroup): a step or a nested test that failed is
// shown in one more line, nestedErrorCode with the device's status, after
// the fault masks, so that it does not hide behind QXTL_STATUS_DONE.
extern const BrixCommand kExtGroupCommand = {
    "extgroup",
    kTestOptions,
    "extn testType tolerance vCm vDiff freq measTime",
    TestCommandFrame,
    QXTL_TID_EXT_GROUP_TEST,
    "Extended Group Test",
    7,
    ParseExtGroup,
    PrintExtGroup,
};

extern const BrixCommand kFastGroupCommand = {
    "fastgroup",
    kTestOptionsWithDump,
    "extn testType tolerance vCm vDiff freq measTime",
    TestCommandFrame,
    QXTL_TID_FAST_GROUP_TEST,
    "Fast Group Test",
    7,
    ParseFastGroup,
    PrintFastGroup,
    {},
    &kFastGroupDump,
};

}  // namespace brixcli
