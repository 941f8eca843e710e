/*
 * elvet starting programs directly, as a user types it: priorities, working folder,
 * console, handle inheritance, architecture, exit codes, failed starts, and the job that
 * ends the program with a killed elvet. The recorder writes down how it was started.
 */
#include "support/process_support.h"
#include "support/reachable_programs.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace quortest;

namespace {

/* The signals this test process ignores, which elvet inherits on top of a case's own. */
unsigned long long own_ignored()
{
    std::string status = read_file("/proc/self/status");
    size_t at = status.find("\nSigIgn:\t");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 9, 16), nullptr, 16);
}

/* The ignored-signal mask as the recorder writes it: these and the test's own, less
 * those a new console resets. */
std::string sigmask_of(std::initializer_list<int> signals, std::initializer_list<int> reset = {})
{
    unsigned long long mask = own_ignored();
    for (int s : signals)
        mask |= 1ULL << (s - 1);
    for (int s : reset)
        mask &= ~(1ULL << (s - 1));
    char buf[20];
    snprintf(buf, sizeof buf, "%016llx", mask);
    return buf;
}

using run_result = program_result;

class LaunchE2E : public ::testing::Test {
protected:
    temp_dir tmp;
    std::string recorder = z(tool("recorder"));
    std::string rec = tmp / "record";
    std::vector<int> watched; /* pidfds killed at the end, whatever happens */

    void SetUp() override
    {
        setenv("RECORDER_OUT", rec.c_str(), 1);
        setenv("LANG", "C", 1);
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("QUORDEBUG");
        for (const char *v : {"RECORDER_EXIT", "RECORDER_SIGNAL", "RECORDER_SLEEP", "RECORDER_GRANDCHILD"})
            unsetenv(v);
    }
    void TearDown() override
    {
        for (int fd : watched) {
            kill_pidfd(fd);
            close(fd);
        }
        for (const char *v : {"RECORDER_OUT", "RECORDER_EXIT", "RECORDER_SIGNAL", "RECORDER_SLEEP",
                              "RECORDER_GRANDCHILD"})
            unsetenv(v);
    }
    int watch(pid_t pid)
    {
        int fd = pidfd_of(pid);
        if (fd >= 0)
            watched.push_back(fd);
        return fd;
    }

    /* Starts elvet with args, its output captured; pass_fd, when not -1, is left open in
     * it; setup runs in the child right before the exec (it may refuse with FALSE: exit
     * 125). */
    std::string elvet_program = QUOR_ELVET; /* a reachable copy for a case as another user */

    running_program spawn_elvet(const std::vector<std::string> &args, int pass_fd = -1,
                                const std::function<bool()> &setup = nullptr)
    {
        program_run run;
        run.program = elvet_program;
        run.args = args;
        run.std_fds[0] = inherited;
        if (pass_fd >= 0)
            run.keep_open = {pass_fd};
        run.in_child = setup;
        return start_program(run);
    }

    run_result finish(running_program &elvet)
    {
        run_result r = elvet.wait();
        EXPECT_FALSE(r.timed_out) << r.failure;
        return r;
    }

    run_result elvet(const std::vector<std::string> &args, int pass_fd = -1,
                     const std::function<bool()> &setup = nullptr)
    {
        unlink(rec.c_str());
        running_program started = spawn_elvet(args, pass_fd, setup);
        return finish(started);
    }

    /* elvet /wait [options] recorder: the record, and elvet's exit code 0. */
    record recorded(std::vector<std::string> options)
    {
        std::vector<std::string> args = {"/wait"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(recorder);
        run_result r = elvet(args);
        EXPECT_EQ(r.code(), 0) << r.out << r.err;
        return read_record(rec, 0);
    }
};

TEST_F(LaunchE2E, EveryPriorityOptionSetsItsNiceValue)
{
    errno = 0;
    int own = getpriority(PRIO_PROCESS, 0);
    bool may_raise = geteuid() == 0;
    struct {
        const char *option;
        int nice;
    } cases[] = {
        {"/low", 19}, {"/belownormal", 10}, {"/normal", 0},
        {"/abovenormal", -5}, {"/high", -10}, {"/realtime", -20},
    };
    for (const auto &c : cases) {
        int want = c.nice < own && !may_raise ? own : c.nice;
        EXPECT_EQ(recorded({c.option})["nice"], std::to_string(want)) << c.option;
    }
}

/* The program starts with the dispositions elvet inherited (nohup's SIGHUP ignore passes
 * on), not with elvet's own changes: its SIGPIPE ignore and, while it waits, its SIGINT
 * ignore. A new console's CTRL+C and CTRL+\ are its own whatever was inherited. */
TEST_F(LaunchE2E, ProgramGetsTheDispositionsElvetInherited)
{
    setenv("QUORTERMINAL", "none", 1); /* the new console without a window */
    struct {
        std::vector<int> ignored; /* when elvet starts */
        bool new_console;
        std::string child;
    } cases[] = {
        {{}, false, sigmask_of({})},
        {{SIGHUP}, false, sigmask_of({SIGHUP})},
        {{SIGHUP, SIGPIPE, SIGINT, SIGUSR1}, false, sigmask_of({SIGHUP, SIGPIPE, SIGINT, SIGUSR1})},
        {{SIGHUP, SIGINT, SIGQUIT}, true, sigmask_of({SIGHUP}, {SIGINT, SIGQUIT})},
        /* A real-time signal too: some of the kernel's accounts show only the first 31. */
        {{SIGHUP, 40}, false, sigmask_of({SIGHUP, 40})},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"/wait"};
        if (!c.new_console)
            args.push_back("/b");
        args.push_back(recorder);
        run_result res = elvet(args, -1, [&c] {
            for (int s : c.ignored)
                signal(s, SIG_IGN);
            return true;
        });
        EXPECT_EQ(res.code(), 0) << res.out << res.err;
        EXPECT_EQ(read_record(rec, 0)["sigign"], c.child) << c.child;
    }
    unsetenv("QUORTERMINAL");
}

/* As a user who may not raise priority, /high leaves the program at elvet's own and says
 * so on channel process; a watchdog that the process limit refuses leaves the program
 * running and says on channel job what is lost. Nothing is printed without QUORDEBUG. */
TEST_F(LaunchE2E, RequestsTheUserMayNotHaveAreWarnsAndTheProgramRuns)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run elvet as a user of its own";
    errno = 0;
    std::string own = std::to_string(getpriority(PRIO_PROCESS, 0));
    struct {
        const char *debug;
        std::string option;
        rlim_t nproc; /* 0: no limit */
        const char *warn;
    } cases[] = {
        {"warn+process", "/high", 0, "warn:process:"},
        {nullptr, "/high", 0, nullptr},
        {"warn+job", "/normal", 2, "warn:job:"},
        {nullptr, "/normal", 2, nullptr},
    };
    chmod(tmp.path.c_str(), 0777); /* the recorder writes its record as that user */
    /* That user need not reach the build tree: elvet and the recorder run from copies. */
    reachable_programs programs(tmp.path);
    ASSERT_TRUE(programs.error.empty()) << programs.error;
    elvet_program = programs.elvet();
    const std::string reachable_recorder = z(programs.add(tool("recorder")));
    ASSERT_TRUE(programs.error.empty()) << programs.error;
    for (const auto &c : cases) {
        /* The recorder for the priority; /bin/true where the limit leaves no room for
         * any process the program would start. */
        std::string program = c.nproc ? z("/bin/true") : reachable_recorder;
        run_result res = elvet({"/wait", "/b", c.option, program}, -1, [&c] {
            if (c.debug)
                setenv("QUORDEBUG", c.debug, 1);
            if (!become_private_user())
                return false;
            /* elvet and the program: no third process. */
            struct rlimit lim = {c.nproc, c.nproc};
            return !c.nproc || setrlimit(RLIMIT_NPROC, &lim) == 0;
        });
        EXPECT_EQ(res.code(), 0) << c.option << ": " << res.out << res.err;
        if (c.warn) {
            EXPECT_NE(res.err.find(c.warn), std::string::npos) << res.err;
        } else {
            EXPECT_EQ(res.err, "") << c.option;
        }
        if (!c.nproc) {
            EXPECT_EQ(read_record(rec, 0)["nice"], own) << "the caller's priority stays";
        }
        if (c.warn && c.nproc) {
            EXPECT_NE(res.err.find("will not be ended"), std::string::npos) << res.err;
        }
    }
}

/* Under a descriptor limit that leaves no room for the job's socket or its copy of the
 * program's pidfd, the program runs and the lost kill-on-close promise is a warn line on
 * channel job, whichever of the two gave out. */
TEST_F(LaunchE2E, KillOnCloseLostForWantOfDescriptorsIsAWarn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' type checks probe memory through a pipe, which four or "
                    "five descriptors deny: they report every virtual call as a bad object";
#endif
    for (rlim_t files : {4, 5}) {
        run_result res = elvet({"/wait", "/b", z("/bin/true")}, -1, [files] {
            setenv("QUORDEBUG", "warn+job", 1);
            closefrom(3); /* the limit counts from the standard handles up */
            struct rlimit lim = {files, files};
            return setrlimit(RLIMIT_NOFILE, &lim) == 0;
        });
        EXPECT_EQ(res.code(), 0) << files << ": " << res.out << res.err;
        EXPECT_NE(res.err.find("warn:job:"), std::string::npos) << files << ": " << res.err;
        EXPECT_NE(res.err.find("will not be ended"), std::string::npos) << files << ": " << res.err;
    }
}

TEST_F(LaunchE2E, DirectoryOption)
{
    std::string dir = tmp / "some folder";
    mkdir(dir.c_str(), 0755);
    EXPECT_EQ(recorded({"/d", z(dir)})["cwd"], dir);
}

TEST_F(LaunchE2E, NewConsoleByDefaultAndTheCallersWithB)
{
    record r = recorded({});
    EXPECT_EQ(r["own_session"], "1");
    EXPECT_EQ(r["same_session"], "0");
    r = recorded({"/b"});
    EXPECT_EQ(r["same_session"], "1");
    EXPECT_EQ(r["same_pgrp"], "1");
}

TEST_F(LaunchE2E, ExecPassesInheritedDescriptorsWaitDoesNot)
{
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 3);
    auto has_fd = [fd](const record &r) {
        std::vector<std::string> fds = split_list(r["fds"]);
        return std::find(fds.begin(), fds.end(), std::to_string(fd)) != fds.end();
    };
    run_result res = elvet({"/exec", recorder}, fd);
    EXPECT_EQ(res.code(), 0) << res.out;
    EXPECT_TRUE(has_fd(read_record(rec, 0)));

    res = elvet({"/wait", "/b", recorder}, fd);
    EXPECT_EQ(res.code(), 0) << res.out;
    EXPECT_FALSE(has_fd(read_record(rec, 0)));
    close(fd);
}

/* Started with its standard output and error closed, elvet keeps their numbers from
 * whatever it opens later (the job's watchdog socket would otherwise take them), and the
 * program it starts finds them closed as well. */
TEST_F(LaunchE2E, ClosedStandardDescriptorsStayClosedForTheChild)
{
    unlink(rec.c_str());
    program_run run;
    run.args = {"/wait", "/b", recorder};
    run.std_fds[0] = inherited;
    run.std_fds[1] = run.std_fds[2] = closed;
    program_result res = run_program(run);
    ASSERT_TRUE(res.exited()) << res.failure;
    EXPECT_EQ(res.code(), 0);
    std::vector<std::string> fds = split_list(read_record(rec, 0)["fds"]);
    EXPECT_EQ(std::find(fds.begin(), fds.end(), "1"), fds.end());
    EXPECT_EQ(std::find(fds.begin(), fds.end(), "2"), fds.end());
}

/* GIO costs every start its loading time; only the shell may pull it in. The recorder
 * reads what its waiting parent, elvet, has mapped. */
TEST_F(LaunchE2E, DirectStartLoadsNoDesktopLibraries)
{
    for (const char *option : {"/b", "/normal", "/unix"}) {
        std::vector<std::string> args = {"/wait", option};
        args.push_back(std::string(option) == "/unix" ? tool("recorder") : recorder);
        run_result res = elvet(args);
        EXPECT_EQ(res.code(), 0) << res.out;
        std::string libs = read_record(rec, 0)["parent_libs"];
        EXPECT_NE(libs.find("libc.so"), std::string::npos) << option << ": " << libs;
        for (const char *lib : {"libgio", "libglib", "libgobject"})
            EXPECT_EQ(libs.find(lib), std::string::npos) << option << ": " << libs;
    }
}

TEST_F(LaunchE2E, UnixNameStartsInTheFilesFolder)
{
    run_result res = elvet({"/wait", "/unix", tool("recorder")});
    EXPECT_EQ(res.code(), 0) << res.out;
    EXPECT_EQ(read_record(rec, 0)["cwd"], QUOR_TOOLS_DIR);
}

/* A Unix name ending in a dot is that file, not the one without the dot beside it. */
TEST_F(LaunchE2E, UnixNameEndingInADotStartsThatFile)
{
    std::string dir = tmp / "dots";
    mkdir(dir.c_str(), 0755);
    write_file(dir + "/prog.", "#!/bin/sh\nexit 7\n", 0755);
    write_file(dir + "/prog", "#!/bin/sh\nexit 9\n", 0755);
    EXPECT_EQ(elvet({"/wait", "/unix", dir + "/prog."}).code(), 7);
}

#if defined(__x86_64__)
TEST_F(LaunchE2E, MachineX86GivesThe32BitPersonality)
{
    record r = recorded({"/machine", "x86"});
    EXPECT_EQ(r["linux32"], "1");
    EXPECT_EQ(r["machine"], "i686");
}
#endif

TEST_F(LaunchE2E, WaitPassesTheExitCodeOn)
{
    struct {
        const char *var;
        const char *value;
        int code;
    } cases[] = {
        {"RECORDER_EXIT", "0", 0},   {"RECORDER_EXIT", "1", 1},     {"RECORDER_EXIT", "42", 42},
        {"RECORDER_EXIT", "255", 255}, {"RECORDER_SIGNAL", "9", 137},
    };
    for (const auto &c : cases) {
        setenv(c.var, c.value, 1);
        EXPECT_EQ(elvet({"/wait", "/b", recorder}).code(), c.code) << c.var << "=" << c.value;
        unsetenv(c.var);
    }
}

TEST_F(LaunchE2E, WithoutWaitElvetReturnsAtOnceAndTheProgramLivesOn)
{
    setenv("RECORDER_SLEEP", "30", 1);
    auto begin = std::chrono::steady_clock::now();
    run_result res = elvet({recorder});
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(res.code(), 0) << res.out;
    EXPECT_LT(took, std::chrono::seconds(10));
    record r = read_record(rec);
    ASSERT_TRUE(r.ok);
    int child = watch(std::stoi(r["pid"]));
    ASSERT_GE(child, 0);
    EXPECT_FALSE(ended_within(child, 0)) << "elvet has returned: nothing of it may end the program";
}

TEST_F(LaunchE2E, FailedStartsPrintTheLaunchMessageWithTheSystemText)
{
    write_file(tmp / "broken", std::string("\x7f" "ELF", 4) + "garbage, not an image", 0755);
    struct {
        std::vector<std::string> args;
        const char *text;
    } cases[] = {
        {{"/wait", "/b", "/d", z(tmp / "gone"), recorder}, "working folder"},
        {{"/wait", "/b", z(tmp / "broken")}, "is not a program this system can run"},
    };
    for (const auto &c : cases) {
        run_result res = elvet(c.args);
        EXPECT_EQ(res.code(), 1);
        EXPECT_NE(res.out.find("Application could not be started"), std::string::npos) << res.out;
        EXPECT_NE(res.out.find(": "), std::string::npos) << res.out;
        EXPECT_NE(res.out.find(c.text), std::string::npos) << res.out;
        EXPECT_EQ(res.err, "") << "nothing of the host's without QUORDEBUG";
    }
}

/* A script whose interpreter is missing is "not found", as exec says; the warn line of
 * channel process names the file that is missing, which the message cannot. */
TEST_F(LaunchE2E, AScriptWithoutItsInterpreterNamesItOnAWarnLine)
{
    write_file(tmp / "script", "#!/nonexistent/quor-interp -x\necho ran\n", 0755);
    setenv("QUORDEBUG", "warn+process", 1);
    run_result r = elvet({"/wait", "/b", z(tmp / "script")});
    unsetenv("QUORDEBUG");
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.out, "Application could not be started, or no application associated with the "
                     "specified file.\nShellExecuteEx failed: The file " + z(tmp / "script") +
                         " was not found.\n");
    EXPECT_NE(r.err.find(":warn:process:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(tmp / "script" + ": its interpreter /nonexistent/quor-interp was not found\n"),
              std::string::npos)
        << r.err;
}

/* The watchdog's pid from elvet's job trace, read from the pipe as elvet writes it:
 * the job is in place once the line is there. -1 at end-of-file. */
pid_t watchdog_from_trace(int fd)
{
    std::string text;
    char buf[512];
    for (;;) {
        size_t at = text.find(":start_watchdog watchdog ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return std::stoi(text.substr(at + 25));
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        text.append(buf, static_cast<size_t>(n));
    }
}

TEST_F(LaunchE2E, KilledWaitingElvetEndsTheProgramButNotItsChildren)
{
    setenv("RECORDER_SLEEP", "60", 1);
    setenv("RECORDER_GRANDCHILD", "60", 1);
    unlink(rec.c_str());
    int trace[2];
    ASSERT_EQ(pipe2(trace, O_CLOEXEC), 0);
    running_program elvet = spawn_elvet({"/wait", recorder}, -1, [&trace] {
        setenv("QUORDEBUG", "trace+job", 1);
        return dup2(trace[1], 2) == 2;
    });
    close(trace[1]);
    pid_t watchdog = watchdog_from_trace(trace[0]);
    close(trace[0]);
    ASSERT_GT(watchdog, 0) << "elvet set up no job";
    int watchdog_fd = pidfd_of(watchdog); /* lives while elvet holds its socket */
    ASSERT_GE(watchdog_fd, 0);
    record r = read_record(rec);
    ASSERT_TRUE(r.ok);
    int child = watch(std::stoi(r["pid"])); /* elvet's unreaped child: the pid is safe */
    int grandchild = watch(std::stoi(r["grandchild"]));
    ASSERT_GE(child, 0);
    ASSERT_GE(grandchild, 0);
    EXPECT_FALSE(ended_within(child, 0));

    kill(elvet.pid(), SIGKILL);
    EXPECT_EQ(finish(elvet).code(), 128 + SIGKILL);
    EXPECT_TRUE(ended_within(child, 10000)) << "the program outlived the killed elvet";
    EXPECT_TRUE(ended_within(watchdog_fd, 10000));
    close(watchdog_fd);
    EXPECT_FALSE(ended_within(grandchild, 0)) << "the program's own child was killed";
}

/* Reads fd until text holding needle has come (true) or end-of-file (false). */
bool read_until(int fd, const std::string &needle, std::string &text)
{
    char buf[512];
    while (text.find(needle) == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.append(buf, static_cast<size_t>(n));
    }
    return true;
}

/* A watchdog that cannot start is seen as its socket's hang-up: while the program runs,
 * elvet says on channel job that the promise is lost, and why, when the watchdog got no
 * further than its exec. elvet finds the watchdog beside itself, so a copy of it gets one. */
TEST_F(LaunchE2E, WatchdogThatCannotStartIsSeenAsAHangUpAndAWarn)
{
    struct {
        const char *what;
        bool program; /* a program that ends at once, else a file exec refuses */
        const char *why;
    } cases[] = {
        {"ends before it says it started", true, "it ended before it started"},
        {"is refused by exec", false, "Exec format error"},
    };
    for (const auto &c : cases) {
        temp_dir bin;
        std::string copy = bin / "elvet", watchdog = bin / "quor-watchdog";
        {
            std::ifstream in(QUOR_ELVET, std::ios::binary);
            std::ofstream out(copy, std::ios::binary);
            out << in.rdbuf();
        }
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
        if (c.program) {
            ASSERT_EQ(symlink("/bin/true", watchdog.c_str()), 0);
        } else {
            write_file(watchdog, "no program\n");
            ASSERT_EQ(chmod(watchdog.c_str(), 0755), 0);
        }
        setenv("RECORDER_SLEEP", "60", 1);
        unlink(rec.c_str());
        int err[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        program_run run;
        run.program = copy;
        run.args = {"/wait", "/b", recorder};
        run.std_fds[2] = err[1];
        run.in_child = [] { return setenv("QUORDEBUG", "warn+job", 1) == 0; };
        running_program elvet = start_program(run);
        close(err[1]);
        std::string text;
        bool warned = read_until(err[0], "will not be ended", text);
        record r = read_record(rec);
        if (r.ok)
            kill_pidfd(watch(std::stoi(r["pid"])));
        read_until(err[0], "\n\n", text); /* to the end */
        close(err[0]);
        EXPECT_TRUE(warned) << c.what << ": " << text;
        EXPECT_NE(text.find("warn:job:"), std::string::npos) << c.what << ": " << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << c.what << ": " << text;
        EXPECT_TRUE(r.ok) << c.what << ": the program runs on";
        finish(elvet);
    }
}

} // namespace
