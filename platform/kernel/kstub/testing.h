// The test frame of module tests: each test runs in a child process of its
// own, so the modules it loads start with their static state as at load and
// the layer's world is untouched. At the test's end the frame closes what
// the test left open, unloads the modules and fails the test on any fault
// of the kernel side that the layer recorded (a leak, a sleep with
// interrupts disabled, a timer left behind, ...) that the test did not take.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "harness.h"

namespace kstub {

// Runs body in a fresh child process; its failures become the caller's.
void RunFresh(const std::function<void()> &body);

} // namespace kstub

// A test whose body runs in a fresh process (a fresh kernel).
#define KSTUB_TEST(suite, name)                                               \
    static void KstubBody_##suite##_##name();                                 \
    TEST(suite, name) { ::kstub::RunFresh(&KstubBody_##suite##_##name); }      \
    static void KstubBody_##suite##_##name()
