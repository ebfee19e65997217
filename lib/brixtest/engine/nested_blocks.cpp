// The leaf blocks that nearly every test runs nested: SetEvMasks (the line's
// event mask, stored as the mask to put back, with the events the tests need
// let through) and ReadBatt (the battery and DC-feed registers into the
// heap's register snapshot). Both run on the context's state word.
#include "linetest/brix_blocks.h"
#include "test_frame.h"

using namespace brix;

namespace {

enum : uint32_t {
    kEvMasksStart = 0,
    kEvMasksGotMask = 1,
    kEvMasksDone = 2,
};

enum : uint32_t {
    kBattStart = 0,
    kBattGotOverride = 1,
    kBattGotHBatAdj = 2,
    kBattGotDcParams = 3,
    kBattDone = 4,
};

// Where the answers' words go in regSnapshot.
constexpr unsigned kSnapOverride = 0;  // 4 words: battery override
constexpr unsigned kSnapDcParams = 4;  // 6 words: DC parameters
constexpr unsigned kSnapHBatAdj = 10;  // 1 word
constexpr unsigned kSnapWords = 12;
// A mailbox read's answer starts with three words of its own; the
// message's data follows.
constexpr unsigned kMailboxDataWord = 3;

void CopyAnswerWords(BrixTestHeap *heap, unsigned to, const TestEventArg *arg, unsigned from,
                     unsigned count) {
    for (unsigned i = 0; i < count; ++i) heap->regSnapshot[to + i] = ResultWordBE(arg, from + i);
}

}  // namespace

extern "C" {

QxtlStatusType QxtlSetEvMasksVariableInit(BrixTestContext *pCtx) {
    pCtx->state = kEvMasksStart;
    pCtx->pHeap->thermalFaultDelivery = 0;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlSetEvMasksHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    if (IsThermalFaultEvent(pArg)) return QXTL_STATUS_RUNNING;
    for (;;) {
        switch (pCtx->state) {
            case kEvMasksStart:
                // The dispatch stores the answer as the mask to put back, unless
                // this test has stored one already.
                pCtx->state = kEvMasksGotMask;
                return GetEventMaskWrapper(pCtx, 1);
            case kEvMasksGotMask: {
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION) ||
                    AnswerData(pArg) == nullptr)
                    return QXTL_STATUS_RUNNING;
                const QxtlStatusType s = QxEventEnableWrapper(pCtx, pArg);
                if (s != QXTL_STATUS_RUNNING) return s;
                pCtx->state = kEvMasksDone;
                continue;
            }
            case kEvMasksDone:
                pCtx->pHeap->thermalFaultDelivery = 1;
                return QXTL_NESTED_TEST_DONE;
            default:
                return OutsideTheTable(pCtx->state);
        }
    }
}

QxtlStatusType QxtlReadBattVariableInit(BrixTestContext *pCtx) {
    pCtx->state = kBattStart;
    pCtx->pHeap->thermalFaultDelivery = 0;
    return QXTL_STATUS_RUNNING;
}

// Each read's answer is the next event that reaches the block: the dispatch
// lets through only the answer the read's wrapper made the expected one.
QxtlStatusType QxtlReadBattHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    if (IsThermalFaultEvent(pArg)) return QXTL_STATUS_RUNNING;
    BrixTestHeap *heap = pCtx->pHeap;
    for (;;) {
        switch (pCtx->state) {
            case kBattStart:
                pCtx->state = kBattGotOverride;
                return ReadBattOverrideWrapper(pCtx);
            case kBattGotOverride:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                CopyAnswerWords(heap, kSnapOverride, pArg, kMailboxDataWord, 4);
                pCtx->state = kBattGotHBatAdj;
                return ReadHBatAdjWrapper(pCtx);
            case kBattGotHBatAdj:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                CopyAnswerWords(heap, kSnapHBatAdj, pArg, 0, 1);
                pCtx->state = kBattGotDcParams;
                return ReadDCParamsWrapper(pCtx);
            case kBattGotDcParams:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                CopyAnswerWords(heap, kSnapDcParams, pArg, kMailboxDataWord, 6);
                heap->regSnapshotSum = SavedPelkCalcCRC(heap->regSnapshot, kSnapWords);
                pCtx->state = kBattDone;
                continue;
            case kBattDone:
                heap->thermalFaultDelivery = 1;
                return QXTL_NESTED_TEST_DONE;
            default:
                return OutsideTheTable(pCtx->state);
        }
    }
}

}  // extern "C"
