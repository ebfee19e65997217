// The calibration commands: cal runs the calibration test and stores the
// record it made in the line's calibration file, calread shows a stored
// record and writes it back. They name their file themselves (the
// extension's default file, or the one given).
#include "arnocli.h"

namespace arnocli {
namespace {

const char kCalTitle[] = "Calibration";

}  // namespace

int CalCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    auto &in = InputAs<QxtlArnoCalibrationInputType>();
    in.mode = QXTL_ARNO_CAL_FULL;
    if (argc <= 2 || DefaultWord(argv[2])) {
        gSettings.calSource = CalSourceKind::kDefaultFile;
    } else {
        gSettings.calSource = CalSourceKind::kPath;
        gSettings.calPath = argv[2];
    }
    if (argc > 3 && !Keyword(LtestCalModeLut, argv[3], "EMI|FULL", &in.mode)) return -1;
    if (OpenLineByExtn(argv[1], &gSettings.extension, &gDevCtx, &gDevObj, &gLineCtx, &gLineObj) < 0)
        return -1;
    // The EMI calibration starts from the stored record when it is one; the
    // full calibration builds its own.
    if (in.mode == QXTL_ARNO_CAL_EMI && ReadCalFile(true) != 0) gCalCoeffs.calibrated = 0;
    CliXAddNameValueData(&gOut, nullptr, "%s", kCalTitle);
    const int status = RunLineTest(QXTL_ARNO_TID_CALIBRATE);
    PrintTestStatus(status);
    if (status != QXTL_STATUS_DONE) return 0;
    // The test updated the program's record in place; its result points to it.
    ArnoCalCoeffs *made = nullptr;
    memcpy(&made, gResults.area.bytes, sizeof made);
    if (made && made != &gCalCoeffs) gCalCoeffs = *made;
    PrintCalCoeffs(gCalCoeffs);
    WriteCalFile();  // a failure is its error tag
    return 0;
}

int CalReadCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    gSettings.calSource = CalSourceKind::kPath;
    gSettings.calPath = argv[1];
    if (ReadCalFile(false) != 0) return 0;  // its error tag is printed
    CliXAddNameValueData(&gOut, nullptr, "%s", "Read Calibration Factors");
    PrintCalCoeffs(gCalCoeffs);
    // The same bytes back, the file's own record alone.
    WriteCalFile();
    return 0;
}

extern const ArnoCommand kCalCommand = {
    "cal",    "hxp:t:", "extn [filename|DEFAULT] [EMI|FULL]", CalCommand, QXTL_ARNO_TID_CALIBRATE,
    kCalTitle};

extern const ArnoCommand kCalReadCommand = {"calread", "hx", "filename", CalReadCommand};

}  // namespace arnocli
