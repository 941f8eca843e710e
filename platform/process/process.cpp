/*
 * Processes: WaitForSingleObject, GetExitCodeProcess, SetConsoleCtrlHandler,
 * host::process_handle_for_pid for the shell, and the steps of a start (start_steps.h).
 *
 * A start (CreateProcessW and the shell's start, launch/create_process.cpp) reads
 * top-down in steps they share: the program and its arguments, the working folder, the
 * attributes, the console, the child start itself (child_start.cpp: how the child is made
 * and how its failures come back with their Windows codes), the handles.
 *
 * Where Windows behaviour cannot carry over:
 *  - the child gets the Unix environment elvet received (environ), unless the caller
 *    passes an environment block;
 *  - bInheritHandles FALSE passes descriptors 0, 1 and 2 only; TRUE passes every
 *    descriptor that is not close-on-exec;
 *  - priority classes become nice values; a class the caller may not raise to leaves the
 *    child at the caller's own value (Windows gives "high" for "realtime" likewise), and
 *    a warn line says so;
 *  - CREATE_NEW_CONSOLE gives the child a console of its own (terminal/new_console.h): a
 *    terminal window on a desktop, else a new session that keeps the standard handles
 *    but no longer gets the terminal's CTRL+C or hang-up; a graphical program gets that
 *    session on a desktop too, and no window of ours;
 *  - title and show state apply to that window only; STARTF_USESTDHANDLES gives the
 *    child's descriptors 0 to 2 from the handles' descriptors, with or without a window;
 *  - lpApplicationName null takes the first word of the command line as the program
 *    name, relative to the current directory; there is no search (callers search);
 *  - a working folder whose name is over the system's limit is ERROR_FILENAME_EXCED_RANGE,
 *    one that is missing or not a folder ERROR_DIRECTORY;
 *  - a script whose interpreter is missing is ERROR_FILE_NOT_FOUND, as exec has it, and a
 *    warn line names the interpreter;
 *  - a process handle is the pid plus a pidfd; the exit code of a child killed by a
 *    signal is 128 + the signal number.
 */
#include "core/errors.h"
#include "core/guard.h"
#include "core/handles.h"
#include "files/names.h"
#include "process/child_setup.h"
#include "process/child_start.h"
#include "process/cmdline.h"
#include "process/process.h"
#include "process/process_object.h"
#include "process/start_steps.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(process);

namespace host {

/* ---- Attribute lists (attrlist.cpp) ---- */
bool attribute_machine(LPPROC_THREAD_ATTRIBUTE_LIST list, WORD *machine, bool *present);

namespace {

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

/* Sleeps until the process may have changed, or timeout_ms (-1: no limit) has passed;
 * the code when waiting itself fails. */
DWORD wait_a_while(process_object *p, int timeout)
{
    if (p->pidfd >= 0) {
        std::shared_ptr<watchdog_link> link;
        {
            std::lock_guard<std::mutex> guard(p->lock);
            link = p->watchdog;
        }
        struct pollfd pfd[2] = {{p->pidfd, POLLIN, 0}, {link ? watchdog_socket(*link) : -1, POLLIN, 0}};
        if (poll(pfd, 2, timeout) == -1 && errno != EINTR) {
            int err = errno;
            ERR("poll: %s\n", strerror(err));
            return error_from_errno(err);
        }
        if (link && pfd[1].revents && watchdog_settled(*link, 0)) {
            std::lock_guard<std::mutex> guard(p->lock);
            if (p->watchdog == link)
                p->watchdog.reset();
        }
        return ERROR_SUCCESS;
    }
    if (timeout == -1) {
        /* Waits without reaping, so the status is collected under the lock. */
        siginfo_t info;
        if (waitid(P_PID, static_cast<id_t>(p->pid), &info, WEXITED | WNOWAIT) == 0 ||
            errno == EINTR)
            return ERROR_SUCCESS;
        if (errno != ECHILD)
            return error_from_errno(errno);
        timeout = 5; /* not our child: all we can do is look again a little later */
    }
    struct timespec ts = {0, (timeout < 5 ? timeout : 5) * 1000000L};
    nanosleep(&ts, nullptr);
    return ERROR_SUCCESS;
}

} // namespace

/* The interpreter a "#!" script names, or empty. */
static std::string script_interpreter(const std::string &program)
{
    int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd == -1)
        return {};
    char line[256];
    ssize_t n;
    do
        n = read(fd, line, sizeof line - 1);
    while (n == -1 && errno == EINTR);
    close(fd);
    if (n < 2 || line[0] != '#' || line[1] != '!')
        return {};
    line[n] = 0;
    char *start = line + 2;
    while (*start == ' ' || *start == '\t')
        ++start;
    return std::string(start, strcspn(start, " \t\r\n"));
}

void tell_missing_interpreter(const std::string &program, DWORD code)
{
    struct stat st;
    if (code != ERROR_FILE_NOT_FOUND || stat(program.c_str(), &st) != 0)
        return;
    std::string interpreter = script_interpreter(program);
    if (!interpreter.empty())
        WARN("%s: its interpreter %s was not found\n", program.c_str(), interpreter.c_str());
}

std::unique_ptr<object> unstarted_process()
{
    auto p = std::make_unique<process_object>(0, -1);
    p->reaped = true; /* nothing to reap until the start fills it in */
    return p;
}

void started_process(object *process, pid_t pid, int pidfd)
{
    auto *p = static_cast<process_object *>(process);
    p->pid = pid;
    p->pidfd = pidfd;
    p->reaped = false;
}

std::unique_ptr<object> new_thread_object()
{
    struct thread_object : object {
        thread_object() : object(thread) {}
    };
    return std::make_unique<thread_object>();
}

/* ---- The steps of a start, shared by CreateProcessW and the shell's start ---- */

/* The program (the application name, else the line's first word) by its Unix name, then
 * the line's other words as its arguments. */
DWORD resolve_program(LPCWSTR app_name, LPCWSTR cmd_line, spawn_request &req)
{
    std::vector<std::u16string> words;
    if (cmd_line)
        words = split_command_line(cmd_line);

    std::u16string app;
    if (app_name) {
        app = app_name;
    } else {
        /* The module is the first word of the line; blanks before it do not count. */
        const WCHAR *start = cmd_line;
        while (*start == u' ' || *start == u'\t')
            ++start;
        std::vector<std::u16string> first = split_command_line(start);
        if (!first.empty())
            app = first[0];
    }
    if (app.empty())
        return ERROR_FILE_NOT_FOUND;
    result<std::string> program = unix_name_of(app);
    if (!program)
        return program.code;
    req.program = std::move(program.value);

    req.argv.push_back(req.program);
    for (size_t i = 1; i < words.size(); ++i)
        req.argv.push_back(utf16_to_utf8(words[i]));
    return ERROR_SUCCESS;
}

/* The working folder must be one: ERROR_DIRECTORY when it is missing or not a folder,
 * ERROR_FILENAME_EXCED_RANGE when its name is over the system's limit. */
DWORD check_directory(const std::string &unix_dir)
{
    if (unix_dir.empty())
        return ERROR_SUCCESS;
    struct stat st;
    if (stat(unix_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ERROR_SUCCESS;
    DWORD code = errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_DIRECTORY;
    HOST_TRACE("bad directory %s -> %u\n", unix_dir.c_str(), code);
    return code;
}

DWORD resolve_directory(LPCWSTR current_dir, spawn_request &req)
{
    if (!current_dir)
        return ERROR_SUCCESS;
    result<std::string> dir = unix_name_of(current_dir);
    if (!dir) {
        DWORD code = dir.code == ERROR_FILENAME_EXCED_RANGE ? ERROR_FILENAME_EXCED_RANGE
                                                            : ERROR_DIRECTORY;
        HOST_TRACE("bad directory %s -> %u\n", debugstr_w(current_dir), code);
        return code;
    }
    req.dir = std::move(dir.value);
    return check_directory(req.dir);
}

/* The extended start-up information: the machine the child runs as. */
DWORD read_attributes(DWORD flags, const STARTUPINFOW *startup_info, spawn_request &req)
{
    if (!(flags & EXTENDED_STARTUPINFO_PRESENT))
        return ERROR_SUCCESS;
    if (startup_info->cb < sizeof(STARTUPINFOEXW))
        return ERROR_INVALID_PARAMETER;
    auto *ex = reinterpret_cast<const STARTUPINFOEXW *>(startup_info);
    WORD machine = 0;
    bool present = false;
    if (ex->lpAttributeList && !attribute_machine(ex->lpAttributeList, &machine, &present))
        return ERROR_INVALID_PARAMETER;
    if (present && !machine_runs(machine, &req.linux32)) {
        WARN("machine %#x cannot run here\n", machine);
        return ERROR_NOT_SUPPORTED;
    }
    return ERROR_SUCCESS;
}

/* Priority, console, handle inheritance and environment from the flags and arguments. */
void read_options(DWORD flags, BOOL inherit_handles, LPVOID environment, spawn_request &req)
{
    if (flags & DEBUG_PROCESS)
        WARN("DEBUG_PROCESS is not supported, starting normally\n");
    req.set_nice = nice_for_flags(flags, &req.nice);
    req.new_session = (flags & CREATE_NEW_CONSOLE) != 0;
    req.inherit_handles = inherit_handles != FALSE;
    if (environment) {
        req.has_env = true;
        if (flags & CREATE_UNICODE_ENVIRONMENT)
            req.env = environment_block(static_cast<const WCHAR *>(environment));
        else
            req.env = environment_block(static_cast<const char *>(environment));
    }
}

/* STARTF_USESTDHANDLES: the child's standard handles are the ones given, whatever its
 * console (a new console's terminal fills the others). A handle that holds no descriptor
 * (null, INVALID_HANDLE_VALUE, a process) leaves that one as it would be. The objects are
 * held until the start is over, so that no close on another thread can take a descriptor
 * away in between. */
void read_std_handles(const STARTUPINFOW &si, spawn_request &req,
                      std::vector<object_ref<object>> &held)
{
    if (!(si.dwFlags & STARTF_USESTDHANDLES))
        return;
    HANDLE given[3] = {si.hStdInput, si.hStdOutput, si.hStdError};
    for (int fd = 0; fd <= 2; ++fd) {
        if (!given[fd] || given[fd] == INVALID_HANDLE_VALUE)
            continue;
        object_ref<object> obj(reference_any(given[fd]));
        if (!obj || obj->descriptor() < 0) {
            HOST_TRACE("standard handle %d (%p) holds no descriptor, left as it is\n", fd, given[fd]);
            continue;
        }
        req.std_fds[fd] = obj->descriptor();
        held.push_back(std::move(obj));
    }
}

process_object::~process_object()
{
    /* No zombie is left behind for a child that has already ended. */
    try_reap(this);
    if (pidfd >= 0)
        close(pidfd);
}

result<HANDLE> process_handle_for_pid(int pid) try
{
    /* Made first: once the pidfd is open, nothing is left that could fail. */
    pending_handle handle(unstarted_process());
    int pidfd = open_pidfd(pid);
    if (pidfd == -1 && errno != ENOSYS)
        return failure{ERROR_INVALID_PARAMETER};
    started_process(handle.get(), pid, pidfd);
    return handle.hand_out();
} catch (const std::bad_alloc &) {
    return failure{ERROR_NOT_ENOUGH_MEMORY}; /* the shell's start has happened: no throw */
}

} // namespace host

using host::process_object;

/* Process handles only: the launcher waits for nothing else. */
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) try
{
    HOST_TRACE("%p %u\n", handle, milliseconds);
    auto p = host::object_of<process_object>(handle, host::object::process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }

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
        if (DWORD err = host::wait_a_while(p.get(), timeout)) {
            SetLastError(err);
            return WAIT_FAILED;
        }
    }
} HOST_GUARD(static_cast<DWORD>(WAIT_FAILED))

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code) try
{
    auto p = host::object_of<process_object>(process, host::object::process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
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
} HOST_GUARD(FALSE)

/* CTRL+C is SIGINT here. Only the "ignore it" form is supported: a handler routine would
 * have to run from a signal handler, where almost nothing is safe. */
BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) try
{
    HOST_TRACE("%p %d\n", reinterpret_cast<void *>(handler), add);
    if (handler) {
        FIXME("handler routines are not supported\n");
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    host::change_disposition(SIGINT, add ? SIG_IGN : SIG_DFL);
    return TRUE;
} HOST_GUARD(FALSE)
