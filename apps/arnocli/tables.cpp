// The command table and the program's own name tables: the one place that
// lists the commands and keeps their order.
#include "arnocli.h"
#include "command_rows.h"

namespace arnocli {

// The rows, each defined beside its handler.
extern const ArnoCommand kArbToneCommand;
// A declaration here does not add a command. It also needs its address in kCommands, and the count
// in the static_assert has to be raised with it.
extern const ArnoCommand kCalCommand;
extern const ArnoCommand kCalReadCommand;
extern const ArnoCommand kCapCommand;
extern const ArnoCommand kDcFeedStCommand;
extern const ArnoCommand kDcrCommand;
extern const ArnoCommand kDialbrkCommand;
extern const ArnoCommand kDialStCommand;
extern const ArnoCommand kDtoCommand;
extern const ArnoCommand kFiacCommand;
extern const ArnoCommand kFuseCommand;
extern const ArnoCommand kGr909AllCommand;
extern const ArnoCommand kHowlerCommand;
extern const ArnoCommand kInwrdCurCommand;
extern const ArnoCommand kKeyCommand;
extern const ArnoCommand kLoopBatCommand;
extern const ArnoCommand kMeterStCommand;
extern const ArnoCommand kNoiseCommand;
extern const ArnoCommand kOnOffHookStCommand;
extern const ArnoCommand kRenCommand;
extern const ArnoCommand kResCommand;
extern const ArnoCommand kRes5Command;
extern const ArnoCommand kRingMonCommand;
extern const ArnoCommand kRingStCommand;
extern const ArnoCommand kRohCommand;
extern const ArnoCommand kSnrqdCommand;
extern const ArnoCommand kThlCommand;
extern const ArnoCommand kToneGenCommand;
extern const ArnoCommand kTransStCommand;
extern const ArnoCommand kVacCommand;
extern const ArnoCommand kVdcCommand;

namespace {

// The command table in its order, which the usage lists. One row a line:
// clang-format off
const ArnoCommand *const kCommands[] = {
    &kArbToneCommand,
    &kCalCommand,
    &kCalReadCommand,
    &kCapCommand,
    &kDcFeedStCommand,
    &kDcrCommand,
    &kDialbrkCommand,
    &kDialStCommand,
    &kDtoCommand,
    &kFiacCommand,
    &kFuseCommand,
    &kGr909AllCommand,
    &kHowlerCommand,
    &kInwrdCurCommand,
    &kKeyCommand,
    &kLoopBatCommand,
    &kMeterStCommand,
    &kNoiseCommand,
    &kOnOffHookStCommand,
    &kRenCommand,
    &kResCommand,
    &kRes5Command,
    &kRingMonCommand,
    &kRingStCommand,
    &kRohCommand,
    &kSnrqdCommand,
    &kThlCommand,
    &kToneGenCommand,
    &kTransStCommand,
    &kVacCommand,
    &kVdcCommand,
};
// clang-format on
static_assert(sizeof kCommands / sizeof kCommands[0] == 31, "the program has 31 commands");

// The row count comes from the array itself, so it follows kCommands. This object must stay above
// ArnoCommandTable: within a file, such objects are initialised in the order of their definitions,
// and the pointer below is obtained from this one.
const clicommon::CommandRows<ArnoCommand, sizeof kCommands / sizeof kCommands[0]> kTable(kCommands);

}  // namespace

// The static initialisers of other files should not rely on this pointer, as the order between
// files is not fixed; ArnoMain reads it at run time.
const CliCmdRow *const ArnoCommandTable = kTable.Rows();

// Leads from the general row that the shared command-line code works with back to the ArnoCommand
// holding the test id, parser and printer. Pass a row of ArnoCommandTable.
const ArnoCommand *CommandOf(const CliCmdRow *row) { return kTable.CommandOf(row); }

// The numbers are written out, while the runner compares with the QXTL_STATUS constants, so the
// two must be kept equal or PrintTestStatus names the wrong status. The last row is told by its
// null name, not by its 0, which is also the value of QXTL_STATUS_RUNNING.
const LutRow ArnoStatusTypeLut[] = {
    {"QXTL_STATUS_RUNNING", 0},
    {"QXTL_STATUS_DONE", 1},
    {"QXTL_STATUS_RESULTS_AVAILABLE", 2},
    {"QXTL_STATUS_ABORTED", 3},
    {"QXTL_STATUS_ERROR_INVALID_ARG", 4},
    {"QXTL_STATUS_ERROR_UNEXPECTED_EVENT", 5},
    {"QXTL_STATUS_ERROR_QX_GENERAL", 6},
    {"QXTL_STATUS_ERROR_QX_TEST", 7},
    {"QXTL_STATUS_ERROR_UNKNOWN", 8},
    {"QXTL_STATUS_ERROR_MATH", 9},
    {"QXTL_STATUS_ERROR_RESOURCE_NA", 10},
    {"QXTL_STATUS_TEST_NOT_SUPPORTED", 11},
    {nullptr, 0},
};

}  // namespace arnocli
