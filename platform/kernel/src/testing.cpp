/*
 * Runs a test body in a child process and turns a hang, a kernel fault or a failed expectation
 * there into one failure in the parent, with the child's output.
 */
#include "../kstub/testing.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "in_child.h"

namespace kstub {

void RunFresh(const std::function<void()> &body) {
    ChildResult r = InChild(
        [&] {
            body();
            EndOfTest();
            bool faulty = false;
            for (const std::string &f : TakeFaults()) {
                std::printf("kernel fault: %s\n", f.c_str());
                faulty = true;
            }
            // _exit does not flush stdio, so the messages would be lost without this.
            std::fflush(stdout);
            _exit(faulty || ::testing::Test::HasFailure() ? 1 : 0);
        },
        120000);
    if (r.hung) {
        ADD_FAILURE() << "the test's process hung\n" << r.out << r.err;
    } else if (r.status != 0) {
        ADD_FAILURE() << "in the test's process (status " << r.status << "):\n" << r.out << r.err;
    }
}

} // namespace kstub
