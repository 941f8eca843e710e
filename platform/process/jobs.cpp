/*
 * Job objects: CreateJobObjectA, SetInformationJobObject, AssignProcessToJobObject.
 *
 * JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE must hold even when the job's owner is killed with
 * SIGKILL, and a process can do nothing after its own death. So the job is kept by a
 * watchdog, the program quor-watchdog (libexec/watchdog/), started the first time the job
 * has both the limit and a member. The two are joined by a Unix socket pair; only the
 * owner holds its end (close-on-exec, so no started program inherits it), and the kernel
 * closes it however the owner ends. The limits and each member's pidfd go to the
 * watchdog over the socket as they come; when it reads end-of-file with the limit in
 * force, it kills the members.
 *
 * The watchdog is started without the caller waiting for it: a clone that shares the
 * caller's memory (so nothing is copied) but not its wait (no CLONE_VFORK) puts the
 * socket at the watchdog's descriptor and executes the program; the caller goes on at
 * once and sends what the job holds into the socket, where it waits for the watchdog to
 * read it. So the watchdog has memory of its own as soon as it runs: it survives an
 * out-of-memory kill of the owner, which a watchdog sharing the owner's memory would not
 * (the kernel ends every process of that memory, and they share its oom_score_adj). The
 * clone runs beside the caller's threads in their memory until its exec: it touches only
 * its own stack and the start record beside it, which live until the job is closed, and
 * makes raw system calls that leave errno (the caller thread's, which it shares) alone.
 * Architectures without those raw calls here wait for the exec instead (CLONE_VFORK).
 *
 * The watchdog answers once when it has set itself up. A watchdog that cannot start (the
 * program missing, its exec or start failing) is seen as the socket's hang-up without
 * that answer: the next call on the job, or a wait for one of its members, says so with
 * the warn line. Every other way of losing the promise (no socket or clone under a
 * descriptor or process limit, a member's pidfd that cannot be kept or sent) gives the
 * same warn line and a failed call.
 *
 * The race this leaves: a program runs for a moment before it is assigned, as on
 * Windows, where the same order of calls leaves the same moment open. A SIGKILL of the
 * owner in that moment leaves the program running: no watchdog knows it yet. Once the
 * clone returns and the member's packet is in the socket, the owner's end closing is
 * enough, whenever and however it dies: a watchdog not yet executed holds a copy of that
 * end only until its exec closes it.
 *
 * Members are pidfds, taken by CreateProcessW before the child could be reaped: a pidfd
 * names one process for good, so a member that has ended and whose pid was reused is
 * never hit. The owner keeps a copy of a member's pidfd only while no watchdog can take
 * it (the limit is not set yet); otherwise the process's own is sent, and no descriptor
 * is spent on it.
 *
 * What cannot carry over: only the assigned processes are members. Without
 * JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK Windows would take their children in as well;
 * that is not tracked here (a warning says so). Other limits are accepted and not
 * enforced (a warning says which).
 */
#include "core/fd_passing.h"
#include "core/guard.h"
#include "core/handles.h"
#include "process/child_start.h"
#include "process/process_object.h"
#include "process/watchdog_protocol.h"

#include <windows.h>

#include <quor/debug.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(job);

#ifndef QUOR_LIBEXEC_FROM_BIN
#define QUOR_LIBEXEC_FROM_BIN "../libexec"
#endif

namespace host {

using namespace watchdog_protocol;

/* The owner's end of a watchdog's socket and what is known of the watchdog's start,
 * shared by the job and the waits for its members (which watch for the hang-up). */
struct watchdog_link {
    std::mutex lock;
    int sock = -1;
    enum { starting, running, lost, closing } state = starting;
    ~watchdog_link()
    {
        if (sock >= 0)
            close(sock);
    }
};

namespace {

struct member {
    pid_t pid;
    int pidfd;   /* the owner's own copy, kept until a watchdog takes it; else -1 */
    bool handed; /* sent to a watchdog (one since lost is not sent it again: its pid alone
                  * could name another process by now) */
};

/* Where the clone that becomes the watchdog runs until its exec: its stack, and at the
 * top the record it executes from. Mapped per watchdog, unmapped once it has ended. */
struct watchdog_start {
    int sock; /* its end, in the caller's numbering */
    char *argv[2];
    char *envp[1];
    char program[PATH_MAX];
};
const size_t start_region_size = 32 * 1024;

struct job_object : object {
    std::mutex lock;
    DWORD limits = 0;
    std::vector<member> members;
    std::shared_ptr<watchdog_link> link;
    pid_t watchdog = -1;  /* our child until we end */
    void *region = MAP_FAILED;

    job_object() : object(job) {}
    ~job_object() override
    {
        end_watchdog();
        for (const member &m : members)
            if (m.pidfd >= 0)
                close(m.pidfd);
    }

    /* The watchdog acts on end-of-file; its own end closes when it has done so, which
     * makes closing the job synchronous. */
    void end_watchdog()
    {
        if (link) {
            {
                std::lock_guard<std::mutex> guard(link->lock);
                link->state = watchdog_link::closing;
            }
            shutdown(link->sock, SHUT_WR);
            char c;
            ssize_t r;
            do
                r = recv(link->sock, &c, 1, 0);
            while (r > 0 || (r == -1 && errno == EINTR));
            link.reset();
        }
        if (watchdog > 0) {
            int status;
            while (waitpid(watchdog, &status, 0) == -1 && errno == EINTR) {
            }
            watchdog = -1;
        }
        if (region != MAP_FAILED)
            munmap(region, start_region_size);
        region = MAP_FAILED;
    }
};

object_ref<job_object> job_from(HANDLE h)
{
    return object_from<job_object>(h, object::job);
}

/* Set by a test's static initialiser, so constructed on first use. */
std::string &watchdog_override()
{
    static std::string path;
    return path;
}

bool is_program(const std::string &path)
{
    return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

/* Beside the running program (the build tree), else in the installed prefix's libexec;
 * looked up once. */
const std::string &watchdog_program()
{
    static const std::string found = [] {
        if (!watchdog_override().empty())
            return watchdog_override();
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return std::string();
        exe[n] = 0;
        std::string dir(exe);
        dir.erase(dir.rfind('/') + 1);
        for (const std::string &candidate :
             {dir + "quor-watchdog", dir + QUOR_LIBEXEC_FROM_BIN "/elvet/quor-watchdog"})
            if (is_program(candidate))
                return candidate;
        return std::string();
    }();
    return found;
}

/* The one warn line for every way the promise is lost. */
void promise_lost(const char *why)
{
    WARN("cannot start the job's watchdog (%s): its processes will not be ended if this "
         "process is killed\n",
         why);
}

/* Raw system calls for the clone, which shares the calling thread's errno: they return
 * -errno and write nothing. Elsewhere the clone makes the caller wait (errno then
 * belongs to nobody else). */
#if defined(__x86_64__)
#define QUOR_WATCHDOG_NO_WAIT 1
CHILD_SIDE inline long raw_call(long n, long a = 0, long b = 0, long c = 0)
{
    long ret;
    __asm__ volatile("syscall" : "=a"(ret) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return ret;
}
#elif defined(__aarch64__)
#define QUOR_WATCHDOG_NO_WAIT 1
CHILD_SIDE inline long raw_call(long n, long a = 0, long b = 0, long c = 0)
{
    register long x8 __asm__("x8") = n;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    return x0;
}
#else
CHILD_SIDE inline long raw_call(long n, long a = 0, long b = 0, long c = 0)
{
    return syscall(n, a, b, c);
}
#endif

/* The clone's whole life: the socket to its place, then the program. All signals are
 * blocked (no handler of the caller's may run here); the watchdog unblocks them. */
CHILD_SIDE int watchdog_entry(void *arg)
{
    auto *s = static_cast<watchdog_start *>(arg);
    if (s->sock == socket_fd)
        raw_call(SYS_fcntl, socket_fd, F_SETFD, 0);
    else
        raw_call(SYS_dup3, s->sock, socket_fd, 0);
    raw_call(SYS_execve, reinterpret_cast<long>(s->program), reinterpret_cast<long>(s->argv),
             reinterpret_cast<long>(s->envp));
    raw_call(SYS_exit, 127);
    return 127;
}

/* Clones the watchdog: its pid, or -1 with errno set. The region stays mapped for it. */
pid_t clone_watchdog(job_object *j, int sock, const std::string &program)
{
    if (program.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    void *region = mmap(nullptr, start_region_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED)
        return -1;
    auto *s = reinterpret_cast<watchdog_start *>(static_cast<char *>(region) + start_region_size -
                                                 sizeof(watchdog_start));
    s->sock = sock;
    memcpy(s->program, program.c_str(), program.size() + 1);
    s->argv[0] = s->program;
    s->argv[1] = nullptr;
    s->envp[0] = nullptr;
    char *top = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(s) & ~uintptr_t(15));

    uint64_t all = ~uint64_t(0), old = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &old, sizeof all);
#ifdef QUOR_WATCHDOG_NO_WAIT
    pid_t pid = clone(watchdog_entry, top, CLONE_VM | SIGCHLD, s);
#else
    pid_t pid = clone(watchdog_entry, top, CLONE_VM | CLONE_VFORK | SIGCHLD, s);
#endif
    int err = errno;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &old, nullptr, sizeof old);
#ifdef QUOR_WATCHDOG_NO_WAIT
    if (pid == -1)
        munmap(region, start_region_size);
    else
        j->region = region;
#else
    (void)j;
    munmap(region, start_region_size);
#endif
    errno = err;
    return pid;
}

bool send_msg(watchdog_link &l, const message &msg, int pass_fd)
{
    return fd_passing::send_packet(l.sock, &msg, sizeof msg, pass_fd);
}

/* Sends a member; false (and the warn) when the watchdog cannot be reached. */
bool send_member(job_object *j, pid_t pid, int pidfd)
{
    message msg = {op_member, pid, j->limits};
    if (send_msg(*j->link, msg, pidfd))
        return true;
    promise_lost(strerror(errno));
    return false;
}

bool send_limits(job_object *j)
{
    message msg = {op_limits, 0, j->limits};
    if (send_msg(*j->link, msg, -1))
        return true;
    promise_lost(strerror(errno));
    return false;
}

/* Starts a watchdog and sends it every member not yet handed to one, the last with
 * last_pidfd when it has no copy of its own (the process's pidfd, which the socket
 * duplicates); false with errno set. The trace line comes once all of it is in the
 * socket: from then on the owner's death is enough. */
bool start_watchdog(job_object *j, int last_pidfd)
{
    const std::string &program = watchdog_program();
    if (program.empty()) {
        errno = ENOENT;
        return false;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == -1)
        return false;
    auto link = std::make_shared<watchdog_link>();
    link->sock = sv[0];
    pid_t pid = clone_watchdog(j, sv[1], program);
    int err = errno;
    close(sv[1]);
    if (pid == -1) {
        errno = err;
        return false;
    }
    j->link = std::move(link);
    j->watchdog = pid;
    /* Each member's packet carries the limits: the watchdog is never without them. */
    for (size_t i = 0; i < j->members.size(); ++i) {
        member &m = j->members[i];
        if (m.handed)
            continue;
        int fd = m.pidfd >= 0 ? m.pidfd : i + 1 == j->members.size() ? last_pidfd : -1;
        message msg = {op_member, m.pid, j->limits};
        if (!send_msg(*j->link, msg, fd)) {
            err = errno;
            std::lock_guard<std::mutex> guard(j->link->lock);
            j->link->state = watchdog_link::lost;
            errno = err;
            return false;
        }
        m.handed = true;
        if (m.pidfd >= 0)
            close(m.pidfd);
        m.pidfd = -1; /* the watchdog holds it now */
    }
    HOST_TRACE("watchdog %d\n", pid);
    return true;
}

/* Whether the job has a watchdog that has not been lost. */
bool watchdog_alive(job_object *j)
{
    if (!j->link)
        return false;
    watchdog_settled(*j->link, 0);
    std::lock_guard<std::mutex> guard(j->link->lock);
    return j->link->state != watchdog_link::lost;
}

/* A new watchdog for what the job holds (after a lost one, whose members were warned of);
 * false, with the warn and the last error, when none can be had. */
bool start_fresh_watchdog(job_object *j, int last_pidfd)
{
    if (j->link)
        j->end_watchdog();
    if (start_watchdog(j, last_pidfd))
        return true;
    int err = errno;
    promise_lost(strerror(err));
    SetLastError(error_from_create_errno(err));
    return false;
}

} // namespace

bool watchdog_settled(watchdog_link &l, int timeout_ms)
{
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.state != watchdog_link::starting)
        return true;
    struct pollfd pfd = {l.sock, POLLIN, 0};
    int r;
    do
        r = poll(&pfd, 1, timeout_ms);
    while (r == -1 && errno == EINTR);
    if (r <= 0)
        return false;
    message msg;
    int passed = -1;
    ssize_t n = fd_passing::receive_packet(l.sock, &msg, sizeof msg, &passed, MSG_DONTWAIT);
    if (passed >= 0)
        close(passed);
    if (n == -1 && errno == EAGAIN)
        return false;
    if (n == sizeof msg && msg.op == op_ready) {
        l.state = watchdog_link::running;
        return true;
    }
    l.state = watchdog_link::lost;
    promise_lost("it ended before it started");
    return true;
}

int watchdog_socket(watchdog_link &l)
{
    return l.sock;
}

void watch_for_hang_up(process_object *p, const std::shared_ptr<watchdog_link> &link)
{
    std::lock_guard<std::mutex> guard(p->lock);
    p->watchdog = link;
}

void set_watchdog_program(const std::string &path)
{
    watchdog_override() = path;
}

BOOL job_watchdog_started(HANDLE job, DWORD ms)
{
    auto j = job_from(job);
    if (!j)
        return FALSE;
    std::shared_ptr<watchdog_link> link;
    {
        std::lock_guard<std::mutex> guard(j->lock);
        link = j->link;
    }
    if (!link || !watchdog_settled(*link, ms == INFINITE ? -1 : static_cast<int>(ms)))
        return FALSE;
    std::lock_guard<std::mutex> guard(link->lock);
    return link->state == watchdog_link::running;
}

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
    if (host::watchdog_alive(j.get()))
        return host::send_limits(j.get()) ? TRUE : (SetLastError(ERROR_GEN_FAILURE), FALSE);
    if (!j->link && (!(limits & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) || j->members.empty()))
        return TRUE;
    return host::start_fresh_watchdog(j.get(), -1) ? TRUE : FALSE;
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
        host::promise_lost("too many members");
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    j->members.reserve(j->members.size() + 1); /* before the copy, which nothing frees then */
    host::member m = {p->pid, -1, false};
    if (!j->link && !(j->limits & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) {
        /* No watchdog yet: a copy of the pidfd waits for the limit. */
        if (p->pidfd >= 0 && (m.pidfd = fcntl(p->pidfd, F_DUPFD_CLOEXEC, 3)) == -1) {
            int err = errno;
            host::promise_lost(strerror(err));
            SetLastError(host::error_from_create_errno(err));
            return FALSE;
        }
        j->members.push_back(m);
        HOST_TRACE("pid %d joins\n", p->pid);
        return TRUE;
    }
    HOST_TRACE("pid %d joins\n", p->pid);
    if (host::watchdog_alive(j.get())) {
        if (!host::send_member(j.get(), p->pid, p->pidfd)) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        m.handed = true;
        j->members.push_back(m);
    } else {
        j->members.push_back(m);
        if (!host::start_fresh_watchdog(j.get(), p->pidfd))
            return FALSE;
    }
    host::watch_for_hang_up(p.get(), j->link);
    return TRUE;
} HOST_GUARD(FALSE)
