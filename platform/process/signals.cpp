/*
 * Signal dispositions across starts: what this process inherited, what it changed since,
 * and the child-side calls that give a started program the inherited state back.
 *
 * A program started by the layer begins with the dispositions this process inherited,
 * not with what it changed since (its ignored SIGPIPE, the ignored CTRL+C of a waiting
 * launcher, a SIGCHLD put back to its default). Only what may differ is touched:
 *  - the inherited state is read once, before the static initialisers of default
 *    priority run: the kernel's account in /proc/self/status (SigIgn, and SigBlk for the
 *    start-up), one read instead of a query per signal; where /proc cannot be read, the
 *    query per signal is the fallback, so the record is always exact;
 *  - every change the layer makes goes through change_disposition, which notes the signal
 *    before it changes it (a start on another thread then resets it at worst needlessly,
 *    never too little);
 *  - a child resets the noted signals and the inherited ignored ones: a signal that is
 *    handled now is reset by exec anyway, but one inherited as ignored that a library
 *    has since given a handler would come out of exec at its default, so those few (none
 *    at all in an ordinary session) are set back to "ignore".
 */
#include "core/unique_fd.h"
#include "process/child_setup.h"
#include "process/child_start.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace host {
namespace {

uint64_t ignored_at_start;
uint64_t blocked_at_start;
std::atomic<uint64_t> changed_since_start{0};

/* The 64-bit mask after "\n<field>:\t" in the status text; false when it is not there. */
bool status_mask(const char *text, const char *field, uint64_t *mask)
{
    const char *at = strstr(text, field);
    if (!at)
        return false;
    at += strlen(field);
    uint64_t value = 0;
    int digits = 0;
    for (; digits < 16; ++digits, ++at) {
        int d = *at >= '0' && *at <= '9' ? *at - '0' : *at >= 'a' && *at <= 'f' ? *at - 'a' + 10 : -1;
        if (d < 0)
            break;
        value = value << 4 | unsigned(d);
    }
    if (digits != 16 || *at != '\n')
        return false;
    *mask = value;
    return true;
}

/* The status text of this process, or false; the signal lines lie well inside the
 * buffer (the fields before them are short and fixed), a status cut before them fails. */
bool read_status_masks(uint64_t *ignored, uint64_t *blocked)
{
    char text[2048];
    unique_fd fd(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    size_t got = 0;
    for (;;) {
        ssize_t n = read(fd.get(), text + got, sizeof text - 1 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
        if (got == sizeof text - 1)
            break;
    }
    text[got] = 0;
    return status_mask(text, "\nSigIgn:\t", ignored) && status_mask(text, "\nSigBlk:\t", blocked);
}

/* Runs before the constructors of default priority, so before anything of this process
 * (the start-up code, the launcher) has changed a disposition. */
__attribute__((constructor(101))) void record_inherited_dispositions()
{
    if (read_status_masks(&ignored_at_start, &blocked_at_start))
        return;
    uint64_t ignored = 0;
    for (int s = 1; s <= 64; ++s) {
        kernel_sigaction k = {};
        if (syscall(SYS_rt_sigaction, s, nullptr, &k, sizeof(uint64_t)) == 0 &&
            k.handler == reinterpret_cast<unsigned long>(SIG_IGN))
            ignored |= signal_bit(s);
    }
    ignored_at_start = ignored;
    sigset_t mask;
    blocked_at_start = ~uint64_t(0); /* unknown: the start-up clears it */
    if (sigprocmask(SIG_SETMASK, nullptr, &mask) == 0) {
        blocked_at_start = 0;
        for (int s = 1; s < NSIG && s <= 64; ++s)
            if (sigismember(&mask, s) == 1)
                blocked_at_start |= signal_bit(s);
    }
}

} // namespace

uint64_t inherited_ignored_signals()
{
    return ignored_at_start;
}

uint64_t inherited_blocked_signals()
{
    return blocked_at_start;
}

uint64_t dispositions_to_reset()
{
    return changed_since_start.load() | ignored_at_start;
}

void change_disposition(int sig, void (*handler)(int))
{
    changed_since_start.fetch_or(signal_bit(sig));
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

CHILD_SIDE void set_dispositions(uint64_t ignored)
{
    restore_dispositions(~uint64_t(0), ignored);
}

CHILD_SIDE void restore_dispositions(uint64_t which, uint64_t ignored)
{
    which &= ~(signal_bit(SIGKILL) | signal_bit(SIGSTOP));
    for (int s = 1; s <= 64; ++s) {
        if (!(which >> (s - 1) & 1))
            continue;
        kernel_sigaction k = {};
        if (ignored >> (s - 1) & 1)
            k.handler = reinterpret_cast<unsigned long>(SIG_IGN);
        syscall(SYS_rt_sigaction, s, &k, nullptr, sizeof(uint64_t));
    }
}

} // namespace host
