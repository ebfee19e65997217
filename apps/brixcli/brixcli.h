// Internals of the Brix line-test program: the settings that start-up reads
// from the options, the records of the one test a process runs, and the
// routines the command handlers share.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "cal_file_path.h"
#include "clicommon.h"
#include "cmdkit.h"
#include "devctl/devctl.h"
#include "line_runner.h"
#include "linetest/brix_loopbat.h"
#include "linetest/brix_refv.h"
#include "linetest/brixtest.h"
#include "namtab.h"
#include "record_fields.h"

namespace brixcli {

// Where the calibration record of a test comes from (the file calPath
// names, for kPath).
using clicommon::CalSourceKind;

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
    QxtlCalibrationInputType calibration;
    QxtlMeasACInputType measAc;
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

// Start-up and dispatch; the result is the exit status (-1 shows as 255).
int BrixMain(int argc, char *argv[]);
// The steps of start-up after the options were parsed into kStartOptions
// records: the settings from the options (false after a bad value; -h
// prints the help and ends the process) and the options taken out of argv;
// then the command's handler inside the top tag, whose result is the
// command's.
inline constexpr unsigned kStartOptions = 14;
bool TakeStartOptions(const CliCmdRow *row, const CliOptRec recs[], int *argc, char *argv[]);
int ExecCommandLine(int argc, char *argv[]);

// Runner.
// The device and line of an extension; false after a message on standard
// error (no such extension, or the driver cannot be reached).
bool FindExtension(uint16_t extension, KWrapLineIdInfo *info);
int OpenLineByExtn(const char *text, uint16_t *extension, QxDeviceContext *devCtx,
                   QxDeviceObject *devObj, QxLineContext *lineCtx, QxLineObject *lineObj);
// Runs the test with the timeslots it needs (none on a Tovo device).
int RunLineTest(uint32_t testId, unsigned timeslots);
void ReleaseTimeslots();
int AbortRunningTest();
void InstallSignalHandlers();
// The opened line's information; false after an error (its tag added).
bool ReadLineInfo(QxLineInfo *info);
// Stack probe (-m): StackPaint fills the kStackProbeWords words just below
// the runner's frame with kStackPattern before the test; StackReport prints
// "Stack Size is about %d bytes" after it with StackBytesUsed of that area
// (index 0 its deepest word).
inline constexpr uint32_t kStackProbeWords = 16384;
inline constexpr uint32_t kStackPattern = 0xA5A5A5A5u;
void StackPaint();
void StackReport();
uint32_t StackBytesUsed(const volatile uint32_t *area);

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
// A frequency in hertz as the integer PrintFrequency takes: truncated toward
// zero, its low 16 bits as a signed value (0, not measured, for a value
// with no integer part to take).
int16_t FrequencyCode(float hertz);
void PrintLutValue(const char *name, const LutRow table[], int32_t value);
// A suite's fault mask: the line `name` with the mask as "0x%04X", then
// "fltMaskStr" with the names of bits 0 to 15 that are set, in bit order,
// comma-separated (a bit without a row is "Unknown"), with namesFormat.
inline void PrintFaultMask(const char *name, uint32_t mask, const LutRow table[],
                           const char *namesFormat = "%s") {
    CliAddFaultMask(&gOut, name, mask, table, namesFormat);
}
void PrintStatus(int status);
void PrintCalCoeffs(const BrixCalCoeffs &record);

// The result area of the last test seen as the test's own results record.
template <typename T>
const T &ResultsAs() {
    static_assert(sizeof(T) <= sizeof gResults.area, "results fit the result area");
    return *reinterpret_cast<const T *>(gResults.area.bytes);
}

// The input area as the input record of the command's test.
template <typename T>
T &InputAs(BrixInputArea &area = gInputs) {
    static_assert(sizeof(T) <= sizeof area, "input record fits the input area");
    return *reinterpret_cast<T *>(&area);
}
template <typename T>
const T &InputAs(const BrixInputArea &area) {
    static_assert(sizeof(T) <= sizeof area, "input record fits the input area");
    return *reinterpret_cast<const T *>(&area);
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
// A number over the float range, stored as the nearest single-precision
// float; false after the parser's message.
bool Number(const char *name, const char *word, float *field);
// A voltage word: the open-circuit or not-measured marker by its exact
// name, or a number.
bool VoltageWord(const char *name, const char *word, float *field);
// The word DEFAULT or dflt (exact, any case), which keeps a default.
bool DefaultWord(const char *word);
// A resistance word: the open-circuit marker by its exact name, or a
// number; with markers, also the not-measured and the hard-fault marker by
// their exact names.
bool ResistanceWord(const char *name, const char *word, float *field, bool markers = false);

// Device profile words (one word, or the bytes of one) from argv[*at],
// read into one of the program's two 256-byte profile buffers (0 or 1),
// which outlive the parser; *field becomes the buffer, NULL or a profile
// index. *at moves past the words taken; false after the message.
bool ProfileWord(int argc, char *argv[], int *at, const char *item, uint32_t type, unsigned buffer,
                 const QxProfileDataType **field);
// A test's pair of profiles from argv[at] on, each when a word remains:
// the one for the test (buffer 0), then the one for after it (buffer 1).
bool ProfilePair(int argc, char *argv[], int at, uint32_t type, const char *testItem,
                 const char *afterItem, const QxProfileDataType **test,
                 const QxProfileDataType **after);

// The earlier test's results that an input record points to, built from
// words of the command line: a whole results record of that test, cleared,
// with its test ID. One record in static storage, as it must outlive the
// parser and a process runs one command.
extern BrixTestResults gEarlierResults;
template <typename R>
R &EarlierResults(uint32_t testId) {
    static_assert(sizeof(R) <= sizeof gEarlierResults.area, "results fit the result area");
    memset(&gEarlierResults, 0, sizeof gEarlierResults);
    gEarlierResults.testId = testId;
    return *reinterpret_cast<R *>(gEarlierResults.area.bytes);
}

// Word tables of more than one group of commands.
extern const LutRow BrixReverseLut[];
// The line's condition of the group tests and the multi test.
extern const LutRow BrixLineModeLut[];
extern const LutRow BrixSenseVLut[];
extern const LutRow BrixGainLut[];
extern const LutRow BrixBattModeLut[];
extern const LutRow BrixMSocketStatusLut[];

// ---- result printers as field tables ----------------------------------

// The field tables of the results (apps/common/record_fields.h), printed
// with this program's printers.
using clifields::FieldPrinter;
using clifields::RecordField;
namespace field = clifields::field;
extern const clifields::FieldPrinters kFieldPrinters;

template <typename R>
void PrintField(const RecordField<R> &f, const R &record) {
    clifields::PrintField(kFieldPrinters, f, record);
}

// Every field of the table, in its order.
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
inline constexpr char kTestOptions[] = "b:d:e:hi:xp:mSsT:t:c:C";
// ... of the calibration commands, which name their calibration file
// themselves.
inline constexpr char kTestOptionsWithoutCalFile[] = "b:d:e:hi:xp:mSsT:t:";
// ... and the raw sample dump file's -F.
inline constexpr char kTestOptionsWithDump[] = "b:d:e:hi:xp:mSsT:t:c:CF:";
// ... and the profile file (-f) of the commands that take device profiles.
inline constexpr char kTestOptionsWithProfiles[] = "b:d:e:hi:xp:mSsT:t:c:Cf:";
// ... without the event time-out (-t), for a command that waits for the
// subscriber however long it takes.
inline constexpr char kTestOptionsWithoutTimeout[] = "b:d:e:hi:xp:mSsT:c:C";
// A break inside a synopsis: the usage goes on under the command's first
// argument.
#define BRIX_NL "\n\t\t\t   "

// What a test command's row says of the PCM timeslots its test needs: a
// count, or a function of the input record that the command's words filled.
struct TimeslotNeed {
    unsigned count = 0;
    unsigned (*byInput)(const BrixInputArea &inputs) = nullptr;
};

// A timeslot function over the command's own input record.
template <typename Input, unsigned (*Slots)(const Input &)>
unsigned SlotsByInput(const BrixInputArea &inputs) {
    return Slots(InputAs<Input>(inputs));
}

// The raw sample dump of a command that lends its test a sample buffer: the
// samples of the capture, written to the -F file (or its default) as text,
// eight a line. The file is prepared (its directories made, it created or
// emptied) before the line is opened, in the raw modes only, and filled once
// the test has ended normally.
struct RawDump {
    // Whether the command's words asked for a raw mode.
    bool (*inRawMode)(const BrixInputArea &inputs);
    // The samples the test captured, from its results.
    uint16_t (*captureLen)();
    const int16_t *samples;  // the buffer lent to the test
    // Not 0: the detection tests' layout, this many samples of the buffer
    // (zeroed before the run) one a line, with no count printed.
    unsigned samplesOneALine = 0;
};

// The buffer every command that captures samples lends its test; a
// process runs one command, so one buffer serves them all. Its room is the
// one the test library refuses to capture beyond.
extern int16_t gSampleBuffer[QXTL_RAW_BUFFER_SAMPLES];

// The default raw sample dump file.
inline constexpr char kRawDumpDefaultPath[] = "/var/lt_brix_raw_pcm";

// Prepares the raw sample dump file: its missing directories made, the file
// created or emptied. Null after the message on standard error.
FILE *OpenRawDump();
// Writes count samples (at most QXTL_RAW_BUFFER_SAMPLES): a newline before
// the first and before every eighth after it, each as "%d ".
void WriteRawDump(FILE *file, const int16_t *samples, unsigned count);
// Writes count samples (at most QXTL_RAW_BUFFER_SAMPLES), each as "%d\n".
void WriteRawDumpLines(FILE *file, const int16_t *samples, unsigned count);

// One command of the program: its row of the command table and, for a test
// command, what the test command frame needs. Each row stands beside its
// handler; the table lists the rows in its order (tables.cpp).
struct BrixCommand {
    const char *word;
    const char *options;
    const char *synopsis;
    // A utility's own handler, TestCommandFrame for a test command, or the
    // own handler of a test command whose steps the frame does not take
    // (the calibration commands: they handle their file themselves).
    CliCmdHandler handler;
    uint32_t testId = QXTL_TID_END;  // the test it runs; QXTL_TID_END: none
    const char *title = nullptr;     // the line added before the test runs
    uint8_t minWords = 1;            // words after the command word, the extension first
    // Fills the input record from the words after the extension (argv[2]
    // on), writing the defaults first; false after its message on standard
    // error. Null: the test takes no input fields.
    bool (*parse)(int argc, char *argv[], const CliCmdRow *row) = nullptr;
    // The result lines inside the "results" tag; null: the test has none.
    void (*printResults)() = nullptr;
    TimeslotNeed timeslots = {};
    // The raw sample dump; null: the command writes none.
    const RawDump *rawDump = nullptr;
    // The line is opened before the words are parsed (the master socket
    // commands).
    bool opensLineFirst = false;
    // Once the line is open the runner waits for each device event without
    // a time limit (the event time-out 0): the test waits for the
    // subscriber.
    bool waitsForTheSubscriber = false;
};

// The command table that start-up dispatches on, built from the rows.
extern const CliCmdRow *const BrixCommandTable;
// The row of a line of BrixCommandTable (null for any other).
const BrixCommand *CommandOf(const CliCmdRow *row);

// The test command frame: the word count, the arguments into the input
// record, the extension's line, the title, the test with the timeslots it
// needs, its status and, when it ended normally, its results inside a
// "results" tag. The result is the command's.
int RunTestCommand(const BrixCommand &command, int argc, char *argv[], const CliCmdRow *row);
// The handler of every test command's row: RunTestCommand on its row.
int TestCommandFrame(int argc, char *argv[], const CliCmdRow *row);
// The timeslots the command's test needs with the input record as filled.
unsigned TimeslotsOf(const BrixCommand &command);

// Handlers of the utilities.
int TidmapCommand(int argc, char *argv[], const CliCmdRow *row);
int RelayTestCommand(int argc, char *argv[], const CliCmdRow *row);
int PmdCommand(int argc, char *argv[], const CliCmdRow *row);
int CalReadCommand(int argc, char *argv[], const CliCmdRow *row);
int CalCommand(int argc, char *argv[], const CliCmdRow *row);
int ApplyCalCommand(int argc, char *argv[], const CliCmdRow *row);
int TopSetCommand(int argc, char *argv[], const CliCmdRow *row);
int TopReadCommand(int argc, char *argv[], const CliCmdRow *row);

// Writes a record file whole (CliWriteWholeFile); a failure adds its error
// tag, the message naming the kind of file ("cal", "topology"), and gives -1.
int WriteRecordFile(const char *kind, const char *path, const void *record, size_t size);

}  // namespace brixcli
