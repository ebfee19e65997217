// The command of the GR-909 line qualification: the pass flag, then the
// fault mask and the names of its bits.
#include "arnocli.h"

namespace arnocli {
namespace {

// Its bit names are the Brix family's too.
const LutRow *const ArnoGr909FaultLut = CliGr909FaultLut;

void PrintGr909All() {
    const auto &r = ResultsAs<QxtlArnoGr909AllResultsType>();
    PrintLutValue("gr909AllTestPassed", QxBooleanTypeLut, r.gr909AllTestPassed);
    CliAddFaultMask(&gOut, "fltMask", r.fltMask, ArnoGr909FaultLut, "%s");
}

}  // namespace

extern const ArnoCommand kGr909AllCommand = {
    "gr909all",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_ARNO_TID_GR909_ALL,
    "GR909-All Test",
    1,
    nullptr,
    PrintGr909All,
};

}  // namespace arnocli
