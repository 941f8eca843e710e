/*
 * The trust rule for kept listings and the cache of listings between runs (see
 * listing_cache.h for both).
 *
 * The file form is listing_index.h's; this file finds, maps and writes the files. One
 * file per folder keeps a lookup to one mapping and a rewrite to the folder that changed.
 */
#include "core/environment.h"
#include "core/guard.h"
#include "files/listing_cache.h"
#include "files/listing_index.h"
#include "files/listing_sweep.h"
#include "files/runtime_folder.h"
#include "testing_seam.h"

#include <windows.h>

#include <quor/debug.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(file);

namespace host {

/* ---- The trust rule ---- */

listing_stamp stamp_of(const struct stat &st, const struct timespec &read_start)
{
    return listing_stamp{uint64_t(st.st_dev),      uint64_t(st.st_ino),  uint64_t(st.st_size),
                         uint64_t(st.st_nlink),    st.st_mtim.tv_sec,    st.st_mtim.tv_nsec,
                         st.st_ctim.tv_sec,        st.st_ctim.tv_nsec,   read_start.tv_sec,
                         read_start.tv_nsec};
}

bool listing_keepable(const listing_stamp &s)
{
    if (s.ctime_nsec < 0 || s.ctime_nsec >= 1000000000 || s.read_nsec < 0 ||
        s.read_nsec >= 1000000000)
        return false;
    if (s.read_sec < s.ctime_sec)
        return false;
    /* In unsigned arithmetic, so that no stamp from a file can overflow it. */
    uint64_t seconds = uint64_t(s.read_sec) - uint64_t(s.ctime_sec);
    if (seconds > 1000)
        return true;
    int64_t ms = int64_t(seconds) * 1000 + (s.read_nsec - s.ctime_nsec) / 1000000;
    bool whole_seconds = s.ctime_nsec == 0 && s.mtime_nsec == 0;
    return ms > (whole_seconds ? 2100 : 100);
}

bool listing_current(const listing_stamp &s, const struct stat &st)
{
    if (s.dev != uint64_t(st.st_dev) || s.ino != uint64_t(st.st_ino) ||
        s.size != uint64_t(st.st_size) || s.nlink != uint64_t(st.st_nlink) ||
        s.mtime_sec != st.st_mtim.tv_sec || s.mtime_nsec != st.st_mtim.tv_nsec ||
        s.ctime_sec != st.st_ctim.tv_sec || s.ctime_nsec != st.st_ctim.tv_nsec)
        return false;
    if (!listing_keepable(s))
        return false;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec > s.read_sec || (now.tv_sec == s.read_sec && now.tv_nsec >= s.read_nsec);
}

bool stamps_changes(int dirfd)
{
    struct statfs fs;
    int r;
    do
        r = fstatfs(dirfd, &fs);
    while (r != 0 && errno == EINTR);
    if (r != 0)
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

namespace listing_cache {

namespace {

/* A kept listing larger than this is kept within the run only: half the folder's
 * bound, so that one folder cannot push every other out. */
constexpr uint64_t max_file_bytes = max_total_bytes / 2;

/* ---- The cache folder ---- */

constexpr const char cache_folder[] = "quor-listings";

std::mutex folder_lock;
std::string folder_for; /* the XDG_RUNTIME_DIR the descriptor below belongs to */
int folder_fd = -1;
bool folder_tried;

/* The cache folder, opened once per process (again when XDG_RUNTIME_DIR changes), and
 * made when create is set; -1 when there is none to be had. */
int open_folder_locked(bool create)
{
    std::optional<std::string> runtime_var = unix_getenv("XDG_RUNTIME_DIR");
    if (!runtime_var || runtime_var->empty() || (*runtime_var)[0] != '/')
        return -1;
    const char *runtime = runtime_var->c_str();
    if (folder_tried && folder_for == runtime && (folder_fd >= 0 || !create))
        return folder_fd;
    if (folder_fd >= 0)
        close(folder_fd);
    folder_fd = -1;
    folder_tried = true;
    folder_for = runtime;
    runtime_folder opened = open_runtime_folder(folder_for, cache_folder, create);
    if (opened.status == runtime_folder_status::runtime_not_private)
        HOST_TRACE("%s is not private to this user: no listings kept\n", runtime);
    else if (opened.status == runtime_folder_status::not_private)
        HOST_TRACE("no private %s/%s: no listings kept\n", runtime, cache_folder);
    folder_fd = opened.fd;
    return folder_fd;
}

std::string file_name(uint64_t dev, uint64_t ino)
{
    char name[48];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(dev),
                  static_cast<unsigned long long>(ino));
    return name;
}

} // namespace

std::unique_ptr<indexed_listing> view(const char *data, size_t len, const struct stat &st,
                                      std::shared_ptr<const void> owner)
{
    std::unique_ptr<indexed_listing> l = indexed_listing::open(data, len, std::move(owner));
    if (!l || !listing_current(l->stamp(), st))
        return nullptr;
    return l;
}

std::shared_ptr<const indexed_listing> load(const struct stat &st)
{
    int dir;
    {
        std::lock_guard<std::mutex> guard(folder_lock);
        dir = open_folder_locked(false);
        if (dir < 0)
            return nullptr;
        /* The descriptor stays open while the lock is let go: it is only ever replaced
         * when XDG_RUNTIME_DIR changes, which a run does not do while it reads. */
    }
    std::string name = file_name(uint64_t(st.st_dev), uint64_t(st.st_ino));
    unique_fd fd(openat_retry(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return nullptr;
    struct stat file;
    if (fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_size <= 0 ||
        uint64_t(file.st_size) > max_file_bytes)
        return nullptr;
    size_t len = size_t(file.st_size);
    void *map = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED) {
        HOST_TRACE("listing %s: not mapped (%s)\n", name.c_str(), strerror(errno));
        return nullptr;
    }
    std::shared_ptr<const void> owner(map, [len](const void *p) { munmap(const_cast<void *>(p), len); });
    std::shared_ptr<const indexed_listing> l =
        view(static_cast<const char *>(map), len, st, std::move(owner));
    HOST_TRACE("listing %s: %s\n", name.c_str(), l ? "current" : "not usable");
    if (l) {
        /* Its modification time says when it was last used, for the sweep. */
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec - file.st_mtim.tv_sec > use_renewal_seconds)
            futimens(fd.get(), nullptr);
    }
    return l;
}

void store(const listing_stamp &stamp, const std::string &indexed)
{
    if (indexed.size() > max_file_bytes)
        return;
    std::lock_guard<std::mutex> guard(folder_lock);
    file_size_signal_held held;
    int dir = open_folder_locked(true);
    if (dir < 0)
        return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (note_write(dir, indexed.size(), now))
        sweep_folder(dir, now, indexed.size());
    std::string name = file_name(stamp.dev, stamp.ino);
    static unsigned counter;
    std::string temp = name + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
    if (!replace_kept_file(dir, temp, name, indexed))
        return;
    HOST_TRACE("listing %s: kept, %zu bytes\n", name.c_str(), indexed.size());
}

void sweep(const struct timespec &now)
{
    std::lock_guard<std::mutex> guard(folder_lock);
    int dir = open_folder_locked(false);
    if (dir >= 0)
        sweep_folder(dir, now, 0);
}

} // namespace listing_cache

std::string testing_encode_listing(const std::vector<std::string> &names, const struct stat &st,
                                   const struct timespec &read_start)
{
    name_list list;
    for (const std::string &n : names)
        list.add(n.data(), n.size());
    return indexed_listing::build(stamp_of(st, read_start), list, "");
}

int testing_lookup_listing(const std::string &file, const struct stat &st, const std::u16string &name)
{
    std::unique_ptr<indexed_listing> l = listing_cache::view(file.data(), file.size(), st);
    if (!l)
        return -1;
    std::string entry;
    return l->lookup(name, entry) == listing::found ? 1 : 0;
}

} // namespace host
