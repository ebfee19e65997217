/*
 * Recognises the signals of a fault or of abort(), and ends the process by a signal's default
 * action, so that its parent sees a death by that signal.
 */
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "clicommon.h"

bool CliIsFaultSignal(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
           signal == SIGABRT;
}

void CliDieBySignal(int signal) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // In its own handler the signal may be blocked, and raise() would leave it pending.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // A signal whose default is to be ignored would come back here.
    _exit(128 + signal);
}
