// setpick: selects profiles of a profile source listing read on standard
// input by name, type, content and position, and prints each selected
// profile in one of eleven forms.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "setpick.h"

#include "namtab.h"
#include "setstore.h"

namespace {

// Includes the terminating NUL, so a line holds at most 771 characters.
constexpr size_t kLineBytes = 772;

enum Operation : uint32_t { kAll = 0, kExcept = 1 };

enum Form : uint32_t {
    kCli = 0,
    kC = 1,
    kOnePerLine = 2,
    kHeader = 3,
    kName = 4,
    kType = 5,
    kIndex = 6,
    kLength = 7,
    kHex = 8,
    kDecByte = 9,
    kHexByte = 10,
};

const LutRow ProfileOperationLut[] = {{"all", kAll}, {"except", kExcept}, {nullptr, 0}};

const LutRow ProfileOutputFormatLut[] = {
    {"cli", kCli},       {"c", kC},          {"1", kOnePerLine}, {"h", kHeader},
    {"name", kName},     {"type", kType},    {"index", kIndex},  {"length", kLength},
    {"hex", kHex},       {"dbyte", kDecByte}, {"xbyte", kHexByte}, {nullptr, 0},
};

// -1 marks a numeric criterion that was not given; offset, value and skip are parsed as 0 or more,
// so they cannot collide with it.
struct PickCriteria {
    const char *name = nullptr;  // none: every name matches
    int32_t type = -1;
    int32_t offset = -1;
    int32_t value = -1;
    int32_t skip = -1;
    uint32_t operation = kAll;
    uint32_t form = kCli;
    // The unsigned wrap makes the first increment yield 0, the index of the first profile.
    uint32_t profileIndex = 0xFFFFFFFFu;  // incremented before each profile
    char line[kLineBytes];
};

// Shared by the option parser, the profile callback and Line, so only one run at a time can use
// it.
PickCriteria g_pick;
// Collects the output of every form but kC, and SetpickRun prints it once the walk is over.
CliXHandle g_out;

const char kShortUsage[] =
    "Usage: setpick [OPER] [-s SKIP] [-n NAME] [-o OFFSET [-v VALUE]] [-t TYPE]\n"
    "               [-f FORMAT] [-x]\n"
    "\n"
    "Try `setpick -h' for more information.\n";

const char kHelp[] =
    "\n"
    "setpick parses, extracts and displays profile(s).  It takes input from stdin,\n"
    "which it expects to be in profiles.c format as created by Lineforge.\n"
    "\n"
    "Usage: setpick [OPER] [-s SKIP] [-n NAME] [-o OFFSET [-v VALUE]] [-t TYPE]\n"
    "               [-f FORMAT] [-x]\n"
    "\n"
    "Operations (OPER):\n"
    "  all        (default) return matching profiles\n"
    "  except     return only non-matching profiles\n"
    "\n"
    "Profile selection criteria:\n"
    "  -n NAME    return profiles with the specified NAME (should return no more\n"
    "             than one profile if the input is a well-formatted profiles.c file)\n"
    "  -t TYPE    return profiles with the specified TYPE (QxLineforgeProfileType)\n"
    "  -v VALUE   specify the byte value for content search (requires -o)\n"
    "  -o OFFSET  specify the byte offset for content search or display (-f byte)\n"
    "  -s SKIP    skip the first SKIP matching profiles\n"
    "\n"
    "Output formats:\n"
    "  -f cli     (default) display matching profiles using standard CLI routines\n"
    "  -x         display the results in XML format (not compatible with '-f c')\n"
    "  -f c       display profile definition(s) in C format\n"
    "  -f 1       display profile definition(s) in C format, 1 per line (suitable\n"
    "               for piping to other commands such as head, tail, sort, etc.)\n"
    "  -f h       display only profile declaration(s) in C header file format\n"
    "  -f name    display only the name of each matching profile\n"
    "  -f index   display only the index of each matching profile\n"
    "  -f type    display only the type of each matching profile\n"
    "  -f length  display only the length (in bytes) of each matching profile\n"
    "  -f hex     display only the contents of each matching profile\n"
    "  -f dbyte   display only the byte at OFFSET for each matching profile (dec)\n"
    "  -f xbyte   display only the byte at OFFSET for each matching profile (hex)\n"
    "\n"
    "Examples:\n"
    "\n"
    "# Display the first AC profile in profiles.c:\n"
    "cat profiles.c | setpick -t AC -f 1 | head -1\n"
    "\n"
    "# Extract the 4th byte from a profile called TONE_DIAL:\n"
    "cat profiles.c | setpick -n TONE_DIAL -o 3 -f xbyte\n"
    "\n"
    "# Sort the profiles by name and display in 'pretty' format:\n"
    "cat profiles.c | setpick -f 1 | sort | setpick -f c\n"
    "\n";

// Builds one output line in the line buffer; what does not fit is cut, so
// the buffer is never written past its end.
class Line {
  public:
    // The text lives in the shared g_pick.line, so a second Line would wipe the first;
    // PrintProfile makes one per profile and is done with it before returning.
    Line() { g_pick.line[0] = '\0'; }
    void Add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        if (used_ >= kLineBytes - 1) return;
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(g_pick.line + used_, kLineBytes - used_, format, args);
        va_end(args);
        // vsnprintf returns the length the full text needed, not what it stored, so used_ can
        // overshoot and is clamped next. With used_ at 770, a five-character piece stores one
        // character, makes used_ 775 and is clamped to 771; later calls then return at once. A
        // negative result, an error, leaves used_ as it was.
        if (n > 0) used_ += static_cast<size_t>(n);
        if (used_ > kLineBytes - 1) used_ = kLineBytes - 1;
    }
    const char *Text() const { return g_pick.line; }

  private:
    size_t used_ = 0;
};

// Byte 1 of a profile is its type; a profile of fewer than two bytes has
// none.
bool TypeOf(const uint8_t data[], int length, int32_t *type) {
    // On false *type is left untouched, so callers must test the result before using it.
    if (length < 2) return false;
    *type = data[1];
    return true;
}

const char *ProfileTypeText(const uint8_t data[], int length) {
    const char *text = "(invalid type)";
    int32_t type = 0;
    if (TypeOf(data, length, &type)) {
        LutGetText(QxLineforgeProfileTypeLut, &text, type, "(invalid type)");
    }
    return text;
}

void FormatProfileHex(Line &line, const uint8_t data[], int length) {
    for (int i = 0; i < length; ++i) line.Add(i == 0 ? "0x%02X" : " 0x%02X", data[i]);
}

// Offset 4 is inside a 5-byte profile, offset 9 is not; the byte forms then print (overrun)
// instead of reading past the data.
bool HasByteAtOffset(int length) { return g_pick.offset >= 0 && g_pick.offset < length; }

// The text goes in as a value for %s, so a percent sign in it is not taken as a format.
void AddLine(const Line &line) { CliXAddNameValueData(&g_out, nullptr, "%s", line.Text()); }

// Two forms deliver their own output and return early: kCli adds a tagged group to g_out, and kC
// writes straight to the stream in user. The others build one Line, which the shared AddLine at
// the end puts in g_out.
void PrintProfile(const uint8_t data[], int length, const char *name, void *user) {
    Line line;
    switch (g_pick.form) {
        case kCli:
            CliXOpenTag(&g_out, "PROFILE", nullptr);
            CliXAddNameValueData(&g_out, "name", "%s", name);
            CliXAddNameValueData(&g_out, "type", "%s", ProfileTypeText(data, length));
            CliXAddNameValueData(&g_out, "length", "%d", length);
            FormatProfileHex(line, data, length);
            CliXAddNameValueData(&g_out, "content", "%s", line.Text());
            CliXCloseTag(&g_out, "PROFILE");
            return;
        case kC:
            ProfLibDumpCode(data, length, name, user);
            return;
        case kOnePerLine:
            line.Add("const QxProfileDataType %s[] = { ", name);
            for (int i = 0; i < length; ++i) line.Add(i + 1 < length ? "0x%02X, " : "0x%02X", data[i]);
            line.Add(" };");
            break;
        case kHeader:
            line.Add("EXTERN const QxProfileDataType %s[];", name);
            break;
        case kName:
            line.Add("%s", name);
            break;
        case kType:
            line.Add("%s", ProfileTypeText(data, length));
            break;
        case kIndex:
            // This newline is part of the value and adds to the one CliXPrint writes, so index 2
            // comes out as 2 and a blank line; kLength does the same.
            line.Add("%u\n", static_cast<unsigned>(g_pick.profileIndex));
            break;
        case kLength:
            line.Add("%d\n", length);
            break;
        case kHex:
            FormatProfileHex(line, data, length);
            break;
        case kDecByte:
            if (HasByteAtOffset(length)) {
                line.Add("%u", static_cast<unsigned>(data[g_pick.offset]));
            } else {
                line.Add("(overrun)");
            }
            break;
        default:  // kHexByte
            if (HasByteAtOffset(length)) {
                line.Add("0x%02X", data[g_pick.offset]);
            } else {
                line.Add("(overrun)");
            }
            break;
    }
    AddLine(line);
}

int PickProfile(const uint8_t data[], int length, const char *name, void *user) {
    // Counted before the criteria are tried, so the index is the position in the listing, not
    // among the selected profiles.
    g_pick.profileIndex += 1;
    bool match = g_pick.name == nullptr || strcasecmp(name, g_pick.name) == 0;
    if (g_pick.type != -1) {
        int32_t type = 0;
        match = match && TypeOf(data, length, &type) && type == g_pick.type;
    }
    if (g_pick.value != -1) {
        // The length test must come first, as it guards the read. TakeOptions refuses -v without
        // -o, so the offset is not negative here.
        match = match && length > g_pick.offset && data[g_pick.offset] == g_pick.value;
    }
    // Each profile read uses up a skip, matching or not, and counts as a non-match. So -s 2 -n
    // RING_C prints nothing when RING_C is second, while adding except prints both skipped
    // profiles too.
    if (g_pick.skip > 0) {
        g_pick.skip -= 1;
        match = false;
    }
    if (match != (g_pick.operation == kAll)) return 0;
    PrintProfile(data, length, name, user);
    return 0;
}

// True means the letter was given; *value can still be null, as with -n at the end of the command
// line.
bool Option(const CliOptRec recs[], char letter, const char **value) {
    return CliLibGetOptIdx(recs, kSetpickOptionRecords, letter, value) >= 0;
}

// Sets the criteria from the options; false after a message.
bool TakeOptions(const CliOptRec recs[]) {
    const char *value = nullptr;
    if (Option(recs, 'n', &value)) {
        if (value == nullptr) {
            fprintf(stderr, "  invalid option -n (NAME) value \"(null)\": must be a profile name\n");
            return false;
        }
        // Only the pointer is kept, so the text must stay valid until the walk ends.
        g_pick.name = value;
    }
    int32_t word = 0;
    if (Option(recs, 'f', &value)) {
        if (!LutGetVal(ProfileOutputFormatLut, value, &word, "-f (FORMAT) value")) return false;
        g_pick.form = static_cast<uint32_t>(word);
    }
    // Has to follow -f, whose form it checks: kC bypasses g_out and so could not be tagged.
    if (Option(recs, 'x', &value)) {
        if (g_pick.form == kC) {
            fprintf(stderr, "The -x option is not compatible with '-f c'.\n");
            return false;
        }
        g_out.tagged = 1;
    }
    uint32_t number = 0;
    if (!Option(recs, 'o', &value)) {
        if (g_pick.form == kDecByte || g_pick.form == kHexByte) {
            fprintf(stderr, "'-f %sbyte' requires that the -o option be specified.\n",
                    g_pick.form == kDecByte ? "d" : "x");
            return false;
        }
    } else {
        if (!CliGetValueU("OFFSET", value, &number, 0, 255)) return false;
        g_pick.offset = static_cast<int32_t>(number);
    }
    if (Option(recs, 'v', &value)) {
        if (!CliGetValueU("VALUE", value, &number, 0, 255)) return false;
        g_pick.value = static_cast<uint8_t>(number);
        // Relies on -o having been handled already; -1 here means it was not given.
        if (g_pick.offset == -1) {
            fprintf(stderr, "The -v option requires that the -o option be specified.\n");
            return false;
        }
    }
    if (Option(recs, 's', &value)) {
        if (!CliGetValueU("SKIP", value, &number, 0, 2147483647u)) return false;
        g_pick.skip = static_cast<int32_t>(number);
    }
    if (Option(recs, 't', &value)) {
        if (!LutGetVal(QxLineforgeProfileTypeLut, value, &word, "-t (TYPE) value")) return false;
        g_pick.type = word;
    }
    return true;
}

}  // namespace

void SetpickReset() {
    // TakeOptions writes only the criteria that were given, and a walk changes skip and
    // profileIndex, so a second run without this would inherit them.
    g_pick = PickCriteria{};
    g_out = CliXHandle{};
    CliXReset(&g_out);
}

int SetpickUsage() {
    fputs(kShortUsage, stderr);
    return -1;
}

int SetpickRun(const CliOptRec recs[], int argc, char *argv[], FILE *in, FILE *out) {
    const char *value = nullptr;
    // Help comes before the other options are examined, so -f wide -h still prints it and returns
    // 0.
    if (Option(recs, 'h', &value)) {
        fputs(kHelp, out);
        return 0;
    }
    if (!TakeOptions(recs)) return -1;
    // Once the options are gone the operation, if any, is argv[1]; words after it are ignored.
    CliLibRmvOptsFromArgs(&argc, argv, kSetpickOptions);
    if (argc > 1 && argv[1] != nullptr) {
        int32_t operation = 0;
        if (!LutGetVal(ProfileOperationLut, argv[1], &operation, "operation")) return -1;
        g_pick.operation = static_cast<uint32_t>(operation);
    }
    CliXOpenTag(&g_out, "SETPICK", nullptr);
    // The result is held back so that what was selected before a malformed definition is still
    // printed; out reaches PickProfile as user.
    const int result = ProfLibGetProfiles(in, PickProfile, out);
    CliXCloseTag(&g_out, "SETPICK");
    fflush(out);
    // kC has already written its definitions to out; printing g_out too would add the empty top
    // level to them.
    if (g_pick.form != kC) CliXPrint(&g_out, out);
    return result;
}
