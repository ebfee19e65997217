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
extern const ArnoCommand kDcFeedStCommand = {
    "dcfeedst", kTestOptions, "extn",
    TestCommandFrame, QXTL_ARNO_TID_DC_FEED_SELF_TEST, "DC Feed Self-Test", 1};
extern const ArnoCommand kDtoCommand = {
    "dto", kTestOptions, "extn [NULL|(rtr rrg rtg)] [NULL|(ctr crg ctg)]",
    TestCommandFrame, QXTL_ARNO_TID_DISTANCE_TO_OPEN, "Distance to Open Test", 1};
extern const ArnoCommand kFuseCommand = {
    "fuse", kTestOptions, "extn",
    TestCommandFrame, QXTL_ARNO_TID_FUSE_TEST, "Fuse Test", 1};
extern const ArnoCommand kHowlerCommand = {
    "howler", kTestOptionsWithoutTimeout, "extn NA|UK|AUS",
    TestCommandFrame, QXTL_ARNO_TID_HOWLER_TEST, "Howler Test", 2,
    nullptr, nullptr, true};
extern const ArnoCommand kMeterStCommand = {
    "meterst", kTestOptions, "extn",
    TestCommandFrame, QXTL_ARNO_TID_METERING_SELF_TEST, "Metering Self-Test", 1};
extern const ArnoCommand kNoiseCommand = {
    "noise", kTestOptionsWithProfiles, "extn power|NULL filter [AcProfTest] [AcProfAfter]",
    TestCommandFrame, QXTL_ARNO_TID_NOISE, "Noise Measurement Test", 3};
extern const ArnoCommand kOnOffHookStCommand = {
    "onoffhkst", kTestOptions, "extn OVERRIDE|NO_OVERRIDE",
    TestCommandFrame, QXTL_ARNO_TID_ON_OFF_HOOK_SELF_TEST, "On/Off Hook Self-Test", 2};
extern const ArnoCommand kRingMonCommand = {
    "ringmon", kTestOptions, "extn",
    TestCommandFrame, QXTL_ARNO_TID_RINGING_MONITOR_TEST, "Ringing Monitor Test", 1};
extern const ArnoCommand kRingStCommand = {
    "ringst", kTestOptionsWithProfiles,
    "extn [amp|DEFAULT] [INT|EXT] [RingProfTest]" ARNO_NL "[RingProfAfter]",
    TestCommandFrame, QXTL_ARNO_TID_RINGING_SELF_TEST, "Ringing Self-Test", 1};
extern const ArnoCommand kSnrqdCommand = {
    "snrqd", kTestOptionsWithProfiles, "extn [level|DEFAULT] [AcProfTest] [AcProfAfter]",
    TestCommandFrame, QXTL_ARNO_TID_SNR_QNTZ_DIST, "Signal to Noise Ratio Test", 1};
extern const ArnoCommand kThlCommand = {
    "thl", kTestOptions, "extn freq amp [AcProfTest] [AcProfAfter]",
    TestCommandFrame, QXTL_ARNO_TID_TRANS_HYBRID_LOSS, "Trans-Hybrid Loss Test", 3};
extern const ArnoCommand kToneGenCommand = {
    "tonegen", kTestOptions, "extn duration freq0 amp0 [freqN ampN ...]",
    TestCommandFrame, QXTL_ARNO_TID_TONE_GEN, "Tone Generation Test", 4};
extern const ArnoCommand kTransStCommand = {
    "transst", kTestOptions,
    "extn [freq amp] [zReal zImag] [tolerance] [AcProfTest]" ARNO_NL "[AcProfAfter]",
    TestCommandFrame, QXTL_ARNO_TID_TRANSMISSION_SELF_TEST, "Transmission Self-Test", 1};
// clang-format on

}  // namespace arnocli
