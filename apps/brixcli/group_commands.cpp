// The group test commands: group. Each prints its measured values and its
// fault mask with the names of the bits set.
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

}  // namespace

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

}  // namespace brixcli
