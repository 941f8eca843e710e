/*
 * What the tests that run programs share: where the tools are, reading what a program
 * wrote, and an argument vector for exec.
 */
#ifndef QUOR_TESTS_RUN_SUPPORT_H
#define QUOR_TESTS_RUN_SUPPORT_H

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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
