// The sampled measurement commands through their rows of the command
// table: the input record their words give the test (with the program's
// sample buffer), every result line they print, and the raw sample dump
// file of their raw modes, against the test stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brixcli.h"
#include "devctl_stub.h"
#include "fake_engine.h"
#include "fresh_program.h"
#include "linetest/brix_rawmeas.h"

namespace {

using namespace brixcli;

template <typename T>
std::vector<uint8_t> Bytes(const T &record) {
    const auto *p = reinterpret_cast<const uint8_t *>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

// A file that cannot be opened reads as an empty string, just like an empty one. A check against
// "" therefore does not prove that the file exists; the directory test uses stat for that.
std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// In order after the extension: bias of A and B, lead connection, measuring mode of A and B,
// drive, battery, dspMode, settling time, measuring time. Full constant names and short lower-case
// words are mixed on purpose of coverage: both spellings must give the same kind of value.
const std::vector<std::string> kMeasDcWords = {
    "measdc",      "1",          "-20.5",         "10",      "conn", "QXTL_MEAS_V_NORM_I_NORM",
    "meas_i_high", "drive_both", "QXTL_BATT_LOW", "dsp_avg", "0.05", "0.25"};
// Unlike the DC words, frequency, amplitude and signal mode stand between the biases and the lead
// connection, so the later words sit three places further on.
const std::vector<std::string> kMeasAcWords = {
    "measac", "1",       "999",   "-3",      "1000.5", "12", "signal_diff", "conn", "v_low",
    "none",   "drive_a", "boost", "hpf_dft", "0.125",  "1"};

// Each command runs up to the engine, which then reports an error; the record left in gInputs is
// compared byte for byte with one built by hand. Only the buffer pointer is checked apart, because
// its address cannot be written in a table.
TEST(SampledCommands, WordsFillTheInputRecordWithTheSampleBuffer) {
    // The empty braces zero the members that are not assigned below, which leaves rawBuffer null
    // as the comparison needs.
    QxtlMeasDCInputType dc{};
    dc.dcBiasA = -20.5f;
    dc.dcBiasB = 10.0f;
    dc.connectABLeads = 1;
    dc.measModeA = QXTL_MEAS_V_NORM_I_NORM;
    dc.measModeB = QXTL_MEAS_I_HIGH;
    dc.driveMode = QX_TEST_DRIVE_BOTH;
    dc.battMode = QXTL_BATT_LOW;
    dc.dspMode = QXTL_DSP_AVG;
    dc.settlingTime = 0.05f;
    dc.measTime = 0.25f;
    QxtlMeasACInputType ac{};
    ac.dcBiasA = 999.0f;
    ac.dcBiasB = -3.0f;
    ac.freq = 1000.5f;
    ac.amplitudeVpk = 12.0f;
    ac.acMode = QX_TEST_SIGNAL_DIFF;
    ac.connectABLeads = 1;
    ac.measModeA = QXTL_MEAS_V_LOW;
    ac.measModeB = QXTL_MEAS_NONE;
    ac.driveMode = QX_TEST_DRIVE_A;
    ac.battMode = QXTL_BATT_BOOST;
    ac.dspMode = QXTL_DSP_HPF_DFT;
    ac.settlingTime = 0.125f;
    ac.measTime = 1.0f;
    struct Case {
        std::vector<std::string> words;
        uint32_t testId;
        std::vector<uint8_t> input;  // with a null buffer pointer
        // Byte offset of the buffer pointer within this command's record; it differs from record
        // to record.
        size_t pointerAt;
    } cases[] = {
        {kMeasDcWords, QXTL_TID_MEASURE_DC, Bytes(dc), offsetof(QxtlMeasDCInputType, rawBuffer)},
        {kMeasAcWords, QXTL_TID_MEASURE_AC, Bytes(ac), offsetof(QxtlMeasACInputType, rawBuffer)},
        {{"ringer", "1", "QXTL_E_RINGER_PULSE_AVG", "-37.5", "0.25", "highz", "ignored"},
         QXTL_TID_ERD_TEST,
         Bytes(QxtlERingerInputType{0, -37.5f, 0.25f, 1, nullptr}),
         offsetof(QxtlERingerInputType, captureBuf)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0]);
        brixtest_support::FreshProgram program;
        // The dump is prepared in every mode: into the test's own directory,
        // never at the default path of the machine running the tests.
        const std::string path = program.Dir() + "/dump";
        gSettings.rawDumpPath = path.c_str();
        // An error status keeps the case to the input side: no results need to be supplied, and
        // Command must hand the same status back.
        fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
        EXPECT_EQ(program.Command(c.words), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(fake::TheEngine().testId, c.testId);
        // gInputs serves every command, so just the leading bytes that make up this case's record
        // are taken.
        std::vector<uint8_t> in(reinterpret_cast<const uint8_t *>(&gInputs),
                                reinterpret_cast<const uint8_t *>(&gInputs) + c.input.size());
        int16_t *buffer = nullptr;
        // Copying the bytes out avoids reading a pointer through a cast into a byte vector.
        memcpy(&buffer, &in[c.pointerAt], sizeof buffer);
        // The buffer is lent whatever the mode.
        EXPECT_NE(buffer, nullptr);
        // With the address replaced by zeros, one comparison covers all the remaining fields
        // against the expected record with its null pointer.
        memset(&in[c.pointerAt], 0, sizeof buffer);
        EXPECT_EQ(in, c.input);
    }
}

// A bad word: the parser's message, and neither the line nor the dump file
// is touched.
TEST(SampledCommands, BadWordsAreRefusedBeforeTheLineIsOpened) {
    // The offending words are, in turn, "raw", "connected" (longer than the accepted "conn"), "x"
    // where a bias belongs, and "signal", which begins both signal_a and signal_diff.
    struct Case {
        std::vector<std::string> words;
        int result;
    } cases[] = {
        // "raw" ends three dspMode words.
        {{"measdc", "1", "0", "0", "conn", "v_norm", "v_norm", "drive_both", "high", "raw", "0",
          "0"},
         -1},
        {{"measdc", "1", "0", "0", "connected", "v_norm", "v_norm", "drive_both", "high", "dsp_avg",
          "0", "0"},
         -1},
        {{"measdc", "1", "x", "0", "conn", "v_norm", "v_norm", "drive_both", "high", "dsp_avg", "0",
          "0"},
         -1},
        {{"measac", "1", "0", "0", "50", "1", "signal", "conn", "v_norm", "v_norm", "drive_both",
          "high", "dsp_rms", "0", "0"},
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.size());
        brixtest_support::FreshProgram program;
        const std::string path = program.Dir() + "/dump";
        // The temporary stream closes at the end of the statement, so "old" is on disk before the
        // command runs. Had the command emptied the file, it would read back as "".
        std::ofstream(path) << "old";
        gSettings.rawDumpPath = path.c_str();
        testing::internal::CaptureStderr();
        EXPECT_EQ(program.Command(c.words), c.result);
        // Some message is required, whatever its wording.
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(FileText(path), "old");
        EXPECT_EQ(fake::TheEngine().runs, 0u);
        EXPECT_TRUE(devstub::CallsOf("KWrapOpenLine").empty());
    }
}

TEST(SampledCommands, ResultLinesInTheirOrderWithTheirNames) {
    // One marker value serves currents and voltages alike: in the measac case it sits in the last
    // voltage field and must print as QXTL_VOLTAGE_NOT_MEASURED. The name printed thus depends on
    // the field, not on the value.
    const float kNotMeas = QXTL_CURRENT_NOT_MEASURED;
    // The # stands where the elapsed time would be, since that number changes from run to run; the
    // output is compared in its SteadyOutput form.
    const std::string done = "  elapseTime = # ms\n  qxtlStatus = QXTL_STATUS_DONE\n  results:\n";
    struct Case {
        std::vector<std::string> words;
        // Bytes of the command's own results record, filled by position. The 7 in the measdc case
        // has no line in the expected output, as an averaged measurement prints no captureLen.
        std::vector<uint8_t> results;
        std::string out;
    } cases[] = {
        {kMeasDcWords, Bytes(QxtlMeasDCResultsType{0.5f, kNotMeas, -2.0f, 3.0f, 7, 1, 0}),
         "  Measure DC Voltages and Currents Test\n" + done +
             "    Current A = 0.500000 (A)\n    Current B = QXTL_CURRENT_NOT_MEASURED\n"
             "    Voltage A = -2.000000 (V)\n    Voltage B = 3.000000 (V)\n"
             "    saturationFlag = TRUE\n    invalidVoltageRange = FALSE\n"},
        {{"measac", "1", "0", "0", "50", "1", "signal_a", "conn", "v_norm", "v_norm", "drive_both",
          "high", "dsp_rms", "0", "0"},
         Bytes(QxtlMeasACResultsType{1, 2, 3, 4, 5, 6, 7, kNotMeas, 0, 0, 1}),
         "  Measure AC Voltages and Currents Test\n" + done +
             "    Current A Real = 1.000000 (A)\n    Current A Imag = 2.000000 (A)\n"
             "    Current B Real = 3.000000 (A)\n    Current B Imag = 4.000000 (A)\n"
             "    Voltage A Real = 5.000000 (V)\n    Voltage A Imag = 6.000000 (V)\n"
             "    Voltage B Real = 7.000000 (V)\n    Voltage B Imag = QXTL_VOLTAGE_NOT_MEASURED\n"
             "    saturationFlag = FALSE\n    invalidVoltageRange = TRUE\n"},
        {{"ringer", "1", "ramp_avg", "20", "0.1", "highz", "dump.txt"},
         Bytes(QxtlERingerResultsType{-50, 32767, 0, 0, 1}),
         "  Electronic Ringer Test\n" + done +
             "    Imt = -50\n    ImtDC = 32767\n    saturationFlag = FALSE\n"
             "    invalidVoltageRange = TRUE\n"},
        // Words after the extension are ignored; the metallic current is not
        // printed.
        {{"fiac", "1", "extra"},
         Bytes(QxtlForeignAcCurrentResultsType{0.25f, kNotMeas, 3}),
         "  Foreign AC Currents Test\n" + done +
             "    iTip = 0.250000 (A)\n    iRing = QXTL_CURRENT_NOT_MEASURED\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0]);
        brixtest_support::FreshProgram program;
        fake::TheEngine().results = c.results;
        fake::TheEngine().runStatus = QXTL_STATUS_DONE;
        // A test that ends with QXTL_STATUS_DONE makes the command return 0, not the status
        // number.
        EXPECT_EQ(program.Command(c.words), 0);
        EXPECT_EQ(program.SteadyOutput(), c.out);
    }
}

// The raw modes: the dump file is emptied before the line is opened; once
// the test is done the count follows the results at the command's level
// and the samples fill the file, eight a line, each followed by a blank,
// after a newline; at most the buffer's 5000 samples. A test that does not
// end normally leaves the file empty; the other modes leave it alone.
TEST(SampledCommands, RawModesDumpTheCapturedSamples) {
    // Built by the same rule as the samples the hook writes: the values run from -3 to 3 and start
    // again. A newline precedes samples 0, 8, 16 and so on, giving 625 lines for 5000 samples,
    // with a blank and no newline at the very end.
    std::string fiveThousand;
    for (int i = 0; i < 5000; ++i)
        fiveThousand += (i % 8 == 0 ? "\n" : "") + std::to_string(i % 7 - 3) + " ";
    struct Case {
        const char *why;
        std::vector<std::string> words;
        QxtlStatusType status;
        uint16_t captureLen;
        std::string printed;  // after the results; "-" for no results at all
        std::string file;     // "old" where the file is left as it was
    } cases[] = {
        {"ten samples",
         {"measdc", "1", "0", "0", "conn", "QXTL_MEAS_I_NORM", "none", "drive_both", "high",
          "dsp_raw", "0", "0"},
         QXTL_STATUS_DONE,
         10,
         "  captureLen = 10\n",
         "\n-3 -2 -1 0 1 2 3 -3 \n-2 -1 "},
        {"a Fourier term reads none",
         {"measac", "1", "0", "0", "50", "1", "signal_a", "conn", "v_norm", "none", "drive_both",
          "high", "dsp_dft", "0", "0"},
         QXTL_STATUS_DONE,
         0,
         "  captureLen = 0\n",
         ""},
        {"more than the buffer holds",
         {"measac", "1", "0", "0", "50", "1", "signal_a", "conn", "v_norm", "none", "drive_both",
          "high", "lpf_raw", "0", "0"},
         QXTL_STATUS_DONE,
         65535,
         "  captureLen = 65535\n",
         fiveThousand},
        {"a test that fails",
         {"measdc", "1", "0", "0", "conn", "QXTL_MEAS_I_NORM", "none", "drive_both", "high",
          "hpf_raw", "0", "0"},
         QXTL_STATUS_ERROR_QX_TEST,
         10,
         "-",
         ""},
        {"the ringer's ramp capture",
         {"ringer", "1", "ramp_raw", "20", "0.1", "normalz"},
         QXTL_STATUS_DONE,
         9,
         "  captureLen = 9\n",
         "\n-3 -2 -1 0 1 2 3 -3 \n-2 "},
        {"the ringer's averaged ramp",
         {"ringer", "1", "ramp_avg", "20", "0.1", "normalz"},
         QXTL_STATUS_DONE,
         9,
         "",
         "old"},
        {"averaged",
         {"measdc", "1", "0", "0", "conn", "QXTL_MEAS_I_NORM", "none", "drive_both", "high",
          "dsp_avg", "0", "0"},
         QXTL_STATUS_DONE,
         10,
         "",
         "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        brixtest_support::FreshProgram program;
        const std::string path = program.Dir() + "/dump";
        std::ofstream(path) << "old";
        gSettings.rawDumpPath = path.c_str();
        fake::Engine &engine = fake::TheEngine();
        engine.runStatus = c.status;
        // All other result fields stay zero; the captureLen bytes are patched in below. The 64
        // bytes must be enough to hold the count at its offset in any of the three records.
        std::vector<uint8_t> results(64, 0);
        // The count sits in a different record for each command; whatever is neither measdc nor
        // ringer is taken as measac.
        const size_t at = c.words[0] == "measdc"   ? offsetof(QxtlMeasDCResultsType, captureLen)
                          : c.words[0] == "ringer" ? offsetof(QxtlERingerResultsType, captureLen)
                                                   : offsetof(QxtlMeasACResultsType, captureLen);
        memcpy(&results[at], &c.captureLen, sizeof c.captureLen);
        engine.results = results;
        std::string fileWhenRun;
        // The hook runs while the test is being run, between the opening of the line and the dump.
        // It holds references to locals of this loop pass, so it must not be called after the pass
        // ends.
        engine.onRun = [&] {
            // Reading the file here shows its state before any sample is dumped; a look after the
            // command could not tell early emptying from a late overwrite.
            fileWhenRun = FileText(path);
            // The samples go through the pointer in the input record, so the dump matches only if
            // the command writes out the very buffer it lent.
            int16_t *buffer = c.words[0] == "measdc"   ? InputAs<QxtlMeasDCInputType>().rawBuffer
                              : c.words[0] == "ringer" ? InputAs<QxtlERingerInputType>().captureBuf
                                                       : InputAs<QxtlMeasACInputType>().rawBuffer;
            // The whole buffer is filled whatever captureLen says, so a dump that ignored the
            // count would be too long. The inner cast makes the subtraction signed: i = 0 gives
            // -3, i = 6 gives 3, i = 7 gives -3 again.
            for (unsigned i = 0; i < QXTL_RAW_BUFFER_SAMPLES; ++i)
                buffer[i] = static_cast<int16_t>(static_cast<int>(i % 7) - 3);
        };
        const int result = program.Command(c.words);
        EXPECT_EQ(result, c.status == QXTL_STATUS_DONE ? 0 : static_cast<int>(c.status));
        // A raw mode must find the file already empty at this point, even when the test then
        // fails; another mode must still find "old".
        EXPECT_EQ(fileWhenRun, c.file == "old" ? "old" : "");
        EXPECT_EQ(FileText(path), c.file);
        const std::string out = program.SteadyOutput();
        if (c.printed == "-") {
            EXPECT_EQ(out.find("results"), std::string::npos);
            EXPECT_EQ(out.find("captureLen"), std::string::npos);
        } else {
            // invalidVoltageRange is the last result line of all three commands, so whatever
            // follows its newline is the captureLen line, or nothing for the averaged modes.
            const size_t flags = out.rfind("invalidVoltageRange");
            // Without this stop, a missing line would make the search position wrap to 0 and
            // compare the whole output. It ends the entire test, not just this case.
            ASSERT_NE(flags, std::string::npos);
            EXPECT_EQ(out.substr(out.find('\n', flags) + 1), c.printed);
        }
    }
}

// The dump's directories are made (all but the file); a path that cannot
// be made or written is refused before the line is opened, with the
// message on standard error.
TEST(SampledCommands, DumpPathIsPreparedOrRefused) {
    struct Case {
        const char *why;
        std::string path;  // under the test's directory
        int result;
        // Start of the expected message; the full path is appended when comparing, as the test's
        // directory is known only at run time.
        std::string message;
    } cases[] = {
        {"missing directories", "/a/b/dump.txt", 0, ""},
        {"a directory in the way", "/file/dump.txt", -1, "unable to create directory path "},
        {"the file is a directory", "/dir", -1, "invalid file name "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        brixtest_support::FreshProgram program;
        // Both obstacles are made for every case: a regular file where a directory would be
        // needed, and a directory where the dump file would be.
        std::ofstream(program.Dir() + "/file") << "x";
        mkdir((program.Dir() + "/dir").c_str(), 0755);
        const std::string path = program.Dir() + c.path;
        gSettings.rawDumpPath = path.c_str();
        fake::TheEngine().runStatus = QXTL_STATUS_DONE;
        testing::internal::CaptureStderr();
        EXPECT_EQ(program.Command({"measdc", "1", "0", "0", "conn", "QXTL_MEAS_I_NORM", "none",
                                   "drive_both", "high", "dsp_raw", "0", "0"}),
                  c.result);
        const std::string err = testing::internal::GetCapturedStderr();
        // The match is exact: the message ends with the path, without a newline, and a successful
        // preparation must print nothing on standard error.
        EXPECT_EQ(err, c.message.empty() ? "" : c.message + path);
        // A refused path must stop the command before the engine runs; a good one gives exactly
        // one run.
        EXPECT_EQ(fake::TheEngine().runs, c.result == 0 ? 1u : 0u);
        if (c.result != 0) {
            EXPECT_TRUE(devstub::CallsOf("KWrapOpenLine").empty());
        } else {
            struct stat st;
            EXPECT_EQ(stat(path.c_str(), &st), 0);
        }
    }
}

}  // namespace
