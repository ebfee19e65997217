// The stand-in telecom driver as the programs see it through telecomio.
#include <devctl/telecom.h>

#include "telecom_stub.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Each test gets a freshly reset driver and one open descriptor in fd_. The helpers pass the
// driver's result on unchanged, so a test sees either a slot number or a negative refusal.
class TelecomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        telestub::Reset();
        fd_ = TelecomOpen();
        // A fatal failure in SetUp keeps the test body from running with an unusable descriptor.
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { telestub::Reset(); }

    // The result is the first slot of the granted run, so 0 is a valid grant and only a negative
    // value means refusal. The last member is set to 0xAA, so the grants in these tests must not
    // depend on it being zero.
    int Reserve(uint32_t bus, uint8_t first, uint8_t last, uint8_t count) {
        TelecomTimeslotReserve r{bus, first, last, count, 0xAA};
        return TelecomIoctl(fd_, TELECOM_IOC_RESERVE_TS, &r);
    }
    // A release carries no count: the driver has to know the run's length from the reservation
    // that starts at this slot.
    int Release(uint32_t bus, uint8_t slot) {
        TelecomTimeslotRelease r{bus, slot, {0xAA, 0xAA, 0xAA}};
        return TelecomIoctl(fd_, TELECOM_IOC_RELEASE_TS, &r);
    }

    int fd_ = -1;
};

TEST_F(TelecomTest, ReserveGrantsTheFirstFreeRunInTheRange) {
    // Each row runs on a fresh map after the set-up reservations
    // {first, count} on bus 1.
    struct Case {
        const char *what;
        std::vector<std::pair<uint8_t, uint8_t>> taken;
        uint8_t first, last, count;
        int want;  // -1: refused
    };
    // In the fourth row slots 0 and 2 are taken. Slot 1 is free but too short for a run of two, so
    // the grant is 3. The ranges include both ends: 120 to 121 holds exactly two slots.
    const Case cases[] = {
        {"empty map", {}, 0, 127, 1, 0},
        {"range start honoured", {}, 10, 127, 2, 10},
        {"skips a taken slot", {{0, 1}}, 0, 127, 1, 1},
        {"run must fit between taken slots", {{0, 1}, {2, 1}}, 0, 127, 2, 3},
        {"last slot of the bus", {{0, 127}}, 0, 127, 1, 127},
        {"run may end exactly at last", {}, 120, 121, 2, 120},
        {"run longer than the range", {}, 120, 121, 3, -1},
        {"bus full", {{0, 128}}, 0, 127, 1, -1},
        {"no free run of two", {{1, 1}, {3, 1}}, 0, 3, 2, -1},
        {"count 0", {}, 0, 127, 0, -1},
        {"first after last", {}, 5, 4, 1, -1},
        {"last beyond the bus", {}, 0, 128, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reservations of the previous row would shift the expected slots. The descriptor is
        // opened again after the reset, and Reserve picks it up through fd_.
        telestub::Reset();
        fd_ = TelecomOpen();
        for (auto [first, count] : c.taken) {
            // The range is exactly as long as the run, so the only possible grant is its first
            // slot. For {0, 127} that is 0 to 126, which leaves slot 127 free.
            ASSERT_EQ(Reserve(1, first, first + count - 1, count), first);
        }
        int got = Reserve(1, c.first, c.last, c.count);
        if (c.want < 0) {
            EXPECT_LT(got, 0);
        } else {
            EXPECT_EQ(got, c.want);
            // The result names only the first slot, so the rest of the run is checked in the
            // driver's map.
            for (unsigned i = 0; i < c.count; ++i) {
                EXPECT_TRUE(telestub::IsReserved(1, c.want + i));
            }
        }
    }
}

// The same request gets slot 0 on both buses, which could not happen if they shared one map.
TEST_F(TelecomTest, BusesHaveSeparateMaps) {
    EXPECT_EQ(Reserve(0, 0, 127, 2), 0);
    EXPECT_EQ(Reserve(1, 0, 127, 2), 0);
    EXPECT_EQ(telestub::ReservedCount(0), 2u);
    EXPECT_EQ(telestub::ReservedCount(1), 2u);
}

TEST_F(TelecomTest, ReleaseFreesTheWholeRunOfItsReservation) {
    ASSERT_EQ(Reserve(0, 0, 127, 1), 0);
    ASSERT_EQ(Reserve(0, 0, 127, 2), 1);  // slots 1 and 2, released by slot 1 alone
    EXPECT_EQ(Release(0, 1), 0);
    EXPECT_FALSE(telestub::IsReserved(0, 1));
    EXPECT_FALSE(telestub::IsReserved(0, 2));
    // Slot 0 touches the freed run but was reserved on its own, so it has to stay taken.
    EXPECT_TRUE(telestub::IsReserved(0, 0));
    // The freed run is granted again.
    EXPECT_EQ(Reserve(0, 0, 127, 2), 1);
}

TEST_F(TelecomTest, ReleaseOfANonReservationIsRefused) {
    ASSERT_EQ(Reserve(0, 0, 127, 2), 0);
    EXPECT_LT(Release(0, 1), 0);  // inside a run, not its start
    EXPECT_LT(Release(0, 5), 0);  // free slot
    EXPECT_LT(Release(3, 0), 0);  // other bus
    // The three refused releases must leave both slots of the run reserved.
    EXPECT_EQ(telestub::ReservedCount(0), 2u);
    EXPECT_EQ(Release(0, 0), 0);
    EXPECT_LT(Release(0, 0), 0);  // twice
}

TEST_F(TelecomTest, RegistersKeepWhatIsWritten) {
    TelecomRegAccess w{TELECOM_REG_WRITE, 0x18, 0xA5};
    ASSERT_EQ(TelecomIoctl(fd_, TELECOM_IOC_REG_ACCESS, &w), 0);
    TelecomRegAccess r{TELECOM_REG_READ, 0x18, 0};
    ASSERT_EQ(TelecomIoctl(fd_, TELECOM_IOC_REG_ACCESS, &r), 0);
    EXPECT_EQ(r.value, 0xA5u);
    // The value starts as 0x55, so the 0 expected below must come from the driver: a register
    // nobody wrote reads as zero.
    TelecomRegAccess other{TELECOM_REG_READ, 0x1C, 0x55};
    ASSERT_EQ(TelecomIoctl(fd_, TELECOM_IOC_REG_ACCESS, &other), 0);
    EXPECT_EQ(other.value, 0u);
    TelecomRegAccess bad{2, 0x18, 0};
    EXPECT_LT(TelecomIoctl(fd_, TELECOM_IOC_REG_ACCESS, &bad), 0);
    // The kernel functions see the same register file.
    TelecomFpgaWrite(0x20, 7);
    EXPECT_EQ(TelecomFpgaRead(0x18), 0xA5u);
    EXPECT_EQ(telestub::Register(0x20), 7u);
}

TEST_F(TelecomTest, OtherRequestsAreLoggedWithTheirRecords) {
    uint32_t framer = 0x11223344;
    TelecomI2cCommand i2c{};
    i2c.arg1 = 1;
    i2c.arg7 = 7;
    uint16_t id = 0x1234;
    uint32_t devId = 0;
    uint32_t max = 0;
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_FRAMER_CFG, &framer), 0);
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_I2C_CMD, &i2c), 0);
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_TSA_RESET, nullptr), 0);
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_SET_DEV_ID, &id), 0);
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_GET_DEV_ID, &devId), 0);
    // The id is set as 16 bits and read back as 32, with the upper half zero.
    EXPECT_EQ(devId, 0x1234u);
    // This request returns the maximum itself, so success is 127 here and not 0.
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_GET_MAX_TIMESLOT, &max), 127);
    EXPECT_EQ(max, 127u);

    const auto &log = telestub::RequestLog();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].request, TELECOM_IOC_FRAMER_CFG);
    // The log holds the record's bytes in memory order, here little-endian: 0x11223344 becomes 44
    // 33 22 11.
    EXPECT_EQ(log[0].arg, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(log[1].arg.size(), 20u);
    EXPECT_EQ(log[1].arg[17], 7);
    // A request sent without a record is still logged, with an empty argument.
    EXPECT_TRUE(log[2].arg.empty());
    EXPECT_EQ(log[3].arg, (std::vector<uint8_t>{0x34, 0x12}));
}

TEST_F(TelecomTest, InjectedFailuresStartAfterTheGivenCount) {
    // The second argument is how many requests still succeed: with 1, the first write passes and
    // the next one fails with EIO.
    telestub::FailRequests(TELECOM_IOC_REG_ACCESS, 1, EIO);
    TelecomRegAccess w{TELECOM_REG_WRITE, 0x18, 0xA5};
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_REG_ACCESS, &w), 0);
    w.value = 0x5A;
    // Cleared so that the EIO checked below can only come from the failing call.
    errno = 0;
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_REG_ACCESS, &w), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(telestub::Register(0x18), 0xA5u);  // a refused write changes nothing
    // Both were received: register requests are logged as sent.
    ASSERT_EQ(telestub::RequestLog().size(), 2u);
    // Three little-endian 32-bit words: the write operation, offset 0x18 and the refused value
    // 0x5A.
    EXPECT_EQ(telestub::RequestLog()[1].arg,
              (std::vector<uint8_t>{1, 0, 0, 0, 0x18, 0, 0, 0, 0x5A, 0, 0, 0}));
    // Other requests are not touched; timeslot requests can fail too.
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_TSA_RESET, nullptr), 0);
    telestub::FailRequests(TELECOM_IOC_RESERVE_TS, 0, EBUSY);
    EXPECT_EQ(Reserve(0, 0, 127, 1), -1);
    EXPECT_EQ(telestub::ReservedCount(0), 0u);
}

TEST_F(TelecomTest, TheMaximumTimeslotIsTheRequestsResult) {
    // The value -5 shows that a negative maximum arrives unchanged as both result and written
    // value.
    for (int32_t max : {127, 31, -5}) {
        telestub::SetMaxTimeslot(max);
        int32_t written = 0;
        EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_GET_MAX_TIMESLOT, &written), max);
        EXPECT_EQ(written, max);
    }
}

TEST_F(TelecomTest, AMissingNodeRefusesNewOpensOnly) {
    telestub::SetNodePresent(false);
    errno = 0;
    EXPECT_EQ(TelecomOpen(), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_TSA_RESET, nullptr), 0);
    // A reset of the driver's state keeps the open descriptor usable.
    telestub::ResetState();
    // Still one: the refused open added no descriptor, and the state reset did not drop the first.
    EXPECT_EQ(telestub::OpenDescriptors(), 1u);
    // Opening works again, so the state reset also brings the node back.
    EXPECT_GE(TelecomOpen(), 0);
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_TSA_RESET, nullptr), 0);
    // Only the request after the reset is left; the earlier one was cleared with the log.
    EXPECT_EQ(telestub::RequestLog().size(), 1u);
}

TEST_F(TelecomTest, BadCallsFailWithoutEffect) {
    TelecomTimeslotReserve r{0, 0, 127, 1, 0};
    errno = 0;
    EXPECT_EQ(TelecomIoctl(fd_ + 100, TELECOM_IOC_RESERVE_TS, &r), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_RESERVE_TS, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(TelecomIoctl(fd_, 0xC0086699UL, &r), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(telestub::ReservedCount(0), 0u);
    // None of the three refused calls reached the log or the timeslot map.
    EXPECT_TRUE(telestub::RequestLog().empty());

    EXPECT_EQ(TelecomClose(fd_), 0);
    EXPECT_EQ(telestub::OpenDescriptors(), 0u);
    EXPECT_EQ(TelecomIoctl(fd_, TELECOM_IOC_RESERVE_TS, &r), -1);
    // A second close of the same descriptor is an error.
    EXPECT_EQ(TelecomClose(fd_), -1);
}

}  // namespace
