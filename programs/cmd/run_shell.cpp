/*
 * The shell started: in cmd.exe's place (exec_shell), or first as its child for the
 * words of /k (run_words).
 *
 * In place, because the window's program must be the shell itself: the console host
 * keeps the window while that process lives, and a launcher's /wait reads its status.
 * A shell left as a child would need cmd.exe to wait and pass on everything (status,
 * signals, job control of the terminal) and would still differ in its pid.
 *
 * The words of /k run in a child shell of their own and the interactive shell follows
 * in place. That needs nothing of the shell's own language, so every shell works (a
 * trailing "exec $0" would not be fish's or csh's), and CTRL+C, which cmd.exe ignores
 * while it waits, stops the words without closing the window: a "cmd /k make" that the
 * user breaks still leaves the shell.
 */
#include <cstring>

#include <process.h>
#include <quor/debug.h>

#include "cmd.h"

QUOR_DEFAULT_DEBUG_CHANNEL(cmd);

static const WCHAR unix_prefix[] = u"\\\\?\\unix";

WCHAR *unix_space_name(const WCHAR *unix_name)
{
    WCHAR *name = alloc_wchars_or_die(wcslen(unix_name) + ARRAY_SIZE(unix_prefix));

    wcscpy(name, unix_prefix);
    wcscat(name, unix_name);
    return name;
}

void exec_shell(const WCHAR *shell, const WCHAR *line)
{
    const WCHAR *argv[] = {shell, line ? u"-c" : NULL, line, NULL};

    TRACE("exec %s %s\n", debugstr_w(shell), line ? debugstr_w(line) : "(interactive)");
    _wexecv(unix_space_name(shell), argv);
    shell_failed(shell, GetLastError());
}

/* One argument in double quotes by the standard rules, so the platform's split gives it
 * back exactly: backslashes double only where a quote follows them. */
static WCHAR *append_quoted(WCHAR *p, const WCHAR *arg)
{
    *p++ = '"';
    for (;; arg++) {
        size_t backslashes = 0;
        while (*arg == '\\') {
            backslashes++;
            arg++;
        }
        if (!*arg || *arg == '"') {
            /* Before the closing quote or a quote of the text: each one doubled. */
            for (size_t i = 0; i < backslashes * 2; i++)
                *p++ = '\\';
            if (!*arg)
                break;
            *p++ = '\\';
            *p++ = '"';
        } else {
            for (size_t i = 0; i < backslashes; i++)
                *p++ = '\\';
            *p++ = *arg;
        }
    }
    *p++ = '"';
    return p;
}

void run_words(const WCHAR *shell, const WCHAR *line)
{
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    WCHAR *cmdline, *p;
    DWORD status = 0;

    /* Every character may need a backslash; three quoted words and their blanks. */
    cmdline = p = alloc_wchars_or_die(2 * (wcslen(shell) + wcslen(line)) + 16);
    p = append_quoted(p, shell);
    wcscpy(p, u" -c ");
    p = append_quoted(p + 4, line);
    *p = 0;

    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    /* Ignored before the start, or a CTRL+C in the words' first moment would end
     * cmd.exe and close the window; the child starts with the dispositions cmd.exe
     * inherited all the same. */
    SetConsoleCtrlHandler(NULL, TRUE);
    /* The shell's own descriptors and terminal, as a shell's commands have them. */
    if (!CreateProcessW(unix_space_name(shell), cmdline, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi))
        shell_failed(shell, GetLastError());
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &status);
    TRACE("the words ended with %u\n", (unsigned)status);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}
