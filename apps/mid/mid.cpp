// mid: discovers the module-ID ROMs of the daughter cards on the three
// ID-ROM buses, prints what they hold and programs them, through modidlib.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mid.h"

#include "clicommon.h"
#include "modidlib.h"
#include "namtab.h"

// TakeOptions fills this before a command runs, and the commands read it from then on. A caller
// that goes straight to MidRunCommand, as the fuzz target does, has to set it first.
MidSettings gSettings;
// Collects what a command has to show: Line and the tag calls add to it, and MidMain prints it
// after the command has returned zero or more. The lines of a failed command are therefore not
// printed; its error messages go to stderr directly.
CliXHandle gOut;

namespace {

const char kProgram[] = "mid";
// Length of the option record array in MidMain. CliStartCommand and the lookups in Flag are both
// given this number, so it has to match the array.
constexpr unsigned kOptionRecords = 3;
constexpr uint32_t kAllBuses = MID_BUS_SM | MID_BUS_DIN | MID_BUS_SYS;
constexpr uint16_t kProfileBytes = 256;
// Values up to this one name a ROM by its index on the bus.
constexpr uint32_t kLastIndex = 254;

// Only a match with the word counts: PageDataCommand passes no place for the value, so the 1 is
// never read.
const LutRow kAllPagesLut[] = {{"ALL", 1}, {nullptr, 0}};

// The word at index i, or null past the end of the command line.
const char *Word(int argc, char *argv[], int i) { return i < argc ? argv[i] : nullptr; }

// The result starts out as the fallback, so a value without a table entry gives `missing` and not
// an unset pointer. The block output passes a visible word such as "Unknown", the compact output
// an empty string.
const char *TextOf(const LutRow table[], int32_t value, const char *missing) {
    const char *text = missing;
    LutGetText(table, &text, value, missing);
    return text;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format at each call.
void Line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters plus the terminator.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes in as an argument, not as the format, so a percent sign in it is not
    // expanded a second time.
    CliXAddNameValueData(&gOut, nullptr, "%s", text);
}

// An unsigned 64-bit number in C notation that uses the whole text.
bool ParseRomCode(const char *text, uint64_t *out) {
    // strtoull also takes leading blanks and signs, and would turn "-1" into the largest 64-bit
    // number. Asking for a digit first rules these out, along with a null or empty word.
    if (text != nullptr && text[0] >= '0' && text[0] <= '9') {
        char *end = nullptr;
        errno = 0;
        // Base 0 goes by the prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
        const unsigned long long value = strtoull(text, &end, 0);
        // errno catches a number beyond 64 bits, the end pointer a tail such as the "z" of "12z".
        // The output stays untouched unless both checks pass.
        if (errno == 0 && *end == '\0') {
            *out = value;
            return true;
        }
    }
    fprintf(stderr, "  invalid ROM Code '%s': must be an unsigned long long\n",
            text ? text : "(null)");
    return false;
}

// Writes the bus only on success, so a caller's initial value survives a failed lookup.
bool ParseBus(const char *word, uint8_t *bus) {
    int32_t value = 0;
    if (!LutGetVal(MidBusLut, word, &value, "MID bus")) return false;
    *bus = static_cast<uint8_t>(value);
    return true;
}

// The table value is narrowed to one byte, so this suits only tables whose values lie between 0
// and 255.
bool ParseLut(const LutRow table[], const char *word, const char *item, uint8_t *out) {
    int32_t value = 0;
    if (!LutGetVal(table, word, &value, item)) return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

// One parser for header fields of different widths. The caller's `max` has to fit T, since the
// range check is what keeps the cast from cutting bits: without it, 256 stored in a byte would
// become 0.
template <typename T>
bool ParseNumber(const char *item, const char *word, uint32_t max, T *out) {
    uint32_t value = 0;
    if (!CliGetValueU(item, word, &value, 0, max)) return false;
    *out = static_cast<T>(value);
    return true;
}

// The bus mask of an optional bus word: all three buses without one.
bool BusMask(int argc, char *argv[], uint32_t *mask) {
    *mask = kAllBuses;
    // argc counts the command word itself, so less than 2 means that no bus was named.
    if (argc < 2) return true;
    uint8_t bus = 0;
    if (!ParseBus(argv[1], &bus)) return false;
    *mask = bus;
    return true;
}

// ---- discovery and summary -------------------------------------------------

void Discover(uint32_t mask) {
    // Walks the bus bits from 1 upwards by doubling. This relies on each bus being a single bit,
    // on SYS being the highest, and on SYS staying below 0x80, where the shifted byte would wrap
    // to 0 and the loop would not end.
    for (uint8_t bus = 1; bus <= MID_BUS_SYS; bus = static_cast<uint8_t>(bus << 1)) {
        if ((mask & bus) == 0) continue;
        const char *name = TextOf(MidBusLut, bus, "?");
        uint8_t count = 0;
        if (!MidLibDiscover(bus, &count)) {
            fprintf(stderr, "  unable to perform mid discovery on %s bus\n", name);
            // One failing bus does not keep the others from being searched, and as nothing is
            // returned, the command's status does not show it either.
            continue;
        }
        if (!gSettings.compact) Line("%i MID device(s) found on the %s bus", count, name);
    }
}

// Splits the 64-bit code into its low byte (family), the 48 bits above it (serial number) and the
// top byte (CRC). For example, 0x5A00000012345601 prints family 0x01, serial 0x000000123456 and
// CRC 0x5A.
void PrintRomBlock(const char *busName, const MidInfo &info) {
    static const char kDashes[] = "------------------------------------------";
    Line("%s", kDashes);
    Line("  64-bit Lasered ROM: 0x%016llX", static_cast<unsigned long long>(info.romCode));
    Line("%s", kDashes);
    Line("    Location     = %s %s", busName,
         TextOf(MidLocationLut, static_cast<int32_t>(info.location), "Unknown"));
    Line("    Index on Bus = 0x%02X", info.index);
    Line("    FamilyCode   = 0x%02X", static_cast<unsigned>(info.romCode & 0xFF));
    Line("    Serial Num   = 0x%012llX",
         static_cast<unsigned long long>((info.romCode >> 8) & 0xFFFFFFFFFFFFull));
    Line("    CRC          = 0x%02X", static_cast<unsigned>(info.romCode >> 56));
}

void PrintFormatVersion(uint8_t version) {
    if (version == 0) {
        Line("    Format Ver.  = (out of date)");
    } else {
        Line("    Format Ver.  = %d", version);
    }
}

// The lines both formats share, from the module ID to the number of lines.
template <typename Header>
void PrintModuleLines(const Header &h) {
    PrintFormatVersion(h.formatVer);
    Line("    Module ID    = %d", h.moduleId);
    Line("    Module Rev   = %d", h.moduleRev);
    Line("    Module Num   = %ld", static_cast<long>(h.moduleNum));
    Line("    DeviceType   = %s", TextOf(MidDeviceLut, h.deviceType, "Unknown"));
    Line("    Interface    = %s", TextOf(MidIfaceLut, h.iface, "Unknown"));
    Line("    Num Lines    = %d", h.numLines);
}

template <typename Header>
void PrintIoLines(const Header &h) {
    Line("    Config1      = 0x%02X", h.config1);
    Line("    IO Dir       = 0x%04X", static_cast<unsigned>(h.ioDir));
    Line("    IO Type      = 0x%04X", static_cast<unsigned>(h.ioType));
    Line("    IO Data      = 0x%04X", static_cast<unsigned>(h.ioData));
}

void PrintHeaderBlock(const MidInfo &info) {
    // The first byte of page 0 decides which parser may read the record. For any other value only
    // the format line is printed, with "Unknown" if the table has no name for it.
    const uint8_t format = info.pages[0][0];
    Line("  Header Information:");
    Line("    Format       = %s", TextOf(MidFormatLut, format, "Unknown"));
    if (format == MID_FORMAT_STANDARD) {
        MidStandardHeader h;
        MidLibParseStandardHeader(&info, &h);
        PrintModuleLines(h);
        Line("    FXO Mask     = 0x%08X", static_cast<unsigned>(h.fxoMask));
        Line("    FXS Term     = %s", TextOf(MidFxsTermLut, h.fxsTerm, "Unknown"));
        Line("    FXO Term     = %s", TextOf(MidFxoTermLut, h.fxoTerm, "Unknown"));
        PrintIoLines(h);
        // The fields of the second device are shown only for records with a non-zero format
        // version; for version 0 the block ends with the IO lines.
        if (h.formatVer != 0) {
            Line("    DeviceType2  = %s", TextOf(MidDeviceLut, h.deviceType2, "Unknown"));
            Line("    Interface2   = %s", TextOf(MidIfaceLut, h.iface2, "Unknown"));
            Line("    Num Lines2   = %d", h.numLines2);
            Line("    FXO Mask2    = 0x%08X", static_cast<unsigned>(h.fxoMask2));
        }
    } else if (format == MID_FORMAT_BRIX) {
        MidBrixHeader h;
        MidLibParseBrixHeader(&info, &h);
        PrintModuleLines(h);
        Line("    FXS Term     = %s", TextOf(MidFxsTermLut, h.fxsTerm, "Unknown"));
        PrintIoLines(h);
    }
}

// Prints one colon-separated line per ROM: 22 fields for the standard format, 16 for Brix. Names
// missing from the tables become empty fields, so the later ones keep their positions. Masks and
// IO words are in decimal here, unlike in the header block.
void PrintCompactLine(const char *busName, const MidInfo &info) {
    const uint8_t format = info.pages[0][0];
    const char *location = TextOf(MidLocationLut, static_cast<int32_t>(info.location), "");
    const char *formatName = TextOf(MidFormatLut, format, "");
    if (format == MID_FORMAT_STANDARD) {
        MidStandardHeader h;
        MidLibParseStandardHeader(&info, &h);
        // Out-of-date records, like those of an unknown format, give no compact line at all,
        // though SummaryCommand still counts the ROM as found.
        if (h.formatVer == 0) return;
        Line("%s:%s:%i:%s:%i:%i:%i:%i:%s:%s:%i:%i:%s:%s:%i:%i:%i:%i:%s:%s:%i:%i", busName, location,
             info.index, formatName, h.formatVer, h.moduleId, h.moduleRev,
             static_cast<int>(h.moduleNum), TextOf(MidDeviceLut, h.deviceType, ""),
             TextOf(MidIfaceLut, h.iface, ""), h.numLines, static_cast<int>(h.fxoMask),
             TextOf(MidFxsTermLut, h.fxsTerm, ""), TextOf(MidFxoTermLut, h.fxoTerm, ""),
             h.config1, static_cast<int>(h.ioDir), static_cast<int>(h.ioType),
             static_cast<int>(h.ioData), TextOf(MidDeviceLut, h.deviceType2, ""),
             TextOf(MidIfaceLut, h.iface2, ""), h.numLines2, static_cast<int>(h.fxoMask2));
    } else if (format == MID_FORMAT_BRIX) {
        MidBrixHeader h;
        MidLibParseBrixHeader(&info, &h);
        if (h.formatVer == 0) return;
        Line("%s:%s:%i:%s:%i:%i:%i:%i:%s:%s:%i:%s:%i:%i:%i:%i", busName, location, info.index,
             formatName, h.formatVer, h.moduleId, h.moduleRev, static_cast<int>(h.moduleNum),
             TextOf(MidDeviceLut, h.deviceType, ""), TextOf(MidIfaceLut, h.iface, ""),
             h.numLines, TextOf(MidFxsTermLut, h.fxsTerm, ""), h.config1,
             static_cast<int>(h.ioDir), static_cast<int>(h.ioType), static_cast<int>(h.ioData));
    }
}

int DiscoverCommand(int argc, char *argv[], const CliCmdRow *) {
    uint32_t mask = 0;
    if (!BusMask(argc, argv, &mask)) return -1;
    Discover(mask);
    return 0;
}

int SummaryCommand(int argc, char *argv[], const CliCmdRow *) {
    uint32_t mask = 0;
    if (!BusMask(argc, argv, &mask)) return -1;
    // Discovery covers the same buses as the summary, and runs for all of them before the first
    // ROM is read.
    if (gSettings.discoverFirst) Discover(mask);
    for (uint8_t bus = 1; bus <= MID_BUS_SYS; bus = static_cast<uint8_t>(bus << 1)) {
        if ((mask & bus) == 0) continue;
        const char *name = TextOf(MidBusLut, bus, "?");
        unsigned found = 0;
        // Indexes beyond the last one would name ROMs by their code.
        for (uint32_t index = 0; index <= kLastIndex; ++index) {
            MidInfo info;
            // The first index that fails or has a zero code ends the bus, so ROMs are expected at
            // consecutive indexes from 0. The order of the tests matters: `info` is not
            // initialized here and is looked at only after a successful call.
            if (!MidLibGetMidInfo(bus, index, &info) || info.romCode == 0) break;
            ++found;
            if (gSettings.compact) {
                PrintCompactLine(name, info);
            } else {
                PrintRomBlock(name, info);
                PrintHeaderBlock(info);
                Line("%s", "");
            }
        }
        if (found == 0 && !gSettings.compact) Line("No %s MID data", name);
    }
    return 0;
}

// ---- programming -----------------------------------------------------------

struct ProfileWord {
    // Name of the profile for messages; `type` is handed on to GetProfileArg unchanged. The order
    // of an array of these is the order of the words on the command line.
    const char *item;
    uint32_t type;
};

// Reads the profiles from word `first` on, each into its buffer; false
// after a message.
template <size_t N>
bool ReadProfiles(int argc, char *argv[], int first, const ProfileWord (&words)[N],
                  uint8_t (&buffers)[N][kProfileBytes], const uint8_t *(&profiles)[N]) {
    int index = first;
    for (size_t i = 0; i < N; ++i) {
        // Starts out at this entry's own buffer; the check below compares against that address to
        // tell whether GetProfileArg put another pointer in its place.
        uint8_t *profile = buffers[i];
        if (GetProfileArg(argc, argv, &index, words[i].item, words[i].type, &profile,
                          kProfileBytes, gSettings.profileFile) < 0) {
            return false;
        }
        // A profile-table index stands for a profile the device holds, not
        // for bytes that a ROM could store.
        if (profile != nullptr && profile != buffers[i]) {
            fprintf(stderr, "  invalid %s: a profile index cannot be written to a MID\n",
                    words[i].item);
            return false;
        }
        // Null is let through as well and reaches the library call as a null profile.
        profiles[i] = profile;
    }
    return true;
}

// The words before the commas go: bus, id, rev and serialNum, parsed
// first; a failure shows the usage.
template <typename Header>
bool ParseModuleWords(int argc, char *argv[], const CliCmdRow *row, uint8_t *bus, Header *h) {
    // The tests run from left to right and stop at the first bad word, so fields after it keep the
    // zeros the caller put there. The serial number is limited to 24 bits, 16777215 being 2^24 -
    // 1.
    if (ParseBus(Word(argc, argv, 1), bus) && ParseNumber("id", Word(argc, argv, 2), 255, &h->moduleId) &&
        ParseNumber("rev", Word(argc, argv, 3), 255, &h->moduleRev) &&
        ParseNumber("serialNum", Word(argc, argv, 4), 16777215, &h->moduleNum)) {
        return true;
    }
    CliCmdUsage(row);
    return false;
}

// deviceType, iface and numLines, from word `first` on.
template <typename Header>
bool ParseDeviceWords(int argc, char *argv[], int first, Header *h) {
    return ParseLut(MidDeviceLut, Word(argc, argv, first), "deviceType", &h->deviceType) &&
           ParseLut(MidIfaceLut, Word(argc, argv, first + 1), "iface", &h->iface) &&
           ParseNumber("numLines", Word(argc, argv, first + 2), 255, &h->numLines);
}

// Four words from `first` on: config1 has to fit one byte, the three IO words 16 bits each.
template <typename Header>
bool ParseIoWords(int argc, char *argv[], int first, Header *h) {
    return ParseNumber("config1", Word(argc, argv, first), 255, &h->config1) &&
           ParseNumber("ioDir", Word(argc, argv, first + 1), 0xFFFF, &h->ioDir) &&
           ParseNumber("ioType", Word(argc, argv, first + 2), 0xFFFF, &h->ioType) &&
           ParseNumber("ioData", Word(argc, argv, first + 3), 0xFFFF, &h->ioData);
}

// Starts from all zeros, so pages that a caller does not fill are written as zeros. The ROM code
// comes from option -r and is 0 without it. The location is a parameter because prgbrix and prgstd
// take it from option -l, writeraw and format from a word.
MidInfo RecordToWrite(uint32_t location) {
    MidInfo info;
    memset(&info, 0, sizeof info);
    info.location = location;
    info.romCode = gSettings.romCode;
    return info;
}

int PrgBrixCommand(int argc, char *argv[], const CliCmdRow *row) {
    // The command word and the four module words are the minimum; later words that are missing
    // reach their parsers as null through Word.
    if (argc < 5) return CliCmdUsage(row);
    uint8_t bus = 0;
    MidBrixHeader h;
    memset(&h, 0, sizeof h);
    if (!ParseModuleWords(argc, argv, row, &bus, &h)) return -1;
    // Has to come after the module words and before the rest: the fixed positions from 5 on refer
    // to the command line as this call leaves it, with the argc it sets.
    CliRemoveDelim(&argc, argv, ',');
    if (!ParseDeviceWords(argc, argv, 5, &h) ||
        !ParseLut(MidFxsTermLut, Word(argc, argv, 8), "fxsTerm", &h.fxsTerm) ||
        !ParseIoWords(argc, argv, 9, &h)) {
        return -1;
    }
    h.format = MID_FORMAT_BRIX;
    // Zero would make the summary call the record out of date and leave it out of the compact
    // output.
    h.formatVer = 1;
    static const ProfileWord kWords[] = {
        {"DevProf", 255}, {"AcProf", 0}, {"DcProf", 1}, {"RingProf", 4}};
    static uint8_t buffers[4][kProfileBytes];
    const uint8_t *p[4] = {};
    // Words 13 to 16. `p` ends up pointing into `buffers`, which therefore has to outlive the
    // write below.
    if (!ReadProfiles(argc, argv, 13, kWords, buffers, p)) return -1;
    MidInfo info = RecordToWrite(gSettings.location);
    if (!MidLibWriteBrixMid(bus, &info, &h, p[0], p[1], p[2], p[3])) {
        fprintf(stderr,
                "  unable to program MID on %s bus (-l %s): wrong location and/or profile(s)\n",
                TextOf(MidBusLut, bus, "?"),
                TextOf(MidLocationLut, static_cast<int32_t>(gSettings.location), "?"));
        return -1;
    }
    Line("MID programming complete");
    return 0;
}

int PrgStdCommand(int argc, char *argv[], const CliCmdRow *row) {
    // The command table lists only the first words of this long command; this copy of the row
    // spells out all of them for the usage text.
    static const CliCmdRow kFullRow = {
        row->name, row->options,
        "bus id rev serialNum deviceType iface numLines fxoMask fxsTerm fxoTerm config1 ioDir "
        "ioType ioData deviceType2 iface2 numLines2 fxoMask2 DevPro1 AcFxsPro1 DcPro RingPro "
        "FxoAcPro FxoCfgPro DevPro2 AcFxsProf2",
        row->handler};
    if (argc < 5) return CliCmdUsage(&kFullRow);
    uint8_t bus = 0;
    MidStandardHeader h;
    memset(&h, 0, sizeof h);
    // A bad module word shows the usage of the short table row, not of the full one.
    if (!ParseModuleWords(argc, argv, row, &bus, &h)) return -1;
    CliRemoveDelim(&argc, argv, ',');
    if (!ParseDeviceWords(argc, argv, 5, &h) ||
        !ParseNumber("fxoMask", Word(argc, argv, 8), 2147483647, &h.fxoMask) ||
        !ParseLut(MidFxsTermLut, Word(argc, argv, 9), "fxsTerm", &h.fxsTerm) ||
        !ParseLut(MidFxoTermLut, Word(argc, argv, 10), "fxoTerm", &h.fxoTerm) ||
        !ParseIoWords(argc, argv, 11, &h) ||
        !ParseLut(MidDeviceLut, Word(argc, argv, 15), "deviceType2", &h.deviceType2) ||
        !ParseLut(MidIfaceLut, Word(argc, argv, 16), "iface2", &h.iface2) ||
        !ParseNumber("numLines2", Word(argc, argv, 17), 255, &h.numLines2) ||
        !ParseNumber("fxoMask2", Word(argc, argv, 18), 2147483647, &h.fxoMask2)) {
        return -1;
    }
    h.format = MID_FORMAT_STANDARD;
    h.formatVer = 1;
    // In command-line order, words 19 to 26. Inserting or moving an entry changes the indexes used
    // in the write call below.
    static const ProfileWord kWords[] = {
        {"DevProf1", 255}, {"AcFxsProf1", 0}, {"DcProf", 1},   {"RingProf", 4},
        {"AcFxoProf", 0},  {"DialingProf", 254}, {"DevProf2", 255}, {"AcFxsProf2", 0}};
    static uint8_t buffers[8][kProfileBytes];
    const uint8_t *p[8] = {};
    if (!ReadProfiles(argc, argv, 19, kWords, buffers, p)) return -1;
    MidInfo info = RecordToWrite(gSettings.location);
    // The library takes the profiles in another order than the command line: both device profiles
    // first (0 and 6), then both AC FXS profiles (1 and 7), then DC, ringing, AC FXO and dialing
    // (2 to 5).
    if (!MidLibWriteStandardMid(bus, &info, &h, p[0], p[6], p[1], p[7], p[2], p[3], p[4], p[5])) {
        fprintf(stderr, "  unable to program MID: invalid connector and/or profile\n");
        return -1;
    }
    Line("MID programming complete");
    return 0;
}

// ---- raw pages -------------------------------------------------------------

int PageDataCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 4) return CliCmdUsage(row);
    uint8_t bus = 0;
    uint64_t code = 0;
    // The second word may be an index on the bus as well as a full code: both are parsed as one
    // 64-bit number, and values up to kLastIndex name an index.
    if (!ParseBus(argv[1], &bus) || !ParseRomCode(argv[2], &code)) return -1;
    // The whole range is the default; a single page number narrows it to first == last, so one
    // loop serves both cases.
    uint32_t first = 0, last = MID_PAGES - 1;
    if (!LutGetVal(kAllPagesLut, argv[3], nullptr, nullptr)) {
        if (!CliGetValueU(nullptr, argv[3], &first, 0, MID_PAGES - 1)) {
            fprintf(stderr, "  invalid page '%s': must be 0 <= val <= 15 (dec) or 'all'\n",
                    argv[3]);
            return -1;
        }
        last = first;
    }
    MidInfo info;
    // All that can fail comes before the first page tag is opened, so no error return leaves a tag
    // open.
    if (!MidLibGetMidInfo(bus, code, &info)) {
        fprintf(stderr, "  unable to complete command\n");
        return -1;
    }
    for (uint32_t page = first; page <= last; ++page) {
        char tag[16];
        snprintf(tag, sizeof tag, "PAGE_%i", static_cast<int>(page));
        if (!gSettings.compact) CliXOpenTag(&gOut, tag, nullptr);
        for (int half = 0; half < 2; ++half) {
            // Each byte takes five characters, as in "0x0F ", so 16 of them need 80 plus the
            // terminator. A page is shown as two such lines, bytes 0 to 15 and 16 to 31.
            char text[16 * 5 + 1];
            size_t used = 0;
            for (int i = 0; i < 16; ++i) {
                used += static_cast<size_t>(snprintf(text + used, sizeof text - used, "0x%02X ",
                                                     info.pages[page][half * 16 + i]));
            }
            Line("%s", text);
        }
        // Has to test the same setting as the opening above, or the tags would no longer pair up.
        if (!gSettings.compact) CliXCloseTag(&gOut, tag);
    }
    return 0;
}

// Shared by writeraw and format, which both name the bus in word 1 and the location in word 2. A
// bad bus ends it before the location is looked up.
bool ParseBusAndLocation(int argc, char *argv[], uint8_t *bus, uint32_t *location) {
    int32_t value = 0;
    if (!ParseBus(Word(argc, argv, 1), bus) ||
        !LutGetVal(MidLocationLut, Word(argc, argv, 2), &value, "location")) {
        return false;
    }
    *location = static_cast<uint32_t>(value);
    return true;
}

// `done` is added to the output only after the library has accepted the record; a failure returns
// -1 with a message.
int WriteRecord(uint8_t bus, const MidInfo &info, const char *done) {
    if (!MidLibSendMidInfo(bus, &info)) {
        fprintf(stderr, "  unable to complete command\n");
        return -1;
    }
    Line("%s", done);
    return 0;
}

int WriteRawCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 515) return CliCmdUsage(row);
    uint8_t bus = 0;
    uint32_t location = 0, serial = 0;
    if (!ParseBusAndLocation(argc, argv, &bus, &location) ||
        !CliGetValueU("modSerial", argv[3], &serial, 0, 16777215)) {
        return -1;
    }
    MidInfo info = RecordToWrite(location);
    // Treats the pages as one run of bytes, so that byte word i lands in page i / MID_PAGE_SIZE.
    uint8_t *bytes = &info.pages[0][0];
    for (int i = 0; i < MID_PAGES * MID_PAGE_SIZE; ++i) {
        if (!ParseNumber("byte", Word(argc, argv, 4 + i), 255, &bytes[i])) return -1;
    }
    // The serial number goes in high byte first, over whatever the byte words gave for positions 4
    // to 6, so this has to follow the loop. For example, 74565 (0x012345) is stored as 0x01, 0x23,
    // 0x45.
    info.pages[0][4] = static_cast<uint8_t>(serial >> 16);
    info.pages[0][5] = static_cast<uint8_t>(serial >> 8);
    info.pages[0][6] = static_cast<uint8_t>(serial);
    return WriteRecord(bus, info, "write complete\n");
}

int FormatCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 3) return CliCmdUsage(row);
    uint8_t bus = 0;
    uint32_t location = 0;
    if (!ParseBusAndLocation(argc, argv, &bus, &location)) return -1;
    // The record has nothing but its location and the -r code set, so formatting means sending
    // pages of zeros.
    return WriteRecord(bus, RecordToWrite(location), "format complete\n");
}

}  // namespace

// Each row holds the command word, its option letters, its words for the usage text and its
// handler; the null row ends the table. A colon marks a letter that takes a value. A new letter
// also needs handling in TakeOptions to reach gSettings.
const CliCmdRow kMidCommands[] = {
    {"discover", "hx", "[bus]", DiscoverCommand},
    {"summary", "hxdc", "[bus]", SummaryCommand},
    {"prgbrix", "hxf:l:r:",
     "bus id rev serialNum deviceType iface numLines fxsTerm\n"
     "\t\tconfig1 ioDir ioType ioData DevPro AcPro DcPro RingPro",
     PrgBrixCommand},
    {"prgstd", "hxf:l:r:", "bus id rev serialNum ...", PrgStdCommand},
    {"pagedata", "hxc", "bus romCodeOrIdx page", PageDataCommand},
    {"writeraw", "hxr:", "bus location serialNum byte0 ... byte511", WriteRawCommand},
    {"format", "hxr:", "bus location", FormatCommand},
    {nullptr, nullptr, nullptr, nullptr},
};

namespace {

// An index of 0 or more means that the option was given; its value comes back through `value`.
bool Flag(const CliOptRec recs[], char letter, const char **value) {
    return CliLibGetOptIdx(recs, kOptionRecords, letter, value) >= 0;
}

// Handed to CliStartCommand as a callback. It stops at the first bad value and returns false, with
// the settings taken up to then left in place.
bool TakeOptions(const CliOptRec recs[]) {
    const char *value = nullptr;
    if (Flag(recs, 'l', &value)) {
        int32_t location = 0;
        // The word is looked up in the location table, and the setting changes only if it is found
        // there.
        if (!LutGetVal(MidLocationLut, value, &location, "option -l (location) value")) return false;
        gSettings.location = static_cast<uint32_t>(location);
    }
    if (Flag(recs, 'f', &value)) {
        if (CliGetFilePath(value ? value : "") != 0) return false;
        gSettings.profileFile = value;
    }
    if (Flag(recs, 'd', &value)) gSettings.discoverFirst = true;
    if (Flag(recs, 'c', &value)) gSettings.compact = true;
    // ParseRomCode writes only on success, so a bad value leaves the setting as it was.
    if (Flag(recs, 'r', &value) && !ParseRomCode(value, &gSettings.romCode)) return false;
    return true;
}

}  // namespace

int MidMain(int argc, char *argv[]) {
    CliOptRec recs[kOptionRecords];
    int status = 0;
    // Gets the addresses of argc and argv, so the values used below are those it leaves behind.
    // Without a row there is no command to run, and `status` is the exit status.
    const CliCmdRow *row =
        CliStartCommand(kProgram, kMidCommands, &argc, &argv, &gOut, recs, kOptionRecords,
                        TakeOptions, &status);
    if (!row) return status;
    const int result = MidRunCommand(argc, argv);
    // Lines are held back until the result is known. A discovery that fails on one bus still
    // counts as success here, so the counts of the other buses are printed.
    if (result >= 0) CliXPrint(&gOut, stdout);
    return result;
}

// Needs at least the command word in argv[0], which becomes the text of the outer tag.
int MidRunCommand(int argc, char *argv[]) {
    CliXOpenTag(&gOut, "MID", "%s", argv[0]);
    // The result is kept and not returned at once, so that the tag is closed after a failed
    // command too and gOut is back at depth 0.
    const int result = CliExecCmd(kProgram, kMidCommands, argc, argv);
    CliXCloseTag(&gOut, "MID");
    return result;
}
