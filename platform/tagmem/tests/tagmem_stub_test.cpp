// The stand-in ID-ROM driver as the module-ID library sees it through
// tagmemio: the answers the driver gives, which the library's tests trust.
#include <modid/midinfo.h>
#include <modid/tagmemio.h>

#include "tagmem_stub.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using tagstub::MakeRom;

// The driver's state is shared by the whole process, so it is reset on both sides of each test: no
// ROMs, log entries or descriptors pass from one test to the next.
class TagmemTest : public ::testing::Test {
  protected:
    void SetUp() override { tagstub::Reset(); }
    void TearDown() override { tagstub::Reset(); }

    // One request on a freshly opened node, as the library sends it.
    int Request(const char *node, unsigned long request, void *arg) {
        // Opening and closing around each request also shows that a bus's list outlives the
        // descriptor that made it.
        int fd = TagmemOpen(node);
        EXPECT_GE(fd, 0);
        int r = TagmemIoctl(fd, request, arg);
        // The close may change errno, so the request's value is kept and put back for the caller
        // to check.
        int err = errno;
        EXPECT_EQ(TagmemClose(fd), 0);
        errno = err;
        return r;
    }
    int Discover(const char *node, unsigned long request = TAGMEM_IOC_DISCOVER) {
        // A start value no test expects: a discovery that wrote no count would return 238.
        uint8_t count = 0xEE;
        int r = Request(node, request, &count);
        return r < 0 ? r : count;
    }
    std::vector<uint64_t> ListedCodes(const char *node) {
        std::vector<uint64_t> codes;
        // Walks the indexes from 0 until the first miss, which ends the list.
        for (uint8_t i = 0;; ++i) {
            // A new record each round, since the last answer left its ROM code in the old one and
            // a nonzero code would win over the index.
            MidInfo info{};
            info.index = i;
            if (Request(node, TAGMEM_IOC_GET_INFO, &info) < 0) {
                return codes;
            }
            EXPECT_EQ(info.index, i);
            codes.push_back(info.romCode);
        }
    }
};

TEST_F(TagmemTest, PageCrcIsTheDriversCrc16) {
    uint8_t page[MID_PAGE_SIZE] = {};
    // An all-zero page therefore passes its check, its CRC bytes being 0 as well.
    EXPECT_EQ(tagstub::PageCrc(page), 0x0000);
    std::memset(page, 0xFF, sizeof page);
    // The page stores 0xFFFF in its CRC bytes, which does not match 0x3000.
    EXPECT_EQ(tagstub::PageCrc(page), 0x3000);  // an erased page fails its check
    page[30] = 0x12;                            // the CRC bytes are not covered
    EXPECT_EQ(tagstub::PageCrc(page), 0x3000);
}

TEST_F(TagmemTest, DiscoveryListsTheReadableRomsConnectorFirst) {
    tagstub::Rom erased = MakeRom(MID_LOCATION_CONNECTOR, 0x77, 0);
    // One bad page out of the 16 is enough to hide the ROM.
    std::memset(erased.pages[9], 0xFF, MID_PAGE_SIZE);
    tagstub::Rom badCrc = MakeRom(MID_LOCATION_CONNECTOR, 0x78, 0);
    // Flips one bit of the stored CRC; the content stays intact, so only the comparison can fail.
    badCrc.pages[0][31] ^= 1;
    struct Case {
        const char *what;
        std::vector<tagstub::Rom> roms;
        std::vector<uint64_t> listed;
    };
    // Location 0 is the connector; the other numbers are platform positions.
    const Case cases[] = {
        {"empty bus", {}, {}},
        {"connector ROMs in order", {MakeRom(0, 0x11, 1), MakeRom(0, 0x22, 2)}, {0x11, 0x22}},
        {"positions not scanned behind a connector ROM",
         {MakeRom(MID_LOCATION_QBP_MB, 0x33, 3), MakeRom(0, 0x11, 1)},
         {0x11}},
        {"positions scanned when the connector is empty",
         {MakeRom(MID_LOCATION_QBP_MB, 0x33, 3), MakeRom(4, 0x44, 4)},
         {0x33, 0x44}},
        {"an erased page hides a ROM", {erased, MakeRom(0, 0x11, 1)}, {0x11}},
        {"an unreadable connector ROM counts as none", {badCrc, MakeRom(2, 0x44, 4)}, {0x44}},
        {"a code is listed once", {MakeRom(0, 0x11, 1), MakeRom(0, 0x11, 9)}, {0x11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the list and ROMs of the case before.
        tagstub::Reset();
        tagstub::SetRoms(TAGMEM_NODE_DIN, c.roms);
        EXPECT_EQ(Discover(TAGMEM_NODE_DIN), static_cast<int>(c.listed.size()));
        EXPECT_EQ(ListedCodes(TAGMEM_NODE_DIN), c.listed);
        EXPECT_TRUE(ListedCodes(TAGMEM_NODE_SM).empty());  // buses are apart
    }
}

TEST_F(TagmemTest, LiteDiscoveryScansTheConnectorOnlyWhileNothingIsListed) {
    tagstub::SetRoms(TAGMEM_NODE_SYS, {MakeRom(5, 0x55, 5)});
    // Finding nothing is a success with count 0, and it leaves the list empty.
    EXPECT_EQ(Discover(TAGMEM_NODE_SYS, TAGMEM_IOC_DISCOVER_LITE), 0);
    EXPECT_EQ(Discover(TAGMEM_NODE_SYS), 1);  // the position needs a full discovery
    uint8_t count = 0xEE;
    // Sent without Discover(), which drops the count when the request fails.
    EXPECT_EQ(Request(TAGMEM_NODE_SYS, TAGMEM_IOC_DISCOVER_LITE, &count), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(count, 0);
    // The refused request left the list as it was.
    EXPECT_EQ(ListedCodes(TAGMEM_NODE_SYS), std::vector<uint64_t>{0x55});

    tagstub::SetRoms(TAGMEM_NODE_SYS, {});
    // Taking the ROMs away does not empty the list; this full discovery does, and so makes the
    // lite one below possible.
    EXPECT_EQ(Discover(TAGMEM_NODE_SYS), 0);
    tagstub::SetRoms(TAGMEM_NODE_SYS, {MakeRom(0, 0x66, 6)});
    EXPECT_EQ(Discover(TAGMEM_NODE_SYS, TAGMEM_IOC_DISCOVER_LITE), 1);
}

TEST_F(TagmemTest, GetInfoAnswersByCodeOrIndexAndZeroesAMiss) {
    const tagstub::Rom a = MakeRom(0, 0x1111, 1), b = MakeRom(0, 0x2222, 2);
    tagstub::SetRoms(TAGMEM_NODE_SM, {a, b});
    ASSERT_EQ(Discover(TAGMEM_NODE_SM), 2);

    MidInfo info;
    // Filled with a pattern, so that any byte the answer leaves unwritten shows up. The code must
    // then be set to 0, or the pattern would be searched for as a code.
    std::memset(&info, 0xA5, sizeof info);
    info.romCode = 0;
    info.index = 1;
    ASSERT_EQ(Request(TAGMEM_NODE_SM, TAGMEM_IOC_GET_INFO, &info), 0);
    EXPECT_EQ(info.romCode, 0x2222u);
    EXPECT_EQ(info.location, 0u);
    EXPECT_EQ(info.unused[0] | info.unused[1] | info.unused[2], 0);
    EXPECT_EQ(std::memcmp(info.pages, b.pages, sizeof info.pages), 0);

    // Index 1 is ROM b and code 0x1111 is ROM a, so the answer tells which of the two was used.
    info.index = 1;  // the code wins over the index
    info.romCode = 0x1111;
    ASSERT_EQ(Request(TAGMEM_NODE_SM, TAGMEM_IOC_GET_INFO, &info), 0);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(std::memcmp(info.pages, a.pages, sizeof info.pages), 0);

    // The first asks for index 2 of a list that ends at 1. The second has an unknown code with the
    // valid index 0: a missed code does not fall back to the index.
    const MidInfo misses[] = {{2, {}, 0, 0, {}}, {0, {}, 0, 0x3333, {}}};
    for (MidInfo miss : misses) {
        std::memset(miss.pages, 0xA5, sizeof miss.pages);
        EXPECT_EQ(Request(TAGMEM_NODE_SM, TAGMEM_IOC_GET_INFO, &miss), -1);
        EXPECT_EQ(errno, EPERM);
        const MidInfo zero{};
        EXPECT_EQ(std::memcmp(&miss, &zero, sizeof miss), 0);
    }
}

TEST_F(TagmemTest, WriteProgramsThePagesWithTheirOwnCrc) {
    // The ROM at position 3 is never listed behind the connector ROM, but a write still reaches
    // it, as it searches the bus and not the list.
    tagstub::SetRoms(TAGMEM_NODE_DIN, {MakeRom(0, 0x1111, 1), MakeRom(3, 0x3333, 3)});
    ASSERT_EQ(Discover(TAGMEM_NODE_DIN), 1);
    // Code 0 and index 0 ask for the first entry, kept here to compare after the write.
    const MidInfo before = [&] {
        MidInfo i{};
        Request(TAGMEM_NODE_DIN, TAGMEM_IOC_GET_INFO, &i);
        return i;
    }();

    // By location (code 0): the ROM at position 3, wrong CRC bytes given.
    MidInfo w{};
    w.location = 3;
    // This also fills the CRC bytes, and 0x5A5A must not be what ends up in the ROM.
    std::memset(w.pages, 0x5A, sizeof w.pages);
    ASSERT_EQ(Request(TAGMEM_NODE_DIN, TAGMEM_IOC_WRITE, &w), 0);
    // A reference to the driver's own ROM, the second one given above.
    const tagstub::Rom &programmed = tagstub::Roms(TAGMEM_NODE_DIN)[1];
    for (const auto &page : programmed.pages) {
        EXPECT_EQ(page[0], 0x5A);
        EXPECT_EQ(page[29], 0x5A);
        EXPECT_EQ(page[30] << 8 | page[31], tagstub::PageCrc(page));
    }
    // By code; the list keeps what the discovery read until the next one.
    w.location = 0;
    w.romCode = 0x1111;
    ASSERT_EQ(Request(TAGMEM_NODE_DIN, TAGMEM_IOC_WRITE, &w), 0);
    MidInfo listed{};
    ASSERT_EQ(Request(TAGMEM_NODE_DIN, TAGMEM_IOC_GET_INFO, &listed), 0);
    // The ROM has changed by now, yet get-info still returns the pages read earlier.
    EXPECT_EQ(std::memcmp(&listed, &before, sizeof listed), 0);
    ASSERT_EQ(Discover(TAGMEM_NODE_DIN), 1);
    ASSERT_EQ(Request(TAGMEM_NODE_DIN, TAGMEM_IOC_GET_INFO, &listed), 0);
    // The ROM was made with 7 + 21 + 3 = 31 in this byte, so 0x5A can only come from the write.
    EXPECT_EQ(listed.pages[7][3], 0x5A);

    struct Refused {
        const char *what;
        uint32_t location;
        uint64_t code;
    };
    // Each row would succeed if only one field were looked at wrongly: the first has a valid code,
    // and the last has the location of an existing ROM.
    const Refused refused[] = {
        {"location above 11", 12, 0x1111},
        {"no ROM at the location", 5, 0},
        {"no ROM with the code", 0, 0x9999},
    };
    // A copy, not a reference, as the comparison below would otherwise set the ROMs against
    // themselves.
    const std::vector<tagstub::Rom> roms = tagstub::Roms(TAGMEM_NODE_DIN);
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        MidInfo bad{};
        bad.location = r.location;
        bad.romCode = r.code;
        EXPECT_EQ(Request(TAGMEM_NODE_DIN, TAGMEM_IOC_WRITE, &bad), -1);
        EXPECT_EQ(errno, EPERM);
        for (size_t i = 0; i < roms.size(); ++i) {
            EXPECT_EQ(std::memcmp(tagstub::Roms(TAGMEM_NODE_DIN)[i].pages, roms[i].pages,
                                  sizeof roms[i].pages),
                      0);
        }
    }
}

TEST_F(TagmemTest, NodesAndRequestsFailAsTheDriversDo) {
    int fd = TagmemOpen(TAGMEM_NODE_SM);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(TagmemOpen(TAGMEM_NODE_SM), -1);  // one opener per bus
    EXPECT_EQ(errno, EBUSY);
    // The busy state belongs to one bus, so another node opens while fd is held.
    int other = TagmemOpen(TAGMEM_NODE_SYS);
    EXPECT_GE(other, 0);
    EXPECT_EQ(TagmemClose(other), 0);

    uint8_t count = 0;
    EXPECT_EQ(TagmemIoctl(fd, 0x40016905UL, &count), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(TagmemIoctl(fd, TAGMEM_IOC_GET_INFO, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    // Both requests above failed before the point where a request is logged.
    EXPECT_TRUE(tagstub::RequestLog().empty());
    tagstub::RefuseRequests(TAGMEM_NODE_SM, EIO);
    EXPECT_EQ(TagmemIoctl(fd, TAGMEM_IOC_DISCOVER, &count), -1);
    EXPECT_EQ(errno, EIO);
    // The refused discovery is logged, and it is the only entry.
    ASSERT_EQ(tagstub::RequestLog().size(), 1u);
    EXPECT_EQ(tagstub::RequestLog()[0].node, TAGMEM_NODE_SM);
    EXPECT_EQ(TagmemClose(fd), 0);
    // The refusal with EIO is still set, but the closed descriptor is noticed first.
    EXPECT_EQ(TagmemIoctl(fd, TAGMEM_IOC_DISCOVER, &count), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(TagmemClose(fd), -1);
    EXPECT_EQ(tagstub::OpenDescriptors(), 0u);

    tagstub::RemoveNode(TAGMEM_NODE_DIN);
    // A removed node answers just like names that were never on the board.
    for (const char *node : {TAGMEM_NODE_DIN, "/dev/tagmem_3", "/dev/telecom"}) {
        EXPECT_EQ(TagmemOpen(node), -1);
        EXPECT_EQ(errno, ENOENT);
    }
    EXPECT_EQ(TagmemOpen(nullptr), -1);
}

}  // namespace
