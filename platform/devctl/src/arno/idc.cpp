// QX_TEST_ID_IDC on the Arno card: both leads at the drive's centre plus
// the record's common-mode drive code, and the A and B current codes of
// what they put out in result word 2: the sense paths' offsets when the
// relays have switched the line off (the card's own paths have none).
#include "../steps.h"
#include "../steps/codes.h"
#include "dc_drive.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const double v =
        ArnoDriveCentre(call.model) + ArnoCommonModeVolts(int16_t(Le16(call.args + 2)));
    const ArnoLeadCurrents c = ArnoDriveLine(call.model, call.settings, v, v);
    const uint32_t w = ArnoCurrentWord(call.settings, c.tip, c.ring);
    out->data.assign(8, 0);
    for (int i = 0; i < 4; ++i) out->data[size_t(i)] = uint8_t(w >> (8 * i));
    out->status = QX_TEST_STATUS_SUCCESS;
    out->durationUs = SampledUs(Le16(call.args + 6), Le16(call.args + 4));
}

}  // namespace

extern const StepModel kArnoIdcStep = {QX_TEST_ID_IDC, 8, Answer, nullptr};

}  // namespace devsim
