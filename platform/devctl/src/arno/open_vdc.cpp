// QX_TEST_ID_OPEN_VDC on the Arno card: the DC voltage of a lead that
// nothing drives, read through the card's voltage sense resistance to
// ground (dc_drive.h), whatever the line state and relays, in codes of the
// card's lead scales (tip k14, ring k15: foreign_ac.h);
// QX_TEST_STATUS_VOUT_OOR beyond the range. The card's voltage paths have
// no offset. A first byte of 1 reads the card's reference input instead,
// the paths' zero: 0 V. A Mosk line split onto the test bus reads the
// bus's lead (inward.cpp).
#include "../steps.h"
#include "../steps/codes.h"
#include "arno_card.h"
#include "dc_drive.h"
#include "foreign_ac.h"

namespace devsim {

namespace {

// The volts at the reference input.
double ReferenceVolts(const StepCall &) { return 0.0; }

void Answer(const StepCall &call, StepAnswer *out) {
    const uint16_t meas = Le16(call.args + 2), settle = Le16(call.args + 4);
    const bool ring = Le32(call.args + 8) == QX_TEST_RING;
    double volts = 0.0;
    if (call.args[0] == 1) {
        volts = ReferenceVolts(call);
    } else if (!ArnoTestBusVolts(call, ring, &volts)) {
        const ArnoOpenLeads leads = ArnoUndrivenLeads(call.model);
        volts = ring ? leads.vRing : leads.vTip;
    }
    bool sat = false;
    const int16_t code = ToCode(volts, ring ? ArnoLeadScales::kRing : ArnoLeadScales::kTip, &sat);
    out->status = sat ? QX_TEST_STATUS_VOUT_OOR : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    PutI16(out->data, 0, code);
    out->durationUs = SampledUs(settle, meas);
}

}  // namespace

extern const StepModel kArnoOpenVdcStep = {QX_TEST_ID_OPEN_VDC, 12, Answer, nullptr};

}  // namespace devsim
