// The detection commands through their rows of the command table: the
// input record their words give the test, the words they refuse (the
// master socket commands after opening the line), every result line, and
// the detection tests' raw sample dump, against the test stand-in.
#include <gtest/gtest.h>

#include <float.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "devctl_stub.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;

std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Inserting the buffer of an empty file sets the stream's failbit, but str() still returns an
    // empty string, so an empty dump compares equal to "".
    s << in.rdbuf();
    return s.str();
}

TEST(DetectCommands, WordsFillTheInputRecord) {
    // The socket type of msocket may be left out: no word and "hk" give the same record. Without
    // resistances the msockext record is all zeros, so its results pointer is null.
    brixtest_support::ExpectWordsFillTheInput({
        {{"cosplit", "5", "24V"}, QXTL_TID_CO_SPLITTER, Bytes(QxtlCoSplitterDetInputType{1})},
        {{"cosplit", "5", "QXTL_ZENER_36V"},
         QXTL_TID_CO_SPLITTER,
         Bytes(QxtlCoSplitterDetInputType{2})},
        {{"msocket", "5"}, QXTL_TID_MSOCKET, Bytes(QxtlMSocketInputType{0})},
        {{"msocket", "5", "hk"}, QXTL_TID_MSOCKET, Bytes(QxtlMSocketInputType{0})},
        {{"msockext", "5", "HK"},
         QXTL_TID_EXT_MSOCKET,
         std::vector<uint8_t>(sizeof(QxtlExtMSocketInputType), 0)},  // no record, HK
    });
}

// The resistances of msockext in their order (rtr rrg rtg rrt), marker
// words among them, in a four-element result record whose address the
// input gets; the ringer type of eringdet with the zeroed sample buffer.
TEST(DetectCommands, GivenResistancesAndTheCaptureBuffer) {
    {
        brixtest_support::FreshProgram program;
        // An error status is enough here, since only the input is examined, and the command hands
        // that status back as its own return value.
        fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
        EXPECT_EQ(program.Command({"msockext", "5", "HK", "open", "notmeas", "fault", "1e6"}),
                  QXTL_STATUS_ERROR_INVALID_ARG);
        const auto &in = InputAs<QxtlExtMSocketInputType>();
        // The input holds the address of the global record and no copy, so that record must stay
        // unchanged until the test has run. The check is an ASSERT because the lines below read
        // the record.
        ASSERT_EQ(in.res4Results, &gEarlierResults);
        EXPECT_EQ(gEarlierResults.testId, uint32_t{QXTL_TID_4ELE_RES});
        const auto &r = *reinterpret_cast<const Qxtl4ElementResistanceResultsType *>(
            gEarlierResults.area.bytes);
        // Markers are compared by bit pattern, as they must be exact. The words fill the fields in
        // the order given: open goes to rtr, notmeas to rrg, fault to rtg and 1e6 to rrt.
        EXPECT_EQ(brixtest_support::Bits(r.rtr), QXTL_OPEN_CIRCUIT_BITS);
        EXPECT_EQ(brixtest_support::Bits(r.rrg), QXTL_NOT_MEASURED_BITS);
        EXPECT_EQ(brixtest_support::Bits(r.rtg), QXTL_HARD_FAULT_BITS);
        EXPECT_EQ(r.rrt, 1e6f);
    }
    {
        brixtest_support::FreshProgram program;
        const std::string path = program.Dir() + "/dump";
        // The setting keeps only a pointer into the string, so path has to live until the command
        // has finished.
        gSettings.rawDumpPath = path.c_str();
        fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
        program.Command({"cpesplit", "5", "6P8V", "SLOPE"});
        const auto &in = InputAs<QxtlCpeSplitterIadDetInputType>();
        EXPECT_EQ(in.zener, 4u);
        EXPECT_EQ(in.mode, 1u);
        EXPECT_EQ(in.captureBuf, gSampleBuffer);
        EXPECT_EQ(fake::TheEngine().testId, uint32_t{QXTL_TID_CPE_SPLITTER_IAD});
    }
    for (const char *word : {"TCOM", "QXTL_ELE_RINGER_COMBO"}) {
        SCOPED_TRACE(word);
        brixtest_support::FreshProgram program;
        const std::string path = program.Dir() + "/dump";
        gSettings.rawDumpPath = path.c_str();
        gSampleBuffer[100] = 7;
        fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
        program.Command({"eringdet", "5", word});
        const auto &in = InputAs<QxtlEleRingerDetInputType>();
        // The first letter tells the two words apart: TCOM expects type 0, and the full name,
        // which starts with Q, expects 1.
        EXPECT_EQ(in.ringerType, word[0] == 'T' ? 0u : 1u);
        EXPECT_EQ(in.captureBuf, gSampleBuffer);
        EXPECT_EQ(gSampleBuffer[100], 0);
    }
}

// A word must match through to the end of a name, so "COMB", "SLOP" and "36" are refused although
// each is the start or middle of a valid one.
TEST(DetectCommands, BadWordsRunNoTest) {
    // eringdet refuses before the line is opened.
    brixtest_support::ExpectBadWordsRunNoTest({{"eringdet", "5", "COMB"},
                                               {"eringdet", "5"},
                                               {"cpesplit", "5", "6P9V", "SLOPE"},
                                               {"cpesplit", "5", "QXTL_ZENER_6P2V", "SLOP"},
                                               {"cpesplit", "5", "6P2V"},
                                               {"cosplit", "5", "36"},
                                               {"cosplit", "5"}});
    // The master socket commands open the line first. A missing socket
    // type of msockext is the lookup's empty word, not the usage.
    const struct {
        std::vector<std::string> words;
        std::string errStart, outStart;
    } opened[] = {
        {{"msocket", "5", "xx"}, "Invalid socketType 'xx': Must be one of the following: \n", ""},
        {{"msockext", "5"}, "Invalid socketType '': Must be one of the following: \n", ""},
        {{"msockext", "5", "HK", "1000", "2000"}, "", "Usage:\n  msockext [-"},
        {{"msockext", "5", "HK", "1000", "2000", "3000", "x"}, "", ""},
    };
    for (const auto &c : opened) {
        // The word counts 3, 2, 5 and 7 differ, so the count alone identifies the failing case.
        SCOPED_TRACE(c.words.size());
        brixtest_support::FreshProgram program;
        // Both captures must be ended in each round, because the framework allows one active
        // capture per stream.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(program.Command(c.words), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // The last case names no expected text, so this is the check that makes it report
        // something on one of the outputs.
        EXPECT_NE(err + out + program.SteadyOutput(), "");
        // An empty expected start matches any text, since a prefix of length 0 is compared with
        // "".
        EXPECT_EQ(err.substr(0, c.errStart.size()), c.errStart) << err;
        EXPECT_EQ(out.substr(0, c.outStart.size()), c.outStart) << out;
        EXPECT_EQ(fake::TheEngine().runs, 0u);
        // One open and no run together show that the words were refused after the line was opened.
        EXPECT_EQ(devstub::CallsOf("KWrapOpenLine").size(), 1u);
    }
}

TEST(DetectCommands, ResultLines) {
    QxtlExtMSocketResultsType socket{QXTL_MSOCKET_TWO_REVERSE, 1, {}};
    // 7 is a status without a name and must be printed as Unknown(7).
    QxtlExtMSocketResultsType unknown{7, 0, {}};
    // The capacitance is stored in farads and printed in nF. The float nearest to 2.5e-7 lies just
    // below it, so the text reads 249.999999 and not 250.000000.
    QxtlEleRingerDetResultsType ringer{1234.5f, 2.5e-7f, 9.25f, 0, 1, {}};
    QxtlCpeSplitterIadDetResultsType cpe{
        QXTL_IMPEDANCE_NOT_MEASURED, QXTL_CAP_NA, QXTL_VOLTAGE_NOT_MEASURED, 1, 0, 1, 0};
    // The two flags come last in the record, but faultDetected is printed first, so the expected
    // text does not follow the member order.
    QxtlCoSplitterDetResultsType co{1000.5f,
                                    QXTL_OPEN_CIRCUIT,
                                    2000.25f,
                                    3000,
                                    QXTL_HARD_FAULT,
                                    QXTL_IMPEDANCE_NOT_MEASURED,
                                    1,
                                    0,
                                    {}};
    using brixtest_support::kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"cosplit", "1", "24V"},
         Bytes(co),
         "  CO Splitter Signature Detection Test\n" + kDoneLines +
             "    faultDetected = TRUE\n    rtg = 1000.500000 (Ohms)\n"
             "    rrg = QXTL_OPEN_CIRCUIT\n    rtr = 2000.250000 (Ohms)\n"
             "    rrt_low = 3000.000000 (Ohms)\n    rrt_high = QXTL_HARD_FAULT\n"
             "    rSignature = QXTL_IMPEDANCE_NOT_MEASURED\n    thermalFaultDetected = FALSE\n"},
        {{"msocket", "1"},
         Bytes(socket),
         "  Master Socket Detection Test\n" + kDoneLines +
             "    socketStatus = QXTL_MSOCKET_TWO_REVERSE\n    thermalFaultDetected = TRUE\n"},
        {{"msockext", "1", "HK"},
         Bytes(unknown),
         "  Extended Master Socket Detection Test\n" + kDoneLines +
             "    socketStatus = Unknown(7)\n    thermalFaultDetected = FALSE\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);

    // The commands with a dump, which goes to a file of the test's own.
    struct DumpCase {
        std::vector<std::string> words;
        std::vector<uint8_t> results;
        std::string out;
    } dumping[] = {
        {{"cpesplit", "1", "6P2V", "SUSCEPTANCE"},
         Bytes(cpe),
         "  CPE Splitter and IAD Signature Detection Test\n" + kDoneLines +
             "    invalidSignature = TRUE\n    invalidVoltageRange = FALSE\n"
             "    rab = QXTL_IMPEDANCE_NOT_MEASURED\n    cab = QXTL_CAP_NA\n"
             "    zenerVoltage = QXTL_VOLTAGE_NOT_MEASURED\n    thermalFaultDetected = TRUE\n"},
        {{"eringdet", "1", "COMBO"},
         Bytes(ringer),
         "  Electronic Ringer Detection Test\n" + kDoneLines +
             "    invalidSignature = FALSE\n    invalidVoltageRange = TRUE\n"
             "    rab = 1234.500000 (Ohms)\n    cab = 249.999999 (nF)\n"
             "    zenerVoltage = 9.250000 (V)\n"},
    };
    // These commands write a dump when they end normally, so they need a dump path and are run
    // here instead of through the shared helper.
    for (const DumpCase &c : dumping) {
        SCOPED_TRACE(c.words[0]);
        brixtest_support::FreshProgram program;
        const std::string path = program.Dir() + "/dump";
        gSettings.rawDumpPath = path.c_str();
        fake::TheEngine().results = c.results;
        fake::TheEngine().runStatus = QXTL_STATUS_DONE;
        EXPECT_EQ(program.Command(c.words), 0);
        EXPECT_EQ(program.SteadyOutput(), c.out);
    }
}

// The dump of a detection test: exactly 4224 lines, one sample each (zeros
// where the test wrote none), after a normal end only; otherwise the file
// is left empty.
TEST(DetectCommands, CaptureDumpOneSampleALine) {
    struct Case {
        std::vector<std::string> words;
        QxtlStatusType status;
    } cases[] = {
        {{"eringdet", "1", "TCOM"}, QXTL_STATUS_DONE},
        {{"eringdet", "1", "TCOM"}, QXTL_STATUS_ERROR_QX_TEST},
        {{"cpesplit", "1", "6P2V", "SLOPE"}, QXTL_STATUS_DONE},
    };
    for (const Case &c : cases) {
        const QxtlStatusType status = c.status;
        SCOPED_TRACE(c.words[0] + " " + std::to_string(status));
        brixtest_support::FreshProgram program;
        const std::string path = program.Dir() + "/dump";
        // Old content shows that the file is emptied even when the test fails: the error case
        // expects "" and not "old".
        std::ofstream(path) << "old";
        gSettings.rawDumpPath = path.c_str();
        fake::Engine &engine = fake::TheEngine();
        engine.runStatus = status;
        engine.results = std::vector<uint8_t>(16, 0);
        engine.onRun = [] {
            // The samples 0, -1 and -2 show that values are printed signed and in buffer order.
            for (int i = 0; i < 3; ++i) gSampleBuffer[i] = static_cast<int16_t>(-i);
        };
        program.Command(c.words);
        std::string want;
        if (status == QXTL_STATUS_DONE) {
            want = "0\n-1\n-2\n";
            // The three written samples and 4221 zeros make up the 4224 lines.
            for (int i = 3; i < 4224; ++i) want += "0\n";
        }
        EXPECT_EQ(FileText(path), want);
        EXPECT_EQ(program.SteadyOutput().find("captureLen"), std::string::npos);
    }
}

}  // namespace
