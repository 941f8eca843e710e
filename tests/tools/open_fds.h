/*
 * What the recorder programs share: the descriptors open in this process, as a list of
 * numbers separated by commas in /proc's order, without the one that reads the list.
 */
#ifndef QUOR_TOOLS_OPEN_FDS_H
#define QUOR_TOOLS_OPEN_FDS_H

#include <dirent.h>
#include <cstdlib>
#include <string>

static std::string open_fds()
{
    std::string out;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return out;
    int own = dirfd(d);
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.' || atoi(e->d_name) == own)
            continue;
        if (!out.empty())
            out += ',';
        out += e->d_name;
    }
    closedir(d);
    return out;
}

#endif /* QUOR_TOOLS_OPEN_FDS_H */
