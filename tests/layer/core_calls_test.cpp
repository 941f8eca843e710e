/*
 * The host layer's core calls: the per-thread last error, the process heap, the string
 * probe on unreadable memory, modules found without loading them, and handles closed
 * while other threads use them.
 */
#include "process/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/syscall.h>
#include <vector>
#include <dlfcn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TEST(CoreCalls, LastErrorIsPerThread)
{
    SetLastError(1234);
    DWORD other = 0;
    std::thread t([&] {
        other = GetLastError();
        SetLastError(5);
    });
    t.join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(CoreCalls, IdsAndTicks)
{
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    DWORD main_tid = GetCurrentThreadId(), other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    t.join();
    EXPECT_NE(main_tid, 0u);
    EXPECT_NE(other, main_tid);
    /* The ids are kept, so a child of fork must still learn its own. */
    pid_t child = fork();
    if (child == 0)
        _exit(GetCurrentProcessId() == static_cast<DWORD>(getpid()) &&
                      GetCurrentThreadId() == static_cast<DWORD>(getpid())
                  ? 0
                  : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DWORD a = GetTickCount();
    usleep(20000);
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - a), 15u);
}

TEST(CoreCalls, HeapZeroesWhatItIsAskedTo)
{
    HANDLE heap = GetProcessHeap();
    unsigned char *p = static_cast<unsigned char *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_TRUE(p);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(p[i], 0) << i;
    memset(p, 0xab, 100);
    /* Shrink, then grow with zeroing: only what lies past the 10 kept bytes is zero. */
    p = static_cast<unsigned char *>(HeapReAlloc(heap, 0, p, 10));
    ASSERT_TRUE(p);
    p = static_cast<unsigned char *>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 5000));
    ASSERT_TRUE(p);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(p[i], 0xab) << i;
    for (int i = 10; i < 5000; i++)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_TRUE(HeapFree(heap, 0, p));

    void *empty = HeapAlloc(heap, 0, 0);
    EXPECT_TRUE(empty) << "a block of 0 bytes is still a block";
    HeapFree(heap, 0, empty);
    SetLastError(0);
    EXPECT_EQ(HeapAlloc(reinterpret_cast<HANDLE>(0x1234), 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, 8), nullptr);
}

TEST(CoreCalls, WideAndByteCopies)
{
    WCHAR *w = _wcsdup(u"h\u00e9llo");
    ASSERT_TRUE(w);
    EXPECT_EQ(std::u16string(w), u"h\u00e9llo");
    free(w);
    char *s = _strdup("x");
    ASSERT_TRUE(s);
    EXPECT_STREQ(s, "x");
    free(s);
}

TEST(CoreCalls, StringProbeNeverFaults)
{
    long page = sysconf(_SC_PAGESIZE);
    /* A readable page followed by an unmapped one. */
    char *map = static_cast<char *>(
        mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    munmap(map + page, page);
    WCHAR *end = reinterpret_cast<WCHAR *>(map + page);
    memset(map, 'a', page); /* no terminator before the hole */

    EXPECT_TRUE(IsBadStringPtrW(end - 4, static_cast<ULONG_PTR>(-1))) << "runs into the hole";
    EXPECT_FALSE(IsBadStringPtrW(end - 4, 4)) << "count stops before the hole";
    EXPECT_TRUE(IsBadStringPtrW(end - 4, 5));
    end[-1] = 0;
    EXPECT_FALSE(IsBadStringPtrW(end - 4, static_cast<ULONG_PTR>(-1))) << "terminator first";
    /* A unit that straddles the edge of a readable and an unreadable page. */
    memset(map, 'a', page);
    EXPECT_TRUE(IsBadStringPtrW(reinterpret_cast<WCHAR *>(map + page - 1), 1));
    EXPECT_FALSE(IsBadStringPtrW(reinterpret_cast<WCHAR *>(map + page - 3), 1));
    /* A string across many readable pages. */
    std::u16string longer(100000, u'x');
    EXPECT_FALSE(IsBadStringPtrW(longer.c_str(), static_cast<ULONG_PTR>(-1)));
    EXPECT_FALSE(IsBadStringPtrW(reinterpret_cast<WCHAR *>(map + page), 0)) << "count 0";
    EXPECT_TRUE(IsBadStringPtrW(nullptr, 1));
    EXPECT_TRUE(IsBadStringPtrW(reinterpret_cast<WCHAR *>(map + page), 1));
    munmap(map, page);
}

TEST(CoreCalls, ModulesAreFoundNotLoaded)
{
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_TRUE(self);
    EXPECT_TRUE(GetProcAddress(self, "malloc"));

    HMODULE libc = GetModuleHandleW(u"libc.so.6");
    ASSERT_TRUE(libc);
    void *libc_handle = dlopen("libc.so.6", RTLD_NOLOAD | RTLD_LAZY);
    ASSERT_TRUE(libc_handle);
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(libc, "strlen")),
              dlsym(libc_handle, "strlen"));
    dlclose(libc_handle);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(libc, "no_such_export_here"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    /* The stand-in ntdll.dll is not loaded until the test loads it by its path; then its
     * soname finds it, and so does its file name without suffix. */
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"ntdll.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    std::string path = std::string(QUOR_TOOLS_DIR) + "/ntdll-output-only.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(h) << dlerror();
    HMODULE by_soname = GetModuleHandleW(u"ntdll.dll");
    ASSERT_TRUE(by_soname);
    EXPECT_TRUE(GetProcAddress(by_soname, "__quor_dbg_output"));
    EXPECT_EQ(GetProcAddress(by_soname, "__quor_dbg_header"), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"ntdll"), by_soname);
    EXPECT_EQ(GetModuleHandleW(u"NTDLL.Dll"), by_soname) << "names ignore case";
    EXPECT_EQ(GetModuleHandleW(u"ntdll-output-only.so"), by_soname) << "by file name";
    dlclose(h);
}

/* The thread's system call number while it is blocked, or -1 while it runs. */
static long blocked_in(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    f >> first;
    return first == "running" || first.empty() ? -1 : std::stol(first);
}

/* A handle closed while another thread waits on it: the waiter keeps the object until its
 * wait ends, and the close takes effect for every later call at once. */
TEST(CoreCalls, CloseWhileAnotherThreadUsesTheHandle)
{
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t child = fork();
    if (child == 0) {
        char c;
        close(gate[1]);
        while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(7);
    }
    close(gate[0]);
    HANDLE h = host::process_handle_for_pid(child).value;
    ASSERT_NE(h, nullptr);

    std::atomic<pid_t> waiter_tid{0};
    DWORD waited = 0;
    std::thread waiter([&] {
        waiter_tid = pid_t(syscall(SYS_gettid));
        waited = WaitForSingleObject(h, INFINITE);
    });
    /* Until the waiter sleeps in poll on the process (7 poll, 271 ppoll). */
    while (waiter_tid == 0 || (blocked_in(waiter_tid) != 7 && blocked_in(waiter_tid) != 271))
        std::this_thread::yield();

    EXPECT_TRUE(CloseHandle(h));
    DWORD code;
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeProcess(h, &code)); /* closed for everyone else at once */
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    close(gate[1]); /* the child ends; the waiter wakes on an object that must still be there */
    waiter.join();
    EXPECT_EQ(waited, DWORD(WAIT_OBJECT_0));
}

/* Many threads looking a handle up while it is closed and made again: run under ASan. */
TEST(CoreCalls, LookupsRaceClosesSafely)
{
    std::atomic<HANDLE> current{nullptr};
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    for (int i = 0; i < 4; i++)
        users.emplace_back([&] {
            WIN32_FIND_DATAW data;
            while (!stop)
                FindNextFileW(current.load(), &data); /* fails cleanly once closed */
        });
    for (int round = 0; round < 2000; round++) {
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(u"\\\\?\\unix/proc/self/*", &data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        current = h;
        std::this_thread::yield();
        EXPECT_TRUE(FindClose(h));
    }
    stop = true;
    for (auto &t : users)
        t.join();
}
