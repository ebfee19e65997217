// QX_TEST_ID_ARB_1TONE: the frequency of the tone in the first freqSamples
// samples of the device's test buffer (the last raw capture, 8000 samples
// per second), from the times of its rising zero crossings (interpolated
// between samples), as i16 hertz at byte 2 of the data;
// QX_TEST_STATUS_TIMEOUT when the samples hold no two crossings.
#include "../steps.h"
#include "codes.h"

#include <cmath>

namespace devsim {

namespace {

constexpr double kSampleRate = 8000.0;

void Answer(const StepCall &call, StepAnswer *out) {
    const std::vector<int16_t> &buf = call.memory.testBuffer;
    size_t n = Le16(call.args + 2);
    if (n > buf.size()) {
        n = buf.size();
    }
    double first = -1, last = -1;
    unsigned crossings = 0;
    for (size_t i = 1; i < n; ++i) {
        if (buf[i - 1] < 0 && buf[i] >= 0) {
            const double t = double(i - 1) + double(-buf[i - 1]) / double(buf[i] - buf[i - 1]);
            if (crossings++ == 0) {
                first = t;
            }
            last = t;
        }
    }
    out->data.assign(8, 0);
    out->durationUs = 20000;
    if (crossings < 2) {
        out->status = QX_TEST_STATUS_TIMEOUT;
        return;
    }
    const double hz = (crossings - 1) * kSampleRate / (last - first);
    out->status = QX_TEST_STATUS_SUCCESS;
    PutI16(out->data, 2, int16_t(std::nearbyint(hz > 32767.0 ? 32767.0 : hz)));
}

}  // namespace

extern const StepModel kArb1ToneStep = {QX_TEST_ID_ARB_1TONE, 8, Answer, nullptr};

}  // namespace devsim
