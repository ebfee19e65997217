// cxfab as the user runs it, in a private root: what each command prints,
// the device data file it keeps, the files a run writes, and what it does
// when the library or a file fails.
#include <gtest/gtest.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "cxfab/cxfablib.h"
#include "testroot.h"

namespace {

const char kCaleFile[] = "/var/cxfab/devDataCale";
const char kDornFile[] = "/var/cxfab/devDataDorn";

// GoogleTest builds a new fixture for each test, so root_ and the files in it do not pass from one
// test to the next, while the runs inside one test share them.
class Cxfab : public testing::Test {
  protected:
    // The elapsed time of a call is the machine's; it reads 0 here.
    testroot::Result Run(const std::vector<std::string> &args) const {
        testroot::Result r = root_.Run(CXFAB_PROGRAM, args);
        // The group keeps the separator, so the plain and the tagged form both survive:
        // "elapsedTime = 12 ms" becomes "elapsedTime = T ms".
        r.out = std::regex_replace(r.out, std::regex("elapsedTime( = |=)[0-9]+ ms"),
                                   "elapsedTime$1T ms");
        return r;
    }
    std::string File(const char *path) const { return root_.ReadFile(path); }
    // The run count the stand-in library keeps in a record's state.
    static uint32_t Runs(const std::string &file, size_t stateOffset) {
        uint32_t runs = 0;
        // The count is four bytes at offset 8 of the state, so the file must reach stateOffset +
        // 12. A shorter file also gives 0, so a check for 0 needs a separate check of the file's
        // size.
        if (file.size() >= stateOffset + 12) memcpy(&runs, file.data() + stateOffset + 8, 4);
        return runs;
    }
    testroot::Root root_;
};

constexpr size_t kCaleState = offsetof(CxfabCaleDeviceData, state);
constexpr size_t kDornState = offsetof(CxfabDornDeviceData, state);

const char kSetupOutput[] =
    "  return:\n"
    "    status = CXFAB_STATUS_SUCCESS\n"
    "  elapsedTime = T ms\n";

TEST_F(Cxfab, SetupRunAndShutdownKeepTheDeviceDataFile) {
    // Commas are deleted first: the device id is 0x10.
    testroot::Result r = Run({"setupcale", "0x1,0", "0", "255", "0", "2", "170", "187"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kSetupOutput);
    std::string data = File(kCaleFile);
    // The profile is four header bytes and as many more as the fourth says: 0 255 0 2 170 187 is 4
    // + 2 = 6 bytes, stored right behind the record.
    ASSERT_EQ(data.size(), sizeof(CxfabCaleDeviceData) + 6);
#if CXFAB_PTR32
    // The board's record byte for byte, but the address of the profile the
    // set-up had on its stack.
    std::string expected("\x10\x00\x00\x00", 4);
    // The four address bytes are copied from the file under test, so they compare equal whatever
    // they are; the size check above makes this substr valid.
    expected += data.substr(4, 4);
    expected += std::string("CXFB\x01\x02\xff\x02", 8) + std::string(100, '\0');
    // The explicit length is needed because the text begins with a zero byte, at which a plain C
    // string would end.
    expected += std::string("\x00\xff\x00\x02\xaa\xbb", 6);
    EXPECT_EQ(data, expected);
#else
    // Without 32-bit pointers the layout differs, so just the low bytes of the device id and the
    // profile behind the record are compared.
    EXPECT_EQ(data.substr(0, 2), std::string("\x10\x00", 2));
    EXPECT_EQ(data.substr(sizeof(CxfabCaleDeviceData)), std::string("\x00\xff\x00\x02\xaa\xbb", 6));
#endif
    // Set-up must leave the count at 0, so that the 1 read after runcale below can come from that
    // run alone.
    EXPECT_EQ(Runs(data, kCaleState), 0u);

    // The limits decide two verdicts below. The echo gain of -25000 lies under the minimum of
    // -24000 and fails; the disconnect battery of -48000 lies between -50000 and -46000 and
    // passes. Measurements without limits in this file are expected as CXFAB_RESULT_NOT_MEASURED.
    root_.WriteFile("/tmp/limits.c",
                    "VCxfabLimits limits = {\n"
                    "    .unterminatedEchoGainMin = -24000, .unterminatedEchoGainMax = -20000,\n"
                    "    .disconnectBattVMin = -50000,\n"
                    "    .disconnectBattVMax = -46000,\n"
                    "};\n");
    r = Run({"runcale", "-L", "/tmp/limits.c", "0", "CXFAB_TERM_FXS_GENERIC", "NULL", ":3", "NULL"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Twelve coefficients go on a line, so the 30 bytes print as 12, 12 and 6.
    EXPECT_EQ(r.out,
              "  return:\n"
              "    status = CXFAB_STATUS_SUCCESS\n"
              "  calCoeffs = 0x01 0x0C 0x00 0x1A 0x10 0x21 0x32 0x43 0x54 0x65 0x76 0x87 \n"
              "              0x98 0xA9 0xBA 0xCB 0xDC 0xED 0xFE 0x0F 0x20 0x31 0x42 0x53 \n"
              "              0x64 0x75 0x86 0x97 0xA8 0xB9 \n"
              "  elapsedTime = T ms\n"
              "  numPass = 7\n"
              "  numFail = 1\n");
    EXPECT_EQ(File("/var/cxfab/calCoeff"),
              "const QxProfileDataType CAL_COEFFS[] =\n"
              "{\n"
              "    0x01, 0x0C, 0x00, 0x1A, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, \n"
              "    0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F, 0x20, 0x31, 0x42, 0x53, \n"
              "    0x64, 0x75, 0x86, 0x97, 0xA8, 0xB9, \n"
              "};\n");
    // The counts follow from the verdict lines: the six CheckHook and CheckGkey lines and
    // disconnectBattVPass make 7 passes, unterminatedEchoGainPass the 1 failure; lines not
    // measured count in neither.
    EXPECT_EQ(File("/var/cxfab/result0.txt"),
              "Results for devId 0x0010, channelId 0\n"
              "\n"
              "    unterminatedEchoGain_mdB = -25000\n"
              "      terminatedEchoGain_mdB = -32000\n"
              " idleChannelNoiseLevel_mdBm0 = -78000\n"
              "            lowPowerFeedV_mV = -15800\n"
              "           lowPowerDetection = CXFAB_LOW_POWER_NOT_DETECTED\n"
              "          disconnectBattV_mV = -48000\n"
              "     ringDriveOnHookBattV_mV = -70000\n"
              "       ringDriveOnHookVab_mV = -52000\n"
              "       ringDriveOnHookImt_uA = 0\n"
              "    ringDriveOffHookBattV_mV = -70000\n"
              "      ringDriveOffHookVab_mV = -8400\n"
              "      ringDriveOffHookImt_uA = 21000\n"
              "   activeDriveOnHookBattV_mV = -48000\n"
              "     activeDriveOnHookVab_mV = -40000\n"
              "     activeDriveOnHookImt_uA = 0\n"
              "  activeDriveOffHookBattV_mV = -24000\n"
              "    activeDriveOffHookVab_mV = -7600\n"
              "    activeDriveOffHookImt_uA = 25000\n"
              "    unterminatedEchoGainPass = CXFAB_RESULT_FAIL\n"
              "      terminatedEchoGainPass = CXFAB_RESULT_NOT_MEASURED\n"
              "   idleChannelNoiseLevelPass = CXFAB_RESULT_NOT_MEASURED\n"
              "         disconnectBattVPass = CXFAB_RESULT_PASS\n"
              "    ringDriveOnHookBattVPass = CXFAB_RESULT_NOT_MEASURED\n"
              "      ringDriveOnHookVabPass = CXFAB_RESULT_NOT_MEASURED\n"
              "      ringDriveOnHookImtPass = CXFAB_RESULT_NOT_MEASURED\n"
              "ringDriveOnHookCheckHookPass = CXFAB_RESULT_PASS\n"
              "   ringDriveOffHookBattVPass = CXFAB_RESULT_NOT_MEASURED\n"
              "     ringDriveOffHookVabPass = CXFAB_RESULT_NOT_MEASURED\n"
              "     ringDriveOffHookImtPass = CXFAB_RESULT_NOT_MEASURED\n"
              "ringDriveOffHookCheckHookPass = CXFAB_RESULT_PASS\n"
              "  activeDriveOnHookBattVPass = CXFAB_RESULT_NOT_MEASURED\n"
              "    activeDriveOnHookVabPass = CXFAB_RESULT_NOT_MEASURED\n"
              "    activeDriveOnHookImtPass = CXFAB_RESULT_NOT_MEASURED\n"
              "activeDriveOnHookCheckHookPass = CXFAB_RESULT_PASS\n"
              "activeDriveOnHookCheckGkeyPass = CXFAB_RESULT_PASS\n"
              " activeDriveOffHookBattVPass = CXFAB_RESULT_NOT_MEASURED\n"
              "   activeDriveOffHookVabPass = CXFAB_RESULT_NOT_MEASURED\n"
              "   activeDriveOffHookImtPass = CXFAB_RESULT_NOT_MEASURED\n"
              "activeDriveOffHookCheckHookPass = CXFAB_RESULT_PASS\n"
              "activeDriveOffHookCheckGkeyPass = CXFAB_RESULT_PASS\n"
              "                     numPass = 7\n"
              "                     numFail = 1\n"
              "            testLoadReversed = 0\n");
    // The library counted the run in the record; the file was saved again,
    // with the profile it was loaded with.
    data = File(kCaleFile);
    EXPECT_EQ(Runs(data, kCaleState), 1u);
    EXPECT_EQ(data.substr(sizeof(CxfabCaleDeviceData)), std::string("\x00\xff\x00\x02\xaa\xbb", 6));

    // Shutdown removes the device data file, so the run after it finds no record; that run reports
    // the error in its output while the exit status stays 0.
    r = Run({"shutdowncale"});
    EXPECT_EQ(r.out, "  return:\n    status = CXFAB_STATUS_SUCCESS\n");
    EXPECT_FALSE(root_.Exists(kCaleFile));
    r = Run({"runcale", "0", "GENERIC", "NULL", "NULL", "NULL"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  error:\n    No device data available. Run device setup first.\n");
}

TEST_F(Cxfab, DornRecordAndTaggedCoefficients) {
    testroot::Result r = Run({"setupdorn", "5", "0", "255", "0", "0"});
    EXPECT_EQ(r.out, kSetupOutput);
    // A fourth profile byte of 0 means that no data bytes follow, so the four header bytes are the
    // whole profile. With 32-bit pointers that makes 56 + 4 = 60 bytes.
    EXPECT_EQ(File(kDornFile).size(), sizeof(CxfabDornDeviceData) + 4);
#if CXFAB_PTR32
    EXPECT_EQ(File(kDornFile).size(), 60u);
#endif
    // The channel number picks the result file: channel 3 writes result3.txt, whose heading shows
    // the device id 5 from the set-up as 0x0005.
    r = Run({"rundorn", "-x", "3", "GENERIC", "NULL", "NULL", "NULL"});
    EXPECT_EQ(r.out,
              "<CXFAB s=\"rundorn\">\n"
              "  <return>\n"
              "    status=CXFAB_STATUS_SUCCESS\n"
              "  </return>\n"
              "  calCoeffs=0x02 0x0C 0x00 0x0E 0x0E 0x1F 0x30 0x41 0x52 0x63 0x74 0x85 \n"
              "            0x96 0xA7 0xB8 0xC9 0xDA 0xEB \n"
              "  elapsedTime=T ms\n"
              "  numPass=6\n"
              "  numFail=0\n"
              "</CXFAB>\n");
    EXPECT_NE(File("/var/cxfab/result3.txt").find("Results for devId 0x0005, channelId 3\n"),
              std::string::npos);
    EXPECT_EQ(Runs(File(kDornFile), kDornState), 1u);
}

TEST_F(Cxfab, LibraryFailuresShowInTheReturnBlockAndWriteNoFiles) {
    struct Case {
        const char *deviceId;  // the stand-in fails a set-up for 0xF?xx, a run for 0xE?xx
        bool setupFails;
        const char *status;
    };
    // The two set-up failures must stay first: the cases share one root, and a set-up that
    // succeeds, as for 0xE200, leaves a device data file that would break the check for its
    // absence. 0xE900 yields a status without a name, which is printed by its number, 9.
    const Case cases[] = {
        {"0xF100", true, "CXFAB_STATUS_INVALID_DEVICE"},
        {"0xF300", true, "CXFAB_STATUS_INVALID_PROFILE"},
        {"0xE200", false, "CXFAB_STATUS_CLOCK_FAIL"},
        {"0xE900", false, "Unknown(9)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deviceId);
        testroot::Result r = Run({"setupcale", c.deviceId, "0", "255", "0", "0"});
        EXPECT_EQ(r.status, 0);
        if (c.setupFails) {
            EXPECT_EQ(r.out, std::string("  return:\n    status = ") + c.status + "\n");
            EXPECT_FALSE(root_.Exists(kCaleFile));
            continue;
        }
        // Taken between set-up and run, so the comparison at the end shows that a failed run
        // leaves the file byte for byte as it was.
        const std::string saved = File(kCaleFile);
        r = Run({"runcale", "1", "GENERIC", "NULL", "NULL", "NULL"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("  return:\n    status = ") + c.status + "\n");
        EXPECT_FALSE(root_.Exists("/var/cxfab/calCoeff"));
        EXPECT_FALSE(root_.Exists("/var/cxfab/result1.txt"));
        EXPECT_EQ(File(kCaleFile), saved);
    }
}

TEST_F(Cxfab, ArgumentAndProfileErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;  // the start of standard error
    };
    // A status of 255 is what a return of -1 from main looks like in eight bits. The first row
    // lacks one profile word. In the raw profile row, 0 1 0 1 5 is a whole profile of 4 + 1 bytes
    // and uses up the remaining words, so AcProf finds none. The last row's second profile byte is
    // 4, where the device profiles accepted in the other tests have 255, which gives the type
    // error.
    const Case cases[] = {
        {{"runcale", "0", "GENERIC", "NULL", "NULL"}, 255, ""},
        {{"runcale", "256", "GENERIC", "NULL", "NULL", "NULL"}, 255, ""},
        {{"runcale", "0", "NOSUCHTERM", "NULL", "NULL", "NULL"}, 255, ""},
        // The raw DC profile takes the words after it.
        {{"runcale", "0", "GENERIC", "0", "1", "0", "1", "5"}, 0,
         "  Missing or invalid AcProf argument\n"},
        {{"setupcale", "70000", "NULL"}, 255, ""},
        {{"setupcale", "1", "0", "4", "0", "0"}, 0, "  Profile \"DevProf\" is not of the correct type"},
    };
    for (const Case &c : cases) {
        // Reads three words, so a row added above needs at least three.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        testroot::Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        // Argument errors print nothing of the buffer; the others its empty top tag.
        EXPECT_EQ(r.out.find("return"), std::string::npos);
        // rfind from position 0 can match at the start alone, so this is a prefix test; an empty
        // err matches whatever was printed.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
    EXPECT_FALSE(root_.Exists(kCaleFile));
}

TEST_F(Cxfab, ShutdownAndRunWithoutUsableDeviceData) {
    EXPECT_EQ(Run({"shutdowndorn"}).out,
              "  error:\n    No device data available. Run device setup first.\n");
    // Ten bytes are fewer than the record, so the run ends with the size error before the library
    // is used.
    root_.WriteFile(kDornFile, std::string(10, '\0'));
    testroot::Result r = Run({"rundorn", "0", "GENERIC", "NULL", "NULL", "NULL"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  error:\n    Invalid device data file.  Size is 10, expected at least " +
                         std::to_string(sizeof(CxfabDornDeviceData)) + ".\n");
    // Cut inside the profile: the record and three of its four header bytes.
    root_.WriteFile(kDornFile, std::string(sizeof(CxfabDornDeviceData) + 3, '\0'));
    // The record is whole here, so the size check passes, and the profile read reports the 3 bytes
    // it got of a header of 4.
    EXPECT_EQ(Run({"shutdowndorn"}).out,
              "  error:\n    Error in reading device profile -- numRead=3\n");
}

// A run whose calibration file cannot be written still writes its result
// file and saves the device record the library changed.
TEST_F(Cxfab, FailedRunFileKeepsTheChangedDeviceRecord) {
    // A failure here must end the test, since without a device record the run below would stop
    // before it opens the calibration file.
    ASSERT_EQ(Run({"setupcale", "7", "0", "255", "0", "0"}).status, 0);
    // Writing a file below calCoeff makes calCoeff a directory, so opening that path for writing
    // fails.
    root_.WriteFile("/var/cxfab/calCoeff/in-the-way", "");
    testroot::Result r = Run({"runcale", "0", "GENERIC", "NULL", "NULL", "NULL"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "failed to open file /var/cxfab/calCoeff for writing\n");
    EXPECT_NE(r.out.find("calCoeffs = "), std::string::npos);
    EXPECT_TRUE(root_.Exists("/var/cxfab/result0.txt"));
    EXPECT_EQ(Runs(File(kCaleFile), kCaleState), 1u);
}

// A named profile whose length byte claims more bytes than the file gave is
// refused before the library is called; a profile without bytes (NULL, an
// index) saves the record alone and says so.
TEST_F(Cxfab, SetupSavesOnlyTheProfileBytesItHolds) {
    // The fourth byte is 0x20, 32 in decimal, so a whole profile would be 4 + 32 = 36 bytes, while
    // the array holds 5.
    root_.WriteFile("/tmp/profiles.c",
                    "const QxProfileDataType DEV_SHORT[] = { 0x00, 0xFF, 0x00, 0x20, 0x01 };\n");
    testroot::Result r = Run({"setupcale", "-f", "/tmp/profiles.c", "1", "DEV_SHORT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");  // the top tag alone
    EXPECT_EQ(r.err, "  DevProf profile is incomplete: 5 bytes held, its length byte says 36\n");
    EXPECT_FALSE(root_.Exists(kCaleFile));

    for (const char *profile : {"NULL", ":7"}) {
        SCOPED_TRACE(profile);
        r = Run({"setupcale", "1", profile});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(kSetupOutput) +
                             "  error:\n    No device profile bytes to save -- the device data "
                             "file holds the device record only\n");
        // The size equals the record exactly: nothing is written behind it, and shutdown, which
        // expects a profile there, then reports 0 bytes read.
        EXPECT_EQ(File(kCaleFile).size(), sizeof(CxfabCaleDeviceData));
        EXPECT_EQ(Run({"shutdowncale"}).out,
                  "  error:\n    Error in reading device profile -- numRead=0\n");
    }
}

}  // namespace
