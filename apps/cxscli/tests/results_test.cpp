// The result lines of a test: the mask and status names, the markers of
// the values, the units, over records as the library leaves them.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "cxscli.h"
#include "printed_text.h"

namespace {

using cxscli::gProgram;

// The lines of the test id over the record that fill leaves, as the
// program prints them in its top tag.
std::string Lines(uint32_t testId, const std::function<void(LtTestResultType &, uint8_t *)> &fill) {
    // Both areas are zeroed first, so whatever a case does not set reads as zero. That is why many
    // cases expect LT_TEST_PASSED and LT_MSRMNT_STATUS_PASSED without setting a mask.
    memset(&gProgram.result, 0, sizeof gProgram.result);
    memset(&gProgram.temp, 0, sizeof gProgram.temp);
    // The fill writes straight into the program's own globals, which PrintResultLines reads, so it
    // has to run after the clearing and before the printing.
    fill(gProgram.result, gProgram.temp.u.bytes);
    CliXReset(&gProgram.out);
    CliXOpenTag(&gProgram.out, "CXSCLI", "x");
    cxscli::PrintResultLines(testId);
    CliXCloseTag(&gProgram.out, "CXSCLI");
    return PrintedText(&gProgram.out);
}

// The byte offset counts from the start of the whole record, masks included; the values in the
// cases below begin at byte 8. Copying the bytes avoids writing through a pointer of another type.
void Put(LtTestResultType &r, unsigned byte, int32_t v) { memcpy(reinterpret_cast<uint8_t *>(&r) + byte, &v, 4); }
// The fields are signed 16-bit while the masks use the top bit as well: 0x8001 is stored as -32767
// with the same bits, and the printer must still find bits 0 and 15 in it.
void Masks(LtTestResultType &r, uint16_t fault, uint16_t status) {
    r.fltMask = static_cast<int16_t>(fault);
    r.measStatus = static_cast<int16_t>(status);
}

TEST(ResultLines, MasksAndMarkers) {
    struct Case {
        const char *what;
        uint32_t testId;
        std::function<void(LtTestResultType &, uint8_t *)> fill;
        const char *lines;  // after the title
    };
    // The two masks treat unnamed bits differently. Fault mask 0x5 has a name for bit 0 only, so
    // bit 2 prints as its decimal value 4 and the scan goes on; with 0xFFFF in test 1, bits 3, 7
    // and 11 likewise show as 8, 128 and 2048 among the names. A status of 4 has no name and
    // prints nothing of its own, so the line falls back to LT_MSRMNT_STATUS_PASSED.
    const Case cases[] = {
        {"a named bit and the measurement-error bit; then an unnamed bit shows its value", 16,
         [](LtTestResultType &r, uint8_t *) { Masks(r, 0x8001, 0); },
         "  \n  fltMask = LT_PLVM_FAILED,LT_TEST_MEASUREMENT_ERROR\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"},
        {"an unnamed fault bit", 16, [](LtTestResultType &r, uint8_t *) { Masks(r, 0x5, 3); },
         "  \n  fltMask = LT_PLVM_FAILED,4\n"
         "  measStatus = LT_MSRMNT_STATUS_EXCESSIVE_ILG,LT_MSRMNT_STATUS_DEGRADED_ACCURACY\n"},
        {"an unnamed status bit ends the scan", 14, [](LtTestResultType &r, uint8_t *) { Masks(r, 0, 4); },
         "  \n  fltMask = LT_TEST_PASSED\n  measStatus = LT_MSRMNT_STATUS_PASSED\n"},
        {"impedances in tenths, truncated; their markers; the status in byte 24", 4,
         [](LtTestResultType &r, uint8_t *) {
             // Division by ten truncates toward zero, so 12349 gives 1234 and -19 gives -1, not
             // -2; a plain 0 is the short-circuit marker. The record's own measStatus stays 0
             // here, so the degraded accuracy expected below can come only from the 2 at byte 24.
             Put(r, 8, 12349), Put(r, 12, -19), Put(r, 16, 0), Put(r, 24, 2);
         },
         "  \n  fltMask = LT_TEST_PASSED\n  measStatus = LT_MSRMNT_STATUS_DEGRADED_ACCURACY\n"
         "  rtg = 1234 Ohms\n  rrg = -1 Ohms\n  rtr = LT_IMPEDANCE_SHORT_CKT\n"},
        {"the markers of the voltage, frequency, impedance and current printers", 13,
         [](LtTestResultType &r, uint8_t *) {
             // The same extreme word reads differently by quantity: LT_INT32_MAX is an open
             // circuit for the impedance at byte 16 but the maximum current at byte 20.
             // LT_INT32_MIN means not measured for both the voltage and the frequency.
             Put(r, 8, LT_INT32_MIN), Put(r, 12, LT_INT32_MIN), Put(r, 16, LT_INT32_MAX),
                 Put(r, 20, LT_INT32_MAX);
         },
         "  \n  fltMask = LT_TEST_PASSED\n  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  openCktRingVol = LT_VOLTAGE_NOT_MEASURED\n  freq = LT_FREQ_NOT_MEASURED\n"
         "  acRload = LT_IMPEDANCE_OPEN_CKT\n  iRload = LT_MAX_CURRENT\n"},
        {"values with their units", 13,
         [](LtTestResultType &r, uint8_t *) { Put(r, 8, 28288), Put(r, 12, 20000), Put(r, 16, 10620), Put(r, 20, -5); },
         "  \n  fltMask = LT_TEST_PASSED\n  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  openCktRingVol = 28288 mVrms\n  freq = 20000 mHz\n  acRload = 1062 Ohms\n  iRload = -5 uA\n"},
        {"capacitance and its markers", 7,
         [](LtTestResultType &r, uint8_t *) { Put(r, 8, 47000), Put(r, 12, LT_INT32_MAX), Put(r, 16, LT_INT32_MIN); },
         "  \n  fltMask = LT_TEST_PASSED\n  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  ctg = 47000 pF\n  crg = LT_MAX_CAPACITANCE\n  ctr = LT_IMPEDANCE_NOT_MEASURED\n"},
        {"REN and its markers", 3,
         [](LtTestResultType &r, uint8_t *) { Put(r, 8, 1003), Put(r, 12, LT_INT32_MAX), Put(r, 16, LT_INT32_MIN); },
         "  \n  fltMask = LT_TEST_PASSED\n  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  ren = 1003 mREN\n  rentg = LT_MAX_REN\n  renrg = LT_REN_NOT_MEASURED\n"},
        {"every line-voltage bit: the whole list", 1,
         [](LtTestResultType &r, uint8_t *) { Masks(r, 0xFFFF, 0); },
         "  \n  fltMask = LT_LVM_HEMF_DC_TIP,LT_LVM_HEMF_DC_RING,LT_LVM_HEMF_DC_DIFF,8,"
         "LT_LVM_HEMF_AC_TIP,LT_LVM_HEMF_AC_RING,LT_LVM_HEMF_AC_DIFF,128,LT_LVM_FEMF_DC_TIP,"
         "LT_LVM_FEMF_DC_RING,LT_LVM_FEMF_DC_DIFF,2048,LT_LVM_FEMF_AC_TIP,LT_LVM_FEMF_AC_RING,"
         "LT_LVM_FEMF_AC_DIFF,LT_TEST_MEASUREMENT_ERROR\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  vAcTip = 0 mVrms\n  vAcRing = 0 mVrms\n  vAcDiff = 0 mVrms\n"
         "  vDcTip = 0 mV\n  vDcRing = 0 mV\n  vDcDiff = 0 mV\n"},
        {"the fault discrimination's readings from the temporary area", 17,
         [](LtTestResultType &, uint8_t *t) {
             // The readings are stored in another order than they are printed: the first three are
             // vtgFeed, vrgFeed and vtrFeed, while the output starts with vtrFeed. The last five
             // keep their order. -32768 is expected as a plain number, since these 16-bit readings
             // have no markers.
             const int16_t v[8] = {-400, -4399, 3999, 1, 2, 3, -32768, 7};
             memcpy(t + 252, v, sizeof v);
             // Eight 16-bit readings from byte 252 take 16 bytes, so the two detection flags
             // follow directly at 268 and 269. They are printed ahead of the readings.
             t[268] = 1, t[269] = 0;
         },
         "  \n  fltMask = LT_TEST_PASSED\n  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  hookDet = 1\n  gnkDet = 0\n  vtrFeed = 3999\n  vtgFeed = -400\n  vrgFeed = -4399\n"
         "  vtrAC = 1\n  vtoAC = 2\n  vroAC = 3\n  vtuBalAC = -32768\n  vruBalAC = 7\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Lines(c.testId, c.fill);
        const size_t title = text.find('\n');
        // Without a newline, title + 1 would wrap round to 0 and the whole text would be compared.
        // The assertion ends the test at that point instead.
        ASSERT_NE(title, std::string::npos);
        EXPECT_EQ(text.substr(title + 1), c.lines);
    }
}

// Test 8 keeps the results of four sub-tests in one record, each with its own masks and values,
// and prints each as a block with a prefix. This test fills all four at once to check the offsets
// and the order of the blocks.
TEST(ResultLines, AllGr909SubTests) {
    const std::string text = Lines(8, [](LtTestResultType &r, uint8_t *) {
        Masks(r, 0x0011, 0x2);
        // 0x0023 sets bits 0, 1 and 5. The expected line names the first two and shows no 32,
        // unlike a fault mask, which would print the value.
        Put(r, 8, 0x0023);  // an unnamed bit ends the sub-test scan
        // Two 16-bit masks share this word. Equal halves give the fault mask and the status the
        // same value, 1, in either byte order.
        Put(r, 12, 0x00010001);
        // Bytes 40 and 52 are the fault mask and status of roh, 56 holds both for ringers, and 76
        // and 96 are those of resFlt. Each status that has a word of its own lies behind its
        // block's values.
        Put(r, 40, 0x4), Put(r, 52, 1), Put(r, 56, 0x00020002), Put(r, 76, 0x7), Put(r, 96, 2);
        // Each line voltage holds its own byte offset, so a value read from the wrong place shows
        // up as the wrong number: linev.vAcRing = 20 must come from byte 20.
        for (unsigned b : {16u, 20u, 24u, 28u, 32u, 36u}) Put(r, b, static_cast<int32_t>(b));
        Put(r, 44, LT_INT32_MAX), Put(r, 48, 6000), Put(r, 60, 500), Put(r, 64, LT_INT32_MIN),
            Put(r, 68, 7), Put(r, 80, 1500000), Put(r, 84, 0), Put(r, 88, 55);
    });
    // The whole text is compared here, title included. The resFlt block is expected before roh and
    // ringers although its words lie last in the record.
    EXPECT_EQ(text,
              "  Calyx Summit - All GR-909\n"
              "  \n"
              "  fltMask = LT_A909TM_LINE_V_HEMF_FAILED,LT_A909TM_RES_FLT_FAILED\n"
              "  measStatus = LT_MSRMNT_STATUS_DEGRADED_ACCURACY\n"
              "  subTestMask = LT_A909STM_LINE_V_HEMF,LT_A909STM_LINE_V_FEMF\n"
              "  \n"
              "  linev.fltMask = LT_LVM_HEMF_DC_TIP\n"
              "  linev.measStatus = LT_MSRMNT_STATUS_EXCESSIVE_ILG\n"
              "  linev.vAcTip = 16 mVrms\n  linev.vAcRing = 20 mVrms\n  linev.vAcDiff = 24 mVrms\n"
              "  linev.vDcTip = 28 mV\n  linev.vDcRing = 32 mV\n  linev.vDcDiff = 36 mV\n"
              "  \n"
              "  resFlt.fltMask = LT_RESFM_TIP,LT_RESFM_RING,LT_RESFM_DIFF\n"
              "  resFlt.measStatus = LT_MSRMNT_STATUS_DEGRADED_ACCURACY\n"
              "  resFlt.rtg = 150000 Ohms\n  resFlt.rrg = LT_IMPEDANCE_SHORT_CKT\n  resFlt.rtr = 5 Ohms\n"
              "  \n"
              "  roh.fltMask = LT_ROHM_OUT_OF_RANGE_LOOP\n"
              "  roh.measStatus = LT_MSRMNT_STATUS_EXCESSIVE_ILG\n"
              "  roh.rLoop1 = LT_IMPEDANCE_OPEN_CKT\n  roh.rLoop2 = 600 Ohms\n"
              "  \n"
              "  ringers.fltMask = LT_RNGM_REN_HIGH\n"
              "  ringers.measStatus = LT_MSRMNT_STATUS_DEGRADED_ACCURACY\n"
              "  ringers.ren = 500 mREN\n  ringers.rentg = LT_REN_NOT_MEASURED\n  ringers.renrg = 7 mREN\n");
}

TEST(ResultLines, StatusLinesNameOnlyWhatTheirTablesHold) {
    struct Case {
        uint32_t status, qx, qxTest;
        const char *lines;
    };
    // Each of the three lines depends on its own lookup. Status 11 still has a name while both
    // codes of 9999 have none and lose their lines; status 12 has no name, yet the general code 0
    // below it is still printed.
    const Case cases[] = {
        {1, 0, 0, "  \n  ltStatus = LT_STATUS_DONE\n  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
                  "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"},
        {11, 9999, 9999, "  \n  ltStatus = LT_NUM_STATUS_CODES\n"},
        {12, 0, 9999, "  \n  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        LtTestResultType r;
        memset(&r, 0, sizeof r);
        r.qxStatus = c.qx;
        r.qxTestStatus = c.qxTest;
        CliXReset(&gProgram.out);
        CliXOpenTag(&gProgram.out, "CXSCLI", "x");
        cxscli::PrintLtStatus(r, c.status);
        CliXCloseTag(&gProgram.out, "CXSCLI");
        // PrintLtStatus prints no title, so the full text is compared without cutting off a first
        // line.
        EXPECT_EQ(PrintedText(&gProgram.out), c.lines);
    }
}

}  // namespace
