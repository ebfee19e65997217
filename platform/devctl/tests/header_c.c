/* Compiled as C: the headers must be usable from C, and C must lay the
   records out as C++ does. */
#include <devctl/devctl.h>
#include <devctl/telecom.h>

#include "header_c.h"

/* Records the sizes and chosen field offsets of the device API's structs as the C compiler
   computes them. Entries are matched by position with CxxLayout in header_test.cpp, so both lists
   must change together. FILL expands its index once, which lets n++ advance by exactly one entry. */
#define FILL(i, v) (out[(i)] = (uint32_t)(v))

/* The array's capacity is not passed in, so the caller must provide room for all 25 words. */
unsigned devctl_c_layout(uint32_t *out) {
    unsigned n = 0;
    FILL(n++, sizeof(QxEvent));
    FILL(n++, offsetof(QxEvent, status));
    FILL(n++, offsetof(QxEvent, channelId));
    FILL(n++, offsetof(QxEvent, deviceId));
    FILL(n++, offsetof(QxEvent, eventCategory));
    FILL(n++, offsetof(QxEvent, eventId));
    FILL(n++, offsetof(QxEvent, parmHandle));
    FILL(n++, offsetof(QxEvent, eventData));
    FILL(n++, offsetof(QxEvent, hasResults));
    FILL(n++, offsetof(QxEvent, lineId));
    FILL(n++, sizeof(QxDeviceContext));
    FILL(n++, sizeof(QxDeviceObject));
    FILL(n++, sizeof(QxLineContext));
    FILL(n++, sizeof(QxLineObject));
    FILL(n++, sizeof(QxDeviceInfo));
    FILL(n++, offsetof(QxDeviceInfo, deviceId));
    FILL(n++, offsetof(QxDeviceInfo, deviceType));
    FILL(n++, sizeof(QxLineInfo));
    FILL(n++, offsetof(QxLineInfo, pLineCtx));
    FILL(n++, offsetof(QxLineInfo, termType));
    FILL(n++, sizeof(KWrapLineIdInfo));
    FILL(n++, sizeof(KWrapDevLineSummary));
    FILL(n++, sizeof(QxOptionLineStateType));
    FILL(n++, sizeof(QxOptionEventMaskType));
    FILL(n++, sizeof(QxLoopCondResults));
    return n;
}
