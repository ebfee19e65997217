// The voice-band commands: thl so far. Each row names its test, its title,
// the parser of its words into the test's input record, its result printer
// and the PCM timeslots its test needs; the test command frame does the
// rest. The AC profiles are profile words.
#include "brixcli.h"
#include "linetest/brix_voiceband.h"

namespace brixcli {
namespace {

// ---- thl -------------------------------------------------------------------

bool ParseThl(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlTransHybridLossTestInputType>();
    in.AcProfTest = in.AcProfAfter = nullptr;
    if (!Number("freq", argv[2], &in.freq) || !Number("amp", argv[3], &in.amp)) return false;
    return ProfilePair(argc, argv, 4, QX_LNFG_PROFILE_AC, "AcProfTest", "AcProfAfter",
                       &in.AcProfTest, &in.AcProfAfter);
}

using Thl = QxtlTransHybridLossTestResultsType;
// clang-format off
constexpr RecordField<Thl> kThlResults[] = {
    field::Formatted("echo", &Thl::echo, "%f (dBm0)"),
    field::Formatted("loss", &Thl::loss, "%f (dB)"),
};
// clang-format on

}  // namespace

extern const BrixCommand kThlCommand = {
    "thl",
    kTestOptions,
    "extn freq amp [AcProfTest] [AcProfAfter]",
    TestCommandFrame,
    QXTL_TID_TRANS_HYBRID_LOSS,
    "Trans-Hybrid Loss Test",
    3,
    ParseThl,
    PrintResultFields<kThlResults>,
    {2},
};

}  // namespace brixcli
