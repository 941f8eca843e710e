/*
 * Job objects: CreateJobObjectA, SetInformationJobObject, AssignProcessToJobObject.
 *
 * JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE must hold even when the job's owner is killed with
 * SIGKILL, and a process can do nothing after its own death. So the job is kept by a
 * watchdog: a small process made the first time the job has both the limit and a member.
 * The two are joined by a Unix socket pair; only the owner holds its end (close-on-exec,
 * so no started program inherits it), and the kernel closes it however the owner ends.
 * The watchdog reads further members and limits from it and, when it reads end-of-file
 * with the limit in force, kills the members.
 *
 * The watchdog is made without copying the owner on the owner's path: a small clone
 * (CLONE_VM | CLONE_VFORK, on a stack of its own) forks it and leaves. So the watchdog
 * has memory of its own: it survives an out-of-memory kill of the owner, which a watchdog
 * sharing the owner's memory would not (the kernel ends every process of that memory, and
 * they share its oom_score_adj). It is created with everything the job holds so far: the
 * limits and the members' pidfds are in its copy of memory and its descriptor table, so
 * the owner sends nothing before it can rely on it. Architectures without the raw call
 * for that fork use a plain fork of the owner.
 *
 * The race this leaves: a program runs for a moment before it is assigned, as on
 * Windows, where the same order of calls leaves the same moment open. A SIGKILL of the
 * owner in that moment leaves the program running: no watchdog knows it yet. Once the
 * clone returns, the watchdog holds the member's pidfd, so the moment is the time of one
 * clone; from then on the owner's end closing is enough, whenever and however it dies.
 *
 * Members are pidfds, taken by CreateProcessW before the child could be reaped: a pidfd
 * names one process for good, so a member that has ended and whose pid was reused is
 * never hit. The watchdog keeps no descriptor of the owner's but its socket end and the
 * members (every other one is closed; standard handles go to /dev/null), so a reader of
 * the owner's output sees end-of-file when the owner and its programs are done, whatever
 * the watchdog does; it starts a session of its own, so the terminal's CTRL+C or hang-up
 * does not end it.
 *
 * A watchdog that cannot be made (a descriptor or process limit) is a request the layer
 * cannot honour: a warn line says the program will not be ended if the owner is killed.
 *
 * What cannot carry over: only the assigned processes are members. Without
 * JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK Windows would take their children in as well;
 * that is not tracked here (a warning says so). Other limits are accepted and not
 * enforced (a warning says which).
 */
#include "core/fd_passing.h"
#include "core/guard.h"
#include "core/handles.h"
#include "process/child_setup.h"
#include "process/child_start.h"
#include "process/process_object.h"

#include <windows.h>

#include <quor/debug.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(job);

namespace host {
namespace {

/* At most this many members; the watchdog's table is fixed-size. */
const size_t max_members = 4096;

enum watchdog_op : int { op_member = 1, op_limits = 2 };

struct watchdog_msg {
    int op;
    int pid;       /* op_member: for a kernel without pidfds */
    DWORD limits;  /* op_limits */
};

struct member {
    pid_t pid;
    int pidfd; /* the owner's own copy, -1 where the kernel has none */
};

struct job_object : object {
    std::mutex lock;
    DWORD limits = 0;
    std::vector<member> members;
    int sock = -1;           /* the owner's end of the watchdog's socket */
    pid_t forked_watchdog = -1; /* a watchdog that is our own child (plain fork) */

    job_object() : object(job) {}
    ~job_object() override
    {
        if (sock >= 0)
            end_watchdog();
        if (forked_watchdog > 0) {
            int status;
            while (waitpid(forked_watchdog, &status, 0) == -1 && errno == EINTR) {
            }
        }
        for (const member &m : members)
            if (m.pidfd >= 0)
                close(m.pidfd);
    }

    /* The watchdog acts on end-of-file; its own end closes when it has done so, which
     * makes closing the job synchronous although the watchdog is not our child. */
    void end_watchdog()
    {
        shutdown(sock, SHUT_WR);
        char c;
        ssize_t r;
        do
            r = recv(sock, &c, 1, 0);
        while (r > 0 || (r == -1 && errno == EINTR));
        close(sock);
    }
};

object_ref<job_object> job_from(HANDLE h)
{
    return object_from<job_object>(h, object::job);
}

/* What the watchdog starts with, prepared by the owner; the watchdog reads its copy. */
struct watchdog_plan {
    int sock;                /* its end */
    DWORD limits;
    const member *members;   /* their pidfds are inherited at the same numbers */
    size_t count;
    const int *keep;         /* sock and the members' pidfds, ascending */
    size_t keep_count;
    bool use_close_range;
    /* Written by the clone that forks the watchdog. */
    pid_t watchdog;
    int err;
};

member table[max_members];

/* The watchdog's whole life, in memory of its own that is a copy of the owner's taken
 * at any moment of its other threads: async-signal-safe calls only. */
[[noreturn]] CHILD_SIDE void watchdog_main(const watchdog_plan &plan)
{
    int fd = plan.sock;
    close_descriptors_from(0, plan.keep, plan.keep_count, plan.use_close_range);
    int null = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR));
    if (null == 0) {
        dup2(0, 1);
        dup2(0, 2);
    }
    setsid();
    if (chdir("/") == -1) {
        /* Only keeps a directory busy; harmless. */
    }
    set_dispositions(0);
    uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    /* Room for the pidfd of every member it may be sent: one the kernel cannot install
     * would be dropped together with its message, and that member never ended. */
    struct {
        uint64_t cur, max;
    } files;
    if (syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &files) == 0 && files.cur < files.max) {
        files.cur = files.max;
        syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, &files, nullptr);
    }

    size_t count = plan.count < max_members ? plan.count : max_members;
    for (size_t i = 0; i < count; ++i)
        table[i] = plan.members[i];
    DWORD limits = plan.limits;

    for (;;) {
        watchdog_msg msg;
        int passed = -1;
        ssize_t r = fd_passing::receive_packet(fd, &msg, sizeof msg, &passed);
        if (r == -1 && errno == EMSGSIZE)
            continue; /* not one of ours */
        if (r <= 0)
            break; /* the owner has gone */

        if (r == sizeof msg && msg.op == op_member && count < max_members) {
            table[count].pid = msg.pid;
            table[count].pidfd = passed;
            ++count;
        } else {
            if (r == sizeof msg && msg.op == op_limits)
                limits = msg.limits;
            if (passed >= 0)
                close(passed);
        }
    }

    if (limits & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) {
        for (size_t i = 0; i < count; ++i) {
            if (table[i].pidfd >= 0)
                syscall(SYS_pidfd_send_signal, table[i].pidfd, SIGKILL, nullptr, 0);
            else if (table[i].pid > 0)
                kill(table[i].pid, SIGKILL); /* old kernel: the best there is */
        }
    }
    _exit(0);
}

bool send_msg(int sock, const watchdog_msg &msg, int pass_fd)
{
    if (!fd_passing::send_packet(sock, &msg, sizeof msg, pass_fd)) {
        ERR("the watchdog is gone: %s\n", strerror(errno));
        return false;
    }
    return true;
}

bool send_member(job_object *j, const member &m)
{
    watchdog_msg msg = {op_member, m.pid, 0};
    return send_msg(j->sock, msg, m.pidfd);
}

bool send_limits(job_object *j)
{
    watchdog_msg msg = {op_limits, 0, j->limits};
    return send_msg(j->sock, msg, -1);
}

/* The raw fork the watchdog's clone makes: the kernel's clone with only an exit signal,
 * whose other arguments are all zero, which reads the same on these architectures. */
#if defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || defined(__arm__) ||    \
    (defined(__riscv) && __riscv_xlen == 64) || defined(__powerpc64__) || defined(__loongarch64)
#define QUOR_RAW_FORK 1

CHILD_SIDE int fork_watchdog(void *arg)
{
    auto *plan = static_cast<watchdog_plan *>(arg);
    long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid == 0)
        watchdog_main(*plan); /* in memory of its own from here */
    plan->err = pid == -1 ? errno : 0;
    plan->watchdog = static_cast<pid_t>(pid);
    return 0;
}

const size_t clone_stack_size = 64 * 1024;

/* The watchdog's pid, or -1 with errno set; it is not our child. */
pid_t make_watchdog(watchdog_plan &plan)
{
    void *stack = mmap(nullptr, clone_stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (stack == MAP_FAILED)
        return -1;
    plan.watchdog = -1;
    plan.err = 0;
    pid_t helper = clone(fork_watchdog, static_cast<char *>(stack) + clone_stack_size,
                         CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    int err = helper == -1 ? errno : plan.err;
    munmap(stack, clone_stack_size);
    if (helper > 0) {
        int status;
        while (waitpid(helper, &status, 0) == -1 && errno == EINTR) {
        }
    }
    errno = err;
    return helper == -1 ? -1 : plan.watchdog;
}
#endif

/* Makes the watchdog with everything the job holds so far. */
bool start_watchdog(job_object *j)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == -1)
        return false;
    /* Above the standard handles, which the watchdog points at /dev/null. */
    for (int &fd : sv) {
        if (fd < 3) {
            int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = high;
        }
    }
    if (sv[0] < 0 || sv[1] < 0) {
        int err = errno;
        for (int fd : sv)
            if (fd >= 0)
                close(fd);
        errno = err;
        return false;
    }

    std::vector<int> keep{sv[1]};
    for (const member &m : j->members)
        if (m.pidfd >= 0)
            keep.push_back(m.pidfd);
    std::sort(keep.begin(), keep.end());
    watchdog_plan plan = {sv[1], j->limits, j->members.data(), j->members.size(),
                          keep.data(), keep.size(), close_range_works(), -1, 0};

    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
#ifdef QUOR_RAW_FORK
    pid_t pid = make_watchdog(plan);
#else
    pid_t pid = fork();
    if (pid == 0)
        watchdog_main(plan);
    if (pid > 0)
        j->forked_watchdog = pid;
#endif
    int err = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(sv[1]);
    if (pid == -1) {
        close(sv[0]);
        errno = err;
        return false;
    }
    HOST_TRACE("watchdog %d\n", pid);
    j->sock = sv[0];
    return true;
}

bool needs_watchdog(const job_object *j)
{
    return (j->limits & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) && !j->members.empty();
}

/* The watchdog when the job first needs one; a warn when it cannot be had. */
BOOL ensure_watchdog(job_object *j)
{
    if (!needs_watchdog(j) || start_watchdog(j))
        return TRUE;
    int err = errno;
    WARN("cannot start the job's watchdog (%s): its processes will not be ended if this "
         "process is killed\n",
         strerror(err));
    SetLastError(error_from_create_errno(err));
    return FALSE;
}

} // namespace
} // namespace host

using host::job_object;

HANDLE WINAPI CreateJobObjectA(LPSECURITY_ATTRIBUTES sa, LPCSTR name) try
{
    HOST_TRACE("%p %s\n", static_cast<void *>(sa), name ? name : "(null)");
    if (name)
        WARN("named jobs are not shared between processes here: %s\n", name);
    return host::handle_from(new job_object);
} HOST_GUARD(HANDLE(nullptr))

BOOL WINAPI SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS info_class, LPVOID info,
                                    DWORD info_size) try
{
    HOST_TRACE("%p %d %p %u\n", job, static_cast<int>(info_class), info, info_size);
    auto j = host::job_from(job);
    if (!j)
        return FALSE;
    DWORD need;
    switch (info_class) {
    case JobObjectBasicLimitInformation: need = sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION); break;
    case JobObjectExtendedLimitInformation: need = sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION); break;
    default:
        FIXME("information class %d is not supported\n", static_cast<int>(info_class));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!info || info_size != need) {
        SetLastError(info ? ERROR_BAD_LENGTH : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    /* Both classes begin with the basic limits. */
    DWORD limits = static_cast<const JOBOBJECT_BASIC_LIMIT_INFORMATION *>(info)->LimitFlags;
    const DWORD known = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK |
                        JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (limits & ~known)
        WARN("limits %#x are not enforced\n", limits & ~known);
    if ((limits & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) &&
        !(limits & JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK))
        WARN("processes started by members are not tracked\n");

    std::lock_guard<std::mutex> guard(j->lock);
    j->limits = limits;
    if (j->sock >= 0)
        return host::send_limits(j.get()) ? TRUE : (SetLastError(ERROR_GEN_FAILURE), FALSE);
    return host::ensure_watchdog(j.get());
} HOST_GUARD(FALSE)

BOOL WINAPI AssignProcessToJobObject(HANDLE job, HANDLE process) try
{
    HOST_TRACE("%p %p\n", job, process);
    auto j = host::job_from(job);
    if (!j)
        return FALSE;
    auto p = host::process_from(process);
    if (!p)
        return FALSE;

    std::lock_guard<std::mutex> guard(j->lock);
    for (const host::member &m : j->members)
        if (m.pid == p->pid)
            return TRUE;
    if (j->members.size() >= host::max_members) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    j->members.reserve(j->members.size() + 1); /* before the copy, which nothing frees then */
    host::member m = {p->pid, -1};
    if (p->pidfd >= 0) {
        m.pidfd = fcntl(p->pidfd, F_DUPFD_CLOEXEC, 3);
        if (m.pidfd == -1) {
            SetLastError(host::error_from_create_errno(errno));
            return FALSE;
        }
    }
    j->members.push_back(m);
    HOST_TRACE("pid %d joins\n", p->pid);
    if (j->sock >= 0)
        return host::send_member(j.get(), m) ? TRUE : (SetLastError(ERROR_GEN_FAILURE), FALSE);
    return host::ensure_watchdog(j.get());
} HOST_GUARD(FALSE)
