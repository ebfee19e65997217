// Fuzz target: namtab's lookups and their listings, over every exported
// table.
//
// Input: two bytes that choose the tables A and B among the exported ones (in
// the header's order, modulo their number), then the looked-up text, up to the
// first zero byte; its first four bytes, low byte first, are also a value to
// look up. The lookups that answer silently run on every table; the lookup
// that answers a wrong or ambiguous word with listings on standard error,
// LutMap from A to B and LutConcat of A and B run on the chosen pair. Every
// result, and every message and listing, is checked against a plain walk of
// the rows.

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "namtab.h"

namespace {

// Every table that namtab.h exports, listed from the header by the build.
#define NAMTAB_TABLE(t) t,
const LutRow *const kTables[] = {
#include "namtab_tables.inc"
};
#undef NAMTAB_TABLE
constexpr size_t kTableCount = sizeof kTables / sizeof kTables[0];

constexpr const char kItem[] = "fuzz item";
constexpr const char kDefault[] = "(default)";
constexpr int32_t kUnset = 0x5A5A5A5A;

size_t RowCount(const LutRow *rows) {
    size_t n = 0;
    while (rows[n].text) {
        ++n;
    }
    return n;
}

bool EndsWith(const char *text, const char *tail) {
    const size_t t = strlen(text);
    const size_t n = strlen(tail);
    return t >= n && strcasecmp(text + t - n, tail) == 0;
}

// The first row whose whole text is the name, letter case ignored.
const LutRow *ExactRow(const LutRow *rows, const char *name) {
    for (const LutRow *r = rows; r->text; ++r) {
        if (strcasecmp(r->text, name) == 0) {
            return r;
        }
    }
    return nullptr;
}

// The only row that ends with the name, or null (none or several).
const LutRow *OnlyTailRow(const LutRow *rows, const char *name) {
    const LutRow *found = nullptr;
    for (const LutRow *r = rows; r->text; ++r) {
        if (EndsWith(r->text, name)) {
            if (found) {
                return nullptr;
            }
            found = r;
        }
    }
    return found;
}

const LutRow *FirstTailRow(const LutRow *rows, const char *name) {
    for (const LutRow *r = rows; r->text; ++r) {
        if (EndsWith(r->text, name)) {
            return r;
        }
    }
    return nullptr;
}

const LutRow *FirstRowOf(const LutRow *rows, int32_t value) {
    for (const LutRow *r = rows; r->text; ++r) {
        if (r->value == value) {
            return r;
        }
    }
    return nullptr;
}

void CheckGetText(const LutRow *rows, int32_t value) {
    const char *text = "unset";
    const uint8_t got = LutGetText(rows, &text, value, kDefault);
    const LutRow *want = FirstRowOf(rows, value);
    FUZZ_REQUIRE(got == (want ? 1 : 0));
    FUZZ_REQUIRE(text == (want ? want->text : kDefault));
}

// The lookups without messages, on one table.
void SilentLookups(const LutRow *rows, const char *name, int32_t value) {
    int32_t found = kUnset;
    const uint8_t got = LutGetVal(rows, name, &found, nullptr);
    const LutRow *exact = ExactRow(rows, name);
    FUZZ_REQUIRE(got == (exact ? 1 : 0));
    FUZZ_REQUIRE(found == (exact ? exact->value : kUnset));
    if (exact) {
        CheckGetText(rows, found);
    }

    const char *canonical = nullptr;
    const uint8_t gotCanonical = LutGetCanonicalText(rows, name, &canonical);
    const LutRow *tail = FirstTailRow(rows, name);
    FUZZ_REQUIRE(gotCanonical == (tail ? 1 : 0));
    FUZZ_REQUIRE(tail ? canonical == tail->text : strcmp(canonical, "(error)") == 0);

    CheckGetText(rows, value);
}

// Standard error held in a memory file while a call runs.
class StderrCapture {
  public:
    StderrCapture() : fd_(memfd_create("namtab_fuzz_stderr", 0)) { FUZZ_REQUIRE(fd_ >= 0); }
    template <typename Call>
    std::string Run(Call call) {
        fflush(stderr);
        FUZZ_REQUIRE(ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0);
        const int saved = dup(2);
        FUZZ_REQUIRE(saved >= 0 && dup2(fd_, 2) == 2);
        call();
        fflush(stderr);
        FUZZ_REQUIRE(dup2(saved, 2) == 2);
        close(saved);
        std::string out(static_cast<size_t>(lseek(fd_, 0, SEEK_END)), '\0');
        FUZZ_REQUIRE(pread(fd_, &out[0], out.size(), 0) == static_cast<ssize_t>(out.size()));
        return out;
    }

  private:
    int fd_;
};

// The column listing of the rows that end with the name (or, wantMatch
// false, of the others): cells of "  text" as wide as the table's longest
// text plus four, as many to a line as fit in 79 columns (at least one), the
// last cell of a full line unpadded, every line ended.
std::string Listing(const LutRow *rows, const char *name, bool wantMatch) {
    size_t longest = 0;
    for (const LutRow *r = rows; r->text; ++r) {
        longest = std::max(longest, strlen(r->text));
    }
    const size_t columns = std::max<size_t>(79 / (longest + 4), 1);
    std::string out;
    size_t listed = 0;
    for (const LutRow *r = rows; r->text; ++r) {
        if (EndsWith(r->text, name) != wantMatch) {
            continue;
        }
        out += std::string("  ") + r->text;
        if (++listed % columns == 0) {
            out += "\n";
        } else {
            out += std::string(longest + 2 - strlen(r->text), ' ');
        }
    }
    return listed % columns ? out + "\n" : out;
}

// What LutGetVal with an item description writes for a name that no row's
// whole text is: nothing for a unique tail, else the candidates.
std::string Answer(const LutRow *rows, const char *name) {
    size_t matching = 0;
    size_t total = 0;
    for (const LutRow *r = rows; r->text; ++r) {
        ++total;
        matching += EndsWith(r->text, name) ? 1 : 0;
    }
    const std::string item = kItem;
    if (matching == 1) {
        return "";
    }
    if (matching == 0) {
        return "Invalid " + item + " '" + name + "': Must be one of the following: \n" +
               Listing(rows, "", true) + "\n";
    }
    std::string out = "Ambiguous " + item + ": " + (matching == 2 ? "Both" : "All") +
                      " of the following end in '" + name + "': \n" + Listing(rows, name, true);
    if (matching < total) {
        out += "Other possibilities for " + item + " are the following: \n" +
               Listing(rows, name, false);
    }
    return out;
}

// LutGetVal with an item description: the whole text first, then a unique
// tail; a wrong or ambiguous word is answered with listings.
uint8_t LookUpNamed(const LutRow *rows, const char *name, int32_t *value) {
    static StderrCapture capture;
    *value = kUnset;
    uint8_t got = 0;
    const std::string said = capture.Run([&] { got = LutGetVal(rows, name, value, kItem); });
    const LutRow *want = ExactRow(rows, name);
    FUZZ_REQUIRE(said == (want ? "" : Answer(rows, name)));
    if (!want) {
        want = OnlyTailRow(rows, name);
    }
    FUZZ_REQUIRE(got == (want ? 1 : 0));
    FUZZ_REQUIRE(*value == (want ? want->value : kUnset));
    return got;
}

void CheckMap(const LutRow *from, const LutRow *to, const char *name) {
    int32_t value;
    const uint8_t known = LookUpNamed(from, name, &value);
    const char *text = "unset";
    const uint8_t got = LutMap(from, to, name, &text, kItem);
    if (!known) {
        FUZZ_REQUIRE(got == 0 && strcmp(text, "unset") == 0);
        return;
    }
    const LutRow *row = FirstRowOf(to, value);
    FUZZ_REQUIRE(got == (row ? 1 : 0));
    FUZZ_REQUIRE(text == (row ? row->text : kItem));
}

// LutConcat into a destination sized as the header advises, with one fence
// row behind it: the rows of A, of a null table and of B, then a closing row
// whose value is left alone.
void CheckConcat(const LutRow *a, const LutRow *b) {
    const size_t na = RowCount(a);
    const size_t nb = RowCount(b);
    const size_t size = na + nb + 1;
    std::unique_ptr<LutRow[]> dest(new LutRow[size + 1]);
    for (size_t i = 0; i <= size; ++i) {
        dest[i] = LutRow{kDefault, kUnset};
    }
    LutConcat(dest.get(), 3, a, static_cast<const LutRow *>(nullptr), b);
    for (size_t i = 0; i < na; ++i) {
        FUZZ_REQUIRE(dest[i].text == a[i].text && dest[i].value == a[i].value);
    }
    for (size_t i = 0; i < nb; ++i) {
        FUZZ_REQUIRE(dest[na + i].text == b[i].text && dest[na + i].value == b[i].value);
    }
    FUZZ_REQUIRE(dest[size - 1].text == nullptr && dest[size - 1].value == kUnset);
    FUZZ_REQUIRE(dest[size].text == kDefault && dest[size].value == kUnset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const LutRow *a = kTables[data[0] % kTableCount];
    const LutRow *b = kTables[data[1] % kTableCount];
    // The text in a block of its own size, so that a read past it is seen.
    const char *start = reinterpret_cast<const char *>(data + 2);
    const size_t len = strnlen(start, size - 2);
    std::unique_ptr<char[]> name(new char[len + 1]);
    memcpy(name.get(), start, len);
    name[len] = '\0';
    uint8_t raw[4] = {0, 0, 0, 0};
    memcpy(raw, data + 2, size - 2 < 4 ? size - 2 : 4);
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(raw[0]) | (raw[1] << 8) |
                                               (raw[2] << 16) | (uint32_t{raw[3]} << 24));

    for (const LutRow *t : kTables) {
        SilentLookups(t, name.get(), value);
    }
    CheckMap(a, b, name.get());
    CheckConcat(a, b);
    return 0;
}
