/*
 * New consoles (see new_console.h): on a desktop, a terminal window.
 *
 * The steps of open_new_console: check the program (a start that must fail opens no
 * window); find the terminal; make the meeting point (terminal/handover.cpp); start the
 * terminal with the console host as its command; wait for the host to hand over the
 * window's terminal. attach_new_console then gives the host the child's pidfd, so the
 * window stays while the child lives and closes when it ends.
 *
 * Without a desktop, or with QUORTERMINAL=none, the child's console is a session of its
 * own: it keeps the standard handles and no longer receives the terminal's CTRL+C or
 * hang-up. The same happens, with a warn line, when the window cannot be had (no
 * terminal, no console host, a terminal that dies, a host that never connects): the
 * program is still started and waited for; only the window is missing.
 *
 * A graphical program on a desktop gets no window of ours (desktop/program_kind.h says
 * which programs are graphical): like a program of the graphical subsystem, it has no
 * console, so it gets the session of its own that it would get without a desktop. The
 * question is asked only here, where the answer changes something.
 *
 * The title is STARTUPINFO's, else the application's Unix name, as Windows titles a
 * console with the program's path.
 */
#include "terminal/new_console.h"
#include "terminal/console_host_protocol.h"
#include "terminal/handover.h"
#include "terminal/terminal.h"
#include "core/libexec.h"
#include "desktop/program_kind.h"
#include "desktop/window_state.h"

#include <windows.h>

#include "core/environment.h"
#include "core/guard.h"
#include "process/binarytype.h"
#include "text/text.h"
#include "testing_seam.h"

#include <quor/debug.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(console);

namespace host {

namespace {

/* How long a started terminal's console host has to connect; the test seam may shorten
 * it (0: this default). */
constexpr int default_host_timeout_ms = 10000;
std::atomic<int> host_timeout_override{0};

int host_timeout_ms()
{
    int ms = host_timeout_override.load(std::memory_order_relaxed);
    return ms > 0 ? ms : default_host_timeout_ms;
}

std::string console_host_override;

bool on_desktop()
{
    return !unix_getenv("WAYLAND_DISPLAY").value_or("").empty() ||
           !unix_getenv("DISPLAY").value_or("").empty();
}

/* Beside the running program (the build tree), else in the installed prefix's libexec. */
std::string find_console_host()
{
    if (!console_host_override.empty())
        return console_host_override;
    return libexec_entry("quor-console-host", false);
}

std::string window_title(const std::string &program, const WCHAR *title)
{
    std::string raw = title ? utf16_to_utf8(title) : program;
    std::string clean(std::min(raw.size(), console_host_protocol::title_max) + 1, '\0');
    clean.resize(console_host_protocol::clean_title(raw.c_str(), &clean[0], clean.size()));
    return clean;
}

void end_process(int pidfd)
{
    if (pidfd >= 0) {
        syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
        close(pidfd);
    }
}

/* Everything once the terminal is chosen: the meeting point, the start, the wait. */
void open_window(const terminal_choice &terminal, const std::string &host_program,
                 const std::string &program, const std::string &title, int show,
                 new_console &out)
{
    console_rendezvous meeting;
    if (DWORD failed = meeting.create()) {
        if (failed == ERROR_DIRECTORY)
            WARN("XDG_RUNTIME_DIR %s is a symbolic link, refused; the console is a session of its own\n",
                 unix_getenv("XDG_RUNTIME_DIR").value_or("").c_str());
        else
            ERR("cannot make a meeting point for the console host (error %u)\n", failed);
        return;
    }
    bool show_honoured = true;
    std::vector<std::string> argv =
        terminal_command(terminal, title, program, show_from_sw(show),
                         {host_program, meeting.path, meeting.token}, &show_honoured);
    /* Where the terminal's own option cannot give the state, the window manager is asked
     * for it; the helper watches before the terminal starts, so the window is new to it. */
    int helper = -1;
    if (!show_honoured) {
        HOST_TRACE("%s has no option for show state %d, asking the window manager\n",
                   terminal.program.c_str(), show);
        helper = request_titled_window_state(title, show);
    }

    int pidfd = start_terminal(argv);
    if (pidfd < 0) {
        WARN("cannot start terminal %s (%s), the console is a session of its own\n",
             terminal.program.c_str(), strerror(errno));
        end_process(helper);
        return;
    }
    handed_terminal handed;
    const int timeout_ms = host_timeout_ms();
    host_outcome outcome = await_console_host(meeting, pidfd, timeout_ms, title, handed);
    meeting.close();
    switch (outcome) {
    case host_outcome::handed_over:
        close(pidfd);
        if (helper >= 0)
            close(helper);
        out.tty = handed.tty;
        out.term = handed.term;
        out.host = handed.connection;
        HOST_TRACE("window of %s, TERM %s\n", terminal.program.c_str(), out.term.c_str());
        return;
    case host_outcome::terminal_exited:
        WARN("terminal %s ended before its console host connected, "
             "the console is a session of its own\n", terminal.program.c_str());
        break;
    case host_outcome::timed_out:
        if (timeout_ms % 1000 == 0)
            WARN("no console host connected within %d seconds, the console is a session of its "
                 "own\n", timeout_ms / 1000);
        else
            WARN("no console host connected within %d ms, the console is a session of its own\n",
                 timeout_ms);
        break;
    case host_outcome::failed:
        WARN("the console host handed over no terminal, the console is a session of its own\n");
        break;
    }
    end_process(pidfd);
    end_process(helper);
}

} // namespace

void set_console_host_program(const std::string &path) { console_host_override = path; }

void set_console_host_timeout(int milliseconds)
{
    host_timeout_override.store(milliseconds > 0 ? milliseconds : 0, std::memory_order_relaxed);
}

new_console::~new_console()
{
    if (tty >= 0)
        close(tty);
    if (host >= 0)
        close(host);
}

DWORD open_new_console(const std::string &unix_program, const WCHAR *title, int show,
                      new_console &out)
{
    HOST_TRACE("%s title %s show %d\n", unix_program.c_str(), debugstr_w(title), show);
    out.tty = out.host = -1;
    out.term.clear();
    out.graphical = false;
    if (DWORD refused = program_start_check(unix_program); refused != ERROR_SUCCESS) {
        return refused;
    }
    if (!on_desktop()) {
        HOST_TRACE("no desktop, the console is a session of its own\n");
        return ERROR_SUCCESS;
    }
    terminal_choice terminal;
    std::string wanted;
    terminal_lookup lookup = find_terminal(terminal, wanted);
    if (lookup == terminal_lookup::off) {
        HOST_TRACE("windows are off, the console is a session of its own\n");
        return ERROR_SUCCESS;
    }
    program_verdict verdict = classify_program(unix_program);
    HOST_TRACE("%s: %s\n", unix_program.c_str(), verdict.rule.c_str());
    if (verdict.kind == program_kind::graphical) {
        out.graphical = true;
        return ERROR_SUCCESS;
    }
    if (lookup == terminal_lookup::missing) {
        WARN("cannot start %s: not found, the console is a session of its own\n", wanted.c_str());
        return ERROR_SUCCESS;
    }
    std::string host_program = find_console_host();
    if (host_program.empty()) {
        WARN("the console host quor-console-host is not installed, the console is a session of its own\n");
        return ERROR_SUCCESS;
    }
    open_window(terminal, host_program, unix_program, window_title(unix_program, title), show, out);
    return ERROR_SUCCESS;
}

void attach_new_console(new_console &console, int pidfd)
{
    if (console.host >= 0 && pidfd >= 0) {
        if (!console_host_protocol::send_packet(console.host, "p", 1, pidfd))
            WARN("cannot give the console host the program: %s\n", strerror(errno));
    }
    if (console.tty >= 0)
        close(console.tty);
    if (console.host >= 0)
        close(console.host);
    console.tty = console.host = -1;
}

} // namespace host
