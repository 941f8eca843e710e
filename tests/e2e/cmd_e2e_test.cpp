/*
 * cmd.exe as a user meets it: the switches in any letter case, the usage error and text,
 * the choice of the user's shell with its fallbacks, and, on a terminal of the test's
 * own, elvet alone with /wait /b giving an interactive shell, /c in the caller's terminal
 * and /k running its words and staying (CTRL+C of the words included).
 */
#include "support/process_support.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/wait.h>

using namespace quortest;

namespace {

std::vector<std::string> base_env(const std::string &shell)
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "QUORDEBUG=-all"};
    if (!shell.empty())
        env.push_back("SHELL=" + shell);
    return env;
}

program_result cmd(const std::vector<std::string> &args, const std::string &shell = "/bin/sh",
                   std::vector<std::string> extra_env = {})
{
    /* The first of a name wins: the extra settings go first. */
    std::vector<std::string> env = extra_env, base = base_env(shell);
    env.insert(env.end(), base.begin(), base.end());
    program_run run;
    run.program = QUOR_CMD;
    run.args = args;
    run.env = env;
    return run_program(run);
}

/* The shell the password database names for this user, when it names a program. */
std::string login_shell()
{
    struct passwd *pw = getpwuid(getuid());
    if (pw && pw->pw_shell && pw->pw_shell[0] == '/' && access(pw->pw_shell, X_OK) == 0)
        return pw->pw_shell;
    return "/bin/sh";
}

TEST(CmdE2E, SwitchesInAnyCaseRunTheWordsAsOneCommandLineOfTheShell)
{
    struct row {
        const char *name;
        std::vector<std::string> args;
        std::string out;
        int code;
    } rows[] = {
        {"/c joins the words with blanks", {"/c", "echo", "a", "'b  c'"}, "a b  c\n", 0},
        {"/C ends with the shell's status", {"/C", "exit 5"}, "", 5},
        {"the shell itself runs the line", {"/c", "echo $0"}, "/bin/sh\n", 0},
        {"/c with no words", {"/c"}, "", 0},
        {"later words are the shell's", {"/c", "echo", "/x", "/?"}, "/x /?\n", 0},
        /* Standard input is /dev/null: the shell after the words ends at once. */
        {"/k runs the words, then the shell", {"/K", "echo words"}, "words\n", 0},
    };
    for (const row &r : rows) {
        program_result res = cmd(r.args);
        EXPECT_EQ(res.code(), r.code) << r.name << ": " << res.err;
        EXPECT_EQ(res.out, r.out) << r.name;
        EXPECT_EQ(res.err, "") << r.name;
    }
}

TEST(CmdE2E, AnythingElseIsAUsageErrorThatNamesItAndRunsNothing)
{
    temp_dir tmp;
    std::string witness = tmp / "ran";
    write_file(tmp / "shell", "#!/bin/sh\n: > '" + witness + "'\n", 0755);
    for (const char *arg : {"/x", "/cx", "/D", "-c", "make"}) {
        program_result r = cmd({arg, "true"}, tmp / "shell");
        EXPECT_EQ(r.code(), 1) << arg;
        EXPECT_EQ(r.out, "") << arg;
        EXPECT_EQ(r.err.rfind("cmd: ", 0), 0u) << arg << ": " << r.err;
        EXPECT_NE(r.err.find(std::string(" ") + arg + " "), std::string::npos) << r.err;
    }
    EXPECT_NE(access(witness.c_str(), F_OK), 0) << "a shell ran after a usage error";

    program_result help = cmd({"/?"}, tmp / "shell");
    EXPECT_EQ(help.code(), 0);
    EXPECT_EQ(help.err, "");
    for (const char *mentions : {"cmd /c words", "cmd /k words", "SHELL", "/bin/sh"})
        EXPECT_NE(help.out.find(mentions), std::string::npos) << mentions << " in:\n" << help.out;
    EXPECT_NE(access(witness.c_str(), F_OK), 0) << "a shell ran for /?";
}

/* SHELL counts only when it is an absolute name of a program: a missing file, a folder,
 * a file that cannot run, or a relative name (which the current folder could answer
 * with a planted program) give the login shell, and a warn line says why. */
TEST(CmdE2E, ASHELLThatNamesNoProgramGivesTheLoginShell)
{
    temp_dir tmp;
    write_file(tmp / "plain", "echo not a program\n", 0644);
    write_file(tmp / "planted", "#!/bin/sh\necho planted\n", 0755);
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    struct row {
        const char *name;
        std::string shell;
        bool warns;
    } rows[] = {
        {"missing", tmp / "no-such-shell", true},
        {"a folder", tmp.path, true},
        {"not executable", tmp / "plain", true},
        {"relative, though the current folder holds it", "planted", true},
        {"unset", "", false},
    };
    for (const row &r : rows) {
        program_result res = cmd({"/c", "echo $0"}, r.shell, {"QUORDEBUG=warn+cmd"});
        EXPECT_EQ(res.code(), 0) << r.name << ": " << res.err;
        EXPECT_EQ(res.out, login_shell() + "\n") << r.name;
        EXPECT_EQ(res.err.find("warn:cmd:") != std::string::npos, r.warns) << r.name << ": " << res.err;
    }
    ASSERT_EQ(chdir("/"), 0);
}

/* A user the password database does not know gets /bin/sh. Only root can become one;
 * cmd.exe is copied where that user can reach it. */
TEST(CmdE2E, WithoutALoginShellItIsBinSh)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run as a user without a password entry";
    uid_t stranger = 54321;
    while (getpwuid(stranger))
        stranger++;
    temp_dir tmp;
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    std::string copy = tmp / "cmd.exe";
    ASSERT_EQ(system(("cp '" QUOR_CMD "' '" + copy + "'").c_str()), 0);
    program_run run;
    run.program = copy;
    run.args = {"/c", "echo $0; id -u"};
    run.env = base_env(tmp / "no-such-shell");
    run.dir = "/";
    run.in_child = [stranger] {
        return setgroups(0, nullptr) == 0 && setgid(stranger) == 0 && setuid(stranger) == 0;
    };
    program_result r = run_program(run);
    EXPECT_EQ(r.code(), 0) << r.failure << r.err;
    EXPECT_EQ(r.out, "/bin/sh\n" + std::to_string(stranger) + "\n");
}

/* ---- On a terminal of the test's own ---- */

/* Waits (up to a minute) until pid ignores SIGINT, as its status in /proc tells. */
bool ignores_sigint(pid_t pid)
{
    for (int waited = 0; waited < 60000; waited += 10) {
        std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
        size_t at = status.find("SigIgn:\t");
        if (at != std::string::npos &&
            strtoull(status.c_str() + at + 8, nullptr, 16) & (1ull << (SIGINT - 1)))
            return true;
        usleep(10000);
    }
    return false;
}

struct pty_run {
    int master = -1;
    pid_t pid = -1;
    std::string slave; /* its name: the terminal the program should be on */
    std::string seen;  /* everything the terminal showed so far */

    bool start(const std::string &program, const std::vector<std::string> &args,
               std::vector<std::string> env)
    {
        char name[PATH_MAX];
        struct winsize ws = {24, 80, 0, 0};
        std::vector<char *> argv = exec_argv(program.c_str(), args), envp;
        for (std::string &e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        pid = forkpty(&master, name, nullptr, &ws);
        if (pid == 0) {
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        slave = name;
        return pid > 0;
    }
    void type(const std::string &text)
    {
        if (write(master, text.data(), text.size()) != ssize_t(text.size()))
            ADD_FAILURE() << "could not type " << text;
    }
    /* Reads until text has appeared (empty: until the terminal closes); FALSE when it
     * does not within the limit. */
    bool read_until(const std::string &text, int timeout_ms = 60000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (text.empty() || seen.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            struct pollfd pfd = {master, POLLIN, 0};
            if (left.count() <= 0 || poll(&pfd, 1, int(left.count())) != 1)
                return false;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return text.empty(); /* EIO: every holder of the terminal is gone */
            seen.append(buf, size_t(n));
        }
        return true;
    }
    int finish()
    {
        read_until("");
        int status = -1;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(master);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST(CmdE2E, ElvetAloneWithWaitAndBIsAnInteractiveShellOnTheCallersTerminal)
{
    pty_run t;
    ASSERT_TRUE(t.start(QUOR_ELVET, {"/wait", "/b"}, base_env("/bin/sh")));
    t.type("echo on=$(tty)\n");
    EXPECT_TRUE(t.read_until("on=" + t.slave)) << t.seen;
    t.type("exit 6\n");
    EXPECT_EQ(t.finish(), 6) << t.seen;
}

TEST(CmdE2E, SlashCRunsInTheCallersTerminal)
{
    pty_run t;
    ASSERT_TRUE(t.start(QUOR_ELVET, {"/b", "/wait", "cmd", "/c", "echo $0 on $(tty); exit 3"},
                        base_env("/bin/sh")));
    EXPECT_EQ(t.finish(), 3) << t.seen;
    EXPECT_NE(t.seen.find("/bin/sh on " + t.slave), std::string::npos) << t.seen;
}

TEST(CmdE2E, SlashKRunsTheWordsAndStaysThroughTheirCtrlC)
{
    pty_run t;
    ASSERT_TRUE(t.start(QUOR_ELVET, {"/b", "/wait", "cmd", "/k", "echo started; sleep 60; echo slept"},
                        base_env("/bin/sh")));
    ASSERT_TRUE(t.read_until("started")) << t.seen;
    /* elvet ignores CTRL+C only once its start is done; a key faster than that would
     * end elvet, not test cmd.exe. */
    ASSERT_TRUE(ignores_sigint(t.pid)) << "elvet never came to wait";
    t.type("\x03");
    t.type("echo still=$((40+2))\n");
    EXPECT_TRUE(t.read_until("still=42")) << "the shell did not stay: " << t.seen;
    t.type("exit 4\n");
    EXPECT_EQ(t.finish(), 4) << t.seen;
    EXPECT_EQ(t.seen.find("slept"), std::string::npos) << "CTRL+C did not reach the words";
}

} // namespace
