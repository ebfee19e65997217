/* The layout of the records, one row per field: the record, the field and
   its offset. Both the C and the C++ view of the public header are checked
   against these rows, on every target. */
#ifndef MODIDLIB_TESTS_LAYOUT_ROWS_H
#define MODIDLIB_TESTS_LAYOUT_ROWS_H

#include <stddef.h>

#define MID_LAYOUT_ROWS(X)                \
    X(MidInfo, index, 0)                  \
    X(MidInfo, unused, 1)                 \
    X(MidInfo, location, 4)               \
    X(MidInfo, romCode, 8)                \
    X(MidInfo, pages, 16)                 \
    X(MidStandardHeader, format, 0)       \
    X(MidStandardHeader, formatVer, 4)    \
    X(MidStandardHeader, moduleId, 5)     \
    X(MidStandardHeader, moduleRev, 6)    \
    X(MidStandardHeader, moduleNum, 8)    \
    X(MidStandardHeader, deviceType, 12)  \
    X(MidStandardHeader, iface, 13)       \
    X(MidStandardHeader, numLines, 14)    \
    X(MidStandardHeader, fxoMask, 16)     \
    X(MidStandardHeader, fxsTerm, 20)     \
    X(MidStandardHeader, fxoTerm, 21)     \
    X(MidStandardHeader, config1, 22)     \
    X(MidStandardHeader, ioDir, 24)       \
    X(MidStandardHeader, ioType, 28)      \
    X(MidStandardHeader, ioData, 32)      \
    X(MidStandardHeader, deviceType2, 36) \
    X(MidStandardHeader, iface2, 37)      \
    X(MidStandardHeader, numLines2, 38)   \
    X(MidStandardHeader, fxoMask2, 40)    \
    X(MidStandardHeader, crc, 44)         \
    X(MidBrixHeader, format, 0)           \
    X(MidBrixHeader, formatVer, 4)        \
    X(MidBrixHeader, moduleId, 5)         \
    X(MidBrixHeader, moduleRev, 6)        \
    X(MidBrixHeader, moduleNum, 8)        \
    X(MidBrixHeader, deviceType, 12)      \
    X(MidBrixHeader, iface, 13)           \
    X(MidBrixHeader, numLines, 14)        \
    X(MidBrixHeader, fxsTerm, 15)         \
    X(MidBrixHeader, config1, 16)         \
    X(MidBrixHeader, ioDir, 20)           \
    X(MidBrixHeader, ioType, 24)          \
    X(MidBrixHeader, ioData, 28)          \
    X(MidBrixHeader, crc, 32)

#define MID_SIZE_ROWS(X) X(MidInfo, 528) X(MidStandardHeader, 48) X(MidBrixHeader, 36)

#ifdef __cplusplus
extern "C" {
#endif

/* The offsets and sizes as a C translation unit sees them, in row order. */
extern const size_t kMidOffsetsSeenFromC[];
extern const size_t kMidSizesSeenFromC[];

#ifdef __cplusplus
}
#endif

#endif
