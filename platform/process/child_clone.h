/*
 * The one way the layer starts a child (process/child_clone.cpp): a clone that shares the
 * caller's memory, on a stack of its own, with every signal blocked, that runs its start's
 * own setup step and then executes a program. Every start reports a failure the same
 * way: the child writes the stage that failed and its errno into a report in the memory
 * the two share, then ends with status 127; a report left empty means the exec succeeded.
 *
 * Its users: the direct start (child_start.cpp: session, console, standard handles,
 * priority, folder, descriptors), the detached start (detached_start.cpp: a middle
 * process whose setup step starts the program and ends, so the program is nobody's child
 * of ours; the terminal of a new console and the window helper start that way), and the
 * job's watchdog (jobs.cpp: its socket at its place, and a caller that does not wait).
 */
#ifndef QUOR_PROCESS_CHILD_CLONE_H
#define QUOR_PROCESS_CHILD_CLONE_H

#include "process/child_start.h"

#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace host {

/* stage_clone: no child was made (its stack or the clone itself failed). */
enum child_stage : int {
    stage_none = 0, stage_setup = 1, stage_chdir = 2, stage_exec = 3, stage_clone = 4
};

/* Written by the child, read by the caller once the child has exec'd or ended (or, for a
 * caller that does not wait, once it has seen the child end). The stage is written last. */
struct child_report {
    int stage = stage_none;
    int err = 0;
};

/* A start's own step in the child before the exec, on prepared data: system calls only,
 * no lock, no allocation. A failure goes to child_fail. In a child whose caller does not
 * wait it may use raw_call only: errno is the caller's thread's, which runs on beside it. */
using child_setup_step = void (*)(void *arg, child_report *report);

struct child_clone {
    const char *program = nullptr; /* null: the setup step ends the child itself */
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    child_setup_step setup = nullptr;
    void *setup_arg = nullptr;
    /* Signals stay blocked across the exec, for a program that unblocks them itself once it
     * is settled. */
    bool keep_signals_blocked = false;
    bool take_pidfd = false;
    /* CLONE_FILES: the descriptors the child opens are the caller's (a pidfd that the
     * terminal's middle process takes of the terminal). */
    bool share_descriptors = false;
    /* The caller goes on at once instead of waiting for the exec (CLONE_VFORK). The child
     * then runs beside the caller's threads until its exec, on `region` (mapped by the
     * caller, region_size bytes), which must outlive the exec with everything the child
     * reads: its program, arguments, setup argument and report. Where raw_call has no
     * form of its own the caller waits anyway. */
    void *region = nullptr;
    size_t region_size = 0;
};

/* Clones the child: ERROR_SUCCESS with *pid (and *pidfd when take_pidfd: the pidfd, -1
 * where the kernel has none); or the clone's failure code, no child, and stage_clone with
 * its errno in the report. A child that was waited for and failed before its exec is
 * reaped, with ERROR_SUCCESS, *pid -1 and the report telling where and why. */
DWORD start_child(const child_clone &c, child_report *report, pid_t *pid, int *pidfd);

/* Child side: the stage and errno into the report, then the end of the child. */
[[noreturn]] void child_fail(child_report *report, int stage, int err);

/* A system call that returns -errno and leaves errno alone: for a child that runs beside
 * the caller's threads (see child_clone.region). */
#if defined(__x86_64__)
#define QUOR_RAW_CALL 1
CHILD_SIDE inline long raw_call(long n, long a = 0, long b = 0, long c = 0, long d = 0)
{
    long ret;
    register long r10 __asm__("r10") = d;
    __asm__ volatile("syscall"
                     : "=a"(ret)
                     : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10)
                     : "rcx", "r11", "memory");
    return ret;
}
#elif defined(__aarch64__)
#define QUOR_RAW_CALL 1
CHILD_SIDE inline long raw_call(long n, long a = 0, long b = 0, long c = 0, long d = 0)
{
    register long x8 __asm__("x8") = n;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
}
#else
/* Only where the caller waits, so errno belongs to nobody else. */
CHILD_SIDE inline long raw_call(long n, long a = 0, long b = 0, long c = 0, long d = 0)
{
    long r = syscall(n, a, b, c, d);
    return r == -1 ? -errno : r;
}
#endif

/* Whether a child can run beside its caller here (child_clone.region); where it cannot,
 * the caller waits for the exec and the region is free again once start_child returns. */
#ifdef QUOR_RAW_CALL
constexpr bool child_runs_beside_caller = true;
#else
constexpr bool child_runs_beside_caller = false;
#endif

} // namespace host

#endif /* QUOR_PROCESS_CHILD_CLONE_H */
