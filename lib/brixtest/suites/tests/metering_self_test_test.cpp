// The metering self test (test 110): the two metering levels and their
// scale worked out by hand, the profiles it loads (its own, then the one it
// found, from the metering parameters it read first), its verdict, a
// refused profile, and the profile put back after an abort or an error.
#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using R = QxtlMeteringSelfTestResultsType;

const std::vector<uint8_t> kTestProfile = {0x00, 0x07, 0x00, 0x06, 0x00,
                                           0x03, 0x00, 0x14, 0x02, 0x74};
// The profile the bench's metering parameters give: the low byte of data
// word 7, then data words 8 and 9, which lie beyond an answer of 11 words.
const std::vector<uint8_t> kFoundProfile = {0x00, 0x07, 0x00, 0x06, 0x00,
                                            0x02, 0x00, 0x19, 0x03, 0x01};

class MeteringBench : public SelfTestBench {
  public:
    void Levels(int16_t closedLoop, int16_t openLoop) {
        for (int16_t code : {closedLoop, openLoop}) {
            LoopConditions c;
            c.meter = code;
            QueueLoopConditions(c);
        }
    }
    QxtlStatusType Start() { return Run(QXTL_TID_METERING_SELF_TEST); }
    const R &Res() const { return Results<R>(); }
    static std::vector<std::vector<uint8_t>> ProfilesLoaded() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &c : devstub::CallsOf("QxInitMeter")) out.push_back(c.data);
        return out;
    }
};
using MeteringTest = BenchTest<MeteringBench>;

TEST_F(MeteringTest, MetersTheClosedAndTheOpenLoopAndPutsTheProfileBack) {
    const devstub::LineSettings found = devstub::Settings(kExt);
    Levels(1000, 200);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);

    // Xc of 150 nF at 16 kHz is 66.31456 ohm; K = (1.2 / 32768) / (0.0025
    // x sqrt(Xc^2 + 1e8)) = 1.4648115e-6 A per code.
    EXPECT_EQ(Bits(Res().meterTerm), 0x3abffeebu);     // 1000 codes: 1.4648115 mA
    EXPECT_EQ(Bits(Res().meterOpenCkt), 0x399998bcu);  // 200 codes
    EXPECT_EQ(Res().testPassed, 1);

    EXPECT_EQ(ProfilesLoaded(), (std::vector<std::vector<uint8_t>>{kTestProfile, kFoundProfile}));
    // Thirteen words of the metering parameters read, once.
    std::vector<uint32_t> readLengths;
    for (const auto &c : devstub::CallsOf("QxLowLevelCmd16"))
        if (Words(c).size() > 1 && Words(c)[1] == 0x3700) readLengths.push_back(c.args.at(2));
    EXPECT_EQ(readLengths, std::vector<uint32_t>({13}));
    const std::vector<devstub::Call> pulses = devstub::CallsOf("QxStartMeter32Q");
    ASSERT_EQ(pulses.size(), 2u);
    for (const auto &p : pulses) EXPECT_EQ(p.args, (std::vector<uint32_t>{0, 200, 100, 1, 1}));
    // The first pulse into the loop the test relays close, the second into
    // the open loop.
    EXPECT_EQ(FirstArgs("QxSetRelayState"),
              std::vector<uint32_t>({QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}));
    EXPECT_EQ(FirstArgs("QxSetLineState"),
              std::vector<uint32_t>({QX_LINE_ACTIVE, found.lineState}));
    // While it meters: hook and start-pulse events masked, metering events
    // let through; then the mask found.
    const std::vector<std::vector<uint8_t>> masks = OptionsSet(QX_OPTION_ID_EVENT_MASK);
    ASSERT_EQ(masks.size(), 2u);
    const std::vector<uint8_t> start = found.options.at(QX_OPTION_ID_EVENT_MASK);
    std::vector<uint8_t> metering = start;
    metering[2] |= 0x23;
    EXPECT_EQ(masks[0], metering);
    EXPECT_EQ(masks[1], start);
    ExpectLineAsFound();
}

struct MeteringVerdictCase {
    const char *why;
    float cMeter;
    int16_t closedLoop, openLoop;
    uint32_t termBits, openBits;
    uint8_t passed;
};
const MeteringVerdictCase kMeteringVerdictCases[] = {
    {"open loop lower", 1.5e-7f, 1000, 200, 0x3abffeebu, 0x399998bcu, 1},
    {"equal levels", 1.5e-7f, 1000, 1000, 0x3abffeebu, 0x3abffeebu, 0},
    {"open loop higher", 1.5e-7f, 200, 1000, 0x399998bcu, 0x3abffeebu, 0},
    // -300 codes: a negative level is lower still.
    {"negative open loop", 1.5e-7f, 200, -300, 0x399998bcu, 0xb9e6651au, 1},
    // Without a metering capacitance its reactance is infinite: no level.
    {"no metering capacitance", 0.0f, 1000, 200, 0u, 0u, 0},
};
using MeteringVerdict = CaseTest<MeteringTest, MeteringVerdictCase>;

TEST_P(MeteringVerdict, Case) {
    const MeteringVerdictCase &c = GetParam();
    SCOPED_TRACE(c.why);
    topo_.cMeter = c.cMeter;
    Levels(c.closedLoop, c.openLoop);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Res().meterTerm), c.termBits);
    EXPECT_EQ(Bits(Res().meterOpenCkt), c.openBits);
    EXPECT_EQ(Res().testPassed, c.passed);
}
INSTANTIATE_TEST_SUITE_P(Metering, MeteringVerdict, ::testing::ValuesIn(kMeteringVerdictCases));

// A profile the device refuses ends the test with the device's status; the
// profile it found is in the device afterwards, whichever load failed.
struct RefusedProfileCase {
    const char *why;
    unsigned refusedLoad;  // 1: the test's profile, 2: the one put back
    std::size_t pulses;
};
const RefusedProfileCase kRefusedProfileCases[] = {
    {"the test's profile refused", 1, 0},
    {"the profile put back refused the first time", 2, 2},
};
using RefusedProfile = CaseTest<MeteringTest, RefusedProfileCase>;

TEST_P(RefusedProfile, Case) {
    const RefusedProfileCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Levels(1000, 200);
    devstub::FailCall("QxInitMeter", QX_STATUS_ERR_PROFILE, c.refusedLoad);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_ERR_PROFILE));
    EXPECT_EQ(devstub::CallsOf("QxStartMeter32Q").size(), c.pulses);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Metering, RefusedProfile, ::testing::ValuesIn(kRefusedProfileCases));

// Aborted at any event, also while its own profile is in the device, the
// test leaves the profile, the mask, the relays and the line as it found
// them.
TEST(Metering, AbortAtAnyEventPutsTheProfileBack) {
    ExpectEveryAbortLeavesLineAsFound<MeteringBench>(8, [](MeteringBench &t) {
        t.Levels(1000, 200);
        return t.Start();
    });
}

}  // namespace
}  // namespace brixtest_tests
