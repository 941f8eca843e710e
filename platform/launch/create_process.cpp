/*
 * CreateProcessW, and host::start_process for the shell: the start that picks a console.
 *
 * Above both the process primitives (process/: the steps of a start and the child start
 * itself) and the window machinery of new consoles (terminal/), which uses those
 * primitives too: with CREATE_NEW_CONSOLE the window is opened first, then the child is
 * started on its terminal, then the console host is given the child's pidfd.
 * What the start decides where Windows behaviour cannot carry over is written at the
 * top of process/process.cpp.
 */
#include "core/guard.h"
#include "core/handles.h"
#include "desktop/window_state.h"
#include "launch/launch.h"
#include "process/child_start.h"
#include "process/start_steps.h"
#include "terminal/new_console.h"

#include <quor/debug.h>

QUOR_DEFAULT_DEBUG_CHANNEL(process);

namespace host {

namespace {

/* A new console when one is asked for, the start on it, and the process handle; or the
 * code of why not. The handle is made first: once the child runs, nothing that could
 * fail is left, so a failure is never reported for a child that runs. */
result<HANDLE> start_request(spawn_request &req, const WCHAR *title, int show, pid_t *pid_out)
{
    pending_handle handle(unstarted_process());
    new_console console;
    if (req.new_session) {
        if (DWORD refused = open_new_console(req.program, title, show, console))
            return failure{refused};
        req.tty = console.tty;
        req.term = console.term;
    }
    int pidfd = -1;
    result<pid_t> started = spawn(req, &pidfd);
    if (!started) {
        tell_missing_interpreter(req.program, started.code);
        return failure{started.code};
    }
    pid_t pid = started.value;
    attach_new_console(console, pidfd);
    started_process(handle.get(), pid, pidfd);
    if (console.graphical)
        request_program_window_state(pid, pidfd, show);
    *pid_out = pid;
    return handle.hand_out();
}

} // namespace

result<HANDLE> start_process(const std::string &unix_program,
                             const std::vector<std::string> &argv, const std::string &unix_dir,
                             DWORD flags, int show)
{
    HOST_TRACE("%s dir %s\n", unix_program.c_str(), unix_dir.c_str());
    spawn_request req;
    req.program = unix_program;
    req.argv = argv;
    if (req.argv.empty())
        req.argv.push_back(unix_program);
    req.dir = unix_dir;
    req.new_session = (flags & CREATE_NEW_CONSOLE) != 0;
    if (DWORD bad = check_directory(req.dir))
        return failure{bad};
    pid_t pid;
    return start_request(req, nullptr, show, &pid);
}

} // namespace host

BOOL WINAPI CreateProcessW(LPCWSTR app_name, LPWSTR cmd_line, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL inherit_handles, DWORD flags,
                           LPVOID environment, LPCWSTR current_dir, LPSTARTUPINFOW startup_info,
                           LPPROCESS_INFORMATION process_info) try
{
    HOST_TRACE("app %s cmdline %s inherit %d flags %#x env %p dir %s\n", debugstr_w(app_name),
               debugstr_w(cmd_line), inherit_handles, flags, environment,
               debugstr_w(current_dir));
    if (!startup_info || !process_info || (!app_name && !cmd_line)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    host::spawn_request req;
    DWORD refused = host::resolve_program(app_name, cmd_line, req);
    if (!refused)
        refused = host::resolve_directory(current_dir, req);
    if (!refused)
        refused = host::read_attributes(flags, startup_info, req);
    if (refused) {
        SetLastError(refused);
        return FALSE;
    }
    host::read_options(flags, inherit_handles, environment, req);
    std::vector<host::object_ref<host::object>> std_handles;
    host::read_std_handles(*startup_info, req, std_handles);

    int show = (startup_info->dwFlags & STARTF_USESHOWWINDOW) ? startup_info->wShowWindow : -1;
    pid_t pid = -1;
    /* Made before the child is: no failure after it runs. */
    host::pending_handle thread(host::new_thread_object());
    host::result<HANDLE> process = host::start_request(req, startup_info->lpTitle, show, &pid);
    if (!process) {
        SetLastError(process.code);
        return FALSE;
    }
    process_info->hProcess = process.value;
    process_info->hThread = thread.hand_out();
    process_info->dwProcessId = static_cast<DWORD>(pid);
    process_info->dwThreadId = static_cast<DWORD>(pid);
    HOST_TRACE("started pid %d\n", pid);
    return TRUE;
} HOST_GUARD(FALSE)
