/* What the tests of the listings kept between runs share: the file a folder's listing is
 * kept in, and a listing as a run that read the folder now would keep it. */
#ifndef QUOR_TESTS_KEPT_LISTINGS_H
#define QUOR_TESTS_KEPT_LISTINGS_H

#include "files/listing_cache.h"
#include "files/listing_index.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quortest {

/* The name, in the cache folder, of the file that keeps the listing of the folder in st. */
inline std::string kept_listing_name(const struct stat &st)
{
    char name[64];
    snprintf(name, sizeof name, "%llx-%llx", (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino);
    return name;
}

/* The names of the folder at dir, in the state st, in the form the cache keeps them, as
 * if read now. */
inline std::string kept_listing(const std::string &dir, const struct stat &st,
                                const std::vector<std::string> &names)
{
    host::name_list list;
    for (const std::string &n : names)
        list.add(n.data(), n.size());
    list.finish();
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return host::indexed_listing::build(host::stamp_of(st, now), list, dir);
}

} // namespace quortest

#endif
