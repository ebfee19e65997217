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

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "cmdkit.h"
#include "fuzz_support.h"
#include "option_scan.h"

namespace {

constexpr const char kProg[] = "fuzzcli";
constexpr size_t kMaxArgs = 64;
constexpr unsigned kMaxRecords = 7;

const CliCmdRow *g_ranRow = nullptr;
const fuzz::ArgVector *g_args = nullptr;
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
        FUZZ_REQUIRE(v >= b.dmin && v <= b.dmax);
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

// What CliGetOption answered, call by call, on the arguments after argv[0].
struct ScanSeen {
    std::vector<const char *> words;                     // positional words
    std::vector<std::pair<char, const char *>> options;  // letters (':' too), values
    int end = 0;                                         // 0, or -1 at an invalid option
    bool atDoubleDash = false;
    const char *refused = nullptr;  // the invalid option's argument
};

// The records are the scan's options in order, without ':', as many as fit.
void CheckRecordsFollowScan(const CliOptRec recs[], unsigned count, const ScanSeen &seen) {
    unsigned filled = 0;
    for (const auto &option : seen.options) {
        if (option.first != ':' && filled < count) {
            FUZZ_REQUIRE(recs[filled].present == 1 && recs[filled].letter == option.first &&
                         recs[filled].value == option.second);
            ++filled;
        }
    }
    for (; filled < count; ++filled) {
        FUZZ_REQUIRE(recs[filled].present == 0);
    }
}

// Up to "--" or an invalid option, the removal keeps exactly the words that
// the scan took as positional, and an invalid option stays in the vector.
void CheckRemovalFollowsScan(int argc, char *argv[], const ScanSeen &seen) {
    const size_t kept = static_cast<size_t>(argc) - 1;
    FUZZ_REQUIRE(kept >= seen.words.size());
    for (size_t i = 0; i < seen.words.size(); ++i) {
        FUZZ_REQUIRE(argv[1 + i] == seen.words[i]);
    }
    if (seen.end == -1) {
        FUZZ_REQUIRE(kept > seen.words.size() && argv[1 + seen.words.size()] == seen.refused);
    } else if (!seen.atDoubleDash) {
        FUZZ_REQUIRE(kept == seen.words.size());
    }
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

// True when after[0..afterCount) is before[from..beforeCount) with some
// entries left out, the order kept.
bool IsOrderedPart(char *const before[], int from, int beforeCount, char *const after[],
                   int afterCount) {
    for (int i = 0; i < afterCount; ++i) {
        while (from < beforeCount && before[from] != after[i]) {
            ++from;
        }
        if (from == beforeCount) {
            return false;
        }
        ++from;
    }
    return true;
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
    FUZZ_REQUIRE(IsOrderedPart(before, 1, oldArgc, argv + 1, *argc - 1));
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
    FUZZ_REQUIRE(IsOrderedPart(before, 0, oldArgc, argv, argc));
    for (int i = 0; i < argc; ++i) {
        FUZZ_REQUIRE(g_delimiter == '\0' || strchr(argv[i], g_delimiter) == nullptr);
    }
    for (int i = argc; i < oldArgc; ++i) {
        FUZZ_REQUIRE(argv[i] == nullptr);
    }
    FUZZ_REQUIRE(g_args->FenceIntact());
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
    g_args = &args;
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

    fuzz::OptionScan &scan = fuzz::OptionScan::Process();
    ScanSeen seen;
    const bool scanned =
        scan.Scan(argc, argv, row->options, [&seen](int got, const char *value, bool written) {
            if (got == 1) {
                seen.words.push_back(value);
            } else if (got == 0) {
                seen.atDoubleDash = !written;
                FUZZ_REQUIRE(!written || value == nullptr);
            } else if (got == -1) {
                seen.end = -1;
                seen.refused = value;
            } else {
                FUZZ_REQUIRE(got > 1 && got < 256);
                seen.options.emplace_back(static_cast<char>(got), value);
            }
        });

    CliOptRec fence[kMaxRecords + 2];
    for (CliOptRec &r : fence) {
        r = CliOptRec{'#', "(fence)", 0xA5A5A5A5u};
    }
    int parsed = 0;
    const bool parsedAll =
        scanned && scan.ParseOpts(argc, argv, row->options, fence + 1, count, &parsed);
    if (parsedAll) {
        FUZZ_REQUIRE(parsed == seen.end);
        CheckRecords(fence, count, row->options, args);
        CheckRecordsFollowScan(fence + 1, count, seen);
        CheckLookups(fence + 1, count, row->options);
    }
    RemoveOptions(&argc, argv, row->options, args);
    if (scanned) {
        CheckRemovalFollowsScan(argc, argv, seen);
    }
    if (parsedAll && parsed != 0) {
        CliCmdUsage(row);  // and the program exits
        return 0;
    }
    for (unsigned i = 0; parsedAll && i < count; ++i) {
        const CliOptRec &r = fence[1 + i];
        if (r.present) {
            ParseEverywhere(r.value, i);
            if (r.letter == 'c' && r.value) {
                CliGetFilePath(r.value);
            }
        }
    }

    CliXOpenTag(&g_out, "FUZZCLI", "%s %s", argv[0], argc > 1 ? argv[1] : "");
    g_ranRow = nullptr;
    const int result = CliExecCmd(kProg, kTable, argc, argv);
    FUZZ_REQUIRE(g_ranRow == row);
    FUZZ_REQUIRE(result == 0 || (result == -1 && argc < 2));
    CliXCloseTag(&g_out, "FUZZCLI");
    FUZZ_REQUIRE(g_out.depth == 0);
    return 0;
}
