/*
 * The fixture of a test that opens windows on a desktop of its own: an X server (Xvfb),
 * xterm as the terminal, the C language, no Wayland and no debug channels from the
 * caller's environment, and the processes a case starts killed at the end by their
 * pidfds, whatever happens. elvet runs in the background, its standard error in a file
 * the case reads while it runs.
 */
#ifndef QUOR_TESTS_DESKTOP_FIXTURE_H
#define QUOR_TESTS_DESKTOP_FIXTURE_H

#include "support/process_support.h"
#include "support/run_program.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace quortest {

/* The exit code of a program started in the background (128 + the signal that ended
 * it); one that outlives the runner's limit fails the case. */
inline int finish(running_program &started)
{
    program_result r = started.wait();
    EXPECT_FALSE(r.timed_out) << r.failure;
    return r.code();
}
inline int finish(running_program &&started) { return finish(started); }

class desktop_fixture : public ::testing::Test {
protected:
    temp_dir tmp;
    x_server x;
    std::vector<int> watched; /* pidfds killed at the end, whatever happens */
    std::string elvet_out = "/dev/null"; /* where spawn_elvet puts elvet's standard output */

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

    /* elvet with args, watched, its standard output in elvet_out and its standard error
     * in tmp/stderr (err()), both readable while it runs; QUORDEBUG is debug when given. */
    running_program spawn_elvet(const std::vector<std::string> &args, const char *debug = nullptr)
    {
        program_run run;
        run.args = args;
        if (debug)
            run.env = environment_with({std::string("QUORDEBUG=") + debug});
        running_program elvet = start_program_to_files(run, elvet_out, tmp / "stderr");
        watch(elvet.pid());
        return elvet;
    }
    std::string err() { return read_file(tmp / "stderr"); }
};

} // namespace quortest

#endif /* QUOR_TESTS_DESKTOP_FIXTURE_H */
