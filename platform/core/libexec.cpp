/*
 * libexec_entry (libexec.h): the layer's own programs and folders, found relative to the
 * running program. The build puts them beside elvet; an installation puts them in
 * libexec/elvet, whose place relative to bin the build states (QUOR_LIBEXEC_FROM_BIN),
 * so a tree moved as a whole (DESTDIR, an unpacked package) still finds its own.
 */
#include "core/libexec.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QUOR_LIBEXEC_FROM_BIN
#define QUOR_LIBEXEC_FROM_BIN "../libexec"
#endif

namespace host {

namespace {

bool fits(const std::string &path, bool want_folder)
{
    if (want_folder) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

} // namespace

std::string libexec_entry(const char *name, bool want_folder)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return std::string();
    exe[n] = 0;
    std::string dir(exe);
    dir.erase(dir.rfind('/') + 1);
    for (const std::string &candidate :
         {dir + name, dir + QUOR_LIBEXEC_FROM_BIN "/elvet/" + name})
        if (fits(candidate, want_folder))
            return candidate;
    return std::string();
}

} // namespace host
