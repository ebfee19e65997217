// A tone played with the line in the howler state, shared by the howler
// test and the continuous-tone test: the line state goes to howler and the
// tone with its cadence starts; a refused tone puts the line state back at
// once, so that a test whose start fails leaves the line as it found it.
// The end switches the tone off and puts the line state back.
#ifndef BRIXTEST_SUITES_HOWLER_TONE_H
#define BRIXTEST_SUITES_HOWLER_TONE_H

#include <cstdint>

#include "engine_internal.h"

namespace brix {

// The line in the howler state playing tone with cadence. On a failure of
// either call its status, with the line state put back to lineStateBefore
// and the tone switched off where the line state had changed.
QxtlStatusType StartHowlerTone(BrixTestContext *ctx, const QxProfileDataType *tone,
                               const QxProfileDataType *cadence, uint32_t lineStateBefore);

// The tone off and the line back in lineStateBefore; the first failing
// call's status (both are tried), else RUNNING.
QxtlStatusType EndHowlerTone(BrixTestContext *ctx, uint32_t lineStateBefore);

// A start that failed (status failure) after the tone began: the tone off
// and the line state back, the failure returned with its own error detail.
QxtlStatusType UndoHowlerTone(BrixTestContext *ctx, uint32_t lineStateBefore,
                              QxtlStatusType failure);

}  // namespace brix

#endif  // BRIXTEST_SUITES_HOWLER_TONE_H
