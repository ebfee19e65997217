// Applying calibration (test 205): each coefficient word corrected by its
// field of the record, the one write of the page, the refusals of its Init,
// the answers it waits for, and the device's calibration flag set.
#include "engine_fixture.h"

namespace brixtest_tests {
namespace {

class ApplyBench : public EngineBench {
  public:
    void SetPage(const std::vector<uint16_t> &page, bool calibrated = false) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.pages[0x60] = page;
        s.calFlag = calibrated;
        // Thermal faults masked: the test opens the mask and puts it back.
        s.options[QX_OPTION_ID_EVENT_MASK] = {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
    // The 33 words of the page write.
    std::vector<uint16_t> Written() const {
        for (const auto &c : devstub::CallsOf("QxLowLevelCmd16"))
            if (c.args[0] == QX_LOWLEV_PAGE_WR) return Words(c);
        return {};
    }
    devstub::LineSettings before_;
};
using ApplyTest = BenchTest<ApplyBench>;

struct CorrectionCase {
    const char *what;
    void (*record)(BrixCalCoeffs &);
    std::vector<std::pair<unsigned, uint16_t>> page;    // words as the device holds them
    std::vector<std::pair<unsigned, uint16_t>> wanted;  // words written
};
const CorrectionCase kCorrectionCases[] = {
    {"unity gains and zero offsets write the page back unchanged",
     [](BrixCalCoeffs &) {},
     {{0, 0x1234}, {5, 0xFFF0}, {8, 0x0800}, {31, 0x7FFF}},
     {{0, 0x1234}, {5, 0xFFF0}, {8, 0x0800}, {31, 0x7FFF}}},
    // (2 x 1 - 1) x 32768 = 32768 saturates; (0.5 x 1 - 1) x 32768.
    {"gains of 2 and 0.5 on words of 0",
     [](BrixCalCoeffs &c) {
         c.gIA = 2.0f;
         c.gIB = 0.5f;
     },
     {},
     {{12, 32767}, {20, 32767}, {28, 32767}, {14, 0xC000}, {22, 0xC000}, {30, 0xC000}}},
    // The offset seen through the corrected gain word: 100 / (1 + 0) and
    // 100 / (1 + 16384 / 32768) = 66.67.
    {"offsets through the corrected gain",
     [](BrixCalCoeffs &c) {
         c.vASenseOffset = 100;
         c.vBSenseOffset = 100;
     },
     {{10, 16384}},
     {{9, static_cast<uint16_t>(-100)}, {10, 16384}, {11, static_cast<uint16_t>(-67)}}},
    // The tip voltage path divides: gVTip 2 halves the gain (0 becomes
    // -16384); gALin 2 doubles the lead-A gains.
    {"tip voltage gain divides, lead gain multiplies",
     [](BrixCalCoeffs &c) {
         c.gVTip = 2.0f;
         c.gALin = 2.0f;
     },
     {},
     {{0, 0xC000}, {8, 32767}, {16, 32767}, {24, 32767}}},
    // Offsets of the tip and ring voltage paths wrap at 16 bits.
    {"voltage offsets wrap",
     [](BrixCalCoeffs &c) {
         c.vTipOffset = 1;
         c.vRingOffset = -1;
     },
     {{1, 0x8000}, {3, 0x7FFF}},
     {{1, 0x7FFF}, {3, 0x8000}}},
    // The metallic current gain and offset, and the high-gain current
    // offsets through their gains (1.25: 40 / 1.25 = 32).
    {"metallic and high-gain currents",
     [](BrixCalCoeffs &c) {
         c.gImt = 1.25f;
         c.imtOffset = 40;
         c.iAOffsetHigh = -40;
         c.gIA = 1.25f;
     },
     {},
     {{4, 8192}, {5, static_cast<uint16_t>(-32)}, {12, 8192}, {20, 8192}, {28, 8192}, {29, 32}}},
};
using CorrectionsOfTheWords = CaseTest<ApplyTest, CorrectionCase>;

TEST_P(CorrectionsOfTheWords, Case) {
    const CorrectionCase &c = GetParam();
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> page(32, 0);
    for (const auto &[i, w] : c.page) page[i] = w;
    SetPage(page);
    BrixCalCoeffs cal = Calibrated();
    c.record(cal);
    ASSERT_EQ(Run(QXTL_TID_APPLY_CALIBRATION, &cal), QXTL_STATUS_RUNNING);
    ASSERT_EQ(Drain(), QXTL_STATUS_DONE);
    std::vector<uint16_t> want = page;
    for (const auto &[i, w] : c.wanted) want[i] = w;
    // One write of the page: its command word, then the 32 words.
    std::vector<uint16_t> command = {0x609F};
    command.insert(command.end(), want.begin(), want.end());
    EXPECT_EQ(Written(), command);
    EXPECT_EQ(devstub::Settings(kExt).pages.at(0x60), want);
    EXPECT_TRUE(devstub::Settings(kExt).calFlag);
    // The event mask it opened is back.
    EXPECT_EQ(devstub::Settings(kExt).options.at(QX_OPTION_ID_EVENT_MASK),
              before_.options.at(QX_OPTION_ID_EVENT_MASK));
    EXPECT_EQ(heap_.restoreFlags, 0u);
}
INSTANTIATE_TEST_SUITE_P(ApplyCal, CorrectionsOfTheWords, ::testing::ValuesIn(kCorrectionCases));

// An abort at any event leaves the device as found, or, once the test is
// done, calibrated: never the corrected page without the flag (the next
// test lent a calibrated record would apply the correction again).
TEST(ApplyCalibrationAbort, AtAnyEventLeavesThePageAndTheFlagTogether) {
    std::vector<uint16_t> page(32, 0);
    page[12] = 0x0100;
    for (unsigned k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        ApplyBench b;
        b.SetPage(page);
        BrixCalCoeffs cal = EngineBench::Calibrated();
        cal.gIA = 1.25f;
        QxtlStatusType st = b.Run(QXTL_TID_APPLY_CALIBRATION, &cal);
        for (unsigned i = 0; i < k && st == QXTL_STATUS_RUNNING; ++i)
            if (!b.Next(&st)) break;
        const bool done = st == QXTL_STATUS_DONE;
        if (st == QXTL_STATUS_RUNNING) st = b.Drain(QxtlAbortTest(&b.ctx_));
        EXPECT_EQ(st, done ? QXTL_STATUS_DONE : QXTL_STATUS_ABORTED);
        const devstub::LineSettings now = devstub::Settings(EngineBench::kExt);
        if (done) {
            EXPECT_TRUE(now.calFlag);
            EXPECT_NE(now.pages.at(0x60), page);
        } else {
            EXPECT_EQ(devstub::Describe(b.before_, now), "");
        }
    }
}

// A device that refuses the flag gets the page back as it was read: the
// run ends with the refusal, never with the corrected page unflagged.
TEST_F(ApplyTest, ARefusedFlagPutsThePageBack) {
    std::vector<uint16_t> page(32, 0);
    page[12] = 0x0100;
    SetPage(page);
    BrixCalCoeffs cal = Calibrated();
    cal.gIA = 1.25f;
    devstub::FailCall("QxSetCalFlag", QX_STATUS_FAILURE);
    ASSERT_EQ(Run(QXTL_TID_APPLY_CALIBRATION, &cal), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Drain(), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_FAILURE));
    EXPECT_EQ(devstub::Describe(before_, devstub::Settings(kExt)), "");
    EXPECT_EQ(heap_.restoreFlags, 0u);
}

// The Init reads the device's flag and refuses without another request.
TEST_F(ApplyTest, InitRefusesAnUnknownVersionACalibratedDeviceOrAnUncalibratedRecord) {
    const struct {
        const char *what;
        uint8_t version, calibrated;
        bool deviceCalibrated;
        QxtlStatusType status;
    } cases[] = {
        {"version 0", 0, 1, false, QXTL_STATUS_CAL_FACTORS_UNSUPPORTED},
        {"version 3", 3, 1, false, QXTL_STATUS_CAL_FACTORS_UNSUPPORTED},
        {"device calibrated already", 2, 1, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {"record not calibrated", 1, 0, false, QXTL_STATUS_ERROR_INVALID_ARG},
        // Any calibrated byte but 0 is accepted.
        {"calibrated 2", 2, 2, false, QXTL_STATUS_RUNNING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetPage(std::vector<uint16_t>(32, 0), c.deviceCalibrated);
        StartRunningTest(QXTL_TID_APPLY_CALIBRATION);
        BrixCalCoeffs cal = Calibrated(c.version);
        cal.calibrated = c.calibrated;
        ctx_.pCalCoeffs = &cal;
        EXPECT_EQ(QxtlApplyCalibrationInit(&ctx_), c.status);
        std::vector<std::string> want = {"QxReadCalFlag"};
        if (c.status == QXTL_STATUS_RUNNING) want.push_back("QxGetLoopCond");
        EXPECT_EQ(CallNames(), want);
    }
}

// Each state takes the next answer of the line; the event-mask state only
// the mask's.
TEST_F(ApplyTest, MaskStateWaitsForTheMasksAnswer) {
    SetPage(std::vector<uint16_t>(32, 0));
    StartRunningTest(QXTL_TID_APPLY_CALIBRATION);
    BrixCalCoeffs cal = Calibrated();
    ctx_.pCalCoeffs = &cal;
    ctx_.state = 1;
    QxEvent ev{};
    ev.eventCategory = QX_EVCAT_RESPONSE;
    ev.eventId = QX_LINE_EVID_RD_LOOP;
    std::vector<uint8_t> data(24, 0);
    TestEventArg arg{&ev, data.data()};
    EXPECT_EQ(QxtlApplyCalibrationHandler(&ctx_, &arg), QXTL_STATUS_RUNNING);
    EXPECT_EQ(ctx_.state, 1u);
    // Events of other categories are passed over in every state.
    ev.eventCategory = QX_EVCAT_TEST;
    ctx_.state = 2;
    EXPECT_EQ(QxtlApplyCalibrationHandler(&ctx_, &arg), QXTL_STATUS_RUNNING);
    EXPECT_EQ(ctx_.state, 2u);
    EXPECT_TRUE(CallNames().empty());
}

}  // namespace
}  // namespace brixtest_tests
