// mid run unchanged in a private root over the ID-ROM stand-in: the board
// (ROMs and the driver's lists) is written before the run and read back
// after it through the stand-in's board file.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "modidlib.h"
#include "tagmem_stub.h"
#include "testroot.h"

namespace {

constexpr const char *kBoard = "/var/tagmem.board";

class MidTest : public ::testing::Test {
  protected:
    void SetUp() override { tagstub::Reset(); }

    // Saves the stand-in's board as the program's next run finds it.
    void SaveBoard() {
        root_.WriteFile(kBoard, "");
        ASSERT_TRUE(tagstub::SaveBoard(root_.HostPath(kBoard)));
    }
    // The board as the program left it.
    void LoadBoard() {
        // The state from before the run is dropped first, so that the assertions see the ROMs from
        // the file and not the ones the test set up. References taken from tagstub::Roms before
        // this call should be fetched again after it.
        tagstub::Reset();
        ASSERT_TRUE(tagstub::LoadBoard(root_.HostPath(kBoard)));
    }

    // The arguments start at the command word, since argv0 supplies the program name. The variable
    // holds the path as seen inside the root, where the program runs; the test itself reaches the
    // same file through HostPath.
    testroot::Result Mid(const std::vector<std::string> &args) {
        testroot::RunOptions options;
        options.argv0 = "mid";
        options.env = {std::string("TAGMEM_SIM_BOARD=") + kBoard};
        return root_.Run(MID_PROGRAM, args, options);
    }

    testroot::Root root_;
};

// A blank ROM at the connector.
tagstub::Rom Blank(uint64_t code, uint32_t location = MID_LOCATION_CONNECTOR) {
    tagstub::Rom rom;
    rom.romCode = code;
    rom.location = location;
    // Sealing comes after the fields are set and before the ROM is handed to SetRoms. A test that
    // changes page bytes by hand would have to seal again.
    tagstub::Seal(rom);
    return rom;
}

// The values are chosen so that the two summary forms differ visibly: 0x012345 prints as 74565 in
// both, while config1 0x5A is hex in the full form and 90 in the compact one, and ioDir 0x1234
// becomes 4660. A change here must be carried into kBrixBlock and the compact lines.
MidBrixHeader BrixHeader() {
    MidBrixHeader h{};
    h.format = MID_FORMAT_BRIX;
    h.formatVer = 1;
    h.moduleId = 12;
    h.moduleRev = 3;
    h.moduleNum = 0x012345;
    h.deviceType = 16;  // GANT2_BRIX_SERIES
    h.iface = 3;        // SPI8_4WIRE
    h.numLines = 4;
    h.fxsTerm = 17;  // FXS_GENERIC
    h.config1 = 0x5A;
    h.ioDir = 0x1234;
    h.ioType = 0xBEEF;
    h.ioData = 0x0F0F;
    return h;
}

// The version is the one thing that varies; the second device's fields are filled in for version 0
// too, which lets the summary test show that they are not printed for it. 16777215 is 0xFFFFFF,
// the largest number that fits in three bytes, and 99 makes the term's name lookup fail.
MidStandardHeader StandardHeader(uint8_t version) {
    MidStandardHeader h{};
    h.format = MID_FORMAT_STANDARD;
    h.formatVer = version;
    h.moduleId = 200;
    h.moduleRev = 1;
    h.moduleNum = 16777215;
    h.deviceType = 4;  // CALE_SERIES
    h.iface = 5;       // GPI16_SEP
    h.numLines = 2;
    h.fxoMask = 0x7FFFFFFF;
    h.fxsTerm = 99;  // in no table
    h.fxoTerm = 2;   // FXO_DISC
    h.config1 = 1;
    h.ioDir = 2;
    h.ioType = 3;
    h.ioData = 4;
    h.deviceType2 = 2;  // ARNO_SERIES
    h.iface2 = 0;       // MPI_4WIRE
    h.numLines2 = 1;
    h.fxoMask2 = 0x10;
    return h;
}

// Programs the header into the ROM of that code on the bus, through the
// library and the stand-in, as an earlier programming left it.
void Program(uint8_t bus, uint64_t code, const MidBrixHeader *brix, const MidStandardHeader *std) {
    // The location stays 0 because the nonzero ROM code picks the ROM. The ROM must already be on
    // the bus through SetRoms, or the write finds nothing to program and the assertion fails.
    MidInfo info{};
    info.romCode = code;
    if (brix) {
        // Exactly one of the two headers is expected to be non-null; brix wins if both are. The
        // null pointers are the profiles, four for a Brix ROM and eight for a standard one, so
        // only a header is programmed.
        ASSERT_TRUE(MidLibWriteBrixMid(bus, &info, brix, nullptr, nullptr, nullptr, nullptr));
    } else {
        ASSERT_TRUE(MidLibWriteStandardMid(bus, &info, std, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr));
    }
}

// SM: one Brix ROM. DIN: none. SYS: a standard ROM of version 1 and one
// out of date, at line card 2.
void ThreeBusBoard() {
    // The ROMs are put on their buses before any header is programmed, since Program addresses
    // them by code. Nothing here runs a discovery, so the driver's lists are still empty when the
    // board is saved.
    tagstub::SetRoms(TAGMEM_NODE_SM, {Blank(0xA1B2C3D4E5F60728ull)});
    tagstub::SetRoms(TAGMEM_NODE_SYS, {Blank(0x1100000000000228ull, 3), Blank(0x2200000000000328ull, 3)});
    const MidBrixHeader brix = BrixHeader();
    const MidStandardHeader v1 = StandardHeader(1), v0 = StandardHeader(0);
    Program(MID_BUS_SM, 0xA1B2C3D4E5F60728ull, &brix, nullptr);
    Program(MID_BUS_SYS, 0x1100000000000228ull, nullptr, &v1);
    Program(MID_BUS_SYS, 0x2200000000000328ull, nullptr, &v0);
}

// The ROM code splits by bytes: the lowest, 0x28, is the family code, the next six,
// 0xB2C3D4E5F607, the serial number, and the highest, 0xA1, the CRC. The last line, two spaces and
// a newline, closes the block and is part of the exact comparison.
const char kBrixBlock[] =
    "  ------------------------------------------\n"
    "    64-bit Lasered ROM: 0xA1B2C3D4E5F60728\n"
    "  ------------------------------------------\n"
    "      Location     = SM CONNECTOR\n"
    "      Index on Bus = 0x00\n"
    "      FamilyCode   = 0x28\n"
    "      Serial Num   = 0xB2C3D4E5F607\n"
    "      CRC          = 0xA1\n"
    "    Header Information:\n"
    "      Format       = BRIX\n"
    "      Format Ver.  = 1\n"
    "      Module ID    = 12\n"
    "      Module Rev   = 3\n"
    "      Module Num   = 74565\n"
    "      DeviceType   = GANT2_BRIX_SERIES\n"
    "      Interface    = SPI8_4WIRE\n"
    "      Num Lines    = 4\n"
    "      FXS Term     = FXS_GENERIC\n"
    "      Config1      = 0x5A\n"
    "      IO Dir       = 0x1234\n"
    "      IO Type      = 0xBEEF\n"
    "      IO Data      = 0x0F0F\n"
    "  \n";

// These lines are the same for both versions of the standard header, so they hold neither the
// version line before them nor the second device's lines after them.
const char kStandardLines[] =
    "      Module ID    = 200\n"
    "      Module Rev   = 1\n"
    "      Module Num   = 16777215\n"
    "      DeviceType   = CALE_SERIES\n"
    "      Interface    = GPI16_SEP\n"
    "      Num Lines    = 2\n"
    "      FXO Mask     = 0x7FFFFFFF\n"
    "      FXS Term     = Unknown\n"
    "      FXO Term     = FXO_DISC\n"
    "      Config1      = 0x01\n"
    "      IO Dir       = 0x0002\n"
    "      IO Type      = 0x0003\n"
    "      IO Data      = 0x0004\n";

TEST_F(MidTest, SummaryPrintsEachRomOfEachBus) {
    ThreeBusBoard();
    SaveBoard();
    // This run fills the driver's lists, which travel to the next run in the board file. Without
    // it the summary below would report no data for each bus.
    const testroot::Result found = Mid({"discover"});
    EXPECT_EQ(found.out,
              "  1 MID device(s) found on the SM bus\n  0 MID device(s) found on the DIN bus\n"
              "  2 MID device(s) found on the SYS bus\n");
    EXPECT_EQ(found.status, 0);

    const testroot::Result r = Mid({"summary"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The buses come in the order SM, DIN, SYS, and the index starts again at 0 on each. The
    // version 0 ROM ends straight after the shared lines: its DeviceType2 to FXO Mask2 are left
    // out although the header was programmed with them.
    EXPECT_EQ(r.out, std::string(kBrixBlock) + "  No DIN MID data\n" +
                         "  ------------------------------------------\n"
                         "    64-bit Lasered ROM: 0x1100000000000228\n"
                         "  ------------------------------------------\n"
                         "      Location     = SYS QBP_LC2\n"
                         "      Index on Bus = 0x00\n"
                         "      FamilyCode   = 0x28\n"
                         "      Serial Num   = 0x000000000002\n"
                         "      CRC          = 0x11\n"
                         "    Header Information:\n"
                         "      Format       = STANDARD\n"
                         "      Format Ver.  = 1\n" +
                         kStandardLines +
                         "      DeviceType2  = ARNO_SERIES\n"
                         "      Interface2   = MPI_4WIRE\n"
                         "      Num Lines2   = 1\n"
                         "      FXO Mask2    = 0x00000010\n"
                         "  \n"
                         "  ------------------------------------------\n"
                         "    64-bit Lasered ROM: 0x2200000000000328\n"
                         "  ------------------------------------------\n"
                         "      Location     = SYS QBP_LC2\n"
                         "      Index on Bus = 0x01\n"
                         "      FamilyCode   = 0x28\n"
                         "      Serial Num   = 0x000000000003\n"
                         "      CRC          = 0x22\n"
                         "    Header Information:\n"
                         "      Format       = STANDARD\n"
                         "      Format Ver.  = (out of date)\n" +
                         kStandardLines + "  \n");

    // The compact form: a line for each ROM of a known format and version.
    const testroot::Result compact = Mid({"summary", "-c"});
    // The version 0 ROM has no line here. The unknown FXS term 99 becomes an empty field, hence
    // the two colons after 2147483647, where the full form prints Unknown; the field stays in
    // place so that the later ones keep their positions.
    EXPECT_EQ(compact.out,
                            "  SM:CONNECTOR:0:BRIX:1:12:3:74565:GANT2_BRIX_SERIES:SPI8_4WIRE:4:FXS_GENERIC:"
              "90:4660:48879:3855\n"
              "  SYS:QBP_LC2:0:STANDARD:1:200:1:16777215:CALE_SERIES:GPI16_SEP:2:2147483647::"
              "FXO_DISC:1:2:3:4:ARNO_SERIES:MPI_4WIRE:1:16\n");
}

TEST_F(MidTest, SummaryOfOneBusRescansItFirstWithD) {
    ThreeBusBoard();
    SaveBoard();
    // Nothing discovered yet: the driver lists no ROM.
    EXPECT_EQ(Mid({"summary", "SM"}).out, "  No SM MID data\n");
    // With an empty list the compact form prints a bare newline in place of the "No SM MID data"
    // sentence.
    EXPECT_EQ(Mid({"summary", "-c", "SM"}).out, "\n");
    // The rescan reports its count before the block. The list it leaves behind is used by the next
    // run, which gives no -d, and which also shows that the bus name is accepted in lower case.
    EXPECT_EQ(Mid({"summary", "-d", "SM"}).out,
              std::string("  1 MID device(s) found on the SM bus\n") + kBrixBlock);
    // -x: the top tag names the command.
    EXPECT_EQ(Mid({"summary", "-x", "-c", "sm"}).out,
              "<MID s=\"summary\">\n"
              "  SM:CONNECTOR:0:BRIX:1:12:3:74565:GANT2_BRIX_SERIES:SPI8_4WIRE:4:FXS_GENERIC:90:"
              "4660:48879:3855\n</MID>\n");
}

// -h runs the help script before any other option's value is looked at.
TEST_F(MidTest, HelpRunsTheHelpScript) {
    root_.Install(HELP_SCRIPT_STAND_IN, "/qorm/clihelp/scripts/clihelp.tcl");
    // The value 12x is refused in RefusesBadCommandLines; here it comes before -h on the line and
    // still raises no error.
    const testroot::Result r = Mid({"format", "-r", "12x", "-h", "SM"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(root_.ReadFile("/tmp/board-commands"),
              "== clihelp.tcl\nmid format [-hxr] bus location\n");
}

TEST_F(MidTest, DiscoveryReportsABusItCannotReach) {
    ThreeBusBoard();
    // The node must go before the board is saved, because the program sees the board through the
    // file alone.
    tagstub::RemoveNode(TAGMEM_NODE_DIN);
    SaveBoard();
    const testroot::Result r = Mid({"discover"});
    EXPECT_EQ(r.err, "  unable to perform mid discovery on DIN bus\n");
    EXPECT_EQ(r.out,
              "  1 MID device(s) found on the SM bus\n  2 MID device(s) found on the SYS bus\n");
    // One unreachable bus does not stop the scan or change the exit status: SM and SYS are still
    // counted on standard output, and the failure shows only on standard error.
    EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

// In each array the fourth byte is the number of bytes that follow it: DEV_P has 0x02 and then
// 0xAA, 0xBB. The second byte differs from kind to kind, and passing one kind where another is
// expected is refused, as the DC_P case further down shows.
const char kProfiles[] =
    "const QxProfileDataType DEV_P[] = { 0x00, 0xFF, 0x00, 0x02, 0xAA, 0xBB };\n"
    "const QxProfileDataType AC_P[] = { 0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03 };\n"
    "const QxProfileDataType DC_P[] = { 0x00, 0x01, 0x00, 0x01, 0x44 };\n"
    "const QxProfileDataType FXO_P[] = { 0x00, 0xFE, 0x00, 0x01, 0x55 };\n";

// The ROM's record as the driver would read it.
MidInfo Record(const tagstub::Rom &rom) {
    // Only the location, the code and the pages are filled in; the other fields stay zero. The
    // copy takes its length from info.pages, so the ROM's page array must be at least that large.
    MidInfo info{};
    info.location = rom.location;
    info.romCode = rom.romCode;
    memcpy(info.pages, rom.pages, sizeof info.pages);
    return info;
}

// The count must not exceed the page's size, as nothing checks it here. Callers ask for just the
// profile's own bytes, which leaves the rest of the page and its CRC out of the comparison.
std::vector<uint8_t> Start(const tagstub::Rom &rom, int page, size_t count) {
    return std::vector<uint8_t>(rom.pages[page], rom.pages[page] + count);
}

class MidProgramTest : public MidTest {
  protected:
    void SetUp() override {
        MidTest::SetUp();
        root_.WriteFile("/var/profiles.c", kProfiles);
    }
};

TEST_F(MidProgramTest, PrgbrixWritesTheHeaderAndProfiles) {
    tagstub::SetRoms(TAGMEM_NODE_DIN, {Blank(0x3300000000000128ull)});
    SaveBoard();
    // Commas go once bus, id, rev and serialNum are parsed: 1,024 reads
    // as 1024 and a comma alone disappears.
    const testroot::Result r =
        Mid({"prgbrix", "-f", "/var/profiles.c", "DIN", "7", "2", "1000", "GANT2_BRIX_SERIES",
             "spi8_4wire", "4", "GENERIC", "0x5A", "1,024", ",", "0xBEEF", "3", "DEV_P", "AC_P",
             "DC_P", "NULL"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "  MID programming complete\n");
    EXPECT_EQ(r.status, 0);
    LoadBoard();
    const tagstub::Rom &rom = tagstub::Roms(TAGMEM_NODE_DIN)[0];
    // The header is parsed back through the library from the bytes in the ROM, not from what the
    // program printed. Note the forms accepted above: spi8_4wire in lower case gives interface 3,
    // and GENERIC without its FXS_ prefix gives term 17.
    const MidInfo info = Record(rom);
    MidBrixHeader h;
    ASSERT_TRUE(MidLibParseBrixHeader(&info, &h));
    EXPECT_EQ(h.formatVer, 1);
    EXPECT_EQ(h.moduleId, 7);
    EXPECT_EQ(h.moduleRev, 2);
    EXPECT_EQ(h.moduleNum, 1000u);
    EXPECT_EQ(h.deviceType, 16);
    EXPECT_EQ(h.iface, 3);
    EXPECT_EQ(h.numLines, 4);
    EXPECT_EQ(h.fxsTerm, 17);
    EXPECT_EQ(h.config1, 0x5A);
    // The word 1,024 lands here as 1024. The lone comma after it takes up no argument, so 0xBEEF
    // is still the I/O type and 3 the I/O data.
    EXPECT_EQ(h.ioDir, 1024u);
    EXPECT_EQ(h.ioType, 0xBEEFu);
    EXPECT_EQ(h.ioData, 3u);
    // The four profiles start at pages 1, 3, 8 and 11 of a Brix ROM, in the order of the
    // arguments.
    EXPECT_EQ(Start(rom, 1, 6), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x02, 0xAA, 0xBB}));
    EXPECT_EQ(Start(rom, 3, 7), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x03, 1, 2, 3}));
    EXPECT_EQ(Start(rom, 8, 5), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x01, 0x44}));
    EXPECT_EQ(Start(rom, 11, 4), (std::vector<uint8_t>(4, 0)));  // NULL: no ring profile
}

TEST_F(MidProgramTest, PrgstdWritesBothDevicesAndEightProfiles) {
    tagstub::SetRoms(TAGMEM_NODE_SM, {Blank(0x4400000000000128ull)});
    SaveBoard();
    // The -f option stands in the middle of the arguments and is taken out before the rest are
    // counted. The five words 0, 255, 0, 1, 9 together form one profile, the second device's, so
    // the NULL after them belongs to the eighth and last profile.
    const testroot::Result r = Mid(
        {"prgstd", "SM", "1", "2", "3", "CALE_SERIES", "GPI16_SEP", "2", "0x7FFFFFFF", "FXS_RR",
         "FXO_DISC", "9", "8", "7", "6", "ARNO_SERIES", "MPI_4WIRE", "1", "16", "-f",
         "/var/profiles.c", "DEV_P", "AC_P", "DC_P", "NULL", "NULL", "FXO_P", "0", "255", "0", "1",
         "9", "NULL"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "  MID programming complete\n");
    LoadBoard();
    const tagstub::Rom &rom = tagstub::Roms(TAGMEM_NODE_SM)[0];
    const MidInfo info = Record(rom);
    MidStandardHeader h;
    ASSERT_TRUE(MidLibParseStandardHeader(&info, &h));
    EXPECT_EQ(h.formatVer, 1);
    EXPECT_EQ(h.moduleNum, 3u);
    EXPECT_EQ(h.fxoMask, 0x7FFFFFFFu);
    EXPECT_EQ(h.fxsTerm, 25);
    EXPECT_EQ(h.fxoTerm, 2);
    EXPECT_EQ(h.ioDir, 8u);
    EXPECT_EQ(h.ioData, 6u);
    EXPECT_EQ(h.deviceType2, 2);
    EXPECT_EQ(h.iface2, 0);
    EXPECT_EQ(h.numLines2, 1);
    EXPECT_EQ(h.fxoMask2, 16u);
    // Pages do not follow the argument order in a standard ROM: the first device profile is at
    // page 2 and the second at page 3, the DC profile at 4, the FXO configuration at 6, and the AC
    // profile, given second, at page 8.
    EXPECT_EQ(Start(rom, 2, 6), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x02, 0xAA, 0xBB}));
    EXPECT_EQ(Start(rom, 3, 5), (std::vector<uint8_t>{0, 255, 0, 1, 9}));  // given as bytes
    EXPECT_EQ(Start(rom, 4, 5), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x01, 0x44}));
    EXPECT_EQ(Start(rom, 6, 5), (std::vector<uint8_t>{0x00, 0xFE, 0x00, 0x01, 0x55}));
    EXPECT_EQ(Start(rom, 8, 7), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x03, 1, 2, 3}));
    EXPECT_EQ(Start(rom, 7, 4), (std::vector<uint8_t>(4, 0)));
}

// The location of -l and the ROM code of -r pass to the driver as given:
// with code 0 the driver programs the ROM at the location; -r names one
// by its full 64-bit code.
TEST_F(MidProgramTest, LocationAndRomCodeChooseTheRomWritten) {
    // Both the top and the bottom bit are set, so a code cut to 32 bits would become 1 and one
    // read as signed would not fit. Either mistake would miss this ROM.
    const uint64_t high = 0x8000000000000001ull;
    tagstub::SetRoms(TAGMEM_NODE_SYS, {Blank(0x5500000000000128ull, 2), Blank(0x6600000000000128ull, 4),
                                       Blank(high, 4)});
    SaveBoard();
    const std::vector<std::string> header = {"SYS", "1", "1", "1", "ARNO_SERIES", "MPI_4WIRE",
                                             "1", "FXS_GENERIC", "0", "0", "0", "0",
                                             "NULL", "NULL", "NULL", "NULL"};
    // The options go between the command word and the fixed header words, so each run differs in
    // nothing but how it chooses its ROM.
    auto prgbrix = [&](std::vector<std::string> options) {
        options.insert(options.begin(), "prgbrix");
        options.insert(options.end(), header.begin(), header.end());
        return Mid(options);
    };
    // QBP_LC3 is location 4, which two ROMs share. The -r run below names roms[2] by its code, so
    // the header later found in roms[1] can only come from this run.
    EXPECT_EQ(prgbrix({"-l", "QBP_LC3"}).status, 0);
    // This is 2^64 - 1, the largest code that parses, and no ROM on the board has it. The message
    // names CONNECTOR because that is the location's default when -l is absent.
    EXPECT_EQ(prgbrix({"-r", "18446744073709551615"}).err,
              "  unable to program MID on SYS bus (-l CONNECTOR): wrong location and/or "
              "profile(s)\n");
    EXPECT_EQ(prgbrix({"-r", "0x8000000000000001"}).status, 0);
    LoadBoard();
    const auto &roms = tagstub::Roms(TAGMEM_NODE_SYS);
    EXPECT_EQ(roms[0].pages[0][0], 0);
    EXPECT_EQ(roms[1].pages[0][0], MID_FORMAT_BRIX);
    EXPECT_EQ(roms[2].pages[0][0], MID_FORMAT_BRIX);

    // The fourth option is ignored (and still taken off the line): no -f,
    // so a profile name cannot be read.
    std::vector<std::string> named = {"prgbrix", "-x", "-l", "QBP_LC1", "-r", "0", "-f",
                                      "/var/profiles.c"};
    named.insert(named.end(), header.begin(), header.end());
    // Eight option words come first, and in header the device profile is entry 12, after the bus
    // and eleven header values. Adding an option or a header value means changing this index.
    named[8 + 12] = "DEV_P";
    const testroot::Result r = Mid(named);
    EXPECT_EQ(r.err, "  Invalid DevProf 'DEV_P': -f must be specified when using markers\n");
    EXPECT_EQ(r.status, 255);
}

// Each byte takes five characters, as in "0x0A ", which fits the buffer with its terminator. The
// space after the last byte stays, because the program's output is compared exactly.
std::string HexLine(const uint8_t *bytes) {
    std::string line = "    ";
    char one[8];
    for (int i = 0; i < 16; ++i) {
        snprintf(one, sizeof one, "0x%02X ", bytes[i]);
        line += one;
    }
    return line + "\n";
}

TEST_F(MidProgramTest, PagedataPrintsPagesOfARomByIndexOrCode) {
    const tagstub::Rom rom = tagstub::MakeRom(MID_LOCATION_CONNECTOR, 0x7700000000000128ull, 1);
    tagstub::SetRoms(TAGMEM_NODE_SYS, {Blank(0x1000000000000128ull), rom});
    uint8_t count = 0;
    // The discovery runs in this process, before the save, so that the file already holds the
    // driver's list. pagedata looks a ROM up in that list and does no scan itself.
    ASSERT_TRUE(MidLibDiscover(MID_BUS_SYS, &count));
    SaveBoard();
    const std::string page3 = "  PAGE_3:\n" + HexLine(rom.pages[3]) + HexLine(rom.pages[3] + 16);
    EXPECT_EQ(Mid({"pagedata", "SYS", "1", "3"}).out, page3);
    EXPECT_EQ(Mid({"pagedata", "SYS", "0x7700000000000128", "3"}).out, page3);
    const testroot::Result compact = Mid({"pagedata", "-c", "SYS", "1", "3"});
    // The compact form drops the page heading and indents by two spaces instead of four, which is
    // what substr(2) takes off.
    EXPECT_EQ(compact.out, HexLine(rom.pages[3]).substr(2) + HexLine(rom.pages[3] + 16).substr(2));

    const testroot::Result all = Mid({"pagedata", "SYS", "1", "All"});
    std::string expected;
    for (int p = 0; p < MID_PAGES; ++p) {
        expected += "  PAGE_" + std::to_string(p) + ":\n" + HexLine(rom.pages[p]) +
                    HexLine(rom.pages[p] + 16);
    }
    EXPECT_EQ(all.out, expected);

    // 255 is a ROM code, not an index.
    struct Refused {
        const char *code, *page, *err;
    } refused[] = {
        {"255", "0", "  unable to complete command\n"},
        {"2", "0", "  unable to complete command\n"},
        {"1", "16", "  invalid page '16': must be 0 <= val <= 15 (dec) or 'all'\n"},
        {"1", "every", "  invalid page 'every': must be 0 <= val <= 15 (dec) or 'all'\n"},
        {"1x", "0", "  invalid ROM Code '1x': must be an unsigned long long\n"},
        {"-1", "0", "  invalid ROM Code '-1': must be an unsigned long long\n"},
        {"0x10000000000000000", "0",
         "  invalid ROM Code '0x10000000000000000': must be an unsigned long long\n"},
    };
    // The board lists two ROMs, so index 2 is one past the end, and page 16 is one past the last.
    // 0x10000000000000000 is 2^64, one more than 64 bits hold, and -1 must be refused and not wrap
    // round to a large code.
    for (const Refused &c : refused) {
        SCOPED_TRACE(std::string(c.code) + " " + c.page);
        const testroot::Result r = Mid({"pagedata", "SYS", c.code, c.page});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 255);
    }
}

// The byte count is a parameter so that tests can also build lines that are too short. Values
// repeat with the low eight bits of i * 7: byte 36 is 252 and byte 37 wraps to 3, so a shifted or
// swapped byte shows up.
std::vector<std::string> RawWords(int bytes) {
    std::vector<std::string> words = {"writeraw", "SM", "CONNECTOR", "0xABCDEF"};
    for (int i = 0; i < bytes; ++i) words.push_back(std::to_string((i * 7) & 0xFF));
    return words;
}

TEST_F(MidProgramTest, WriterawAndFormatProgramWholeRoms) {
    tagstub::SetRoms(TAGMEM_NODE_SM, {tagstub::MakeRom(MID_LOCATION_CONNECTOR, 0x0800000000000128ull, 3)});
    SaveBoard();
    const testroot::Result raw = Mid(RawWords(512));
    EXPECT_EQ(raw.out, "  write complete\n\n");
    EXPECT_EQ(raw.status, 0);
    LoadBoard();
    const tagstub::Rom &rom = tagstub::Roms(TAGMEM_NODE_SM)[0];
    for (int p = 0; p < MID_PAGES; ++p) {
        // The last two bytes of each page are not compared: they hold the page's CRC, not the
        // words given for those positions.
        for (int i = 0; i < MID_PAGE_CONTENT; ++i) {
            const int at = p * MID_PAGE_SIZE + i;
            // The number 0xABCDEF replaces the given bytes 4 to 6 of page 0, highest byte first: i
            // = 4 shifts by 16 and gives 0xAB, 5 gives 0xCD and 6 gives 0xEF.
            const uint8_t want = p == 0 && i >= 4 && i <= 6 ? uint8_t(0xABCDEF >> (8 * (6 - i)))
                                                           : uint8_t((at * 7) & 0xFF);
            ASSERT_EQ(rom.pages[p][i], want) << "page " << p << " byte " << i;
        }
    }

    // The ROM sits at the connector while the command says QBP_MB; the code given with -r decides,
    // so the format still succeeds.
    const testroot::Result zeroed = Mid({"format", "-r", "0x0800000000000128", "SM", "QBP_MB"});
    EXPECT_EQ(zeroed.out, "  format complete\n\n");
    LoadBoard();
    for (const auto &page : tagstub::Roms(TAGMEM_NODE_SM)[0].pages)
        EXPECT_EQ(std::vector<uint8_t>(page, page + MID_PAGE_CONTENT), std::vector<uint8_t>(30, 0));

    // One byte short: the missing last byte fails its range check.
    const testroot::Result short1 = Mid(RawWords(511));
    // With 511 bytes the line passes the argument count check and fails in the parsing; with 510,
    // tested below, the command prints its usage instead.
    EXPECT_EQ(short1.err, "  invalid byte '': must be 0 <= val <= 255 (dec)\n");
    EXPECT_EQ(short1.status, 255);
    EXPECT_EQ(Mid({"format", "-r", "5", "SM", "CONNECTOR"}).err, "  unable to complete command\n");
}

TEST_F(MidProgramTest, RefusesBadCommandLines) {
    tagstub::SetRoms(TAGMEM_NODE_SM, {Blank(0x0900000000000128ull)});
    SaveBoard();
    // Some cases depend on how words are consumed. In format with -r, SM, CONNECTOR, the option
    // takes SM as its value, so the error is about the ROM code and not a missing argument. An
    // argument that is absent but past the count check is reported as an empty value, as with
    // numLines.
    struct Refused {
        std::vector<std::string> args;
        const char *err;  // null: the command's usage on standard output
    } cases[] = {
        {{"prgbrix", "SM", "1", "2"}, nullptr},
        {{"prgstd", "SM"}, nullptr},
        {{"pagedata", "SM", "0"}, nullptr},
        {{"format", "SM"}, nullptr},
        {RawWords(510), nullptr},
        {{"summary", "XYZ"},
         "Invalid MID bus 'XYZ': Must be one of the following: \n  SM     DIN    SYS  \n\n"},
        {{"discover", "BUS"},
         "Invalid MID bus 'BUS': Must be one of the following: \n  SM     DIN    SYS  \n\n"},
        {{"format", "-r", "12x", "SM", "CONNECTOR"},
         "  invalid ROM Code '12x': must be an unsigned long long\n"},
        {{"format", "-r", "SM", "CONNECTOR"},
         "  invalid ROM Code 'SM': must be an unsigned long long\n"},
        {{"prgbrix", "-f", "/var/profiles.c", "SM", "1", "1", "1", "ARNO_SERIES", "MPI_4WIRE",
          "1", "FXS_GENERIC", "0", "0", "0", "0", "DEV_P", "DC_P", "DC_P", "NULL"},
         "  Profile \"DC_P\" is not of the correct type (QX_LNFG_PROFILE_AC).\n"},
        {{"prgbrix", "-f", "/var/profiles.c", "SM", "1", "1", "1", "ARNO_SERIES", "MPI_4WIRE",
          "1", "FXS_GENERIC", "0", "0", "0", "0", ":3", "NULL", "NULL", "NULL"},
         "  invalid DevProf: a profile index cannot be written to a MID\n"},
        {{"prgbrix", "SM", "1", "1", "1", "ARNO_SERIES", "MPI_4WIRE", "1", "FXS_GENERIC", "0",
          "0", "0", "0", "NULL", "NULL", "NULL"},
         "  Missing or invalid RingProf argument\n"},
        {{"prgbrix", "SM", "256", "1", "1", "ARNO_SERIES"}, "  invalid id '256': must be 0 <= val <= 255 (dec)\n"},
        {{"prgbrix", "SM", "1", "1", "1", "ARNO_SERIES", "MPI_4WIRE"},
         "  invalid numLines '': must be 0 <= val <= 255 (dec)\n"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
        const testroot::Result r = Mid(c.args);
        // Usage and error messages alike end with 255. They differ in the stream: the usage goes
        // to standard output and must mention the command word, while errors are matched in full
        // on standard error.
        EXPECT_EQ(r.status, 255);
        if (c.err) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_NE(r.out.find(c.args[0]), std::string::npos) << r.out;
        }
    }
    // prgstd's usage shows its whole synopsis.
    EXPECT_EQ(Mid({"prgstd", "SM", "1"}).out,
              "Usage:\n  prgstd [-hxflr] bus id rev serialNum deviceType iface numLines fxoMask "
              "fxsTerm fxoTerm config1 ioDir ioType ioData deviceType2 iface2 numLines2 fxoMask2 "
              "DevPro1 AcFxsPro1 DcPro RingPro FxoAcPro FxoCfgPro DevPro2 AcFxsProf2\n\n");
    LoadBoard();
    // The first byte of page 0 is the header's format, which is nonzero once a header is
    // programmed. The check covers all the runs above, since they shared one board file.
    EXPECT_EQ(tagstub::Roms(TAGMEM_NODE_SM)[0].pages[0][0], 0);  // nothing was written
}

}  // namespace
