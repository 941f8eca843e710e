/*
 * The one-pass directory reader behind FindFirstFileW and the case-insensitive name
 * lookup: getdents64 into a large buffer that each thread keeps, so a directory of a few
 * thousand entries costs one or two system calls and no allocation.
 */
#include "names.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace host {

namespace {

struct dirent64_record {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

constexpr size_t scan_buffer_size = 128 * 1024;

} // namespace

bool scan_directory(int dirfd, void (*fn)(void *ctx, const char *name, size_t len, unsigned char type),
                    void *ctx)
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer.reset(new (std::nothrow) char[scan_buffer_size]);
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    for (;;) {
        long n;
        do
            n = syscall(SYS_getdents64, dirfd, buffer.get(), scan_buffer_size);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (long off = 0; off < n;) {
            auto *d = reinterpret_cast<dirent64_record *>(buffer.get() + off);
            fn(ctx, d->d_name, std::strlen(d->d_name), d->d_type);
            off += d->d_reclen;
        }
    }
}

} // namespace host
