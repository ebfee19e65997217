// Fuzz target: modidlib's page-0 header parsers, and the header written back.
//
// Input: a ROM's record as the driver hands it over (MidInfo, 528 bytes:
// index, location, ROM code, then 16 pages of 32 bytes); a shorter input is
// padded with zero bytes, a longer one cut. The record lies in a fenced area
// and both parsers read it into fenced headers: each answers 1 exactly for
// its own format byte, with every field as the page's bytes give it most
// significant byte first, and 0 with a zeroed header otherwise; neither
// writes outside its header nor into the record.
//
// The parsed header is then written to a ROM of the stand-in driver with
// profiles taken from the record's own pages, and the ROM's new page 0 must
// read back as the same header: the same 30 content bytes for the standard
// format, the fields' bytes and zeros elsewhere for the Brix format.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "modidlib.h"
#include "tagmem_stub.h"

namespace {

constexpr uint64_t kRomCode = 0x5A00000000000128ull;  // family 0x28

uint32_t Be(const uint8_t *page, unsigned first, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | page[first + i];
    return v;
}

// The fields both formats hold at the same places, straight from the page,
// each by hand.
template <typename Header>
Header DecodeShared(const uint8_t *p) {
    Header h{};
    h.format = p[0];
    h.formatVer = p[1];
    h.moduleId = p[2];
    h.moduleRev = p[3];
    h.moduleNum = Be(p, 4, 3);
    h.deviceType = p[7];
    h.iface = p[8];
    h.numLines = p[9];
    h.fxsTerm = p[14];
    h.config1 = p[16];
    h.ioDir = Be(p, 17, 2);
    h.ioType = Be(p, 19, 2);
    h.ioData = Be(p, 21, 2);
    h.crc = Be(p, 30, 2);
    return h;
}

MidStandardHeader DecodeStandard(const uint8_t *p) {
    MidStandardHeader h = DecodeShared<MidStandardHeader>(p);
    h.fxoMask = Be(p, 10, 4);
    h.fxoTerm = p[15];
    h.deviceType2 = p[23];
    h.iface2 = p[24];
    h.numLines2 = p[25];
    h.fxoMask2 = Be(p, 26, 4);
    return h;
}

MidBrixHeader DecodeBrix(const uint8_t *p) { return DecodeShared<MidBrixHeader>(p); }

// Page-0 bytes that the Brix format holds no field in.
bool BrixUnused(unsigned byte) {
    return (byte >= 10 && byte <= 13) || byte == 15 || (byte >= 23 && byte < MID_PAGE_CONTENT);
}

// Field by field: the padding of the headers is no part of their contents.
bool Same(const MidStandardHeader &a, const MidStandardHeader &b) {
    return a.format == b.format && a.formatVer == b.formatVer && a.moduleId == b.moduleId &&
           a.moduleRev == b.moduleRev && a.moduleNum == b.moduleNum &&
           a.deviceType == b.deviceType && a.iface == b.iface && a.numLines == b.numLines &&
           a.fxoMask == b.fxoMask && a.fxsTerm == b.fxsTerm && a.fxoTerm == b.fxoTerm &&
           a.config1 == b.config1 && a.ioDir == b.ioDir && a.ioType == b.ioType &&
           a.ioData == b.ioData && a.deviceType2 == b.deviceType2 && a.iface2 == b.iface2 &&
           a.numLines2 == b.numLines2 && a.fxoMask2 == b.fxoMask2 && a.crc == b.crc;
}

bool Same(const MidBrixHeader &a, const MidBrixHeader &b) {
    return a.format == b.format && a.formatVer == b.formatVer && a.moduleId == b.moduleId &&
           a.moduleRev == b.moduleRev && a.moduleNum == b.moduleNum &&
           a.deviceType == b.deviceType && a.iface == b.iface && a.numLines == b.numLines &&
           a.fxsTerm == b.fxsTerm && a.config1 == b.config1 && a.ioDir == b.ioDir &&
           a.ioType == b.ioType && a.ioData == b.ioData && a.crc == b.crc;
}

// The record with its fences, and a copy to show that parsing writes nothing.
struct Record {
    fuzz::Fenced<sizeof(MidInfo)> area;
    MidInfo copy;
    explicit Record(const uint8_t *data, size_t size) {
        MidInfo info{};
        memcpy(&info, data, size < sizeof info ? size : sizeof info);
        memcpy(area.Get(), &info, sizeof info);
        copy = info;
    }
    const MidInfo *Info() { return area.As<MidInfo>(); }
    bool Unchanged() const {
        return area.FencesIntact(sizeof(MidInfo)) && memcmp(area.Bytes(), &copy, sizeof copy) == 0;
    }
};

// A profile from the record's bytes: the pages from `page` on, in a buffer
// that holds the longest profile (4 + 255 bytes) so that a profile is read
// only within its own length.
struct Profile {
    uint8_t bytes[4 + 255] = {};
    Profile(const MidInfo &info, unsigned page) {
        const uint8_t *from = &info.pages[0][0] + page * MID_PAGE_SIZE;
        const size_t room = sizeof info.pages - page * MID_PAGE_SIZE;
        memcpy(bytes, from, room < sizeof bytes ? room : sizeof bytes);
    }
    size_t Length() const { return bytes[3] + 4u; }
};

// The ROM as the driver holds it after a write.
const tagstub::Rom &WrittenRom() {
    const std::vector<tagstub::Rom> &roms = tagstub::Roms(TAGMEM_NODE_SM);
    FUZZ_REQUIRE(roms.size() == 1);
    return roms[0];
}

// A profile list's pages after a write: the profile in 30-byte pieces when
// it fits, zeros when it does not.
void CheckProfilePages(const tagstub::Rom &rom, const std::vector<unsigned> &pages,
                       const Profile &profile) {
    const size_t length = profile.Length();
    const bool fits = length <= pages.size() * MID_PAGE_CONTENT;
    for (size_t k = 0; k < pages.size(); ++k) {
        const uint8_t *page = rom.pages[pages[k]];
        for (size_t b = 0; b < MID_PAGE_CONTENT; ++b) {
            const size_t at = k * MID_PAGE_CONTENT + b;
            const uint8_t want = fits && at < length ? profile.bytes[at] : 0;
            FUZZ_REQUIRE(page[b] == want);
        }
    }
}

// A fresh stand-in bus with one sealed ROM of the record's pages, discovered.
void FreshBus(const MidInfo &info) {
    tagstub::Reset();
    tagstub::Rom rom;
    rom.location = MID_LOCATION_CONNECTOR;
    rom.romCode = kRomCode;
    memcpy(rom.pages, info.pages, sizeof rom.pages);
    tagstub::Seal(rom);
    tagstub::SetRoms(TAGMEM_NODE_SM, {rom});
    uint8_t count = 0;
    FUZZ_REQUIRE(MidLibDiscover(MID_BUS_SM, &count) == 1 && count == 1);
}

// The caller's record for a write: the ROM's code, the input's pages.
MidInfo WriteRecord(const MidInfo &info) {
    MidInfo out = info;
    out.index = 0;
    out.location = MID_LOCATION_CONNECTOR;
    out.romCode = kRomCode;
    return out;
}

void CheckStandardWrite(const MidInfo &info, const MidStandardHeader &header) {
    FreshBus(info);
    const Profile dev1(info, 2), dev2(info, 3), acFxs1(info, 8), acFxs2(info, 5), dc(info, 4),
        ring(info, 7), acFxo(info, 12), dialing(info, 6);
    MidInfo record = WriteRecord(info);
    FUZZ_REQUIRE(MidLibWriteStandardMid(MID_BUS_SM, &record, &header, dev1.bytes, dev2.bytes,
                                        acFxs1.bytes, acFxs2.bytes, dc.bytes, ring.bytes,
                                        acFxo.bytes, dialing.bytes) == 1);
    const tagstub::Rom &rom = WrittenRom();
    FUZZ_REQUIRE(memcmp(rom.pages[0], info.pages[0], MID_PAGE_CONTENT) == 0);
    FUZZ_REQUIRE(tagstub::PageCrc(rom.pages[0]) == Be(rom.pages[0], 30, 2));
    CheckProfilePages(rom, {2}, dev1);
    CheckProfilePages(rom, {3}, dev2);
    CheckProfilePages(rom, {8, 9, 10}, acFxs1);
    CheckProfilePages(rom, {5, 11, 15}, acFxs2);
    CheckProfilePages(rom, {4}, dc);
    CheckProfilePages(rom, {7}, ring);
    CheckProfilePages(rom, {12, 13, 14}, acFxo);
    CheckProfilePages(rom, {6}, dialing);
    // Page 1 belongs to no list: the caller's page as it was.
    FUZZ_REQUIRE(memcmp(rom.pages[1], info.pages[1], MID_PAGE_CONTENT) == 0);
}

void CheckBrixWrite(const MidInfo &info, const MidBrixHeader &header) {
    FreshBus(info);
    const Profile dev(info, 1), ac(info, 3), dc(info, 8), ring(info, 11);
    MidInfo record = WriteRecord(info);
    FUZZ_REQUIRE(MidLibWriteBrixMid(MID_BUS_SM, &record, &header, dev.bytes, ac.bytes, dc.bytes,
                                    ring.bytes) == 1);
    const tagstub::Rom &rom = WrittenRom();
    for (unsigned b = 0; b < MID_PAGE_CONTENT; ++b) {
        FUZZ_REQUIRE(rom.pages[0][b] == (BrixUnused(b) ? 0 : info.pages[0][b]));
    }
    CheckProfilePages(rom, {1, 2}, dev);
    CheckProfilePages(rom, {3, 4, 5, 6, 7}, ac);
    CheckProfilePages(rom, {8, 9, 10}, dc);
    CheckProfilePages(rom, {11, 12, 13, 14}, ring);
    FUZZ_REQUIRE(memcmp(rom.pages[15], info.pages[15], MID_PAGE_CONTENT) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Record record(data, size);
    const uint8_t *page0 = record.copy.pages[0];

    fuzz::Fenced<sizeof(MidStandardHeader)> standard;
    const int isStandard =
        MidLibParseStandardHeader(record.Info(), standard.As<MidStandardHeader>());
    FUZZ_REQUIRE(isStandard == (page0[0] == MID_FORMAT_STANDARD ? 1 : 0));
    FUZZ_REQUIRE(standard.FencesIntact(sizeof(MidStandardHeader)));
    FUZZ_REQUIRE(Same(*standard.As<MidStandardHeader>(),
                      isStandard ? DecodeStandard(page0) : MidStandardHeader{}));

    fuzz::Fenced<sizeof(MidBrixHeader)> brix;
    const int isBrix = MidLibParseBrixHeader(record.Info(), brix.As<MidBrixHeader>());
    FUZZ_REQUIRE(isBrix == (page0[0] == MID_FORMAT_BRIX ? 1 : 0));
    FUZZ_REQUIRE(brix.FencesIntact(sizeof(MidBrixHeader)));
    FUZZ_REQUIRE(Same(*brix.As<MidBrixHeader>(), isBrix ? DecodeBrix(page0) : MidBrixHeader{}));

    FUZZ_REQUIRE(record.Unchanged());

    if (isStandard) CheckStandardWrite(record.copy, *standard.As<MidStandardHeader>());
    if (isBrix) CheckBrixWrite(record.copy, *brix.As<MidBrixHeader>());
    return 0;
}
