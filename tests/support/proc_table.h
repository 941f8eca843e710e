/*
 * Other processes read from /proc: their state, parent and descriptors, to show who holds
 * a pipe open and whether a process was left a zombie.
 */
#ifndef QUOR_TESTS_PROC_TABLE_H
#define QUOR_TESTS_PROC_TABLE_H

#include "support/run_support.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quortest {

/* What /proc/PID/fd/FD points at ("pipe:[123]", "/dev/null"), or "". */
inline std::string fd_link(pid_t pid, int fd)
{
    std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

struct stat_line {
    char state = '?';
    pid_t ppid = -1;
};

/* State and parent from /proc/PID/stat; the name in parentheses may hold anything. */
inline stat_line process_stat(pid_t pid)
{
    stat_line st;
    std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos)
        return st;
    char state;
    int ppid;
    if (sscanf(text.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2) {
        st.state = state;
        st.ppid = ppid;
    }
    return st;
}

inline std::vector<pid_t> all_processes()
{
    std::vector<pid_t> pids;
    DIR *d = opendir("/proc");
    if (!d)
        return pids;
    while (dirent *e = readdir(d))
        if (e->d_name[0] >= '1' && e->d_name[0] <= '9')
            pids.push_back(atoi(e->d_name));
    closedir(d);
    return pids;
}

/* The processes other than this one with a descriptor on link, as " pid (name)". */
inline std::string holders_of(const std::string &link)
{
    std::string out;
    for (pid_t pid : all_processes()) {
        if (pid == getpid())
            continue;
        std::string dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR *d = opendir(dir.c_str());
        if (!d)
            continue;
        bool holds = false;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' && fd_link(pid, atoi(e->d_name)) == link)
                holds = true;
        closedir(d);
        if (holds) {
            std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
            out += " " + std::to_string(pid) + " (" + comm.substr(0, comm.find('\n')) + ")";
        }
    }
    return out;
}

inline std::string zombie_children()
{
    std::string out;
    for (pid_t pid : all_processes()) {
        stat_line st = process_stat(pid);
        if (st.ppid == getpid() && st.state == 'Z')
            out += " " + std::to_string(pid);
    }
    return out;
}

} // namespace quortest

#endif
