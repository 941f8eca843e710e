/*
 * The detached start (detached_start.h).
 *
 * The middle process shares the caller's descriptors (CLONE_FILES), so the pidfd it takes
 * at the program's clone is the caller's. The caller waits for the middle process to end
 * (start_child's wait), and the middle process waits for the program's exec, so the
 * report is complete when the caller reads it.
 */
#include "process/detached_start.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace host {
namespace {

/* What the middle process and the program start from, in the memory all three share
 * until the program's exec. */
struct detached_start {
    char *const *argv;
    child_setup_step setup;
    void *setup_arg;
    DWORD clone_error = ERROR_SUCCESS;
    pid_t program = -1;
    int pidfd = -1;
    child_report report; /* the program's */
};

CHILD_SIDE void middle_setup(void *arg, child_report *)
{
    auto *d = static_cast<detached_start *>(arg);
    child_clone c;
    c.program = d->argv[0];
    c.argv = d->argv;
    c.envp = environ;
    c.setup = d->setup;
    c.setup_arg = d->setup_arg;
    c.take_pidfd = true;
    d->clone_error = start_child(c, &d->report, &d->program, &d->pidfd);
    raw_call(SYS_exit, 0);
}

} // namespace

CHILD_SIDE void detach_standard_handles(child_report *report)
{
    syscall(SYS_setsid);
    int null = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR));
    if (null < 0)
        child_fail(report, stage_setup, errno);
    for (int fd = 0; fd <= 2; ++fd)
        if (null != fd && syscall(SYS_dup3, null, fd, 0) == -1)
            child_fail(report, stage_setup, errno);
}

int start_detached(char *const *argv, child_setup_step setup, void *setup_arg, pid_t *pid,
                   child_report *report)
{
    *pid = -1;
    detached_start d;
    d.argv = argv;
    d.setup = setup;
    d.setup_arg = setup_arg;
    child_clone c;
    c.setup = middle_setup;
    c.setup_arg = &d;
    c.share_descriptors = true;
    pid_t middle;
    if (start_child(c, report, &middle, nullptr) != ERROR_SUCCESS) {
        errno = report->err;
        return -1;
    }
    int status;
    while (middle > 0 && waitpid(middle, &status, 0) == -1 && errno == EINTR) {
    }
    *report = d.report;
    if (d.clone_error != ERROR_SUCCESS || d.report.stage != stage_none) {
        if (d.pidfd >= 0)
            close(d.pidfd);
        errno = d.report.err;
        return -1;
    }
    if (d.pidfd < 0) {
        errno = ENOSYS; /* a kernel without pidfds: the program cannot be watched */
        return -1;
    }
    *pid = d.program;
    return d.pidfd;
}

} // namespace host
