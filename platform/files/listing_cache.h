/*
 * Directory listings kept within a run and between runs, and the one rule for trusting
 * them.
 *
 * The trust rule. A listing read from a folder is used again only while the folder is
 * provably unchanged:
 *   - it stats with the same device, inode, size, link count, modification time and
 *     change time (nanoseconds) that it had just before the read began;
 *   - its change time was, when the read began, older than any clock tick that could
 *     hide a later change: 100 ms, or 2.1 s when the folder's times are in whole seconds
 *     (a one-second clock). A change after the read began therefore always moves the
 *     change time, which nobody can set back; without the margin, a change later in the
 *     same tick as the last one before the read would leave the time as it was;
 *   - the real-time clock has not gone back behind the read since;
 *   - the folder lives on a local file system that stamps every change of its entries on
 *     the folder (network and pseudo file systems are read afresh every time).
 *
 * Between runs, listings live in a per-user folder, $XDG_RUNTIME_DIR/quor-listings, one
 * file per folder named by its device and inode, in the indexed form of listing_index.h,
 * mapped read-only and used where it lies. There is none when XDG_RUNTIME_DIR is unset or
 * relative, or it or the cache folder is not a folder of this user closed to everyone
 * else. A file is written in full under a temporary name and renamed into place, never
 * changed in place (a mapped file that shrank would kill its reader with SIGBUS), so a
 * reader sees an old listing or a new one, never half of one; one whose header is
 * damaged, whose length is not what the header says, of another format or for another
 * folder or state of the folder is ignored. Failing to write one is no failure of the
 * call: a full disk or a file-size limit (SIGXFSZ is held off while it writes) only means
 * the folder is read again next time.
 *
 * The folder is kept small (listing_sweep.cpp): a file's modification time is when it
 * was last used (renewed on a use at most once an hour); files of folders that are gone,
 * or not used for a week, are removed, and the oldest go while there is more than 16 MiB
 * in all. That sweep runs from a write, and only once an hour or after a megabyte of
 * writes (a ledger file in the folder counts them), so a start that only reads pays
 * nothing for it.
 *
 * A kept listing is trusted for absence: a name it lacks is not in the folder (that is
 * the point: a missing suffix candidate costs one stat of its folder). A name it holds is
 * only a hint: every caller confirms the entry on the file system, which it must visit
 * anyway for the entry's details, so no cache file can make a name appear.
 */
#ifndef QUOR_LISTING_CACHE_H
#define QUOR_LISTING_CACHE_H

#include "files/names.h"

#include <cstddef>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace host {

/* What a folder looked like when its listing was read. */
struct listing_stamp {
    uint64_t dev, ino, size, nlink;
    int64_t mtime_sec, mtime_nsec, ctime_sec, ctime_nsec;
    int64_t read_sec, read_nsec; /* when the read began */
};

/* The stamp of a folder that stats as st, whose read began at read_start. */
listing_stamp stamp_of(const struct stat &st, const struct timespec &read_start);
/* Was the folder settled when the read began, so that its listing may be kept at all? */
bool listing_keepable(const listing_stamp &stamp);
/* May a listing read under stamp serve the folder that now stats as st? */
bool listing_current(const listing_stamp &stamp, const struct stat &st);
/* Does the file system of the open folder dirfd stamp every change of its entries? */
bool stamps_changes(int dirfd);

class indexed_listing;

namespace listing_cache {

/* The listing kept between runs for the folder that stats as st, when it is current. A
 * mapping that cannot be had (no memory for it) is no listing: the folder is read. */
std::shared_ptr<const indexed_listing> load(const struct stat &st);
/* Keeps a listing, in its indexed form, between runs (quietly nothing when there is no
 * private cache folder or the file cannot be written). */
void store(const listing_stamp &stamp, const std::string &indexed);
/* The indexed form in data as a listing of the folder that stats as st: null unless its
 * header is intact and it is current by the trust rule. data must outlive it, or owner
 * hold it. */
std::unique_ptr<indexed_listing> view(const char *data, size_t len, const struct stat &st,
                                      std::shared_ptr<const void> owner = nullptr);

/* Removes what the folder should not keep (see above); now is the time it runs at. For
 * the tests, which call it directly; store() calls it when it is due. */
void sweep(const struct timespec &now);
/* The bounds the sweep keeps. */
constexpr uint64_t max_total_bytes = 16u << 20;
constexpr int64_t unused_seconds = 7 * 24 * 3600;
constexpr int64_t use_renewal_seconds = 3600;

} // namespace listing_cache

} // namespace host

#endif /* QUOR_LISTING_CACHE_H */
