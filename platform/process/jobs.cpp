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
 * The watchdog is started without the caller waiting for it: a clone (the layer's one
 * child start) that shares the caller's memory (so nothing is copied) but not its wait
 * (no CLONE_VFORK) puts the socket at the watchdog's descriptor and executes the program;
 * the caller goes on at once and sends what the job holds into the socket, where it waits
 * for the watchdog to read it. So the watchdog has memory of its own as soon as it runs:
 * it survives an out-of-memory kill of the owner, which a watchdog sharing the owner's
 * memory would not (the kernel ends every process of that memory, and they share its
 * oom_score_adj). The clone runs beside the caller's threads in their memory until its
 * exec: it touches only its own stack and the start record beside it, which live until
 * the job is closed, and makes raw system calls that leave errno (the caller thread's,
 * which it shares) alone. Architectures without those raw calls here wait for the exec
 * instead (CLONE_VFORK).
 *
 * The watchdog answers once when it has set itself up. A watchdog that cannot start (the
 * program missing, its exec or start failing) is seen as the socket's hang-up without
 * that answer: the next call on the job, or a wait for one of its members, says so with
 * the warn line, and with the reason when the clone's report names one (child_clone.h).
 * Every other way of losing the promise (no socket or clone under a descriptor or process
 * limit, a member's pidfd that cannot be kept or sent) gives the same warn line and a
 * failed call.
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
#include "core/errors.h"
#include "core/fd_passing.h"
#include "core/guard.h"
#include "core/handles.h"
#include "core/libexec.h"
#include "core/unique_fd.h"
#include "process/child_clone.h"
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
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(job);

namespace host {

using namespace watchdog_protocol;

/* The watchdog cannot include the layer's headers, so it spells the limit out. */
static_assert(kill_on_close == JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE,
              "the watchdog's kill limit is the job's");

/* The owner's end of a watchdog's socket and what is known of the watchdog's start,
 * shared by the job and the waits for its members (which watch for the hang-up). */
struct watchdog_link {
    std::mutex lock;
    unique_fd sock;
    enum { starting, running, lost, closing } state = starting;
    /* Where a watchdog that ran beside us reports a failed start; in the job's region,
     * which stays mapped while the state is starting. */
    const child_report *report = nullptr;
};

namespace {

struct member {
    pid_t pid;
    unique_fd pidfd; /* the owner's own copy, kept until a watchdog takes it */
    bool handed;     /* sent to a watchdog (one since lost is not sent it again: its pid alone
                      * could name another process by now) */
};

/* Where the clone that becomes the watchdog runs until its exec: its stack, and at the
 * top the record it executes from. Mapped per watchdog, unmapped once it has ended. */
struct watchdog_start {
    int sock; /* its end, in the caller's numbering */
    char *argv[2];
    char *envp[1];
    child_report report; /* read once its socket hangs up */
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
    ~job_object() override { end_watchdog(); }

    /* The watchdog acts on end-of-file; its own end closes when it has done so, which
     * makes closing the job synchronous. */
    void end_watchdog()
    {
        if (link) {
            {
                std::lock_guard<std::mutex> guard(link->lock);
                link->state = watchdog_link::closing;
            }
            shutdown(link->sock.get(), SHUT_WR);
            char c;
            ssize_t r;
            do
                r = recv(link->sock.get(), &c, 1, 0);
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

/* Set by a test's static initialiser, so constructed on first use. */
std::string &watchdog_override()
{
    static std::string path;
    return path;
}

/* Beside the running program (the build tree), else in the installed prefix's libexec;
 * looked up once. */
const std::string &watchdog_program()
{
    static const std::string found = [] {
        if (!watchdog_override().empty())
            return watchdog_override();
        return libexec_entry("quor-watchdog", false);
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

/* The promise lost to a failed system call: the warn line with its reason, and the code
 * the call fails with. */
DWORD promise_lost_to(int err)
{
    promise_lost(strerror(err));
    return error_from_create_errno(err);
}

/* The watchdog's own step before its exec: its socket to its place. It runs beside the
 * caller's threads, so only raw calls (child_clone.h). */
CHILD_SIDE void watchdog_setup(void *arg, child_report *report)
{
    auto *s = static_cast<watchdog_start *>(arg);
    long r = s->sock == socket_fd ? raw_call(SYS_fcntl, socket_fd, F_SETFD, 0)
                                  : raw_call(SYS_dup3, s->sock, socket_fd, 0);
    if (r < 0)
        child_fail(report, stage_setup, static_cast<int>(-r));
}

/* Clones the watchdog, which executes the program with every signal still blocked (it
 * unblocks them once it is settled): its pid, or the warn line and the code of why not.
 * The region stays mapped for it. */
result<pid_t> clone_watchdog(job_object *j, watchdog_link &link, int sock,
                             const std::string &program)
{
    if (program.size() >= PATH_MAX)
        return failure{promise_lost_to(ENAMETOOLONG)};
    void *region = mmap(nullptr, start_region_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED)
        return failure{promise_lost_to(errno)};
    auto *s = reinterpret_cast<watchdog_start *>(
        reinterpret_cast<uintptr_t>(static_cast<char *>(region) + start_region_size -
                                    sizeof(watchdog_start)) & ~uintptr_t(15));
    s->sock = sock;
    memcpy(s->program, program.c_str(), program.size() + 1);
    s->argv[0] = s->program;
    s->argv[1] = nullptr;
    s->envp[0] = nullptr;

    child_clone c;
    c.program = s->program;
    c.argv = s->argv;
    c.envp = s->envp;
    c.setup = watchdog_setup;
    c.setup_arg = s;
    c.keep_signals_blocked = true;
    c.region = region; /* the stack, below the record */
    c.region_size = static_cast<size_t>(reinterpret_cast<char *>(s) - static_cast<char *>(region));
    pid_t pid;
    DWORD err = start_child(c, &s->report, &pid, nullptr);
    int why = s->report.err;
    if (err != ERROR_SUCCESS || !child_runs_beside_caller) {
        /* No child runs on the region: none was made, or it was waited for. */
        munmap(region, start_region_size);
        if (err != ERROR_SUCCESS) {
            promise_lost(strerror(why));
            return failure{err};
        }
        if (pid == -1)
            return failure{promise_lost_to(why)};
    } else {
        j->region = region;
        link.report = &s->report;
    }
    return pid;
}

/* Sends one packet to the watchdog; ERROR_SUCCESS, or the warn line and the code. */
DWORD send_msg(watchdog_link &l, const message &msg, int pass_fd)
{
    if (fd_passing::send_packet(l.sock.get(), &msg, sizeof msg, pass_fd))
        return ERROR_SUCCESS;
    return promise_lost_to(errno);
}

/* A member or the new limits for a running watchdog; a failed send fails the call with
 * ERROR_GEN_FAILURE: the watchdog was there, it is the socket that failed. */
DWORD send_member(job_object *j, pid_t pid, int pidfd)
{
    message msg = {op_member, pid, j->limits};
    return send_msg(*j->link, msg, pidfd) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

DWORD send_limits(job_object *j)
{
    message msg = {op_limits, 0, j->limits};
    return send_msg(*j->link, msg, -1) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

/* One member's packet, with the limits, to a watchdog just started: the watchdog is never
 * without them. A send that fails loses that watchdog. */
DWORD hand_member(job_object *j, pid_t pid, int pidfd)
{
    message msg = {op_member, pid, j->limits};
    DWORD err = send_msg(*j->link, msg, pidfd);
    if (err != ERROR_SUCCESS) {
        std::lock_guard<std::mutex> guard(j->link->lock);
        j->link->state = watchdog_link::lost;
    }
    return err;
}

/* Starts a watchdog and sends it every member not yet handed to one, then the joining
 * one (when given) with joining_pidfd, the process's own pidfd, which the socket
 * duplicates; ERROR_SUCCESS, or the warn line and the code. The trace line comes once
 * all of it is in the socket: from then on the owner's death is enough. */
DWORD start_watchdog(job_object *j, const member *joining, int joining_pidfd)
{
    const std::string &program = watchdog_program();
    if (program.empty())
        return promise_lost_to(ENOENT);
    auto link = std::make_shared<watchdog_link>(); /* before anything that needs undoing */
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == -1)
        return promise_lost_to(errno);
    link->sock.reset(sv[0]);
    unique_fd theirs(sv[1]);
    result<pid_t> pid = clone_watchdog(j, *link, theirs.get(), program);
    /* The clone has its own copy: with ours gone, a watchdog that dies hangs the socket up. */
    theirs.reset();
    if (!pid)
        return pid.code;
    j->link = std::move(link);
    j->watchdog = pid.value;
    for (member &m : j->members) {
        if (m.handed)
            continue;
        if (DWORD err = hand_member(j, m.pid, m.pidfd.get()))
            return err;
        m.handed = true;
        m.pidfd.reset(); /* the watchdog holds it now */
    }
    if (joining) {
        if (DWORD err = hand_member(j, joining->pid, joining_pidfd))
            return err;
    }
    HOST_TRACE("watchdog %d\n", pid.value);
    return ERROR_SUCCESS;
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
 * the code, with the warn given, when none can be had. */
DWORD start_fresh_watchdog(job_object *j, const member *joining, int joining_pidfd)
{
    if (j->link)
        j->end_watchdog();
    return start_watchdog(j, joining, joining_pidfd);
}

} // namespace

bool watchdog_settled(watchdog_link &l, int timeout_ms)
{
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.state != watchdog_link::starting)
        return true;
    struct pollfd pfd = {l.sock.get(), POLLIN, 0};
    int r;
    do
        r = poll(&pfd, 1, timeout_ms);
    while (r == -1 && errno == EINTR);
    if (r <= 0)
        return false;
    message msg;
    int passed = -1;
    ssize_t n = fd_passing::receive_packet(l.sock.get(), &msg, sizeof msg, &passed, MSG_DONTWAIT);
    unique_fd stray(passed);
    if (n == -1 && errno == EAGAIN)
        return false;
    if (n == sizeof msg && msg.op == op_ready) {
        l.state = watchdog_link::running;
        return true;
    }
    l.state = watchdog_link::lost;
    /* It wrote its report, if any, before it ended and hung the socket up. */
    if (l.report && __atomic_load_n(&l.report->stage, __ATOMIC_ACQUIRE) != stage_none)
        promise_lost(strerror(l.report->err));
    else
        promise_lost("it ended before it started");
    return true;
}

int watchdog_socket(watchdog_link &l)
{
    return l.sock.get();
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
    auto j = object_of<job_object>(job, object::job);
    if (!j) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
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

namespace {

/* The end of a job call: TRUE, or FALSE with code as the last error. */
BOOL job_call_result(DWORD code)
{
    if (code == ERROR_SUCCESS)
        return TRUE;
    SetLastError(code);
    return FALSE;
}

} // namespace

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
    auto j = host::object_of<job_object>(job, host::object::job);
    if (!j)
        return job_call_result(ERROR_INVALID_HANDLE);
    DWORD need;
    switch (info_class) {
    case JobObjectBasicLimitInformation: need = sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION); break;
    case JobObjectExtendedLimitInformation: need = sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION); break;
    default:
        FIXME("information class %d is not supported\n", static_cast<int>(info_class));
        return job_call_result(ERROR_INVALID_PARAMETER);
    }
    if (!info || info_size != need)
        return job_call_result(info ? ERROR_BAD_LENGTH : ERROR_INVALID_PARAMETER);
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
        return job_call_result(host::send_limits(j.get()));
    if (!j->link && (!(limits & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) || j->members.empty()))
        return TRUE;
    return job_call_result(host::start_fresh_watchdog(j.get(), nullptr, -1));
} HOST_GUARD(FALSE)

/* A process becomes a member only when the call succeeds: one that a failed call kept
 * would be sent to a later watchdog by its pid alone, which may name another process by
 * then. */
BOOL WINAPI AssignProcessToJobObject(HANDLE job, HANDLE process) try
{
    HOST_TRACE("%p %p\n", job, process);
    auto j = host::object_of<job_object>(job, host::object::job);
    auto p = host::object_of<host::process_object>(process, host::object::process);
    if (!j || !p)
        return job_call_result(ERROR_INVALID_HANDLE);

    std::lock_guard<std::mutex> guard(j->lock);
    for (const host::member &m : j->members)
        if (m.pid == p->pid)
            return TRUE;
    if (j->members.size() >= host::max_members) {
        host::promise_lost("too many members");
        return job_call_result(ERROR_NOT_ENOUGH_MEMORY);
    }
    /* Before anything is copied or sent: the push_back below cannot fail then. */
    j->members.reserve(j->members.size() + 1);
    host::member m = {p->pid, host::unique_fd(), false};
    if (!j->link && !(j->limits & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) {
        /* No watchdog yet: a copy of the pidfd waits for the limit. */
        if (p->pidfd >= 0) {
            m.pidfd.reset(fcntl(p->pidfd, F_DUPFD_CLOEXEC, 3));
            if (m.pidfd.get() == -1)
                return job_call_result(host::promise_lost_to(errno));
        }
        j->members.push_back(std::move(m));
        HOST_TRACE("pid %d joins\n", p->pid);
        return TRUE;
    }
    HOST_TRACE("pid %d joins\n", p->pid);
    DWORD err = host::watchdog_alive(j.get()) ? host::send_member(j.get(), p->pid, p->pidfd)
                                              : host::start_fresh_watchdog(j.get(), &m, p->pidfd);
    if (err != ERROR_SUCCESS)
        return job_call_result(err);
    m.handed = true;
    j->members.push_back(std::move(m));
    host::watch_for_hang_up(p.get(), j->link);
    return TRUE;
} HOST_GUARD(FALSE)
