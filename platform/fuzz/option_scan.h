// A fresh process's option parse in every run of a fuzz target.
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
// options are no longer parsed, and the target says so once (a fuzzing
// process reaches that after some hundred million runs).
//
// A target whose code under test parses options itself cannot use this: it
// needs a seam that takes the parsed records, or its parse reaches only the
// first run of a process.
#ifndef FUZZ_OPTION_SCAN_H
#define FUZZ_OPTION_SCAN_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "cmdkit.h"

namespace fuzz {

class OptionScan {
  public:
    // The one instance: there is one scan position per process.
    static OptionScan &Process() {
        static OptionScan scan;
        return scan;
    }

    // CliLibParseOpts on argv as on a fresh process. False when the scan
    // position is used up (nothing parsed).
    bool ParseOpts(int argc, char *argv[], const char *letters, CliOptRec recs[], unsigned count,
                   int *result) {
        return Run(argc, argv,
                   [&](int n, char **v) { *result = CliLibParseOpts(n, v, letters, recs, count); });
    }

    // CliGetOption on argv as on a fresh process, called as CliLibParseOpts
    // calls it: until it answers 0 (end or "--") or -1 (invalid option).
    // visit(got, value, written) receives every answer but the words that
    // stand before argv's own; written is false when the value was left
    // alone (at "--"). False when the scan position is used up.
    template <typename Visit>
    bool Scan(int argc, char *argv[], const char *letters, Visit visit) {
        return Run(argc, argv, [&](int n, char **v) {
            for (;;) {
                const char *value = kUnwritten;
                const int got = CliGetOption(n, v, letters, &value);
                if (got == 1 && value == kFiller) {
                    continue;
                }
                visit(got, value, value != kUnwritten);
                if (got == 0 || got == -1) {
                    return;
                }
            }
        });
    }

  private:
    static constexpr const char *kUnwritten = "(unwritten)";
    static inline char kFiller[] = "word";

    OptionScan() = default;

    // Lays argv out at the base, behind filler words from the lowest possible
    // scan position, and runs call(argc, argv) of the laid-out vector, which
    // must scan as CliLibParseOpts does (to its end, "--" or an invalid
    // option), so that the position ends between the base and one past the
    // end.
    template <typename Call>
    bool Run(int argc, char *argv[], Call call) {
        if (!Reserve()) {
            return false;
        }
        const size_t words = static_cast<size_t>(argc) - 1;
        if (base_ + words + 2 > capacity_) {
            if (!toldUsedUp_) {
                fprintf(stderr,
                        "fuzz target: the option scan position is used up after %zu "
                        "slots; options are no longer parsed in this process\n",
                        base_);
                toldUsedUp_ = true;
            }
            return false;
        }
        slots_[0] = argv[0];
        for (size_t i = low_; i < base_; ++i) {
            slots_[i] = kFiller;
        }
        for (size_t i = 0; i < words; ++i) {
            slots_[base_ + i] = argv[1 + i];
        }
        slots_[base_ + words] = nullptr;
        call(static_cast<int>(base_ + words), slots_);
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

}  // namespace fuzz

#endif
