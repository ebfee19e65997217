// Fuzz target: setstore's profile source reader, with every selection and
// printer.
//
// Input: a profile source listing. It is scanned once with a callback that
// records every profile; each recorded profile is printed back as C source,
// and the print must read back as the same profile. Then every selection runs
// on the same bytes, with names, types and contents taken from the record, and
// its answer is checked against the record, with the caller's buffers fenced.

#include <unistd.h>

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "memory_file.h"
#include "setstore.h"

namespace {

struct Profile {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct Recording {
    std::vector<Profile> seen;
    int answer = 0;      // what the callback answers
    int stopAfter = -1;  // answer stopAnswer at this profile (counted from 0)
    int stopAnswer = 0;
    bool sawEmpty = false;
};

// What every scan hands a callback: at most the body area's bytes and a name
// that fits the name area.
void CheckDelivery(const uint8_t data[], int length, const char *name) {
    FUZZ_REQUIRE(data != nullptr && name != nullptr);
    FUZZ_REQUIRE(length >= 0 && length <= PROF_LIB_MAX_PROFILE_BYTES);
    FUZZ_REQUIRE(strlen(name) < PROF_LIB_NAME_SIZE);
}

int Record(const uint8_t data[], int length, const char *name, void *user) {
    CheckDelivery(data, length, name);
    Recording *r = static_cast<Recording *>(user);
    r->seen.push_back(Profile{name, std::vector<uint8_t>(data, data + length)});
    r->sawEmpty = r->sawEmpty || length == 0;
    if (static_cast<int>(r->seen.size()) - 1 == r->stopAfter) {
        return r->stopAnswer;
    }
    return r->answer;
}

// The listing's bytes in a memory file, so that the selections, which open a
// path, read the same bytes as the stream scan.
using ListingFile = fuzz::MemoryFile;

int ScanPath(const char *path, ProfileCallback callback, void *user) {
    FILE *stream = fopen(path, "r");
    FUZZ_REQUIRE(stream != nullptr);
    const int result = ProfLibGetProfiles(stream, callback, user);
    fclose(stream);
    return result;
}

bool Same(const Profile &p, const uint8_t *bytes, int length) {
    return static_cast<int>(p.bytes.size()) == length &&
           (length == 0 || memcmp(p.bytes.data(), bytes, static_cast<size_t>(length)) == 0);
}

// Both printers on one profile. The C definition must read back as the same
// name and bytes; an empty profile prints nothing.
void CheckPrinters(const Profile &p) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    FUZZ_REQUIRE(out != nullptr);
    const int length = static_cast<int>(p.bytes.size());
    const int printed = ProfLibDumpCode(p.bytes.data(), length, p.name.c_str(), out);
    fclose(out);
    if (length == 0) {
        FUZZ_REQUIRE(printed == -1 && size == 0);
    } else {
        FUZZ_REQUIRE(printed == 0);
        Recording back;
        FILE *in = fmemopen(text, size, "r");
        FUZZ_REQUIRE(in != nullptr);
        FUZZ_REQUIRE(ProfLibGetProfiles(in, Record, &back) == 0);
        fclose(in);
        FUZZ_REQUIRE(back.seen.size() == 1);
        FUZZ_REQUIRE(back.seen[0].name == p.name);
        FUZZ_REQUIRE(back.seen[0].bytes == p.bytes);
    }
    free(text);

    text = nullptr;
    out = open_memstream(&text, &size);
    FUZZ_REQUIRE(out != nullptr);
    const int declared = ProfLibDumpHeader(p.bytes.data(), length, p.name.c_str(), out);
    fclose(out);
    if (length == 0) {
        FUZZ_REQUIRE(declared == -1 && size == 0);
    } else {
        const std::string want = "EXTERN const QxProfileDataType " + p.name + "[];\n";
        FUZZ_REQUIRE(declared == 0 && std::string(text, size) == want);
    }
    free(text);
}

// A text of its own, in a block of its size.
struct OwnText {
    explicit OwnText(const std::string &s) : text(new char[s.size() + 1]) {
        memcpy(text.get(), s.c_str(), s.size() + 1);
    }
    std::unique_ptr<char[]> text;
};

void CheckByName(const char *path, const std::string &name, const Recording &all, int scan) {
    const OwnText own(name);
    fuzz::Fenced<PROF_LIB_MAX_PROFILE_BYTES> buffer;
    int length = -7;
    const int got = ProfLibGetProfByName(path, own.text.get(), buffer.As<uint8_t>(), &length);
    FUZZ_REQUIRE(got == scan);
    const Profile *last = nullptr;
    for (const Profile &p : all.seen) {
        if (strcasecmp(p.name.c_str(), name.c_str()) == 0) {
            last = &p;
        }
    }
    if (last) {
        // Earlier profiles of the name were copied to the same buffer.
        FUZZ_REQUIRE(Same(*last, buffer.Bytes(), length));
        FUZZ_REQUIRE(buffer.FencesIntact(PROF_LIB_MAX_PROFILE_BYTES));
    } else {
        FUZZ_REQUIRE(length == 0 && buffer.Untouched());
    }
}

// The selection by content, or by type (the content at offset 1).
void CheckByContent(const char *path, bool byType, unsigned offset, uint8_t value, int skip,
                    const Recording &all, int scan) {
    fuzz::Fenced<PROF_LIB_MAX_PROFILE_BYTES> buffer;
    fuzz::Fenced<PROF_LIB_NAME_SIZE> name;
    int length = -7;
    const int got = byType
                        ? ProfLibGetProfByType(path, value, skip, buffer.As<uint8_t>(), &length,
                                               name.As<char>())
                        : ProfLibGetProfByContent(path, offset, value, skip, buffer.As<uint8_t>(),
                                                  &length, name.As<char>());
    FUZZ_REQUIRE(got == scan);
    FUZZ_REQUIRE(name.FencesIntact(PROF_LIB_NAME_SIZE));
    const Profile *match = nullptr;
    int seen = 0;
    for (const Profile &p : all.seen) {
        if (offset < p.bytes.size() && p.bytes[offset] == value && seen++ == skip) {
            match = &p;
            break;
        }
    }
    if (match) {
        FUZZ_REQUIRE(Same(*match, buffer.Bytes(), length));
        FUZZ_REQUIRE(buffer.FencesIntact(match->bytes.size()));
        FUZZ_REQUIRE(strcmp(name.As<char>(), match->name.c_str()) == 0);
    } else {
        FUZZ_REQUIRE(length == 0 && buffer.Untouched());
    }
}

// Every profile but the named ones reaches the callback, whatever it answers.
void CheckExcept(const char *path, const std::string &name, const Recording &all, int scan) {
    const OwnText own(name);
    Recording others;
    others.answer = 1;
    FUZZ_REQUIRE(ProfLibGetProfilesExcept(path, own.text.get(), Record, &others) == scan);
    size_t next = 0;
    for (const Profile &p : all.seen) {
        if (strcasecmp(p.name.c_str(), name.c_str()) != 0) {
            FUZZ_REQUIRE(next < others.seen.size());
            FUZZ_REQUIRE(others.seen[next].name == p.name && others.seen[next].bytes == p.bytes);
            ++next;
        }
    }
    FUZZ_REQUIRE(next == others.seen.size());
    // Printed back to standard output; an empty profile does not stop it.
    FUZZ_REQUIRE(ProfLibGetProfilesExcept(path, own.text.get(), nullptr, nullptr) == scan);
}

std::string Upper(std::string s) {
    for (char &c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static ListingFile file("setstore_fuzz");
    file.Hold(data, size);
    const char *path = file.path();

    Recording all;
    const int scan = ScanPath(path, Record, &all);
    FUZZ_REQUIRE(scan == 0 || scan == -1);
    for (const Profile &p : all.seen) {
        CheckPrinters(p);
    }

    // A callback's answer other than 0 stops the scan and becomes its result.
    if (!all.seen.empty()) {
        Recording stopped;
        stopped.stopAfter = static_cast<int>(all.seen.size() / 2);
        stopped.stopAnswer = 7;
        FUZZ_REQUIRE(ScanPath(path, Record, &stopped) == 7);
        FUZZ_REQUIRE(stopped.seen.size() == all.seen.size() / 2 + 1);
    }
    // Printed back to standard output, the listing stops at an empty profile.
    FUZZ_REQUIRE(ScanPath(path, nullptr, nullptr) == (all.sawEmpty ? -1 : scan));

    std::vector<std::string> names = {"", "\x01 absent"};
    if (!all.seen.empty()) {
        names.push_back(all.seen.front().name);
        names.push_back(Upper(all.seen.back().name));
    }
    for (const std::string &n : names) {
        CheckByName(path, n, all, scan);
    }
    CheckExcept(path, names.back(), all, scan);

    uint8_t type = 0xFF;
    unsigned offset = 0;
    uint8_t value = 0;
    if (!all.seen.empty()) {
        const std::vector<uint8_t> &first = all.seen.front().bytes;
        const std::vector<uint8_t> &last = all.seen.back().bytes;
        type = first.size() > 1 ? first[1] : type;
        offset = last.empty() ? 0 : static_cast<unsigned>(last.size() - 1);
        value = last.empty() ? 0 : last.back();
    }
    for (int skip : {0, 1, -1}) {
        CheckByContent(path, true, 1, type, skip, all, scan);
    }
    CheckByContent(path, false, offset, value, 0, all, scan);
    CheckByContent(path, false, offset, value, 2, all, scan);
    CheckByContent(path, false, 300, value, 0, all, scan);
    return 0;
}
