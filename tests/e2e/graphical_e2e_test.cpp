/*
 * elvet starting a graphical program on a desktop of the test's own (Xvfb, xterm as the
 * terminal, the real xlogo): no window of ours beside the program's, waiting and the exit
 * code as for any start, a session of the program's own, and the trace line that names
 * the rule.
 */
#include "support/process_support.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <sys/wait.h>

using namespace quortest;

namespace {

class GraphicalE2E : public ::testing::Test {
protected:
    temp_dir tmp;
    x_server x;
    std::vector<int> watched; /* pidfds killed at the end, whatever happens */

    void SetUp() override
    {
        ASSERT_EQ(access("/usr/bin/xlogo", X_OK), 0) << "x11-apps is a test dependency";
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        for (const char *d : {"data", "share", "run"})
            mkdir((tmp / d).c_str(), 0700);
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (tmp / "share").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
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
        for (const char *v : {"QUORTERMINAL", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_RUNTIME_DIR"})
            unsetenv(v);
    }
    void watch(pid_t pid)
    {
        int fd = pidfd_of(pid);
        if (fd >= 0)
            watched.push_back(fd);
    }
    pid_t spawn_elvet(const std::vector<std::string> &args, const char *debug = nullptr)
    {
        std::string err = tmp / "stderr";
        pid_t pid = fork();
        if (pid == 0) {
            if (debug)
                setenv("QUORDEBUG", debug, 1);
            int null = open("/dev/null", O_RDWR);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(null, 1);
            dup2(e, 2);
            std::vector<char *> argv = exec_argv(QUOR_ELVET, args);
            execv(QUOR_ELVET, argv.data());
            _exit(127);
        }
        watch(pid);
        return pid;
    }
    static int finish(pid_t pid)
    {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string err() { return read_file(tmp / "stderr"); }
    /* The pid the process channel's trace gives for the started program, or -1. */
    pid_t started_pid()
    {
        std::smatch m;
        std::string text = err();
        if (!std::regex_search(text, m, std::regex("started pid ([0-9]+)")))
            return -1;
        pid_t pid = atoi(m[1].str().c_str());
        watch(pid);
        return pid;
    }
};

TEST_F(GraphicalE2E, OpensNoWindowButTheProgramsOwn)
{
    /* What a user types: elvet xlogo */
    EXPECT_EQ(finish(spawn_elvet({"xlogo"}, "trace+console,trace+process")), 0) << err();
    pid_t program = started_pid();
    ASSERT_GT(program, 0) << err();
    std::string window = find_window("^xlogo$");
    ASSERT_FALSE(window.empty()) << "xlogo's window did not appear";
    /* A terminal window would have been there before elvet returned: it waits for it. */
    std::vector<std::string> windows = top_level_windows();
    ASSERT_EQ(windows.size(), 1u) << "windows: " << windows.size() << "\n" << err();
    EXPECT_NE(windows[0].find("\"xlogo\""), std::string::npos) << windows[0];
    EXPECT_NE(err().find("/usr/bin/xlogo: links libX11.so.6: graphical"), std::string::npos)
        << err();
    EXPECT_EQ(getsid(program), program) << "the program shares the caller's session";
}

TEST_F(GraphicalE2E, WaitStillWaitsAndPassesTheExitCodeOn)
{
    pid_t elvet = spawn_elvet({"/wait", "xlogo"}, "trace+process");
    ASSERT_FALSE(find_window("^xlogo$").empty()) << err();
    pid_t program = started_pid();
    ASSERT_GT(program, 0) << err();
    EXPECT_EQ(getsid(program), program);
    EXPECT_NE(getsid(program), getsid(0));
    EXPECT_EQ(top_level_windows().size(), 1u);
    kill(program, SIGTERM);
    EXPECT_EQ(finish(elvet), 128 + SIGTERM) << err();
}

/* A console program on the same desktop still gets its window. */
TEST_F(GraphicalE2E, ConsoleProgramStillGetsItsWindow)
{
    pid_t elvet = spawn_elvet({"\"Console here\"", "/wait", "sleep", "60"}, "trace+console");
    std::string window = find_window("^Console here$");
    ASSERT_FALSE(window.empty()) << err();
    EXPECT_NE(err().find("/sleep: console program"), std::string::npos) << err();
    kill(elvet, SIGKILL);
    finish(elvet);
}

} // namespace
