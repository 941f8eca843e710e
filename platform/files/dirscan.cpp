/*
 * The one-pass directory reader behind FindFirstFileW and the case-insensitive name
 * lookup: getdents64 into a large buffer that each thread keeps, so a directory of a few
 * thousand entries costs one or two system calls.
 *
 * Listings are kept in this process (the last 32 folders) and between runs, under the
 * trust rule of listing_cache.h: the search probes "stem.*" in a folder and then tests
 * its candidates there, each of which would otherwise read the whole folder again to rule
 * out a name that differs only in case. A listing that may be kept is kept in its indexed
 * form (listing_index.h) from the start, so this run looks it up as the next ones will;
 * one that may not (a folder changed a moment ago, a network file system) stays a plain
 * list, since indexing it would cost more than the few lookups it serves.
 */
#include "core/errors.h"
#include "core/guard.h"
#include "files/listing_cache.h"
#include "files/listing_index.h"
#include "files/names.h"

#include <windows.h>

#include <quor/debug.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/stat.h>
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

DWORD scan_directory(int dirfd, void (*fn)(void *ctx, const char *name, size_t len, unsigned char type),
                     void *ctx)
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer.reset(new char[scan_buffer_size]);
    for (;;) {
        long n;
        do
            n = syscall(SYS_getdents64, dirfd, buffer.get(), scan_buffer_size);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return error_from_errno(errno);
        if (n == 0)
            return ERROR_SUCCESS;
        for (long off = 0; off < n;) {
            auto *d = reinterpret_cast<dirent64_record *>(buffer.get() + off);
            fn(ctx, d->d_name, std::strlen(d->d_name), d->d_type);
            off += d->d_reclen;
        }
    }
}

namespace {

struct kept_listing {
    listing_stamp stamp;
    std::shared_ptr<const listing> names;
};

std::mutex kept_lock;
constexpr size_t kept_max = 32;
std::vector<kept_listing> *kept;
size_t kept_next; /* the slot to replace next once all are taken */

void collect(void *ctx, const char *name, size_t len, unsigned char)
{
    static_cast<name_list *>(ctx)->add(name, len);
}

void keep_in_process(const listing_stamp &stamp, std::shared_ptr<const listing> names)
{
    std::lock_guard<std::mutex> guard(kept_lock);
    if (!kept)
        kept = new std::vector<kept_listing>;
    for (kept_listing &old : *kept)
        if (old.stamp.dev == stamp.dev && old.stamp.ino == stamp.ino) {
            old = kept_listing{stamp, std::move(names)};
            return;
        }
    if (kept->size() < kept_max) {
        kept->push_back(kept_listing{stamp, std::move(names)});
    } else {
        (*kept)[kept_next] = kept_listing{stamp, std::move(names)};
        kept_next = (kept_next + 1) % kept_max;
    }
}

std::shared_ptr<const listing> kept_in_process(const struct stat &st)
{
    std::lock_guard<std::mutex> guard(kept_lock);
    if (kept)
        for (const kept_listing &k : *kept)
            if (listing_current(k.stamp, st))
                return k.names;
    return nullptr;
}

} // namespace

namespace {

bool ascii_name(std::string_view n)
{
    for (unsigned char b : n)
        if (b >= 0x80)
            return false;
    return n.size() <= 255;
}

} // namespace

/* Does the block hold a byte outside ASCII? Eight bytes at a time: a folder of programs
 * rarely has one, and then no name needs a look of its own. */
static bool any_non_ascii(const std::string &blob)
{
    size_t i = 0;
    uint64_t high = 0;
    for (; i + 8 <= blob.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, blob.data() + i, sizeof word);
        high |= word;
    }
    for (; i < blob.size(); i++)
        high |= static_cast<unsigned char>(blob[i]);
    return (high & 0x8080808080808080ull) != 0;
}

void name_list::finish()
{
    /* A counting sort of the ASCII names by length. */
    uint32_t count[257] = {};
    non_ascii.clear();
    const bool all_ascii = !any_non_ascii(blob);
    auto ascii = [&](std::string_view n) { return all_ascii ? n.size() <= 255 : ascii_name(n); };
    for (size_t i = 0; i < size(); i++) {
        std::string_view n = (*this)[i];
        if (ascii(n))
            count[n.size()]++;
        else
            non_ascii.push_back(uint32_t(i));
    }
    length_start[0] = 0;
    for (size_t l = 0; l < 257; l++)
        length_start[l + 1] = length_start[l] + count[l];
    by_length.assign(length_start[257], 0);
    uint32_t fill[257];
    std::memcpy(fill, length_start, sizeof fill);
    for (size_t i = 0; i < size(); i++) {
        std::string_view n = (*this)[i];
        if (ascii(n))
            by_length[fill[n.size()]++] = uint32_t(i);
    }
}

std::shared_ptr<const listing> kept_names(const struct stat &st)
{
    if (auto names = kept_in_process(st))
        return names;
    std::shared_ptr<const indexed_listing> names = listing_cache::load(st);
    if (names)
        keep_in_process(names->stamp(), names);
    return names;
}

result<std::shared_ptr<const listing>> read_names(int dirfd, const struct stat &st,
                                                  const std::string &dir)
{
    struct timespec start;
    clock_gettime(CLOCK_REALTIME, &start);
    auto names = std::make_shared<name_list>();
    if (lseek(dirfd, 0, SEEK_SET) != 0)
        return failure{error_from_errno(errno)};
    if (DWORD code = scan_directory(dirfd, collect, names.get()); code != ERROR_SUCCESS)
        return failure{code};
    listing_stamp stamp = stamp_of(st, start);
    bool keep = listing_keepable(stamp) && stamps_changes(dirfd);
    HOST_TRACE("%s: %zu names read%s\n", dir.c_str(), names->size(), keep ? ", kept" : "");
    if (!keep) {
        names->finish();
        return std::shared_ptr<const listing>(std::move(names));
    }
    /* Kept in the indexed form, so this run looks it up as the next ones will. */
    auto indexed = std::make_shared<std::string>(indexed_listing::build(stamp, *names, dir));
    std::shared_ptr<const listing> kept = indexed_listing::open(indexed->data(), indexed->size(), indexed);
    if (!kept) {
        names->finish();
        return std::shared_ptr<const listing>(std::move(names));
    }
    names.reset();
    keep_in_process(stamp, kept);
    listing_cache::store(stamp, *indexed);
    return kept;
}

result<std::shared_ptr<const listing>> directory_names(int dirfd, const std::string &dir)
{
    struct stat st;
    if (fstat(dirfd, &st) != 0)
        return failure{error_from_errno(errno)};
    if (auto names = kept_names(st)) {
        HOST_TRACE("%s: %zu names, as kept\n", dir.c_str(), names->size());
        return names;
    }
    return read_names(dirfd, st, dir);
}

} // namespace host
