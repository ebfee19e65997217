// Profile arguments of the test commands.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clicommon.h"
#include "cmdkit.h"
#include "setstore.h"

// The number is the profile's index, handed to the caller in place of a pointer. The null row ends
// the table.
extern "C" const LutRow ProfileIndexLut[] = {
    {":0", 0},   {":1", 1},   {":2", 2},   {":3", 3},   {":4", 4},   {":5", 5},   {":6", 6},
    {":7", 7},   {":8", 8},   {":9", 9},   {":10", 10}, {":11", 11}, {":12", 12}, {":13", 13},
    {":14", 14}, {":15", 15}, {":16", 16}, {":17", 17}, {":18", 18}, {":19", 19}, {":20", 20},
    {":21", 21}, {":22", 22}, {":23", 23}, {":24", 24}, {":25", 25}, {":26", 26}, {":27", 27},
    {":28", 28}, {":29", 29}, {":30", 30}, {":31", 31}, {":32", 32}, {":99", 99}, {nullptr, 0},
};

namespace {

// As the expected type, this turns off both the type's name lookup and the check of the type byte.
constexpr uint32_t kAnyType = 0xFFFFFFFFu;

bool ParseByte(const char *word, uint8_t *out) {
    uint32_t value = 0;
    if (!CliGetValueU(nullptr, word, &value, 0, 255)) return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

// Lists the names of the file's profiles (of the type, when one is
// expected) through setpick's name form, with the file as its standard
// input. Every word is passed as data; no shell is involved.
void ListProfiles(const char *profileFile, const char *typeName) {
    // The child writes past this process's stdio buffers, so text still held here would appear
    // after its list.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        int in = open(profileFile, O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0) _exit(127);
        // Without a type, the null in the place of "-t" ends the argument list early, and setpick
        // gets just "-f name".
        const char *args[] = {"setpick", "-f",   "name", typeName ? "-t" : nullptr,
                              typeName,  nullptr};
        execv(CLI_SETPICK_PROGRAM, const_cast<char *const *>(args));
        fprintf(stderr, "  cannot start %s: %s\n", CLI_SETPICK_PROGRAM, strerror(errno));
        _exit(127);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace

// Tries the word as an index, as literal bytes, as a null word and last as a marker in the profile
// file. Returns the byte count, 1 for an index, 0 for no profile or -1 on failure. *argIndex moves
// only on success, but the buffer may be changed on failure too. *profile must point to the buffer
// before each call, since a former call may have left an index or null there.
int32_t GetProfileArg(int argc, char *argv[], int *argIndex, const char *itemName,
                      uint32_t expectedType, uint8_t **profile, uint16_t bufferSize,
                      const char *profileFile) {
    const char *typeName = nullptr;
    if (expectedType != kAnyType && !LutGetText(QxLineforgeProfileTypeLut, &typeName,
                                                static_cast<int32_t>(expectedType), nullptr)) {
        fprintf(stderr, "  Invalid profile type: %u\n", static_cast<unsigned>(expectedType));
        return -1;
    }
    if (!profile || !*profile) return -1;
    uint8_t *buffer = *profile;
    memset(buffer, 0, bufferSize);
    if (*argIndex >= argc) {
        fprintf(stderr, "  Missing or invalid %s argument\n", itemName);
        return -1;
    }
    const char *word = argv[*argIndex];

    int32_t index = 0;
    // The index itself becomes the pointer's value and must not be dereferenced: ":5" gives
    // address 5. ":0" gives a null pointer too, told from "no profile" only by the result 1.
    if (LutGetVal(ProfileIndexLut, word, &index, nullptr)) {
        *profile = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(index));
        *argIndex += 1;
        return 1;
    }

    // A word that begins with a digit is taken as bytes, so a marker named that way is never
    // looked up.
    if (word[0] >= '0' && word[0] <= '9') {
        const int left = argc - *argIndex;
        if (left < 4) {
            fprintf(stderr, "  Invalid number of %s bytes\n", itemName);
            return -1;
        }
        uint8_t length = 0;
        if (!ParseByte(argv[*argIndex + 3], &length)) {
            fprintf(stderr, "  Invalid %s length byte '%s'\n", itemName, argv[*argIndex + 3]);
            return -1;
        }
        // The fourth byte counts those after the first four: a length of 2 makes 6 arguments. The
        // sum can reach 259, too much for a uint8_t.
        const int count = length + 4;
        if (count > left) {
            fprintf(stderr, "  %s profile is incomplete\n", itemName);
            return -1;
        }
        if (count > bufferSize) {
            fprintf(stderr, "  CLI BUG %s profile will not fit into internal buffer\n", itemName);
            return -1;
        }
        for (int i = 0; i < count; ++i) {
            if (!ParseByte(argv[*argIndex + i], &buffer[i])) {
                fprintf(stderr, "  Invalid %s byte (idx %i) '%s'\n", itemName, i,
                        argv[*argIndex + i]);
                return -1;
            }
        }
        if (typeName && buffer[1] != expectedType) {
            fprintf(stderr, "  Profile \"%s\" is not of the correct type (%s).\n", itemName,
                    typeName);
            return -1;
        }
        *argIndex += count;
        return count;
    }

    int32_t none = 0;
    // Comes before the check for a file, so a null word works without -f.
    if (LutGetVal(QxNullTypeLut, word, &none, nullptr)) {
        *profile = nullptr;
        *argIndex += 1;
        return 0;
    }

    if (!profileFile) {
        fprintf(stderr, "  Invalid %s '%s': -f must be specified when using markers\n", itemName,
                word);
        return -1;
    }
    if (strlen(word) >= PROF_LIB_NAME_SIZE) {
        fprintf(stderr, "  Invalid %s '%s': a profile name has at most %d characters\n", itemName,
                word, PROF_LIB_NAME_SIZE - 1);
        return -1;
    }
    // The reader fills a buffer of its own size; the profile must then fit
    // the caller's.
    uint8_t read[PROF_LIB_MAX_PROFILE_BYTES];
    int length = 0;
    // A positive result is an errno value, a negative one fails without a message here, and zero
    // with a length of 0 means that no profile has the name.
    int result = ProfLibGetProfByName(profileFile, word, read, &length);
    if (result > 0) {
        fprintf(stderr, "  cannot read profile file %s: %s\n", profileFile, strerror(result));
        return -1;
    }
    if (result < 0) return -1;
    if (length == 0) {
        fprintf(stderr, "  Profile marker \"%s\" not found in file.  Available profiles:\n", word);
        ListProfiles(profileFile, typeName);
        return -1;
    }
    if (length > bufferSize) {
        fprintf(stderr, "  CLI BUG %s profile will not fit into internal buffer\n", itemName);
        return -1;
    }
    // The copy comes before the type check, so a profile of the wrong type stays in the buffer
    // when the call fails.
    memcpy(buffer, read, static_cast<size_t>(length));
    if (typeName && buffer[1] != expectedType) {
        fprintf(stderr, "  Profile \"%s\" is not of the correct type (%s).\n", word, typeName);
        return -1;
    }
    *argIndex += 1;
    return length;
}
