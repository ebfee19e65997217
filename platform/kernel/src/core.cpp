// The stand-in kernel's core: faults, modules, tasks and the cooperative
// scheduler on the virtual clocks, wait queues, delayed work, interrupts,
// memory, the log, user memory and character devices with their files.
//
// One processor and no preemption, as on the board: a task runs until it
// sleeps or returns to user space. When the task that made a call sleeps,
// the layer runs what would run meanwhile (queued work, timers falling due,
// the test's timed events), moving the clock on to the next of them, until
// something wakes the sleeper. A sleep that nothing can end returns from the
// call that slept with kWouldBlock (a long jump to the call's entry).
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"

namespace kstub {
namespace {

constexpr int kRunning = 0, kInterruptible = 1, kUninterruptible = 2;
// One tick is 10 ms, so at gNowNs 25000000 jiffies is 2.
constexpr uint64_t kTickNs = 10000000; // HZ 100
// The kstubWakeAt of a task without a time-out. Tick 0 therefore cannot be a deadline, and
// schedule_timeout moves such a one to 1.
constexpr unsigned long kNoWake = 0;

std::vector<std::string> gFaults;
std::string gLog;

// ---- tasks
struct Task {
    struct task_struct t;
};
// Held by pointer so that a task_struct keeps its address when the vector grows: gCurrent, mutex
// owners and open files refer to it.
std::vector<std::unique_ptr<Task>> gTasks;
struct task_struct *gCurrent = nullptr;
struct task_struct *gWorker = nullptr; // the work queues' kernel thread
struct task_struct *gEvents = nullptr; // the test's timed events run as this one

struct task_struct *MakeTask(const char *name, int pid) {
    gTasks.push_back(std::make_unique<Task>());
    struct task_struct *t = &gTasks.back()->t;
    // Zero also means running, no time-out, no queue and no pending signal.
    std::memset(t, 0, sizeof *t);
    t->pid = pid;
    std::snprintf(t->comm, sizeof t->comm, "%s", name);
    return t;
}

// Creates the standing tasks at first use. The test's task must come first, since MainTask takes
// gTasks[0].
void EnsureTasks() {
    if (gCurrent) return;
    gCurrent = MakeTask("test", 100);
    gWorker = MakeTask("events/0", 5);
    gEvents = MakeTask("other", 200);
}

// ---- the clock
uint64_t gNowNs = 0;
// How many ticks past its start a sleep may reach before Sleep records a fault and gives it up.
unsigned long gSleepCap = 600ul * kHz;

// ---- interrupts
bool gIrqsOff = false;
// Counts the saves not yet restored, while gIrqsOff is the state itself. They differ after
// kstub_irq_disable, which turns interrupts off without a save.
int gIrqDepth = 0;

// The tick is itself an interrupt, so jiffies stands still while interrupts are off, though gNowNs
// moves on. A 30 ms delay in that state shows as 3 ticks at once when they are enabled again.
void CatchUpJiffies() {
    if (!gIrqsOff) jiffies = static_cast<unsigned long>(gNowNs / kTickNs);
}

// ---- delayed work and work queues
struct WorkQueue {
    std::string name;
    std::vector<struct work_struct *> queue;
    bool destroyed = false;
};
// Destroyed queues stay in the list, so a late use or a late timer can still be recognised and
// reported by name.
std::vector<std::unique_ptr<WorkQueue>> gQueues;
std::vector<struct delayed_work *> gTimers; // armed delayed work

// ---- the test's timed events
std::multimap<unsigned long, std::function<void()>> gEventsAt;

// ---- call entries that a sleep with no end jumps back to
std::vector<std::jmp_buf *> gEntries;

// ---- memory
std::map<const void *, Allocation> gAllocs;
// The blocks in order of allocation, which gAllocs, sorted by address, does not give. kmalloc and
// kfree change the two together.
std::vector<const void *> gAllocOrder;
// Each kmalloc counts this down and the one that reaches 0 returns null: with 3, two calls pass
// and the third fails. 0 means no failure is planned.
unsigned gKmallocFailIn = 0;

// ---- modules
struct kstub_module_record *gModules = nullptr;
// In order of loading; EndOfTest unloads from the back, so a module goes before those loaded ahead
// of it.
std::vector<struct kstub_module_record *> gLoaded;

struct kstub_module_record *FindModule(const char *name) {
    for (struct kstub_module_record *r = gModules; r; r = r->next)
        if (std::strcmp(r->module->name, name) == 0) return r;
    return nullptr;
}

// ---- character devices and open files
struct Chrdev {
    std::string name;
    // Not a copy: the table must stay in place until the device is unregistered.
    const struct file_operations *fops;
};
std::map<unsigned, Chrdev> gChrdevs;
int gChrdevFailure = 0;
// The task is kept with the file so that EndOfTest can run the release as the task that opened it.
struct OpenFile {
    struct file *file;
    struct task_struct *task;
};
std::vector<OpenFile> gOpen;

// ---- user memory
constexpr uint32_t kUserBase = 0x40000000u;
constexpr size_t kUserSize = 1u << 20;
// The limit that kstub_access_ok checks. An address between the arena's end at 0x40100000 and this
// limit passes that check, but the copy itself then fails on it.
constexpr uint32_t kTaskSize = 0xBF000000u;
std::vector<uint8_t> gUserMem;
// One flag per byte, so an access one byte past a block is caught.
std::vector<bool> gUserMapped;
size_t gUserNext = 0;

// A module's access to one user byte; false stands for a page fault. Before the first UserAlloc
// the arena is empty and no address succeeds. The test side goes through ArenaByte, which ignores
// the mapping.
bool UserByte(uintptr_t addr, uint8_t **byte) {
    if (addr < kUserBase || addr >= kUserBase + kUserSize) return false;
    size_t i = addr - kUserBase;
    if (i >= gUserMem.size() || !gUserMapped[i]) return false;
    *byte = &gUserMem[i];
    return true;
}

// Tells whether a sleeper may go on. A pending signal ends an interruptible sleep but stays
// pending, so that the code that slept can see why it woke.
bool Woken(struct task_struct *t) {
    if (t->state == kRunning) return true;
    if (t->state == kInterruptible && t->kstubSigpending) {
        t->state = kRunning;
        return true;
    }
    return false;
}

// Runs one queued work item on the worker thread; false when none waits or
// the worker itself is the one asking (it is busy).
bool RunQueuedWork() {
    if (gCurrent == gWorker) return false;
    for (auto &wq : gQueues) {
        if (wq->destroyed || wq->queue.empty()) continue;
        struct work_struct *w = wq->queue.front();
        // The item leaves the queue and loses its pending bit before its function runs, so the
        // function may queue the same work again. Nothing here touches w after the call, so the
        // function may also free it.
        wq->queue.erase(wq->queue.begin());
        w->kstubQueued = 0;
        w->data &= ~1ul;
        struct task_struct *was = gCurrent;
        gCurrent = gWorker;
        w->func(w);
        // The state is put right after the fault, so that one faulty item does not show up again
        // in the tasks that run next.
        if (gIrqsOff || gIrqDepth != 0) {
            Fault("work item of \"%s\" returned with interrupts disabled", wq->name.c_str());
            gIrqsOff = false;
            gIrqDepth = 0;
        }
        gCurrent = was;
        return true;
    }
    return false;
}

// The earliest tick at which something is due: an armed timer, a sleeper's
// time-out, a timed event. False when nothing is.
bool NextDue(unsigned long *tick) {
    bool any = false;
    unsigned long best = 0;
    auto consider = [&](unsigned long t) {
        // Compares by signed difference, so a tick just after jiffies wraps to 0 counts as later
        // than one just before.
        if (!any || static_cast<long>(t - best) < 0) best = t;
        any = true;
    };
    for (struct delayed_work *dw : gTimers) consider(dw->timer.expires);
    for (auto &task : gTasks)
        if (task->t.state != kRunning && task->t.kstubWakeAt != kNoWake) consider(task->t.kstubWakeAt);
    if (!gEventsAt.empty()) consider(gEventsAt.begin()->first);
    *tick = best;
    return any;
}

// Moves the clock to the given tick (never back) and fires what is due.
void AdvanceTo(unsigned long tick) {
    uint64_t at = static_cast<uint64_t>(tick) * kTickNs;
    // A tick already past leaves the clock alone, but what is overdue still fires below. That is
    // how timers catch up after Stall or a long delay.
    if (at > gNowNs) gNowNs = at;
    CatchUpJiffies();
    for (size_t i = 0; i < gTimers.size();) {
        struct delayed_work *dw = gTimers[i];
        if (static_cast<long>(jiffies - dw->timer.expires) >= 0) {
            // The next timer slides into place i, so i moves on just when nothing is erased.
            gTimers.erase(gTimers.begin() + static_cast<long>(i));
            dw->timer.kstubArmed = 0;
            WorkQueue *wq = reinterpret_cast<WorkQueue *>(dw->work.kstubWq);
            // The queue object outlives its destruction in gQueues, so this pointer can still be
            // read.
            if (wq->destroyed) {
                Fault("delayed work fired after its work queue \"%s\" was destroyed", wq->name.c_str());
                continue;
            }
            // Pushed directly: the pending bit is still set from queue_delayed_work, and
            // queue_work would refuse the item. The bit stays set until RunQueuedWork takes it.
            dw->work.kstubQueued = 1;
            wq->queue.push_back(&dw->work);
        } else {
            ++i;
        }
    }
    for (auto &task : gTasks) {
        struct task_struct *t = &task->t;
        if (t->state != kRunning && t->kstubWakeAt != kNoWake &&
            static_cast<long>(jiffies - t->kstubWakeAt) >= 0) {
            // Marks the sleeper runnable and no more. It goes on when control returns to its own
            // loop in Sleep; schedule_timeout then clears kstubWakeAt.
            t->state = kRunning;
            t->kstubTimedOut = 1;
        }
    }
    while (!gEventsAt.empty() && static_cast<long>(jiffies - gEventsAt.begin()->first) >= 0) {
        // Taken out of the map before it runs, because the function may add events with At. One
        // added for a tick already reached runs in this same loop.
        std::function<void()> fn = std::move(gEventsAt.begin()->second);
        gEventsAt.erase(gEventsAt.begin());
        struct task_struct *was = gCurrent;
        gCurrent = gEvents;
        fn();
        gCurrent = was;
    }
}

[[noreturn]] void WouldBlock(struct task_struct *t) {
    // The sleep's marks are cleared so that the task can make further calls. The jump then drops
    // the module's frames as they are: a mutex or memory block held at this point stays held.
    t->state = kRunning;
    t->kstubWaitq = nullptr;
    t->kstubWakeAt = kNoWake;
    // Without an entry there is no call to return from, so the process ends.
    if (gEntries.empty()) {
        std::fprintf(stderr, "kstub: %s sleeps for ever outside any call\n", t->comm);
        std::abort();
    }
    std::longjmp(*gEntries.back(), 1);
}

// The current task sleeps until it is woken (its state is not running).
// A task that only another process can wake (one waiting for a mutex that
// a process holds across its calls) would block for ever unless one of the
// test's timed events is still to come.
void Sleep(bool onlyProcessesWake = false) {
    struct task_struct *me = gCurrent;
    // Recorded, but the sleep goes on, so the test sees what follows from it.
    if (gIrqsOff) Fault("%s sleeps with interrupts disabled", me->comm);
    unsigned long start = jiffies;
    while (!Woken(me)) {
        if (onlyProcessesWake && gEventsAt.empty() && me->kstubWakeAt == kNoWake) WouldBlock(me);
        // Queued work is ready now, so it runs before time moves. The clock advances when no work
        // is left to run.
        if (RunQueuedWork()) continue;
        unsigned long due;
        if (!NextDue(&due)) WouldBlock(me);
        // Work that arms itself again keeps giving NextDue something, so without this limit the
        // loop might not end. With a sleep begun at tick 100 and a cap of 600, an event at 700
        // still runs and one at 701 ends the sleep.
        if (static_cast<long>(due - start) > static_cast<long>(gSleepCap)) {
            Fault("%s still asleep after %lu ticks", me->comm, gSleepCap);
            WouldBlock(me);
        }
        AdvanceTo(due);
    }
    gCurrent = me;
}

// Runs a call into the module as a task; a sleep with no end makes it
// return kWouldBlock.
template <typename Call>
long Enter(struct task_struct *task, Call call) {
    // Must precede the saving of gCurrent: a null put back at the end would make EnsureTasks
    // create its tasks a second time.
    EnsureTasks();
    std::jmp_buf entry;
    struct task_struct *was = gCurrent;
    gCurrent = task;
    // The entries form a stack. A timed event may call into a module while another call sleeps,
    // and a sleep without end must leave the innermost call.
    gEntries.push_back(&entry);
    long result;
    // The first return of setjmp is 0 and makes the call; WouldBlock's jump returns here again
    // with 1. The lines after the branch run in both cases, so the entry is popped and the task
    // reset either way.
    if (setjmp(entry) == 0) {
        result = call();
    } else {
        result = kWouldBlock;
    }
    gEntries.pop_back();
    // Reported once and then put right, so that the next call starts with interrupts enabled.
    if (gIrqsOff || gIrqDepth != 0) {
        Fault("%s returned to user space with interrupts disabled", task->comm);
        gIrqsOff = false;
        gIrqDepth = 0;
        CatchUpJiffies();
    }
    task->kstubSigpending = 0; // delivered on the way back to user space
    task->state = kRunning;
    gCurrent = was;
    return result;
}

void DeleteFile(struct file *f) {
    delete f->f_path.dentry;
    delete f->kstubInode;
    delete f;
}

// The last close of a file: its release, then the kernel's reference on
// the module that owns its operations.
int CloseFile(struct file *f, struct task_struct *task) {
    // The file leaves the list before anything else happens, which is also what lets EndOfTest's
    // loop come to an end.
    for (size_t i = 0; i < gOpen.size(); ++i)
        if (gOpen[i].file == f) gOpen.erase(gOpen.begin() + static_cast<long>(i));
    long r = 0;
    if (f->f_op->release) r = Enter(task, [&] { return static_cast<long>(f->f_op->release(f->kstubInode, f)); });
    // Given back after the release has returned: while the reference is held, Unload answers
    // -EBUSY and the module's code stays loaded.
    if (f->f_op->owner) module_put(f->f_op->owner);
    DeleteFile(f);
    return static_cast<int>(r);
}

} // namespace

// ======================= the test side =======================

void Fault(const char *fmt, ...) {
    // A fault is noted and the caller goes on. Text beyond 511 characters is cut.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    gFaults.emplace_back(buf);
}

std::vector<std::string> TakeFaults() {
    std::vector<std::string> f;
    // The swap empties the list, so a fault that a test has taken does not count again at its end.
    f.swap(gFaults);
    return f;
}

int Load(const char *name) {
    struct kstub_module_record *r = FindModule(name);
    if (!r || !r->init) {
        Fault("no module \"%s\" is linked into this test", name);
        return -ENOENT;
    }
    if (r->module->live) return -EEXIST;
    // Set before init runs, since try_module_get refuses a module that is not live and init may
    // lead to one. A failed init, or one that would block, takes it back.
    r->module->live = 1;
    long result = Enter(MainTask(), [&] { return static_cast<long>(r->init()); });
    if (result != 0) {
        r->module->live = 0;
        return static_cast<int>(result);
    }
    gLoaded.push_back(r);
    return 0;
}

int Unload(const char *name) {
    struct kstub_module_record *r = FindModule(name);
    if (!r || !r->module->live) return -ENOENT;
    if (r->module->refs > 0) return -EBUSY;
    // Cleared before the exit function runs, so no new reference can be taken while the module
    // goes away.
    r->module->live = 0;
    if (r->exit) Enter(MainTask(), [&] {
            r->exit();
            return 0L;
        });
    for (size_t i = 0; i < gLoaded.size(); ++i)
        if (gLoaded[i] == r) gLoaded.erase(gLoaded.begin() + static_cast<long>(i));
    return 0;
}

int ModuleRefs(const char *name) {
    struct kstub_module_record *r = FindModule(name);
    return r ? r->module->refs : 0;
}

std::string ModuleLicense(const char *name) {
    struct kstub_module_record *r = FindModule(name);
    return r && r->license ? r->license : "";
}

std::string ModuleDescription(const char *name) {
    struct kstub_module_record *r = FindModule(name);
    return r && r->description ? r->description : "";
}

void EndOfTest() {
    while (!gOpen.empty()) CloseFile(gOpen.back().file, gOpen.back().task); // as the process's exit
    while (!gLoaded.empty()) {
        struct kstub_module_record *r = gLoaded.back();
        if (Unload(r->module->name) != 0) {
            Fault("module %s still has %d references at its unload", r->module->name, r->module->refs);
            // The count is forced to 0 so that the second Unload passes and the loop ends. The
            // exit function still runs, and the checks below then report what it really left
            // behind.
            r->module->refs = 0;
            Unload(r->module->name);
        }
    }
    // The leak checks come after the unloading, because the exit functions are what frees these
    // things.
    for (auto &c : gChrdevs) Fault("character device %u (\"%s\") still registered", c.first, c.second.name.c_str());
    for (const void *p : gAllocOrder)
        Fault("kmalloc block of %zu bytes never freed", gAllocs[p].size);
    for (struct delayed_work *dw : gTimers) {
        (void)dw;
        Fault("delayed work still armed after the modules ended");
    }
    for (auto &wq : gQueues)
        if (!wq->destroyed) Fault("work queue \"%s\" never destroyed", wq->name.c_str());
    CheckDevicesAtEnd();
}

struct task_struct *MainTask() {
    EnsureTasks();
    return &gTasks[0]->t;
}

struct task_struct *NewTask(const char *name) {
    EnsureTasks();
    // The three standing tasks count too, so the first task made here gets pid 303.
    return MakeTask(name, 300 + static_cast<int>(gTasks.size()));
}

// Just sets the mark. An interruptible sleeper notices it the next time Sleep checks, and Enter
// clears it when the task's call ends.
void RaiseSignal(struct task_struct *task) { task->kstubSigpending = 1; }

bool SignalPending(struct task_struct *task) { return task->kstubSigpending != 0; }

bool ChrdevRegistered(unsigned major, std::string *name) {
    auto it = gChrdevs.find(major);
    if (it == gChrdevs.end()) return false;
    if (name) *name = it->second.name;
    return true;
}

void FailChrdevRegistration(int error) { gChrdevFailure = error; }

int File::Open(unsigned major, unsigned minor, struct task_struct *task) {
    if (file_) {
        Fault("File::Open on a file already open");
        return -EBUSY;
    }
    auto it = gChrdevs.find(major);
    if (it == gChrdevs.end()) return -ENXIO;
    // Kept for the later calls: read, write, ioctl and close all run as the task that opened the
    // file.
    task_ = task ? task : MainTask();
    const struct file_operations *fops = it->second.fops;
    auto *inode = new struct inode;
    // The minor takes the low 20 bits: major 254 with minor 3 gives 0x0FE00003.
    inode->i_rdev = (major << 20) | minor;
    auto *f = new struct file;
    std::memset(f, 0, sizeof *f);
    f->f_op = fops;
    // Open for both reading (1) and writing (2).
    f->f_mode = 3;
    f->f_path.dentry = new dentry;
    f->f_path.dentry->d_inode = inode;
    f->kstubInode = inode;
    // The reference is taken before the driver's open runs, so the module cannot be unloaded
    // during it or while the file is open.
    if (fops->owner && !try_module_get(fops->owner)) {
        DeleteFile(f);
        return -ENODEV;
    }
    long r = 0;
    if (fops->open) r = Enter(task_, [&] { return static_cast<long>(fops->open(inode, f)); });
    // A failed open gets no release, so the reference and the structures are undone here. An open
    // that would block counts as failed too.
    if (r != 0) {
        if (fops->owner) module_put(fops->owner);
        DeleteFile(f);
        return static_cast<int>(r);
    }
    file_ = f;
    gOpen.push_back({f, task_});
    return 0;
}

long File::Read(uint32_t userAddr, size_t count) {
    if (!file_ || !file_->f_op->read) return -EINVAL;
    struct file *f = file_;
    return Enter(task_, [&] {
        // The driver gets the address of f_pos and moves the position itself; Pos and SetPos work
        // on the same field.
        return static_cast<long>(f->f_op->read(f, static_cast<char *>(UserPtr(userAddr)), count, &f->f_pos));
    });
}

long File::Write(uint32_t userAddr, size_t count) {
    if (!file_ || !file_->f_op->write) return -EINVAL;
    struct file *f = file_;
    return Enter(task_, [&] {
        return static_cast<long>(
            f->f_op->write(f, static_cast<const char *>(UserPtr(userAddr)), count, &f->f_pos));
    });
}

long File::Ioctl(unsigned cmd, unsigned long arg) {
    if (!file_ || !file_->f_op->ioctl) return -ENOTTY;
    struct file *f = file_;
    return Enter(task_, [&] { return static_cast<long>(f->f_op->ioctl(f->kstubInode, f, cmd, arg)); });
}

int File::Close() {
    if (!file_) return -EBADF;
    struct file *f = file_;
    // Cleared before the release runs, so the file counts as closed whatever release returns, and
    // a second Close gives -EBADF.
    file_ = nullptr;
    return CloseFile(f, task_);
}

long long File::Pos() const { return file_ ? file_->f_pos : 0; }

void File::SetPos(long long pos) {
    if (file_) file_->f_pos = pos;
}

uint32_t UserAlloc(size_t n) {
    if (gUserMem.empty()) {
        gUserMem.assign(kUserSize, 0);
        gUserMapped.assign(kUserSize, false);
        gUserNext = 64;
    }
    // Rounds up to a multiple of 16. A first block of 10 bytes lies at offset 64 and leaves
    // gUserNext at 90, so the next starts at 96 with offsets 74 to 95 unmapped.
    size_t at = (gUserNext + 15) & ~static_cast<size_t>(15);
    if (at + n + 16 > kUserSize) {
        Fault("user memory exhausted");
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        gUserMem[at + i] = 0;
        gUserMapped[at + i] = true;
    }
    gUserNext = at + n + 16; // an unmapped gap after every block
    return kUserBase + static_cast<uint32_t>(at);
}

// A byte of user memory as the test side sees it, mapped or not; null (and
// a fault) outside the arena.
static uint8_t *ArenaByte(uintptr_t addr, const char *who) {
    if (addr < kUserBase || addr - kUserBase >= gUserMem.size()) {
        Fault("%s outside user memory", who);
        return nullptr;
    }
    return &gUserMem[addr - kUserBase];
}

void UserWrite(uint32_t addr, const void *data, size_t n) {
    const auto *src = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; ++i) {
        uint8_t *b = ArenaByte(addr + i, "UserWrite");
        // Stops at the first byte outside the arena; the bytes before it stay written.
        if (!b) return;
        *b = src[i];
    }
}

std::vector<uint8_t> UserRead(uint32_t addr, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t *b = ArenaByte(addr + i, "UserRead");
        // The bytes from here on stay 0, and the result keeps its full length.
        if (!b) break;
        out[i] = *b;
    }
    return out;
}

// Takes away the mapping but not the contents: UserRead still sees the bytes, while a module's
// copy stops at the first of them. Bytes outside the arena are passed over.
void UserUnmap(uint32_t addr, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        size_t at = addr + i - kUserBase;
        if (addr + i >= kUserBase && at < gUserMapped.size()) gUserMapped[at] = false;
    }
}

unsigned long Jiffies() {
    EnsureTasks();
    return jiffies;
}

uint64_t NowUs() { return gNowNs / 1000; }

uint64_t NowNs() { return gNowNs; }

void RunTicks(unsigned long n) {
    EnsureTasks();
    struct task_struct *was = gCurrent;
    gCurrent = MainTask();
    unsigned long end = jiffies + n;
    for (;;) {
        // Work that is ready may arm a timer that falls due within the n ticks, so it runs before
        // the next due tick is looked up.
        while (RunQueuedWork()) {
        }
        unsigned long due;
        if (!NextDue(&due) || static_cast<long>(due - end) > 0) break;
        AdvanceTo(due);
    }
    // Covers the time left after the last event. What is due later than end stays pending.
    AdvanceTo(end);
    while (RunQueuedWork()) {
    }
    gCurrent = was;
}

// Moves the clock without firing anything, as when the processor is kept busy. Timers and events
// that fell due meanwhile wait for the next AdvanceTo.
void Stall(unsigned long ticks) {
    EnsureTasks();
    gNowNs += static_cast<uint64_t>(ticks) * kTickNs;
    CatchUpJiffies();
}

// Events at the same tick run in the order they were added. One set for a tick already past runs
// at the next AdvanceTo.
void At(unsigned long jiffy, std::function<void()> fn) { gEventsAt.emplace(jiffy, std::move(fn)); }

void SetSleepCap(unsigned long ticks) { gSleepCap = ticks; }

std::string Log() { return gLog; }

std::string TakeLog() {
    std::string s;
    s.swap(gLog);
    return s;
}

void FailKmalloc(unsigned nth) { gKmallocFailIn = nth; }

std::vector<Allocation> Allocations() {
    std::vector<Allocation> v;
    for (const void *p : gAllocOrder) v.push_back(gAllocs[p]);
    return v;
}

bool IrqsDisabled() { return gIrqsOff; }

struct task_struct *CurrentTask() {
    EnsureTasks();
    return gCurrent;
}

// Wakes the tasks that sleep on the given identity (a wait queue or a mutex).
void WakeSleepersOn(const void *queue, bool interruptibleOnly) {
    for (auto &task : gTasks) {
        struct task_struct *t = &task->t;
        // A task that has named its queue but not yet slept is woken as well. Its state turns to
        // running, and the sleep that follows does not wait.
        if (t->kstubWaitq != queue || t->state == kRunning) continue;
        if (interruptibleOnly && t->state != kInterruptible) continue;
        t->state = kRunning;
    }
}

void SleepOn(const void *queue, int state, bool onlyProcessesWake) {
    struct task_struct *me = CurrentTask();
    me->state = state;
    // The queue serves as an identity that WakeSleepersOn compares, so the address of a mutex can
    // take the place of a wait queue's here.
    me->kstubWaitq = static_cast<struct kstub_wait_queue_head *>(const_cast<void *>(queue));
    Sleep(onlyProcessesWake);
    me->state = kRunning;
    me->kstubWaitq = nullptr;
}

} // namespace kstub

using kstub::Fault;
using kstub::gCurrent;

// ======================= the kernel side =======================

extern "C" {

// Derived from gNowNs by CatchUpJiffies rather than counted up, so both begin at 0 and stay in
// step.
volatile unsigned long jiffies = 0;

void kstub_register_module(struct kstub_module_record *rec) {
    // The list runs through the records themselves and allocates nothing, so a record can register
    // before this file's containers are constructed.
    rec->next = kstub::gModules;
    kstub::gModules = rec;
}

int try_module_get(struct module *m) {
    // Operations without an owner have no module to hold, which counts as success.
    if (!m) return 1;
    if (!m->live) return 0;
    ++m->refs;
    return 1;
}

void module_put(struct module *m) {
    if (!m) return;
    if (m->refs <= 0) {
        // The count stays at 0 rather than going negative, which would hide a later reference from
        // Unload's check.
        Fault("module_put on %s without a reference", m->name);
        return;
    }
    --m->refs;
}

struct task_struct *kstub_current(void) { return kstub::CurrentTask(); }

int kstub_signal_pending(struct task_struct *t) { return t->kstubSigpending; }

void init_waitqueue_head(kstub_wait_queue_head_t *q) { q->magic = KSTUB_WAITQ_MAGIC; }

static bool CheckQueue(const kstub_wait_queue_head_t *q, const char *what) {
    if (q->magic == KSTUB_WAITQ_MAGIC) return true;
    Fault("%s on a wait queue that was never initialised", what);
    return false;
}

void prepare_to_wait(kstub_wait_queue_head_t *q, kstub_wait_queue_t *wait, int state) {
    CheckQueue(q, "prepare_to_wait");
    struct task_struct *me = kstub::CurrentTask();
    wait->task = me;
    wait->head = q;
    // The caller tests its condition after this. A wake-up in between sets the state back to
    // running, so the schedule that follows yields instead of sleeping and the wake-up is not
    // lost.
    me->state = state;
    me->kstubWaitq = q;
}

void finish_wait(kstub_wait_queue_head_t *q, kstub_wait_queue_t *wait) {
    (void)q;
    wait->head = nullptr;
    struct task_struct *me = kstub::CurrentTask();
    // Needed even when the condition held and no sleep took place: a state left at sleeping would
    // make the task's next schedule a real sleep.
    me->state = kstub::kRunning;
    me->kstubWaitq = nullptr;
}

void kstub_wake_up(kstub_wait_queue_head_t *q, int interruptibleOnly) {
    if (!CheckQueue(q, "wake_up")) return;
    kstub::WakeSleepersOn(q, interruptibleOnly != 0);
}

void interruptible_sleep_on(kstub_wait_queue_head_t *q) {
    CheckQueue(q, "interruptible_sleep_on");
    kstub::SleepOn(q, kstub::kInterruptible, false);
}

void sleep_on(kstub_wait_queue_head_t *q) {
    CheckQueue(q, "sleep_on");
    kstub::SleepOn(q, kstub::kUninterruptible, false);
}

long interruptible_sleep_on_timeout(kstub_wait_queue_head_t *q, long timeout) {
    CheckQueue(q, "interruptible_sleep_on_timeout");
    struct task_struct *me = kstub::CurrentTask();
    me->kstubWaitq = q;
    me->state = kstub::kInterruptible;
    // The queue is set already and schedule_timeout leaves it alone, so a wake-up on the queue, a
    // signal or the time-out can each end the sleep.
    long left = schedule_timeout(timeout);
    me->kstubWaitq = nullptr;
    return left;
}

void schedule(void) {
    struct task_struct *me = kstub::CurrentTask();
    if (me->state == kstub::kRunning) {
        kstub::RunQueuedWork(); // a yield: the worker may run
        gCurrent = me;
        return;
    }
    kstub::Sleep();
}

long schedule_timeout(long timeout) {
    struct task_struct *me = kstub::CurrentTask();
    // The caller must set a sleeping state first. In the running state this returns the whole
    // time-out and no time passes.
    if (me->state == kstub::kRunning) return timeout;
    // The largest long asks for a sleep without a time-out, so kstubWakeAt stays unset and the
    // same value is returned.
    const long forever = static_cast<long>(~0ul >> 1);
    unsigned long end = jiffies + static_cast<unsigned long>(timeout);
    if (timeout != forever) {
        if (end == kstub::kNoWake) end = 1; // 0 means no time-out
        me->kstubWakeAt = end;
    }
    me->kstubTimedOut = 0;
    kstub::Sleep();
    // A deadline left behind would end the task's next sleep, even one that has no time-out.
    me->kstubWakeAt = kstub::kNoWake;
    me->state = kstub::kRunning;
    if (timeout == forever) return timeout;
    // The ticks not used: with a time-out of 5 begun at tick 100, a wake-up at 103 returns 2 and
    // running out returns 0.
    long left = static_cast<long>(end - jiffies);
    return left > 0 ? left : 0;
}

long schedule_timeout_interruptible(long timeout) {
    kstub::CurrentTask()->state = kstub::kInterruptible;
    return schedule_timeout(timeout);
}

long schedule_timeout_uninterruptible(long timeout) {
    kstub::CurrentTask()->state = kstub::kUninterruptible;
    return schedule_timeout(timeout);
}

void msleep(unsigned int msecs) {
    // Rounds up to whole ticks and adds one, since part of the current tick has already gone: 20
    // ms gives 3 ticks. The loop goes back to sleep for the rest if something wakes the task
    // early.
    long ticks = static_cast<long>((msecs + 9) / 10) + 1;
    while (ticks) ticks = schedule_timeout_uninterruptible(ticks);
}

void kstub_udelay(unsigned long usecs) {
    // A busy wait: the clock moves but no work, timer or event runs, even if the delay passes the
    // tick at which it was due.
    kstub::gNowNs += static_cast<uint64_t>(usecs) * 1000;
    kstub::CatchUpJiffies();
}

void kstub_ndelay(unsigned long nsecs) {
    kstub::gNowNs += nsecs;
    kstub::CatchUpJiffies();
}

void kstub_init_work(struct work_struct *work, kstub_work_func_t func) {
    // This clears the pending bit as well, so it must not be used on work that is queued or armed.
    std::memset(work, 0, sizeof *work);
    work->entry.next = work->entry.prev = &work->entry;
    work->func = func;
}

struct workqueue_struct *kstub_create_workqueue(const char *name, int singlethread) {
    (void)singlethread;
    kstub::gQueues.push_back(std::make_unique<kstub::WorkQueue>());
    kstub::gQueues.back()->name = name;
    // The module gets the WorkQueue itself under the kernel's opaque type, and Queue turns it
    // back. One worker task serves the queues, so singlethread makes no difference.
    return reinterpret_cast<struct workqueue_struct *>(kstub::gQueues.back().get());
}

static kstub::WorkQueue *Queue(struct workqueue_struct *wq, const char *what) {
    auto *q = reinterpret_cast<kstub::WorkQueue *>(wq);
    // The pointer is compared with the known queues before it is read, so an invalid one is
    // reported and not followed. A destroyed queue is reported but still returned.
    for (auto &known : kstub::gQueues)
        if (known.get() == q) {
            if (q->destroyed) Fault("%s on the destroyed work queue \"%s\"", what, q->name.c_str());
            return q;
        }
    Fault("%s on a work queue that was never created", what);
    return nullptr;
}

void destroy_workqueue(struct workqueue_struct *wq) {
    kstub::WorkQueue *q = Queue(wq, "destroy_workqueue");
    if (!q) return;
    // Runs what is queued, but a delayed work whose timer has not fired is not on the queue yet.
    // The module must cancel it first, or the loop below reports it.
    flush_workqueue(wq);
    q->destroyed = true;
    for (struct delayed_work *dw : kstub::gTimers)
        if (dw->work.kstubWq == wq)
            Fault("work queue \"%s\" destroyed with its delayed work still armed", q->name.c_str());
}

void flush_workqueue(struct workqueue_struct *wq) {
    kstub::WorkQueue *q = Queue(wq, "flush_workqueue");
    if (!q) return;
    struct task_struct *me = kstub::CurrentTask();
    while (!q->queue.empty()) {
        // RunQueuedWork refuses to run anything for the worker, so without this return the loop
        // would not end.
        if (me == kstub::gWorker) {
            Fault("flush_workqueue from the work queue's own work");
            return;
        }
        // Takes from the first queue that has work, so items of other queues may run before this
        // one is empty. Work that an item adds to this queue is run too.
        kstub::RunQueuedWork();
        gCurrent = me;
    }
}

int queue_work(struct workqueue_struct *wq, struct work_struct *work) {
    kstub::WorkQueue *q = Queue(wq, "queue_work");
    // Bit 0 of data marks the work as pending. Queueing it again before it starts returns 0, and
    // the item runs once.
    if (!q || (work->data & 1ul)) return 0;
    work->data |= 1ul;
    work->kstubWq = wq;
    work->kstubQueued = 1;
    q->queue.push_back(work);
    return 1;
}

int queue_delayed_work(struct workqueue_struct *wq, struct delayed_work *dw, unsigned long delay) {
    // Without a delay the work goes straight to the queue and no timer is armed, so
    // kstub_cancel_delayed_work cannot take it back.
    if (delay == 0) return queue_work(wq, &dw->work);
    kstub::WorkQueue *q = Queue(wq, "queue_delayed_work");
    if (!q || (dw->work.data & 1ul)) return 0;
    if (!dw->work.func) Fault("queue_delayed_work on work that was never initialised");
    dw->work.data |= 1ul;
    dw->work.kstubWq = wq;
    dw->timer.expires = jiffies + delay;
    dw->timer.kstubArmed = 1;
    kstub::gTimers.push_back(dw);
    return 1;
}

int kstub_cancel_delayed_work(struct delayed_work *dw) {
    for (size_t i = 0; i < kstub::gTimers.size(); ++i)
        if (kstub::gTimers[i] == dw) {
            kstub::gTimers.erase(kstub::gTimers.begin() + static_cast<long>(i));
            dw->timer.kstubArmed = 0;
            // Without this the work would look pending for good and could not be queued again.
            dw->work.data &= ~1ul;
            return 1;
        }
    return 0; // not armed: queued, running or idle
}

// Returns the state before the call, which makes saves nest: the outer one gives 0 and the inner
// one 1, so the inner restore leaves interrupts off and the outer one enables them.
unsigned long kstub_irq_save(void) {
    unsigned long was = kstub::gIrqsOff ? 1ul : 0ul;
    kstub::gIrqsOff = true;
    ++kstub::gIrqDepth;
    return was;
}

void kstub_irq_restore(unsigned long flags) {
    if (kstub::gIrqDepth <= 0) {
        Fault("local_irq_restore without a matching local_irq_save");
    } else {
        --kstub::gIrqDepth;
    }
    kstub::gIrqsOff = flags != 0;
    // Reached when saves are undone in the wrong order, with the outer flags restored first while
    // an inner save is still open.
    if (!kstub::gIrqsOff && kstub::gIrqDepth != 0) Fault("interrupts enabled inside a nested save");
    kstub::CatchUpJiffies();
}

void kstub_irq_disable(void) { kstub::gIrqsOff = true; }

void kstub_irq_enable(void) {
    if (kstub::gIrqDepth != 0) Fault("local_irq_enable inside a local_irq_save");
    kstub::gIrqsOff = false;
    kstub::CatchUpJiffies();
}

int kstub_irqs_disabled(void) { return kstub::gIrqsOff ? 1 : 0; }

void *kmalloc(kstub_size_t size, kstub_gfp_t flags) {
    // The flag bit marks an allocation that may sleep, which is not allowed with interrupts off.
    // The fault is recorded and the allocation goes on.
    if ((flags & 0x10u) && kstub::gIrqsOff) Fault("sleeping kmalloc of %zu bytes with interrupts disabled", size);
    if (kstub::gKmallocFailIn != 0 && --kstub::gKmallocFailIn == 0) return nullptr;
    // Size 0 still gets a block of its own, so null means failure and nothing else. The recorded
    // size stays 0.
    void *p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    kstub::gAllocs[p] = {p, size, flags};
    kstub::gAllocOrder.push_back(p);
    return p;
}

void *kzalloc(kstub_size_t size, kstub_gfp_t flags) {
    void *p = kmalloc(size, flags);
    if (p) std::memset(p, 0, size);
    return p;
}

void kfree(const void *p) {
    if (!p) return;
    auto it = kstub::gAllocs.find(p);
    // The pointer is looked up before it is freed, so a second kfree becomes a recorded fault
    // instead of damage to the heap.
    if (it == kstub::gAllocs.end()) {
        Fault("kfree of a block kmalloc did not give (or freed twice)");
        return;
    }
    kstub::gAllocs.erase(it);
    for (size_t i = 0; i < kstub::gAllocOrder.size(); ++i)
        if (kstub::gAllocOrder[i] == p) kstub::gAllocOrder.erase(kstub::gAllocOrder.begin() + static_cast<long>(i));
    std::free(const_cast<void *>(p));
}

// The kernel's own sprintf (lib/vsprintf.c), as the C library's.
int kstub_sprintf(char *buf, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsprintf(buf, fmt, ap);
    va_end(ap);
    return n;
}

int printk(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The log gets at most 1023 characters of a message, while the value returned is its full
    // length.
    kstub::gLog += buf;
    return n;
}

int kstub_access_ok(int type, const void *addr, unsigned long size) {
    (void)type;
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    // The size is compared with the room left, because the sum of address and size could wrap. For
    // address 0xBEFFFFFF the room is 1 byte, so size 2 is refused. Whether the bytes are mapped is
    // not checked here.
    return a <= kstub::kTaskSize && size <= kstub::kTaskSize - a;
}

static void CheckMaySleep(const char *what) {
    if (kstub::gIrqsOff) Fault("%s with interrupts disabled (it may fault and sleep)", what);
}

unsigned long __copy_to_user(void *to, const void *from, unsigned long n) {
    CheckMaySleep("copy to user space");
    const auto *src = static_cast<const uint8_t *>(from);
    uintptr_t dst = reinterpret_cast<uintptr_t>(to);
    for (unsigned long i = 0; i < n; ++i) {
        uint8_t *b;
        // Returns the number of bytes not copied, not an error number: with n 8 and the third byte
        // unmapped, 2 bytes arrive and 6 is returned.
        if (!kstub::UserByte(dst + i, &b)) return n - i;
        *b = src[i];
    }
    return 0;
}

unsigned long __copy_from_user(void *to, const void *from, unsigned long n) {
    CheckMaySleep("copy from user space");
    auto *dst = static_cast<uint8_t *>(to);
    uintptr_t src = reinterpret_cast<uintptr_t>(from);
    for (unsigned long i = 0; i < n; ++i) {
        uint8_t *b;
        if (!kstub::UserByte(src + i, &b)) {
            // The rest of the buffer is zeroed, so a driver that ignores the result does not work
            // on old kernel memory.
            std::memset(dst + i, 0, n - i);
            return n - i;
        }
        dst[i] = *b;
    }
    return 0;
}

unsigned long copy_to_user(void *to, const void *from, unsigned long n) {
    if (!kstub_access_ok(1, to, n)) return n;
    return __copy_to_user(to, from, n);
}

unsigned long copy_from_user(void *to, const void *from, unsigned long n) {
    if (!kstub_access_ok(0, from, n)) {
        // A refused range also leaves the buffer zeroed, just as a copy that fails at its first
        // byte does.
        std::memset(to, 0, n);
        return n;
    }
    return __copy_from_user(to, from, n);
}

unsigned long clear_user(void *to, unsigned long n) {
    if (!kstub_access_ok(1, to, n)) return n;
    uintptr_t dst = reinterpret_cast<uintptr_t>(to);
    for (unsigned long i = 0; i < n; ++i) {
        uint8_t *b;
        if (!kstub::UserByte(dst + i, &b)) return n - i;
        *b = 0;
    }
    return 0;
}

int register_chrdev(unsigned int major, const char *name, const struct file_operations *fops) {
    if (kstub::gChrdevFailure) {
        int e = kstub::gChrdevFailure;
        // The planned failure applies to one registration; the next goes through as usual.
        kstub::gChrdevFailure = 0;
        return e;
    }
    // A fixed major gives 0; major 0 asks for a free one and gives it.
    if (major != 0) {
        if (kstub::gChrdevs.count(major)) return -EBUSY;
        kstub::gChrdevs[major] = {name, fops};
        return 0;
    }
    // Free numbers are sought from 254 down, so the first request for a free major gets 254 unless
    // that is taken.
    for (major = 254; major > 0; --major)
        if (!kstub::gChrdevs.count(major)) {
            kstub::gChrdevs[major] = {name, fops};
            return static_cast<int>(major);
        }
    return -EBUSY;
}

int unregister_chrdev(unsigned int major, const char *name) {
    auto it = kstub::gChrdevs.find(major);
    // The name must match as well as the number, so one driver does not remove another's device by
    // mistake.
    if (it == kstub::gChrdevs.end() || it->second.name != name) return -EINVAL;
    kstub::gChrdevs.erase(it);
    return 0;
}

void mutex_init(struct mutex *lock) {
    lock->magic = 0x6d757478u;
    lock->owner = nullptr;
}

static bool CheckMutex(struct mutex *lock, const char *what) {
    if (lock->magic == 0x6d757478u) return true;
    Fault("%s on a mutex that was never initialised", what);
    return false;
}

static int LockMutex(struct mutex *lock, int state) {
    struct task_struct *me = kstub::CurrentTask();
    if (lock->owner == me) Fault("%s locks a mutex it already holds", me->comm);
    // Being woken does not hand over the mutex: mutex_unlock wakes all its waiters and another may
    // take it first, so the owner is looked at again after each sleep.
    while (lock->owner) {
        // Checked before each sleep, so a signal already pending returns at once, as does one that
        // ended the last sleep while the mutex was still held.
        if (state == kstub::kInterruptible && me->kstubSigpending) return -EINTR;
        kstub::SleepOn(lock, state, true);
    }
    lock->owner = me;
    return 0;
}

void mutex_lock(struct mutex *lock) {
    CheckMutex(lock, "mutex_lock");
    LockMutex(lock, kstub::kUninterruptible);
}

int mutex_lock_interruptible(struct mutex *lock) {
    CheckMutex(lock, "mutex_lock_interruptible");
    return LockMutex(lock, kstub::kInterruptible);
}

// Returns 1 when the mutex was taken and 0 when not, the reverse of mutex_lock_interruptible,
// where 0 is success. It does not sleep.
int mutex_trylock(struct mutex *lock) {
    CheckMutex(lock, "mutex_trylock");
    if (lock->owner) return 0;
    lock->owner = kstub::CurrentTask();
    return 1;
}

void mutex_unlock(struct mutex *lock) {
    CheckMutex(lock, "mutex_unlock");
    if (!lock->owner) {
        Fault("mutex_unlock of a mutex nobody holds");
        return;
    }
    // Reported, but the mutex is released all the same, so its waiters can go on.
    if (lock->owner != kstub::CurrentTask())
        Fault("%s unlocks a mutex %s holds", kstub::CurrentTask()->comm, lock->owner->comm);
    // Cleared before the waiters are woken, so the first of them to run finds the mutex free.
    lock->owner = nullptr;
    kstub::WakeSleepersOn(lock, false);
}

int mutex_is_locked(struct mutex *lock) { return lock->owner != nullptr; }

} // extern "C"
