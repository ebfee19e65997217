// Page 0 of a ROM in its two formats, and the device profiles in their
// lists of pages. One table per format places every header field in the
// page; parsing and writing both walk it.
#include "modidlib.h"

#include <algorithm>
#include <cstring>

namespace {

// One header field: `bytes` page bytes from `first` on, most significant
// first, held in a u32 or a u8 member of the caller's record.
template <typename Header>
struct PageField {
    uint8_t first;
    uint8_t bytes;
    uint32_t Header::*wide;
    uint8_t Header::*narrow;
};

template <typename Header>
constexpr PageField<Header> Wide(uint8_t first, uint8_t bytes, uint32_t Header::*member) {
    return {first, bytes, member, nullptr};
}

template <typename Header>
constexpr PageField<Header> Narrow(uint8_t first, uint8_t Header::*member) {
    return {first, 1, nullptr, member};
}

using Std = MidStandardHeader;
const PageField<Std> kStandardFields[] = {
    Wide(0, 1, &Std::format),      Narrow(1, &Std::formatVer),  Narrow(2, &Std::moduleId),
    Narrow(3, &Std::moduleRev),    Wide(4, 3, &Std::moduleNum), Narrow(7, &Std::deviceType),
    Narrow(8, &Std::iface),        Narrow(9, &Std::numLines),   Wide(10, 4, &Std::fxoMask),
    Narrow(14, &Std::fxsTerm),     Narrow(15, &Std::fxoTerm),   Narrow(16, &Std::config1),
    Wide(17, 2, &Std::ioDir),      Wide(19, 2, &Std::ioType),   Wide(21, 2, &Std::ioData),
    Narrow(23, &Std::deviceType2), Narrow(24, &Std::iface2),    Narrow(25, &Std::numLines2),
    Wide(26, 4, &Std::fxoMask2),   Wide(30, 2, &Std::crc),
};

using Brix = MidBrixHeader;
const PageField<Brix> kBrixFields[] = {
    Wide(0, 1, &Brix::format),   Narrow(1, &Brix::formatVer),  Narrow(2, &Brix::moduleId),
    Narrow(3, &Brix::moduleRev), Wide(4, 3, &Brix::moduleNum), Narrow(7, &Brix::deviceType),
    Narrow(8, &Brix::iface),     Narrow(9, &Brix::numLines),   Narrow(14, &Brix::fxsTerm),
    Narrow(16, &Brix::config1),  Wide(17, 2, &Brix::ioDir),    Wide(19, 2, &Brix::ioType),
    Wide(21, 2, &Brix::ioData),  Wide(30, 2, &Brix::crc),
};

template <typename Header, size_t N>
int Parse(const MidInfo *info, Header *out, const PageField<Header> (&fields)[N], uint8_t format) {
    if (out == nullptr) {
        return 0;
    }
    *out = Header{};
    if (info == nullptr || info->pages[0][0] != format) {
        return 0;
    }
    const uint8_t *page = info->pages[0];
    for (const PageField<Header> &f : fields) {
        uint32_t value = 0;
        for (unsigned i = 0; i < f.bytes; ++i) {
            value = value << 8 | page[f.first + i];
        }
        if (f.wide != nullptr) {
            out->*f.wide = value;
        } else {
            out->*f.narrow = static_cast<uint8_t>(value);
        }
    }
    return 1;
}

// Page 0 from the header, from 32 zero bytes; the CRC bytes stay 0.
template <typename Header, size_t N>
void BuildPage0(MidInfo *info, const Header &header, const PageField<Header> (&fields)[N]) {
    uint8_t page[MID_PAGE_SIZE] = {};
    for (const PageField<Header> &f : fields) {
        if (f.first >= MID_PAGE_CONTENT) {
            continue;
        }
        uint32_t value = f.wide != nullptr ? header.*f.wide : header.*f.narrow;
        for (unsigned i = f.bytes; i-- > 0; value >>= 8) {
            page[f.first + i] = static_cast<uint8_t>(value);
        }
    }
    std::memcpy(info->pages[0], page, sizeof page);
}

// The pages that hold one profile, in order.
struct PageList {
    uint8_t count;
    uint8_t pages[5];
};

// In the order of the write calls' profile arguments.
const PageList kStandardLists[] = {
    {1, {2}},           // first device profile
    {1, {3}},           // second device profile
    {3, {8, 9, 10}},    // first FXS AC profile
    {3, {5, 11, 15}},   // second FXS AC profile
    {1, {4}},           // DC profile
    {1, {7}},           // ringing profile
    {3, {12, 13, 14}},  // FXO AC profile
    {1, {6}},           // FXO dialing (configuration) profile
};
const PageList kBrixLists[] = {
    {2, {1, 2}},            // device profile
    {5, {3, 4, 5, 6, 7}},   // AC profile
    {3, {8, 9, 10}},        // DC profile
    {4, {11, 12, 13, 14}},  // ringing profile
};

// Byte 3 of a profile counts the bytes after its 4-byte header.
size_t ProfileLength(const uint8_t *profile) { return profile[3] + 4u; }

void PlaceProfile(MidInfo *info, const PageList &list, const uint8_t *profile) {
    for (unsigned k = 0; k < list.count; ++k) {
        std::memset(info->pages[list.pages[k]], 0, MID_PAGE_CONTENT);
    }
    if (profile == nullptr || ProfileLength(profile) > size_t{MID_PAGE_CONTENT} * list.count) {
        return;  // dropped: its pages stay cleared
    }
    const size_t length = ProfileLength(profile);
    for (size_t k = 0, done = 0; done < length; ++k, done += MID_PAGE_CONTENT) {
        std::memcpy(info->pages[list.pages[k]], profile + done,
                    std::min<size_t>(MID_PAGE_CONTENT, length - done));
    }
}

template <typename Header, size_t N, size_t M>
int WriteMid(uint8_t bus, MidInfo *info, const Header *header, const PageField<Header> (&fields)[N],
             const PageList (&lists)[M], const uint8_t *const (&profiles)[M]) {
    if (info == nullptr || header == nullptr) {
        return 0;
    }
    BuildPage0(info, *header, fields);
    for (size_t i = 0; i < M; ++i) {
        PlaceProfile(info, lists[i], profiles[i]);
    }
    return MidLibSendMidInfo(bus, info);
}

}  // namespace

extern "C" int MidLibParseStandardHeader(const MidInfo *info, MidStandardHeader *out) {
    return Parse(info, out, kStandardFields, MID_FORMAT_STANDARD);
}

extern "C" int MidLibParseBrixHeader(const MidInfo *info, MidBrixHeader *out) {
    return Parse(info, out, kBrixFields, MID_FORMAT_BRIX);
}

extern "C" int MidLibWriteStandardMid(uint8_t bus, MidInfo *info, const MidStandardHeader *header,
                                      const uint8_t *devProfile1, const uint8_t *devProfile2,
                                      const uint8_t *acFxsProfile1, const uint8_t *acFxsProfile2,
                                      const uint8_t *dcProfile, const uint8_t *ringProfile,
                                      const uint8_t *acFxoProfile, const uint8_t *dialingProfile) {
    const uint8_t *const profiles[] = {devProfile1, devProfile2, acFxsProfile1, acFxsProfile2,
                                       dcProfile,   ringProfile, acFxoProfile,  dialingProfile};
    return WriteMid(bus, info, header, kStandardFields, kStandardLists, profiles);
}

extern "C" int MidLibWriteBrixMid(uint8_t bus, MidInfo *info, const MidBrixHeader *header,
                                  const uint8_t *devProfile, const uint8_t *acProfile,
                                  const uint8_t *dcProfile, const uint8_t *ringProfile) {
    const uint8_t *const profiles[] = {devProfile, acProfile, dcProfile, ringProfile};
    return WriteMid(bus, info, header, kBrixFields, kBrixLists, profiles);
}
