/*
 * elvet writing into a pipe whose reader has gone (`elvet /? | true`, a log piped into
 * head): the write fails and is forgotten, the exit code stays elvet's own, and the
 * programs it starts still get the default SIGPIPE.
 */
#include "support/run_support.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

/* Runs elvet with args, with descriptor broken_fd (1 or 2) a pipe without a reader;
 * returns the raw wait status. */
int run_into_broken_pipe(int broken_fd, const std::vector<std::string> &args,
                         const char *quordebug)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    close(p[0]); /* no reader from the start: the first write meets EPIPE */
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL); /* as a shell leaves it */
        dup2(p[1], broken_fd);
        close(p[1]);
        if (quordebug)
            setenv("QUORDEBUG", quordebug, 1);
        else
            unsetenv("QUORDEBUG");
        execv(QUOR_ELVET, quortest::exec_argv(QUOR_ELVET, args).data());
        _exit(126);
    }
    close(p[1]);
    int status = -1;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return status;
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
        int status = run_into_broken_pipe(c.fd, c.args, c.quordebug);
        SCOPED_TRACE(c.args[0] + " into fd " + std::to_string(c.fd));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(c.code, WEXITSTATUS(status));
    }
}

TEST(BrokenPipeE2E, StartedProgramGetsTheDefaultSigpipe)
{
    char name[] = "/tmp/elvet-sigpipe-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string script = "grep SigIgn /proc/$$/status > '" + std::string(name) + "'";
    std::string cmd = std::string(QUOR_ELVET) + " /wait /b /unix /bin/sh -c \"" + script + "\"";
    ASSERT_EQ(0, system(cmd.c_str()));
    FILE *f = fopen(name, "r");
    ASSERT_TRUE(f);
    unsigned long long mask = ~0ULL;
    EXPECT_EQ(1, fscanf(f, "SigIgn: %llx", &mask));
    fclose(f);
    unlink(name);
    EXPECT_EQ(0ULL, mask & (1ULL << (SIGPIPE - 1)));
}

} // namespace
