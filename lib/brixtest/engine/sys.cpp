// Services on line contexts, independent of a running test.
#include "linetest/brix_engine.h"
#include "testcore/testcore.h"

namespace {

// The device ID and channel of a line; false when a query fails.
bool Identify(QxLineContext *line, uint16_t *deviceId, uint8_t *channel, uint32_t *termType) {
    QxDeviceInfo dev{};
    dev.pLineCtx = line;
    QxLineInfo info{};
    info.pLineCtx = line;
    if (QxGetDeviceInfo(&dev) != QX_STATUS_SUCCESS) return false;
    if (QxGetLineInfo(&info) != QX_STATUS_SUCCESS) return false;
    *deviceId = dev.deviceId;
    *channel = info.channelId;
    *termType = info.termType;
    return true;
}

}  // namespace

extern "C" {

int QxtlSysWait(uint32_t ticks) { return testcore::PauseTicks(ticks); }

bool QxtlSysIsItSamePhysicalLine(QxLineContext *pLineA, QxLineContext *pLineB) {
    uint16_t devA = 0, devB = 0;
    uint8_t chA = 0, chB = 0;
    uint32_t termA = 0, termB = 0;
    // A line that cannot be told apart is taken for the same one.
    if (!Identify(pLineA, &devA, &chA, &termA) || !Identify(pLineB, &devB, &chB, &termB))
        return true;
    return devA == devB && chA == chB;
}

bool QxtlSysLineHasTestBusAccess(QxLineContext *pLineCtx) {
    QxLineInfo info{};
    info.pLineCtx = pLineCtx;
    if (QxGetLineInfo(&info) != QX_STATUS_SUCCESS) return false;
    switch (info.termType) {
        case QX_TERM_FXS_MOSK:
        case QX_TERM_FXS_TI:
        case QX_TERM_FXS_RR_TI:
        case QX_TERM_TOVO_RELAY_CAL_CT:
        case QX_TERM_TOVO_RELAY_CAL_SPLIT:
        case QX_TERM_TOVO_RELAY_CAL_BRIDGED:
            return true;
        default:
            return false;
    }
}

bool QxtlSysSetTestBusState(QxLineContext *pLineCtx, uint32_t state) {
    uint32_t relays;
    if (state == 0)
        relays = QX_RELAY_NORMAL;
    else if (state == 3)
        relays = QX_RELAY_TEST;
    else
        return false;
    return QxSetRelayState(pLineCtx, relays) == QX_STATUS_SUCCESS;
}

}  // extern "C"
