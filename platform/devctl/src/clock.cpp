// The C library's microsecond sleep, provided by the device stand-in so that
// a caller's pauses (the line-test libraries' QxtlSysWait) pass on the
// simulated board's clock: a pulse digit keeps its width and a hang-up the
// scenario schedules is seen during a polling loop, however long the pause,
// without the test waiting for it. A program links the stand-in before the
// C library, so this definition is the one its libraries reach.
#include "sim.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

extern "C" int usleep(useconds_t us) {
    // A scenario's signal during this pause comes as the pause begins.
    if (const int signal = devsim::TakeSignalAtPause()) {
        raise(signal);
    }
    if (!devsim::PassTime(us)) {
        return 0;
    }
    // A board that delivers in real time (or none started): wait as long.
    timespec left{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
    while (nanosleep(&left, &left) != 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}
