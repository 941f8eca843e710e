/*
 * The child start behind CreateProcessW and the shell's start (child_start.h).
 *
 * A start is what posix_spawn does on Linux, through the layer's one child start
 * (child_clone.h): clone with CLONE_VM | CLONE_VFORK on a stack of its own, so the
 * caller's memory is never copied and the caller resumes only once the child has exec'd
 * or failed. The child writes the stage that failed and its errno into a report in the
 * memory the two share, then leaves; a report left empty means exec succeeded. Every
 * start failure is thus known synchronously, with its Windows code, instead of as a child
 * that exits 127 a moment later. The pidfd comes with the clone (CLONE_PIDFD), so it names
 * this child from its first moment. What is this file's own is the setup step below.
 *
 * The child runs in the caller's memory while the caller's other threads run on: it may
 * take no lock and allocate nothing. It only makes system calls, straight to the kernel,
 * on data the caller prepared (argument and environment vectors, the plan below).
 * Every signal is blocked around the clone, so no handler of the caller can run in the
 * child on the caller's memory; the child sets every disposition before it unblocks.
 *
 * Signal dispositions: a child starts with those this process inherited when it started,
 * not with what the caller changed since: the ignored CTRL+C of a waiting launcher, its
 * ignored SIGPIPE, a reset SIGCHLD. So a program started under nohup still ignores
 * SIGHUP. Only the signals that may differ are reset (signals.cpp). A new console's child
 * gets SIGINT and SIGQUIT at their defaults: that console's CTRL+C is its own, whatever
 * the caller inherited.
 *
 * A priority the caller may not set leaves the child at the caller's own; the child
 * notes the refusal in the plan it shares with the caller, and the caller warns.
 */
#include "core/errors.h"
#include "core/guard.h"
#include "process/binarytype.h"
#include "process/child_clone.h"
#include "process/child_setup.h"
#include "process/child_start.h"

#include <windows.h>

#include <quor/debug.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

QUOR_DEFAULT_DEBUG_CHANNEL(process);

namespace host {
namespace {

/* What the child does between clone and exec, fully prepared by the caller. */
struct child_plan {
    const char *program;
    char *const *argv;
    char *const *envp;
    const char *dir; /* null: stay where the caller is */
    bool close_fds;  /* bInheritHandles FALSE */
    bool use_close_range;
    bool set_nice;
    int nice;
    bool new_session;
    int tty; /* a new console's terminal, or -1 */
    int std_fds[3]; /* given standard handles, or -1 */
    bool linux32;
    uint64_t reset;   /* the signals whose disposition may differ from the start's */
    uint64_t ignored; /* which of them to ignore; the rest get their default */
    int nice_err;     /* written by the child: setpriority's errno, when it refused */
};

/* ---- Child side: system calls on prepared data only ---- */

CHILD_SIDE void child_console(const child_plan &p, child_report *report)
{
    if (syscall(SYS_ioctl, p.tty, TIOCSCTTY, 0) == -1)
        child_fail(report, stage_setup, errno);
    for (int fd = 0; fd <= 2; ++fd)
        if (p.tty != fd && syscall(SYS_dup3, p.tty, fd, 0) == -1)
            child_fail(report, stage_setup, errno);
}

CHILD_SIDE void child_personality(child_report *report)
{
    long cur = syscall(SYS_personality, 0xffffffffUL);
    if (cur == -1 ||
        syscall(SYS_personality, static_cast<unsigned long>((cur & ~PER_MASK) | PER_LINUX32)) == -1)
        child_fail(report, stage_setup, errno);
}

/* The direct start's own step: everything between the clone and the exec. */
CHILD_SIDE void direct_setup(void *arg, child_report *report)
{
    child_plan &p = *static_cast<child_plan *>(arg);

    restore_dispositions(p.reset, p.ignored);
    if (p.new_session && syscall(SYS_setsid) == -1)
        child_fail(report, stage_setup, errno);
    /* The given standard handles are taken aside first: they may be among the descriptors
     * 0 to 2 that the console's terminal replaces. */
    int given[3] = {-1, -1, -1};
    for (int fd = 0; fd <= 2; ++fd)
        if (p.std_fds[fd] >= 0 &&
            (given[fd] = static_cast<int>(syscall(SYS_fcntl, p.std_fds[fd], F_DUPFD_CLOEXEC, 3))) == -1)
            child_fail(report, stage_setup, errno);
    if (p.tty >= 0)
        child_console(p, report);
    for (int fd = 0; fd <= 2; ++fd)
        if (given[fd] >= 0 && syscall(SYS_dup3, given[fd], fd, 0) == -1)
            child_fail(report, stage_setup, errno);
    if (p.linux32)
        child_personality(report);
    /* A refusal leaves the caller's value, which is what the priority rules ask for. */
    if (p.set_nice && syscall(SYS_setpriority, PRIO_PROCESS, 0, p.nice) == -1)
        p.nice_err = errno;
    if (p.dir && syscall(SYS_chdir, p.dir) == -1)
        child_fail(report, stage_chdir, errno);
    if (p.close_fds)
        close_descriptors_from(3, nullptr, 0, p.use_close_range);
}

/* ---- Caller side ---- */

DWORD start_error(const child_report &f, const std::string &program)
{
    switch (f.stage) {
    case stage_setup:
        /* A personality or terminal the kernel refuses is a request it cannot honour; the
         * rest (a full descriptor table while the handles are moved) keep their meaning. */
        if (f.err == EINVAL || f.err == ENOSYS)
            return ERROR_NOT_SUPPORTED;
        return error_from_create_errno(f.err);
    case stage_chdir:
        if (f.err == EACCES || f.err == EPERM)
            return ERROR_ACCESS_DENIED;
        return f.err == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_DIRECTORY;
    default:
        break;
    }
    switch (f.err) {
    case ENOENT:
        return parent_dir_exists(program) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    default:
        return error_from_create_errno(f.err);
    }
}

/* The argument and environment vectors exec takes, pointing into the request (or into
 * the environment copy kept here). */
struct exec_image {
    std::vector<char *> argv;
    std::vector<std::string> env_strings;
    std::vector<char *> env;
    char *const *envp = nullptr;
};

/* The child's environment: the block given, or the caller's, with a new console's TERM. */
std::vector<std::string> console_environment(const spawn_request &req)
{
    std::vector<std::string> env = req.env;
    if (!req.has_env)
        for (char **e = environ; e && *e; ++e)
            env.emplace_back(*e);
    for (auto it = env.begin(); it != env.end();)
        it = it->compare(0, 5, "TERM=") == 0 ? env.erase(it) : it + 1;
    env.push_back("TERM=" + req.term);
    return env;
}

void prepare_image(const spawn_request &req, exec_image &img)
{
    img.argv.reserve(req.argv.size() + 1);
    for (const std::string &a : req.argv)
        img.argv.push_back(const_cast<char *>(a.c_str()));
    img.argv.push_back(nullptr);

    if (!req.has_env && req.term.empty()) {
        img.envp = environ;
        return;
    }
    if (!req.term.empty())
        img.env_strings = console_environment(req);
    const std::vector<std::string> &source = req.term.empty() ? req.env : img.env_strings;
    img.env.reserve(source.size() + 1);
    for (const std::string &e : source)
        img.env.push_back(const_cast<char *>(e.c_str()));
    img.env.push_back(nullptr);
    img.envp = img.env.data();
}

child_plan prepare_plan(const spawn_request &req, const exec_image &img)
{
    child_plan plan;
    plan.program = req.program.c_str();
    plan.argv = img.argv.data();
    plan.envp = img.envp;
    plan.dir = req.dir.empty() ? nullptr : req.dir.c_str();
    plan.close_fds = !req.inherit_handles;
    plan.use_close_range = close_range_works();
    plan.set_nice = req.set_nice;
    plan.nice = req.nice;
    plan.new_session = req.new_session || req.tty >= 0;
    plan.tty = req.tty;
    for (int fd = 0; fd <= 2; ++fd)
        plan.std_fds[fd] = req.std_fds[fd];
    plan.linux32 = req.linux32;
    plan.reset = dispositions_to_reset();
    plan.ignored = inherited_ignored_signals();
    plan.nice_err = 0;
    /* A new console's CTRL+C is its own, whatever the caller inherited. */
    if (plan.new_session)
        plan.ignored &= ~(signal_bit(SIGINT) | signal_bit(SIGQUIT));
    return plan;
}

} // namespace

uint64_t block_all_signals()
{
    /* Straight to the kernel: pthread_sigmask keeps the C library's own signals open, and a
     * handler that ran in the child would run on the caller's memory and thread data. */
    uint64_t all = ~uint64_t(0), old = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &old, sizeof all);
    return old;
}

void set_signal_mask(uint64_t mask)
{
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof mask);
}

namespace {

CHILD_SIDE bool kept(int fd, const int *keep, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (keep[i] == fd)
            return true;
    return false;
}

CHILD_SIDE int parse_fd(const char *name)
{
    int fd = 0;
    if (!*name)
        return -1;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9' || fd > (INT32_MAX - 9) / 10)
            return -1;
        fd = fd * 10 + (*name - '0');
    }
    return fd;
}

struct linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

/* One pass over /proc/self/fd: closes what it lists (from first up, not kept); TRUE
 * when it closed anything, so the caller looks again until a pass finds nothing. */
CHILD_SIDE bool close_listed(int dirfd, int first, const int *keep, size_t count)
{
    alignas(8) char buf[2048];
    bool closed = false;
    syscall(SYS_lseek, dirfd, 0, SEEK_SET);
    for (;;) {
        long n = raw_call(SYS_getdents64, dirfd, reinterpret_cast<long>(buf), sizeof buf);
        if (n == -EINTR)
            continue;
        if (n <= 0)
            return closed;
        for (long off = 0; off < n;) {
            auto *d = reinterpret_cast<linux_dirent64 *>(buf + off);
            off += d->d_reclen;
            int fd = parse_fd(d->d_name);
            if (fd >= first && fd != dirfd && !kept(fd, keep, count)) {
                syscall(SYS_close, fd);
                closed = true;
            }
        }
    }
}

} // namespace

CHILD_SIDE void close_descriptors_from(int first, const int *keep, size_t count,
                                       bool use_close_range)
{
    if (use_close_range) {
        /* The gaps between the kept ones, which come sorted. */
        unsigned from = static_cast<unsigned>(first);
        bool ok = true;
        for (size_t i = 0; i < count && ok; ++i) {
            unsigned k = static_cast<unsigned>(keep[i]);
            if (keep[i] < first || k < from)
                continue;
            if (k > from)
                ok = syscall(SYS_close_range, from, k - 1, 0) == 0;
            from = k + 1;
        }
        if (ok && syscall(SYS_close_range, from, ~0U, 0) == 0)
            return;
    }
    int dirfd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirfd >= 0) {
        while (close_listed(dirfd, first, keep, count)) {
        }
        syscall(SYS_close, dirfd);
        return;
    }
    /* No /proc: every number the descriptor limit allows. */
    struct {
        uint64_t cur, max;
    } lim = {1024, 1024};
    syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &lim);
    const uint64_t most = 1u << 20;
    uint64_t last = lim.cur > most ? most : lim.cur;
    for (uint64_t fd = static_cast<uint64_t>(first); fd < last; ++fd)
        if (!kept(static_cast<int>(fd), keep, count))
            syscall(SYS_close, static_cast<int>(fd));
}

bool close_range_works()
{
    /* A range in which nothing is open: succeeds where the call exists. */
    static const bool works = syscall(SYS_close_range, ~0U - 1, ~0U, 0) == 0;
    return works;
}

int open_pidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

DWORD error_from_create_errno(int err)
{
    switch (err) {
    case EAGAIN:
        return ERROR_NOT_ENOUGH_QUOTA;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return error_from_errno(err);
    }
}

result<pid_t> spawn(const spawn_request &req, int *pidfd_out)
{
    exec_image img;
    prepare_image(req, img);
    child_plan plan = prepare_plan(req, img);

    child_clone c;
    c.program = plan.program;
    c.argv = plan.argv;
    c.envp = plan.envp;
    c.setup = direct_setup;
    c.setup_arg = &plan;
    c.take_pidfd = true;
    child_report report;
    pid_t pid;
    int pidfd;
    if (DWORD err = start_child(c, &report, &pid, &pidfd)) {
        HOST_TRACE("clone: %s\n", strerror(report.err));
        return failure{err};
    }
    if (report.stage != stage_none) {
        DWORD code = start_error(report, req.program);
        HOST_TRACE("%s failed (stage %d): %s -> %u\n", req.program.c_str(), report.stage,
                   strerror(report.err), code);
        return failure{code};
    }
    if (plan.nice_err)
        WARN("%s may not have priority %d (%s): it keeps the caller's\n", req.program.c_str(),
             req.nice, strerror(plan.nice_err));
    *pidfd_out = pidfd;
    return pid;
}

} // namespace host
