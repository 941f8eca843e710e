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
 * Signal state is inherited across exec; the launcher must be able to wait for what it
 * starts, so an inherited "ignore" for SIGCHLD (children would be reaped by the kernel
 * before anyone waits) is put back to the default, and an inherited blocked mask is
 * cleared. SIGPIPE is ignored: a write to a pipe whose reader has gone fails as that
 * write's error, as on Windows, instead of ending the launcher with a signal that would
 * replace its exit code. Programs it starts get the default back (CreateProcessW resets
 * every ignored signal, the shell's child setup resets SIGPIPE).
 */
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>

int wmain(int argc, WCHAR **argv, WCHAR **envp);

namespace {

void reset_signals()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

/* Address space held from before the static initialisers until the vectors are had. When
 * memory is so short that their conversion fails, the heap cannot grow for the failure
 * report either (and a throw would find no reserve and end the process): giving this
 * back lets the report's few blocks be had. On success it is given back to the program
 * at once. Untouched and inaccessible, it costs no memory, only address space. */
size_t reserve_size = 256 * 1024;
void *start_reserve = MAP_FAILED;

void reserve_for_start(int, char **, char **)
{
    /* As much as can be had up to the size, so that a process already at its limit still
     * keeps a little. */
    for (; reserve_size >= 4096 && start_reserve == MAP_FAILED; reserve_size /= 2)
        start_reserve = mmap(nullptr, reserve_size, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    reserve_size *= 2;
}
__attribute__((section(".init_array.00101"), used))
void (*const reserve_at_start)(int, char **, char **) = reserve_for_start;

void release_reserve()
{
    if (start_reserve != MAP_FAILED)
        munmap(start_reserve, reserve_size);
    start_reserve = MAP_FAILED;
}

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
    /* The heap grows by what each block needs, not by the usual margin, so that the space
     * given back is enough. */
    mallopt(M_TOP_PAD, 0);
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
    reset_signals(); /* first: the runtime's calls may trace to a pipe without reader */
    __set_app_type(_CONSOLE_APP);
    int argc;
    WCHAR **argv, **envp;
    _startupinfo info = {0};
    int got = __wgetmainargs(&argc, &argv, &envp, 0, &info);
    DWORD error = GetLastError();
    release_reserve();
    if (got < 0)
        start_failed(error);
    exit(wmain(argc, argv, envp));
}
