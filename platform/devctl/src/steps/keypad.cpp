// QX_TEST_ID_KEYPAD: the device listens on the off-hook line for one digit
// the subscriber keys (DTMF, pulse or either, by the record's first word)
// for the record's window (its u16 at 4, in samples at 8 kHz), and reports
// the first it hears: a DTMF key with its row and column tones and their
// peak levels and the size of its transform (the record's u16 at 10), or a
// pulse digit with its breaks in percent and its rate in tenths of a pulse
// per second; no digit in the window is a time-out, a loop open at the
// start a line not ready with the disconnect flag.
#include <cmath>

#include "../line_circuit.h"
#include "../steps.h"
#include "codes.h"

namespace devsim {

namespace {

constexpr uint64_t kSampleUs = 125;
constexpr uint64_t kReportUs = 100000;  // the detector's wait once a digit is over

// The DTMF rows and columns by digit code (1 to 9, 10 for 0, 11 *, 12 #,
// 13 to 15 A to C, 0 D).
constexpr uint16_t kRow[16] = {941, 697, 697, 697, 770, 770, 770, 852,
                               852, 852, 941, 941, 941, 697, 770, 852};
constexpr uint16_t kColumn[16] = {1633, 1209, 1336, 1477, 1209, 1336, 1477, 1209,
                                  1336, 1477, 1336, 1209, 1477, 1633, 1633, 1633};

void Answer(const StepCall &call, StepAnswer *out) {
    const uint32_t mode = call.args[0];
    const uint64_t windowUs = Le16(call.args + 4) * kSampleUs;
    out->data.assign(32, 0);
    if (!LoopClosed(call.model, call.settings)) {
        out->status = QX_TEST_STATUS_LINE_NOT_READY;
        out->data[30] = 1;
        out->durationUs = 20000;
        return;
    }
    const KeyedDigit *heard = nullptr;
    if (call.keyed != nullptr) {
        for (const KeyedDigit &k : *call.keyed) {
            if (k.atUs < call.nowUs || k.atUs > call.nowUs + windowUs) continue;
            if (k.pulse ? mode == QX_KEY_TEST_DTMF : mode == QX_KEY_TEST_PULSE) continue;
            heard = &k;
            break;
        }
    }
    if (heard == nullptr) {
        out->status = QX_TEST_STATUS_TIMEOUT;
        out->durationUs = windowUs;
        return;
    }
    const KeyedDigit &k = *heard;
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data[4] = k.code;
    uint64_t lastsUs = 0;
    if (k.pulse) {
        out->data[0] = QX_KT_PULSE;
        PutU16(out->data, 18, k.breakPct);
        PutU16(out->data, 20, k.breakPct);
        PutU16(out->data, 22, k.breakPct);
        PutU16(out->data, 24, k.pps * 10.0);
        lastsUs = uint64_t(std::lround(k.code * 1e6 / k.pps));
    } else {
        out->data[0] = QX_KT_DTMF_MES;
        const uint16_t peak = uint16_t(std::lround(std::fmin(PeakCodeOfLevel(k.level), 65535.0)));
        PutU16(out->data, 8, kColumn[k.code]);
        PutU16(out->data, 10, peak);
        PutU16(out->data, 12, kRow[k.code]);
        PutU16(out->data, 14, peak);
        PutU16(out->data, 16, Le16(call.args + 10));
        lastsUs = 40000;  // the tone's least length the detector needs
    }
    out->durationUs = (k.atUs - call.nowUs) + lastsUs + kReportUs;
}

}  // namespace

extern const StepModel kKeypadStep = {QX_TEST_ID_KEYPAD, 33, Answer, nullptr};

}  // namespace devsim
