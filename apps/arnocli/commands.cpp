// The test command frame, and the rows of the commands whose tests the
// library does not hold yet: each runs its test as it is and prints what
// the library answers (that it does not support it) until its words, its
// input record and its result lines join with the test.
#include "arnocli.h"

namespace arnocli {

int RunTestCommand(const ArnoCommand &command, int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 1 + command.minWords) return CliCmdUsage(row);
    if (command.parse && !command.parse(argc, argv, row)) return -1;
    if (OpenLineByExtn(argv[1], &gSettings.extension, &gDevCtx, &gDevObj, &gLineCtx, &gLineObj) < 0)
        return -1;
    if (command.waitsForTheSubscriber) gSettings.timeoutMs = 0;
    CliXAddNameValueData(&gOut, nullptr, "%s", command.title);
    const int status = RunLineTest(command.testId);
    PrintTestStatus(status);
    // From here on the command ends with 0, whatever the test's status:
    // run errors are printed as their error tags.
    if (status == QXTL_STATUS_DONE && command.printResults) {
        CliXOpenTag(&gOut, "results", nullptr);
        command.printResults();
        CliXCloseTag(&gOut, "results");
    }
    return 0;
}

int TestCommandFrame(int argc, char *argv[], const CliCmdRow *row) {
    const ArnoCommand *command = CommandOf(row);
    return command ? RunTestCommand(*command, argc, argv, row) : -1;
}

// clang-format off
// clang-format on

}  // namespace arnocli
