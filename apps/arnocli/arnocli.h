// Internals of the Arno line-test program: the settings that start-up reads
// from the options, the records of the one test a process runs, the
// routines the command handlers share, and the rows of the command table.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cal_file_path.h"
#include "clicommon.h"
#include "cmdkit.h"
#include "devctl/devctl.h"
#include "line_runner.h"
#include "linetest/arnotest.h"
#include "namtab.h"
#include "record_fields.h"

namespace arnocli {

// Where the calibration record of a test comes from (the file calPath
// names, for kPath); with none the test runs with the library's default.
using clicommon::CalSourceKind;

struct ArnoCliSettings {
    uint16_t extension = 0xFFFF;  // none yet
    uint32_t timeoutMs = 35000;   // above what -t accepts
    uint16_t paramHandle = 0xB3C1;
    const char *profilePath = nullptr;
    CalSourceKind calSource = CalSourceKind::kNone;
    const char *calPath = nullptr;
};

// The input record of the test a command runs: room for the largest input
// record of the program's tests, the tone generation test's (four tones and
// a duration, nine floats) and the transmission self test's (five floats
// and two profiles).
union ArnoInputArea {
    QxtlArno3ElementResistanceInputType resistance;
    QxtlArnoFiveElementResistanceInputType fiveElement;
    QxtlArno3ElementCapacitanceInputType capacitance;
    QxtlArnoCalibrationInputType calibration;
    QxtlArnoDcLoopResInputType dcLoop;
    QxtlArnoOpenDcVoltageTestInputType dcVoltage;
    QxtlArnoOpenAcVoltageTestInputType acVoltage;
    QxtlArnoRenInputType ren;
    QxtlArnoArbToneTestInputType arbTone;
    QxtlArnoOnOffHookSelfTestInputType onOffHook;
    QxtlArnoRingingSelfTestInputType ringing;
    QxtlArnoNoiseTestInputType noise;
    QxtlArnoSnrQntzDistInputType snr;
    QxtlArnoTransHybridLossTestInputType thl;
    QxtlArnoTransmissionSelfTestInputType transmission;
    QxtlArnoToneGenInputType toneGen;
    QxtlArnoHowlerTestInputType howler;
};
#if DEVCTL_PTR32
static_assert(sizeof(ArnoInputArea) == 36, "the input area is 36 bytes on the board");
#else
static_assert(sizeof(ArnoInputArea) == 40, "the input area is 40 bytes on a 64-bit host");
#endif

extern ArnoCliSettings gSettings;
extern linerun::RunState gRun;
extern CliXHandle gOut;
extern QxDeviceContext gDevCtx;
extern QxDeviceObject gDevObj;
extern QxLineContext gLineCtx;
extern QxLineObject gLineObj;
extern ArnoInputArea gInputs;
extern ArnoCalCoeffs gCalCoeffs;
extern ArnoTestResults gResults;
extern ArnoTestHeap gHeap;
extern ArnoTestContext gContext;

// The two built-in topologies: every termination but the Mosk's takes the
// default, the Mosk line the test bus's (the same values).
extern const ArnoTopology ArnoTopologyDefault;
extern const ArnoTopology ArnoTopologyTestBus;

// Name tables of the program.
extern const LutRow ArnoStatusTypeLut[];

// Start-up and dispatch; the result is the exit status (-1 shows as 255).
int ArnoMain(int argc, char *argv[]);

// Runner.
int OpenLineByExtn(const char *text, uint16_t *extension, QxDeviceContext *devCtx,
                   QxDeviceObject *devObj, QxLineContext *lineCtx, QxLineObject *lineObj);
// Whether the test needs two PCM timeslots (48 to 51).
bool NeedsTimeslots(uint32_t testId);
// Runs the test on the opened line with the input area as the handler
// filled it: its final status (QXTL_STATUS_DONE stays 1 after an abort), or
// -1 for a run error (its error tag added).
int RunLineTest(uint32_t testId);
int AbortRunningTest();
void ReleaseTimeslots();
void InstallSignalHandlers();
void PrintTestStatus(int status);

// Files.
int ReadCalFile(bool quiet);
int WriteCalFile();

// Printers: each adds one line at the output's current level. The markers
// are recognised by comparing floats with their values.
void PrintResistance(const char *name, float value);
void PrintCapacitance(const char *name, float value);
void PrintVoltage(const char *name, float value, const char *unit);
void PrintCurrent(const char *name, float value);
void PrintLutValue(const char *name, const LutRow table[], int32_t value);
void PrintCalCoeffs(const ArnoCalCoeffs &record);

// The result area of the last test seen as the test's own results record.
template <typename T>
const T &ResultsAs() {
    static_assert(sizeof(T) <= sizeof gResults.area, "results fit the result area");
    return *reinterpret_cast<const T *>(gResults.area.bytes);
}

// The input area as the input record of the command's test.
template <typename T>
T &InputAs() {
    static_assert(sizeof(T) <= sizeof gInputs, "input record fits the input area");
    return *reinterpret_cast<T *>(&gInputs);
}

// ---- argument words of the test commands ------------------------------

// A keyword of the table (exact, or a unique ending with the label) into a
// field of its width; false after the lookup's message.
template <typename Field>
bool Keyword(const LutRow table[], const char *word, const char *label, Field *field) {
    int32_t value = 0;
    if (!LutGetVal(table, word, &value, label)) return false;
    *field = static_cast<Field>(value);
    return true;
}
// A number between min and max (the float range unless given), stored as
// the nearest single-precision float; false after the parser's message.
bool Number(const char *name, const char *word, float *field, double min = -3.4028235e38,
            double max = 3.4028235e38);
// The word DEFAULT or dflt (exact, any case), which keeps a default.
bool DefaultWord(const char *word);
// The word NULL or QX_NULL (exact, any case).
bool NullWord(const char *word);
// A device profile of the given type (QxLineforgeProfileTypeLut) from
// argv[*at] on, into the buffer (256 bytes) that outlives the parser;
// *field becomes the buffer, NULL or a profile index. *at moves past the
// words taken; false after the message.
bool ProfileWord(int argc, char *argv[], int *at, const char *item, uint32_t type,
                 uint8_t (&buffer)[256], uint8_t **field);
// The optional AC profiles for the test and for afterwards (AcProfTest,
// AcProfAfter) from argv[at] on, into buffers that outlive the parser;
// the fields stay null for the words not given. False after the message.
bool AcProfileWords(int argc, char *argv[], int at, uint8_t **test, uint8_t **after);

// The results record of a three-element resistance test from three words
// from argv[at] on, rtr, rrg and rtg (each OPEN or a number), for the
// commands that take earlier resistances (cap, dto): test ID 0, the rest
// of the record zero; false after the number's message.
bool ResistanceResultsWords(char *argv[], int at, ArnoTestResults *record);

// ---- result printers as field tables ----------------------------------

// The field tables of the results (apps/common/record_fields.h), printed
// with this program's printers.
using clifields::RecordField;
namespace field = clifields::field;
extern const clifields::FieldPrinters kFieldPrinters;

template <typename R, size_t N>
void PrintFields(const RecordField<R> (&fields)[N], const R &record) {
    clifields::PrintFields(kFieldPrinters, fields, record);
}

// A command row's result printer: the fields of the table from the test's
// results record.
template <const auto &Fields>
void PrintResultFields() {
    PrintFields(Fields, ResultsAs<clifields::RecordOf<Fields>>());
}

// ---- command rows -------------------------------------------------------

// Option letters of the test commands; ':' follows a letter with a value.
inline constexpr char kTestOptions[] = "hxp:t:c:C";
// ... and the profile file (-f) of the commands that take device profiles.
inline constexpr char kTestOptionsWithProfiles[] = "hxp:t:c:Cf:";
// ... without the event time-out, for the test that waits for the
// subscriber however long it takes.
inline constexpr char kTestOptionsWithoutTimeout[] = "hxp:c:C";
// A break inside a synopsis: the usage goes on under the command's first
// argument.
#define ARNO_NL "\n\t\t\t"

// One command of the program: its row of the command table and, for a test
// command, what the test command frame needs. Each row stands beside its
// handler; the table lists the rows in its order (tables.cpp).
struct ArnoCommand {
    const char *word;
    const char *options;
    const char *synopsis;
    // A utility's own handler, TestCommandFrame for a test command, or the
    // own handler of a test command whose steps the frame does not take.
    CliCmdHandler handler;
    uint32_t testId = QXTL_ARNO_TEST_COUNT;  // the test it runs
    const char *title = nullptr;             // the line added before the test runs
    uint8_t minWords = 1;                    // words after the command word, the extension first
    // Fills the input record from the words after the extension (argv[2]
    // on), writing the defaults first; false after its message on standard
    // error. Null: the test takes no input fields.
    bool (*parse)(int argc, char *argv[], const CliCmdRow *row) = nullptr;
    // The result lines inside the "results" tag; null: the test has none.
    void (*printResults)() = nullptr;
    // Once the line is open the runner waits for each device event without
    // a time limit: the test waits for the subscriber.
    bool waitsForTheSubscriber = false;
};

// The command table that start-up dispatches on, built from the rows.
extern const CliCmdRow *const ArnoCommandTable;
// The command of a line of ArnoCommandTable (null for any other).
const ArnoCommand *CommandOf(const CliCmdRow *row);

// The test command frame: the word count, the arguments into the input
// record, the extension's line, the title, the test, its status and, when
// it ended normally, its results inside a "results" tag. -1 for a usage or
// argument error and when the line cannot be opened; 0 once it was.
int RunTestCommand(const ArnoCommand &command, int argc, char *argv[], const CliCmdRow *row);
// The handler of every test command's row: RunTestCommand on its row.
int TestCommandFrame(int argc, char *argv[], const CliCmdRow *row);

// Handlers of the calibration commands.
int CalCommand(int argc, char *argv[], const CliCmdRow *row);
int CalReadCommand(int argc, char *argv[], const CliCmdRow *row);

}  // namespace arnocli
