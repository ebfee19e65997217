// The engine tests' own test table: every row runs the probe, with the
// facts of the library's table where the cases need them and a few rows of
// facts of their own.
#include "probe.h"

namespace arnotest_tests {

namespace {

// One object stands behind every row: the table's function pointers stay fixed while a case
// changes what they do by setting init and handler here through TheProbe.
Probe probe;

QxtlStatusType ProbeInit(ArnoTestContext *ctx) {
    // With no init set the test counts as started and still running, so a case that only looks at
    // events need not write one.
    return probe.init ? probe.init(ctx) : QxtlStatusType{QXTL_STATUS_RUNNING};
}

QxtlStatusType ProbeHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    // Counted before the handler runs, so a handler reading the count on the first event finds 1;
    // events are counted even with no handler set.
    ++probe.handled;
    return probe.handler ? probe.handler(ctx, arg) : QxtlStatusType{QXTL_STATUS_RUNNING};
}

// The cast is unchecked: a case that runs this row must point inputs at a SecondLineInput or leave
// it null, which yields no second line.
QxLineContext *SecondLineOf(const ArnoTestContext *ctx) {
    const auto *in = static_cast<const SecondLineInput *>(ctx->inputs);
    return in != nullptr ? in->otherLine : nullptr;
}

arno::AfterProfiles ProfilesOf(const ArnoTestContext *ctx) {
    const auto *in = static_cast<const ProfilesInput *>(ctx->inputs);
    return in != nullptr ? arno::AfterProfiles{in->acAfter, in->ringAfter}
                         : arno::AfterProfiles{nullptr, nullptr};
}

using arno::TestFacts;
using arno::TestRow;

constexpr TestRow Row(TestFacts facts = {}) { return {ProbeInit, ProbeHandler, facts}; }

constexpr arno::ConcludeRule kStrict{arno::StatusBit(QX_TEST_STATUS_SUCCESS),
                                     arno::StatusBit(QX_TEST_STATUS_SUCCESS),
                                     arno::Refusal::kSendAgainOnce};

}  // namespace

Probe &TheProbe() { return probe; }
// Drops the last case's functions, whose captures may refer to locals that are gone; references
// from TheProbe stay valid, since the object is assigned in place.
void ResetProbe() { probe = Probe{}; }

}  // namespace arnotest_tests

namespace arno {

using arnotest_tests::Row;

// Rows are positional: inserting one shifts all later ones away from the row constants in probe.h,
// such as 28 for the second line.
const TestRow ArnoTestTable[QXTL_ARNO_TEST_COUNT] = {
    /* 0 */ Row(TestFacts{}.Concludes(arnotest_tests::kStrict)),
    Row(),
    /* 2 */ Row(TestFacts{}.ProfilesAfter(arnotest_tests::ProfilesOf)),
    Row(),
    /* 4 */ Row(TestFacts{}.KeepsOnDone(kRelay)),
    Row(),
    Row(),
    Row(),
    Row(),
    Row(),
    /* 10 */ Row(TestFacts{}.WithoutInput()),
    Row(),
    Row(),
    Row(),
    Row(),
    Row(),
    /* 16 */
    Row(TestFacts{}.Takes({QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG},
                          {QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG})),
    Row(),
    Row(),
    Row(),
    Row(),
    Row(),
    Row(),
    /* 23 */
    Row(TestFacts{}.Takes({QX_EVCAT_TEST, QX_LINE_EVID_DTONE_DET},
                          {QX_EVCAT_TEST, QX_LINE_EVID_DTONE_LOSS})),
    Row(),
    Row(),
    Row(),
    Row(),
    /* 28 */ Row(TestFacts{}.SecondLine(arnotest_tests::SecondLineOf)),
    Row(),
};

}  // namespace arno
