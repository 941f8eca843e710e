/*
 * Keeping the folder of kept listings small: files of folders that are gone, or not used
 * for a week, are removed, and the oldest go first while there is more than 16 MiB in
 * all (listing_cache.h).
 *
 * What it decided:
 * - A file's modification time is its last use: written, or renewed by a reader when it
 *   was more than an hour old (so a reader pays one call an hour, not one a start). A
 *   file is unused for a week when that time is a week and an hour old.
 * - A file names its folder (listing_index.h); the folder is gone when that name no
 *   longer leads to a folder of the same device and inode. A file that cannot be read as
 *   a listing is damage and goes too. Files not named as this cache names them are
 *   never touched.
 * - A sweep reads the whole folder, so it does not run on every start, nor on every
 *   write: it runs from a write when the last sweep (the time of ".swept") is an hour
 *   old, or when a megabyte or 64 files have been written since (".ledger" grows by a
 *   byte for each 16 KiB written, and a byte for each file). Before a large file is
 *   written the sweep makes room for it, and it leaves room for the megabyte that may
 *   follow before the next one, so the folder stays within the bound between sweeps too.
 * - Processes sweep without a lock: two sweeps remove the same files, and a file renamed
 *   into place while a sweep runs may go with it, which costs a folder read, no more.
 */
#include "core/guard.h"
#include "files/listing_cache.h"
#include "files/listing_index.h"
#include "files/listing_sweep.h"

#include <quor/debug.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QUOR_DEFAULT_DEBUG_CHANNEL(file);

namespace host {
namespace listing_cache {

namespace {

constexpr const char ledger[] = ".ledger", swept[] = ".swept";
constexpr size_t unit_bytes = 16 * 1024, sweep_units = 64;
constexpr uint64_t headroom = unit_bytes * sweep_units;
constexpr int64_t sweep_every_seconds = 3600;
/* A writer that died between its temporary file and the rename left it behind. */
constexpr int64_t leftover_seconds = 3600;

bool hex_run(std::string_view s, size_t &at)
{
    size_t start = at;
    while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || (s[at] >= 'a' && s[at] <= 'f')))
        at++;
    return at > start;
}

bool digit_run(std::string_view s, size_t &at)
{
    size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9')
        at++;
    return at > start;
}

enum class kind { other, listing, temporary };

/* "dev-ino" is a listing, "dev-ino.tmpPID.N" a writer's temporary file. */
kind kind_of(std::string_view name)
{
    size_t at = 0;
    if (!hex_run(name, at) || at == name.size() || name[at++] != '-' || !hex_run(name, at))
        return kind::other;
    if (at == name.size())
        return kind::listing;
    if (name.compare(at, 4, ".tmp") != 0)
        return kind::other;
    at += 4;
    if (!digit_run(name, at) || at == name.size() || name[at++] != '.' || !digit_run(name, at))
        return kind::other;
    return at == name.size() ? kind::temporary : kind::other;
}

int64_t age(const struct timespec &t, const struct timespec &now) { return int64_t(now.tv_sec) - int64_t(t.tv_sec); }

/* Is the listing in the file still for a folder that exists? */
bool folder_still_there(int dir, const char *name)
{
    unique_fd fd(openat_retry(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat file;
    /* Sized by what was opened: a file renamed into place since the folder was read may
     * be shorter, and a mapping past its end would fault. */
    if (fd.get() < 0 || fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_size <= 0)
        return false;
    size_t len = size_t(file.st_size);
    void *map = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED)
        return true; /* no telling now */
    bool there = false;
    if (auto l = indexed_listing::open(static_cast<const char *>(map), len)) {
        std::string folder(l->folder());
        struct stat st;
        if (folder.empty() || folder[0] != '/')
            there = true; /* not a name to judge by */
        else if (stat(folder.c_str(), &st) == 0)
            there = S_ISDIR(st.st_mode) && uint64_t(st.st_dev) == l->stamp().dev &&
                    uint64_t(st.st_ino) == l->stamp().ino;
        else
            there = errno != ENOENT && errno != ENOTDIR;
    }
    munmap(map, len);
    return there;
}

struct kept_file {
    std::string name;
    struct timespec used;
    uint64_t size;
};

void collect_name(void *ctx, const char *name, size_t len, unsigned char)
{
    static_cast<std::vector<std::string> *>(ctx)->emplace_back(name, len);
}

void remove_file(int dir, const std::string &name, const char *why)
{
    if (unlinkat(dir, name.c_str(), 0) == 0)
        HOST_TRACE("listing %s removed: %s\n", name.c_str(), why);
}

} // namespace

void sweep_folder(int dir, const struct timespec &now, uint64_t room)
{
    /* The sweep counts from now: reset the ledger and stamp the time first, so that the
     * writes of other processes meanwhile count towards the next one. */
    unique_fd counted(openat_retry(dir, ledger, O_WRONLY | O_TRUNC | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    unique_fd stamp(openat_retry(dir, swept, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (stamp.get() >= 0) {
        const struct timespec times[2] = {now, now};
        futimens(stamp.get(), times);
    }

    unique_fd self(openat_retry(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (self.get() < 0 || scan_directory(self.get(), collect_name, &names) != ERROR_SUCCESS)
        return;
    std::vector<kept_file> kept;
    uint64_t total = 0;
    for (const std::string &name : names) {
        kind k = kind_of(name);
        struct stat st;
        if (k == kind::other || fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (k == kind::temporary) {
            if (age(st.st_mtim, now) > leftover_seconds)
                remove_file(dir, name, "left by a writer that did not finish");
            else
                total += uint64_t(st.st_size);
            continue;
        }
        if (age(st.st_mtim, now) > unused_seconds + use_renewal_seconds) {
            remove_file(dir, name, "not used for a week");
            continue;
        }
        if (!folder_still_there(dir, name.c_str())) {
            remove_file(dir, name, "its folder is gone, or it is no listing");
            continue;
        }
        kept.push_back(kept_file{name, st.st_mtim, uint64_t(st.st_size)});
        total += uint64_t(st.st_size);
    }
    uint64_t budget = max_total_bytes - headroom;
    budget = room < budget ? budget - room : 0;
    if (total <= budget)
        return;
    std::sort(kept.begin(), kept.end(), [](const kept_file &a, const kept_file &b) {
        return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec
                                              : a.used.tv_nsec < b.used.tv_nsec;
    });
    for (const kept_file &f : kept) {
        if (total <= budget)
            break;
        remove_file(dir, f.name, "the oldest, over the bound");
        total -= f.size;
    }
}

bool note_write(int dir, size_t bytes, const struct timespec &now)
{
    struct stat st;
    if (fstatat(dir, swept, &st, AT_SYMLINK_NOFOLLOW) != 0 || age(st.st_mtim, now) > sweep_every_seconds)
        return true;
    size_t units = std::min(sweep_units, 1 + bytes / unit_bytes);
    unique_fd fd(openat_retry(dir, ledger, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return false;
    const char marks[sweep_units] = {};
    if (write(fd.get(), marks, units) != ssize_t(units))
        return false;
    return fstat(fd.get(), &st) == 0 && uint64_t(st.st_size) >= sweep_units;
}

} // namespace listing_cache
} // namespace host
