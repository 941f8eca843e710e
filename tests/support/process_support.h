/*
 * What the process tests of every level share: a temporary folder, the recorder's
 * record, and pidfd helpers to watch processes that are not the test's own children.
 */
#ifndef QUOR_TESTS_PROCESS_SUPPORT_H
#define QUOR_TESTS_PROCESS_SUPPORT_H

#include "support/run_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace quortest {

/* A fresh folder under TMPDIR, removed with everything in it at the end. */
struct temp_dir {
    std::string path;
    temp_dir()
    {
        const char *base = getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/quorproc.XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        path = mkdtemp(buf.data()) ? buf.data() : "";
    }
    ~temp_dir()
    {
        if (!path.empty()) {
            std::string cmd = "rm -rf '" + path + "'";
            if (system(cmd.c_str()) != 0) {
            }
        }
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline void write_file(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

/* The recorder's record: its arguments and its other lines by key. */
struct record {
    std::vector<std::string> args;
    std::map<std::string, std::string> values;
    bool ok = false;
    std::string operator[](const std::string &key) const
    {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
};

inline std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

inline record parse_record(const std::string &text)
{
    record r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = unescape(line.substr(eq + 1));
        if (key == "arg")
            r.args.push_back(value);
        else
            r.values[key] = value;
    }
    r.ok = r.values.count("argc") != 0;
    return r;
}

/* Waits (up to timeout_ms) for the recorder to have written its record to path. */
inline record read_record(const std::string &path, int timeout_ms = 10000)
{
    if (!wait_for_file(path, timeout_ms))
        return record();
    return parse_record(read_file(path));
}

inline std::vector<std::string> split_list(const std::string &s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ','))
        out.push_back(item);
    return out;
}

/* A pidfd: names one process for good, child of the test or not. */
inline int pidfd_of(pid_t pid) { return pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1; }

/* TRUE when the process behind pidfd has ended within timeout_ms. */
inline bool ended_within(int pidfd, int timeout_ms)
{
    struct pollfd pfd = {pidfd, POLLIN, 0};
    int r;
    do
        r = poll(&pfd, 1, timeout_ms);
    while (r == -1 && errno == EINTR);
    return r == 1;
}

inline void kill_pidfd(int pidfd)
{
    if (pidfd >= 0)
        syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

/* In a forked child, for a limit that binds only an unprivileged user: root becomes a
 * user id of the child's own, so that the process count of RLIMIT_NPROC is this run's
 * alone; anyone else stays who they are. FALSE when root cannot become it. */
inline bool become_private_user()
{
    if (geteuid() != 0)
        return true;
    uid_t id = 60000 + static_cast<uid_t>(getpid() % 5000);
    return setgroups(0, nullptr) == 0 && setgid(id) == 0 && setuid(id) == 0;
}

} // namespace quortest

#endif
