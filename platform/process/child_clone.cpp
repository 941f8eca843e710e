/*
 * The child-start primitive (child_clone.h): clone, the start's setup step, exec, and the
 * report of where a failure happened.
 *
 * The child shares the caller's memory until its exec, so the caller's memory is never
 * copied: it runs on a stack of its own and touches only what the caller prepared. Every
 * signal is blocked around the clone (block_all_signals: the C library's own too), so no
 * handler of the caller's can run in the child on the caller's memory; the child unblocks
 * them right before its exec, once its setup step has set the dispositions it needs.
 *
 * Why the report lives in shared memory rather than in a pipe: the caller that waits
 * (CLONE_VFORK) resumes only once the child has exec'd or ended, so the report is
 * complete when the caller reads it, without a descriptor, a read or a close-on-exec race
 * with another thread's start. The stage is written last, so a stage means its errno is
 * there.
 *
 * A caller that does not wait (the job's watchdog: the caller pays for no exec, and the
 * watchdog has memory of its own from its exec on) gives the region the child runs on;
 * the child's calls there are raw ones that leave errno alone, since the caller's thread,
 * whose errno it shares, runs on beside it. The pidfd comes with the clone (CLONE_PIDFD),
 * so it names this child from its first moment; a kernel without it gets one from
 * pidfd_open while the child is still unreaped.
 */
#include "process/child_clone.h"

#include "core/errors.h"
#include "process/child_start.h"

#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

namespace host {
namespace {

/* What the child starts from, at the top of its stack. */
struct entry_record {
    const char *program;
    char *const *argv;
    char *const *envp;
    child_setup_step setup;
    void *setup_arg;
    child_report *report;
    bool keep_signals_blocked;
};

/* A stack for a child the caller waits for: its own calls are shallow (system calls on
 * prepared data), the rest is room for a sanitizer's interceptors and a nested start. */
const size_t wait_stack_size = 64 * 1024;

CHILD_SIDE int child_entry(void *arg)
{
    const entry_record &e = *static_cast<entry_record *>(arg);
    if (e.setup)
        e.setup(e.setup_arg, e.report);
    if (!e.program)
        child_fail(e.report, stage_setup, EINVAL); /* a setup step that did not end */
    if (!e.keep_signals_blocked) {
        uint64_t none = 0;
        raw_call(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    }
    long r = raw_call(SYS_execve, reinterpret_cast<long>(e.program), reinterpret_cast<long>(e.argv),
                      reinterpret_cast<long>(e.envp));
    child_fail(e.report, stage_exec, static_cast<int>(-r));
}

CHILD_SIDE DWORD clone_failed(child_report *report, int err)
{
    report->stage = stage_clone;
    report->err = err;
    return error_from_create_errno(err);
}

CHILD_SIDE void reap(pid_t pid)
{
    int status;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
}

} // namespace

CHILD_SIDE void child_fail(child_report *report, int stage, int err)
{
    report->err = err;
    __atomic_store_n(&report->stage, stage, __ATOMIC_RELEASE); /* last: read first */
    raw_call(SYS_exit, 127);
    __builtin_unreachable();
}

/* Also the step of a child (the terminal's middle process): system calls only, no trace. */
CHILD_SIDE DWORD start_child(const child_clone &c, child_report *report, pid_t *pid, int *pidfd)
{
    *pid = -1;
    if (pidfd)
        *pidfd = -1;
    *report = child_report();
    const bool wait = c.region == nullptr || !child_runs_beside_caller;
    /* The record and the stack: the caller's region for a child that runs beside it,
     * else a mapping of our own for the time of the start. */
    void *mapped = MAP_FAILED;
    char *base = static_cast<char *>(c.region);
    size_t size = c.region_size;
    if (wait) {
        mapped = mmap(nullptr, wait_stack_size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED)
            return clone_failed(report, errno);
        base = static_cast<char *>(mapped);
        size = wait_stack_size;
    }
    auto *e = reinterpret_cast<entry_record *>(
        reinterpret_cast<uintptr_t>(base + size - sizeof(entry_record)) & ~uintptr_t(15));
    *e = {c.program, c.argv, c.envp, c.setup, c.setup_arg, report, c.keep_signals_blocked};
    char *top = reinterpret_cast<char *>(e);

    int flags = CLONE_VM | SIGCHLD | (wait ? CLONE_VFORK : 0) | (c.share_descriptors ? CLONE_FILES : 0);
    int fd = -1;
    uint64_t old = block_all_signals();
    pid_t child = c.take_pidfd ? clone(child_entry, top, flags | CLONE_PIDFD, e, &fd)
                               : clone(child_entry, top, flags, e);
    if (child == -1 && c.take_pidfd && errno == EINVAL) /* a kernel that refuses CLONE_PIDFD */
        child = clone(child_entry, top, flags, e);
    int err = errno;
    set_signal_mask(old);
    if (mapped != MAP_FAILED)
        munmap(mapped, wait_stack_size);
    if (child == -1)
        return clone_failed(report, err);
    /* Taken before anything can reap the child, so it names this child for good. */
    if (c.take_pidfd && fd < 0)
        fd = open_pidfd(child);
    if (wait && __atomic_load_n(&report->stage, __ATOMIC_ACQUIRE) != stage_none) {
        reap(child);
        if (fd >= 0)
            close(fd);
        return ERROR_SUCCESS;
    }
    *pid = child;
    if (pidfd)
        *pidfd = fd;
    else if (fd >= 0)
        close(fd);
    return ERROR_SUCCESS;
}

} // namespace host
