/*
 * The fixture of a test that opens windows on a desktop of its own: an X server (Xvfb),
 * xterm as the terminal, the C language, no Wayland and no debug channels from the
 * caller's environment, and the processes a case starts killed at the end by their
 * pidfds, whatever happens.
 */
#ifndef QUOR_TESTS_DESKTOP_FIXTURE_H
#define QUOR_TESTS_DESKTOP_FIXTURE_H

#include "support/process_support.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace quortest {

class desktop_fixture : public ::testing::Test {
protected:
    temp_dir tmp;
    x_server x;
    std::vector<int> watched; /* pidfds killed at the end, whatever happens */

    void SetUp() override
    {
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        setenv("QUORTERMINAL", "xterm", 1);
        setenv("LANG", "C", 1);
        for (const char *v : {"WAYLAND_DISPLAY", "QUORDEBUG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            unsetenv(v);
    }
    void TearDown() override
    {
        for (int fd : watched) {
            kill_pidfd(fd);
            close(fd);
        }
        unsetenv("QUORTERMINAL");
    }
    /* The pidfd of pid, killed at the end; -1 when it cannot be had. */
    int watch(pid_t pid)
    {
        int fd = pidfd_of(pid);
        if (fd >= 0)
            watched.push_back(fd);
        return fd;
    }
};

} // namespace quortest

#endif /* QUOR_TESTS_DESKTOP_FIXTURE_H */
