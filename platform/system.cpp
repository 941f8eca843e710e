/*
 * kernel32 basics: GetLastError, SetLastError, GetTickCount, GetCurrentProcessId,
 * GetCurrentThreadId, ExitProcess.
 *
 * The last error lives in a thread_local, so every thread keeps its own as on Windows.
 * GetTickCount counts CLOCK_BOOTTIME, which like the Windows tick count goes on through a
 * suspend, and wraps after 49.7 days as a 32-bit value. The thread id is the kernel's tid
 * (never 0, and what a debugger shows). ExitProcess flushes the C streams and ends with
 * _exit: it runs no atexit handlers or static destructors, since other threads may still be
 * using what those would tear down; the Unix parent sees the low 8 bits of the code.
 *
 * These calls sit under every debug statement (the runtime reads the thread id and the
 * tick count for each header, and saves the last error while it binds), so they log nothing:
 * a trace here would recurse into the logging it serves.
 */
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError(void) { return last_error; }

void SetLastError(DWORD error) { last_error = error; }

DWORD GetTickCount(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000u +
                            static_cast<unsigned long long>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId(void)
{
    /* The tid never changes for a thread; one system call per query is cheap enough next
     * to the write that follows every header, and stays right after fork. */
    return static_cast<DWORD>(syscall(SYS_gettid));
}

void ExitProcess(UINT code)
{
    fflush(nullptr);
    _exit(static_cast<int>(code & 0xff));
}
