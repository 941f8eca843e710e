/*
 * elvet writing into a pipe whose reader has gone (`elvet /? | true`, a log piped into
 * head): the write fails and is forgotten, the exit code stays elvet's own, and the
 * programs it starts still get the default SIGPIPE.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/* Runs elvet with args, with descriptor broken_fd (1 or 2) a pipe without a reader. */
quortest::program_result run_into_broken_pipe(int broken_fd, const std::vector<std::string> &args,
                                              const char *quordebug)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return {};
    close(p[0]); /* no reader from the start: the first write meets EPIPE */
    quortest::program_run run;
    run.args = args;
    run.env = quordebug ? quortest::environment_with({std::string("QUORDEBUG=") + quordebug})
                        : quortest::environment_with({}, {"QUORDEBUG"});
    run.std_fds[0] = run.std_fds[1] = run.std_fds[2] = quortest::inherited;
    run.std_fds[broken_fd] = p[1];
    run.in_child = [] {
        signal(SIGPIPE, SIG_DFL); /* as a shell leaves it */
        return true;
    };
    quortest::program_result r = quortest::run_program(run);
    close(p[1]);
    return r;
}

TEST(BrokenPipeE2E, ExitCodeSurvivesAWriteToAPipeWithoutReader)
{
    struct {
        int fd;
        std::vector<std::string> args;
        const char *quordebug;
        int code;
    } cases[] = {
        {1, {"/?"}, nullptr, 1},                                         /* usage text */
        {1, {"/unix", "/nonexistent/x"}, nullptr, 1},                    /* message 104 */
        {2, {"/bogus"}, nullptr, 1},                                     /* err line */
        {2, {"/wait", "/b", "/unix", "/bin/sh", "-c", "exit 3"}, "trace+all", 3},
    };
    for (const auto &c : cases) {
        quortest::program_result r = run_into_broken_pipe(c.fd, c.args, c.quordebug);
        SCOPED_TRACE(c.args[0] + " into fd " + std::to_string(c.fd));
        ASSERT_TRUE(r.exited()) << "ended by signal " << WTERMSIG(r.status) << r.failure;
        EXPECT_EQ(c.code, r.code());
    }
}

TEST(BrokenPipeE2E, StartedProgramGetsTheDefaultSigpipe)
{
    quortest::program_run run;
    run.args = {"/wait", "/b", "/unix", "/bin/sh", "-c", "grep SigIgn /proc/$$/status"};
    quortest::program_result r = quortest::run_program(run);
    ASSERT_EQ(r.code(), 0) << r.err << r.failure;
    unsigned long long mask = ~0ULL;
    EXPECT_EQ(1, sscanf(r.out.c_str(), "SigIgn: %llx", &mask)) << r.out;
    EXPECT_EQ(0ULL, mask & (1ULL << (SIGPIPE - 1)));
}

} // namespace
