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
 * file per folder named by its device and inode. There is none when XDG_RUNTIME_DIR is
 * unset or relative, or it or the cache folder is not a folder of this user closed to
 * everyone else. A file is written in full under a temporary name and renamed into place,
 * so a reader sees an old listing or a new one, never half of one; it is read with every
 * bound checked and carries a checksum, and one that is damaged, truncated, of another
 * format or for another folder or state of the folder is ignored.
 *
 * A kept listing is trusted for absence: a name it lacks is not in the folder (that is
 * the point: a missing suffix candidate costs one stat of its folder). A name it holds is
 * only a hint: every caller confirms the entry on the file system, which it must visit
 * anyway for the entry's details, so no cache file can make a name appear.
 */
#ifndef QUOR_LISTING_CACHE_H
#define QUOR_LISTING_CACHE_H

#include "files/names.h"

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

namespace listing_cache {

/* The listing kept between runs for the folder that stats as st, when it is current;
 * its stamp in *stamp. */
std::shared_ptr<name_list> load(const struct stat &st, listing_stamp *stamp);
/* Keeps a listing between runs (quietly nothing when there is no private cache folder). */
void store(const listing_stamp &stamp, const name_list &names);

/* The file form of a listing, and its reader: null unless data is a complete, intact
 * listing of the folder that stats as st and current by the trust rule. */
std::string encode(const listing_stamp &stamp, const name_list &names);
/* Writes the checksum of a file form that is complete but for it (encode's last step). */
void seal(std::string &data);
std::shared_ptr<name_list> decode(const char *data, size_t len, const struct stat &st,
                                  listing_stamp *stamp = nullptr);

} // namespace listing_cache

} // namespace host

#endif /* QUOR_LISTING_CACHE_H */
