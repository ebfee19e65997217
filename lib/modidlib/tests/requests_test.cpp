// The library's calls against the stand-in ID-ROM driver: which node and
// request each one sends, what comes back, and every way a call fails.
#include "modidlib.h"

#include <modid/tagmemio.h>

#include "same_record.h"
#include "tagmem_stub.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

using tagstub::MakeRom;

// Drives the library's public calls against an in-memory driver and judges them by three things:
// the return value, the request log and the number of descriptors still open. A test first places
// ROMs on a node, then makes its calls, then reads the log. Discovery comes before a lookup that
// should succeed, since the driver answers from what it has discovered. The driver's state is
// shared by the whole process, so it is reset before and after a test, and again inside loops that
// count requests from zero.
class MidRequests : public ::testing::Test {
  protected:
    void SetUp() override { tagstub::Reset(); }
    void TearDown() override { tagstub::Reset(); }

    // The record of the last request, as the driver received it.
    static MidInfo LastRecordSent() {
        MidInfo sent{};
        const auto &log = tagstub::RequestLog();
        // The size check keeps a discovery, whose argument is a single count byte, from being read
        // as a record. On a mismatch the test is marked failed and a zeroed record goes back, so
        // the caller can carry on.
        if (!log.empty() && log.back().arg.size() == sizeof sent) {
            std::memcpy(&sent, log.back().arg.data(), sizeof sent);
        } else {
            ADD_FAILURE() << "no record was sent";
        }
        return sent;
    }
};

TEST_F(MidRequests, EachBusNumberReachesItsOwnNode) {
    struct Bus {
        uint8_t bus;
        const char *node;
    };
    const Bus buses[] = {
        {1, "/dev/tagmem_sm"},
        {2, "/dev/tagmem_din"},
        {4, "/dev/tagmem_sys"},
    };
    for (const Bus &b : buses) {
        SCOPED_TRACE(b.node);
        tagstub::Reset();
        // Two ROMs with different codes, so that the count of 2 and the lookup of index 1 can't be
        // met by the first ROM alone.
        tagstub::SetRoms(b.node, {MakeRom(0, 0x101, 1), MakeRom(0, 0x202, 2)});
        uint8_t count = 0xEE;
        ASSERT_EQ(MidLibDiscover(b.bus, &count), 1);
        EXPECT_EQ(count, 2);
        // The lite discovery is refused now that the driver knows the ROMs,
        // and writes 0.
        count = 0xEE;
        EXPECT_EQ(MidLibDiscoverLite(b.bus, &count), 0);
        EXPECT_EQ(count, 0);
        MidInfo info{};
        // Index 1 is the second ROM, code 0x202. The full discovery above has to come first, and
        // the refused lite one must not have made the driver forget its ROMs.
        ASSERT_EQ(MidLibGetMidInfo(b.bus, 1, &info), 1);
        EXPECT_EQ(info.romCode, 0x202u);
        ASSERT_EQ(MidLibSendMidInfo(b.bus, &info), 1);

        const auto &log = tagstub::RequestLog();
        // The refused lite discovery is logged too, which makes four entries. The numbers below
        // follow the order of the calls above.
        ASSERT_EQ(log.size(), 4u);
        const unsigned long numbers[] = {0x40016901UL, 0x40016902UL, 0x42106903UL, 0x82106904UL};
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].node, b.node);
            EXPECT_EQ(log[i].request, numbers[i]);
        }
        EXPECT_EQ(tagstub::OpenDescriptors(), 0u);  // each call closes its node
    }
}

TEST_F(MidRequests, LiteDiscoveryFindsTheConnectorWhileNothingIsKnown) {
    tagstub::SetRoms(TAGMEM_NODE_DIN,
                     {MakeRom(0, 0x101, 1), MakeRom(MID_LOCATION_QBP_MB, 0x303, 3)});
    uint8_t count = 0xEE;
    // No full discovery runs before this, as the driver would then refuse the call. The bus holds
    // two ROMs, so a count of 1 also tells this request from a full discovery, which would give 2.
    ASSERT_EQ(MidLibDiscoverLite(MID_BUS_DIN, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(tagstub::RequestLog().back().request, 0x40016902UL);
}

TEST_F(MidRequests, TheValueNamesARomCodeOrAnIndexByItsHighWord) {
    // What the record asks the driver for: by code (index 0), or by index
    // (code 0, the value's low byte).
    struct Case {
        uint64_t value;
        uint64_t code;
        uint8_t index;
    };
    // The edges of the rule: 254 is the last small index and 255 the first code. 0xFFFFFFFF has a
    // zero high word and an unsigned low word, so it is a code. From 0x8000000000000000 on the
    // high word is negative as a signed number, so the value is an index cut to its low byte:
    // 0xFF00000000001234 asks for 0x34.
    const Case cases[] = {
        {0, 0, 0},
        {3, 0, 3},
        {254, 0, 254},
        {255, 255, 0},
        {0xFFFFFFFFULL, 0xFFFFFFFFULL, 0},
        {0x0000000100000000ULL, 0x0000000100000000ULL, 0},
        {0x23000000001234ABULL, 0x23000000001234ABULL, 0},
        {0x7FFFFFFF00000005ULL, 0x7FFFFFFF00000005ULL, 0},
        {0x8000000000000005ULL, 0, 5},
        {0xFF00000000001234ULL, 0, 0x34},
        {0xFFFFFFFFFFFFFFFFULL, 0, 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.value);
        tagstub::Reset();
        MidInfo info;
        // The filler shows whether the library sets both the code and the index: one left alone
        // would reach the driver as 0xA5 bytes.
        std::memset(&info, 0xA5, sizeof info);
        // The lookup fails, yet the log still holds the record as it was sent, before any answer
        // could overwrite it.
        EXPECT_EQ(MidLibGetMidInfo(MID_BUS_SYS, c.value, &info), 0);  // the bus is empty
        const MidInfo asked = LastRecordSent();
        EXPECT_EQ(asked.romCode, c.code);
        EXPECT_EQ(asked.index, c.index);
        EXPECT_EQ(tagstub::RequestLog().back().request, 0x42106903UL);
    }
}

TEST_F(MidRequests, GetInfoReturnsTheDriversRecordOrAZeroedOne) {
    const tagstub::Rom a = MakeRom(0, 0x23000000001234ABULL, 1);
    const tagstub::Rom b = MakeRom(0, 0x4400000000000F0FULL, 2);
    tagstub::SetRoms(TAGMEM_NODE_SM, {a, b});
    uint8_t count = 0;
    ASSERT_EQ(MidLibDiscover(MID_BUS_SM, &count), 1);

    // The same ROM is asked for by index and then by code. The high word of its code, 0x44000000,
    // is positive, so the value passes as a code.
    for (uint64_t key : {uint64_t{1}, b.romCode}) {
        MidInfo info;
        std::memset(&info, 0xA5, sizeof info);
        ASSERT_EQ(MidLibGetMidInfo(MID_BUS_SM, key, &info), 1);
        MidInfo want{};
        // A lookup by code sends index 0, so the 1 expected here has to come from the driver's
        // answer.
        want.index = 1;
        want.romCode = b.romCode;
        std::memcpy(want.pages, b.pages, sizeof want.pages);
        ExpectSameRecord(info, want);
    }

    MidInfo info;
    std::memset(&info, 0xA5, sizeof info);
    // Two ROMs are known, so index 2 is one past the end. The library itself sets just the code
    // and the index; the zeros in the rest of the record are the driver's work on failure.
    EXPECT_EQ(MidLibGetMidInfo(MID_BUS_SM, 2, &info), 0);
    ExpectSameRecord(info, MidInfo{});
}

TEST_F(MidRequests, AWrittenRomReadsBackAfterTheNextDiscovery) {
    tagstub::SetRoms(TAGMEM_NODE_SYS, {MakeRom(MID_LOCATION_QBP_MB, 0x55, 5)});
    MidBrixHeader header{};
    header.format = MID_FORMAT_BRIX;
    header.formatVer = 1;
    header.moduleNum = 0x123456;
    header.ioDir = 0x0400;
    // Byte 3 counts the 4 bytes after the header, which makes the profile 8 bytes long. It fits on
    // page 8, the first of the three DC pages.
    uint8_t dc[8] = {0x01, 0x01, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF};
    MidInfo info{};
    info.location = MID_LOCATION_QBP_MB;  // the ROM is found by its place
    ASSERT_EQ(MidLibWriteBrixMid(MID_BUS_SYS, &info, &header, nullptr, nullptr, dc, nullptr), 1);
    // The write builds the pages in the caller's own record and sends that, so the two must be
    // equal afterwards.
    ExpectSameRecord(LastRecordSent(), info);

    uint8_t count = 0;
    ASSERT_EQ(MidLibDiscover(MID_BUS_SYS, &count), 1);
    ASSERT_EQ(count, 1);
    MidInfo read{};
    // The value 0 is an index, that of the one ROM on the bus.
    ASSERT_EQ(MidLibGetMidInfo(MID_BUS_SYS, 0, &read), 1);
    EXPECT_EQ(read.location, MID_LOCATION_QBP_MB);
    EXPECT_EQ(std::memcmp(read.pages[8], dc, sizeof dc), 0);
    MidBrixHeader back;
    ASSERT_EQ(MidLibParseBrixHeader(&read, &back), 1);
    EXPECT_EQ(back.moduleNum, 0x123456u);
    EXPECT_EQ(back.ioDir, 0x0400u);
    // The library sends zeros in the CRC bytes of page 0, so the value read back was put there
    // after the record left it.
    EXPECT_EQ(back.crc, tagstub::PageCrc(read.pages[0]));  // the driver's own CRC
}

TEST_F(MidRequests, EveryCallFailsWithZeroWhenTheDriverCannotAnswer) {
    MidInfo info{};
    MidBrixHeader brix{};
    brix.format = MID_FORMAT_BRIX;
    MidStandardHeader standard{};
    standard.format = MID_FORMAT_STANDARD;
    // One shape for all the calls, so that they can be crossed with the failures below. The
    // lambdas share the records above by reference, and the writes change the pages of that one
    // record.
    struct Call {
        const char *what;
        std::function<int(uint8_t bus)> run;
    };
    const Call calls[] = {
        {"discover",
         [](uint8_t bus) {
             uint8_t n = 0;
             return MidLibDiscover(bus, &n);
         }},
        {"lite discover",
         [](uint8_t bus) {
             uint8_t n = 0;
             return MidLibDiscoverLite(bus, &n);
         }},
        {"get info", [&](uint8_t bus) { return MidLibGetMidInfo(bus, 0, &info); }},
        {"send", [&](uint8_t bus) { return MidLibSendMidInfo(bus, &info); }},
        {"write standard",
         [&](uint8_t bus) {
             return MidLibWriteStandardMid(bus, &info, &standard, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"write Brix",
         [&](uint8_t bus) {
             return MidLibWriteBrixMid(bus, &info, &brix, nullptr, nullptr, nullptr, nullptr);
         }},
    };
    struct Failure {
        const char *what;
        uint8_t bus;
        std::function<void()> arrange;
        // True when the node opens and the request itself fails, which leaves one log entry. In
        // the other cases the library stops before it sends anything.
        bool reachesDriver;
    };
    // The descriptor that keeps the node busy, or -1 when the test holds none. It also decides how
    // many descriptors should be open at the end.
    int held = -1;
    const Failure failures[] = {
        {"bus 0 has no node", 0, [] {}, false},
        {"bus 3 has no node", 3, [] {}, false},
        {"bus 8 has no node", 8, [] {}, false},
        {"bus 255 has no node", 255, [] {}, false},
        {"missing node", MID_BUS_DIN, [] { tagstub::RemoveNode(TAGMEM_NODE_DIN); }, false},
        {"node busy", MID_BUS_DIN, [&] { held = TagmemOpen(TAGMEM_NODE_DIN); }, false},
        {"request refused", MID_BUS_DIN, [] { tagstub::RefuseRequests(TAGMEM_NODE_DIN, EIO); },
         true},
    };
    for (const Failure &f : failures) {
        for (const Call &c : calls) {
            SCOPED_TRACE(std::string(f.what) + ": " + c.what);
            // Also drops the descriptor a busy case held, since nothing here closes it and the
            // next run expects no more than one open.
            tagstub::Reset();
            // A ROM every call would reach, so only the failure stands in
            // the way.
            tagstub::SetRoms(TAGMEM_NODE_DIN, {MakeRom(0, 0x101, 1)});
            // A descriptor number left from the run before would make a case that holds none
            // expect one open.
            held = -1;
            f.arrange();
            EXPECT_EQ(c.run(f.bus), 0);
            EXPECT_EQ(tagstub::RequestLog().size(), f.reachesDriver ? 1u : 0u);
            // For a refused request this shows that the node is closed on the error path too.
            EXPECT_EQ(tagstub::OpenDescriptors(), held >= 0 ? 1u : 0u);
        }
    }
}

TEST_F(MidRequests, NullRecordsFailWithoutARequest) {
    tagstub::SetRoms(TAGMEM_NODE_SM, {MakeRom(0, 0x101, 1)});
    MidInfo info{};
    MidBrixHeader brix{};
    brix.format = MID_FORMAT_BRIX;
    MidStandardHeader standard{};
    standard.format = MID_FORMAT_STANDARD;
    // A null count is caught before the node is opened, in the same check that rejects an unknown
    // bus.
    EXPECT_EQ(MidLibDiscover(MID_BUS_SM, nullptr), 0);
    EXPECT_EQ(MidLibDiscoverLite(MID_BUS_SM, nullptr), 0);
    EXPECT_EQ(MidLibGetMidInfo(MID_BUS_SM, 0, nullptr), 0);
    EXPECT_EQ(MidLibSendMidInfo(MID_BUS_SM, nullptr), 0);
    // A null record or header stops a write before page 0 is built. The null profiles are no
    // error: they would just leave their pages cleared.
    EXPECT_EQ(MidLibWriteBrixMid(MID_BUS_SM, nullptr, &brix, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(MidLibWriteBrixMid(MID_BUS_SM, &info, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(MidLibWriteStandardMid(MID_BUS_SM, nullptr, &standard, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(MidLibWriteStandardMid(MID_BUS_SM, &info, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_TRUE(tagstub::RequestLog().empty());
    EXPECT_EQ(tagstub::OpenDescriptors(), 0u);
}

}  // namespace
