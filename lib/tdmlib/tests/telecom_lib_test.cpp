// The library's requests against the stand-in telecom driver: what each call
// sends, what it makes of the answer, and its failures.
#include "tdmlib.h"

#include <devctl/telecom.h>

#include "operations.h"
#include "telecom_stub.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Drives the library against a stub driver and checks three things: the result of a call, the
// registers it leaves behind and the log of requests it sent. A test first sets registers, answers
// or refusals in the stub, then makes the call, then looks at the log. Because the library's
// descriptor outlives each test, the fixture resets only the stub's state. Tests that loop over
// cases reset it again in the loop where they count requests, as the log would otherwise keep
// growing.
class TdmTest : public ::testing::Test {
  protected:
    // The library keeps its descriptor for the process: a fresh driver
    // state for every test, with that descriptor still open.
    void SetUp() override { telestub::ResetState(); }
    void TearDown() override { telestub::ResetState(); }

    // The register requests received, in order.
    static std::vector<TelecomRegAccess> RegisterRequests() {
        std::vector<TelecomRegAccess> out;
        for (const auto &r : telestub::RequestLog()) {
            // The size is checked before the copy, so memcpy cannot read past a shorter logged
            // argument.
            if (r.request == TELECOM_IOC_REG_ACCESS && r.arg.size() == sizeof(TelecomRegAccess)) {
                TelecomRegAccess a;
                std::memcpy(&a, r.arg.data(), sizeof a);
                out.push_back(a);
            }
        }
        return out;
    }
};

TEST_F(TdmTest, RegisterWriteReadsThenWritesTheUnmaskedValue) {
    struct Case {
        // The register before the call, the two arguments, and the register expected after it.
        uint32_t old, mask, value, written;
    };
    const Case cases[] = {
        {0xA5, 0x0F, 0x03, 0xA3},
        {0xA5, 0x0F, 0x30, 0xB0},  // the value's bit outside the mask is set too
        {0xFFFFFFFF, 0xFFFF0000, 0x12340000, 0x1234FFFF},
        {0x12345678, 0, 0x80000000, 0x92345678},
        {0x12345678, 0xFFFFFFFF, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.old << " " << c.mask << " " << c.value);
        // Empties the log, so the count of two below is for this case alone.
        telestub::ResetState();
        telestub::SetRegister(0x18, c.old);
        EXPECT_EQ(TelecomLibRegWrite(0x18, c.mask, c.value), 0);
        EXPECT_EQ(telestub::Register(0x18), c.written);
        const auto sent = RegisterRequests();
        ASSERT_EQ(sent.size(), 2u);
        // Operation 0 is the read and 1 the write. The order matters, since the merged value can
        // be worked out only from what the read returned.
        EXPECT_EQ(sent[0].operation, 0u);
        EXPECT_EQ(sent[0].offset, 0x18u);
        EXPECT_EQ(sent[1].operation, 1u);
        EXPECT_EQ(sent[1].offset, 0x18u);
        EXPECT_EQ(sent[1].value, c.written);
    }
    uint32_t value = 0;
    telestub::SetRegister(0x1C, 0xCAFEF00D);
    EXPECT_EQ(TelecomLibRegRead(0x1C, &value), 0);
    EXPECT_EQ(value, 0xCAFEF00Du);
}

TEST_F(TdmTest, AFailedReadOrWriteLeavesTheRegisterAsItWas) {
    // Refused after `after` register requests: the read, then the write.
    for (unsigned after : {0u, 1u}) {
        SCOPED_TRACE(after);
        telestub::ResetState();
        telestub::SetRegister(0x18, 0xA5);
        // With 0 the read is refused and no write follows; with 1 the read succeeds and the write
        // is refused. The request count of after + 1 below tells the two apart.
        telestub::FailRequests(TELECOM_IOC_REG_ACCESS, after, EIO);
        CaptureStderr();
        EXPECT_EQ(TelecomLibRegWrite(0x18, 0xFF, 0x5A), -1);
        EXPECT_EQ(GetCapturedStderr(), "");  // a refusal prints nothing
        EXPECT_EQ(telestub::Register(0x18), 0xA5u);
        EXPECT_EQ(RegisterRequests().size(), after + 1);  // nothing retried
    }
    uint32_t value = 0x1234;
    // The refusal set in the last round is still in force, so this read fails too and must not
    // touch the caller's variable.
    EXPECT_EQ(TelecomLibRegRead(0x18, &value), -1);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(TelecomLibRegRead(0x18, nullptr), -1);
}

// A byte field's accessor called with a value of the width's type.
template <int (*Access)(uint32_t, const uint8_t *)>
int ByteField(uint32_t reg, const int32_t *value) {
    // A null pointer has to reach the accessor as null, because that is what selects reading. The
    // accessor is a template argument, so each instance is a plain function that fits the table's
    // pointer type beside TelecomLibFsWidth.
    if (value == nullptr) return Access(reg, nullptr);
    const uint8_t byte = static_cast<uint8_t>(*value);
    return Access(reg, &byte);
}

TEST_F(TdmTest, HighwayFieldsSetTheirGroupsEnableBit) {
    struct Case {
        const char *what;
        int (*access)(uint32_t reg, const int32_t *value);
        int32_t value;
        uint32_t cleared;  // the field and the group bit
        uint32_t set;      // what the write puts there
        int readBack;
    };
    const Case cases[] = {
        {"frame sync width", TelecomLibFsWidth, 0x55, 0x100007FF, 0x10000055, 0x55},
        {"frame sync width masked", TelecomLibFsWidth, 0x1FFF, 0x100007FF, 0x100007FF, 0x7FF},
        {"negative frame sync width", TelecomLibFsWidth, -1, 0x100007FF, 0x100007FF, 0x7FF},
        {"frame sync invert", ByteField<TelecomLibFsInvert>, 1, 0x10000800, 0x10000800, 1},
        {"frame sync delay", ByteField<TelecomLibFsDelay>, 2, 0x10003000, 0x10002000, 2},
        {"transmit edge", ByteField<TelecomLibTxEdge>, 1, 0x20010000, 0x20010000, 1},
        {"transmit slot", ByteField<TelecomLibTxSlot>, 5, 0x200E0000, 0x200A0000, 5},
        {"receive edge", ByteField<TelecomLibRxEdge>, 1, 0x40100000, 0x40100000, 1},
        {"receive slot", ByteField<TelecomLibRxSlot>, 7, 0x40E00000, 0x40E00000, 7},
        {"PCM clock control", ByteField<TelecomLibPcmClkCtrl>, 1, 0x88000000, 0x88000000, 1},
        // Only the width is fitted to its field: a transmit slot of 9 also
        // sets the receive edge bit.
        {"transmit slot too wide", ByteField<TelecomLibTxSlot>, 9, 0x200E0000, 0x20120000, 1},
        {"frame sync delay too wide", ByteField<TelecomLibFsDelay>, 5, 0x10003000, 0x10005000, 1},
    };
    // The accessors take the register from the caller and do not tie a field to one register, so
    // every field is tried in all four.
    for (uint32_t reg : {0x2Cu, 0x30u, 0x34u, 0x38u}) {
        // All zeros shows which bits a write sets, all ones which it clears, and the mixed pattern
        // that the rest is kept.
        for (uint32_t old : {0u, 0xFFFFFFFFu, 0x0F0F0F0Fu}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.what << ", register 0x" << std::hex << reg << " = 0x" << old);
                telestub::ResetState();
                telestub::SetRegister(reg, old);
                EXPECT_EQ(c.access(reg, &c.value), 0);
                // For transmit slot 5 over 0xFFFFFFFF: clearing 0x200E0000 leaves 0xDFF1FFFF, and
                // setting 0x200A0000 gives 0xFFFBFFFF.
                const uint32_t want = (old & ~c.cleared) | c.set;
                EXPECT_EQ(telestub::Register(reg), want);
                if (old == 0) {
                    // The group bit must not show in the value read back: 0x200A0000 masked with
                    // 0x000E0000 is 0x000A0000, and shifted down by 17 that is 5.
                    EXPECT_EQ(c.access(reg, nullptr), c.readBack);
                }
            }
        }
    }
    // Refuses from the first request on, so a read fails at once and a write fails at the read it
    // starts with.
    telestub::FailRequests(TELECOM_IOC_REG_ACCESS, 0, EIO);
    for (const Case &c : cases) {
        EXPECT_EQ(c.access(0x30, nullptr), -1) << c.what;
        EXPECT_EQ(c.access(0x30, &c.value), -1) << c.what;
    }
}

TEST_F(TdmTest, PatternBytesLiveInTheirLanes) {
    struct Case {
        uint8_t index;
        uint32_t reg;
        unsigned shift;
    };
    // Covers all four lanes of the first register, the middle lanes of the next, and the last two
    // of the 64 bytes.
    const Case cases[] = {
        {0, 0x40, 24}, {1, 0x40, 16}, {2, 0x40, 8},  {3, 0x40, 0},
        {5, 0x44, 16}, {6, 0x44, 8},  {62, 0x7C, 8}, {63, 0x7C, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.index));
        telestub::ResetState();
        telestub::SetRegister(c.reg, 0x11223344);
        const uint8_t value = 0xAB;
        EXPECT_EQ(TelecomPattern(c.index, &value), 0);
        // For index 5 the shift is 16: 0x11223344 loses its second byte, giving 0x11003344, and
        // becomes 0x11AB3344. The three neighbouring bytes must survive.
        const uint32_t want = (0x11223344u & ~(0xFFu << c.shift)) | (0xABu << c.shift);
        EXPECT_EQ(telestub::Register(c.reg), want);
        EXPECT_EQ(TelecomPattern(c.index, nullptr), 0xAB);
        // A stored zero must come back as 0, distinct from the -1 of a failure.
        telestub::SetRegister(c.reg, 0);
        EXPECT_EQ(TelecomPattern(c.index, nullptr), 0);
    }
    telestub::ResetState();
    const uint8_t value = 1;
    // The first two indices past the end and the largest a byte can hold.
    for (uint8_t index : {64, 65, 255}) {
        EXPECT_EQ(TelecomPattern(index, &value), -1);
        EXPECT_EQ(TelecomPattern(index, nullptr), -1);
    }
    // The range check comes before any request, so the log must still be empty.
    EXPECT_TRUE(telestub::RequestLog().empty());
}

TEST_F(TdmTest, PassThroughRequestsCarryTheirRecords) {
    uint8_t buffer[16];
    ASSERT_EQ(TelecomLibQxMpiCmd(0x0A0B, 1, 2, 3, buffer), 0);
    // The record carries the buffer's whole address, whatever the width of
    // an address on this machine.
    ASSERT_EQ(telestub::RequestLog().size(), 1u);
    // Refers into the stub's log, so it is used only before the ResetState that follows.
    const auto &mpi = telestub::RequestLog()[0];
    EXPECT_EQ(mpi.request, 0xC00C6601UL);
    ASSERT_EQ(mpi.arg.size(), sizeof(TelecomMpiCommand));
    TelecomMpiCommand sent;
    std::memcpy(&sent, mpi.arg.data(), sizeof sent);
    EXPECT_EQ(sent.pData, buffer);
    // The device ID appears low byte first, as a little-endian host stores it, then the three
    // arguments and three zero bytes up to the pointer.
    EXPECT_EQ(std::vector<uint8_t>(mpi.arg.begin(), mpi.arg.begin() + 8),
              (std::vector<uint8_t>{0x0B, 0x0A, 1, 2, 3, 0, 0, 0}));

    telestub::ResetState();
    // The bytes differ from one another, so a record sent in the wrong order or cut short would
    // show.
    uint8_t clock8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t clock12[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFF, 0xFE};
    uint32_t devId = 0;
    int32_t max = 0;
    EXPECT_EQ(TelecomLibI2cCmd(0x11, 0x22, 0x33445566, 0x77, 0x8899AABB, 0xCC, 0xDD), 0);
    EXPECT_EQ(TelecomLibI2cClk(clock8), 0);
    EXPECT_EQ(TelecomLibSpiClk(clock12), 0);
    EXPECT_EQ(TelecomLibPcmClk(clock8), 0);
    EXPECT_EQ(TelecomLibQmpiMode(clock12), 0);
    EXPECT_EQ(TelecomLibFramerCfg(0x11223344), 0);
    EXPECT_EQ(TelecomLibFramerLoopBk(0x01), 0);
    // Has to come before the query below, which expects the stub to answer with this ID.
    EXPECT_EQ(TelecomLibSetDevId(0xBEEF), 0);
    EXPECT_EQ(TelecomLibGetDevId(&devId), 0);
    EXPECT_EQ(devId, 0xBEEFu);
    EXPECT_EQ(TelecomTsaReset(), 0);
    EXPECT_EQ(TelecomLibGetMaxTimeslot(&max), 127);

    const std::vector<uint8_t> c8(clock8, clock8 + 8), c12(clock12, clock12 + 12);
    // One entry for each call above, in the same order; a call added or moved there needs the same
    // change here. The zeros in the I2C record are the gaps that put its 32-bit arguments at
    // offsets 4 and 12. The device ID query is logged with zeros although it returned 0xBEEF, so
    // the log holds the argument as it was sent, not as it was answered.
    const struct {
        unsigned long request;
        std::vector<uint8_t> arg;
    } want[] = {
        {0xC014661AUL, {0x11, 0x22, 0,    0,    0x66, 0x55, 0x44, 0x33, 0x77, 0,
                        0,    0,    0xBB, 0xAA, 0x99, 0x88, 0xCC, 0xDD, 0,    0}},
        {0xC008661BUL, c8},
        {0xC00C660AUL, c12},
        {0xC0086619UL, c8},
        {0xC00C6618UL, c12},
        {0x8004660BUL, {0x44, 0x33, 0x22, 0x11}},
        {0x8004660CUL, {0x01, 0, 0, 0}},
        {0x40046617UL, {0xEF, 0xBE}},  // the ID's two bytes, low byte first
        {0x80046616UL, {0, 0, 0, 0}},
        {0x00006610UL, {}},
        {0xC004661CUL, {0, 0, 0, 0}},
    };
    const auto &log = telestub::RequestLog();
    // Stops the test on a mismatch, since the loop indexes want by the log's length.
    ASSERT_EQ(log.size(), std::size(want));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].request, want[i].request);
        EXPECT_EQ(log[i].arg, want[i].arg);
    }
}

TEST_F(TdmTest, TheMaximumTimeslotIsTheDriversAnswer) {
    struct Case {
        int32_t answer;
        int result;
    };
    // Zero is a valid answer and must pass through, -1 stays as it is, and -22 is brought to -1.
    for (Case c : {Case{127, 127}, Case{0, 0}, Case{-1, -1}, Case{-22, -1}}) {
        SCOPED_TRACE(c.answer);
        telestub::SetMaxTimeslot(c.answer);
        int32_t record = 0;
        EXPECT_EQ(TelecomLibGetMaxTimeslot(&record), c.result);
    }
}

TEST_F(TdmTest, EveryRefusedRequestFailsWithoutAMessage) {
    for (const Operation &op : AllOperations()) {
        SCOPED_TRACE(op.name);
        telestub::ResetState();
        // Gives the register write entry something to spoil: it works on 0x18, and the value must
        // still be there after the refusal.
        telestub::SetRegister(0x18, 0x5A);
        telestub::FailRequests(op.request, 0, EIO);
        CaptureStderr();
        // Exactly -1 is expected, not just a negative result, for pass-through calls and field
        // reads alike.
        EXPECT_EQ(op.call(), -1);
        EXPECT_EQ(GetCapturedStderr(), "");
        // One request holds for the writes too, because they give up when their read is refused.
        EXPECT_EQ(telestub::RequestLog().size(), 1u);  // nothing retried
        EXPECT_EQ(telestub::Register(0x18), 0x5Au);
    }
}

}  // namespace
