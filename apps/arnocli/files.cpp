// The calibration file of an extension: the 100-byte calibration record
// stored whole, little-endian, with no header.
#include <stdio.h>

#include "arnocli.h"

namespace arnocli {

ArnoCalCoeffs gCalCoeffs;

namespace {

char gCalPathBuffer[256];

// The path the calibration source names, or null (source none).
const char *CalPath(bool reportToTags) {
    return clicommon::CalFilePath(&gSettings.calSource, &gSettings.calPath, gSettings.extension,
                                  "/var/arnocli/%03d.cal", gCalPathBuffer, &gOut, reportToTags);
}

}  // namespace

int ReadCalFile(bool quiet) {
    const char *path = CalPath(true);
    if (!path) return -1;
    FILE *file = fopen(path, "rb");
    if (!file) {
        if (!quiet) CliAddError(&gOut, "Could not open cal file %s for reading.", path);
        return -1;
    }
    // A longer file gives its first record; a short one leaves the
    // program's record as it was.
    ArnoCalCoeffs record;
    const size_t items = fread(&record, sizeof record, 1, file);
    fclose(file);
    if (items < 1) {
        if (!quiet)
            CliAddError(&gOut, "Error in reading %s -- numRead=%d", path, static_cast<int>(items));
        return -1;
    }
    gCalCoeffs = record;
    return 0;
}

int WriteCalFile() {
    const char *path = CalPath(false);
    if (!path) return -1;
    if (MakeDirPath(path, CLI_DIR_MODE, true) != 0) {
        fprintf(stderr, "unable to create directory path %s", path);
        return -1;
    }
    // Replaced whole: a write that fails leaves the old file as it was.
    return CliWriteRecordFile(&gOut, "cal", path, &gCalCoeffs, sizeof gCalCoeffs);
}

}  // namespace arnocli
