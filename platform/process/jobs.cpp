/*
 * Job objects: CreateJobObjectA, SetInformationJobObject, AssignProcessToJobObject.
 *
 * JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE must hold even when the job's owner is killed with
 * SIGKILL, and a process can do nothing after its own death. So the job is kept by a
 * watchdog: a small process forked (without exec) from the owner the first time the job
 * has both the limit and a member. The two are joined by a Unix socket pair; only the
 * owner holds its end (close-on-exec, so no started program inherits it), and the
 * kernel closes it however the owner ends. The watchdog reads the members from it and,
 * when it reads end-of-file with the limit in force, kills them.
 *
 * Members travel as pidfds (SCM_RIGHTS), taken by CreateProcessW before the child could
 * be reaped: a pidfd names one process for good, so a member that has ended and whose
 * pid was reused is never hit. The watchdog keeps no descriptor of the owner's but its
 * socket end (standard handles go to /dev/null) so a reader of the owner's output sees
 * end-of-file when the owner and its programs are done, whatever the watchdog does; it
 * starts a session of its own, so the terminal's CTRL+C or hang-up does not end it.
 *
 * What cannot carry over: only the assigned processes are members. Without
 * JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK Windows would take their children in as well;
 * that is not tracked here (a warning says so). Other limits are accepted and not
 * enforced (a warning says which).
 */
#include "process/process_object.h"

#include <quor/debug.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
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
    int sock = -1;        /* the owner's end of the watchdog's socket */
    pid_t watchdog = -1;

    job_object() : object(job) {}
    ~job_object() override
    {
        if (sock >= 0)
            close(sock); /* the watchdog acts on end-of-file */
        if (watchdog > 0) {
            int status;
            while (waitpid(watchdog, &status, 0) == -1 && errno == EINTR) {
            }
        }
        for (const member &m : members)
            if (m.pidfd >= 0)
                close(m.pidfd);
    }
};

object_ref<job_object> job_from(HANDLE h)
{
    return object_from<job_object>(h, object::job);
}

bool close_range_ok(unsigned first, unsigned last)
{
    return first > last || syscall(SYS_close_range, first, last, 0) == 0;
}

/* The watchdog's whole life; async-signal-safe calls only, since it is a fork of a
 * process that may have had other threads. */
[[noreturn]] void watchdog_main(int fd)
{
    if (fd < 3) {
        int high = fcntl(fd, F_DUPFD, 3);
        if (high == -1)
            _exit(1);
        fd = high;
    }
    if (!close_range_ok(0, static_cast<unsigned>(fd) - 1) ||
        !close_range_ok(static_cast<unsigned>(fd) + 1, ~0U)) {
        /* No close_range: close what a process normally has open. */
        for (int i = 0; i < 1024; ++i)
            if (i != fd)
                close(i);
    }
    int null = open("/dev/null", O_RDWR);
    if (null == 0) {
        dup2(0, 1);
        dup2(0, 2);
    }
    setsid();
    if (chdir("/") == -1) {
        /* Only keeps a directory busy; harmless. */
    }

    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    static member table[max_members];
    size_t count = 0;
    DWORD limits = 0;

    for (;;) {
        watchdog_msg msg;
        union {
            char buf[CMSG_SPACE(sizeof(int))];
            struct cmsghdr align;
        } control;
        struct iovec iov = {&msg, sizeof msg};
        struct msghdr mh;
        memset(&mh, 0, sizeof mh);
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control.buf;
        mh.msg_controllen = sizeof control.buf;

        ssize_t r = recvmsg(fd, &mh, MSG_CMSG_CLOEXEC);
        if (r == -1 && errno == EINTR)
            continue;
        if (r <= 0)
            break; /* the owner has gone */

        int passed = -1;
        struct cmsghdr *c = CMSG_FIRSTHDR(&mh);
        if (c && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(sizeof(int)))
            memcpy(&passed, CMSG_DATA(c), sizeof(int));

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
    union {
        char buf[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;
    memset(&control, 0, sizeof control);
    struct iovec iov = {const_cast<watchdog_msg *>(&msg), sizeof msg};
    struct msghdr mh;
    memset(&mh, 0, sizeof mh);
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    if (pass_fd >= 0) {
        mh.msg_control = control.buf;
        mh.msg_controllen = sizeof control.buf;
        struct cmsghdr *c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
    }
    ssize_t r;
    do
        r = sendmsg(sock, &mh, MSG_NOSIGNAL);
    while (r == -1 && errno == EINTR);
    if (r != static_cast<ssize_t>(sizeof msg)) {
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

/* Forks the watchdog and tells it everything the job holds so far. */
bool start_watchdog(job_object *j)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == -1) {
        ERR("socketpair: %s\n", strerror(errno));
        return false;
    }
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = fork();
    if (pid == 0)
        watchdog_main(sv[1]);
    int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(sv[1]);
    if (pid == -1) {
        ERR("fork: %s\n", strerror(fork_errno));
        close(sv[0]);
        return false;
    }
    HOST_TRACE("watchdog %d\n", pid);
    j->sock = sv[0];
    j->watchdog = pid;
    bool ok = send_limits(j);
    for (const member &m : j->members)
        ok = send_member(j, m) && ok;
    return ok;
}

bool needs_watchdog(const job_object *j)
{
    return (j->limits & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) && !j->members.empty();
}

} // namespace
} // namespace host

using host::job_object;

HANDLE CreateJobObjectA(LPSECURITY_ATTRIBUTES sa, LPCSTR name)
{
    HOST_TRACE("%p %s\n", static_cast<void *>(sa), name ? name : "(null)");
    if (name)
        WARN("named jobs are not shared between processes here: %s\n", name);
    try {
        return host::handle_from(new job_object);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS info_class, LPVOID info,
                             DWORD info_size)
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
    if (host::needs_watchdog(j.get()) && !host::start_watchdog(j.get())) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

BOOL AssignProcessToJobObject(HANDLE job, HANDLE process)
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
    host::member m = {p->pid, -1};
    if (p->pidfd >= 0) {
        m.pidfd = fcntl(p->pidfd, F_DUPFD_CLOEXEC, 3);
        if (m.pidfd == -1) {
            SetLastError(host::error_from_errno(errno));
            return FALSE;
        }
    }
    try {
        j->members.push_back(m);
    } catch (const std::bad_alloc &) {
        if (m.pidfd >= 0)
            close(m.pidfd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    HOST_TRACE("pid %d joins\n", p->pid);
    if (j->sock >= 0)
        return host::send_member(j.get(), m) ? TRUE : (SetLastError(ERROR_GEN_FAILURE), FALSE);
    if (host::needs_watchdog(j.get()) && !host::start_watchdog(j.get())) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}
