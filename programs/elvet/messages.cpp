/*
 * What elvet tells its user: catalogue texts and the system's description of an error, on
 * standard output only (wide text to a console, the OEM code page to a file or pipe). Every
 * fatal path ends here with exit code 1. Trouble with the printing itself is only a debug
 * message: there is nowhere else left to report it.
 */
#include <cstring>

#include <quor/debug.h>

#include "elvet.h"

QUOR_DEFAULT_DEBUG_CHANNEL(elvet);

static BOOL write_console(const WCHAR *message)
{
    DWORD count;

    return WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), message, wcslen(message), &count, NULL);
}

/* Not a console: bytes in the OEM code page, no terminator, "\n" as is. */
static void write_file(const WCHAR *message)
{
    DWORD count;
    int wlen = wcslen(message), len;
    char *mesA;

    len = WideCharToMultiByte(GetOEMCP(), 0, message, wlen, NULL, 0, NULL, NULL);
    mesA = (char *)HeapAlloc(GetProcessHeap(), 0, len);
    if (!mesA)
        return;
    WideCharToMultiByte(GetOEMCP(), 0, message, wlen, mesA, len, NULL, NULL);
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), mesA, len, &count, NULL);
    HeapFree(GetProcessHeap(), 0, mesA);
}

void output(const WCHAR *message)
{
    if (!*message)
        return;
    if (!write_console(message))
        write_file(message);
}

/* C0, DEL and C1: on a terminal these are commands (ESC and CSI begin its escape
 * sequences), not text. */
static BOOL is_control(WCHAR c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

/* text with the controls of every occurrence of insert in it shown as '?'; text itself
 * when insert holds none, null when there is no memory for the copy. */
static const WCHAR *console_form(const WCHAR *text, const WCHAR *insert)
{
    size_t len = wcslen(text), ilen = wcslen(insert), i, k;
    const WCHAR *p;
    WCHAR *copy;

    for (p = insert; *p && !is_control(*p); p++)
        ;
    if (!*p)
        return text;
    copy = alloc_wchars(len + 1);
    if (!copy)
        return NULL;
    memcpy(copy, text, (len + 1) * sizeof(WCHAR));
    for (i = 0; ilen && i + ilen <= len; i++) {
        if (memcmp(copy + i, insert, ilen * sizeof(WCHAR)) != 0)
            continue;
        for (k = i; k < i + ilen; k++)
            if (is_control(copy[k]))
                copy[k] = '?';
        i += ilen - 1;
    }
    return copy;
}

/* A text that holds a name the user gave (the system text with its insert): on a console
 * the name's controls are shown as '?', so that a file name cannot drive the user's
 * terminal; a file or pipe gets the exact text. Without memory for the console's copy
 * the text is dropped, as output drops one it cannot convert. */
static void output_inserted(const WCHAR *text, const WCHAR *insert)
{
    const WCHAR *shown;

    if (!*text)
        return;
    shown = console_form(text, insert);
    if (!shown)
        return;
    if (!write_console(shown))
        write_file(text);
    if (shown != text)
        HeapFree(GetProcessHeap(), 0, (void *)shown);
}

/* The text of a fatal path. Static, not on the stack: the 4 KB would not fit beside the
 * calls below under a small stack limit, and the path that uses it ends the process. */
static WCHAR msg[2048];

/* A catalogue text of the launcher's own executable; empty when it cannot be loaded. Each
 * fatal path reports that failure in its own name. */
static BOOL load_message(int which)
{
    msg[0] = 0;
    return LoadStringW(GetModuleHandleW(NULL), which, msg, ARRAY_SIZE(msg)) != 0;
}

void fatal_string(int which)
{
    if (!load_message(which))
        ERR("LoadString failed, error %ld\n", (long)GetLastError());
    output(msg);
    ExitProcess(1);
}

void fatal_string_error(int which, DWORD error_code, const WCHAR *filename)
{
    if (!load_message(which))
        ERR("LoadString failed, error %ld\n", (long)GetLastError());
    fatal_error(msg, error_code, filename);
}

void fatal_error(const WCHAR *text, DWORD error_code, const WCHAR *filename)
{
    DWORD_PTR args[1];
    WCHAR *lpMsgBuf;
    DWORD status;

    output(text);
    output(u": ");
    /* The system text's first insert is the file name. */
    args[0] = (DWORD_PTR)filename;
    status = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                FORMAT_MESSAGE_ARGUMENT_ARRAY,
                            NULL, error_code, 0, (LPWSTR)&lpMsgBuf, 0,
                            reinterpret_cast<va_list *>(args));
    if (status) {
        output_inserted(lpMsgBuf, filename ? filename : u"");
        LocalFree(lpMsgBuf);
        output(u"\n");
    } else {
        ERR("FormatMessage failed\n");
    }
    ExitProcess(1);
}

void check_alloc(const void *mem, const WCHAR *name)
{
    if (!mem)
        fatal_string_error(MSG_LAUNCH_FAILED, ERROR_OUTOFMEMORY, name);
}

void *alloc_or_die(size_t bytes, const WCHAR *name)
{
    void *mem = HeapAlloc(GetProcessHeap(), 0, bytes);

    check_alloc(mem, name);
    return mem;
}

WCHAR *alloc_wchars(size_t count)
{
    /* A count whose size in bytes wraps asks for more than any heap has. */
    if (count > (size_t)-1 / sizeof(WCHAR))
        return NULL;
    return static_cast<WCHAR *>(HeapAlloc(GetProcessHeap(), 0, count * sizeof(WCHAR)));
}

WCHAR *alloc_wchars_or_die(size_t count, const WCHAR *name)
{
    WCHAR *mem = alloc_wchars(count);

    check_alloc(mem, name);
    return mem;
}

void usage(void)
{
    fatal_string(MSG_USAGE);
}
