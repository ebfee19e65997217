// The board's shared test-in, test-out and ringing buses, the test-bus and
// ringing-bus relays in board register 0x18, the relay state that puts
// another line on the test bus, two questions about lines, and the pause.
// The bus flags are the library's only state that outlives a call: plain
// bytes of the process, which only keep two tests of one process from
// taking the same bus.
#include "engine.h"

namespace {

uint8_t testInBusTaken = 0;
uint8_t testOutBusTaken = 0;

uint8_t Take(uint8_t *flag) {
    if (*flag != 0) return 0;
    *flag = 1;
    return 1;
}

uint8_t Give(uint8_t *flag) {
    if (*flag == 0) return 0;
    *flag = 0;
    return 1;
}

// The relay state that the test-bus state 0 to 3 of another line stands for.
constexpr uint32_t kTestBusRelayStates[4] = {QX_RELAY_NORMAL, QX_RELAY_TESTOUT,
                                             QX_RELAY_BRIDGED_TEST, QX_RELAY_SPLIT_TEST};

}  // namespace

extern "C" {

uint8_t sharedRingingGeneratorDisconnectRelayFree = 1;

const uint16_t qxtlRelay2IoMap[8] = {0x3800, 0x3820, 0x3810, 0x3830,
                                     0x3808, 0x3828, 0x3818, 0x3838};

uint8_t QxtlSysCaptureTestInBus(void) { return Take(&testInBusTaken); }
uint8_t QxtlSysReleaseTestInBus(void) { return Give(&testInBusTaken); }
uint8_t QxtlSysCaptureTestOutBus(void) { return Take(&testOutBusTaken); }
uint8_t QxtlSysReleaseTestOutBus(void) { return Give(&testOutBusTaken); }

// The ringing bus's answer is its flag's: the register write's result is
// not looked at.
uint8_t QxtlSysCaptureRingingBus(void) {
    if (sharedRingingGeneratorDisconnectRelayFree == 0) return 0;
    QormSysCaptureRingingBus();
    sharedRingingGeneratorDisconnectRelayFree = 0;
    return 1;
}

uint8_t QxtlSysReleaseRingingBus(void) {
    if (sharedRingingGeneratorDisconnectRelayFree != 0) return 0;
    QormSysReleaseRingingBus();
    sharedRingingGeneratorDisconnectRelayFree = 1;
    return 1;
}

int32_t QormSysCaptureRingingBus(void) {
    return TelecomLibRegWrite(ARNO_BUS_RELAY_REGISTER, ARNO_RINGING_BUS_MASK,
                              ARNO_RINGING_BUS_TAKEN);
}

int32_t QormSysReleaseRingingBus(void) {
    return TelecomLibRegWrite(ARNO_BUS_RELAY_REGISTER, ARNO_RINGING_BUS_MASK,
                              ARNO_RINGING_BUS_FREE);
}

// Patterns 0 to 7 only (the callers pass no other); one outside the table
// writes nothing and fails.
int32_t QxtlSysSetTestBusRelay(uint32_t pattern) {
    if (pattern >= 8) return -1;
    return TelecomLibRegWrite(ARNO_BUS_RELAY_REGISTER, ARNO_TEST_BUS_RELAY_MASK,
                              qxtlRelay2IoMap[pattern]);
}

uint8_t QxtlSysSetTestBusState(QxLineContext *line, uint32_t state) {
    if (state > 3) return 0;
    return QxSetRelayState(line, kTestBusRelayStates[state]) == QX_STATUS_SUCCESS ? 1 : 0;
}

uint8_t QxtlSysIsItSamePhysicalLine(QxLineContext *lineA, QxLineContext *lineB) {
    QxDeviceInfo devA{}, devB{};
    devA.pLineCtx = lineA;
    devB.pLineCtx = lineB;
    // A line that cannot be told apart is taken for the same one.
    if (QxGetDeviceInfo(&devA) != QX_STATUS_SUCCESS) return 1;
    if (QxGetDeviceInfo(&devB) != QX_STATUS_SUCCESS) return 1;
    if (devA.deviceId != devB.deviceId) return 0;
    QxLineInfo infoA{}, infoB{};
    infoA.pLineCtx = lineA;
    infoB.pLineCtx = lineB;
    if (QxGetLineInfo(&infoA) != QX_STATUS_SUCCESS) return 1;
    if (QxGetLineInfo(&infoB) != QX_STATUS_SUCCESS) return 1;
    return infoA.channelId == infoB.channelId ? 1 : 0;
}

uint8_t QxtlSysLineHasTestBusAccess(QxLineContext *line) {
    QxLineInfo info{};
    info.pLineCtx = line;
    if (QxGetLineInfo(&info) != QX_STATUS_SUCCESS) return 0;
    return info.termType == QX_TERM_FXS_MOSK ? 1 : 0;
}

int QxtlSysWait(uint32_t ticks) { return testcore::PauseTicks(ticks); }

}  // extern "C"
