// The command table and the program's own name tables: the one place that
// lists the commands and keeps their order.
#include "brixcli.h"
#include "command_rows.h"

namespace brixcli {

// The rows, each defined beside its handler.
extern const BrixCommand kApplyCalCommand;
// A const object at namespace scope is private to its file by default, so extern is needed both
// here and at the definition for the linker to join them. A new command needs a declaration here
// and an entry in kCommands; with the declaration alone it compiles but is not in the table.
extern const BrixCommand kCalCommand;
extern const BrixCommand kCalReadCommand;
extern const BrixCommand kCapCommand;
extern const BrixCommand kCapCtlCommand;
extern const BrixCommand kCapGenCommand;
extern const BrixCommand kCoSplitCommand;
extern const BrixCommand kCpeSplitCommand;
// Alias mode reaches this row in two steps: QXTL_TID_DC_FEED_SELF_TEST is 11 in BrixTestIdLut, and
// 11 is "dcfeedst" in BrixCommandLut. CliGetCmdInfo then looks for that word, so the row's own
// word must match the one in BrixCommandLut.
extern const BrixCommand kDcFeedStCommand;
extern const BrixCommand kDcrCommand;
// Not to be confused with the next row: "dialbrk" is test 108 and watches dial tone, while
// "dialst" is 109, the dialing self-test.
extern const BrixCommand kDialbrkCommand;
extern const BrixCommand kDialStCommand;
extern const BrixCommand kDtoCommand;
// Two pairs are easy to mix up in the name tables: "eringdet" is 216, QXTL_TID_ELE_RINGER_DET,
// while "ringer" is 304, QXTL_TID_ERD_TEST.
extern const BrixCommand kEringDetCommand;
extern const BrixCommand kExtGroupCommand;
// BrixCommandLut has no word "fastgroup", so alias mode cannot turn a test name into it; "group"
// (307) and "extgroup" (217) are listed.
extern const BrixCommand kFastGroupCommand;
extern const BrixCommand kFiacCommand;
extern const BrixCommand kFuseCommand;
extern const BrixCommand kGr909AllCommand;
// The order of these declarations has no effect. This one follows kGr909AllCommand here but
// kMSockExtCommand in kCommands, and the usage goes by kCommands.
extern const BrixCommand kMultiTestCommand;
extern const BrixCommand kHowlerCommand;
extern const BrixCommand kIsdnCommand;
extern const BrixCommand kKeyCommand;
extern const BrixCommand kGroupCommand;
extern const BrixCommand kLineVCommand;
extern const BrixCommand kLoopBatCommand;
extern const BrixCommand kMeasAcCommand;
extern const BrixCommand kMeasDcCommand;
extern const BrixCommand kMeterStCommand;
extern const BrixCommand kMSocketCommand;
extern const BrixCommand kMSockExtCommand;
extern const BrixCommand kMonitorIvCommand;
extern const BrixCommand kOnOffHookStCommand;
extern const BrixCommand kPmdCommand;
extern const BrixCommand kRefVCommand;
extern const BrixCommand kRenCommand;
extern const BrixCommand kRenPhaseCommand;
// The test IDs do not follow the digit in the command word: "res4" is 100, "res5" 203, "res6" 209
// and "res6vin" 1000, while plain "res" is 5.
extern const BrixCommand kRes4Command;
extern const BrixCommand kRes5Command;
extern const BrixCommand kRes6Command;
extern const BrixCommand kRes6VinCommand;
extern const BrixCommand kResCommand;
extern const BrixCommand kResCtlCommand;
extern const BrixCommand kResgCommand;
extern const BrixCommand kResHighCommand;
extern const BrixCommand kResLowCommand;
extern const BrixCommand kRingerCommand;
// "ringmon" is test 9 and "ringst" test 8. Swapping the two numbers in BrixCommandLut would make
// alias mode run the wrong one without any error.
extern const BrixCommand kRingMonCommand;
extern const BrixCommand kRingStCommand;
extern const BrixCommand kThlCommand;
extern const BrixCommand kToneGenCommand;
extern const BrixCommand kUnbalToneCommand;
extern const BrixCommand kArbToneCommand;
// "ctone" is test 219, QXTL_TID_TONE, and "tonegen" is 111, QXTL_TID_TONE_GEN. Their names differ
// by one ending, so check the number when changing either.
extern const BrixCommand kContToneCommand;
extern const BrixCommand kNoiseCommand;
extern const BrixCommand kSnrqdCommand;
extern const BrixCommand kAcTransCommand;
// BrixCommandLut gives 208 the word "actrans" only. The repeating form, "actranrep", has no entry
// there and so cannot be reached by a test name.
extern const BrixCommand kAcTransRepCommand;
extern const BrixCommand kTransStCommand;
extern const BrixCommand kRohCommand;
extern const BrixCommand kSusceptCommand;
extern const BrixCommand kTopSetCommand;
extern const BrixCommand kTopReadCommand;
extern const BrixCommand kVacCommand;
extern const BrixCommand kVacFreqCommand;
extern const BrixCommand kVdcCommand;
extern const BrixCommand kRelayTestCommand;
// Entries that run no library test also belong in kCommands. With no "tidmap" word in
// BrixCommandLut, alias mode cannot arrive at it.
extern const BrixCommand kTidmapCommand;

namespace {

// The command table in its order, which the usage lists; a command whose
// test the library does not hold yet comes in its place with its test.
// One row a line:
// clang-format off
const BrixCommand *const kCommands[] = {
    &kAcTransCommand,
    &kAcTransRepCommand,
    &kApplyCalCommand,
    &kArbToneCommand,
    &kCalCommand,
    &kCalReadCommand,
    &kCapCommand,
    &kCapGenCommand,
    &kCapCtlCommand,
    &kCoSplitCommand,
    &kCpeSplitCommand,
    &kContToneCommand,
    &kDcFeedStCommand,
    &kDcrCommand,
    &kDialbrkCommand,
    &kDialStCommand,
    &kDtoCommand,
    &kEringDetCommand,
    &kExtGroupCommand,
    &kFastGroupCommand,
    &kFiacCommand,
    &kFuseCommand,
    &kGroupCommand,
    &kGr909AllCommand,
    &kHowlerCommand,
    &kIsdnCommand,
    &kKeyCommand,
    &kLineVCommand,
    &kLoopBatCommand,
    &kMeasAcCommand,
    &kMeasDcCommand,
    &kMeterStCommand,
    &kMonitorIvCommand,
    &kMSocketCommand,
    &kMSockExtCommand,
    &kMultiTestCommand,
    &kNoiseCommand,
    &kOnOffHookStCommand,
    &kPmdCommand,
    &kRefVCommand,
    &kRenCommand,
    &kRenPhaseCommand,
    &kResCommand,
    &kRes4Command,
    &kRes5Command,
    &kRes6Command,
    &kRes6VinCommand,
    &kResCtlCommand,
    &kResgCommand,
    &kResHighCommand,
    &kResLowCommand,
    &kRingerCommand,
    &kRingMonCommand,
    &kRingStCommand,
    &kRohCommand,
    &kSnrqdCommand,
    &kSusceptCommand,
    &kThlCommand,
    &kToneGenCommand,
    &kTopSetCommand,
    &kTopReadCommand,
    &kTransStCommand,
    &kUnbalToneCommand,
    &kVacCommand,
    &kVacFreqCommand,
    &kVdcCommand,
    &kRelayTestCommand,
    &kTidmapCommand,
};
// clang-format on

const clicommon::CommandRows<BrixCommand, sizeof kCommands / sizeof kCommands[0]> kTable(kCommands);

}  // namespace

// kTable must stay defined above this line: objects in one file are initialized from top to
// bottom, and Rows() needs the finished table. Between files that order is not fixed, so other
// files should read this pointer only once main has started, as BrixMain does.
const CliCmdRow *const BrixCommandTable = kTable.Rows();

// Leads from the plain row that the command-line library hands around back to the full
// BrixCommand, with its test, parser and printer. The row passed in should be one of
// BrixCommandTable, such as CliGetCmdInfo returns for that table.
const BrixCommand *CommandOf(const CliCmdRow *row) { return kTable.CommandOf(row); }

// Test-ID names of the test library, in their order; alias mode and tidmap
// name tests by them.
const LutRow BrixTestIdLut[] = {
    {"QXTL_TID_RD_LOOP_BAT_COND_TEST", 0},
    {"QXTL_TID_OPEN_DC_VOLTAGE", 1},
    {"QXTL_TID_OPEN_AC_VOLTAGE", 2},
    {"QXTL_TID_DC_LOOP_RES", 3},
    {"QXTL_TID_GEN_RES", 4},
    {"QXTL_TID_3ELE_LOW_RES", 1001},
    {"QXTL_TID_3ELE_RES", 5},
    {"QXTL_TID_ROH", 6},
    {"QXTL_TID_REN", 7},
    {"QXTL_TID_RINGING_SELF_TEST", 8},
    {"QXTL_TID_RINGING_MONITOR_TEST", 9},
    {"QXTL_TID_GR909_ALL", 10},
    {"QXTL_TID_DC_FEED_SELF_TEST", 11},
    {"QXTL_TID_ON_OFF_HOOK_SELF_TEST", 12},
    {"QXTL_TID_MONITOR_IV", 13},
    {"QXTL_TID_NOISE", 14},
    {"QXTL_TID_REN_PHASE", 15},
    {"QXTL_TID_TRANS_HYBRID_LOSS", 16},
    {"QXTL_TID_TRANSMISSION_SELF_TEST", 17},
    {"QXTL_TID_UNBAL_TONE", 18},
    {"QXTL_TID_4ELE_RES_CTL", 300},
    {"QXTL_TID_4ELE_RES", 100},
    {"QXTL_TID_3ELE_CAP", 101},
    {"QXTL_TID_GEN_3ELE_CAP", 102},
    {"QXTL_TID_3ELE_CAP_CTL", 301},
    {"QXTL_TID_FOREIGN_AC_CURRENT", 103},
    {"QXTL_TID_DISTANCE_TO_OPEN", 104},
    {"QXTL_TID_HOWLER_TEST", 105},
    {"QXTL_TID_MULTI_TEST", 106},
    {"QXTL_TID_DTMF_PULSE_MSRMNT", 107},
    {"QXTL_TID_DRAW_BREAK_DIALTONE", 108},
    {"QXTL_TID_DIALING_SELF_TEST", 109},
    {"QXTL_TID_METERING_SELF_TEST", 110},
    {"QXTL_TID_TONE_GEN", 111},
    {"QXTL_TID_MSOCKET", 200},
    {"QXTL_TID_ARB_TONE", 201},
    {"QXTL_TID_FUSE_TEST", 202},
    {"QXTL_TID_5ELE_RES", 203},
    {"QXTL_TID_CALIBRATE", 204},
    {"QXTL_TID_APPLY_CALIBRATION", 205},
    {"QXTL_TID_INWRD_CUR", 206},
    {"QXTL_TID_SNR_QNTZ_DIST", 207},
    {"QXTL_TID_AC_TRANS", 208},
    {"QXTL_TID_6ELE_RES", 209},
    {"QXTL_TID_SUSCEPTANCE_TEST", 210},
    {"QXTL_TID_CO_SPLITTER", 211},
    {"QXTL_TID_CPE_SPLITTER_IAD", 212},
    {"QXTL_TID_ISDN_TERMINAL", 213},
    {"QXTL_TID_6ELE_RES_VIN", 1000},
    {"QXTL_TID_MEASURE_DC", 302},
    {"QXTL_TID_MEASURE_AC", 303},
    {"QXTL_TID_ERD_TEST", 304},
    {"QXTL_TID_REF_VOLTAGE", 305},
    {"QXTL_TID_LINE_VOLTAGES", 306},
    {"QXTL_TID_GROUP_TEST", 307},
    {"QXTL_TID_LOOP_RES_HIGH", 308},
    {"QXTL_TID_TONE", 219},
    {"QXTL_TID_OPEN_AC_VOLTAGE_FREQ", 214},
    {"QXTL_TID_EXT_MSOCKET", 215},
    {"QXTL_TID_EXT_GROUP_TEST", 217},
    {"QXTL_TID_ELE_RINGER_DET", 216},
    {"QXTL_TID_TOVO_TEST", 309},
    {nullptr, 0},
};

// Command words to test IDs, in their order, also of commands not built yet:
// tidmap lists them all. Two rows are no command of the table: "inwrdcur"
// (206), whose test no command runs, and "pmd", which maps to 309 but runs
// no test.
const LutRow BrixCommandLut[] = {
    {"vacfreq", 214},  {"cap", 101},      {"capctl", 301},   {"reslow", 1001},   {"res", 5},
    {"res4", 100},     {"resctl", 300},   {"res5", 203},     {"res6", 209},      {"res6vin", 1000},
    {"actrans", 208},  {"applycal", 205}, {"arbtone", 201},  {"cal", 204},       {"cosplit", 211},
    {"cpesplit", 212}, {"dcfeedst", 11},  {"dcr", 3},        {"dialst", 109},    {"dto", 104},
    {"dialbrk", 108},  {"key", 107},      {"eringdet", 216}, {"ringer", 304},    {"extgroup", 217},
    {"msockext", 215}, {"fiac", 103},     {"fuse", 202},     {"capg", 102},      {"resg", 4},
    {"gr909all", 10},  {"group", 307},    {"howler", 105},   {"inwrdcur", 206},  {"isdn", 213},
    {"linev", 306},    {"reshi", 308},    {"measac", 303},   {"measdc", 302},    {"pmd", 309},
    {"meterst", 110},  {"monitoriv", 13}, {"msocket", 200},  {"multitest", 106}, {"noise", 14},
    {"onoffhkst", 12}, {"vac", 2},        {"vdc", 1},        {"loopbat", 0},     {"refv", 305},
    {"ren", 7},        {"renp", 15},      {"ringmon", 9},    {"ringst", 8},      {"roh", 6},
    {"snrqd", 207},    {"suscept", 210},  {"ctone", 219},    {"tonegen", 111},   {"thl", 16},
    {"transst", 17},   {"unbaltone", 18}, {nullptr, 0},
};

// The numbers are written out here, so they must be kept equal to the library's status values by
// hand. The end of the table is the null name and not the value 0, which is also
// QXTL_STATUS_RUNNING. The abort test compares the printed names QXTL_STATUS_DONE and
// QXTL_STATUS_ABORTED letter by letter, so renaming a row changes the program's output.
const LutRow QxtlStatusTypeLut[] = {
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
    {"QXTL_STATUS_CAL_FACTORS_UNSUPPORTED", 12},
    {"QXTL_NESTED_TEST_DONE", 13},
    {nullptr, 0},
};

// The rows are not in numeric order, but no value occurs twice, so a search by value finds one
// name whatever the order. A second row with the same number would make the result depend on
// position. QX_TERM_FXS_GENERIC is 0, so here too only the null name can mark the end.
const LutRow BrixTermTypeLut[] = {
    {"QX_TERM_FXS_MOSK", 5},
    {"QX_TERM_FXS_TI", 11},
    {"QX_TERM_FXS_GENERIC", 0},
    {"QX_TERM_FXS_RR", 7},
    {"QX_TERM_FXS_LCAS", 14},
    {"QX_TERM_TOVO_LTAS_CT", 67},
    {"QX_TERM_FXS_RR_TI", 15},
    {"QX_TERM_TOVO_RELAY_CAL_CT", 64},
    {"QX_TERM_TOVO_RELAY_CAL_SPLIT", 65},
    {"QX_TERM_TOVO_RELAY_CAL_BRIDGED", 66},
    {"QX_TERM_TOVO_RELAY_CT", 68},
    {"QX_TERM_TOVO_RELAY_SPLIT", 69},
    {"QX_TERM_TOVO_RELAY_BRIDGED", 70},
    {nullptr, 0},
};

}  // namespace brixcli
