/*
 * Processes: CreateProcessW, WaitForSingleObject, GetExitCodeProcess,
 * SetConsoleCtrlHandler, and host::start_process / host::process_handle_for_pid for the
 * shell.
 *
 * A start is fork and exec with a close-on-exec error pipe: the child writes the errno
 * of the step that failed and leaves with _exit(127); the parent reads the pipe to its
 * end, so EOF with nothing read means exec succeeded. Every start failure is thus
 * reported synchronously with its Windows code, as CreateProcessW does, instead of as a
 * child that exits 127 a moment later.
 *
 * Where Windows behaviour cannot carry over:
 *  - the child gets the Unix environment elvet received (environ), unless the caller
 *    passes an environment block;
 *  - bInheritHandles FALSE passes descriptors 0, 1 and 2 only; TRUE passes every
 *    descriptor that is not close-on-exec;
 *  - priority classes become nice values; a class the caller may not raise to leaves the
 *    child at the caller's own value (Windows gives "high" for "realtime" likewise);
 *  - CREATE_NEW_CONSOLE gives the child a console of its own (console/new_console.h): a
 *    terminal window on a desktop, else a new session that keeps the standard handles
 *    but no longer gets the terminal's CTRL+C or hang-up;
 *  - title and show state apply to that window only;
 *  - lpApplicationName null takes the first word of the command line as the program
 *    name, relative to the current directory; there is no search (callers search);
 *  - a process handle is the pid plus a pidfd; the exit code of a child killed by a
 *    signal is 128 + the signal number.
 */
#include "process/process_object.h"

#include "console/new_console.h"

#include <quor/debug.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/personality.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

QUOR_DEFAULT_DEBUG_CHANNEL(process);

namespace host {

/* ---- Attribute lists (attrlist.cpp) ---- */
bool attribute_machine(LPPROC_THREAD_ATTRIBUTE_LIST list, WORD *machine, bool *present);

namespace {

struct thread_object : object {
    thread_object() : object(thread) {}
};

/* What the child does between fork and exec, fully prepared by the parent. */
struct child_plan {
    const char *program;
    char *const *argv;
    char *const *envp;
    const char *dir;        /* null: stay where the parent is */
    bool close_fds;         /* bInheritHandles FALSE */
    const int *fd_list;     /* descriptors to close when close_range is missing */
    size_t fd_count;
    bool set_nice;
    int nice;
    bool new_session;
    int tty;                /* a new console's terminal, or -1 */
    bool linux32;
    uint64_t ignored; /* signals the parent ignores (bit s-1 for signal s) */
};

enum child_stage : int { stage_setup = 1, stage_chdir = 2, stage_exec = 3 };

struct child_failure {
    int stage;
    int err;
};

/* Through syscall: this glibc's <sys/pidfd.h> lacks C linkage for C++. */
int open_pidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

/* The signals this process ignores, from the kernel's own account of them: one read
 * instead of a sigaction call per signal in the child. An ignored signal is the only
 * disposition that survives exec (handlers fall back to the default by themselves).
 * When the account cannot be read, every signal is taken as ignored and reset. */
uint64_t ignored_signals()
{
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ~uint64_t(0);
    char buf[4096];
    ssize_t n;
    do
        n = read(fd, buf, sizeof buf - 1);
    while (n == -1 && errno == EINTR);
    close(fd);
    if (n <= 0)
        return ~uint64_t(0);
    buf[n] = 0;
    const char *line = strstr(buf, "\nSigIgn:");
    if (!line)
        return ~uint64_t(0);
    return strtoull(line + 9, nullptr, 16);
}

bool close_range_works()
{
    /* A range in which nothing is open: succeeds where the call exists. */
    static const bool works = syscall(SYS_close_range, ~0U - 1, ~0U, 0) == 0;
    return works;
}

/* Open descriptors from 3 up, read before fork: only needed where close_range is
 * missing, since the child may not allocate or read directories safely. */
std::vector<int> open_descriptors()
{
    std::vector<int> fds;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return fds;
    while (dirent *e = readdir(d)) {
        char *end;
        long fd = strtol(e->d_name, &end, 10);
        if (*end == 0 && end != e->d_name && fd >= 3)
            fds.push_back(static_cast<int>(fd));
    }
    closedir(d);
    return fds;
}

[[noreturn]] void child_fail(int errfd, int stage)
{
    child_failure f = {stage, errno};
    ssize_t r;
    do
        r = write(errfd, &f, sizeof f);
    while (r == -1 && errno == EINTR);
    _exit(127);
}

/* The child's side: async-signal-safe calls only (the parent may have other threads
 * whose locks were copied in any state). */
[[noreturn]] void child_main(const child_plan &p, int errfd)
{
    /* A fresh program expects default dispositions: an inherited "ignore" (CTRL+C is
     * ignored by a waiting launcher, SIGPIPE by many callers) would silently change it. */
    /* Straight to the kernel: the C library refuses the signals it reserves for its
     * threads, yet an "ignore" of those inherited from our caller would pass on too. The
     * kernel's record is handler, flags, (restorer,) mask: all zero is SIG_DFL. */
    unsigned long dfl[4] = {0, 0, 0, 0};
    for (int s = 1; s <= 64; ++s)
        if (s != SIGKILL && s != SIGSTOP && (p.ignored >> (s - 1) & 1))
            syscall(SYS_rt_sigaction, s, dfl, nullptr, sizeof(uint64_t));

    if (p.new_session && setsid() == -1)
        child_fail(errfd, stage_setup);

    /* A new console's terminal: the session's controlling terminal and the standard
     * handles. Its CTRL+C is its own, whatever the caller ignored. */
    if (p.tty >= 0) {
        if (ioctl(p.tty, TIOCSCTTY, 0) == -1)
            child_fail(errfd, stage_setup);
        for (int fd = 0; fd <= 2; ++fd)
            if (dup2(p.tty, fd) == -1)
                child_fail(errfd, stage_setup);
        syscall(SYS_rt_sigaction, SIGINT, dfl, nullptr, sizeof(uint64_t));
        syscall(SYS_rt_sigaction, SIGQUIT, dfl, nullptr, sizeof(uint64_t));
    }

    if (p.linux32) {
        int cur = personality(0xffffffff);
        if (cur == -1 || personality((cur & ~PER_MASK) | PER_LINUX32) == -1)
            child_fail(errfd, stage_setup);
    }

    /* Failure leaves the caller's value, which is what the priority rules ask for. */
    if (p.set_nice)
        (void)setpriority(PRIO_PROCESS, 0, p.nice);

    if (p.dir && chdir(p.dir) == -1)
        child_fail(errfd, stage_chdir);

    if (p.close_fds) {
        if (close_range_works()) {
            if (errfd > 3)
                syscall(SYS_close_range, 3U, static_cast<unsigned>(errfd - 1), 0);
            if (errfd >= 3)
                syscall(SYS_close_range, static_cast<unsigned>(errfd + 1), ~0U, 0);
            else
                syscall(SYS_close_range, 3U, ~0U, 0);
        } else {
            for (size_t i = 0; i < p.fd_count; ++i)
                if (p.fd_list[i] != errfd)
                    close(p.fd_list[i]);
        }
    }

    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    execve(p.program, p.argv, p.envp);
    child_fail(errfd, stage_exec);
}

bool parent_dir_exists(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return true;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD start_error(const child_failure &f, const std::string &program)
{
    switch (f.stage) {
    case stage_setup:
        return ERROR_NOT_SUPPORTED;
    case stage_chdir:
        return (f.err == EACCES || f.err == EPERM) ? ERROR_ACCESS_DENIED : ERROR_DIRECTORY;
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
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case E2BIG:
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return error_from_errno(f.err);
    }
}

struct spawn_request {
    std::string program;
    std::vector<std::string> argv;
    std::string dir;              /* empty: the caller's */
    std::vector<std::string> env; /* used when has_env */
    bool has_env = false;
    bool inherit_handles = false;
    bool set_nice = false;
    int nice = 0;
    bool new_session = false;
    int tty = -1;     /* a new console's terminal (close-on-exec), or -1 */
    std::string term; /* its TERM, replacing the environment's; empty: unchanged */
    bool linux32 = false;
};

/* The child's environment: the block given, or the caller's, with a new console's TERM. */
std::vector<std::string> child_environment(const spawn_request &req)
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

/* Starts the request; the pid and a pidfd, or -1 with the last error set. */
pid_t spawn(const spawn_request &req, int *pidfd_out)
{
    std::vector<char *> argv;
    argv.reserve(req.argv.size() + 1);
    for (const std::string &a : req.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    const bool own_env = req.has_env || !req.term.empty();
    std::vector<std::string> env_strings;
    if (!req.term.empty())
        env_strings = child_environment(req);
    const std::vector<std::string> &env_source = req.term.empty() ? req.env : env_strings;
    std::vector<char *> env;
    if (own_env) {
        env.reserve(env_source.size() + 1);
        for (const std::string &e : env_source)
            env.push_back(const_cast<char *>(e.c_str()));
        env.push_back(nullptr);
    }

    std::vector<int> fds;
    if (!req.inherit_handles && !close_range_works())
        fds = open_descriptors();

    child_plan plan;
    plan.program = req.program.c_str();
    plan.argv = argv.data();
    plan.envp = own_env ? env.data() : environ;
    plan.dir = req.dir.empty() ? nullptr : req.dir.c_str();
    plan.close_fds = !req.inherit_handles;
    plan.fd_list = fds.data();
    plan.fd_count = fds.size();
    plan.set_nice = req.set_nice;
    plan.nice = req.nice;
    plan.new_session = req.new_session || req.tty >= 0;
    plan.tty = req.tty;
    plan.linux32 = req.linux32;
    plan.ignored = ignored_signals();

    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) == -1) {
        ERR("pipe2: %s\n", strerror(errno));
        SetLastError(error_from_errno(errno == EMFILE || errno == ENFILE ? ENOMEM : errno));
        return -1;
    }

    /* With every signal blocked no handler of the parent can run in the child before it
     * has reset the dispositions; the child unblocks right before exec. */
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        child_main(plan, pipefd[1]);
    }
    int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(pipefd[1]);

    if (pid == -1) {
        close(pipefd[0]);
        ERR("fork: %s\n", strerror(fork_errno));
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }

    /* Taken before anything can reap the child, so it names this child for good. */
    int pidfd = open_pidfd(pid);

    child_failure failure;
    size_t got = 0;
    while (got < sizeof failure) {
        ssize_t r = read(pipefd[0], reinterpret_cast<char *>(&failure) + got,
                         sizeof failure - got);
        if (r == -1 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    close(pipefd[0]);

    if (got == sizeof failure) {
        int status;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
        if (pidfd >= 0)
            close(pidfd);
        DWORD code = start_error(failure, req.program);
        HOST_TRACE("%s failed (stage %d): %s -> %u\n", req.program.c_str(), failure.stage,
              strerror(failure.err), code);
        SetLastError(code);
        return -1;
    }
    *pidfd_out = pidfd;
    return pid;
}

/* Lowest class wins when several are given, as in Windows. */
bool nice_for_flags(DWORD flags, int *nice)
{
    static const struct {
        DWORD flag;
        int nice;
    } classes[] = {
        {IDLE_PRIORITY_CLASS, 19},         {BELOW_NORMAL_PRIORITY_CLASS, 10},
        {NORMAL_PRIORITY_CLASS, 0},        {ABOVE_NORMAL_PRIORITY_CLASS, -5},
        {HIGH_PRIORITY_CLASS, -10},        {REALTIME_PRIORITY_CLASS, -20},
    };
    for (const auto &c : classes)
        if (flags & c.flag) {
            *nice = c.nice;
            return true;
        }
    return false;
}

bool machine_runs(WORD machine, bool *linux32)
{
    *linux32 = false;
#if defined(__x86_64__)
    if (machine == IMAGE_FILE_MACHINE_AMD64 || machine == IMAGE_FILE_MACHINE_UNKNOWN)
        return true;
    if (machine == IMAGE_FILE_MACHINE_I386) {
        *linux32 = true;
        return true;
    }
    return false;
#elif defined(__aarch64__)
    return machine == IMAGE_FILE_MACHINE_ARM64 || machine == IMAGE_FILE_MACHINE_UNKNOWN;
#elif defined(__i386__)
    return machine == IMAGE_FILE_MACHINE_I386 || machine == IMAGE_FILE_MACHINE_UNKNOWN;
#else
    return machine == IMAGE_FILE_MACHINE_UNKNOWN;
#endif
}

/* An environment block: name=value strings, each terminated, the block by an empty one. */
template <typename Char>
std::vector<std::string> environment_block(const Char *block)
{
    std::vector<std::string> env;
    while (*block) {
        size_t n = 0;
        while (block[n])
            ++n;
        if constexpr (sizeof(Char) == 2)
            env.push_back(utf16_to_utf8(std::u16string_view(block, n)));
        else
            env.emplace_back(block, n);
        block += n + 1;
    }
    return env;
}

DWORD status_to_code(int status)
{
    if (WIFEXITED(status))
        return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<DWORD>(WTERMSIG(status));
    return 1;
}

bool pidfd_exited(int pidfd)
{
    struct pollfd pfd = {pidfd, POLLIN, 0};
    int r;
    do
        r = poll(&pfd, 1, 0);
    while (r == -1 && errno == EINTR);
    return r == 1;
}

/* Reaps the process if it has ended; TRUE once its end is known. */
bool try_reap(process_object *p)
{
    std::lock_guard<std::mutex> guard(p->lock);
    if (p->reaped)
        return true;
    int status;
    pid_t r;
    do
        r = waitpid(p->pid, &status, WNOHANG);
    while (r == -1 && errno == EINTR);
    if (r == p->pid) {
        p->reaped = true;
        p->status = status;
        return true;
    }
    if (r == 0)
        return false;
    /* Not our child (any more): someone else reaped it, or it was never ours. Its end is
     * still visible through the pidfd, its status is not. */
    bool ended = p->pidfd >= 0 ? pidfd_exited(p->pidfd) : (kill(p->pid, 0) == -1 && errno == ESRCH);
    if (ended) {
        p->reaped = true;
        p->status_lost = true;
    }
    return ended;
}

long long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

HANDLE new_process_handle(pid_t pid, int pidfd)
{
    return handle_from(new process_object(pid, pidfd));
}

} // namespace

process_object::~process_object()
{
    /* No zombie is left behind for a child that has already ended. */
    try_reap(this);
    if (pidfd >= 0)
        close(pidfd);
}

object_ref<process_object> process_from(HANDLE h)
{
    return object_from<process_object>(h, object::process);
}

HANDLE start_process(const std::string &unix_program, const std::vector<std::string> &argv,
                     const std::string &unix_dir, DWORD flags, int show)
{
    try {
        HOST_TRACE("%s dir %s\n", unix_program.c_str(), unix_dir.c_str());
        spawn_request req;
        req.program = unix_program;
        req.argv = argv;
        if (req.argv.empty())
            req.argv.push_back(unix_program);
        req.dir = unix_dir;
        req.new_session = (flags & CREATE_NEW_CONSOLE) != 0;
        if (!req.dir.empty()) {
            struct stat st;
            if (stat(req.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                SetLastError(ERROR_DIRECTORY);
                return nullptr;
            }
        }
        new_console console;
        if (req.new_session) {
            if (!open_new_console(req.program, nullptr, show, console))
                return nullptr;
            req.tty = console.tty;
            req.term = console.term;
        }
        int pidfd = -1;
        pid_t pid = spawn(req, &pidfd);
        if (pid == -1)
            return nullptr;
        attach_new_console(console, pidfd);
        return new_process_handle(pid, pidfd);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HANDLE process_handle_for_pid(int pid)
{
    int pidfd = open_pidfd(pid);
    if (pidfd == -1 && errno != ENOSYS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        return new_process_handle(pid, pidfd);
    } catch (const std::bad_alloc &) {
        if (pidfd >= 0)
            close(pidfd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

} // namespace host

using host::process_object;

BOOL CreateProcessW(LPCWSTR app_name, LPWSTR cmd_line, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL inherit_handles, DWORD flags,
                    LPVOID environment, LPCWSTR current_dir, LPSTARTUPINFOW startup_info,
                    LPPROCESS_INFORMATION process_info)
{
    HOST_TRACE("app %s cmdline %s inherit %d flags %#x env %p dir %s\n", debugstr_w(app_name),
          debugstr_w(cmd_line), inherit_handles, flags, environment, debugstr_w(current_dir));

    if (!startup_info || !process_info || (!app_name && !cmd_line)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        host::spawn_request req;
        std::vector<std::u16string> words;
        if (cmd_line)
            words = host::split_command_line(cmd_line);

        std::u16string app;
        if (app_name) {
            app = app_name;
        } else if (cmd_line) {
            /* The module is the first word of the line; blanks before it do not count. */
            const WCHAR *start = cmd_line;
            while (*start == u' ' || *start == u'\t')
                ++start;
            std::vector<std::u16string> first = host::split_command_line(start);
            if (!first.empty())
                app = first[0];
        }
        if (app.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        if (!host::full_unix_name(app, req.program))
            return FALSE;

        req.argv.push_back(req.program);
        for (size_t i = 1; i < words.size(); ++i)
            req.argv.push_back(host::utf16_to_utf8(words[i]));

        if (current_dir) {
            struct stat st;
            if (!host::full_unix_name(current_dir, req.dir) || stat(req.dir.c_str(), &st) != 0 ||
                !S_ISDIR(st.st_mode)) {
                HOST_TRACE("bad directory %s\n", debugstr_w(current_dir));
                SetLastError(ERROR_DIRECTORY);
                return FALSE;
            }
        }

        if (flags & EXTENDED_STARTUPINFO_PRESENT) {
            if (startup_info->cb < sizeof(STARTUPINFOEXW)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            auto *ex = reinterpret_cast<STARTUPINFOEXW *>(startup_info);
            WORD machine = 0;
            bool present = false;
            if (ex->lpAttributeList && !host::attribute_machine(ex->lpAttributeList, &machine, &present)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            if (present && !host::machine_runs(machine, &req.linux32)) {
                WARN("machine %#x cannot run here\n", machine);
                SetLastError(ERROR_NOT_SUPPORTED);
                return FALSE;
            }
        }

        if (flags & DEBUG_PROCESS)
            WARN("DEBUG_PROCESS is not supported, starting normally\n");

        req.set_nice = host::nice_for_flags(flags, &req.nice);
        req.new_session = (flags & CREATE_NEW_CONSOLE) != 0;
        req.inherit_handles = inherit_handles != FALSE;
        if (environment) {
            req.has_env = true;
            if (flags & CREATE_UNICODE_ENVIRONMENT)
                req.env = host::environment_block(static_cast<const WCHAR *>(environment));
            else
                req.env = host::environment_block(static_cast<const char *>(environment));
        }

        host::new_console console;
        if (req.new_session) {
            int show = (startup_info->dwFlags & STARTF_USESHOWWINDOW) ? startup_info->wShowWindow : -1;
            if (!host::open_new_console(req.program, startup_info->lpTitle, show, console))
                return FALSE;
            req.tty = console.tty;
            req.term = console.term;
        }

        int pidfd = -1;
        pid_t pid = host::spawn(req, &pidfd);
        if (pid == -1)
            return FALSE;
        host::attach_new_console(console, pidfd);

        HANDLE process = host::new_process_handle(pid, pidfd);
        HANDLE thread = host::handle_from(new host::thread_object);
        process_info->hProcess = process;
        process_info->hThread = thread;
        process_info->dwProcessId = static_cast<DWORD>(pid);
        process_info->dwThreadId = static_cast<DWORD>(pid);
        HOST_TRACE("started pid %d\n", pid);
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

/* Process handles only: the launcher waits for nothing else. */
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    HOST_TRACE("%p %u\n", handle, milliseconds);
    auto p = host::process_from(handle);
    if (!p)
        return WAIT_FAILED;

    const long long deadline =
        milliseconds == INFINITE ? 0 : host::now_ms() + static_cast<long long>(milliseconds);
    for (;;) {
        if (host::try_reap(p.get()))
            return WAIT_OBJECT_0;
        int timeout = -1;
        if (milliseconds != INFINITE) {
            long long left = deadline - host::now_ms();
            if (left <= 0)
                return WAIT_TIMEOUT;
            timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        if (p->pidfd >= 0) {
            struct pollfd pfd = {p->pidfd, POLLIN, 0};
            if (poll(&pfd, 1, timeout) == -1 && errno != EINTR) {
                ERR("poll: %s\n", strerror(errno));
                SetLastError(host::error_from_errno(errno));
                return WAIT_FAILED;
            }
        } else if (timeout == -1) {
            /* Waits without reaping, so the status is collected under the lock. */
            siginfo_t info;
            if (waitid(P_PID, static_cast<id_t>(p->pid), &info, WEXITED | WNOWAIT) == -1) {
                if (errno == ECHILD) {
                    /* Not our child: all we can do is look again a little later. */
                    struct timespec ts = {0, 5000000};
                    nanosleep(&ts, nullptr);
                } else if (errno != EINTR) {
                    SetLastError(host::error_from_errno(errno));
                    return WAIT_FAILED;
                }
            }
        } else {
            struct timespec ts = {0, (timeout < 5 ? timeout : 5) * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code)
{
    auto p = host::process_from(process);
    if (!p)
        return FALSE;
    if (!exit_code) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!host::try_reap(p.get())) {
        *exit_code = STILL_ACTIVE;
    } else if (p->status_lost) {
        WARN("exit status of pid %d was collected elsewhere\n", p->pid);
        *exit_code = 1;
    } else {
        *exit_code = host::status_to_code(p->status);
    }
    HOST_TRACE("%p -> %u\n", process, *exit_code);
    return TRUE;
}

/* CTRL+C is SIGINT here. Only the "ignore it" form is supported: a handler routine would
 * have to run from a signal handler, where almost nothing is safe. */
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    HOST_TRACE("%p %d\n", reinterpret_cast<void *>(handler), add);
    if (handler) {
        FIXME("handler routines are not supported\n");
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = add ? SIG_IGN : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    return TRUE;
}
