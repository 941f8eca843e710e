/*
 * A D-Bus session bus of the test's own (dbus-daemon --session, its address read from a
 * pipe once it listens), for terminals that cannot open a window without one
 * (gnome-terminal hands every window to a server it starts through the bus).
 * DBUS_SESSION_BUS_ADDRESS is set while it lives; the daemon is ended by its pid, and
 * what it started ends with the bus.
 */
#ifndef QUOR_TESTS_SESSION_BUS_H
#define QUOR_TESTS_SESSION_BUS_H

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quortest {

struct session_bus {
    pid_t pid = -1;
    std::string address;

    /* FALSE when dbus-daemon is missing or does not answer within 30 seconds. */
    bool start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        std::string fd_arg = "--print-address=" + std::to_string(fds[1]);
        pid = fork();
        if (pid == 0) {
            fcntl(fds[1], F_SETFD, 0);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setsid();
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nosyslog",
                   fd_arg.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        for (;;) {
            struct pollfd pfd = {fds[0], POLLIN, 0};
            int r = poll(&pfd, 1, 30000);
            if (r == -1 && errno == EINTR)
                continue;
            char c;
            if (r != 1 || read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            address += c;
        }
        close(fds[0]);
        if (address.empty())
            return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }

    ~session_bus()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
};

} // namespace quortest

#endif /* QUOR_TESTS_SESSION_BUS_H */
