// The single-step voice-band tests: each prepares the device's test mode,
// applies its AC profile for the test (where it has one), sends one
// device step, reads the levels out of the step's completion, concludes,
// applies its AC profile for after the test and is done. What differs
// between them is data, one VoiceBandTest each: the step and its argument
// record, the reading of its answer, where the AC profiles are, which
// device test statuses the step may end with, and whether a refused step
// ends the test at once or after the test mode is concluded.
//
// The states, as the tests' tables number them:
//
//   0  PREPARE done: the test's AC profile; the step
//   1  step done: the results read; the normal conclude
//   2  conclude done: the AC profile for after; DONE
//   3  error ending: the abort conclude
//   4  its answer: the error reported (the step's status, or
//      QX_TEST_STATUS_ABORTED after a thermal fault)
//
// A thermal fault while the conclude is pending (state 2 or later) goes to
// state 4 and reports at the next event; earlier it goes to state 3 at
// once. A refused conclude is sent once more, as for every test. A start
// that fails once the test's profile is in puts the after profile in.
#ifndef BRIXTEST_SUITES_VOICE_BAND_STEP_H
#define BRIXTEST_SUITES_VOICE_BAND_STEP_H

#include <cstddef>
#include <cstdint>

#include "test_frame.h"

namespace brix {

// The longest argument record and result image of the tests.
inline constexpr unsigned kVoiceBandArgBytes = 20;
inline constexpr unsigned kVoiceBandImageBytes = 8;

struct VoiceBandTest {
    uint32_t testId;
    uint32_t step;
    uint8_t argBytes;
    uint8_t resultBytes;
    // The input record's checks: RUNNING when it is accepted, else the
    // Init's status.
    QxtlStatusType (*check)(const BrixTestContext *ctx);
    void (*buildArgs)(const BrixTestContext *ctx, uint8_t *args);
    // The results from the step's completion (its status in hand) into the
    // image the test reports on DONE.
    void (*read)(const BrixTestContext *ctx, const TestEventArg *arg, uint8_t *image);
    // The AC profiles of the input record, the one for the test followed by
    // the one for after it; null for a test without them.
    const QxProfileDataType *const *(*acProfiles)(const BrixTestContext *ctx);
    // The test's AC profile goes in before the device is prepared (else
    // once it is).
    bool profileBeforePrepare = false;
    // The relays go to normal in the Init.
    bool relaysNormal = true;
    // The step's statuses after which its answer is read; any other ends
    // the test: at once (failsAtOnce, the restore machine concluding), or
    // through the error ending's conclude.
    uint32_t accepted = StatusSet({QX_TEST_STATUS_SUCCESS});
    bool failsAtOnce = false;
    // The after profile's flag is cleared even when applying it fails.
    bool clearsAfterFlagOnFailure = false;
};

QxtlStatusType VoiceBandInit(const VoiceBandTest &test, BrixTestContext *ctx);
QxtlStatusType VoiceBandHandler(BrixTestContext *ctx, TestEventArg *arg);
// Where the restore machine finds the AC profile for after the running test.
RestoreSources VoiceBandSavedValues(BrixTestContext *ctx);

// ---- pieces the voice-band tests share ---------------------------------------

// The running test's input record.
template <class Input>
const Input &InputOf(const BrixTestContext *ctx) {
    return *static_cast<const Input *>(ctx->pInputs);
}
// The AC profiles of an input record whose AcProfTest is followed by its
// AcProfAfter.
template <class Input>
const QxProfileDataType *const *AcProfilesOf(const BrixTestContext *ctx) {
    static_assert(offsetof(Input, AcProfAfter) == offsetof(Input, AcProfTest) + sizeof(void *),
                  "the profile for after the test follows the one for the test");
    return &InputOf<Input>(ctx).AcProfTest;
}

// A level above full scale, compared in double precision (the float
// nearest 3.17 lies above it).
bool AboveFullScale(float dBm0);

// The argument record of the hybrid-loss step, which the AC transmission
// step shares: {u16 word, u16 Hz, i16 peak code of the level, u8 0}.
void PutHybridLossArgs(uint8_t *out, uint16_t word, float hz, float dBm0);

// The level in dBm0 of a 16-bit RMS code of a completion's result data
// (read signed, taken as unsigned).
float RmsLevelAt(const TestEventArg *arg, unsigned offset);

void PutLe16(uint8_t *out, uint16_t v);
void PutLe32(uint8_t *out, uint32_t v);

}  // namespace brix

#endif  // BRIXTEST_SUITES_VOICE_BAND_STEP_H
