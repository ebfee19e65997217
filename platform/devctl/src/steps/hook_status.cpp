// QX_TEST_ID_HOOK_STATUS: the hook detector's verdict on the loop in the
// line state and with the relays as they are, in the byte after the step
// and status words (1 off hook). It takes no argument record.
#include "../line_circuit.h"
#include "../steps.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    out->data[0] = LoopClosed(call.model, call.settings) ? 1 : 0;
    out->durationUs = 20000;
}

}  // namespace

extern const StepModel kHookStatusStep = {QX_TEST_ID_HOOK_STATUS, 0, Answer, nullptr};

}  // namespace devsim
