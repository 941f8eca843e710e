/*
 * The one-pass directory reader behind FindFirstFileW and the case-insensitive name
 * lookup: getdents64 into a large buffer that each thread keeps, so a directory of a few
 * thousand entries costs one or two system calls.
 *
 * Listings are kept for directories that have not changed: the search probes "stem.*" in
 * a directory and then tests its candidates there, each of which would otherwise read
 * the whole directory again to rule out a name that differs only in case. A listing is
 * trusted only while the directory's device, inode, modification and change times are
 * those it had when it was read (the change time cannot be set back by anyone), and only
 * when the change time was already well in the past then: file systems stamp with a
 * coarse clock, so a change in the same tick as the read could otherwise leave the time
 * as it was.
 */
#include "files/names.h"

#include <quor/debug.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(file);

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

namespace {

struct kept_listing {
    std::string dir;
    dev_t dev;
    ino_t ino;
    struct timespec mtime, ctime;
    std::shared_ptr<const name_list> names;
};

std::mutex kept_lock;
constexpr size_t kept_max = 32;
std::vector<kept_listing> *kept;
size_t kept_next; /* the slot to replace next once all are taken */

void collect(void *ctx, const char *name, size_t len, unsigned char)
{
    static_cast<name_list *>(ctx)->add(name, len);
}

bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/* File systems known to stamp every change of a directory's entries on the directory
 * itself. Pseudo file systems (/proc gains and loses entries with an unchanging time) and
 * network ones are read afresh every time. */
bool stamps_changes(int dirfd)
{
    struct statfs fs;
    if (fstatfs(dirfd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xef53:     /* ext2, ext3, ext4 */
    case 0x58465342: /* xfs */
    case 0x9123683e: /* btrfs */
    case 0x01021994: /* tmpfs */
    case 0x858458f6: /* ramfs */
    case 0x794c7630: /* overlayfs */
    case 0xf2f52010: /* f2fs */
    case 0x2fc12fc1: /* zfs */
        return true;
    default:
        return false;
    }
}

/* Older than the start of the read by more than any time stamp granularity. A stamp in
 * whole seconds (ext4 with small inodes, ext3) may come from a clock of one second: a
 * change later in the same second would keep it, so such a stamp must be two seconds
 * old. A fine clock still lags the real time by a tick of a few milliseconds. */
bool settled(const struct stat &st, const struct timespec &read_start)
{
    const struct timespec &ctime = st.st_ctim;
    long long ms = (static_cast<long long>(read_start.tv_sec) - ctime.tv_sec) * 1000 +
                   (read_start.tv_nsec - ctime.tv_nsec) / 1000000;
    bool whole_seconds = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0;
    return ms > (whole_seconds ? 2100 : 100);
}

} // namespace

std::shared_ptr<const name_list> directory_names(int dirfd, const std::string &dir)
{
    struct stat st;
    if (fstat(dirfd, &st) != 0)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(kept_lock);
        if (kept)
            for (const kept_listing &k : *kept)
                if (k.dir == dir && k.dev == st.st_dev && k.ino == st.st_ino &&
                    same_time(k.mtime, st.st_mtim) && same_time(k.ctime, st.st_ctim)) {
                    HOST_TRACE("%s: %zu names, as kept\n", dir.c_str(), k.names->size());
                    return k.names;
                }
    }
    struct timespec start;
    clock_gettime(CLOCK_REALTIME, &start);
    auto names = std::make_shared<name_list>();
    if (lseek(dirfd, 0, SEEK_SET) != 0 || !scan_directory(dirfd, collect, names.get()))
        return nullptr;
    bool keep = settled(st, start) && stamps_changes(dirfd);
    HOST_TRACE("%s: %zu names read%s\n", dir.c_str(), names->size(), keep ? ", kept" : "");
    if (keep) {
        std::lock_guard<std::mutex> guard(kept_lock);
        if (!kept)
            kept = new std::vector<kept_listing>;
        kept_listing k{dir, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, names};
        bool replaced = false;
        for (kept_listing &old : *kept)
            if (old.dir == dir) {
                old = k;
                replaced = true;
            }
        if (!replaced) {
            if (kept->size() < kept_max) {
                kept->push_back(k);
            } else {
                (*kept)[kept_next] = k;
                kept_next = (kept_next + 1) % kept_max;
            }
        }
    }
    return names;
}

} // namespace host
