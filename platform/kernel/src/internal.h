// What the parts of the stand-in kernel layer share among themselves.
#pragma once

// The layer returns the kernel's error numbers, which are Linux's own.
#include <cerrno>
#include <cstdint>

#include "../kstub/harness.h"

namespace kstub {

uint64_t NowNs();
struct task_struct *CurrentTask();
void WakeSleepersOn(const void *queue, bool interruptibleOnly);
void SleepOn(const void *queue, int state, bool onlyProcessesWake);
// Reports what the devices' side leaves behind at the end of a test.
void CheckDevicesAtEnd();

} // namespace kstub
