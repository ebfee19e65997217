// The line-test programs cxscli and cxlcli: one source, built once against
// each edition of the outside line-test library (cxlcli with CXS_LANTERN,
// with its smaller command set). Start-up, the extension's line, the test
// runner with its event loop and signal handling, the value printers, and
// the commands with their result lines.
#pragma once

#include <signal.h>
#include <stdint.h>

#include "cmdkit.h"
#include "cxs/ltapi.h"
#include "devctl/devctl.h"
#include "namtab.h"

namespace cxscli {

#ifdef CXS_LANTERN
constexpr const char kProgram[] = "cxlcli";
constexpr const char kTopTag[] = "CXLCLI";
constexpr const char kTitlePrefix[] = "Calyx Lantern - ";
#else
constexpr const char kProgram[] = "cxscli";
constexpr const char kTopTag[] = "CXSCLI";
constexpr const char kTitlePrefix[] = "Calyx Summit - ";
#endif

constexpr unsigned kOptionRecords = 10;
constexpr uint16_t kProfileBytes = 256;
constexpr uint32_t kDefaultTimeoutMs = 20000;

// Option settings and the records of the one test a process runs.
struct Program {
    CliXHandle out{};
    uint16_t paramHandle = 0;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    uint16_t debugWord = 0;
    bool oFlag = false;
    const char *profilePath = nullptr;
    uint16_t extension = 0;
    QxDeviceContext devCtx{};
    QxDeviceObject devObj{};
    QxLineContext lineCtx{};
    QxLineObject lineObj{};
    LtTestAttributesType attributes{};
    LtQxCaleTestTempType temp{};
    LtTestResultType result{};
    LtTestCtxType context{};
    uint8_t eventResults[516]{};
};
extern Program gProgram;

// Runs one command line as the program does after its name; the exit
// status (negative values as the shell sees them, -1 as 255).
int CxsMain(int argc, char *argv[]);

extern const CliCmdRow kCommandTable[];

// The extension's device and line; -1 after a message on standard error.
int OpenTestLine(const char *extnText);

// Runs a test on the opened line with the attribute words 0 and 3 the
// handler set, and adds its result lines, status and elapsed time (none
// after a time-out). 0.
int RunLtTest(uint32_t testId);

// The signal handler for the signals 1 to 30.
void InstallSignalHandlers();
void OnLtSignal(int signal);

// ---- printers --------------------------------------------------------------------

void PrintLtVoltage(const char *name, int32_t value, const char *unit);
void PrintLtRen(const char *name, int32_t value);
void PrintLtCurrent(const char *name, int32_t value);
void PrintLtCapacitance(const char *name, int32_t value);
void PrintLtImpedance(const char *name, int32_t value);
void PrintFaultMask(uint16_t mask, const LutRow *table, const char *name = nullptr);
void PrintMeasStatus(uint16_t mask, const char *name = nullptr);
// The names of the set bits, joined, the scan ending at the first bit the
// table lacks; whenNone when none was named.
void PrintNamedBits(const char *name, uint16_t mask, const LutRow *table, const char *whenNone);
void PrintLtStatus(const LtTestResultType &result, uint32_t status);

// The result lines of a test id (none for an id outside the table).
void PrintResultLines(uint32_t testId);

extern const LutRow kLtStatusLut[];
extern const LutRow kMeasStatusLut[];
extern const LutRow kDebugLut[];

}  // namespace cxscli
