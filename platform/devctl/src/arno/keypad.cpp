// QX_TEST_ID_KEYPAD on the Arno card: the device's digit analyser as on
// the common card (the record's first byte the mode, its u16 at 4 the
// window and at 10 the transform size sit where the common card reads
// them), with the card's 36-byte record. Its answer reaches byte 38 of the
// result data: a loop the detector sees open at the start is a pulse
// result with the disconnect flag (byte 38).
#include "../steps.h"
#include "arno_card.h"

namespace devsim {

extern const StepModel kKeypadStep;

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    kKeypadStep.answer(call, out);
    if (out->status == QX_TEST_STATUS_LINE_NOT_READY) out->data[0] = QX_KT_PULSE;
}

}  // namespace

extern const StepModel kArnoKeypadStep = {QX_TEST_ID_KEYPAD, 36, Answer, nullptr};

}  // namespace devsim
