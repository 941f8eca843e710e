/*
 * Keeping the folder of kept listings small (see listing_cache.h for the bounds); only
 * listing_cache.cpp, which owns the folder, calls this.
 */
#ifndef QUOR_LISTING_SWEEP_H
#define QUOR_LISTING_SWEEP_H

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace host {
namespace listing_cache {

/* Counts a write of bytes into the cache folder dir; true when a sweep is due. */
bool note_write(int dir, size_t bytes, const struct timespec &now);
/* Removes from dir the files of folders that are gone, files not used for a week,
 * leftovers of writers that died, and the oldest while there would be more than the
 * bound with room bytes more. */
void sweep_folder(int dir, const struct timespec &now, uint64_t room);

} // namespace listing_cache
} // namespace host

#endif /* QUOR_LISTING_SWEEP_H */
