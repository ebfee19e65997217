// The Arno engine's handling of device answers: a small test (it takes the
// test-out bus, switches the relay, prepares the line, disconnects it,
// lowers the sense gain, measures, puts the gain, the relay and the bus back
// and concludes) runs on the scripted device with the facts of a row of its
// own table, while the input plays the caller's event loop: per event it
// lets the answer pass, hands it twice, slips in an event no request asked
// for (another line's completion or digit), takes its result data away,
// aborts, or (on a device that need not tell the truth) changes its step
// or status word or drops it. A run still waiting is aborted and fed the
// device's own answers to its end.
//
// Checked: every status is one the library returns (0 to 11); on a device
// whose answers are truthful, the run ends, and every setting the test made
// is given back after an error or an abort (after DONE the line state the
// test leaves by design stays), the buses are free and the ledger is empty.
//
// Input: a row byte, a settings byte (bit 0: the answers may lie), then one
// operation byte per event.
#include <cstring>
#include <vector>

#include "devctl_stub.h"
#include "engine.h"
#include "fuzz_support.h"
#include "reg_write_recorder.h"
#include "small_test.h"

namespace {

constexpr uint16_t kExt = 9, kOther = 10, kHandle = 0xB3C1;
constexpr unsigned kMaxEvents = 64;

struct Run {
    devstub::OpenedLine line, other;
    ArnoTopology topo{{5022.8125f, 3010, 75000, 6040, 150000, 200000, 200000, 1.5e-8f, 1.5e-8f}};
    ArnoTestResults results{};
    ArnoTestHeap heap{};
    ArnoTestContext ctx{};
    uint8_t input[64] = {};
    QxEvent ev{};
    uint8_t data[QX_MAX_RESULT_BYTES] = {};
};

void Check(QxtlStatusType s) { FUZZ_REQUIRE(s <= QXTL_STATUS_TEST_NOT_SUPPORTED); }

bool Running(QxtlStatusType s) {
    return s == QXTL_STATUS_RUNNING || s == QXTL_STATUS_RESULTS_AVAILABLE;
}

// Hands a made-up event of the other line.
QxtlStatusType Slip(Run &r, uint32_t category, uint16_t id, std::vector<uint8_t> results) {
    QxEvent ev = r.ev;
    ev.channelId = static_cast<uint8_t>(ev.channelId + 1);
    ev.eventCategory = category;
    ev.eventId = id;
    ev.parmHandle = static_cast<uint16_t>(kHandle + 1);
    results.resize(QX_MAX_RESULT_BYTES);
    TestEventArg arg{&ev, results.data()};
    return QxtlEventHandler(&r.ctx, &arg);
}

}  // namespace

namespace arno {

namespace {

constexpr ConcludeRule kStrict{StatusBit(0), StatusBit(0), Refusal::kSendAgainOnce};
constexpr TestFacts kFacts[4] = {
    TestFacts{},
    TestFacts{}.Concludes(kStrict),
    TestFacts{}.KeepsOnDone(kRelay),
    TestFacts{}.Takes({QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG},
                      {QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG}),
};

constexpr TestRow R(unsigned id) {
    return {arnotest_tests::SmallTestInit, arnotest_tests::SmallTestHandler, kFacts[id % 4]};
}

}  // namespace

const TestRow ArnoTestTable[QXTL_ARNO_TEST_COUNT] = {
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),
    R(10), R(11), R(12), R(13), R(14), R(15), R(16), R(17), R(18), R(19),
    R(20), R(21), R(22), R(23), R(24), R(25), R(26), R(27), R(28), R(29),
};

}  // namespace arno

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t size) {
    if (size < 2) return 0;
    const uint32_t row = in[0] % QXTL_ARNO_TEST_COUNT;
    const bool mayLie = (in[1] & 1) != 0;
    devstub::Reset(devstub::Mode::Scripted);
    arnotest_tests::ResetRegWrites();
    Run r;
    FUZZ_REQUIRE(devstub::Open(kExt, r.line) && devstub::Open(kOther, r.other));
    const devstub::LineSettings found = devstub::Settings(kExt);

    QxtlStatusType s = QxtlRunTest(&r.line.line, row, kHandle, &r.topo, r.input, nullptr,
                                   &r.results, &r.heap, &r.ctx);
    Check(s);
    size_t at = 2;
    unsigned events = 0;
    while (Running(s) && events < kMaxEvents && at < size &&
           KWrapGetEventBlocking(0, 1000000, &r.ev, 1, r.line.devs)) {
        ++events;
        TestEventArg arg{&r.ev, nullptr};
        if (r.ev.hasResults) {
            QxGetResults(&r.ev, r.data);
            arg.pResultData = r.data;
        }
        const uint8_t op = in[at++];
        const uint8_t value = at < size ? in[at] : 0;
        switch (op % 12) {
            case 4:  // the same event twice
                Check(s = QxtlEventHandler(&r.ctx, &arg));
                if (!Running(s)) break;
                Check(s = QxtlEventHandler(&r.ctx, &arg));
                continue;
            case 5:  // another line's conclude completes first
                Check(Slip(r, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, {1, 0, 0, 0, 0, 0, 0, 0}));
                break;
            case 6:  // the subscriber dials on another line
                Check(Slip(r, QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG, {}));
                break;
            case 7:
                Check(s = QxtlAbortTest(&r.ctx));
                if (!Running(s)) continue;
                break;
            case 8:
                if (mayLie && arg.pResultData != nullptr) r.data[4] = value;
                break;
            case 9:
                if (mayLie && arg.pResultData != nullptr) r.data[0] = value;
                break;
            case 10:
                arg.pResultData = nullptr;
                break;
            case 11:
                if (mayLie) continue;  // dropped
                break;
            default:
                break;
        }
        Check(s = QxtlEventHandler(&r.ctx, &arg));
    }
    if (Running(s)) {
        Check(s = QxtlAbortTest(&r.ctx));
        for (unsigned i = 0; Running(s) && i < kMaxEvents &&
                             KWrapGetEventBlocking(0, 1000000, &r.ev, 1, r.line.devs);
             ++i) {
            TestEventArg arg{&r.ev, nullptr};
            if (r.ev.hasResults) {
                QxGetResults(&r.ev, r.data);
                arg.pResultData = r.data;
            }
            Check(s = QxtlEventHandler(&r.ctx, &arg));
        }
    }
    if (!mayLie) {
        FUZZ_REQUIRE(!Running(s));
        devstub::LineSettings now = devstub::Settings(kExt);
        if (s == QXTL_STATUS_DONE) {
            now.lineState = found.lineState;  // the test leaves the line disconnected
        } else {
            FUZZ_REQUIRE(arno::HeldEntries(r.heap.ledger) == 0);
        }
        if (now != found) {
            fprintf(stderr, "status %u, left: %s\n", s, devstub::Describe(found, now).c_str());
            FUZZ_REQUIRE(now == found);
        }
    }
    // The process's buses are free for the next run.
    while (QxtlSysReleaseTestOutBus() != 0) {}
    while (QxtlSysReleaseTestInBus() != 0) {}
    sharedRingingGeneratorDisconnectRelayFree = 1;
    return 0;
}
