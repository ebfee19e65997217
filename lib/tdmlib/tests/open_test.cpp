// The library's one descriptor of the driver's node: opened at the first
// call that needs it, tried again after a failure, then kept for the life
// of the process. The process starts without the node, so this runs in an
// executable of its own.
#include "tdmlib.h"

#include "operations.h"
#include "telecom_stub.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(TdmOpen, TheNodeIsOpenedAtFirstNeedRetriedAndKept) {
    telestub::Reset();
    telestub::SetNodePresent(false);
    for (const Operation &op : AllOperations()) {
        SCOPED_TRACE(op.name);
        CaptureStderr();
        EXPECT_EQ(op.call(), -1);
        EXPECT_EQ(GetCapturedStderr(), "  unable to open node /dev/telecom\n");
    }
    // Calls that do not reach the driver do not try to open it.
    CaptureStderr();
    EXPECT_EQ(TelecomPattern(64, nullptr), -1);
    EXPECT_EQ(TelecomLibLinear2Ulaw(0), 0xFF);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(telestub::RequestLog().empty());
    EXPECT_EQ(telestub::OpenDescriptors(), 0u);

    // The node appears: the next call opens it; the descriptor stays open
    // and serves every later call, even once the node is gone.
    telestub::SetNodePresent(true);
    CaptureStderr();
    EXPECT_EQ(TelecomTsaReset(), 0);
    telestub::SetNodePresent(false);
    for (const Operation &op : AllOperations()) {
        SCOPED_TRACE(op.name);
        EXPECT_GE(op.call(), 0);
    }
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(telestub::OpenDescriptors(), 1u);
}

}  // namespace
