// The program's files: the device data files, the limits file, and the
// calibration coefficients and results a run writes.
#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "clicommon.h"
#include "cxfab.h"

namespace cxfab {

// Stores device state between commands, reads the test limits and builds the text of a run's
// files. A device data file is the raw record followed by the profile's bytes; SaveDeviceData
// writes both in one go, and LoadDeviceData checks the length and points the record at the profile
// it has just read, because a saved address means nothing in another process. ReadLimitsFile walks
// a brace-enclosed list of named numbers and puts each into the slot LimitSlot finds. The Format
// functions only fill the caller's buffer. Device data errors become tags in gOut, while limits
// errors go to standard error.
const DeviceFile kCaleFile = {"/var/cxfab/devDataCale", sizeof(CxfabCaleDeviceData)};
const DeviceFile kDornFile = {"/var/cxfab/devDataDorn", sizeof(CxfabDornDeviceData)};

namespace {

// The largest record and profile a device data file holds.
constexpr size_t kMaxRecord = sizeof(CxfabCaleDeviceData);
// Four leading bytes and the largest count a length byte can hold, 259 in all.
constexpr size_t kMaxProfile = 4 + 255;

// Used for both record types, so pDevProfile must lie at the Cale offset in each of them.
uint8_t *ProfileOf(const void *record) {
    uint8_t *profile;
    memcpy(&profile, static_cast<const uint8_t *>(record) + offsetof(CxfabCaleDeviceData, pDevProfile),
           sizeof profile);
    return profile;
}

// Values up to 99 are null or a table index stored in the pointer, not an address. A pointer
// holding 5 must therefore not be read through.
bool HoldsBytes(const uint8_t *profile) {
    return reinterpret_cast<uintptr_t>(profile) > 99;
}

}  // namespace

int SaveDeviceData(const DeviceFile &file, const void *record) {
    if (MakeDirPath(file.path, CLI_DIR_MODE, true) != 0) {
        CliAddError(&gOut, "Unable to create directory path for device data file");
        return -1;
    }
    // Room for the largest case; recordBytes must not pass kMaxRecord, the size of the Cale
    // record.
    uint8_t bytes[kMaxRecord + kMaxProfile];
    // The profile pointer is copied along with the rest, but its saved value is not used again:
    // loading overwrites it.
    memcpy(bytes, record, file.recordBytes);
    size_t size = file.recordBytes;
    const uint8_t *profile = ProfileOf(record);
    const bool withProfile = HoldsBytes(profile);
    if (withProfile) {
        // A length byte of 20 makes 24 bytes. The caller must hold that many, which Setup checks
        // before it gets here.
        const size_t count = 4u + profile[3];
        memcpy(bytes + size, profile, count);
        size += count;
    }
    int written = 0;
    // Record and profile go out in a single call, so that a new record is not stored with the
    // profile of an old one.
    const int result = CliWriteWholeFile(file.path, bytes, size, &written);
    if (result == CLI_WRITE_OPEN_FAILED) {
        CliAddError(&gOut, "Could not create device data file.");
        return -1;
    }
    if (result != CLI_WRITE_OK) {
        CliAddError(&gOut, "Error in writing device data struct -- numWritten=%d", written);
        return -1;
    }
    if (!withProfile) {
        // A profile given as NULL or a table index has no bytes: the record
        // is kept, but no later command can load it.
        CliAddError(&gOut, "No device profile bytes to save -- the device data file holds the "
                           "device record only");
        return -1;
    }
    return 0;
}

int LoadDeviceData(const DeviceFile &file, void *record, uint8_t *profile) {
    FILE *in = fopen(file.path, "rb");
    if (!in) {
        CliAddError(&gOut, "No device data available. Run device setup first.");
        return -1;
    }
    struct stat st;
    // If fstat itself fails the size is not judged here; a short file is then caught by the read
    // below.
    if (fstat(fileno(in), &st) == 0 && static_cast<size_t>(st.st_size) < file.recordBytes) {
        fclose(in);
        CliAddError(&gOut, "Invalid device data file.  Size is %d, expected at least %d.",
                    static_cast<int>(st.st_size), static_cast<int>(file.recordBytes));
        return -1;
    }
    // Asks for one item of the whole record size, so a partial record counts as 0 items and is
    // refused.
    if (fread(record, file.recordBytes, 1, in) != 1) {
        fclose(in);
        CliAddError(&gOut, "Error in reading device data struct -- numRead=%d", 0);
        return -1;
    }
    memset(profile, 0, kProfileBytes);
    // Reads as much as the buffer takes, not just what the length byte says, so that extra bytes
    // in the file are noticed too.
    const size_t got = fread(profile, 1, kProfileBytes, in);
    fclose(in);
    // The length must match exactly: with a length byte of 20, only 24 bytes pass, and 23 or 25
    // are refused. The test for 4 comes first because the length byte is the fourth.
    if (got < 4 || got != 4u + profile[3]) {
        CliAddError(&gOut, "Error in reading device profile -- numRead=%d", static_cast<int>(got));
        return -1;
    }
    // From here on the record refers to the caller's buffer, which has to outlive every use of the
    // record.
    memcpy(static_cast<uint8_t *>(record) + offsetof(CxfabCaleDeviceData, pDevProfile), &profile,
           sizeof profile);
    return 0;
}

// ---- limits file ----------------------------------------------------------

namespace {

// The position of a name is its slot in CxfabLimits, with a minimum at each even index and its
// maximum right after it. Reordering the names would send values to the wrong limits.
const char *const kLimitNames[CXFAB_NUM_LIMITS] = {
    "unterminatedEchoGainMin",    "unterminatedEchoGainMax",    "terminatedEchoGainMin",
    "terminatedEchoGainMax",      "idleChannelNoiseLevelMin",   "idleChannelNoiseLevelMax",
    "lowPowerFeedVMin",           "lowPowerFeedVMax",           "genericFeedVMin",
    "genericFeedVMax",            "disconnectBattVMin",         "disconnectBattVMax",
    "ringDriveOnHookBattVMin",    "ringDriveOnHookBattVMax",    "ringDriveOnHookVabMin",
    "ringDriveOnHookVabMax",      "ringDriveOnHookImtMin",      "ringDriveOnHookImtMax",
    "ringDriveOffHookBattVMin",   "ringDriveOffHookBattVMax",   "ringDriveOffHookVabMin",
    "ringDriveOffHookVabMax",     "ringDriveOffHookImtMin",     "ringDriveOffHookImtMax",
    "activeDriveOnHookBattVMin",  "activeDriveOnHookBattVMax",  "activeDriveOnHookVabMin",
    "activeDriveOnHookVabMax",    "activeDriveOnHookImtMin",    "activeDriveOnHookImtMax",
    "activeDriveOffHookBattVMin", "activeDriveOffHookBattVMax", "activeDriveOffHookVabMin",
    "activeDriveOffHookVabMax",   "activeDriveOffHookImtMin",   "activeDriveOffHookImtMax",
};

// How a piece of the file ended.
enum class Read { kOk, kEof, kFailed };

// After a "/": skips a comment ("/*" to "*/", "//" to the next carriage
// return) or the one character after it.
Read SkipLimitsComment(FILE *in) {
    int c = getc(in);
    if (c == EOF) return Read::kEof;
    if (c == '*') {
        int prev = 0;
        while ((c = getc(in)) != EOF) {
            if (prev == '*' && c == '/') return Read::kOk;
            prev = c;
        }
        return Read::kEof;
    }
    if (c == '/') {
        while ((c = getc(in)) != EOF)
            if (c == '\r') return Read::kOk;
        return Read::kEof;
    }
    return Read::kOk;
}

void SetLimit(CxfabLimits *limits, const char *name, int32_t value) {
    const int slot = LimitSlot(name);
    // An unknown name is only warned about and reading goes on. A name given twice keeps the later
    // value.
    if (slot < 0) {
        printf("warning: unknown limit name %s = %d\n", name, static_cast<int>(value));
        return;
    }
    limits->limit[slot] = value;
}

bool IsNameChar(int c) { return c != EOF && (isalnum(c) || c == '_'); }

// A decimal signed number after optional white space, saturated to 32 bits
// as the board's long is; the character after it is put back.
Read ReadNumber(FILE *in, int32_t *value) {
    int c;
    do c = getc(in);
    while (c != EOF && isspace(c));
    if (c == EOF) return Read::kEof;
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = getc(in);
    }
    if (c == EOF) return Read::kEof;
    // Also reached after a lone sign, as in "-x". The character goes back, and ReadEntry reports
    // the failure with the limit's name.
    if (!isdigit(c)) {
        ungetc(c, in);
        return Read::kFailed;
    }
    int64_t v = 0;
    // The value stops growing once it passes 2147483648, so it stays far inside 64 bits however
    // long the number is, while the remaining digits are still consumed. For 99999999999 it stops
    // at 9999999999 and is then cut to 2147483647.
    for (; c != EOF && isdigit(c); c = getc(in))
        if (v <= INT64_C(0x80000000)) v = v * 10 + (c - '0');
    // The caller needs this character: in ".lowPowerFeedVMin=5}" it is the brace that ends the
    // list.
    if (c != EOF) ungetc(c, in);
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *value = static_cast<int32_t>(v);
    return Read::kOk;
}

// An entry after its ".": the name, "=" (right after it, or after one more
// character), the number.
Read ReadEntry(FILE *in, CxfabLimits *limits) {
    char name[100];
    size_t length = 0;
    int c;
    // A name longer than 99 characters is cut, but read to its end so that the "=" is still found.
    while (IsNameChar(c = getc(in)))
        if (length < sizeof name - 1) name[length++] = static_cast<char>(c);
    name[length] = '\0';
    if (c == EOF) return Read::kEof;
    // Exactly one other character may stand before the sign: "Min =" is accepted, while two blanks
    // before "=" make the entry fail. Blanks after the sign are skipped by ReadNumber.
    if (c != '=') {
        c = getc(in);
        if (c == EOF) return Read::kEof;
    }
    int32_t value = 0;
    const Read number = c == '=' ? ReadNumber(in, &value) : Read::kFailed;
    if (number == Read::kFailed) {
        fprintf(stderr, "failed to read limits value for .%s\n", name);
        return Read::kFailed;
    }
    if (number == Read::kEof) return Read::kEof;
    SetLimit(limits, name, value);
    return Read::kOk;
}

// The type word after its capital V: read up to a blank and ignored.
Read SkipTypeName(FILE *in) {
    char word[99];
    size_t length = 1;
    word[0] = 'V';
    int c;
    // Only white space ends the word, so a brace joined to it is swallowed as part of it.
    while ((c = getc(in)) != EOF && !isspace(c))
        if (length < sizeof word - 1) word[length++] = static_cast<char>(c);
    word[length] = '\0';
    return c == EOF ? Read::kEof : Read::kOk;
}

// Works in two stages: up to the opening brace it passes over a type word, comments and other
// text, and after it the entries are read until the closing brace.
Read ReadLimits(FILE *in, CxfabLimits *limits) {
    // Only the first V begins a type word; a later one is passed over like other text.
    bool typeSeen = false;
    for (;;) {
        const int c = getc(in);
        if (c == EOF) return Read::kEof;
        Read r = Read::kOk;
        if (c == '/') {
            r = SkipLimitsComment(in);
        } else if (c == 'V' && !typeSeen) {
            typeSeen = true;
            r = SkipTypeName(in);
        } else if (c == '}') {
            return Read::kOk;
        } else if (c == '{') {
            break;
        }
        if (r != Read::kOk) return r;
    }
    // Commas, blanks and other characters between entries are ignored, and a dot starts an entry.
    // "{ .lowPowerFeedVMin = 5, }" sets slot 6 to 5.
    for (;;) {
        const int c = getc(in);
        // A list without its closing brace is an error, even though the entries read so far are
        // already stored.
        if (c == EOF) return Read::kEof;
        Read r = Read::kOk;
        if (c == '/')
            r = SkipLimitsComment(in);
        else if (c == '}')
            return Read::kOk;
        else if (c == '.')
            r = ReadEntry(in, limits);
        if (r != Read::kOk) return r;
    }
}

}  // namespace

int LimitSlot(const char *name) {
    for (int i = 0; i < CXFAB_NUM_LIMITS; ++i)
        if (strcmp(kLimitNames[i], name) == 0) return i;
    return -1;
}

// On failure some limits may have been set already, so the caller must drop the whole structure,
// as Run does by giving up the command.
int ReadLimitsFile(const char *path, CxfabLimits *limits) {
    FILE *in = fopen(path, "r");
    if (!in) {
        fprintf(stderr, "failed to open limits file %s: %s\n", path, strerror(errno));
        return -1;
    }
    const Read r = ReadLimits(in, limits);
    fclose(in);
    // The warnings go out before the buffered output.
    fflush(stdout);
    // A bad entry has had its message from ReadEntry, so only the early end of the file is
    // reported here.
    if (r == Read::kEof) fprintf(stderr, "unexpected EOF in limits file\n");
    return r == Read::kOk ? 0 : -1;
}

// ---- the run's files ---------------------------------------------------------

namespace {

// Appends formatted text, cut at the end of the room.
void Append(char *text, size_t room, size_t *used, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void Append(char *text, size_t room, size_t *used, const char *format, ...) {
    // The count leaves out the closing zero and stays below room. When nothing but that zero fits,
    // further text is dropped.
    if (*used + 1 >= room) return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text + *used, room - *used, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it stored. With a room of 10, 6 used and 8
    // wanted, only 3 characters fit before the closing zero, so the count becomes 9 and later
    // calls add nothing.
    if (n > 0) *used += static_cast<size_t>(n) < room - *used ? static_cast<size_t>(n) : room - *used - 1;
}

void AppendLut(char *text, size_t room, size_t *used, const char *name, const LutRow *table,
               uint32_t value) {
    const char *word = nullptr;
    // A value missing from the table is printed as Unknown with its number, so the line is kept in
    // either case.
    if (LutGetText(table, &word, static_cast<int32_t>(value), nullptr) && word)
        Append(text, room, used, "%28s = %s\n", name, word);
    else
        Append(text, room, used, "%28s = %s(%d)\n", name, "Unknown", static_cast<int>(value));
}

// In the order of results.value. The null at index 4 is the low-power detection code, which
// FormatResultFile prints by word instead of as a number.
const char *const kValueNames[] = {
    "unterminatedEchoGain_mdB",  "terminatedEchoGain_mdB",     "idleChannelNoiseLevel_mdBm0",
    "lowPowerFeedV_mV",          nullptr,                      "disconnectBattV_mV",
    "ringDriveOnHookBattV_mV",   "ringDriveOnHookVab_mV",      "ringDriveOnHookImt_uA",
    "ringDriveOffHookBattV_mV",  "ringDriveOffHookVab_mV",     "ringDriveOffHookImt_uA",
    "activeDriveOnHookBattV_mV", "activeDriveOnHookVab_mV",    "activeDriveOnHookImt_uA",
    "activeDriveOffHookBattV_mV", "activeDriveOffHookVab_mV",  "activeDriveOffHookImt_uA",
};
// The array takes its size from its entries, so a name too few or too many stops the build.
static_assert(sizeof kValueNames / sizeof kValueNames[0] == CXFAB_NUM_VALUES, "a name a value");

// In the order of results.flag. The size is fixed here, so a forgotten name would compile and
// leave a null at the end.
const char *const kFlagNames[CXFAB_NUM_FLAGS] = {
    "unterminatedEchoGainPass",       "terminatedEchoGainPass",
    "idleChannelNoiseLevelPass",      "disconnectBattVPass",
    "ringDriveOnHookBattVPass",       "ringDriveOnHookVabPass",
    "ringDriveOnHookImtPass",         "ringDriveOnHookCheckHookPass",
    "ringDriveOffHookBattVPass",      "ringDriveOffHookVabPass",
    "ringDriveOffHookImtPass",        "ringDriveOffHookCheckHookPass",
    "activeDriveOnHookBattVPass",     "activeDriveOnHookVabPass",
    "activeDriveOnHookImtPass",       "activeDriveOnHookCheckHookPass",
    "activeDriveOnHookCheckGkeyPass", "activeDriveOffHookBattVPass",
    "activeDriveOffHookVabPass",      "activeDriveOffHookImtPass",
    "activeDriveOffHookCheckHookPass", "activeDriveOffHookCheckGkeyPass",
};

}  // namespace

size_t FormatCalCoeffFile(const uint8_t *coeffs, char *text, size_t room) {
    size_t used = 0;
    // Makes the text a valid empty string before the first Append, so room must be at least 1.
    text[0] = '\0';
    Append(text, room, &used, "const QxProfileDataType CAL_COEFFS[] =\n{");
    // The four leading bytes and as many more as byte 3 says, at most 259. At six characters a
    // byte and twelve bytes a line, that fits easily into Run's 4096-byte buffer.
    const unsigned count = 4u + coeffs[3];
    for (unsigned i = 0; i < count; ++i) {
        if (i % 12 == 0) Append(text, room, &used, "\n    ");
        Append(text, room, &used, "0x%02X, ", coeffs[i]);
    }
    Append(text, room, &used, "\n};\n");
    return used;
}

size_t FormatResultFile(uint16_t deviceId, unsigned channelId, const CxfabResults &results,
                        char *text, size_t room) {
    size_t used = 0;
    text[0] = '\0';
    Append(text, room, &used, "Results for devId 0x%04X, channelId %d\n\n", deviceId,
           static_cast<int>(channelId));
    for (unsigned i = 0; i < CXFAB_NUM_VALUES; ++i) {
        // This entry must be handled before the general line below, which would pass its null name
        // to the format.
        if (i == 4) {
            AppendLut(text, room, &used, "lowPowerDetection", CxfabLowPowerDetectionTypeLut,
                      static_cast<uint32_t>(results.value[i]));
            continue;
        }
        Append(text, room, &used, "%28s = %ld\n", kValueNames[i], static_cast<long>(results.value[i]));
    }
    for (unsigned i = 0; i < CXFAB_NUM_FLAGS; ++i)
        AppendLut(text, room, &used, kFlagNames[i], CxfabResultFlagTypeLut, results.flag[i]);
    Append(text, room, &used, "%28s = %d\n", "numPass", static_cast<int>(results.numPass));
    Append(text, room, &used, "%28s = %d\n", "numFail", static_cast<int>(results.numFail));
    Append(text, room, &used, "%28s = %d\n", "testLoadReversed",
           static_cast<int>(results.testLoadReversed));
    // The length without the closing zero, which Run passes on as the number of bytes to write.
    return used;
}

}  // namespace cxfab
