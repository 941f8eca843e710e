/*
 * The runner every e2e test starts its programs with: output kept apart, the exit code or
 * signal, a program that outlives its limit killed and said to be, and a start that
 * fails said in words rather than left as a bare 127.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/types.h>

namespace {

using namespace quortest;

program_result sh(const std::string &script, int limit_ms = 60000)
{
    program_run run;
    run.program = "/bin/sh";
    run.args = {"-c", script};
    run.limit_ms = limit_ms;
    return run_program(run);
}

TEST(ProgramRunnerE2E, OutputStatusAndLimit)
{
    program_result r = sh("printf out; printf err >&2; exit 3");
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(r.code(), 3);
    EXPECT_EQ(r.failure, "");

    r = sh("kill -TERM $$");
    EXPECT_TRUE(r.signalled());
    EXPECT_EQ(r.code(), 128 + SIGTERM);

    /* Killed at the limit, not waited for to the end. */
    r = sh("printf early; exec sleep 60", 200);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.code(), 128 + SIGKILL);
    EXPECT_EQ(r.out, "early");
    EXPECT_NE(r.failure, "");
}

TEST(ProgramRunnerE2E, PipedOutputEndsWithTheProgramNotWithWhatItLeftRunning)
{
    program_run run;
    run.program = "/bin/sh";
    /* The background sleep holds the pipe long after the shell has ended. */
    run.args = {"-c", "sleep 60 & printf %s $!"};
    run.std_fds[1] = piped;
    run.limit_ms = 30000;
    program_result r = run_program(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code(), 0);
    ASSERT_FALSE(r.out.empty());
    pid_t left_running = std::stoi(r.out);
    EXPECT_EQ(kill(left_running, SIGKILL), 0) << "the sleep should still hold the pipe";
}

TEST(ProgramRunnerE2E, AStartThatFailsIsToldInWords)
{
    program_run missing;
    missing.program = "/nonexistent/quor-runner-test";
    program_result r = run_program(missing);
    EXPECT_EQ(r.code(), 127);
    EXPECT_NE(r.failure.find("exec"), std::string::npos) << r.failure;

    program_run nowhere;
    nowhere.program = "/bin/true";
    nowhere.dir = "/nonexistent/quor-runner-test";
    r = run_program(nowhere);
    EXPECT_EQ(r.code(), 127);
    EXPECT_NE(r.failure.find("working folder"), std::string::npos) << r.failure;
}

} // namespace
