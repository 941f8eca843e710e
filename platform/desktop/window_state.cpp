/*
 * Starting the window helper (window_state.h).
 *
 * The helper outlives the start by design (it waits for a window that may take seconds),
 * so it must carry nothing of the caller's: a pipe that the caller's caller reads would
 * stay open until the helper ends. It gets /dev/null for its standard handles, a session
 * of its own, and only two descriptors made for it: the program's pidfd (so it ends when
 * the program does, and a reused pid is never mistaken for it) and the write end of a
 * report pipe. It is started detached, as the terminal is: reparented, never the
 * caller's zombie, and named by a pidfd taken at its clone.
 *
 * The helper's first line on the report pipe says whether there is a window manager to
 * ask. It is read only when the console channel traces, to say so: otherwise the caller
 * does not wait for the helper at all.
 */
#include "desktop/window_state.h"

#include "core/environment.h"
#include "core/guard.h"
#include "core/libexec.h"
#include "core/unique_fd.h"
#include "process/child_setup.h"
#include "process/detached_start.h"
#include "testing_seam.h"

#include <windows.h>

#include <quor/debug.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

QUOR_DEFAULT_DEBUG_CHANNEL(console);

namespace host {

namespace {

constexpr int report_wait_ms = 5000;
constexpr int helper_pidfd_fd = 3, helper_report_fd = 4;

std::string helper_override;

const char *state_word(int show)
{
    switch (show_from_sw(show)) {
    case window_show::minimized:
        return "minimized";
    case window_show::maximized:
        return "maximized";
    case window_show::normal:
        break;
    }
    return nullptr;
}

/* Beside the running program (the build tree), else in the installed prefix's libexec. */
std::string find_helper()
{
    return helper_override.empty() ? libexec_entry("quor-window-state", false) : helper_override;
}

/* The descriptors the helper keeps, above the low numbers that its step fills. */
struct helper_descriptors {
    int pidfd;
    int report;
};

/* The helper's own step: a session of its own, /dev/null for its standard handles, the
 * program's pidfd and the report pipe at their numbers and no other descriptor, every
 * signal at its default. */
CHILD_SIDE void helper_setup(void *arg, child_report *report)
{
    const auto *d = static_cast<const helper_descriptors *>(arg);
    detach_standard_handles(report);
    if ((d->pidfd >= 0 && syscall(SYS_dup3, d->pidfd, helper_pidfd_fd, 0) == -1) ||
        (d->report >= 0 && syscall(SYS_dup3, d->report, helper_report_fd, 0) == -1))
        child_fail(report, stage_setup, errno);
    close_descriptors_from(helper_report_fd + 1, nullptr, 0);
    set_dispositions(0);
}

/* Starts the helper detached; its pidfd (and pid in *pid_out), or -1 with errno set. */
int start_helper(const std::vector<std::string> &args, int pidfd, int report, pid_t *pid_out)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    /* Out of the way of 0 to 4, which the helper's step fills. */
    unique_fd high_pidfd(pidfd >= 0 ? fcntl(pidfd, F_DUPFD_CLOEXEC, 10) : -1);
    unique_fd high_report(report >= 0 ? fcntl(report, F_DUPFD_CLOEXEC, 10) : -1);
    if ((pidfd >= 0 && high_pidfd.get() < 0) || (report >= 0 && high_report.get() < 0))
        return -1;
    helper_descriptors d = {high_pidfd.get(), high_report.get()};
    child_report failure;
    return start_detached(argv.data(), helper_setup, &d, pid_out, &failure);
}

/* The helper's first line, when the console channel traces: why there is nothing to do. */
void trace_report(int fd, pid_t helper, const char *what)
{
    std::string line;
    struct pollfd pfd = {fd, POLLIN, 0};
    for (;;) {
        int r = poll(&pfd, 1, report_wait_ms);
        if (r == -1 && errno == EINTR)
            continue;
        char buf[128];
        ssize_t n = r == 1 ? read(fd, buf, sizeof buf) : 0;
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(buf, size_t(n));
        if (line.find('\n') != std::string::npos)
            break;
    }
    line = line.substr(0, line.find('\n'));
    if (line == "watching")
        TRACE("the window helper (pid %d) watches for %s\n", static_cast<int>(helper), what);
    else
        TRACE("%s: the show state is a request that cannot be honoured\n",
              line.empty() ? "the window helper said nothing" : line.c_str());
}

/* Starts the helper for args; its pidfd, or -1. */
int run_helper(std::vector<std::string> args, int pidfd, const char *what)
{
    std::string helper = find_helper();
    if (helper.empty()) {
        WARN("the window helper quor-window-state is not installed, the show state is not applied\n");
        return -1;
    }
    args.insert(args.begin(), helper);
    if (pidfd >= 0)
        args.push_back("--end-with=" + std::to_string(helper_pidfd_fd));
    bool tracing = __QUOR_IS_DEBUG_ON(TRACE, __quor_dbch___default);
    int report[2] = {-1, -1};
    if (tracing && pipe2(report, O_CLOEXEC) == 0)
        args.push_back("--report=" + std::to_string(helper_report_fd));
    if (tracing) {
        std::string line;
        for (const std::string &a : args)
            line += (line.empty() ? "" : " ") + a;
        TRACE("%s\n", line.c_str());
    }
    pid_t helper_pid = -1;
    int helper_pidfd = start_helper(args, pidfd, report[1], &helper_pid);
    if (helper_pidfd < 0)
        WARN("cannot start the window helper: %s\n", strerror(errno));
    if (report[1] >= 0)
        close(report[1]);
    if (report[0] >= 0) {
        if (helper_pidfd >= 0)
            trace_report(report[0], helper_pid, what);
        close(report[0]);
    }
    return helper_pidfd;
}

/* Only X has windows that the helper can reach. */
bool have_x_display(int show)
{
    if (!unix_getenv("DISPLAY").value_or("").empty())
        return true;
    HOST_TRACE("no X display (Wayland alone): show state %d is a request that cannot be honoured\n",
               show);
    return false;
}

} // namespace

window_show show_from_sw(int show)
{
    switch (show) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        return window_show::minimized;
    case SW_SHOWMAXIMIZED:
        return window_show::maximized;
    default:
        return window_show::normal;
    }
}

void set_window_helper_program(const std::string &path) { helper_override = path; }

/* Called once the program runs, so nothing may escape from here: a state that cannot be
 * asked for (even for want of memory) must not turn a started program into a failed
 * start. */
void request_program_window_state(pid_t pid, int pidfd, int show) noexcept
{
    const char *state = state_word(show);
    if (!state || pid <= 0 || !have_x_display(show))
        return;
    unique_fd own;
    if (pidfd < 0) {
        own.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        pidfd = own.get();
    }
    try {
        unique_fd helper(run_helper({state, "pid", std::to_string(pid)}, pidfd,
                                    "the program's window"));
    } catch (...) {
        HOST_TRACE("no memory to ask for the window's state\n");
    }
}

int request_titled_window_state(const std::string &title, int show)
{
    const char *state = state_word(show);
    if (!state || !have_x_display(show))
        return -1;
    return run_helper({state, "title", title}, -1, "the console's window");
}

} // namespace host
