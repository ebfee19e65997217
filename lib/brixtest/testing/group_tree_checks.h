// What the extended and the fast group test share in their endings, for
// their tests: a tree never ends with an error of the device; the status
// of a step of its own it refuses, or of a conclude, goes into the
// results' nestedErrorCode and the tree ends DONE. Bench is the test's
// bench (Start, R).
#ifndef BRIXTEST_TESTING_GROUP_TREE_CHECKS_H
#define BRIXTEST_TESTING_GROUP_TREE_CHECKS_H

#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {

// The tree's own steps go on after success, line not ready, testing or
// aborted; any other status, a voltage out of range among them, ends the
// tree at once with what it has, the status in nestedErrorCode, concluded
// normally where the device took the prepare (refusedPrepareConcluded). A
// prepare answered "testing" is handed on to the foreign DC block, which
// takes no such answer: it fails, and the tree ends with the abort
// conclude.
template <class Bench>
void ExpectTreeOwnStepStatuses(bool refusedPrepareConcluded) {
    const struct {
        uint32_t status;
        const uint8_t *conclude;
    } cases[] = {{QX_TEST_STATUS_VOUT_OOR, refusedPrepareConcluded ? testConcludeParams : nullptr},
                 {QX_TEST_STATUS_TESTING, testConcludeAbortParams}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        Bench b;
        b.QueueStep(QX_TEST_ID_PREPARE, c.status);
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().nestedErrorCode, c.status);
        EXPECT_TRUE(b.Steps(QX_TEST_ID_OPEN_VDC).empty());
        ASSERT_EQ(b.Steps(QX_TEST_ID_CONCLUDE).size(), c.conclude != nullptr ? 1u : 0u);
        if (c.conclude != nullptr) {
            EXPECT_EQ(b.Steps(QX_TEST_ID_CONCLUDE)[0].data,
                      std::vector<uint8_t>(c.conclude, c.conclude + 4));
        }
        b.ExpectLineAsFound(false);
    }
}

// A conclude the tree refuses goes into nestedErrorCode and is sent once
// more; refused again too, the tree ends DONE with the refusal. Its steps'
// statuses are taken.
template <class Bench>
void ExpectTreeConcludeRefusalsInTheResults() {
    const struct {
        std::vector<uint32_t> answers;
        size_t concludes;
        uint32_t nestedErrorCode;
    } cases[] = {
        {{QX_TEST_STATUS_INTERNAL_ERROR, QX_TEST_STATUS_INTERNAL_ERROR,
          QX_TEST_STATUS_INTERNAL_ERROR},
         2,
         QX_TEST_STATUS_INTERNAL_ERROR},
        {{QX_TEST_STATUS_RESOURCE_NA, QX_TEST_STATUS_SUCCESS}, 2, QX_TEST_STATUS_RESOURCE_NA},
        {{QX_TEST_STATUS_TESTING}, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers[0]);
        Bench b;
        for (uint32_t a : c.answers) b.QueueStep(QX_TEST_ID_CONCLUDE, a);
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().nestedErrorCode, c.nestedErrorCode);
        EXPECT_EQ(b.Steps(QX_TEST_ID_CONCLUDE).size(), c.concludes);
    }
}

}  // namespace brixtest_tests

#endif  // BRIXTEST_TESTING_GROUP_TREE_CHECKS_H
