// Fuzz target: setpick's command line and its listing, through every
// criterion and output form, as a freshly started program runs them.
//
// Input: the words after the program name, each ended by a zero byte, then
// one more zero byte, then the listing that standard input would hold.
// The run's exit status must be 0 or -1, the help must be the whole help,
// and no printed line may be longer than the line buffer and its framing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "option_scan.h"
#include "setpick.h"

namespace {

constexpr size_t kHelpBytes = 2081;
// The longest line: the line buffer's 771 characters behind a value's
// name ("content = ") and two levels of indentation.
constexpr size_t kLongestLine = 4 + 10 + 771;

// A memory file behind a stream, for the listing and for the output.
class MemoryFile {
  public:
    explicit MemoryFile(const char *mode) {
        const int fd = memfd_create("setpick_fuzz", 0);
        FUZZ_REQUIRE(fd >= 0);
        file_ = fdopen(fd, mode);
        FUZZ_REQUIRE(file_ != nullptr);
    }
    ~MemoryFile() { fclose(file_); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    FILE *file() const { return file_; }
    std::string Text() const {
        fflush(file_);
        std::string text;
        char chunk[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(fileno(file_), chunk, sizeof chunk, at)) > 0; at += n)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }

  private:
    FILE *file_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t split = 0;
    while (split < size && !(data[split] == 0 && (split == 0 || data[split - 1] == 0))) ++split;
    std::vector<uint8_t> words = {'s', 'e', 't', 'p', 'i', 'c', 'k'};
    if (split > 0) {
        words.push_back(0);
        words.insert(words.end(), data, data + split - 1);
    }
    fuzz::ArgVector args(words.data(), words.size(), 64);
    const uint8_t *listing = split < size ? data + split + 1 : data + size;
    const size_t listingSize = static_cast<size_t>(data + size - listing);

    MemoryFile in("w+");
    if (listingSize > 0) FUZZ_REQUIRE(fwrite(listing, 1, listingSize, in.file()) == listingSize);
    rewind(in.file());
    MemoryFile out("w+");

    SetpickReset();
    CliOptRec recs[kSetpickOptionRecords];
    int parsed = 0;
    if (!fuzz::OptionScan::Process().ParseOpts(args.argc(), args.argv(), kSetpickOptions, recs,
                                                kSetpickOptionRecords, &parsed)) {
        return 0;
    }
    if (parsed != 0) return 0;
    const char *value = nullptr;
    const bool help = CliLibGetOptIdx(recs, kSetpickOptionRecords, 'h', &value) >= 0;
    const int status = SetpickRun(recs, args.argc(), args.argv(), in.file(), out.file());
    FUZZ_REQUIRE(status == 0 || status == -1);
    FUZZ_REQUIRE(args.FenceIntact());
    const std::string text = out.Text();
    if (help) {
        FUZZ_REQUIRE(status == 0 && text.size() == kHelpBytes);
        return 0;
    }
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        FUZZ_REQUIRE(nl - start <= kLongestLine);
    FUZZ_REQUIRE(text.size() - start <= kLongestLine);
    return 0;
}
