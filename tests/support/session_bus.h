/*
 * A D-Bus session bus of the test's own (dbus-daemon --session, its address read from a
 * pipe once it listens), for terminals that cannot open a window without one
 * (gnome-terminal hands every window to a server it starts through the bus).
 * DBUS_SESSION_BUS_ADDRESS is set while it lives; the daemon is ended by its pid, and
 * what it started ends with the bus.
 */
#ifndef QUOR_TESTS_SESSION_BUS_H
#define QUOR_TESTS_SESSION_BUS_H

#include "support/helper_server.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace quortest {

struct session_bus {
    helper_server daemon;
    std::string address;

    /* FALSE when dbus-daemon is missing or does not answer within 30 seconds. */
    bool start()
    {
        address = daemon.start(
            [](int fd) {
                return std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                "--nosyslog",
                                                "--print-address=" + std::to_string(fd)};
            },
            30000);
        if (address.empty())
            return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }

    ~session_bus()
    {
        if (daemon.pid > 0)
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

} // namespace quortest

#endif /* QUOR_TESTS_SESSION_BUS_H */
