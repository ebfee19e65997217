// A writable argument vector built from strings, as main receives one.
#ifndef CMDKIT_TESTS_ARGV_BUILDER_H
#define CMDKIT_TESTS_ARGV_BUILDER_H

#include <string>
#include <vector>

class ArgVector {
  public:
    explicit ArgVector(const std::vector<std::string> &words) : storage_(words) {
        for (std::string &w : storage_) {
            pointers_.push_back(&w[0]);
        }
        pointers_.push_back(nullptr);
    }
    ArgVector(const ArgVector &) = delete;
    ArgVector &operator=(const ArgVector &) = delete;
    int argc() const { return static_cast<int>(storage_.size()); }
    char **argv() { return pointers_.data(); }

    // The first n arguments as one text: {a,b,(null)}.
    static std::string Join(char **argv, int n) {
        std::string out = "{";
        for (int i = 0; i < n; ++i) {
            out += (i ? "," : "");
            out += argv[i] ? argv[i] : "(null)";
        }
        return out + "}";
    }

  private:
    std::vector<std::string> storage_;
    std::vector<char *> pointers_;
};

#endif
