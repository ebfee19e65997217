// The calibration commands: cal runs the calibration test and stores the
// new record in the line's calibration file, applycal loads a stored record
// into the device, calread shows a stored record. They name their file
// themselves (the extension's default file, or the one given), so their
// handlers take the steps of the test command frame in their own order.
#include <stdio.h>

#include "brixcli.h"

namespace brixcli {

extern const BrixCommand kCalCommand, kApplyCalCommand;

namespace {

// The calibration file of the second word: the extension's default file
// when it is missing or DEFAULT, else the file it names (which need not
// exist yet).
void CalSourceOfWord(int argc, char *argv[]) {
    if (argc <= 2 || DefaultWord(argv[2])) {
        gSettings.calSource = CalSourceKind::kDefaultFile;
    } else {
        gSettings.calSource = CalSourceKind::kPath;
        gSettings.calPath = argv[2];
    }
}

int OpenLine(char *extension) {
    return OpenLineByExtn(extension, &gSettings.extension, &gDevCtx, &gDevObj, &gLineCtx,
                          &gLineObj);
}

// The title, the test and its status; the status is the command's unless
// the test ended normally.
int RunCalibrationTest(const BrixCommand &command) {
    CliXAddNameValueData(&gOut, nullptr, "%s", command.title);
    const int status = RunLineTest(command.testId, 0);
    PrintStatus(status);
    return status;
}

}  // namespace

int CalCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    auto &in = InputAs<QxtlCalibrationInputType>();
    in.mode = QXTL_CAL_MODE_FULL;
    CalSourceOfWord(argc, argv);
    // A fourth word (INTERNAL|EXTERNAL) is taken and not used.
    if (argc > 3 && !Keyword(LtestCalModeLut, argv[3], "EMI|FULL", &in.mode)) return -1;
    if (OpenLine(argv[1]) < 0) return -1;
    // The EMI calibration starts from the stored record when it is one; the
    // full calibration builds its own.
    if (in.mode == QXTL_CAL_MODE_EMI && ReadCalFile(true) != 0) gCalCoeffs.calibrated = 0;
    const int status = RunCalibrationTest(kCalCommand);
    if (status != QXTL_STATUS_DONE) return status;
    const BrixCalCoeffs &made = *ResultsAs<QxtlCalibrationResultsType>().pCalCoeffs;
    PrintCalCoeffs(made);
    gCalCoeffs = made;
    WriteCalFile();  // a failure is its error tag
    return 0;
}

int ApplyCalCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    uint8_t apply = 1;
    CalSourceOfWord(argc, argv);
    if (argc > 3 && !Keyword(LtestApplyResetLut, argv[3], "APPLY|RESET", &apply)) return -1;
    if (OpenLine(argv[1]) < 0) return -1;
    if (ReadCalFile(false) != 0) return 0;  // its error tag is printed
    if (apply) {
        const int status = RunCalibrationTest(kApplyCalCommand);
        if (status != QXTL_STATUS_DONE) return status;
    } else {
        printf("%s\n",
               "Reset of the Calibration structure is no longer supported.\n"
               "Instead, issue QxCalLine(), QxCalCodec(), etc. to clear calibration factors.");
    }
    PrintCalCoeffs(gCalCoeffs);
    WriteCalFile();
    return 0;
}

int CalReadCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    gSettings.calSource = CalSourceKind::kPath;
    gSettings.calPath = argv[1];
    if (ReadCalFile(false) != 0) return 0;
    CliXAddNameValueData(&gOut, nullptr, "%s", "Read Calibration Factors");
    PrintCalCoeffs(gCalCoeffs);
    WriteCalFile();
    return 0;
}

extern const BrixCommand kCalCommand = {
    "cal",
    kTestOptionsWithoutCalFile,
    "extn [filename|DEFAULT] [EMI|FULL] [INTERNAL|EXTERNAL]",
    CalCommand,
    QXTL_TID_CALIBRATE,
    "Calibration",
    1,
};

extern const BrixCommand kApplyCalCommand = {
    "applycal",
    kTestOptionsWithoutCalFile,
    "extn [filename|DEFAULT] [APPLY|RESET]",
    ApplyCalCommand,
    QXTL_TID_APPLY_CALIBRATION,
    "Apply Calibration",
    1,
};

extern const BrixCommand kCalReadCommand = {"calread", "hx", "filename", CalReadCommand};

}  // namespace brixcli
