// QX_TEST_ID_3ELE_RES on the Arno card: the leads driven in three
// conditions about the drive's centre, with the common-mode level L and
// the differential level D of the record: tip at the centre plus L and
// ring at the centre plus L less 2 D; both leads at the centre less L;
// both at the centre plus L. Result words 2 to 4 hold each condition's A
// and B current codes, the low half of word 5 the tip-ring voltage code
// of the first (153 V full scale). The first byte does not switch the
// line: a reference measurement reads the card's own paths (no current)
// because the relays have cut the line off for it.
#include "../steps.h"
#include "../steps/codes.h"
#include "arno_card.h"
#include "dc_drive.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const double centre = ArnoDriveCentre(call.model);
    const double level = ArnoCommonModeVolts(int16_t(Le16(call.args + 2)));
    const double diff = ArnoDifferentialVolts(int16_t(Le16(call.args + 4)));
    const double drive[3][2] = {{centre + level, centre + level - 2.0 * diff},
                                {centre - level, centre - level},
                                {centre + level, centre + level}};
    const devstub::LineSettings &s = call.settings;
    out->data.assign(16, 0);
    for (int k = 0; k < 3; ++k) {
        const ArnoLeadCurrents c = ArnoDriveLine(call.model, s, drive[k][0], drive[k][1]);
        const uint32_t w = ArnoCurrentWord(s, c.tip, c.ring);
        for (int i = 0; i < 4; ++i) out->data[size_t(4 * k + i)] = uint8_t(w >> (8 * i));
        if (k == 0) PutI16(out->data, 12, ArnoCode(c.vTip - c.vRing, ArnoScales::kVLoop));
    }
    out->status = QX_TEST_STATUS_SUCCESS;
    out->durationUs = 3 * SampledUs(Le16(call.args + 8), Le16(call.args + 6));
}

}  // namespace

extern const StepModel kArnoThreeEleResStep = {QX_TEST_ID_3ELE_RES, 10, Answer, nullptr};

}  // namespace devsim
