// The calibration file of an extension and the topology files, each one
// 84-byte record stored whole; the raw sample dump file, text.
#include <stdio.h>
#include <string.h>

#include "brixcli.h"
#include "clicommon.h"

namespace brixcli {

// Moves fixed-size records between disk and the program's global records, and writes sample arrays
// out as text. Both readers load into a local record through ReadRecordFile and copy it out only
// once each check has passed, so a refused file leaves the destination as it was. Paths come
// largely from gSettings, which must be filled in before these calls. Failure comes back as -1 or
// null.
BrixCalCoeffs gCalCoeffs;
BrixTopology gTopology;

namespace {

char gCalPathBuffer[256];

const char kDefaultTopologyDir[] = "/qorm/qxdemo/topologies/defaults/brixcli/";

// The path named by the calibration source, or null (source none).
const char *CalPath(bool reportToTags) {
    return clicommon::CalFilePath(&gSettings.calSource, &gSettings.calPath, gSettings.extension,
                                  "/var/brixcli/%03d.cal", gCalPathBuffer, &gOut, reportToTags);
}

// Reads a file that must hold exactly one record of size bytes. Messages
// name the kind of file ("cal", "topology"); quiet drops them.
int ReadRecordFile(const char *kind, const char *path, void *record, size_t size, bool quiet) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        if (!quiet) CliAddError(&gOut, "Could not open %s file %s for reading.", kind, path);
        return -1;
    }
    // Stays -1 when the seek fails, so an unseekable file is refused by the same size check.
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0) length = ftell(file);
    if (length != static_cast<long>(size)) {
        fclose(file);
        if (!quiet)
            CliAddError(&gOut, "Invalid %s file %s.  Size is %d, expected %d", kind, path,
                        static_cast<int>(length), static_cast<int>(size));
        return -1;
    }
    // The size check left the position at the end, where fread would find nothing.
    rewind(file);
    // One item of the full size, so items is 0 or 1. A short read may still have altered part of
    // the record, hence the callers' local copies.
    size_t items = fread(record, size, 1, file);
    fclose(file);
    if (items < 1) {
        if (!quiet)
            CliAddError(&gOut, "Error in reading %s -- numRead=%d", path, static_cast<int>(items));
        return -1;
    }
    return 0;
}

}  // namespace

int WriteRecordFile(const char *kind, const char *path, const void *record, size_t size) {
    return CliWriteRecordFile(&gOut, kind, path, record, size);
}

// quiet covers only the file's own errors; it is not passed to CalPath.
int ReadCalFile(bool quiet) {
    const char *path = CalPath(true);
    if (!path) return -1;
    BrixCalCoeffs record;
    if (ReadRecordFile("cal", path, &record, sizeof record, quiet) != 0) return -1;
    gCalCoeffs = record;
    return 0;
}

int WriteCalFile() {
    const char *path = CalPath(false);
    if (!path) return -1;
    // Comes before the write because opening a file does not create missing directories.
    if (MakeDirPath(path, CLI_DIR_MODE, true) != 0) {
        fprintf(stderr, "unable to create directory path %s", path);
        return -1;
    }
    if (WriteRecordFile("cal", path, &gCalCoeffs, sizeof gCalCoeffs) != 0) return -1;
    fprintf(stderr, "Calibration factors written to:  %s \n", path);
    return 0;
}

int ReadTopologyFile(BrixTopology *record, const char *path) {
    if (!path) return -1;
    BrixTopology read;
    if (ReadRecordFile("topology", path, &read, sizeof read, false) != 0) return -1;
    // A record of another version can have the right size, so length alone is not enough.
    if (read.versionID != BRIX_TOPOLOGY_VERSION) {
        CliAddError(&gOut,
                    "Error: Topology structure version ID 0x%08X in %s. Expecting version 0x%08X",
                    static_cast<unsigned>(read.versionID), path,
                    static_cast<unsigned>(BRIX_TOPOLOGY_VERSION));
        return -1;
    }
    *record = read;
    return 0;
}

// A path in the settings wins and the line is not queried; otherwise the line's termination type
// names the default file. The result points to gTopology, which the next successful call
// overwrites.
BrixTopology *SelectTopology() {
    if (gSettings.topologyPath)
        return ReadTopologyFile(&gTopology, gSettings.topologyPath) == 0 ? &gTopology : nullptr;
    QxLineInfo info;
    if (!ReadLineInfo(&info)) return nullptr;
    const char *name = nullptr;
    LutGetText(QxTermTypeLut, &name, static_cast<int32_t>(info.termType), "line termination type");
    char path[256];
    snprintf(path, sizeof path, "%s%s.top", kDefaultTopologyDir, name ? name : "");
    return ReadTopologyFile(&gTopology, path) == 0 ? &gTopology : nullptr;
}

int16_t gSampleBuffer[QXTL_RAW_BUFFER_SAMPLES];

// Stores the default path back into gSettings, so later code sees the name in use. The caller
// closes the returned file; an existing dump is truncated.
FILE *OpenRawDump() {
    if (!gSettings.rawDumpPath) gSettings.rawDumpPath = kRawDumpDefaultPath;
    const char *path = gSettings.rawDumpPath;
    if (MakeDirPath(path, CLI_DIR_MODE, true) != 0) {
        fprintf(stderr, "unable to create directory path %s", path);
        return nullptr;
    }
    FILE *file = fopen(path, "w");
    if (!file) fprintf(stderr, "invalid file name %s", path);
    return file;
}

void WriteRawDumpLines(FILE *file, const int16_t *samples, unsigned count) {
    if (count > QXTL_RAW_BUFFER_SAMPLES) count = QXTL_RAW_BUFFER_SAMPLES;
    for (unsigned i = 0; i < count; ++i) fprintf(file, "%d\n", samples[i]);
}

void WriteRawDump(FILE *file, const int16_t *samples, unsigned count) {
    if (count > QXTL_RAW_BUFFER_SAMPLES) count = QXTL_RAW_BUFFER_SAMPLES;
    for (unsigned i = 0; i < count; ++i) {
        // The break precedes each group of eight: 10 samples give a newline, eight values, a
        // newline and two values, with no final newline.
        if (i % 8 == 0) fputc('\n', file);
        fprintf(file, "%d ", samples[i]);
    }
}

}  // namespace brixcli
