/*
 * modidlib: the module-ID ROMs of the board's daughter cards, through the
 * ID-ROM driver's nodes.
 *
 * Every call that reaches the driver opens the bus's node, sends one
 * request and closes the node again; no state remains between calls.
 * Nothing is printed. Every call returns 1 for success and 0 for failure: a
 * bus number other than MID_BUS_SM, MID_BUS_DIN and MID_BUS_SYS (nothing is
 * opened then), a node that cannot be opened, a request the driver refuses,
 * or a null record.
 *
 * Page 0 of a ROM is the module header, in one of two formats told apart by
 * its byte 0; the device profiles are stored after it in fixed lists of
 * pages. Multi-byte header fields are stored most significant byte first.
 * Bytes 30 and 31 of every page hold the page's CRC, which only the driver
 * computes and tests: this library leaves them as they are. Usable from C
 * and C++.
 */
#ifndef MODIDLIB_H
#define MODIDLIB_H

#include <modid/midinfo.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MID_FORMAT_STANDARD 0x80u
#define MID_FORMAT_BRIX 0x81u

/* Page 0 of format 0x80. The wide fields use their low 24 (moduleNum) or 16
   (ioDir, ioType, ioData, crc) bits; format its low byte. */
typedef struct MidStandardHeader {
    uint32_t format;
    uint8_t formatVer; /* 0: out of date */
    uint8_t moduleId;
    uint8_t moduleRev;
    uint32_t moduleNum;
    uint8_t deviceType; /* MidDeviceLut */
    uint8_t iface;      /* MidIfaceLut */
    uint8_t numLines;
    uint32_t fxoMask;
    uint8_t fxsTerm; /* MidFxsTermLut */
    uint8_t fxoTerm; /* MidFxoTermLut */
    uint8_t config1;
    uint32_t ioDir;
    uint32_t ioType;
    uint32_t ioData;
    uint8_t deviceType2;
    uint8_t iface2;
    uint8_t numLines2;
    uint32_t fxoMask2;
    uint32_t crc; /* page bytes 30 and 31 as read; never written */
} MidStandardHeader;

/* Page 0 of format 0x81, fields as in the standard header. */
typedef struct MidBrixHeader {
    uint32_t format;
    uint8_t formatVer;
    uint8_t moduleId;
    uint8_t moduleRev;
    uint32_t moduleNum;
    uint8_t deviceType;
    uint8_t iface;
    uint8_t numLines;
    uint8_t fxsTerm;
    uint8_t config1;
    uint32_t ioDir;
    uint32_t ioType;
    uint32_t ioData;
    uint32_t crc;
} MidBrixHeader;

MIDINFO_STATIC_ASSERT(sizeof(MidStandardHeader) == 48, "MidStandardHeader is 48 bytes");
MIDINFO_STATIC_ASSERT(offsetof(MidStandardHeader, moduleNum) == 8, "standard moduleNum at 8");
MIDINFO_STATIC_ASSERT(offsetof(MidStandardHeader, fxoMask) == 16, "standard fxoMask at 16");
MIDINFO_STATIC_ASSERT(offsetof(MidStandardHeader, ioDir) == 24, "standard ioDir at 24");
MIDINFO_STATIC_ASSERT(offsetof(MidStandardHeader, fxoMask2) == 40, "standard fxoMask2 at 40");
MIDINFO_STATIC_ASSERT(offsetof(MidStandardHeader, crc) == 44, "standard crc at 44");
MIDINFO_STATIC_ASSERT(sizeof(MidBrixHeader) == 36, "MidBrixHeader is 36 bytes");
MIDINFO_STATIC_ASSERT(offsetof(MidBrixHeader, moduleNum) == 8, "Brix moduleNum at 8");
MIDINFO_STATIC_ASSERT(offsetof(MidBrixHeader, ioDir) == 20, "Brix ioDir at 20");
MIDINFO_STATIC_ASSERT(offsetof(MidBrixHeader, crc) == 32, "Brix crc at 32");

/* Rescans the bus; *count := the number of ROMs found. */
int MidLibDiscover(uint8_t bus, uint8_t *count);

/* Scans only the bus's connector, and only while the driver knows no ROM of
   the bus; *count := the number found. */
int MidLibDiscoverLite(uint8_t bus, uint8_t *count);

/* Fetches one ROM's record into *info. The value names a ROM by its code
   when its high 32-bit word, read as signed, is above 0, or when that word
   is 0 and the low word is above 254 (the record asks with romCode := the
   value, index := 0). Every other value (0 to 254, and any with bit 63 set)
   names the ROM by its index on the bus: romCode := 0, index := the value's
   low byte. On success the driver has filled the whole record. */
int MidLibGetMidInfo(uint8_t bus, uint64_t romCodeOrIndex, MidInfo *info);

/* Programs all 16 pages of the ROM that the record names (its romCode, or
   when that is 0 the driver's choice at its location) with the record's
   pages; the driver writes each page's CRC itself. */
int MidLibSendMidInfo(uint8_t bus, const MidInfo *info);

/* Zeroes *out; when page 0 is of the header's format, fills every field
   from it (crc from bytes 30 and 31, not tested) and returns 1, else 0. */
int MidLibParseStandardHeader(const MidInfo *info, MidStandardHeader *out);
int MidLibParseBrixHeader(const MidInfo *info, MidBrixHeader *out);

/* Builds page 0 from the header (its format byte as given; bytes 30 and 31
   become 0) and puts each profile into its list of pages, then programs
   the ROM with MidLibSendMidInfo; the record's location and romCode (or
   index) pass to the driver as the caller set them.

   Each list's pages first lose their 30 content bytes; a profile (4 header
   bytes, byte 3 the number of bytes after them) is then copied in 30-byte
   pieces, page after page, when it fits the list. A null profile, or one
   too long for its pages, leaves them cleared and the ROM is still written.
   Pages of no list (page 1 here, page 15 in the Brix format) and the CRC
   bytes of the profile pages keep what the caller's record held.

   Standard lists: devProfile1 page 2, devProfile2 page 3, acFxsProfile1
   pages 8 to 10, acFxsProfile2 pages 5, 11 and 15, dcProfile page 4,
   ringProfile page 7, acFxoProfile pages 12 to 14, dialingProfile page 6. */
int MidLibWriteStandardMid(uint8_t bus, MidInfo *info, const MidStandardHeader *header,
                           const uint8_t *devProfile1, const uint8_t *devProfile2,
                           const uint8_t *acFxsProfile1, const uint8_t *acFxsProfile2,
                           const uint8_t *dcProfile, const uint8_t *ringProfile,
                           const uint8_t *acFxoProfile, const uint8_t *dialingProfile);

/* As MidLibWriteStandardMid for the Brix format. Lists: devProfile pages 1
   and 2, acProfile pages 3 to 7, dcProfile pages 8 to 10, ringProfile pages
   11 to 14. */
int MidLibWriteBrixMid(uint8_t bus, MidInfo *info, const MidBrixHeader *header,
                       const uint8_t *devProfile, const uint8_t *acProfile,
                       const uint8_t *dcProfile, const uint8_t *ringProfile);

#ifdef __cplusplus
}
#endif

#endif /* MODIDLIB_H */
