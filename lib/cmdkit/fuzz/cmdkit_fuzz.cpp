// Fuzz target: cmdkit's start-up path, option parser and value parsers.
//
// Input: one settings byte, then an argument vector whose texts are separated
// by zero bytes (the first is argv[0], as main receives it). Settings: bits
// 0-2 the number of option records (0 to 7), bits 3-4 the delimiter that the
// handler removes, bit 5 the tagged output form.
//
// The vector goes the way of a program's start-up: CliFormatArgs,
// CliGetCmdInfo on a table whose rows hold every kind of option letter text,
// CliLibParseOpts, CliLibGetOptIdx, every value parser on every option value,
// CliLibRmvOptsFromArgs and CliExecCmd, whose handler removes the delimiter
// and runs every value parser on every argument. Each result is checked
// against its contract, and each area that a call may write is fenced.

#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cmdkit.h"
#include "fuzz_support.h"

namespace {

constexpr const char kProg[] = "fuzzcli";
constexpr size_t kMaxArgs = 64;
constexpr unsigned kMaxRecords = 7;

const CliCmdRow *g_ranRow = nullptr;
CliXHandle g_out = {0, 0, 0};
char g_delimiter = ',';

int RunCommand(int argc, char *argv[], const CliCmdRow *row);

// Every kind of option letter text: flags and value letters; punctuation
// letters with ':' itself among them; no letters; a null text; more letters
// than a usage line holds.
const CliCmdRow kTable[] = {
    {"val", "hxp:t:c:C", "extn [value ...]", RunCommand},
    {"punct", "?+:@.:-:", "[value ...]", RunCommand},
    {"bare", "", "[value ...]", RunCommand},
    {"nil", nullptr, "[value ...]", RunCommand},
    {"wide", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL:", "[value ...]", RunCommand},
    {nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// The option scan position
//
// cmdkit's scan position belongs to the process and is never reset: each
// parse goes on from where the one before it stopped. So that every run parses
// its options as the first parse of a fresh process would, the runs of one
// fuzzing process share one argument vector in a large reserved area. A run's
// options go at a base at or past the scan position, and the slots from the
// previous run's base up to this base hold a positional word, which the scan
// passes over as it passes over any word. After a parse the position lies
// between the base and one past the end of the run's arguments, so the next
// base is the end plus one. Slots far behind the position are given back to
// the system; when the area or the int range of the position is used up,
// options are no longer parsed, and the target says so once.
class OptionScan {
  public:
    // Parses argv's options as CliLibParseOpts would on a fresh process.
    // False when the scan position is used up (nothing parsed).
    bool Parse(int argc, char *argv[], const char *letters, CliOptRec recs[], unsigned count,
               int *result) {
        if (!Reserve()) {
            return false;
        }
        const size_t words = static_cast<size_t>(argc) - 1;
        if (base_ + words + 2 > capacity_) {
            if (!toldUsedUp_) {
                fprintf(stderr,
                        "cmdkit_fuzz: the option scan position is used up after %zu "
                        "slots; options are no longer parsed in this process\n",
                        base_);
                toldUsedUp_ = true;
            }
            return false;
        }
        static char filler[] = "word";
        slots_[0] = argv[0];
        for (size_t i = low_; i < base_; ++i) {
            slots_[i] = filler;
        }
        for (size_t i = 0; i < words; ++i) {
            slots_[base_ + i] = argv[1 + i];
        }
        slots_[base_ + words] = nullptr;
        *result = CliLibParseOpts(static_cast<int>(base_ + words), slots_, letters, recs, count);
        low_ = base_;
        base_ += words + 1;
        GiveBack();
        return true;
    }

  private:
    bool Reserve() {
        if (slots_) {
            return true;
        }
        if (triedReserve_) {
            return false;
        }
        triedReserve_ = true;
        // Up to the int range of the position, as much as the system grants.
        for (size_t slots = size_t{1} << 31; slots >= (size_t{1} << 16); slots /= 2) {
            void *area = mmap(nullptr, slots * sizeof(char *), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (area != MAP_FAILED) {
                slots_ = static_cast<char **>(area);
                capacity_ = slots - 1;
                return true;
            }
        }
        return false;
    }

    // Returns the pages wholly between slot 0 and the lowest slot still read.
    void GiveBack() {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t perPage = page / sizeof(char *);
        const size_t lowPage = low_ / perPage;
        if (lowPage < givenBack_ + 4096) {
            return;  // in steps of 4096 pages
        }
        const size_t from = givenBack_ ? givenBack_ : 1;  // page 0 holds slot 0
        madvise(reinterpret_cast<char *>(slots_) + from * page, (lowPage - from) * page,
                MADV_DONTNEED);
        givenBack_ = lowPage;
    }

    char **slots_ = nullptr;
    size_t capacity_ = 0;
    size_t low_ = 1;   // the scan position is at least this
    size_t base_ = 1;  // and at most this
    size_t givenBack_ = 0;
    bool triedReserve_ = false;
    bool toldUsedUp_ = false;
};

OptionScan g_scan;

// ---------------------------------------------------------------------------
// Value parsers

struct Bounds {
    uint32_t umin, umax;
    int32_t smin, smax;
    double dmin, dmax;
    uint32_t u32max;
    uint8_t u8max;
    uint16_t u16max;
    int8_t i8min, i8max;
    int16_t i16min, i16max;
};

// Chosen by the argument's place: the full ranges, the ranges of typical
// arguments, empty ranges (minimum above maximum) and ranges of one value.
const Bounds kBounds[] = {
    {0, UINT32_MAX, INT32_MIN, INT32_MAX, -DBL_MAX, DBL_MAX, UINT32_MAX, UINT8_MAX, UINT16_MAX,
     INT8_MIN, INT8_MAX, INT16_MIN, INT16_MAX},
    {0, 32768, -1000, 1000, -1e3, 1e3, 65535, 100, 4096, -10, 10, -300, 300},
    {10, 5, 10, -10, 1.0, -1.0, 0, 0, 0, 5, -5, 5, -5},
    {7, 7, -7, -7, 0.5, 0.5, 7, 7, 7, -7, -7, -7, -7},
};

int32_t LowByteFirst16(const unsigned char *b, bool isSigned) {
    const uint16_t v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return isSigned ? static_cast<int16_t>(v) : v;
}

// One parser's result: stored (1) with the fences intact and nothing outside
// the destination written, or refused (0) with nothing written at all.
template <typename Area>
bool Stored(int got, const Area &area, size_t size) {
    FUZZ_REQUIRE(got == 0 || got == 1);
    FUZZ_REQUIRE(got == 1 ? area.FencesIntact(size) : area.Untouched());
    return got == 1;
}

// Runs every value parser on one text (null: an option given last) and
// checks each against its bounds and the parsers that share its conversion.
void ParseEverywhere(const char *text, size_t place) {
    const Bounds &b = kBounds[place % (sizeof kBounds / sizeof kBounds[0])];
    const char *name = place % 2 ? "fuzz value" : nullptr;

    fuzz::Fenced<4> u, u32, sFull, uFull;
    const bool uOk = Stored(CliGetValueU(name, text, u.As<uint32_t>(), b.umin, b.umax), u, 4);
    if (uOk) {
        FUZZ_REQUIRE(*u.As<uint32_t>() >= b.umin && *u.As<uint32_t>() <= b.umax);
    }
    const bool u32Ok = Stored(CliGetUint32(name, text, u32.As<uint32_t>(), b.u32max), u32, 4);
    fuzz::Fenced<4> u0;
    const bool u0Ok = Stored(CliGetValueU(name, text, u0.As<uint32_t>(), 0, b.u32max), u0, 4);
    FUZZ_REQUIRE(u32Ok == u0Ok);
    FUZZ_REQUIRE(!u32Ok || *u32.As<uint32_t>() == *u0.As<uint32_t>());

    fuzz::Fenced<4> s, i32;
    const bool sOk = Stored(CliGetValueS(name, text, s.As<int32_t>(), b.smin, b.smax), s, 4);
    if (sOk) {
        FUZZ_REQUIRE(*s.As<int32_t>() >= b.smin && *s.As<int32_t>() <= b.smax);
    }
    const bool i32Ok = Stored(CliGetInt32(name, text, i32.As<int32_t>(), b.smin, b.smax), i32, 4);
    FUZZ_REQUIRE(i32Ok == sOk);
    FUZZ_REQUIRE(!sOk || *i32.As<int32_t>() == *s.As<int32_t>());

    // A 32-bit long: a signed value converts unsigned to itself modulo 2^32.
    const bool sFullOk =
        Stored(CliGetValueS(nullptr, text, sFull.As<int32_t>(), INT32_MIN, INT32_MAX), sFull, 4);
    const bool uFullOk =
        Stored(CliGetValueU(nullptr, text, uFull.As<uint32_t>(), 0, UINT32_MAX), uFull, 4);
    FUZZ_REQUIRE(!sFullOk || uFullOk);
    FUZZ_REQUIRE(!sFullOk || *uFull.As<uint32_t>() == static_cast<uint32_t>(*sFull.As<int32_t>()));

    // The narrow unsigned parsers convert as CliGetValueS from 0.
    fuzz::Fenced<1> u8;
    fuzz::Fenced<4> s8;
    const bool u8Ok = Stored(CliGetUint8(name, text, u8.As<uint8_t>(), b.u8max), u8, 1);
    const bool s8Ok = Stored(CliGetValueS(nullptr, text, s8.As<int32_t>(), 0, b.u8max), s8, 4);
    FUZZ_REQUIRE(u8Ok == s8Ok);
    FUZZ_REQUIRE(!u8Ok || *u8.As<uint8_t>() == *s8.As<int32_t>());

    // The 16-bit parsers store two bytes, low byte first, at any address.
    fuzz::Fenced<2, 17> u16;
    fuzz::Fenced<4> s16;
    const bool u16Ok = Stored(CliGetUint16(name, text, u16.Get(), b.u16max), u16, 2);
    const bool s16Ok = Stored(CliGetValueS(nullptr, text, s16.As<int32_t>(), 0, b.u16max), s16, 4);
    FUZZ_REQUIRE(u16Ok == s16Ok);
    FUZZ_REQUIRE(!u16Ok || LowByteFirst16(u16.Bytes(), false) == *s16.As<int32_t>());

    fuzz::Fenced<1> i8;
    if (Stored(CliGetInt8(name, text, i8.As<int8_t>(), b.i8min, b.i8max), i8, 1)) {
        FUZZ_REQUIRE(*i8.As<int8_t>() >= b.i8min && *i8.As<int8_t>() <= b.i8max);
    }
    fuzz::Fenced<2, 17> i16;
    if (Stored(CliGetInt16(name, text, i16.Get(), b.i16min, b.i16max), i16, 2)) {
        const int32_t v = LowByteFirst16(i16.Bytes(), true);
        FUZZ_REQUIRE(v >= b.i16min && v <= b.i16max);
    }

    fuzz::Fenced<8> d;
    if (Stored(CliGetValueD(name, text, d.As<double>(), b.dmin, b.dmax), d, 8)) {
        const double v = *d.As<double>();
        FUZZ_REQUIRE(std::isnan(v) || (v >= b.dmin && v <= b.dmax));
    }

    if (!text) {
        FUZZ_REQUIRE(!uOk && !u32Ok && !sOk && !sFullOk && !uFullOk && !u8Ok && !u16Ok);
    }
}

// ---------------------------------------------------------------------------
// Option records

// The letter's place in the row's letter text, or null.
const char *LetterIn(const char *letters, char letter) {
    return letters && letter ? strchr(letters, letter) : nullptr;
}

// The parse filled a prefix of the count records, each with a letter of the
// row (never ':') and a value only for a value letter, pointing into the
// arguments; the rest are cleared, and nothing around the array changed.
void CheckRecords(const CliOptRec fence[], unsigned count, const char *letters,
                  const fuzz::ArgVector &args) {
    const CliOptRec &before = fence[0];
    FUZZ_REQUIRE(before.letter == '#' && before.present == 0xA5A5A5A5u);
    for (unsigned i = count + 1; i < kMaxRecords + 2; ++i) {
        FUZZ_REQUIRE(fence[i].letter == '#' && fence[i].present == 0xA5A5A5A5u);
    }
    const CliOptRec *recs = fence + 1;
    bool cleared = false;
    for (unsigned i = 0; i < count; ++i) {
        const CliOptRec &r = recs[i];
        if (r.present == 0) {
            FUZZ_REQUIRE(r.letter == 0 && r.value == nullptr);
            cleared = true;
            continue;
        }
        FUZZ_REQUIRE(!cleared && r.present == 1 && r.letter != ':');
        const char *pos = LetterIn(letters, r.letter);
        FUZZ_REQUIRE(pos != nullptr);
        FUZZ_REQUIRE(r.value == nullptr || (pos[1] == ':' && args.PointsIntoAText(r.value)));
    }
}

// CliLibGetOptIdx finds the first present record of each letter.
void CheckLookups(const CliOptRec recs[], unsigned count, const char *letters) {
    char probes[64];
    snprintf(probes, sizeof probes, "%s\x7f", letters ? letters : "");
    for (const char *p = probes; *p; ++p) {
        const char *value = "unset";
        const int idx = CliLibGetOptIdx(recs, count, *p, &value);
        int first = -1;
        for (unsigned i = 0; i < count && first < 0; ++i) {
            if (recs[i].present == 1 && recs[i].letter == *p) {
                first = static_cast<int>(i);
            }
        }
        FUZZ_REQUIRE(idx == first);
        FUZZ_REQUIRE(value == (idx >= 0 ? recs[idx].value : nullptr));
    }
}

// CliLibRmvOptsFromArgs keeps argv[0] and an ordered part of the rest and
// clears the slots behind it, up to the old count and no further.
void RemoveOptions(int *argc, char *argv[], const char *letters, const fuzz::ArgVector &args) {
    char *before[kMaxArgs + 1];
    const int oldArgc = *argc;
    memcpy(before, argv, sizeof(char *) * static_cast<size_t>(oldArgc + 1));
    CliLibRmvOptsFromArgs(argc, argv, letters);
    FUZZ_REQUIRE(*argc >= 1 && *argc <= oldArgc);
    FUZZ_REQUIRE(argv[0] == before[0]);
    int from = 1;
    for (int i = 1; i < *argc; ++i) {
        while (from < oldArgc && before[from] != argv[i]) {
            ++from;
        }
        FUZZ_REQUIRE(from < oldArgc);
        ++from;
    }
    for (int i = *argc; i < oldArgc; ++i) {
        FUZZ_REQUIRE(argv[i] == nullptr);
    }
    FUZZ_REQUIRE(argv[oldArgc] == nullptr && args.FenceIntact());
}

// The handler of every row: removes the delimiter, as the programs do with
// ",", then parses every argument with every parser.
int RunCommand(int argc, char *argv[], const CliCmdRow *row) {
    g_ranRow = row;
    if (argc < 2) {
        return CliCmdUsage(row);
    }
    char *before[kMaxArgs + 1];
    const int oldArgc = argc;
    memcpy(before, argv, sizeof(char *) * static_cast<size_t>(oldArgc));
    CliRemoveDelim(&argc, argv, g_delimiter);
    FUZZ_REQUIRE(argc >= 0 && argc <= oldArgc);
    int from = 0;
    for (int i = 0; i < argc; ++i) {
        FUZZ_REQUIRE(g_delimiter == '\0' || strchr(argv[i], g_delimiter) == nullptr);
        while (from < oldArgc && before[from] != argv[i]) {
            ++from;
        }
        FUZZ_REQUIRE(from < oldArgc);
        ++from;
    }
    for (int i = argc; i < oldArgc; ++i) {
        FUZZ_REQUIRE(argv[i] == nullptr);
    }
    for (int i = 1; i < argc; ++i) {
        ParseEverywhere(argv[i], static_cast<size_t>(i));
        CliXAddNameValueData(&g_out, "arg", "%s", argv[i]);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t settings = data[0];
    const unsigned count = settings & 7u;
    static const char kDelimiters[] = {',', '-', ' ', '\0'};
    g_delimiter = kDelimiters[(settings >> 3) & 3u];
    g_out.tagged = (settings >> 5) & 1u;

    fuzz::ArgVector args(data + 1, size - 1, kMaxArgs);
    int argc = args.argc();
    char **argv = args.argv();
    const char *first = argv[0];
    const int dropped = CliFormatArgs(kProg, &argc, &argv);
    if (dropped == 0) {
        FUZZ_REQUIRE(argc == args.argc() - 1 && argv == args.argv() + 1);
    } else {
        FUZZ_REQUIRE(argc == args.argc() && argv == args.argv());
        FUZZ_REQUIRE(strchr(argv[0], '/') == nullptr);
        FUZZ_REQUIRE(argv[0] >= first && argv[0] <= first + strlen(first));
    }
    if (argc == 0 || strcmp(argv[0], "-h") == 0) {
        CliUsage(kTable);
        return 0;
    }
    CliXReset(&g_out);
    const CliCmdRow *row = CliGetCmdInfo(kProg, kTable, argc, argv);
    if (!row) {
        return 0;
    }
    FUZZ_REQUIRE(strcmp(row->name, argv[0]) == 0);

    CliOptRec fence[kMaxRecords + 2];
    for (CliOptRec &r : fence) {
        r = CliOptRec{'#', "(fence)", 0xA5A5A5A5u};
    }
    int parsed = 0;
    if (g_scan.Parse(argc, argv, row->options, fence + 1, count, &parsed)) {
        FUZZ_REQUIRE(parsed == 0 || parsed == -1);
        CheckRecords(fence, count, row->options, args);
        CheckLookups(fence + 1, count, row->options);
        if (parsed != 0) {
            CliCmdUsage(row);  // and the program exits
            return 0;
        }
        for (unsigned i = 0; i < count; ++i) {
            const CliOptRec &r = fence[1 + i];
            if (r.present) {
                ParseEverywhere(r.value, i);
                if (r.letter == 'c' && r.value) {
                    CliGetFilePath(r.value);
                }
            }
        }
    }
    RemoveOptions(&argc, argv, row->options, args);

    CliXOpenTag(&g_out, "FUZZCLI", "%s %s", argv[0], argc > 1 ? argv[1] : "");
    g_ranRow = nullptr;
    const int result = CliExecCmd(kProg, kTable, argc, argv);
    FUZZ_REQUIRE(g_ranRow == row);
    FUZZ_REQUIRE(result == 0 || (result == -1 && argc < 2));
    CliXCloseTag(&g_out, "FUZZCLI");
    FUZZ_REQUIRE(g_out.depth == 0);
    return 0;
}
