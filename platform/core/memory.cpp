/*
 * kernel32 memory probe: IsBadStringPtrW.
 *
 * Windows answers this by touching the memory under an exception handler. A Unix process
 * cannot recover from SIGSEGV safely (another thread's handler, a sanitizer's), so the
 * host never touches the string: it has the kernel copy it with process_vm_readv on its
 * own pid, which fails with EFAULT on an unmapped or unreadable page instead of faulting;
 * a small piece at a time, never across a page edge, into a buffer that fits a small
 * stack. Where that call is refused (seccomp, ENOSYS), a write of the
 * same bytes into a pipe does the same probe. The count is unsigned, so (ULONG_PTR)-1
 * reads to the terminator however far it is. Like Windows: a count of 0 is never bad, a
 * null pointer with a count is.
 *
 * Not traced: the debug runtime probes every wide string it prints.
 */
#include "core/guard.h"
#include "core/unique_fd.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const size_t probe_page = 4096; /* the smallest page size Linux uses */
const size_t probe_chunk = 512;  /* what one copy reads at most */

/* Copies len bytes from addr into buf without faulting; false when any is unreadable. */
bool copy_readable(const char *addr, char *buf, size_t len)
{
    static std::atomic<bool> vm_readv_works{true};
    if (vm_readv_works.load(std::memory_order_relaxed)) {
        struct iovec local = {buf, len};
        struct iovec remote = {const_cast<char *>(addr), len};
        ssize_t n;
        do
            n = process_vm_readv(static_cast<pid_t>(GetCurrentProcessId()), &local, 1, &remote, 1, 0);
        while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(len))
            return true;
        if (n >= 0 || errno == EFAULT)
            return false;
        vm_readv_works.store(false, std::memory_order_relaxed); /* refused here: fall back to the pipe for good */
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    host::unique_fd reader(fds[0]), writer(fds[1]);
    /* A pipe holds at least one page, so one write of at most a page never blocks. */
    ssize_t n;
    do
        n = write(writer.get(), addr, len);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(len) && read(reader.get(), buf, len) == n;
}

} // namespace

BOOL IsBadStringPtrW(LPCWSTR str, ULONG_PTR max) try {
    if (max == 0)
        return FALSE;
    if (!str)
        return TRUE;
    const char *pos = reinterpret_cast<const char *>(str);
    ULONG_PTR left = max; /* characters still to check */
    char buf[probe_chunk + 1];
    size_t carry = 0; /* a byte of a unit that straddles a piece's edge */
    for (;;) {
        uintptr_t addr = reinterpret_cast<uintptr_t>(pos);
        size_t len = probe_page - (addr % probe_page);
        if (len > probe_chunk)
            len = probe_chunk;
        /* Read no more than the units still to check need. */
        if (left < probe_chunk && len > left * 2 - carry)
            len = static_cast<size_t>(left * 2 - carry);
        if (!copy_readable(pos, buf + carry, len))
            return TRUE;
        size_t have = carry + len;
        size_t units = have / 2;
        for (size_t i = 0; i < units; ++i) {
            WCHAR c;
            memcpy(&c, buf + i * 2, sizeof(c));
            if (c == 0 || --left == 0)
                return FALSE;
        }
        carry = have % 2;
        if (carry)
            buf[0] = buf[have - 1];
        pos += len;
    }
} HOST_GUARD(TRUE)
