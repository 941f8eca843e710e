/*
 * cmd.exe in a window of the test's own desktop (Xvfb, xterm): elvet alone opens a
 * terminal window with the user's shell, which the keyboard ends with its status; /wait
 * passes the status of /c on; /k runs its words and the window stays. The user's shell
 * is a small script that logs each call and its terminal, then runs /bin/sh.
 */
#include "support/desktop_fixture.h"
#include "support/process_support.h"
#include "support/run_program.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <utility>

using namespace quortest;

namespace {

class CmdWindowE2E : public desktop_fixture {
protected:
    std::string log = tmp / "calls";

    void SetUp() override
    {
        desktop_fixture::SetUp();
        if (HasFatalFailure())
            return;
        /* Each call: its arguments in brackets and its terminal; an interactive call then
         * runs sh and logs the status it ends with. */
        write_file(tmp / "usershell",
                   "#!/bin/sh\n"
                   "{ printf call; for a in \"$@\"; do printf ' [%s]' \"$a\"; done\n"
                   "  printf ' tty=%s\\n' \"$(tty)\"; } >> '" + log + "'\n"
                   "[ \"$1\" = -c ] && exec /bin/sh \"$@\"\n"
                   "/bin/sh -i\n"
                   "st=$?; echo \"status=$st\" >> '" + log + "'; exit $st\n",
                   0755);
        setenv("SHELL", (tmp / "usershell").c_str(), 1);
    }
    void TearDown() override
    {
        desktop_fixture::TearDown();
        unsetenv("SHELL");
    }
    /* The log once it holds text (a line the shell writes when it runs). */
    std::string log_with(const std::string &text, int timeout_ms = 60000)
    {
        for (int waited = 0;; waited += 20) {
            std::string now = read_file(log);
            if (now.find(text) != std::string::npos || waited >= timeout_ms)
                return now;
            usleep(20000);
        }
    }
    /* The window with that title and the pidfd of its terminal. */
    int window_terminal(const std::string &title_regex, std::string *window)
    {
        *window = find_window(title_regex);
        EXPECT_FALSE(window->empty()) << "no window titled " << title_regex << ": " << err();
        return window->empty() ? -1 : watch(window_pid(*window));
    }
};

TEST_F(CmdWindowE2E, ElvetAloneOpensAWindowWithTheUsersShellThatTypingEnds)
{
    EXPECT_EQ(finish(spawn_elvet({})), 0) << err();
    std::string calls = log_with("tty=");
    EXPECT_EQ(calls.rfind("call tty=/dev/pts/", 0), 0u) << "not an interactive shell on a window: " << calls;
    std::string window;
    int terminal = window_terminal("cmd\\.exe$", &window);
    ASSERT_GE(terminal, 0);
    type_into(window, "exit 3");
    press_keys(window, "Return");
    EXPECT_NE(log_with("status=").find("status=3"), std::string::npos) << read_file(log);
    EXPECT_TRUE(ended_within(terminal, 30000)) << "the window stayed open";
}

TEST_F(CmdWindowE2E, WaitPassesTheStatusOfSlashCOnFromTheWindow)
{
    EXPECT_EQ(finish(spawn_elvet({"/wait", "cmd", "/c", "exit 5"})), 5) << err();
    EXPECT_EQ(read_file(log).rfind("call [-c] [exit 5] tty=/dev/pts/", 0), 0u) << read_file(log);
}

TEST_F(CmdWindowE2E, SlashKRunsTheWordsAndTheWindowStays)
{
    /* What a user types: elvet "Build" cmd /k make */
    running_program elvet = spawn_elvet({"\"Build\"", "/wait", "cmd", "/k", "echo built > '" + tmp / "out'"});
    std::string calls = log_with("call tty=");
    EXPECT_EQ(calls.rfind("call [-c] [echo built > '" + tmp / "out'] tty=/dev/pts/", 0), 0u) << calls;
    EXPECT_EQ(read_file(tmp / "out"), "built\n");
    std::string window;
    int terminal = window_terminal("^Build$", &window);
    ASSERT_GE(terminal, 0);
    EXPECT_FALSE(ended_within(terminal, 0)) << "the window closed after the words";
    type_into(window, "exit 4");
    press_keys(window, "Return");
    EXPECT_EQ(finish(std::move(elvet)), 4) << err();
    EXPECT_TRUE(ended_within(terminal, 30000)) << "the window stayed open";
}

} // namespace
