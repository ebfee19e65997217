// Helpers shared by the fuzz targets: a check that stops the run, a fenced
// area that shows writes outside the bytes a call was given, and an argument
// vector made from the input.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Stops the run when a contract does not hold: libFuzzer saves the input as a
// crash, and the message (shown when the input is run again by hand) names
// the broken condition.
#define FUZZ_REQUIRE(cond) ((cond) ? (void)0 : fuzz::Broken(#cond, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] inline void Broken(const char *what, const char *file, int line) {
    fprintf(stderr, "%s:%d: does not hold: %s\n", file, line, what);
    abort();
}

// Room for an object of up to Size bytes at offset At, between fence bytes.
// A call that writes a byte outside the object's own size, or writes when it
// must not, is caught by comparing the area with its fill afterwards.
template <size_t Size, size_t At = 16>
class Fenced {
  public:
    static constexpr unsigned char kFill = 0xA5;
    Fenced() { Refill(); }
    void Refill() { memset(area_, kFill, sizeof area_); }
    void *Get() { return area_ + At; }
    template <typename T>
    T *As() {
        static_assert(sizeof(T) <= Size, "the object must fit the area");
        return reinterpret_cast<T *>(area_ + At);
    }
    // True when no byte outside [At, At + used) changed.
    bool FencesIntact(size_t used) const {
        for (size_t i = 0; i < sizeof area_; ++i) {
            if ((i < At || i >= At + used) && area_[i] != kFill) {
                return false;
            }
        }
        return true;
    }
    // True when nothing at all was written.
    bool Untouched() const { return FencesIntact(0); }
    const unsigned char *Bytes() const { return area_ + At; }

  private:
    alignas(16) unsigned char area_[At + Size + 16];
};

// The input split at its zero bytes into at most maxArgs texts, as main
// receives them: each text in a heap block of its own, sized exactly, so that
// a read or write past the end of any one argument is a sanitizer report, and
// a vector with the closing null slot and one fence slot behind it.
class ArgVector {
  public:
    ArgVector(const uint8_t *data, size_t size, size_t maxArgs) {
        size_t start = 0;
        for (size_t i = 0; i <= size && texts_.size() < maxArgs; ++i) {
            if (i == size || data[i] == 0) {
                if (i == size && start == size && !texts_.empty()) {
                    break;  // a closing zero byte adds no empty argument
                }
                const size_t len = i - start;
                std::unique_ptr<char[]> text(new char[len + 1]);
                memcpy(text.get(), data + start, len);
                text[len] = '\0';
                lengths_.push_back(len);
                texts_.push_back(std::move(text));
                start = i + 1;
            }
        }
        for (const auto &t : texts_) {
            slots_.push_back(t.get());
        }
        slots_.push_back(nullptr);
        slots_.push_back(const_cast<char *>(kFenceText));
    }
    ArgVector(const ArgVector &) = delete;
    ArgVector &operator=(const ArgVector &) = delete;

    int argc() const { return static_cast<int>(texts_.size()); }
    char **argv() { return slots_.data(); }
    // The fence slot behind the closing null is unchanged.
    bool FenceIntact() const { return slots_[texts_.size() + 1] == kFenceText; }
    // The text of argument i as it was made (a caller may shorten it in place).
    const char *Original(size_t i) const { return texts_[i].get(); }
    size_t OriginalLength(size_t i) const { return lengths_[i]; }
    // True when p points into one of the texts, its zero byte included.
    bool PointsIntoAText(const char *p) const {
        for (size_t i = 0; i < texts_.size(); ++i) {
            const char *t = texts_[i].get();
            if (p >= t && p <= t + lengths_[i]) {
                return true;
            }
        }
        return false;
    }

  private:
    static constexpr const char *kFenceText = "(fence)";
    std::vector<std::unique_ptr<char[]>> texts_;
    std::vector<size_t> lengths_;
    std::vector<char *> slots_;
};

}  // namespace fuzz

#endif
