// QX_TEST_ID_ARB_1TONE on the Arno card: the line's foreign tone (the
// foreign AC sources at their frequency) between the sense points with the
// leads undriven, its level in dBm0 on the voice path (0 dBm0 is 0.7746 V
// RMS between the leads), answered with its frequency (hertz, u16 at byte
// 2 of the data) and its peak amplitude code (+3.17 dBm0 full scale, at
// byte 4) when its RMS code reaches the threshold code (i16 at byte 4 of
// the record); otherwise QX_TEST_STATUS_TIMEOUT after the step's full
// time (its first u16, in samples of 125 us).
#include <algorithm>
#include <cmath>

#include "../circuit.h"
#include "../steps/codes.h"
#include "arno_card.h"

namespace devsim {

namespace {

constexpr double kZeroDbm0Volts = 0.7746;

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const int16_t threshold = int16_t(Le16(call.args + 4));
    out->data.assign(8, 0);
    double peak = 0;
    if (HasForeignAc(m)) {
        const LeadDrive a, b;
        const OperatingPoint op = SolveDc(m, a, b);
        const Response r = ForeignAc(m, a, b, op);
        const double rms = std::abs(r.a.voltage - r.b.voltage) / std::sqrt(2.0);
        if (rms > 0)
            peak = std::min(32767.0, PeakCodeOfLevel(20.0 * std::log10(rms / kZeroDbm0Volts)));
    }
    const double rmsCode = peak / std::sqrt(2.0);
    if (peak <= 0 || rmsCode < threshold) {
        out->status = QX_TEST_STATUS_TIMEOUT;
        out->durationUs = uint64_t(Le16(call.args)) * 125;
        return;
    }
    out->status = QX_TEST_STATUS_SUCCESS;
    PutI16(out->data, 2, int16_t(uint16_t(std::lround(std::min(m.acFrequency, 65535.0)))));
    PutI16(out->data, 4, int16_t(std::lround(peak)));
    out->durationUs = SampledUs(0, Le16(call.args + 2));
}

}  // namespace

extern const StepModel kArnoArb1ToneStep = {QX_TEST_ID_ARB_1TONE, 8, Answer, nullptr};

}  // namespace devsim
