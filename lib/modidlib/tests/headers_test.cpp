// Page 0 in its two formats and the profile pages, on hand-built records.
// The writes go to the stand-in driver, whose log holds the record as sent.
#include "modidlib.h"

#include "same_record.h"
#include "tagmem_stub.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A hand-built standard page 0: every multi-byte field with distinct bytes,
// most significant first.
const uint8_t kStandardPage[MID_PAGE_SIZE] = {
    0x80, 0x01, 0x2A, 0x03,              // format, version, module ID and revision
    0x12, 0x34, 0x56,                    // module number
    0x11, 0x08, 0x04,                    // device type, interface, lines
    0x01, 0x02, 0x03, 0x04,              // FXO mask
    0x13, 0x02, 0xC5,                    // FXS and FXO termination, config1
    0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6,  // IO direction, type and data
    0x10, 0x0D, 0x02,                    // second device type, interface, lines
    0x88, 0x99, 0xAA, 0xBB,              // second FXO mask
    0x5E, 0x6F,                          // page CRC
};
const MidStandardHeader kStandardHeader = {
    0x80, 1,    0x2A,   3,      0x123456, 0x11, 0x08, 0x04, 0x01020304, 0x13,
    0x02, 0xC5, 0xA1B2, 0xC3D4, 0xE5F6,   0x10, 0x0D, 0x02, 0x8899AABB, 0x5E6F,
};

// A hand-built Brix page 0; the bytes the format leaves unused are not 0
// here, so a parser that read them would show it.
const uint8_t kBrixPage[MID_PAGE_SIZE] = {
    0x81, 0x02, 0x07, 0x09,              // format, version, module ID and revision
    0xFE, 0xDC, 0xBA,                    // module number
    0x11, 0x0F, 0x02,                    // device type, interface, lines
    0xEE, 0xEE, 0xEE, 0xEE,              // unused
    0x1B, 0xEE, 0x3C,                    // FXS termination, unused, config1
    0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // IO direction, type and data
    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x90, 0x01,  // page CRC
};
const MidBrixHeader kBrixHeader = {
    0x81, 2, 0x07, 0x09, 0xFEDCBA, 0x11, 0x0F, 0x02, 0x1B, 0x3C, 0x0A0B, 0x0C0D, 0x0E0F, 0x9001,
};

MidInfo WithPage0(const uint8_t (&page)[MID_PAGE_SIZE]) {
    MidInfo info{};
    std::memcpy(info.pages[0], page, MID_PAGE_SIZE);
    return info;
}

TEST(MidHeaders, ParseReadsEveryFieldMostSignificantByteFirst) {
    MidInfo standard = WithPage0(kStandardPage);
    MidStandardHeader s;
    std::memset(&s, 0xA5, sizeof s);
    ASSERT_EQ(MidLibParseStandardHeader(&standard, &s), 1);
    ExpectSameRecord(s, kStandardHeader);
    EXPECT_EQ(s.moduleNum, 0x123456u);
    EXPECT_EQ(s.fxoMask, 0x01020304u);
    EXPECT_EQ(s.crc, 0x5E6Fu);

    MidInfo brix = WithPage0(kBrixPage);
    MidBrixHeader b;
    std::memset(&b, 0xA5, sizeof b);
    ASSERT_EQ(MidLibParseBrixHeader(&brix, &b), 1);
    ExpectSameRecord(b, kBrixHeader);
}

TEST(MidHeaders, ParseOfAnotherFormatGivesAZeroedHeader) {
    for (uint8_t format : {0x00, 0x7F, 0x80, 0x81, 0x82, 0xFF}) {
        SCOPED_TRACE(format);
        MidInfo info = WithPage0(kStandardPage);
        info.pages[0][0] = format;
        MidStandardHeader s;
        MidBrixHeader b;
        std::memset(&s, 0xA5, sizeof s);
        std::memset(&b, 0xA5, sizeof b);
        EXPECT_EQ(MidLibParseStandardHeader(&info, &s), format == 0x80 ? 1 : 0);
        EXPECT_EQ(MidLibParseBrixHeader(&info, &b), format == 0x81 ? 1 : 0);
        if (format != 0x80) ExpectSameRecord(s, MidStandardHeader{});
        if (format != 0x81) ExpectSameRecord(b, MidBrixHeader{});
    }
    MidStandardHeader s;
    std::memset(&s, 0xA5, sizeof s);
    EXPECT_EQ(MidLibParseStandardHeader(nullptr, &s), 0);
    ExpectSameRecord(s, MidStandardHeader{});
    MidInfo info = WithPage0(kBrixPage);
    EXPECT_EQ(MidLibParseBrixHeader(&info, nullptr), 0);
}

class MidWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        FreshDriver();
        // The caller's record before the write: every byte of every page
        // set, so that what the write keeps and what it clears both show.
        for (int p = 0; p < MID_PAGES; ++p) {
            for (int i = 0; i < MID_PAGE_SIZE; ++i) {
                before_.pages[p][i] = static_cast<uint8_t>(0xC0 + p + i);
            }
        }
        before_.romCode = kRomCode;
    }
    void TearDown() override { tagstub::Reset(); }

    // A driver with one ROM on the SM bus, which the writes program.
    static void FreshDriver() {
        tagstub::Reset();
        tagstub::Rom rom;
        rom.romCode = kRomCode;
        tagstub::SetRoms(TAGMEM_NODE_SM, {rom});
    }
    static constexpr uint64_t kRomCode = 0x2200000000000001ULL;

    // The record as the driver received it.
    MidInfo Sent() {
        MidInfo sent{};
        const auto &log = tagstub::RequestLog();
        EXPECT_EQ(log.size(), 1u);
        if (!log.empty() && log.back().arg.size() == sizeof sent) {
            EXPECT_EQ(log.back().request, 0x82106904UL);
            std::memcpy(&sent, log.back().arg.data(), sizeof sent);
        }
        return sent;
    }

    MidInfo before_{};
};

TEST_F(MidWrite, Page0IsBuiltFromTheHeaderAloneWithinEachFieldsWidth) {
    // Fields wider than their page bytes keep only their low bytes; the
    // CRC field is never written.
    MidStandardHeader s = kStandardHeader;
    s.format = 0x180;
    s.moduleNum = 0xFF123456;
    s.ioDir = 0x7777A1B2;
    s.ioType = 0x1C3D4;
    s.ioData = 0xFFFFE5F6;
    MidInfo info = before_;
    ASSERT_EQ(MidLibWriteStandardMid(MID_BUS_SM, &info, &s, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
              1);
    uint8_t want[MID_PAGE_SIZE];
    std::memcpy(want, kStandardPage, sizeof want);
    want[30] = want[31] = 0;
    EXPECT_EQ(std::memcmp(Sent().pages[0], want, sizeof want), 0);
    EXPECT_EQ(std::memcmp(info.pages[0], want, sizeof want), 0);

    FreshDriver();
    info = before_;
    ASSERT_EQ(
        MidLibWriteBrixMid(MID_BUS_SM, &info, &kBrixHeader, nullptr, nullptr, nullptr, nullptr), 1);
    std::memcpy(want, kBrixPage, sizeof want);
    for (int i : {10, 11, 12, 13, 15, 23, 24, 25, 26, 27, 28, 29, 30, 31}) want[i] = 0;
    EXPECT_EQ(std::memcmp(Sent().pages[0], want, sizeof want), 0);
}

TEST_F(MidWrite, WrittenHeadersParseBack) {
    MidInfo info = before_;
    ASSERT_EQ(MidLibWriteStandardMid(MID_BUS_SM, &info, &kStandardHeader, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    MidStandardHeader s;
    ASSERT_EQ(MidLibParseStandardHeader(&info, &s), 1);
    MidStandardHeader want = kStandardHeader;
    want.crc = 0;
    ExpectSameRecord(s, want);

    info = before_;
    ASSERT_EQ(
        MidLibWriteBrixMid(MID_BUS_SM, &info, &kBrixHeader, nullptr, nullptr, nullptr, nullptr), 1);
    MidBrixHeader b;
    ASSERT_EQ(MidLibParseBrixHeader(&info, &b), 1);
    MidBrixHeader wantB = kBrixHeader;
    wantB.crc = 0;
    ExpectSameRecord(b, wantB);

    // A format the callers do not set is written unchanged and parses as
    // neither.
    MidBrixHeader odd = kBrixHeader;
    odd.format = 0x42;
    info = before_;
    ASSERT_EQ(MidLibWriteBrixMid(MID_BUS_SM, &info, &odd, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(info.pages[0][0], 0x42);
    EXPECT_EQ(MidLibParseBrixHeader(&info, &b), 0);
    EXPECT_EQ(MidLibParseStandardHeader(&info, &s), 0);
}

// Writes one profile at its argument position, every other one null.
int WriteOne(MidInfo *info, bool brix, int position, const uint8_t *profile) {
    const uint8_t *p[8] = {};
    p[position] = profile;
    if (brix) {
        return MidLibWriteBrixMid(MID_BUS_SM, info, &kBrixHeader, p[0], p[1], p[2], p[3]);
    }
    return MidLibWriteStandardMid(MID_BUS_SM, info, &kStandardHeader, p[0], p[1], p[2], p[3], p[4],
                                  p[5], p[6], p[7]);
}

TEST_F(MidWrite, EachProfileFillsItsListOfPagesWhenItFits) {
    struct List {
        const char *what;
        bool brix;
        int position;  // among the write call's profile arguments
        std::vector<int> pages;
    };
    const List lists[] = {
        {"Brix device", true, 0, {1, 2}},
        {"Brix AC", true, 1, {3, 4, 5, 6, 7}},
        {"Brix DC", true, 2, {8, 9, 10}},
        {"Brix ringing", true, 3, {11, 12, 13, 14}},
        {"first device", false, 0, {2}},
        {"second device", false, 1, {3}},
        {"first FXS AC", false, 2, {8, 9, 10}},
        {"second FXS AC", false, 3, {5, 11, 15}},
        {"DC", false, 4, {4}},
        {"ringing", false, 5, {7}},
        {"FXO AC", false, 6, {12, 13, 14}},
        {"FXO dialing", false, 7, {6}},
    };
    // Pages of each format that belong to a list: their contents are
    // cleared by every write.
    const std::vector<int> listed[2] = {{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
    for (const List &l : lists) {
        const size_t room = 30 * l.pages.size();
        // Exactly the room, then the room short by one byte and a profile
        // too long by one: the pieces fill the pages in list order.
        for (size_t length : {room, room - 1, room + 1}) {
            SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(length) + " bytes");
            FreshDriver();
            uint8_t profile[256];
            for (size_t i = 0; i < sizeof profile; ++i) profile[i] = static_cast<uint8_t>(i + 1);
            profile[3] = static_cast<uint8_t>(length - 4);

            MidInfo want = before_;
            for (int p : listed[l.brix]) std::memset(want.pages[p], 0, 30);
            if (length <= room) {
                for (size_t i = 0; i < length; ++i) {
                    want.pages[l.pages[i / 30]][i % 30] = profile[i];
                }
            }
            MidInfo info = before_;
            ASSERT_EQ(WriteOne(&info, l.brix, l.position, profile), 1);
            const MidInfo sent = Sent();
            // Page 0 is the header's; every other page is as worked out.
            EXPECT_EQ(std::memcmp(sent.pages[1], want.pages[1], 15 * MID_PAGE_SIZE), 0);
            EXPECT_EQ(std::memcmp(info.pages[1], want.pages[1], 15 * MID_PAGE_SIZE), 0);
            EXPECT_EQ(sent.romCode, before_.romCode);
        }
    }
}

TEST_F(MidWrite, ADeviceProfileOfThirtyFourBytesFitsTheBrixListOnly) {
    uint8_t profile[34];
    for (size_t i = 0; i < sizeof profile; ++i) profile[i] = static_cast<uint8_t>(0x40 + i);
    profile[3] = 30;
    MidInfo info = before_;
    ASSERT_EQ(WriteOne(&info, true, 0, profile), 1);
    EXPECT_EQ(std::memcmp(info.pages[1], profile, 30), 0);
    EXPECT_EQ(std::memcmp(info.pages[2], profile + 30, 4), 0);
    const uint8_t zeros[26] = {};
    EXPECT_EQ(std::memcmp(info.pages[2] + 4, zeros, 26), 0);
    EXPECT_EQ(info.pages[2][30], before_.pages[2][30]);  // the CRC bytes stay

    info = before_;
    ASSERT_EQ(WriteOne(&info, false, 0, profile), 1);
    EXPECT_EQ(std::memcmp(info.pages[2], zeros, 26), 0);
    EXPECT_EQ(std::memcmp(info.pages[1], before_.pages[1], MID_PAGE_SIZE), 0);  // no list
}

}  // namespace
