// Start-up and the six commands: set-up, test run and shut-down of a Cale
// or a Dorn device.
#include "cxfab.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "clicommon.h"

namespace cxfab {

// Turns one command line into one library operation on a Cale or Dorn device and reports it
// through gOut. CxfabMain reads the options into gSettings and passes the remaining arguments
// through the command table to Setup, Run or Shutdown, which take what differs between the devices
// from a Family. The commands are joined by the device data file: a setup saves it, a run loads it
// and saves it again, and a shutdown loads it and deletes it after success. A setup must therefore
// have succeeded before the other two can work. Output gathers in gOut and is printed at the end,
// unless the result is negative.
Settings gSettings;
CliXHandle gOut;

namespace {

const char kProgram[] = "cxfab";

// What differs between the two families.
struct Family {
    // The file and the three calls must belong to one device type: the record loaded from this
    // file is what the calls cast their pointer to.
    const DeviceFile *file;
    uint32_t (*setup)(void *record);
    uint32_t (*shutdown)(void *record);
    uint32_t (*run)(const CxfabRunParams *params, void *record, CxfabResults *results);
};

// Lambdas without captures convert to plain function pointers; each casts the untyped record back
// to the type its library call takes.
const Family kCale = {
    &kCaleFile,
    [](void *r) { return CxfabCaleSetupDevice(static_cast<CxfabCaleDeviceData *>(r), 0); },
    [](void *r) { return CxfabCaleShutdownDevice(static_cast<CxfabCaleDeviceData *>(r)); },
    [](const CxfabRunParams *p, void *r, CxfabResults *res) {
        return CxfabCaleRunTest(p, static_cast<CxfabCaleDeviceData *>(r), res);
    },
};
const Family kDorn = {
    &kDornFile,
    [](void *r) { return CxfabDornSetupDevice(static_cast<CxfabDornDeviceData *>(r), 0); },
    [](void *r) { return CxfabDornShutdownDevice(static_cast<CxfabDornDeviceData *>(r)); },
    [](const CxfabRunParams *p, void *r, CxfabResults *res) {
        return CxfabDornFxsRunTest(p, static_cast<CxfabDornDeviceData *>(r), res);
    },
};

// Room for either record, aligned for its pointer.
union DeviceRecord {
    // SetHead and the profile code in files.cpp reach both records through the Cale layout, so
    // deviceId and pDevProfile must lie at the same offsets in the two types.
    CxfabCaleDeviceData cale;
    CxfabDornDeviceData dorn;
};

// The "return" block of a library call.
void AddReturn(uint32_t status) {
    CliXOpenTag(&gOut, "return", nullptr);
    const char *name = nullptr;
    // A status without a name in the table is still shown by number, for example Unknown(1234).
    if (LutGetText(CxfabStatusTypeLut, &name, static_cast<int32_t>(status), nullptr) && name)
        CliXAddNameValueData(&gOut, "status", "%s", name);
    else
        CliXAddNameValueData(&gOut, "status", "%s(%d)", "Unknown", static_cast<int>(status));
    CliXCloseTag(&gOut, "return");
}

void SetHead(DeviceRecord *record, uint16_t deviceId, uint8_t *profile) {
    record->cale.deviceId = deviceId;
    record->cale.pDevProfile = profile;
}

// A bad device id returns -1, which keeps CxfabMain from printing gOut. A library failure returns
// 0, since its status is in the output.
int Setup(int argc, char *argv[], const CliCmdRow *row, const Family &family) {
    CliRemoveDelim(&argc, argv, ',');
    if (argc < 3) return CliCmdUsage(row);
    uint32_t deviceId = 0;
    if (!CliGetValueU("deviceId", argv[1], &deviceId, 0, 65535)) return -1;
    uint8_t buffer[kProfileBytes];
    // Handed over by address, so that GetProfileArg may point it elsewhere. SaveDeviceData copes
    // with a pointer that stands for no bytes.
    uint8_t *profile = buffer;
    int index = 2;
    const int32_t count = GetProfileArg(argc, argv, &index, "DevProf", 255, &profile,
                                        kProfileBytes, gSettings.profilePath);
    if (count < 0) return 0;
    // A profile whose length byte claims more than was read would be saved
    // from beyond it.
    if (count >= 4 && 4 + profile[3] > count) {
        // With 10 bytes held and a length byte of 20, the profile claims 24 bytes and is refused
        // before the library sees it.
        fprintf(stderr, "  DevProf profile is incomplete: %d bytes held, its length byte says %d\n",
                static_cast<int>(count), 4 + profile[3]);
        return 0;
    }
    DeviceRecord record;
    memset(&record, 0, sizeof record);
    SetHead(&record, static_cast<uint16_t>(deviceId), profile);
    timeval start, end;
    CliNow(&start);
    const uint32_t status = family.setup(&record);
    CliNow(&end);
    AddReturn(status);
    // Saving only after success leaves the data file of an earlier setup as it was when this one
    // fails.
    if (status == CXFAB_STATUS_SUCCESS) {
        CliXAddNameValueData(&gOut, "elapsedTime", "%d ms", static_cast<int>(ElapsedMs(&end, &start)));
        SaveDeviceData(*family.file, &record);
    }
    return 0;
}

int Shutdown(const Family &family) {
    DeviceRecord record;
    memset(&record, 0, sizeof record);
    uint8_t profile[kProfileBytes];
    // The loaded record points into the local profile buffer, which must therefore live until the
    // library call is over.
    if (LoadDeviceData(*family.file, &record, profile) != 0) return 0;
    const uint32_t status = family.shutdown(&record);
    AddReturn(status);
    // After a failed shutdown the file stays, so the command can be given again.
    if (status == CXFAB_STATUS_SUCCESS) unlink(family.file->path);
    return 0;
}

// The calibration coefficients as one value, each byte "0x%02X ", twelve
// to a line, the continued lines under the first value.
void AddCalCoeffs(const uint8_t *coeffs) {
    char text[2048];
    size_t used = 0;
    // Byte 3 counts the bytes after the first four: a value of 8 gives 12 bytes, one full line.
    const unsigned count = 4u + coeffs[3];
    const int indent = gOut.tagged ? 12 : 14;
    // One round adds at most 20 characters, a line break with 14 blanks and five for the byte, so
    // a reserve of 32 keeps snprintf from cutting. The largest count, 259, needs 1610 characters.
    for (unsigned i = 0; i < count && used + 32 < sizeof text; ++i) {
        if (i > 0 && i % 12 == 0)
            used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "\n%*s", indent, ""));
        used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "0x%02X ", coeffs[i]));
    }
    text[used] = '\0';
    CliXAddNameValueData(&gOut, "calCoeffs", "%s", text);
}

// Writes one of the run's files whole; false after its message.
bool WriteRunFile(const char *path, const char *text, size_t size) {
    if (MakeDirPath("/var/cxfab/", CLI_DIR_MODE, false) != 0) {
        fprintf(stderr, "failed to mkdir /var/cxfab/ \n");
        return false;
    }
    // The count pointer may be null; the function then counts into a variable of its own.
    if (CliWriteWholeFile(path, text, size, nullptr) != CLI_WRITE_OK) {
        fprintf(stderr, "failed to open file %s for writing\n", path);
        return false;
    }
    return true;
}

int Run(int argc, char *argv[], const CliCmdRow *row, const Family &family) {
    CliRemoveDelim(&argc, argv, ',');
    // Six are the command word, the channel, the termination type and three profiles.
    if (argc < 6) return CliCmdUsage(row);
    uint32_t channelId = 0;
    // The upper limit of 255 makes the later cast to uint8_t lossless.
    if (!CliGetValueU("chanId", argv[1], &channelId, 0, 255)) return -1;
    int32_t termType = 0;
    if (!LutGetVal(CxfabTermTypeLut, argv[2], &termType, "termType")) return -1;

    struct {
        const char *item;
        uint32_t type;
        uint8_t buffer[kProfileBytes];
        uint8_t *profile;
    } profiles[3] = {{"DcProf", 1, {}, nullptr}, {"AcProf", 0, {}, nullptr}, {"RingProf", 4, {}, nullptr}};
    // Passed by address and not advanced here, so each GetProfileArg call moves it on to the next
    // profile's argument.
    int index = 3;
    for (auto &p : profiles) {
        p.profile = p.buffer;
        if (GetProfileArg(argc, argv, &index, p.item, p.type, &p.profile, kProfileBytes,
                          gSettings.profilePath) < 0)
            return 0;
    }
    CxfabLimits limits;
    memset(&limits, 0, sizeof limits);
    // Without -L the limits stay zero and are passed to the library like that. A limits file that
    // cannot be read ends the command before the device is touched.
    if (gSettings.limitsPath && ReadLimitsFile(gSettings.limitsPath, &limits) != 0) return 0;

    DeviceRecord record;
    memset(&record, 0, sizeof record);
    uint8_t devProfile[kProfileBytes];
    if (LoadDeviceData(*family.file, &record, devProfile) != 0) return 0;

    CxfabRunParams params;
    memset(&params, 0, sizeof params);
    params.channelId = static_cast<uint8_t>(channelId);
    params.termType = static_cast<uint32_t>(termType);
    // The array follows the order of the command line, DC before AC, hence index 1 for the AC
    // profile and 0 for the DC one.
    params.pAcProfile = profiles[1].profile;
    params.pDcProfile = profiles[0].profile;
    params.pRingProfile = profiles[2].profile;
    params.pLimits = &limits;
    static CxfabResults results;
    // Static storage keeps its contents between calls, so it is cleared for each run.
    memset(&results, 0, sizeof results);
    timeval start, end;
    CliNow(&start);
    const uint32_t status = family.run(&params, &record, &results);
    CliNow(&end);
    AddReturn(status);
    // A failed run leaves here, so neither the run's files nor the device data file change.
    if (status != CXFAB_STATUS_SUCCESS) return 0;

    AddCalCoeffs(results.calCoeffs);
    CliXAddNameValueData(&gOut, "elapsedTime", "%d ms", static_cast<int>(ElapsedMs(&end, &start)));
    CliXAddNameValueData(&gOut, "numPass", "%d", static_cast<int>(results.numPass));
    CliXAddNameValueData(&gOut, "numFail", "%d", static_cast<int>(results.numFail));

    // A file that cannot be written is reported; the device record the
    // library changed is saved all the same.
    char text[4096];
    size_t size = FormatCalCoeffFile(results.calCoeffs, text, sizeof text);
    // Must be written before the next Format call fills the same buffer again.
    WriteRunFile("/var/cxfab/calCoeff", text, size);
    char path[64];
    // Results are kept by channel, as in result3.txt for channel 3, while calCoeff is replaced by
    // each successful run.
    snprintf(path, sizeof path, "/var/cxfab/result%d.txt", static_cast<int>(channelId));
    size = FormatResultFile(record.cale.deviceId, channelId, results, text, sizeof text);
    WriteRunFile(path, text, size);
    SaveDeviceData(*family.file, &record);
    return 0;
}

int SetupCale(int argc, char *argv[], const CliCmdRow *row) { return Setup(argc, argv, row, kCale); }
int SetupDorn(int argc, char *argv[], const CliCmdRow *row) { return Setup(argc, argv, row, kDorn); }
int ShutdownCale(int, char *[], const CliCmdRow *) { return Shutdown(kCale); }
int ShutdownDorn(int, char *[], const CliCmdRow *) { return Shutdown(kDorn); }
int RunCale(int argc, char *argv[], const CliCmdRow *row) { return Run(argc, argv, row, kCale); }
int RunDorn(int argc, char *argv[], const CliCmdRow *row) { return Run(argc, argv, row, kDorn); }

bool PathOption(const CliOptRec *recs, char letter, const char **dest) {
    const char *value = nullptr;
    // An option that was not given is no error: the destination keeps its value. False means a
    // path that CliGetFilePath turned down.
    if (CliLibGetOptIdx(recs, kOptionRecords, letter, &value) < 0) return true;
    if (CliGetFilePath(value ? value : "") != 0) return false;
    *dest = value;
    return true;
}

}  // namespace

// The letters with a colon, f and L, carry a path. The row of nulls ends the table, which is
// passed on without a count.
const CliCmdRow kCommandTable[] = {
    {"setupcale", "hxf:", "deviceId DevProf", SetupCale},
    {"setupdorn", "hxf:", "deviceId DevProf", SetupDorn},
    {"shutdowncale", "hx", "", ShutdownCale},
    {"shutdowndorn", "hx", "", ShutdownDorn},
    {"runcale", "hxf:L:", "channelId termType DcProf AcProf RingProf", RunCale},
    {"rundorn", "hxf:L:", "channelId termType DcProf AcProf RingProf", RunDorn},
    {nullptr, nullptr, nullptr, nullptr},
};

int CxfabMain(int argc, char *argv[]) {
    CliFormatArgs(kProgram, &argc, &argv);
    if (argc < 1 || strcmp(argv[0], "-h") == 0) return CliUsage(kCommandTable);
    CliXReset(&gOut);
    gOut.tagged = 0;
    gOut.oneLine = 0;
    const CliCmdRow *row = CliGetCmdInfo(kProgram, kCommandTable, argc, argv);
    if (!row) return -1;
    CliOptRec recs[kOptionRecords];
    if (CliLibParseOpts(argc, argv, row->options, recs, kOptionRecords) != 0) {
        CliCmdUsage(row);
        return -1;
    }
    const char *value = nullptr;
    // Help leaves the process at once, so nothing collected in gOut is printed.
    if (CliLibGetOptIdx(recs, kOptionRecords, 'h', &value) >= 0) {
        CliCmdPrintHelp(kProgram, row);
        exit(0);
    }
    // Set before the first tag is opened, since AddCalCoeffs chooses its indent by it.
    if (CliLibGetOptIdx(recs, kOptionRecords, 'x', &value) >= 0) gOut.tagged = 1;
    if (!PathOption(recs, 'f', &gSettings.profilePath)) return -1;
    if (!PathOption(recs, 'L', &gSettings.limitsPath)) return -1;
    // Handlers read their arguments by fixed position, such as argv[1] for the device id, so the
    // options have to be gone before the command runs.
    CliLibRmvOptsFromArgs(&argc, argv, row->options);

    CliXOpenTag(&gOut, "CXFAB", "%s", argv[0]);
    const int result = CliExecCmd(kProgram, kCommandTable, argc, argv);
    CliXCloseTag(&gOut, "CXFAB");
    fflush(stdout);
    if (result >= 0) CliXPrint(&gOut, stdout);
    return result;
}

}  // namespace cxfab
