// mid run unchanged in a private root over the ID-ROM driver itself: the
// onewire and tagmem modules loaded in the stand-in kernel layer of the
// test's process, which serves their nodes to each program run, on
// modelled cards at the one-wire level. What one run's discovery leaves in
// the driver, the next run finds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_nodes.h"
#include "kstub/node_server.h"
#include "kstub/onewire_model.h"
#include "kstub/testing.h"
#include "modidlib.h"
#include "testroot.h"

namespace {

namespace ow = kstub::onewire;

constexpr const char *kSocket = "/var/tagmem.sock";

const char kProfiles[] =
    "const QxProfileDataType DEV_P[] = { 0x00, 0xFF, 0x00, 0x02, 0xAA, 0xBB };\n"
    "const QxProfileDataType AC_P[] = { 0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03 };\n"
    "const QxProfileDataType DC_P[] = { 0x00, 0x01, 0x00, 0x01, 0x44 };\n";

// A page's CRC-16 (reflected polynomial 0xA001, initial value 0).
uint16_t PageCrc(const uint8_t *page) {
    uint16_t crc = 0;
    for (int i = 0; i < MID_PAGE_CONTENT; ++i) {
        crc ^= page[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::string HexLines(const uint8_t *page) {
    std::string text;
    for (int half = 0; half < 2; ++half) {
        text += "    ";
        for (int i = 0; i < 16; ++i) {
            char one[8];
            std::snprintf(one, sizeof one, "0x%02X ", page[half * 16 + i]);
            text += one;
        }
        text += "\n";
    }
    return text;
}

class Board {
  public:
    Board() : server_(SocketIn(root_), Nodes()) {}

    testroot::Result Mid(const std::vector<std::string> &args) {
        testroot::RunOptions options;
        options.argv0 = "mid";
        options.env = {std::string("TAGMEM_KERNEL_SOCKET=") + kSocket};
        testroot::Result r;
        server_.Serve([&] { r = root_.Run(MID_PROGRAM, args, options); });
        return r;
    }

  private:
    static std::vector<kstub::NodePath> Nodes() {
        std::vector<kstub::NodePath> nodes;
        for (const kernelnodes::Node &n : kernelnodes::kNodes) nodes.push_back({n.path, n.major, n.minor});
        return nodes;
    }
    // The root's /var, with the profiles in it, and the socket's path there.
    static std::string SocketIn(testroot::Root &root) {
        root.WriteFile("/var/profiles.c", kProfiles);
        return root.HostPath(kSocket);
    }

    testroot::Root root_;
    kstub::NodeServer server_;
};

// The cards: a blank ROM at the SM connector; on the DIN bus (the
// platform's), the motherboard's ROM and line card 1's, both blank. A blank
// ROM holds zeros, whose CRC is 0: every page reads good.
KSTUB_TEST(MidOnTheDriver, DiscoverProgramAndReadInSeparateRuns) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    ASSERT_EQ(kstub::Load("tagmem"), 0);
    kstub::hostbus::SetReg(0x0B03, 0, 0x5152);
    kstub::hostbus::SetReg(0x0B03, 1, 0x4250);
    const std::vector<uint8_t> blank(ow::kMemoryBytes, 0);
    const uint64_t smCode = ow::Code(0x2D, 0x0A0B0C0D0E0Full);
    const uint64_t mbCode = ow::Code(0x2D, 0x000000000101ull);
    const uint64_t lcCode = ow::Code(0x2D, 0x000000000202ull);
    ow::SetMemory(ow::AddDevice(0, smCode), blank);
    const int mb = ow::AddDevice(1, mbCode, 1);
    ow::SetMemory(mb, blank);
    const int lc1 = ow::AddDevice(1, lcCode, 2);
    ow::SetMemory(lc1, blank);

    Board board;
    testroot::Result r = board.Mid({"discover"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "  1 MID device(s) found on the SM bus\n  2 MID device(s) found on the DIN bus\n"
              "  0 MID device(s) found on the SYS bus\n");
    EXPECT_EQ(r.status, 0);

    // Line card 1 is the second entry of the DIN bus.
    r = board.Mid({"pagedata", "DIN", "1", "0"});
    EXPECT_EQ(r.out, "  PAGE_0:\n" + HexLines(blank.data()));

    r = board.Mid({"prgbrix", "-l", "QBP_LC1", "-f", "/var/profiles.c", "DIN", "7", "2", "1000",
                   "GANT2_BRIX_SERIES", "spi8_4wire", "4", "GENERIC", "0x5A", "1024", "0xBEEF", "3",
                   "DEV_P", "AC_P", "DC_P", "NULL"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "  MID programming complete\n");
    EXPECT_EQ(r.status, 0);

    // The card's ROM holds the header and the profiles, each page with its
    // CRC; the motherboard's is untouched.
    MidInfo info{};
    const std::vector<uint8_t> rom = ow::Memory(lc1);
    std::memcpy(info.pages, rom.data(), sizeof info.pages);
    MidBrixHeader h;
    ASSERT_TRUE(MidLibParseBrixHeader(&info, &h));
    EXPECT_EQ(h.moduleId, 7);
    EXPECT_EQ(h.moduleNum, 1000u);
    EXPECT_EQ(h.ioType, 0xBEEFu);
    EXPECT_EQ(std::vector<uint8_t>(info.pages[1], info.pages[1] + 6),
              (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x02, 0xAA, 0xBB}));
    for (int p = 0; p < MID_PAGES; ++p) EXPECT_EQ(PageCrc(info.pages[p]), info.pages[p][30] << 8 | info.pages[p][31]) << p;
    EXPECT_EQ(ow::Memory(mb), blank);

    // The driver's list keeps what the discovery read until the next one.
    r = board.Mid({"pagedata", "DIN", "1", "0"});
    EXPECT_EQ(r.out, "  PAGE_0:\n" + HexLines(blank.data()));
    r = board.Mid({"summary", "-d", "-c", "DIN"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, // the compact form prints no count; the motherboard's blank ROM has no line
              "  DIN:QBP_LC1:1:BRIX:1:7:2:1000:GANT2_BRIX_SERIES:SPI8_4WIRE:4:FXS_GENERIC:90:1024:48879:3\n");
    r = board.Mid({"pagedata", "DIN", "1", "0"});
    EXPECT_EQ(r.out, "  PAGE_0:\n" + HexLines(info.pages[0]));
    EXPECT_TRUE(ow::Faults().empty());
}

} // namespace
