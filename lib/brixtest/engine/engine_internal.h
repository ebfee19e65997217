// Internals of the Brix test library shared by the engine and the tests:
// the status latch, the test-table lookup, event helpers, the placement of
// scratch records in the heap's test area, and where the restore machine
// finds the values a running test saved.
#ifndef BRIXTEST_ENGINE_INTERNAL_H
#define BRIXTEST_ENGINE_INTERNAL_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "linetest/brixtest.h"
#include "testcore/testcore.h"

extern "C" {

// Every status that leaves an entry point passes through here: it becomes
// lastStatus, and DONE, ABORTED and the errors set their latch.
QxtlStatusType LatchTestStatus(BrixTestContext *pCtx, QxtlStatusType status);

// Entry points of the placeholder rows of the test table.
QxtlStatusType UnsupportedTestInit(BrixTestContext *pCtx);
QxtlStatusType UnsupportedTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

// Index of the running test's row, or -1.
int32_t FindTestEntry(const BrixTestContext *pCtx);

// True when the event comes from the test's own line.
bool IsEventForTestLine(QxLineContext *pLineCtx, const TestEventArg *pArg);

// Starts the restore machine on a fault event.
QxtlStatusType ForceAbortTest(BrixTestContext *pCtx);

}  // extern "C"

namespace brix {

// The context's state word as a test's Init and the calibration-first
// start find it, and the restore machine's first state, which the engine
// puts there to start the machine.
inline constexpr uint32_t kStateAtStart = 0;
inline constexpr uint32_t kRestoreStart = 0;

// ---- results --------------------------------------------------------------

// Stores a failing device status where the caller reads it and gives the
// status that reports it.
inline QxtlStatusType DeviceFailure(BrixTestContext *ctx, QxStatusType status) {
    return testcore::DeviceCallStatus(status, &ctx->pResults->area.error.errorCode);
}

// The scratch record of a test, placed at the start of the heap's test area
// (a composite places its nested blocks' records inside its own). Each
// record type is checked here to fit the area.
template <class T>
T &TestScratch(BrixTestHeap *heap) {
    static_assert(sizeof(T) <= sizeof(BrixTestArea), "scratch record too large for the test area");
    static_assert(alignof(T) <= alignof(BrixTestArea), "scratch record over-aligned");
    static_assert(std::is_trivially_copyable<T>::value && std::is_standard_layout<T>::value,
                  "scratch records are plain data");
    return *reinterpret_cast<T *>(heap->testArea.bytes);
}

// The test's own results record in the shared result area.
template <class T>
T &TestResults(BrixTestResults *results) {
    static_assert(sizeof(T) <= sizeof(BrixTestResultArea), "results record too large");
    static_assert(alignof(T) <= alignof(BrixTestResultArea), "results record over-aligned");
    return *reinterpret_cast<T *>(results->area.bytes);
}

// ---- events ---------------------------------------------------------------

inline bool EventIs(const TestEventArg *arg, uint32_t category, uint16_t eventId) {
    return arg != nullptr && arg->pEvent != nullptr && arg->pEvent->eventCategory == category &&
           arg->pEvent->eventId == eventId;
}

// Events whose meaning lies in their result data; one that arrives without
// it matches nothing.
inline bool EventNeedsResults(const QxEvent &ev) {
    if (ev.eventCategory == QX_EVCAT_TEST) return ev.eventId == QX_LINE_EVID_TEST_CMP;
    if (ev.eventCategory == QX_EVCAT_RESPONSE)
        return ev.eventId == QX_LINE_EVID_RD_OPTION || ev.eventId == QX_LINE_EVID_RD_LOOP ||
               ev.eventId == QX_LINE_EVID_LLCMD_RX_CMP;
    return false;
}

// Words 0 (the step) and 1 (its status) of a test-step completion's result
// data, read without assuming alignment. The caller has checked that the
// event carries result data.
inline uint32_t ResultWord(const TestEventArg *arg, unsigned index) {
    return testcore::ResultWord(arg->pResultData, index);
}

// Word i of a low-level read's answer (big-endian words).
inline uint16_t ResultWordBE(const TestEventArg *arg, unsigned index) {
    const uint8_t *p = static_cast<const uint8_t *>(arg->pResultData) + 2u * index;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline void SetExpected(BrixTestHeap *heap, unsigned index, uint32_t category, uint16_t eventId,
                        uint32_t deviceTestId) {
    heap->expectedEvents[index].category = category;
    heap->expectedEvents[index].eventId = eventId;
    heap->expectedEvents[index].reserved = 0;
    heap->expectedEvents[index].deviceTestId = deviceTestId;
}

inline bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> values) {
    for (uint32_t x : values)
        if (x == value) return true;
    return false;
}

// ---- what the restore machine puts back -----------------------------------

// Where the running test keeps the values that the restore machine writes
// back: fields of its scratch record and of its input record, as the test's
// row of the test table gives them (a test that keeps none has no such
// function). A null member means the test keeps no such value; the machine
// then passes over the setting and keeps its flag.
struct RestoreSources {
    const uint16_t *calCoeffs = nullptr;       // 4 words of the calibration coefficients
    const uint16_t *calCoeffPage = nullptr;    // the whole page of 32 coefficient words
    uint8_t *acParams = nullptr;               // the 80-byte AC parameter block
    const uint16_t *dcParams = nullptr;        // 6 words of the DC parameters
    const uint8_t *lineStateOption = nullptr;  // the 8-byte line-state option
    const uint8_t *dcFeedSlope = nullptr;      // the 4-byte DC feed slope option
    const uint16_t *intrTest = nullptr;        // 4 words of the IntrTest register
    const int16_t *loopSupDsh = nullptr;       // the loop-supervision register word
    const uint16_t *dcFeed = nullptr;          // 2 words of the DC feed register
    const uint16_t *ringConfig = nullptr;      // 6 words of the ringing configuration
    const uint32_t *lineState = nullptr;       // the line state the test found
    const uint16_t *chMask1 = nullptr;         // the channel mask 1 register word
    const uint16_t *meterWords = nullptr;      // 3 words of the metering profile
    // Fields of the input record: the AC profile to apply once the test is
    // over, and the second line whose test bus the test switched.
    const QxProfileDataType *const *acProfAfter = nullptr;
    QxLineContext *const *secondLine = nullptr;
    // The line state goes back but after a thermal fault of the line, which
    // the test's thermal-fault ending leaves disconnected.
    bool lineStateUnlessThermalFault = false;
};
using SavedValuesFn = RestoreSources (*)(BrixTestContext *);

// ---- event masks -------------------------------------------------------------

// The event mask a test runs with after QxEventEnableWrapper, from the mask
// found: thermal faults, hook and digit events, the low-level commands'
// completions, test-step completions and dial-tone events, and the general
// timer let through.
void EnabledEventMask(const uint16_t (&found)[8], uint16_t (&mask)[8]);

// ---- the metering profile -------------------------------------------------

// A device metering profile: its four header bytes (type
// QX_LNFG_PROFILE_METER, six bytes following) and three big-endian words.
inline constexpr std::size_t kMeterProfileBytes = 10;
void MeterProfileOf(const uint16_t words[3], QxProfileDataType out[kMeterProfileBytes]);

// Which metering profile goes into the device: a test's own, which the
// restore machine must undo, or the one the test found, which undoes it.
enum class MeterProfile { kTests, kFound };

// Loads a metering profile into the device with QxInitMeter (which the
// metering self test calls for itself, not through a device wrapper) and
// records the change: a failure stores errorCode and gives
// QXTL_STATUS_ERROR_QX_GENERAL, the restore flag left as it was.
QxtlStatusType LoadMeterProfile(BrixTestContext *ctx, const QxProfileDataType *profile,
                                MeterProfile which);

}  // namespace brix

#endif  // BRIXTEST_ENGINE_INTERNAL_H
