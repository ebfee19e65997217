// The detection commands: cosplit (the CO splitter signature), cpesplit
// (the CPE splitter and IAD signature,
// with its raw sample dump), msocket and msockext (the master socket, the
// second optionally from resistances the user gives) and eringdet (the
// electronic ringer, with its raw sample dump). Each row names its test,
// its title, the parser of its words, its result printer and its dump; the
// test command frame does the rest.
#include <string.h>

#include "brixcli.h"

namespace brixcli {
namespace {

// Word tables of these commands.
const LutRow BrixEleRingerTypeLut[] = {
    {"QXTL_ELE_RINGER_TCOM", 0}, {"QXTL_ELE_RINGER_COMBO", 1}, {nullptr, 0}};
const LutRow BrixMSocketTypeLut[] = {{"QXTL_MSOCKET_HK", 0}, {nullptr, 0}};
const LutRow BrixCoSplitVoltageLut[] = {{"QXTL_ZENER_24V", 1}, {"QXTL_ZENER_36V", 2}, {nullptr, 0}};
const LutRow BrixCpeZenerLut[] = {{"QXTL_ZENER_6P2V", 3}, {"QXTL_ZENER_6P8V", 4}, {nullptr, 0}};
const LutRow BrixCpeModeLut[] = {
    {"QXTL_CPE_MODE_SUSCEPTANCE", 0}, {"QXTL_CPE_MODE_SLOPE", 1}, {nullptr, 0}};

// The detection tests' capture: the program's sample buffer, zeroed so
// that samples the test does not write are dumped as 0.
int16_t *ZeroedCaptureBuffer() {
    memset(gSampleBuffer, 0, sizeof gSampleBuffer);
    return gSampleBuffer;
}

// Their dump: the whole capture, one sample a line, once the test is done.
const RawDump kCaptureDump = {
    [](const BrixInputArea &) { return true; },
    nullptr,
    gSampleBuffer,
    QXTL_DETECT_CAPTURE_SAMPLES,
};

// ---- cosplit --------------------------------------------------------------------

bool ParseCoSplit(int, char *argv[], const CliCmdRow *) {
    return Keyword(BrixCoSplitVoltageLut, argv[2], "24V|36V",
                   &InputAs<QxtlCoSplitterDetInputType>().voltage);
}

using CoSplit = QxtlCoSplitterDetResultsType;
// clang-format off
constexpr RecordField<CoSplit> kCoSplitResults[] = {
    field::Flag("faultDetected", &CoSplit::faultDetected),
    field::Resistance("rtg", &CoSplit::rtg),
    field::Resistance("rrg", &CoSplit::rrg),
    field::Resistance("rtr", &CoSplit::rtr),
    field::Resistance("rrt_low", &CoSplit::rrt_low),
    field::Resistance("rrt_high", &CoSplit::rrt_high),
    field::Resistance("rSignature", &CoSplit::rSignature),
    field::Flag("thermalFaultDetected", &CoSplit::thermalFaultDetected),
};
// clang-format on

// ---- cpesplit -------------------------------------------------------------------

bool ParseCpeSplit(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlCpeSplitterIadDetInputType>();
    if (!Keyword(BrixCpeZenerLut, argv[2], "6P2V|6P8V", &in.zener) ||
        !Keyword(BrixCpeModeLut, argv[3], "SUSCEPTANCE|SLOPE", &in.mode))
        return false;
    in.captureBuf = ZeroedCaptureBuffer();
    return true;
}

using CpeSplit = QxtlCpeSplitterIadDetResultsType;
// clang-format off
constexpr RecordField<CpeSplit> kCpeSplitResults[] = {
    field::Flag("invalidSignature", &CpeSplit::invalidSignature),
    field::Flag("invalidVoltageRange", &CpeSplit::invalidVoltageRange),
    field::Resistance("rab", &CpeSplit::rab),
    field::Capacitance("cab", &CpeSplit::cab),
    field::Voltage("zenerVoltage", &CpeSplit::zenerVoltage, "V"),
    field::Flag("thermalFaultDetected", &CpeSplit::thermalFaultDetected),
};
// clang-format on

// ---- msocket, msockext ---------------------------------------------------------

// Word 2, the socket type: optional for msocket; required for msockext,
// where a missing word goes to the lookup as no word at all, which it
// refuses with its message (the empty text would end the table's one row).
bool ParseSocketType(int argc, char *argv[], uint32_t *socketType, bool required) {
    *socketType = QXTL_MSOCKET_HK;
    if (argc < 3 && !required) return true;
    return Keyword(BrixMSocketTypeLut, argc < 3 ? nullptr : argv[2], "socketType", socketType);
}

bool ParseMSocket(int argc, char *argv[], const CliCmdRow *) {
    return ParseSocketType(argc, argv, &InputAs<QxtlMSocketInputType>().socketType, false);
}

// Words 3 to 6, when given, are rtr, rrg, rtg and rrt of a four-element
// result the test classifies instead of measuring.
bool ParseMSockExt(int argc, char *argv[], const CliCmdRow *row) {
    auto &in = InputAs<QxtlExtMSocketInputType>();
    in.res4Results = nullptr;
    if (!ParseSocketType(argc, argv, &in.socketType, true)) return false;
    if (argc <= 3) return true;
    if (argc < 7) {
        CliCmdUsage(row);
        return false;
    }
    auto &r = EarlierResults<Qxtl4ElementResistanceResultsType>(QXTL_TID_4ELE_RES);
    if (!ResistanceWord("rtr", argv[3], &r.rtr, true) ||
        !ResistanceWord("rrg", argv[4], &r.rrg, true) ||
        !ResistanceWord("rtg", argv[5], &r.rtg, true) ||
        !ResistanceWord("rrt", argv[6], &r.rrt, true))
        return false;
    in.res4Results = &gEarlierResults;
    return true;
}

void PrintSocketResults() {
    const auto &r = ResultsAs<QxtlExtMSocketResultsType>();
    PrintLutValue("socketStatus", BrixMSocketStatusLut, static_cast<int32_t>(r.socketStatus));
    PrintLutValue("thermalFaultDetected", QxBooleanTypeLut, r.thermalFaultDetected);
}

// ---- eringdet ------------------------------------------------------------------

bool ParseEringDet(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlEleRingerDetInputType>();
    if (!Keyword(BrixEleRingerTypeLut, argv[2], "ringerType", &in.ringerType)) return false;
    in.captureBuf = ZeroedCaptureBuffer();
    return true;
}

using EringDet = QxtlEleRingerDetResultsType;
// clang-format off
constexpr RecordField<EringDet> kEringDetResults[] = {
    field::Flag("invalidSignature", &EringDet::invalidSignature),
    field::Flag("invalidVoltageRange", &EringDet::invalidVoltageRange),
    field::Resistance("rab", &EringDet::rab),
    field::Capacitance("cab", &EringDet::cab),
    field::Voltage("zenerVoltage", &EringDet::zenerVoltage, "V"),
};
// clang-format on

}  // namespace

extern const BrixCommand kCoSplitCommand = {
    "cosplit",
    kTestOptions,
    "extn 24V|36V",
    TestCommandFrame,
    QXTL_TID_CO_SPLITTER,
    "CO Splitter Signature Detection Test",
    2,
    ParseCoSplit,
    PrintResultFields<kCoSplitResults>,
};

extern const BrixCommand kCpeSplitCommand = {
    "cpesplit",
    kTestOptionsWithDump,
    "extn 6P2V|6P8V SUSCEPTANCE|SLOPE",
    TestCommandFrame,
    QXTL_TID_CPE_SPLITTER_IAD,
    "CPE Splitter and IAD Signature Detection Test",
    3,
    ParseCpeSplit,
    PrintResultFields<kCpeSplitResults>,
    {},
    &kCaptureDump,
};

extern const BrixCommand kEringDetCommand = {
    "eringdet",
    kTestOptionsWithDump,
    "extn ringerType",
    TestCommandFrame,
    QXTL_TID_ELE_RINGER_DET,
    "Electronic Ringer Detection Test",
    2,
    ParseEringDet,
    PrintResultFields<kEringDetResults>,
    {},
    &kCaptureDump,
};

extern const BrixCommand kMSocketCommand = {
    "msocket",
    kTestOptions,
    "extn socketType \n",
    TestCommandFrame,
    QXTL_TID_MSOCKET,
    "Master Socket Detection Test",
    1,
    ParseMSocket,
    PrintSocketResults,
    {},
    nullptr,
    true,
};

extern const BrixCommand kMSockExtCommand = {
    "msockext",
    kTestOptions,
    "extn socketType [rtr rtg rrg rrt]\n",
    TestCommandFrame,
    QXTL_TID_EXT_MSOCKET,
    "Extended Master Socket Detection Test",
    1,
    ParseMSockExt,
    PrintSocketResults,
    {},
    nullptr,
    true,
};

}  // namespace brixcli
