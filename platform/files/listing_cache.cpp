/*
 * The trust rule for kept listings and the cache of listings between runs (see
 * listing_cache.h for both).
 *
 * File form, all integers little-endian 64-bit:
 *   magic "quorlst2", dev, ino, size, nlink, mtime s/ns, ctime s/ns, read start s/ns,
 *   name count, names' length, checksum (word-wise, over everything else), then the names,
 *   each followed by a NUL.
 * One file per folder keeps a lookup to one small read and a rewrite to the folder that
 * changed; the files of folders that are gone stay until the runtime folder is cleared
 * at logout, which for a launcher's PATH folders is a handful.
 */
#include "core/environment.h"
#include "core/guard.h"
#include "files/listing_cache.h"
#include "testing_seam.h"

#include <windows.h>

#include <quor/debug.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <mutex>
#include <pthread.h>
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

const char magic[8] = {'q', 'u', 'o', 'r', 'l', 's', 't', '2'};
constexpr size_t header_size = 8 + 13 * 8;
constexpr size_t checksum_at = header_size - 8;
/* Far above any real folder's names; a larger claim is damage. */
constexpr uint64_t max_names_bytes = 64u << 20;
constexpr size_t max_name = 255;

void put64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

uint64_t get64(const char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

/* Eight bytes a step, each step a bijection of the state (xor, then a multiply by an odd
 * number), so a change within any one word always changes the sum; a byte-wise sum cost a
 * direct start more than the rest of the read. */
constexpr uint64_t mix = 0x9e3779b97f4a7c15ull;

uint64_t sum_words(uint64_t h, const char *p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        h = (h ^ get64(p + i)) * mix;
    if (i < n) {
        char tail[8] = {};
        std::memcpy(tail, p + i, n - i);
        h = (h ^ get64(tail)) * mix;
    }
    return h;
}

uint64_t checksum(const char *data, size_t len)
{
    uint64_t h = sum_words(0xcbf29ce484222325ull ^ len, data, checksum_at);
    h = sum_words(h, data + header_size, len - header_size);
    h ^= h >> 32;
    h *= mix;
    return h ^ (h >> 29);
}

/* The names part: count names, each 1 to 255 bytes without '/' or NUL, each ended by a
 * NUL, and nothing after the last. It is already the list's own form, so it is checked in
 * one pass and taken in one copy. */
bool read_names_part(const char *p, size_t len, uint64_t count, name_list &out)
{
    if (count > len / 2 || (len > 0 && p[len - 1] != '\0'))
        return false;
    out.starts.reserve(size_t(count));
    size_t start = 0;
    for (size_t at = 0; at < len; at++) {
        char c = p[at];
        if (c == '/')
            return false;
        if (c != '\0')
            continue;
        size_t n = at - start;
        if (n == 0 || n > max_name || out.starts.size() == count)
            return false;
        out.starts.push_back(uint32_t(start));
        start = at + 1;
    }
    if (out.starts.size() != count)
        return false;
    out.blob.assign(p, len);
    out.finish();
    return true;
}

/* ---- The cache folder ---- */

constexpr const char cache_folder[] = "quor-listings";

std::mutex folder_lock;
std::string folder_for; /* the XDG_RUNTIME_DIR the descriptor below belongs to */
int folder_fd = -1;
bool folder_tried;

bool private_folder(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

/* The cache folder, opened once per process (again when XDG_RUNTIME_DIR changes), and
 * made when create is set; -1 when there is none to be had. Every check is made on the
 * open descriptors, so no rename or link can swap a folder in between. */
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
    unique_fd base(open_retry(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0)
        return -1;
    if (!private_folder(base.get())) {
        HOST_TRACE("%s is not private to this user: no listings kept\n", runtime);
        return -1;
    }
    int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int opened = openat_retry(base.get(), cache_folder, flags);
    if (opened < 0 && errno == ENOENT && create) {
        if (mkdirat(base.get(), cache_folder, 0700) != 0 && errno != EEXIST)
            return -1;
        opened = openat_retry(base.get(), cache_folder, flags);
    }
    unique_fd fd(opened);
    if (fd.get() < 0 || !private_folder(fd.get())) {
        HOST_TRACE("no private %s/%s: no listings kept\n", runtime, cache_folder);
        return -1;
    }
    folder_fd = fd.release();
    return folder_fd;
}

std::string file_name(uint64_t dev, uint64_t ino)
{
    char name[48];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(dev),
                  static_cast<unsigned long long>(ino));
    return name;
}

/* Reads up to limit bytes of the file; the whole file when it is smaller. */
bool read_file(int fd, std::string &data, size_t limit)
{
    /* Sized by the file, a byte over so that its end is seen in one read: a fixed large
     * buffer cost more in page faults than the read itself. */
    struct stat st;
    size_t first = 4096;
    if (fstat(fd, &st) == 0 && st.st_size >= 0 && uint64_t(st.st_size) < limit)
        first = std::max(first, size_t(st.st_size) + 1);
    size_t have = 0;
    data.resize(std::min(first, limit));
    for (;;) {
        if (have == data.size()) {
            if (data.size() >= limit)
                return false;
            data.resize(std::min(limit, data.size() * 2));
        }
        ssize_t n = read(fd, &data[have], data.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        have += size_t(n);
        /* A short read of a regular file is its end; the length check in decode tells a
         * file that is really longer. */
        if (have < data.size())
            break;
    }
    data.resize(have);
    return true;
}

/* Holds SIGXFSZ off this thread while a cache file is written: under a file-size limit the
 * write then fails with EFBIG, and the run goes on without the file, instead of dying of
 * the signal. The signal such a write raised is taken back before the mask is restored,
 * or it would be delivered then. */
class file_size_signal_held {
public:
    file_size_signal_held()
    {
        sigemptyset(&xfsz_);
        sigaddset(&xfsz_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &xfsz_, &old_);
    }
    file_size_signal_held(const file_size_signal_held &) = delete;
    file_size_signal_held &operator=(const file_size_signal_held &) = delete;
    ~file_size_signal_held()
    {
        if (sigismember(&old_, SIGXFSZ))
            return; /* the caller holds it off itself: theirs to take */
        const struct timespec now = {0, 0};
        int r;
        do
            r = sigtimedwait(&xfsz_, nullptr, &now);
        while (r == SIGXFSZ || (r < 0 && errno == EINTR));
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t xfsz_, old_;
};

bool write_all(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

std::string encode(const listing_stamp &s, const name_list &names)
{
    std::string out(magic, sizeof magic);
    for (uint64_t v : {s.dev, s.ino, s.size, s.nlink, uint64_t(s.mtime_sec),
                       uint64_t(s.mtime_nsec), uint64_t(s.ctime_sec), uint64_t(s.ctime_nsec),
                       uint64_t(s.read_sec), uint64_t(s.read_nsec), uint64_t(names.size()),
                       uint64_t(names.blob.size()), uint64_t(0)})
        put64(out, v);
    out += names.blob;
    seal(out);
    return out;
}

void seal(std::string &data)
{
    if (data.size() < header_size)
        return;
    std::string sum;
    put64(sum, checksum(data.data(), data.size()));
    data.replace(checksum_at, 8, sum);
}

std::shared_ptr<name_list> decode(const char *data, size_t len, const struct stat &st,
                                  listing_stamp *stamp)
{
    if (len < header_size || std::memcmp(data, magic, sizeof magic) != 0)
        return nullptr;
    const char *h = data + sizeof magic;
    listing_stamp s{get64(h),
                    get64(h + 8),
                    get64(h + 16),
                    get64(h + 24),
                    int64_t(get64(h + 32)),
                    int64_t(get64(h + 40)),
                    int64_t(get64(h + 48)),
                    int64_t(get64(h + 56)),
                    int64_t(get64(h + 64)),
                    int64_t(get64(h + 72))};
    uint64_t count = get64(h + 80), names_len = get64(h + 88);
    if (names_len > max_names_bytes || names_len != len - header_size ||
        get64(data + checksum_at) != checksum(data, len))
        return nullptr;
    if (!listing_current(s, st))
        return nullptr;
    auto names = std::make_shared<name_list>();
    if (!read_names_part(data + header_size, size_t(names_len), count, *names))
        return nullptr;
    if (stamp)
        *stamp = s;
    return names;
}

std::shared_ptr<name_list> load(const struct stat &st, listing_stamp *stamp)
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
    std::string data;
    if (!read_file(fd.get(), data, size_t(header_size + max_names_bytes)))
        return nullptr;
    auto names = decode(data.data(), data.size(), st, stamp);
    HOST_TRACE("listing %s: %s\n", name.c_str(), names ? "current" : "not usable");
    return names;
}

void store(const listing_stamp &stamp, const name_list &names)
{
    if (names.blob.size() > max_names_bytes)
        return;
    std::lock_guard<std::mutex> guard(folder_lock);
    file_size_signal_held held;
    int dir = open_folder_locked(true);
    if (dir < 0)
        return;
    std::string data = encode(stamp, names);
    std::string name = file_name(stamp.dev, stamp.ino);
    static unsigned counter;
    std::string temp = name + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
    unique_fd fd(openat_retry(dir, temp.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return;
    bool ok = write_all(fd.get(), data);
    ok = close(fd.release()) == 0 && ok;
    if (!ok || renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        unlinkat(dir, temp.c_str(), 0);
        return;
    }
    HOST_TRACE("listing %s: %zu names kept\n", name.c_str(), names.size());
}

} // namespace listing_cache

std::string testing_encode_listing(const std::vector<std::string> &names, const struct stat &st,
                                   const struct timespec &read_start)
{
    name_list list;
    for (const std::string &n : names)
        list.add(n.data(), n.size());
    list.finish();
    return listing_cache::encode(stamp_of(st, read_start), list);
}

long testing_decode_listing(const std::string &file, const struct stat &st)
{
    std::shared_ptr<name_list> names = listing_cache::decode(file.data(), file.size(), st);
    return names ? long(names->size()) : -1;
}

} // namespace host
