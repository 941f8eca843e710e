/*
 * kernel32 basics: GetLastError, SetLastError, GetTickCount, GetCurrentProcessId,
 * GetCurrentThreadId, ExitProcess.
 *
 * The last error lives in a thread_local, so every thread keeps its own as on Windows.
 * The process and thread ids are asked of the kernel once and then kept (a thread's in a
 * thread_local), since each debug header needs the thread id and a system call costs more
 * than the rest of the header; a fork (through fork(), whose atfork handlers run) makes
 * them stale, and a generation counter that the child bumps makes every thread ask again.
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
#include "core/guard.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

std::atomic<unsigned> fork_generation{1};

void bump_generation() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

unsigned current_generation()
{
    static const bool registered = pthread_atfork(nullptr, nullptr, bump_generation) == 0;
    (void)registered;
    return fork_generation.load(std::memory_order_relaxed);
}

struct cached_id {
    unsigned generation;
    DWORD id;
};

std::atomic<unsigned long long> process_id_cache{0}; /* generation << 32 | pid */
thread_local cached_id thread_id_cache = {0, 0};

} // namespace

DWORD GetLastError(void) try {
    return last_error;
} HOST_GUARD(DWORD(ERROR_NOT_ENOUGH_MEMORY))

void SetLastError(DWORD error) try {
    last_error = error;
} HOST_GUARD_VOID

DWORD GetTickCount(void) try {
    struct timespec ts;
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000u +
                            static_cast<unsigned long long>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
} HOST_GUARD(DWORD(0))

DWORD GetCurrentProcessId(void) try {
    unsigned generation = current_generation();
    unsigned long long cached = process_id_cache.load(std::memory_order_relaxed);
    if ((cached >> 32) == generation)
        return static_cast<DWORD>(cached);
    DWORD pid = static_cast<DWORD>(getpid());
    process_id_cache.store(static_cast<unsigned long long>(generation) << 32 | pid,
                           std::memory_order_relaxed);
    return pid;
} HOST_GUARD(DWORD(0))

DWORD GetCurrentThreadId(void) try {
    unsigned generation = current_generation();
    if (thread_id_cache.generation != generation)
        thread_id_cache = {generation, static_cast<DWORD>(syscall(SYS_gettid))};
    return thread_id_cache.id;
} HOST_GUARD(DWORD(0))

/* No guard: nothing here throws, and a guard's way out would return from a call that must
 * never return. */
void ExitProcess(UINT code)
{
    fflush(nullptr);
    _exit(static_cast<int>(code & 0xff));
}
