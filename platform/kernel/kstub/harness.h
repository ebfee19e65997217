// The test side of the stand-in kernel layer: load a module, call its file
// operations as processes do, lend it user memory, move the virtual clocks,
// and set up and read the models of the board's FPGA, GPIO lines and SPI bus.
//
// Everything here is one process's world: a test runs in a child process of
// its own (kstub::RunFresh, testing.h), so each test starts from freshly
// loaded modules and an untouched layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "abi.h"

namespace kstub {

// ---- faults of the kernel code: what the real kernel would oops, warn
// about or leak. The test frame fails a test that leaves any.
void Fault(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::vector<std::string> TakeFaults();

// ---- modules (by the name Kbuild gives them)
int Load(const char *name);   // init_module: the module's init result
int Unload(const char *name); // delete_module: -EBUSY while referenced, else 0
int ModuleRefs(const char *name);
std::string ModuleLicense(const char *name);
std::string ModuleDescription(const char *name);
// Closes what the test left open (as the process's exit would), unloads what
// is loaded and reports every leftover of the kernel side as a fault.
void EndOfTest();

// ---- processes
struct task_struct *MainTask();                // the test's own process
struct task_struct *NewTask(const char *name); // another process
void RaiseSignal(struct task_struct *task);    // a signal arrives for it
bool SignalPending(struct task_struct *task);

// The kernel's own error number (not in user space's errno.h).
constexpr long ERESTARTSYS = 512;

// A call that would sleep with nothing left that could wake it.
constexpr long kWouldBlock = -100000;

// ---- character devices and files
bool ChrdevRegistered(unsigned major, std::string *name = nullptr);
void FailChrdevRegistration(int error); // the next register_chrdev returns it

class File {
  public:
    File() = default;
    // Opens major:minor as the given process (the test's by default). The
    // result is the open's; the file is usable when it is 0.
    int Open(unsigned major, unsigned minor, struct task_struct *task = nullptr);
    long Read(uint32_t userAddr, size_t count);
    long Write(uint32_t userAddr, size_t count);
    long Ioctl(unsigned cmd, unsigned long arg);
    int Close();
    bool IsOpen() const { return file_ != nullptr; }
    long long Pos() const;
    void SetPos(long long pos);
    struct file *Raw() const { return file_; }

  private:
    struct file *file_ = nullptr;
    struct task_struct *task_ = nullptr;
};

// ---- user memory: 32-bit addresses; a byte is either mapped or faults
constexpr uint32_t kKernelAddress = 0xC0000000u; // fails the user-access check
uint32_t UserAlloc(size_t n);                     // mapped and zeroed, guarded
void UserWrite(uint32_t addr, const void *data, size_t n);
std::vector<uint8_t> UserRead(uint32_t addr, size_t n);
void UserUnmap(uint32_t addr, size_t n); // copies to and from these bytes fault
inline void *UserPtr(uint32_t addr) { return reinterpret_cast<void *>(static_cast<uintptr_t>(addr)); }

// ---- clocks and scheduling (HZ 100, a virtual microsecond clock)
constexpr unsigned kHz = 100;
unsigned long Jiffies();
uint64_t NowUs();
// The test's process sleeps n ticks: timers fire, the work queues run, the
// events set with At happen. RunTicks(0) lets queued work run now.
void RunTicks(unsigned long n);
// Time passes and nothing on the kernel side runs (the work queue starved).
void Stall(unsigned long ticks);
// fn runs at the given tick (jiffies), as another process, whenever the
// clock passes it: while the test sleeps in RunTicks or a module call sleeps.
void At(unsigned long jiffy, std::function<void()> fn);
// The most ticks one sleep may take before the layer reports it (10 minutes).
void SetSleepCap(unsigned long ticks);

// ---- kernel log, memory, interrupts
std::string Log();
std::string TakeLog();
void FailKmalloc(unsigned nth); // the nth kmalloc from now on returns NULL (1: the next)
struct Allocation {
    const void *ptr;
    size_t size;
    unsigned flags;
};
std::vector<Allocation> Allocations(); // live kmalloc blocks, oldest first
bool IrqsDisabled();

// ---- the board's FPGA as the telecom driver's kernel functions reach it
namespace fpga {
constexpr uint32_t kFrameCounter = 0x80;
constexpr uint32_t kWindow = 0x1000;
constexpr unsigned kChannels = 8;
constexpr unsigned kRingWords = 512;
constexpr uint64_t kFrameNs = 125000; // 8000 frames a second

struct Access {
    bool write;
    uint32_t offset, value;
    uint64_t frame; // the frame running at the access
};
// The word the FPGA captures on a channel in a frame (absolute frame numbers
// from the start of the test); unset channels capture 0.
void SetCapture(unsigned channel, std::function<uint32_t(uint64_t frame)> source);
uint64_t Frame(); // the frame running now (absolute)
void SetCounterStart(uint32_t value); // the counter's value at frame 0
void Freeze(bool frozen);             // the counter stops (and goes on when thawed)
uint32_t Reg(uint32_t offset);         // a plain register (below 0x1000)
void SetReg(uint32_t offset, uint32_t value);
uint32_t Select(); // what register 0x80 was last written with
uint32_t OutputWord(unsigned channel, unsigned position);
const std::vector<Access> &Accesses();
std::vector<uint32_t> Writes(uint32_t offset); // values written to one offset, in order
void ClearAccesses();
} // namespace fpga

// ---- host-bus transfers of the telecom driver (a controller per target)
namespace hostbus {
void SetReg(uint16_t target, uint16_t reg, uint16_t value);
uint16_t Reg(uint16_t target, uint16_t reg);
std::vector<uint16_t> Writes(uint16_t target, uint16_t reg);
} // namespace hostbus

// ---- the GPIO block at 0xD0070000 (+0x00 data out, +0x04 direction, +0x10 data in)
namespace gpio {
constexpr unsigned long kBase = 0xD0070000ul;
constexpr unsigned kProg = 23, kInit = 21, kDone = 22;
uint32_t DataOut();
uint32_t Direction();
void Preset(uint32_t dataOut, uint32_t direction); // the registers as the board left them
// Levels that devices on the lines drive onto the inputs (bits clear are
// pulled low); released lines read high otherwise.
void SetLineDevice(std::function<uint32_t(uint32_t dir, uint32_t out, uint64_t nowNs)> levels);
// Called after every write of data out or direction, for a device that
// times what the master drives (a one-wire slave).
void SetLineObserver(std::function<void(uint32_t dir, uint32_t out, uint64_t nowNs)> onWrite);
// The FPGA's configuration lines: after a pulse on PROG, INIT reads low for
// the given number of data-in reads (-1: for ever), then high; DONE as set.
void SetFpgaInitAfterReads(int reads);
void SetFpgaDone(bool high);
struct Access {
    bool write;
    uint32_t offset, value;
    bool irqsOff;
};
const std::vector<Access> &Accesses();
} // namespace gpio

// ---- the SPI core
namespace spi {
void RemoveBus(uint16_t bus);   // spi_busnum_to_master finds no master there
void FailNewDevice();           // the next spi_new_device fails
void FailTransfers(int status); // spi_sync returns it (0: works again)
struct Transfer {
    uint8_t chipSelect, mode, bitsPerWord;
    uint32_t maxSpeedHz;
    std::vector<uint8_t> tx;
    bool hadRx;
};
const std::vector<Transfer> &Transfers();
int Devices();    // devices added and not unregistered
int MasterRefs(); // references taken on masters and not put
} // namespace spi

} // namespace kstub
