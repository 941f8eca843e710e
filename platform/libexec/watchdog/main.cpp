/*
 * quor-watchdog: keeps a job's kill-on-close promise when the job's owner can no longer
 * keep it itself (it was killed). Started by the job (process/jobs.cpp) with its socket at
 * descriptor 3 and every signal blocked; it takes the limits and the members' pidfds from
 * the socket and, when the owner's end closes with the kill limit in force, ends the
 * members through their pidfds, so a member whose pid was reused is never hit.
 *
 * It is a static program with nothing to load: it runs while the member starts, and what
 * its start costs is CPU taken from them. It owns none of the owner's descriptors but its
 * socket (the standard handles go to /dev/null), so a reader of the owner's output sees
 * end-of-file when the owner and its programs are done; it lives in a session of its own,
 * so the terminal's CTRL+C or hang-up does not end it. It raises its descriptor limit to
 * the hard one: a pidfd the kernel cannot install would be dropped with its packet, and
 * that member never ended.
 */
#include "core/fd_passing.h"
#include "process/watchdog_protocol.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace watchdog_protocol;

struct member {
    int pid;
    int pidfd;
};

member members[max_members];

void close_all_from(int first)
{
    if (syscall(SYS_close_range, unsigned(first), ~0U, 0) == 0)
        return;
    struct rlimit lim;
    rlim_t last = getrlimit(RLIMIT_NOFILE, &lim) == 0 ? lim.rlim_cur : 1024;
    if (last > (1u << 20))
        last = 1u << 20;
    for (rlim_t fd = rlim_t(first); fd < last; ++fd)
        close(int(fd));
}

void settle()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close_all_from(socket_fd + 1);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        if (null != fd)
            dup2(null, fd);
    if (null > 2)
        close(null);
    setsid();
    if (chdir("/") == -1) {
        /* Only keeps a folder busy; harmless. */
    }
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

} // namespace

int main()
{
    settle();
    message ready = {op_ready, 0, 0};
    if (!fd_passing::send_packet(socket_fd, &ready, sizeof ready, -1) && errno != EPIPE)
        return 1;

    size_t count = 0;
    uint32_t limits = 0;
    for (;;) {
        message msg;
        int passed = -1;
        ssize_t r = fd_passing::receive_packet(socket_fd, &msg, sizeof msg, &passed);
        if (r == -1 && (errno == EMSGSIZE || errno == EINTR))
            continue; /* not one of ours */
        if (r <= 0)
            break; /* the owner has gone */
        if (r == sizeof msg && msg.op == op_member && count < max_members) {
            members[count++] = {msg.pid, passed};
            limits = msg.limits;
            continue;
        }
        if (r == sizeof msg && msg.op == op_limits)
            limits = msg.limits;
        if (passed >= 0)
            close(passed);
    }

    if (limits & kill_on_close) {
        for (size_t i = 0; i < count; ++i) {
            if (members[i].pidfd >= 0)
                syscall(SYS_pidfd_send_signal, members[i].pidfd, SIGKILL, nullptr, 0);
            else if (members[i].pid > 0)
                kill(members[i].pid, SIGKILL); /* old kernel: the best there is */
        }
    }
    return 0;
}
