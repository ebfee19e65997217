// Internals of the Brix line-test program: the settings that start-up reads
// from the options, the records of the one test a process runs, and the
// routines the command handlers share.
#pragma once

#include <stdint.h>

#include "clicommon.h"
#include "cmdkit.h"
#include "devctl/devctl.h"
#include "line_runner.h"
#include "linetest/brix_loopbat.h"
#include "linetest/brix_refv.h"
#include "linetest/brixtest.h"
#include "namtab.h"

namespace brixcli {

// Where the calibration record of a test comes from.
enum class CalSourceKind : uint8_t {
    kNone,         // no calibration file
    kDefaultFile,  // the extension's default file
    kPath,         // the file named by calPath
};

struct BrixCliSettings {
    uint16_t extension = 0xFFFF;  // none yet
    uint16_t debugWord = 0;
    uint16_t eventFifoUnits = 8;
    uint32_t timeoutMs = 35000;
    uint16_t paramHandle = 0xB3C5;
    uint8_t fillByte = 0x5A;
    bool stackProbe = false;
    CalSourceKind calSource = CalSourceKind::kNone;
    const char *calPath = nullptr;
    const char *topologyPath = nullptr;
    const char *profilePath = nullptr;
    const char *rawDumpPath = nullptr;
    bool lineFilter = false;
    bool singleStep = false;
};

// The runner's state: that of the runner both line-test programs share.
using BrixRunState = linerun::RunState;

// The input record of the test a command runs: room for the largest input
// record of the commands in the table.
union BrixInputArea {
    QxtlGetRefVoltageInputType refVoltage;
    uint32_t words[14];
    void *pointers[1];
};

extern BrixCliSettings gSettings;
extern BrixRunState gRun;
extern CliXHandle gOut;
extern QxDeviceContext gDevCtx;
extern QxDeviceObject gDevObj;
extern QxLineContext gLineCtx;
extern QxLineObject gLineObj;
extern BrixInputArea gInputs;
extern BrixCalCoeffs gCalCoeffs;
extern BrixTestResults gResults;
extern BrixTestHeap gHeap;
extern BrixTestContext gContext;
extern BrixTopology gTopology;

// Name tables of the program.
extern const LutRow BrixTestIdLut[];
extern const LutRow BrixCommandLut[];
extern const LutRow QxtlStatusTypeLut[];
extern const LutRow BrixTermTypeLut[];
extern const CliCmdRow BrixCommandTable[];

// Start-up and dispatch; the result is the exit status (-1 shows as 255).
int BrixMain(int argc, char *argv[]);

// Runner.
// The device and line of an extension; false after a message on standard
// error (no such extension, or the driver cannot be reached).
bool FindExtension(uint16_t extension, KWrapLineIdInfo *info);
int OpenLineByExtn(const char *text, uint16_t *extension, QxDeviceContext *devCtx,
                   QxDeviceObject *devObj, QxLineContext *lineCtx, QxLineObject *lineObj);
int RunLineTest(uint32_t testId);
void ReleaseTimeslots();
int AbortRunningTest();
void InstallSignalHandlers();
// The opened line's information; false after an error (its tag added).
bool ReadLineInfo(QxLineInfo *info);
// Timeslots the test needs (0: none), from its ID and input record.
unsigned TimeslotsFor(uint32_t testId, const BrixInputArea &inputs);

// Files.
int ReadCalFile(bool quiet);
int WriteCalFile();
int ReadTopologyFile(BrixTopology *record, const char *path);
BrixTopology *SelectTopology();

// Printers: each adds one line at the output's current level.
void PrintResistance(const char *name, float value);
void PrintCapacitance(const char *name, float value);
void PrintValueG(const char *name, float value, const char *unit);
void PrintVoltage(const char *name, float value, const char *unit);
void PrintCurrent(const char *name, float value);
void PrintFloat(const char *name, float value);
void PrintFrequency(const char *name, int16_t value);
void PrintLutValue(const char *name, const LutRow table[], int32_t value);
void PrintStatus(int status);
void PrintCalCoeffs(const BrixCalCoeffs &record);

// Command handlers.
int TidmapCommand(int argc, char *argv[], const CliCmdRow *row);
int RelayTestCommand(int argc, char *argv[], const CliCmdRow *row);
int PmdCommand(int argc, char *argv[], const CliCmdRow *row);
int CalReadCommand(int argc, char *argv[], const CliCmdRow *row);
int TopSetCommand(int argc, char *argv[], const CliCmdRow *row);
int TopReadCommand(int argc, char *argv[], const CliCmdRow *row);
int LoopBatCommand(int argc, char *argv[], const CliCmdRow *row);
int RefVCommand(int argc, char *argv[], const CliCmdRow *row);
int ResgCommand(int argc, char *argv[], const CliCmdRow *row);
int ResLowCommand(int argc, char *argv[], const CliCmdRow *row);
int ResCommand(int argc, char *argv[], const CliCmdRow *row);
int DcrCommand(int argc, char *argv[], const CliCmdRow *row);
int VdcCommand(int argc, char *argv[], const CliCmdRow *row);
int RohCommand(int argc, char *argv[], const CliCmdRow *row);

// The test command frame, once the input record is filled: opens the line,
// adds the title, runs the test, adds the status and, when the test ended
// normally, its results inside a "results" tag. The result is the command's.
int RunTestCommand(char *argv[], uint32_t testId, const char *title, void (*printResults)());

// The result area of the last test seen as the test's own results record.
template <typename T>
const T &ResultsAs() {
    static_assert(sizeof(T) <= sizeof gResults.area, "results fit the result area");
    return *reinterpret_cast<const T *>(gResults.area.bytes);
}

// Writes a whole record to a file through a temporary file in the same
// directory and a rename, so that a failed write leaves the old file whole.
enum class WriteResult { kOk, kOpenFailed, kWriteFailed };
WriteResult WriteWholeFile(const char *path, const void *data, size_t size);

}  // namespace brixcli
