// A scripted line-test library for the program's unit tests: it tells on
// standard error what each test was started with, and ends it at once
// with the status the test sets.
#include <stdio.h>
#include <string.h>

#include "scripted_library.h"

uint32_t gScriptedStatus = LT_STATUS_DONE;
bool gScriptedTells = true;
// Nothing here sets the count back, so a test that needs its own count must reset it or compare
// against an earlier value.
unsigned gScriptedStarts = 0;
uint32_t gScriptedTestId = 0;

namespace {

// Prints the record as signed 32-bit decimals joined by commas, such as " in=5,-1". A null record
// prints "none"; a record with a count of 0 leaves the name with nothing after it.
void Words(const char *what, const void *record, unsigned count) {
    fprintf(stderr, " %s=", what);
    if (!record) {
        fprintf(stderr, "none");
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        int32_t w;
        memcpy(&w, static_cast<const uint8_t *>(record) + 4 * i, 4);
        fprintf(stderr, "%s%d", i ? "," : "", static_cast<int>(w));
    }
}

const char *Profile(const QxProfileDataType *p) {
    static char text[64];
    if (!p) return "NULL";
    // A pointer value up to 99 is taken as a profile number and not as an address, so it is
    // printed as ":5" for 5 and must not be dereferenced.
    if (reinterpret_cast<uintptr_t>(p) <= 99) {
        snprintf(text, sizeof text, ":%d", static_cast<int>(reinterpret_cast<uintptr_t>(p)));
        return text;
    }
    // The text lies in a static buffer that the next call overwrites, so the caller prints one
    // profile before it asks for another.
    snprintf(text, sizeof text, "%d bytes type %d", 4 + p[3], p[1]);
    return text;
}

}  // namespace

extern "C" {

uint32_t LtStartTest(QxLineContext *, uint32_t testId, uint16_t handle, LtTestAttributesType *a,
                     void *, LtTestResultType *r, LtTestCtxType *) {
    // The start is counted and the result cleared before the quiet return, so both happen with
    // gScriptedTells off too.
    ++gScriptedStarts;
    gScriptedTestId = testId;
    memset(r, 0, sizeof *r);
    if (!gScriptedTells) return gScriptedStatus;
    fprintf(stderr, "test=%u handle=%u debug=%u word1=%u", testId, handle, a->debugMask, a->reserved1);
    // Words of each test's records.
    struct Sizes {
        uint32_t id;
        unsigned in, criteria;
    };
    // A test id that is not listed keeps both counts at 0. Test 4 is left to the branch below,
    // because its input is read as a single byte.
    static const Sizes kSizes[] = {{1, 0, 4}, {3, 4, 2}, {5, 1, 0}, {7, 4, 0}, {9, 3, 0},
                                   {10, 1, 1}, {12, 1, 1}, {13, 2, 3}, {14, 1, 0}};
    unsigned in = 0, criteria = 0;
    for (const Sizes &s : kSizes)
        if (s.id == testId) in = s.in, criteria = s.criteria;
    if (testId == 4) {
        const auto *p = static_cast<const uint8_t *>(a->pInputs);
        fprintf(stderr, " in=%s", p ? (*p == 1 ? "byte1" : "byte?") : "none");
        criteria = 1;
    } else {
        Words("in", a->pInputs, in);
    }
    if (testId == 13 && a->pInputs) {
        const auto *ring = static_cast<const LtRingingSTInputType *>(a->pInputs);
        fprintf(stderr, " ringProf=%s", Profile(ring->pRingProfile));
        fprintf(stderr, " dcProf=%s", Profile(ring->pDcProfile));
    }
    Words("criteria", a->pCriteria, criteria);
    fprintf(stderr, "\n");
    memset(r, 0, sizeof *r);
    return gScriptedStatus;
}

uint32_t LtEventHandler(LtTestCtxType *, TestEventArg *) { return gScriptedStatus; }
uint32_t LtAbortTest(LtTestCtxType *) { return LT_STATUS_ABORTED; }

}  // extern "C"
