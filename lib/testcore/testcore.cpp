// The shared pieces that are not inline.
#include "testcore/testcore.h"

#include <unistd.h>

#include <cmath>

namespace testcore {

int16_t RoundToInt16(float x) {
    if (std::isnan(x)) return 0;
    const float shifted = x < 0.0f ? x - 0.5f : x + 0.5f;
    if (shifted <= -32768.0f) return -32768;
    if (shifted >= 32767.0f) return 32767;
    return static_cast<int16_t>(shifted);
}

uint16_t RoundToUint16(float x) {
    if (std::isnan(x)) return 0;
    const float shifted = x + 0.5f;
    if (shifted >= 65535.0f) return 65535;
    if (shifted < 1.0f) return 0;  // truncates to 0 or below
    return static_cast<uint16_t>(shifted);
}

float DbmToLinearLevel(float dBm0) {
    const float d = static_cast<float>(static_cast<double>(dBm0) - kFullScaleDbm0);
    if (d > 0.0f) return 32768.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(d) / 20.0) * 32768.0);
}

float LinearLevelToDbm(float level) {
    const float y = level * 0x1p-15f;
    if (y == 0.0f) return kNoSignalDbm0;
    return static_cast<float>(20.0 * std::log10(static_cast<double>(y)) + kFullScaleDbm0);
}

int PauseTicks(uint32_t ticks) { return usleep(static_cast<useconds_t>(ticks * 125u)); }

bool EventIsFromLine(QxLineContext *line, const QxEvent &ev) {
    // An ID a query could not read is not compared: taking its zero for the
    // line's would drop the line's own events, and a test would wait for a
    // completion it was handed.
    QxLineInfo lineInfo{};
    lineInfo.pLineCtx = line;
    const bool channelKnown = QxGetLineInfo(&lineInfo) == QX_STATUS_SUCCESS;
    QxDeviceInfo devInfo{};
    devInfo.pLineCtx = line;
    const bool deviceKnown = QxGetDeviceInfo(&devInfo) == QX_STATUS_SUCCESS;
    return (!channelKnown || ev.channelId == lineInfo.channelId) &&
           (!deviceKnown || ev.deviceId == devInfo.deviceId);
}

}  // namespace testcore
