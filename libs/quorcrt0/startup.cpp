/*
 * The process entry: marks the process as a console application, takes the wide argument
 * vector and environment from the runtime library (__wgetmainargs, which takes each word
 * as the Unix caller split it and never expands wildcards) and calls the program's wmain;
 * a return from it ends the process through exit with that value, as the Windows runtime
 * does (atexit handlers run, the streams are flushed).
 *
 * When the vectors cannot be had (no memory for the conversion), the system's text for the
 * error goes to standard error and the process ends with exit code 1: the failure is the
 * runtime's, not the program's, so it goes where a runtime's own failures go and leaves
 * the program's output stream alone. Nothing on that path allocates: fixed buffers only,
 * and plain ASCII when even the conversion to the output code page fails.
 *
 * The system work around it (the signal state a launcher needs, the address space held
 * for that report) is the layer's, behind <quorstartup.h>.
 */
#include <windows.h>
#include <quorstartup.h>

#include <cstdlib>
#include <cstring>

int wmain(int argc, WCHAR **argv, WCHAR **envp);

namespace {

/* The runtime's own words, for when even the system's text cannot be had. */
const WCHAR no_memory_text[] = u"Not enough memory to start the program.";

void write_error(const WCHAR *text, int len)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD count;
    if (WriteConsoleW(err, text, DWORD(len), &count, NULL))
        return;
    char bytes[4 * 512 + 8];
    int n = WideCharToMultiByte(GetOEMCP(), 0, text, len, bytes, int(sizeof(bytes)), NULL, NULL);
    if (n <= 0) {
        /* ASCII as it is, '?' for anything else: the text still says what went wrong. */
        n = 0;
        for (int i = 0; i < len && n < int(sizeof(bytes)); i++)
            bytes[n++] = text[i] < 0x80 ? char(text[i]) : '?';
    }
    WriteFile(err, bytes, DWORD(n), &count, NULL);
}

[[noreturn]] void start_failed(DWORD error)
{
    __quor_prepare_start_report();
    WCHAR text[512];
    DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                               error, 0, text, DWORD(sizeof(text) / sizeof(text[0])) - 1, NULL);
    if (!len) {
        len = DWORD(sizeof(no_memory_text) / sizeof(WCHAR)) - 1;
        memcpy(text, no_memory_text, sizeof(no_memory_text));
    }
    text[len++] = u'\n';
    write_error(text, int(len));
    exit(1);
}

} // namespace

int main()
{
    __quor_start_signals(); /* first: the runtime's calls may trace to a pipe without reader */
    __set_app_type(_CONSOLE_APP);
    int argc;
    WCHAR **argv, **envp;
    _startupinfo info = {0};
    int got = __wgetmainargs(&argc, &argv, &envp, 0, &info);
    DWORD error = GetLastError();
    __quor_release_start_reserve();
    if (got < 0)
        start_failed(error);
    exit(wmain(argc, argv, envp));
}
