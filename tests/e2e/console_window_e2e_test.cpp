/*
 * elvet opening a new console as a window on a desktop of the test's own (Xvfb, xterm):
 * the program's terminal, title, /min and /max, the exit code through /wait, a killed
 * elvet, a closed window, typing and CTRL+C, the fallbacks, and the other options of a
 * direct start through a window. The console probe writes down what it was given.
 */
#include "support/desktop_fixture.h"
#include "support/proc_table.h"
#include "support/process_support.h"
#include "support/run_program.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/wait.h>

using namespace quortest;

namespace {

/* The terminals this test runs on: its standard handles' and its controlling one. */
std::set<std::string> own_terminals()
{
    std::set<std::string> names;
    for (int fd = 0; fd <= 2; ++fd)
        if (const char *n = ttyname(fd))
            names.insert(n);
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        if (const char *n = ttyname(tty))
            names.insert(n);
        close(tty);
    }
    return names;
}

/* Reads fd until its end; FALSE when the end does not come within timeout_ms. */
bool read_to_end(int fd, int timeout_ms, std::string *text)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        int r = poll(&pfd, 1, static_cast<int>(left.count()));
        if (r == -1 && errno == EINTR)
            continue;
        if (r != 1)
            return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        text->append(buf, static_cast<size_t>(n));
    }
}

class ConsoleWindowE2E : public desktop_fixture {
protected:
    std::string probe = z(tool("console_probe"));
    std::string rec = tmp / "rec";
    std::string event = rec + ".event";

    ConsoleWindowE2E() { elvet_out = tmp / "stdout"; }
    int elvet(const std::vector<std::string> &args) { return finish(spawn_elvet(args)); }

    /* A started probe that waits: its record, its window and the window's terminal. */
    struct waiting {
        running_program elvet;
        record r;
        std::string window;
        int terminal = -1; /* pidfd */
    };
    waiting start_waiting(std::vector<std::string> options, const std::string &title_regex)
    {
        waiting w;
        options.insert(options.end(), {probe, rec, "wait"});
        w.elvet = spawn_elvet(options);
        w.r = read_record(rec, 60000);
        EXPECT_TRUE(w.r.ok) << "the probe did not start: " << err();
        if (w.r.ok)
            watch(atoi(w.r["pid"].c_str()));
        w.window = find_window(title_regex);
        EXPECT_FALSE(w.window.empty()) << "no window titled " << title_regex;
        if (!w.window.empty())
            w.terminal = watch(window_pid(w.window));
        return w;
    }
    void end_probe(waiting &w)
    {
        kill(atoi(w.r["pid"].c_str()), SIGTERM);
        EXPECT_EQ(finish(w.elvet), 128 + SIGTERM);
    }
};

TEST_F(ConsoleWindowE2E, ProgramRunsOnTheWindowsTerminalAndItsExitCodeComesBack)
{
    EXPECT_EQ(elvet({"/wait", probe, rec, "exit", "7"}), 7) << err();
    record r = read_record(rec, 0);
    EXPECT_EQ(r["stdin_tty"], "1");
    EXPECT_EQ(r["stdout_tty"], "1");
    EXPECT_EQ(r["ctty"], "1");
    EXPECT_EQ(r["own_session"], "1");
    EXPECT_EQ(r["term"], "xterm");
    EXPECT_EQ(r["tty"].rfind("/dev/pts/", 0), 0u) << r["tty"];
    EXPECT_EQ(r["fds"], "0,1,2") << "the window's own descriptors leaked";
    /* CTRL+C is the new console's own, though the waiting elvet ignores it. */
    EXPECT_EQ(strtoull(r["sigign"].c_str(), nullptr, 16) & (1u << (SIGINT - 1)), 0u);
    EXPECT_EQ(err(), "");
}

TEST_F(ConsoleWindowE2E, MinimizedWindowWithTheTitleAndTheExitCode)
{
    /* What a user types: elvet "Build" /min /wait sh -c 'exit 3' */
    waiting w = start_waiting({"\"Build\"", "/min", "/wait"}, "^Build$");
    EXPECT_NE(window_property(w.window, "WM_HINTS").find("Iconic"), std::string::npos);
    end_probe(w);
    EXPECT_EQ(elvet({"\"Build\"", "/min", "/wait", "sh", "-c", "exit 3"}), 3) << err();
}

TEST_F(ConsoleWindowE2E, TitleIsTheProgramsNameWhenNoneIsGiven)
{
    waiting w = start_waiting({"/wait"}, "console_probe$");
    EXPECT_NE(window_property(w.window, "WM_NAME").find(tool("console_probe")), std::string::npos);
    EXPECT_EQ(window_property(w.window, "WM_HINTS").find("Iconic"), std::string::npos);
    EXPECT_NE(window_info(w.window, "Width"), std::to_string(x_server::width));
    end_probe(w);
}

TEST_F(ConsoleWindowE2E, MaximizedWindowHasTheScreensSize)
{
    waiting w = start_waiting({"\"Big\"", "/max", "/wait"}, "^Big$");
    EXPECT_EQ(window_info(w.window, "Width"), std::to_string(x_server::width));
    EXPECT_EQ(window_info(w.window, "Height"), std::to_string(x_server::height));
    end_probe(w);
}

TEST_F(ConsoleWindowE2E, KilledElvetEndsTheProgramAndTheWindowCloses)
{
    waiting w = start_waiting({"\"Doomed\"", "/wait"}, "^Doomed$");
    int program = pidfd_of(atoi(w.r["pid"].c_str()));
    kill(w.elvet.pid(), SIGKILL);
    finish(w.elvet);
    EXPECT_TRUE(ended_within(program, 30000)) << "the program outlived elvet";
    EXPECT_TRUE(ended_within(w.terminal, 30000)) << "the window stayed open";
    close(program);
}

TEST_F(ConsoleWindowE2E, ClosingTheWindowHangsTheProgramUp)
{
    waiting w = start_waiting({"\"Closing\"", "/wait"}, "^Closing$");
    capture({"xdotool", "windowkill", w.window});
    EXPECT_EQ(finish(w.elvet), 129);
    EXPECT_EQ(read_record(event, 10000)["signal"], std::to_string(SIGHUP));
}

TEST_F(ConsoleWindowE2E, TypedInputAndCtrlCReachTheProgram)
{
    running_program typing = spawn_elvet({"\"Typing\"", "/wait", probe, rec, "read"});
    ASSERT_TRUE(read_record(rec, 60000).ok) << err();
    std::string window = find_window("^Typing$");
    ASSERT_FALSE(window.empty());
    type_into(window, "hello window");
    press_keys(window, "Return");
    EXPECT_EQ(finish(typing), 0);
    EXPECT_EQ(read_record(event, 10000)["line"], "hello window");

    unlink(rec.c_str());
    unlink(event.c_str());
    waiting w = start_waiting({"\"Break\"", "/wait"}, "^Break$");
    press_keys(w.window, "ctrl+c");
    EXPECT_EQ(finish(w.elvet), 128 + SIGINT);
    EXPECT_EQ(read_record(event, 10000)["signal"], std::to_string(SIGINT));
}

/* No window: the program still starts, waits and passes its code on, on the caller's
 * handles in a session of its own. A terminal that cannot start says so at once. */
TEST_F(ConsoleWindowE2E, WithoutAWindowTheStartStillHappens)
{
    std::string witness = tmp / "terminal-ran";
    write_file(tmp / "term", "#!/bin/sh\n: > '" + witness + "'\n", 0755);
    struct row {
        const char *name;
        std::string terminal; /* empty: no DISPLAY */
        bool warns;
    } rows[] = {
        {"no desktop", "", false},
        {"windows off", "none", false},
        {"missing terminal", tmp / "no-such-term", true},
        {"terminal that ends without a host", tmp / "term", true},
    };
    for (const row &r : rows) {
        if (r.terminal.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", x.display.c_str(), 1);
        setenv("QUORTERMINAL", r.terminal.empty() ? (tmp / "term").c_str() : r.terminal.c_str(), 1);
        setenv("QUORDEBUG", "warn+console", 1);
        unlink(rec.c_str());
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(elvet({"/wait", probe, rec, "exit", "5"}), 5) << r.name << ": " << err();
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8))
            << r.name << ": waited for the console host's time limit";
        record rc = read_record(rec, 0);
        EXPECT_EQ(rc["own_session"], "1") << r.name;
        EXPECT_EQ(rc["stdin_tty"], "0") << r.name;
        EXPECT_EQ(err().find("warn:console") != std::string::npos, r.warns) << r.name << ": " << err();
    }
    EXPECT_TRUE(access(witness.c_str(), F_OK) == 0) << "the last row's terminal never ran";
    unlink(witness.c_str());
}

/* A runtime folder that is a symbolic link is where someone would steer a privileged
 * start to make or remove files elsewhere: it is refused, and the start goes on without
 * a window, saying why. */
TEST_F(ConsoleWindowE2E, RuntimeFolderThatIsALinkIsRefused)
{
    std::string target = tmp / "run", link = tmp / "run-link";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const char *saved = getenv("XDG_RUNTIME_DIR");
    std::string saved_value = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
    setenv("QUORDEBUG", "warn+console", 1);
    EXPECT_EQ(elvet({"/wait", probe, rec, "exit", "5"}), 5) << err();
    if (saved)
        setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    record r = read_record(rec, 0);
    EXPECT_EQ(r["own_session"], "1");
    EXPECT_EQ(r["stdin_tty"], "0") << "a window was opened";
    EXPECT_NE(err().find("warn:console"), std::string::npos) << err();
    EXPECT_NE(err().find("symbolic link"), std::string::npos) << err();
    if (DIR *d = opendir(target.c_str())) {
        while (struct dirent *e = readdir(d))
            EXPECT_NE(strncmp(e->d_name, "quor-console", 12), 0) << "a meeting point was made through the link";
        closedir(d);
    }
}

/* Priority, architecture and working folder of a direct start, through a window. */
TEST_F(ConsoleWindowE2E, OtherOptionsOfADirectStartHoldInAWindow)
{
    std::string dir = tmp / "work";
    mkdir(dir.c_str(), 0755);
    std::string out = tmp / "recorder";
    setenv("RECORDER_OUT", out.c_str(), 1);
    EXPECT_EQ(elvet({"/wait", "/low", "/machine", "x86", "/d", z(dir), z(tool("recorder"))}), 0)
        << err();
    unsetenv("RECORDER_OUT");
    record r = read_record(out, 0);
    EXPECT_EQ(r["nice"], "19");
    EXPECT_EQ(r["linux32"], "1");
    EXPECT_EQ(r["cwd"], dir);
    EXPECT_EQ(r["fds"], "0,1,2");
    /* A session of its own is also what the fallback gives: only a terminal of its own,
     * which is none of the test's, shows that the options went through a window. */
    EXPECT_EQ(r["own_session"], "1");
    EXPECT_EQ(r["tty_in"].rfind("/dev/pts/", 0), 0u) << "not on a terminal: " << r["tty_in"];
    EXPECT_EQ(r["tty_out"], r["tty_in"]);
    EXPECT_EQ(r["ctty"], "1");
    EXPECT_EQ(r["term"], "xterm");
    EXPECT_EQ(own_terminals().count(r["tty_in"]), 0u) << r["tty_in"] << " is the test's own terminal";
}

/* elvet's output is a pipe its caller reads to the end: the end comes when elvet exits,
 * while the window is still open, so neither the terminal, its console host nor the
 * program holds the pipe. The terminal is not left a zombie of the caller either. */
TEST_F(ConsoleWindowE2E, TerminalHoldsNoPipeOfTheCallerAndIsNoZombieOfIt)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    std::string pipe_link = fd_link(getpid(), pipe_fds[0]);
    program_run run;
    run.args = {"\"PipeT\"", probe, rec, "wait"};
    run.std_fds[1] = run.std_fds[2] = pipe_fds[1];
    running_program elvet = start_program(run);
    watch(elvet.pid());
    close(pipe_fds[1]);
    record r = read_record(rec, 60000);
    ASSERT_TRUE(r.ok) << "the probe did not start";
    int program = watch(atoi(r["pid"].c_str()));

    std::string output;
    bool eof = read_to_end(pipe_fds[0], 60000, &output);
    EXPECT_TRUE(eof) << "the pipe stayed open; held by:" << holders_of(pipe_link);
    EXPECT_EQ(finish(elvet), 0) << output;
    EXPECT_FALSE(ended_within(program, 0)) << "the program ended with elvet";

    std::string window = find_window("^PipeT$");
    ASSERT_FALSE(window.empty()) << "no window titled PipeT";
    pid_t terminal = window_pid(window);
    ASSERT_GT(terminal, 0);
    watch(terminal);
    EXPECT_NE(process_stat(terminal).ppid, getpid()) << "the terminal is the test's child";
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(fd_link(terminal, fd), "/dev/null") << "descriptor " << fd << " of the terminal";
    EXPECT_EQ(holders_of(pipe_link), "");
    EXPECT_EQ(zombie_children(), "") << "left unreaped by elvet's caller";
    close(pipe_fds[0]);
}

} // namespace
