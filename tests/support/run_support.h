/*
 * What the tests that run programs share: where the tools are, reading what a program
 * wrote, waiting for a file it writes, and an argument vector for exec.
 */
#ifndef QUOR_TESTS_RUN_SUPPORT_H
#define QUOR_TESTS_RUN_SUPPORT_H

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace quortest {

inline std::string tool(const char *name) { return std::string(QUOR_TOOLS_DIR) + "/" + name; }

/* A Unix name as a user types it at elvet: on drive Z:, which maps the root. */
inline std::string z(const std::string &unix_name)
{
    std::string dos = "Z:" + unix_name;
    for (char &c : dos)
        if (c == '/')
            c = '\\';
    return dos;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

/* Everything in the file behind fd, from its start; fd stays open. */
inline std::string read_fd(int fd)
{
    std::string s;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

/* A temporary file that is gone from the file system already: only the descriptor. */
inline int unnamed_temp_file()
{
    char name[] = "/tmp/quor-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0)
        unlink(name);
    return fd;
}

/* Waits, up to timeout_ms, for path to exist: on the file system's own word that its
 * folder changed (inotify), not by looking again and again. The test tools write their
 * records aside and rename them into place, so a file that is there is complete. TRUE
 * when it is there. */
inline bool wait_for_file(const std::string &path, int timeout_ms)
{
    if (access(path.c_str(), F_OK) == 0)
        return true;
    if (timeout_ms <= 0)
        return false;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0)
        return false;
    bool there = false;
    if (inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        /* Looked at once more after the watch is set: it may have come in between. */
        while (!(there = access(path.c_str(), F_OK) == 0)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            struct pollfd pfd = {watch, POLLIN, 0};
            int n = poll(&pfd, 1, static_cast<int>(left));
            if (n < 0 && errno != EINTR)
                break;
            if (n > 0) {
                char events[4096];
                ssize_t got = read(watch, events, sizeof events);
                (void)got;
            }
        }
    }
    close(watch);
    return there;
}

/* argv for exec of program with args; points into args, which must outlive it. */
inline std::vector<char *> exec_argv(const char *program, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace quortest

#endif
