/*
 * What cmd.exe tells its user, from its string table: the usage text on standard
 * output when asked for, and every failure on standard error, where a shell's errors
 * go (a command's output may be a pipe that must not receive them). Wide text to a
 * console, the OEM code page to a file or pipe, as elvet writes. Each failure ends the
 * run with exit code 1.
 */
#include <cstring>

#include <quor/debug.h>

#include "cmd.h"

QUOR_DEFAULT_DEBUG_CHANNEL(cmd);

static void write_text(DWORD which, const WCHAR *text, size_t wlen)
{
    HANDLE handle = GetStdHandle(which);
    DWORD count;
    int len;
    char *bytes;

    if (!wlen || WriteConsoleW(handle, text, wlen, &count, NULL))
        return;
    len = WideCharToMultiByte(GetOEMCP(), 0, text, wlen, NULL, 0, NULL, NULL);
    bytes = (char *)HeapAlloc(GetProcessHeap(), 0, len);
    if (!bytes)
        return;
    WideCharToMultiByte(GetOEMCP(), 0, text, wlen, bytes, len, NULL, NULL);
    WriteFile(handle, bytes, len, &count, NULL);
    HeapFree(GetProcessHeap(), 0, bytes);
}

static const WCHAR *find_insert(const WCHAR *msg)
{
    for (; *msg; msg++)
        if (msg[0] == '%' && msg[1] == '1')
            return msg;
    return NULL;
}

/* A catalogue text with its "%1" replaced by insert; empty when it cannot be loaded. */
static void write_message(DWORD which, int id, const WCHAR *insert)
{
    WCHAR msg[2048];
    const WCHAR *at;

    msg[0] = 0;
    if (!LoadStringW(GetModuleHandleW(NULL), id, msg, ARRAY_SIZE(msg)))
        ERR("LoadString failed, error %ld\n", (long)GetLastError());
    at = insert ? find_insert(msg) : NULL;
    if (!at) {
        write_text(which, msg, wcslen(msg));
        return;
    }
    write_text(which, msg, at - msg);
    write_text(which, insert, wcslen(insert));
    write_text(which, at + 2, wcslen(at + 2));
}

void usage(void)
{
    write_message(STD_OUTPUT_HANDLE, MSG_CMD_USAGE, NULL);
    ExitProcess(0);
}

void bad_argument(int which, const WCHAR *arg)
{
    write_message(STD_ERROR_HANDLE, which, arg);
    ExitProcess(1);
}

/* The system's text for a code, and the line's end. */
[[noreturn]] static void error_text_and_exit(DWORD error_code, const WCHAR *insert)
{
    DWORD_PTR args[1] = {(DWORD_PTR)insert};
    WCHAR *text;

    if (FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       NULL, error_code, 0, (LPWSTR)&text, 0, reinterpret_cast<va_list *>(args))) {
        write_text(STD_ERROR_HANDLE, text, wcslen(text));
        LocalFree(text);
    } else {
        ERR("FormatMessage failed\n");
    }
    write_text(STD_ERROR_HANDLE, u"\n", 1);
    ExitProcess(1);
}

void shell_failed(const WCHAR *shell, DWORD error_code)
{
    write_message(STD_ERROR_HANDLE, MSG_CMD_SHELL_FAILED, shell);
    error_text_and_exit(error_code, shell);
}

WCHAR *alloc_wchars_or_die(size_t count)
{
    WCHAR *mem = count > (size_t)-1 / sizeof(WCHAR)
                     ? NULL
                     : static_cast<WCHAR *>(HeapAlloc(GetProcessHeap(), 0, count * sizeof(WCHAR)));

    if (!mem) {
        write_text(STD_ERROR_HANDLE, u"cmd: ", 5);
        error_text_and_exit(ERROR_OUTOFMEMORY, u"cmd.exe");
    }
    return mem;
}
