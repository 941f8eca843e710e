/*
 * A helper server of the test's own (an X server, a session bus) that says it is ready
 * by writing one line on a descriptor it is given: it runs in a session of its own with
 * its standard descriptors on /dev/null, the line is read with a generous limit, and the
 * server is ended by its pid.
 */
#ifndef QUOR_TESTS_HELPER_SERVER_H
#define QUOR_TESTS_HELPER_SERVER_H

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quortest {

struct helper_server {
    pid_t pid = -1;

    helper_server() = default;
    helper_server(const helper_server &) = delete;
    helper_server &operator=(const helper_server &) = delete;

    /* Runs the program that args_for(fd) names (searched on PATH), where fd is the
     * descriptor it writes its line on, and returns that line without its newline; ""
     * when the server does not start or says nothing within timeout_ms. */
    std::string start(const std::function<std::vector<std::string>(int fd)> &args_for,
                      int timeout_ms)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return std::string();
        std::vector<std::string> args = args_for(fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            fcntl(fds[1], F_SETFD, 0);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setsid();
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string line;
        for (;;) {
            struct pollfd pfd = {fds[0], POLLIN, 0};
            int r = poll(&pfd, 1, timeout_ms);
            if (r == -1 && errno == EINTR)
                continue;
            char c;
            if (r != 1 || read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        close(fds[0]);
        return line;
    }

    ~helper_server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
        }
    }
};

} // namespace quortest

#endif /* QUOR_TESTS_HELPER_SERVER_H */
