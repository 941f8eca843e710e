/* CreateProcessW, waits and exit codes, attribute lists and GetBinaryTypeW on real
 * children: the recorder writes down how it was started. */
#include "launch/launch.h"
#include "process/child_setup.h"
#include "process/child_start.h"
#include "process/process.h"
#include "text/text.h"
#include "support/process_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

using namespace quortest;

namespace {

std::u16string dos(const std::string &unix_name) { return u"\\\\?\\unix" + host::utf8_to_utf16(unix_name); }

// What start() brings back. The last error is copied at once because later calls may overwrite it.
// When ok is set, the two handles in pi belong to the test, which closes them itself or through
// wait_exit().
struct start_result {
    BOOL ok = FALSE;
    DWORD error = 0;
    PROCESS_INFORMATION pi{};
};

// The defaults describe the plainest start: no flags, nothing inherited, and the caller's own
// directory, environment and standard handles. An empty dir and a machine of 0 mean that nothing
// is passed for them.
struct start_options {
    DWORD flags = 0;
    BOOL inherit = FALSE;
    std::string dir;
    WORD machine = 0;
    void *env = nullptr;
    HANDLE std_handles[3] = {nullptr, nullptr, nullptr}; /* any set: STARTF_USESTDHANDLES */
};

start_result start(const std::string &program, const std::u16string &args,
                   const start_options &o = start_options())
{
    std::u16string app = dos(program);
    std::u16string line = u"\"" + app + u"\" " + args;
    std::u16string dir = o.dir.empty() ? std::u16string() : dos(o.dir);

    STARTUPINFOEXW si{};
    // The structure has room for an attribute list, but is announced at its plain size. Only a
    // start with a machine raises cb and adds EXTENDED_STARTUPINFO_PRESENT, and the two have to
    // change together.
    si.StartupInfo.cb = sizeof(STARTUPINFOW);
    alignas(8) unsigned char list[1024];
    DWORD flags = o.flags;
    // By the Win32 contract an attribute's value must stay in place as long as its list is used,
    // so this copy and the list's buffer are locals that outlive the CreateProcessW call below.
    WORD machine = o.machine;
    if (machine) {
        SIZE_T size = sizeof list;
        auto *l = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list);
        EXPECT_TRUE(InitializeProcThreadAttributeList(l, 1, 0, &size));
        EXPECT_TRUE(UpdateProcThreadAttribute(l, 0, PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, &machine,
                                              sizeof machine, nullptr, nullptr));
        si.lpAttributeList = l;
        si.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    // One handle is enough to set the flag. The others are passed on as they are, null included,
    // which is how a test asks for a mix of given handles and the caller's own.
    if (o.std_handles[0] || o.std_handles[1] || o.std_handles[2]) {
        si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = o.std_handles[0];
        si.StartupInfo.hStdOutput = o.std_handles[1];
        si.StartupInfo.hStdError = o.std_handles[2];
    }
    start_result r;
    // Clears an error left by an earlier call, so that a failure which sets none shows up as 0 and
    // not as a believable old code.
    SetLastError(0);
    // CreateProcessW takes the command line as a writable buffer, hence the address of a local
    // string's first character instead of c_str().
    r.ok = CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, o.inherit, flags, o.env,
                          o.dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &r.pi);
    r.error = GetLastError();
    return r;
}

// Waits for the end of a started process and gives its exit code. It closes both handles, so a
// result can be passed here only once. A child that hangs costs 20 seconds and a failed
// expectation instead of blocking the run.
DWORD wait_exit(const start_result &r)
{
    EXPECT_EQ(WaitForSingleObject(r.pi.hProcess, 20000), WAIT_OBJECT_0);
    // A starting value that none of the tests expects: if the code cannot be read, the result is
    // not mistaken for exit code 0.
    DWORD code = 0xdeadbeef;
    EXPECT_TRUE(GetExitCodeProcess(r.pi.hProcess, &code));
    CloseHandle(r.pi.hProcess);
    CloseHandle(r.pi.hThread);
    return code;
}

// Gives each test a temporary directory and a recorder that is steered through RECORDER_*
// variables. They are set in the test's own process and reach the child by inheritance, so they
// must be cleared between tests.
class Process : public ::testing::Test {
protected:
    temp_dir tmp;
    std::string recorder = tool("recorder");
    // Built from tmp, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    std::string out = tmp / "record";

    void SetUp() override
    {
        setenv("RECORDER_OUT", out.c_str(), 1);
        // Values already present in the environment of the test run would otherwise change how the
        // recorder behaves.
        for (const char *v : {"RECORDER_EXIT", "RECORDER_SIGNAL", "RECORDER_SLEEP",
                              "RECORDER_GRANDCHILD", "RECORDER_PROBE"})
            unsetenv(v);
    }
    void TearDown() override
    {
        for (const char *v : {"RECORDER_OUT", "RECORDER_EXIT", "RECORDER_SIGNAL",
                              "RECORDER_SLEEP", "RECORDER_GRANDCHILD", "RECORDER_PROBE"})
            unsetenv(v);
    }

    /* Starts the recorder, waits for it and returns its record. */
    record run(const std::u16string &args, const start_options &o = start_options())
    {
        // Without this, a child that wrote nothing would be judged by the record of the run before
        // it.
        unlink(out.c_str());
        start_result r = start(recorder, args, o);
        EXPECT_TRUE(r.ok) << "error " << r.error;
        if (!r.ok)
            return record();
        // The recorder is expected to exit with 0 here, so tests that set RECORDER_EXIT or
        // RECORDER_SIGNAL call start() and wait_exit() themselves.
        EXPECT_EQ(wait_exit(r), 0u);
        return read_record(out, 0);
    }
};

TEST_F(Process, StartFailuresCarryTheirWindowsCodes)
{
    // The modes keep two failures apart: plain.txt lacks the execute bit and is refused for
    // access, while noformat has it and gets as far as the check of its format.
    write_file(tmp / "plain.txt", "just text\n", 0644);
    write_file(tmp / "noformat", "neither ELF nor a script\n", 0755);
    mkdir((tmp / "folder").c_str(), 0755);
    // Each row has one obstacle. The lengths aim at separate limits: 5000 characters exceed
    // Linux's 4096-byte path limit, 300 exceed the 255-byte limit of one component in a path that
    // is otherwise short, and 200000 exceed the 32767 characters CreateProcessW documents for a
    // command line.
    struct {
        std::string program;
        std::string dir;
        std::u16string args;
        WORD machine;
        DWORD error;
        const char *shows;
    } cases[] = {
        {tmp / "missing", "", u"", 0, ERROR_FILE_NOT_FOUND, "missing file"},
        {tmp / "nodir/prog", "", u"", 0, ERROR_PATH_NOT_FOUND, "missing directory"},
        {tmp / "plain.txt", "", u"", 0, ERROR_ACCESS_DENIED, "no execute permission"},
        {tmp / "folder", "", u"", 0, ERROR_ACCESS_DENIED, "a folder"},
        {tmp / "noformat", "", u"", 0, ERROR_BAD_EXE_FORMAT, "not an executable format"},
        {recorder, tmp / "gone", u"", 0, ERROR_DIRECTORY, "current directory missing"},
        {recorder, tmp / "plain.txt", u"", 0, ERROR_DIRECTORY, "current directory is a file"},
        {recorder, tmp / std::string(5000, 'd'), u"", 0, ERROR_FILENAME_EXCED_RANGE,
         "current directory's name over the limit"},
        {recorder, tmp / (std::string(300, 'd') + "/sub"), u"", 0, ERROR_FILENAME_EXCED_RANGE,
         "a component over the limit"},
        {recorder, "", std::u16string(200000, u'x'), 0, ERROR_FILENAME_EXCED_RANGE,
         "command line too long"},
        {recorder, "", u"", IMAGE_FILE_MACHINE_ARMNT, ERROR_NOT_SUPPORTED, "foreign machine"},
        {tmp / "busy", "", u"", 0, ERROR_SHARING_VIOLATION, "a program still open for writing"},
    };
    /* A copy of a program that is still being written: exec refuses it (ETXTBSY). */
    std::string busy = tmp / "busy";
    ASSERT_EQ(system(("cp /bin/true '" + busy + "'").c_str()), 0);
    // This descriptor must stay open until the loop is over, since the row for the busy program
    // depends on the file still having a writer.
    int writer = open(busy.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    for (const auto &c : cases) {
        start_options o;
        o.dir = c.dir;
        o.machine = c.machine;
        start_result r = start(c.program, c.args, o);
        EXPECT_FALSE(r.ok) << c.shows;
        EXPECT_EQ(r.error, c.error) << c.shows;
    }
    close(writer);
}

/* The last error of a start made in a forked child after setup (which may refuse: the
 * case is then skipped), or ~0u when the start succeeded. */
DWORD error_in_child(const std::function<bool()> &setup, const start_options &o = start_options())
{
    // The pipe is made before the fork and before setup, so the answer can still be sent when
    // setup has used up every descriptor. A failure to make it gives 0, which matches none of the
    // errors the tests expect.
    int p[2];
    if (pipe(p) != 0)
        return 0;
    // The limits and the change of user that setup makes cannot be undone by an unprivileged
    // process, so they are confined to a child that is thrown away.
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        // Reported unchanged when setup refuses. It differs from ~0u, the value for a start that
        // succeeded, so a caller can tell a skipped case from a wrong one.
        DWORD code = 0xfffffffe;
        if (setup()) {
            start_result r = start("/bin/true", u"", o);
            code = r.ok ? ~0u : r.error;
        }
        if (write(p[1], &code, sizeof code) != sizeof code)
            _exit(2);
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the test process, which would otherwise act a second time.
        _exit(0);
    }
    // The parent has to give up its own writing end: if the child died without answering, the read
    // below would otherwise wait forever for an end of file.
    close(p[1]);
    DWORD code = 0;
    if (read(p[0], &code, sizeof code) != sizeof code)
        code = 0;
    close(p[0]);
    int status;
    waitpid(pid, &status, 0);
    return code;
}

/* A full descriptor table keeps its meaning, not "out of memory", in the caller and in the
 * child's setup alike. */
TEST_F(Process, AFullDescriptorTableIsTooManyOpenFiles)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' type checks probe memory through a pipe, which a full "
                    "descriptor table denies: they report every object of the start as a bad one";
#endif
    DWORD full = error_in_child([] {
        struct rlimit lim = {32, 32};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
            return false;
        // Each dup takes one free descriptor until none is left, and the low limit of 32 keeps
        // this short. A loop that ends for another reason, such as EBADF when descriptor 0 is
        // closed, makes the setup refuse.
        while (dup(0) >= 0) {
        }
        return errno == EMFILE;
    });
    EXPECT_EQ(full, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));

    /* One descriptor left: the clone's pidfd takes it, and the child has none to move the
     * given standard handles aside with. That is the same full table, in the child. */
    start_options given;
    given.std_handles[0] = GetStdHandle(STD_INPUT_HANDLE);
    given.std_handles[1] = GetStdHandle(STD_OUTPUT_HANDLE);
    given.std_handles[2] = GetStdHandle(STD_ERROR_HANDLE);
    DWORD full_in_child = error_in_child(
        [] {
            struct rlimit lim = {32, 32};
            if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
                return false;
            int last = -1;
            for (int fd; (fd = dup(0)) >= 0;)
                last = fd;
            // errno is tested first because close may change it. Closing the last duplicate frees
            // exactly one place. If no dup succeeded, last is still -1, close fails and the setup
            // refuses.
            return errno == EMFILE && close(last) == 0;
        },
        given);
    EXPECT_EQ(full_in_child, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
}

/* A process limit keeps its meaning, not "out of memory". It binds only an unprivileged
 * user: root becomes one. */
TEST_F(Process, AProcessLimitIsTheQuota)
{
    DWORD limited = error_in_child([] {
        if (!become_private_user())
            return false;
        // The limit is compared with the processes the user already has. This child counts as one,
        // so with a limit of 0 the next clone is over it.
        struct rlimit lim = {0, 0};
        return setrlimit(RLIMIT_NPROC, &lim) == 0;
    });
    // The value error_in_child() starts from, which means that setup refused and no start was
    // tried.
    if (limited == 0xfffffffe)
        GTEST_SKIP() << "cannot become an unprivileged user here";
    EXPECT_EQ(limited, static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
}

TEST_F(Process, ArgumentsFollowTheCommandLineWithTheUnixNameFirst)
{
    // The line holds a, "b c", "", d\"e, "f\\" and é. Quotes group words and keep the empty one,
    // \" is a literal quote, and two backslashes before a closing quote stand for one, giving f\.
    // The é arrives as the UTF-8 bytes C3 A9.
    record r = run(u"a \"b c\" \"\" d\\\"e \"f\\\\\" \u00e9");
    ASSERT_TRUE(r.ok);
    std::vector<std::string> want = {recorder, "a", "b c", "", "d\"e", "f\\", "\xc3\xa9"};
    EXPECT_EQ(r.args, want);
    /* A line that begins with a blank has an empty program name: every word after it is an
     * argument. Without an application name the module is the first word all the same. */
    std::u16string app = dos(recorder);
    for (std::u16string line : {std::u16string(u" one two"), u"  \"" + app + u"\" one two"}) {
        unlink(out.c_str());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // Tells the two lines apart by their second character: " one two" has its o there, while
        // the other line begins with two blanks.
        bool named = line[1] == u'o';
        ASSERT_TRUE(CreateProcessW(named ? app.c_str() : nullptr, &line[0], nullptr, nullptr,
                                   FALSE, 0, nullptr, nullptr, &si, &pi))
            << GetLastError();
        EXPECT_EQ(wait_exit(start_result{TRUE, 0, pi}), 0u);
        record rec = read_record(out, 0);
        std::vector<std::string> words = {recorder, "one", "two"};
        if (!named)
            words.insert(words.begin() + 1, host::utf16_to_utf8(app)); /* the word as written */
        EXPECT_EQ(rec.args, words) << (named ? "named" : "from the line");
    }
}

TEST_F(Process, WorkingDirectoryIsTheOneAskedForElseTheCallers)
{
    std::string sub = tmp / "work dir";
    mkdir(sub.c_str(), 0755);
    start_options o;
    o.dir = sub;
    EXPECT_EQ(run(u"", o)["cwd"], sub);

    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(run(u"")["cwd"], cwd);
}

TEST_F(Process, PriorityClassesSetTheNiceValue)
{
    errno = 0;
    int own = getpriority(PRIO_PROCESS, 0);
    bool may_raise = geteuid() == 0;
    struct {
        DWORD flags;
        int nice;
    } cases[] = {
        {IDLE_PRIORITY_CLASS, 19},
        {BELOW_NORMAL_PRIORITY_CLASS, 10},
        {NORMAL_PRIORITY_CLASS, 0},
        {ABOVE_NORMAL_PRIORITY_CLASS, -5},
        {HIGH_PRIORITY_CLASS, -10},
        {REALTIME_PRIORITY_CLASS, -20},
        {HIGH_PRIORITY_CLASS | IDLE_PRIORITY_CLASS, 19}, /* the lowest wins */
        {REALTIME_PRIORITY_CLASS | BELOW_NORMAL_PRIORITY_CLASS, 10},
        {0, own}, /* no class: the caller's */
    };
    for (const auto &c : cases) {
        start_options o;
        o.flags = c.flags;
        // Only root is expected to get a nice value below the caller's. With a caller at 0, an
        // ordinary user's HIGH_PRIORITY_CLASS yields 0 instead of -10, while IDLE_PRIORITY_CLASS
        // still yields 19.
        int want = c.nice < own && !may_raise ? own : c.nice;
        EXPECT_EQ(run(u"", o)["nice"], std::to_string(want)) << std::hex << c.flags;
    }
}

TEST_F(Process, NewConsoleIsANewSessionOtherwiseTheCallersGroup)
{
    start_options o;
    o.flags = CREATE_NEW_CONSOLE;
    record r = run(u"", o);
    EXPECT_EQ(r["own_session"], "1");
    EXPECT_EQ(r["same_session"], "0");

    r = run(u"");
    EXPECT_EQ(r["own_session"], "0");
    EXPECT_EQ(r["same_session"], "1");
    EXPECT_EQ(r["same_pgrp"], "1");
}

TEST_F(Process, OnlyStandardHandlesPassUnlessInheritanceIsAsked)
{
    int inheritable = open("/dev/null", O_RDONLY);
    int private_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A number below 3 would pass for a standard descriptor, and the check for leaks below would
    // prove nothing.
    ASSERT_GE(inheritable, 3);

    auto fds_of = [](const record &r) { return split_list(r["fds"]); };
    // The first descriptor was opened without O_CLOEXEC, so exec alone would let it through. Its
    // absence here shows that the start itself holds it back when inheritance is not asked for.
    std::vector<std::string> without = fds_of(run(u""));
    for (const std::string &fd : without)
        EXPECT_LT(std::stoi(fd), 3) << "descriptor " << fd << " leaked";

    start_options o;
    o.inherit = TRUE;
    std::vector<std::string> with = fds_of(run(u"", o));
    auto has = [](const std::vector<std::string> &v, int fd) {
        return std::find(v.begin(), v.end(), std::to_string(fd)) != v.end();
    };
    EXPECT_TRUE(has(with, inheritable));
    EXPECT_FALSE(has(with, private_fd));
    close(inheritable);
    close(private_fd);
}

/* STARTF_USESTDHANDLES: the handles given become the child's standard handles; one left
 * null stays the caller's. */
TEST_F(Process, GivenStandardHandlesBecomeTheChildsOwn)
{
    // This out hides the fixture's record file. The test runs /bin/sh, not the recorder, and reads
    // what the shell wrote.
    std::string in = tmp / "in", out = tmp / "out", err = tmp / "err";
    write_file(in, "ping\n");
    auto open_file = [](const std::string &name, DWORD access, DWORD disposition) {
        return CreateFileW(dos(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, 0, nullptr);
    };
    HANDLE h_in = open_file(in, GENERIC_READ, OPEN_EXISTING);
    HANDLE h_out = open_file(out, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE h_err = open_file(err, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h_in, INVALID_HANDLE_VALUE);
    ASSERT_NE(h_out, INVALID_HANDLE_VALUE);
    ASSERT_NE(h_err, INVALID_HANDLE_VALUE);

    start_options o;
    o.std_handles[0] = h_in;
    o.std_handles[1] = h_out;
    o.std_handles[2] = h_err;
    start_result r = start("/bin/sh", u"-c \"cat; echo oops >&2\"", o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(wait_exit(r), 0u);
    EXPECT_EQ(read_file(out), "ping\n");
    EXPECT_EQ(read_file(err), "oops\n");

    /* Only the output given: input and error stay the caller's (input is checked). */
    start_options only_out;
    only_out.std_handles[1] = h_out;
    // The shell prints its word only if its input is a terminal, a pipe or readable, so an input
    // lost because its handle was null would show as a missing line.
    r = start("/bin/sh", u"-c \"test -t 0 -o -p /dev/stdin -o -r /dev/stdin && echo kept\"", only_out);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(wait_exit(r), 0u);
    CloseHandle(h_in);
    CloseHandle(h_out);
    CloseHandle(h_err);
    // Both children wrote through the same open file, whose position they share, so the second
    // one's text follows the first one's instead of overwriting it.
    EXPECT_EQ(read_file(out), "ping\nkept\n");
}

#if defined(__x86_64__)
TEST_F(Process, MachineX86RunsWithThe32BitPersonality)
{
    start_options o;
    o.machine = IMAGE_FILE_MACHINE_I386;
    record r = run(u"", o);
    // Under the 32-bit personality an x86-64 Linux kernel reports its machine as i686, so the flag
    // and the name are checked as a pair. The second start shows that asking for the native
    // machine leaves both alone.
    EXPECT_EQ(r["linux32"], "1");
    EXPECT_EQ(r["machine"], "i686");

    o.machine = IMAGE_FILE_MACHINE_AMD64;
    r = run(u"", o);
    EXPECT_EQ(r["linux32"], "0");
    EXPECT_EQ(r["machine"], "x86_64");
}
#endif

/* The ignored signals of this process, from the kernel's account. */
std::string own_sigign()
{
    std::string status = read_file("/proc/self/status");
    // The newline in front ties the match to the start of a line. The searched text is 9
    // characters long, and the 16 after it are the hexadecimal digits of a 64-bit mask.
    size_t at = status.find("\nSigIgn:\t");
    return at == std::string::npos ? "" : status.substr(at + 9, 16);
}

TEST_F(Process, ChildStartsWithTheInheritedSignalsAndTheEnvironment)
{
    /* The waiting launcher ignores CTRL+C; its child must not inherit that, nor any other
     * ignore the layer took on after the start, nor the caller's blocked signals. */
    std::string inherited = own_sigign();
    ASSERT_EQ(inherited.size(), 16u);
    // The mask had to be read before this call: from here on the test process ignores more signals
    // than it was started with.
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
    host::change_disposition(SIGUSR2, SIG_IGN);
    struct sigaction sa;
    sigaction(SIGINT, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    setenv("RECORDER_PROBE", "seen", 1);

    record r = run(u"");

    // The caller's mask and dispositions are put back before the record is judged, so a mismatch
    // there does not leave later tests with altered signals.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    host::change_disposition(SIGUSR2, SIG_DFL);
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
    sigaction(SIGINT, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);

    EXPECT_EQ(r["sigign"], inherited);
    // Bit s-1 stands for signal s. Had the caller's block on SIGUSR1, signal 10 on x86 and ARM,
    // been passed on, the mask would end in 200.
    EXPECT_EQ(r["sigblk"], "0000000000000000");
    EXPECT_EQ(r["probe"], "seen");
}

TEST_F(Process, EnvironmentBlockReplacesTheEnvironment)
{
    // A block is a row of NUL-terminated strings closed by an empty one, hence two NULs at the
    // end. It replaces the whole environment, so RECORDER_OUT must be in it for the recorder to
    // find its output file. The NULs are added as counted strings because a literal would be cut
    // off at the first.
    std::string block = "RECORDER_OUT=" + out + std::string(1, '\0') + "RECORDER_PROBE=block" +
                        std::string(2, '\0');
    start_options o;
    o.env = &block[0];
    EXPECT_EQ(run(u"", o)["probe"], "block");

    std::u16string wide = u"RECORDER_OUT=" + host::utf8_to_utf16(out) + std::u16string(1, 0) +
                          u"RECORDER_PROBE=w\u00e9" + std::u16string(2, 0);
    o.env = &wide[0];
    // Without this flag the block would be read as bytes, and the zero half of the first UTF-16
    // character would end the first string.
    o.flags = CREATE_UNICODE_ENVIRONMENT;
    EXPECT_EQ(run(u"", o)["probe"], "w\xc3\xa9");
}

TEST_F(Process, ExitCodesAndSignals)
{
    // Exit statuses come through unchanged, while death by a signal is reported as 128 plus its
    // number: 128 + 9 = 137 and 128 + 15 = 143.
    struct {
        const char *var;
        const char *value;
        DWORD code;
    } cases[] = {
        {"RECORDER_EXIT", "0", 0},     {"RECORDER_EXIT", "1", 1},
        {"RECORDER_EXIT", "42", 42},   {"RECORDER_EXIT", "255", 255},
        {"RECORDER_SIGNAL", "9", 137}, {"RECORDER_SIGNAL", "15", 143},
    };
    for (const auto &c : cases) {
        setenv(c.var, c.value, 1);
        start_result r = start(recorder, u"");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(wait_exit(r), c.code) << c.var << "=" << c.value;
        unsetenv(c.var);
    }
}

TEST_F(Process, StillActiveUntilItEndsThenTheSameAnswerEveryTime)
{
    // Long enough for the child to be running through all the checks below. It is killed
    // afterwards, so the test does not last 30 seconds.
    setenv("RECORDER_SLEEP", "30", 1);
    start_result r = start(recorder, u"");
    ASSERT_TRUE(r.ok);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(r.pi.hProcess, &code));
    // STILL_ACTIVE is 259, which a real exit status of 0 to 255 cannot be confused with.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(r.pi.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(r.pi.hProcess, 50), WAIT_TIMEOUT);

    kill(static_cast<pid_t>(r.pi.dwProcessId), SIGKILL); /* not reaped yet: still ours */
    EXPECT_EQ(WaitForSingleObject(r.pi.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(r.pi.hProcess, INFINITE), WAIT_OBJECT_0);
    // The kernel hands out a child's status only once when it is reaped, so repeated questions can
    // be answered only if the status is kept with the handle.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(GetExitCodeProcess(r.pi.hProcess, &code));
        EXPECT_EQ(code, 137u);
    }
    CloseHandle(r.pi.hProcess);
    CloseHandle(r.pi.hThread);
}

/* A caller with a signal handler that does not restart calls: the start, an infinite wait
 * and a timed one must ride out the interruptions. */
TEST_F(Process, StartsAndWaitsRideOutSignals)
{
    struct sigaction sa, old_sa;
    // Zeroed flags mean no SA_RESTART, so a blocking system call that the handler interrupts may
    // return EINTR instead of resuming.
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old_sa), 0);
    struct itimerval every_ms = {{0, 1000}, {0, 1000}}, off = {{0, 0}, {0, 0}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_ms, nullptr), 0);

    setenv("RECORDER_SLEEP", "1", 1);
    setenv("RECORDER_EXIT", "5", 1);
    start_result r = start(recorder, u"");
    EXPECT_TRUE(r.ok) << "error " << r.error;
    // The child sleeps for 1 second, so 200 ms must end in a timeout. A wait that began its full
    // 200 ms again after each 1 ms tick would last until the child's end and give WAIT_OBJECT_0.
    DWORD timed = r.ok ? WaitForSingleObject(r.pi.hProcess, 200) : WAIT_FAILED;
    DWORD waited = r.ok ? WaitForSingleObject(r.pi.hProcess, INFINITE) : WAIT_FAILED;
    DWORD code = 0;
    if (r.ok)
        GetExitCodeProcess(r.pi.hProcess, &code);

    // The timer stops before the old action returns, because the default action of SIGALRM would
    // end the test process. For the same reason the start above is checked with an expectation,
    // which does not leave the function early.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_sa, nullptr);
    EXPECT_EQ(timed, WAIT_TIMEOUT);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, 5u);
    if (r.ok) {
        CloseHandle(r.pi.hProcess);
        CloseHandle(r.pi.hThread);
    }
}

TEST_F(Process, HandlesOfOtherKindsAreRefused)
{
    DWORD code;
    // A job is a genuine handle of the wrong kind, so the refusals below are about its type and
    // not about a value that names nothing.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    EXPECT_EQ(WaitForSingleObject(job, 0), WAIT_FAILED);
    EXPECT_FALSE(GetExitCodeProcess(job, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(job);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST_F(Process, StartProcessForTheShell)
{
    std::string sub = tmp / "sub";
    mkdir(sub.c_str(), 0755);
    // The arguments go in as a ready list, without a command line to parse, so "two words" must
    // arrive as one argument although nothing quotes it.
    host::result<HANDLE> started =
        host::start_process(recorder, {recorder, "one", "two words"}, sub, CREATE_NEW_CONSOLE, -1);
    ASSERT_TRUE(started) << started.code;
    HANDLE h = started.value;
    EXPECT_EQ(WaitForSingleObject(h, 20000), WAIT_OBJECT_0);
    record r = read_record(out, 0);
    EXPECT_EQ(r.args, (std::vector<std::string>{recorder, "one", "two words"}));
    EXPECT_EQ(r["cwd"], sub);
    CloseHandle(h);

    EXPECT_EQ(host::start_process(tmp / "missing", {"x"}, "", CREATE_NEW_CONSOLE, -1).code,
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(host::start_process(recorder, {"x"}, tmp / "gone", CREATE_NEW_CONSOLE, -1).code,
              static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(Process, HandleForAPidStartedElsewhere)
{
    // Forked directly, so the layer has no record of this child. Until it is waited for, its pid
    // stays reserved even if it has already exited, and the handle can still be made.
    pid_t pid = fork();
    if (pid == 0)
        _exit(7);
    HANDLE h = host::process_handle_for_pid(pid).value;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(h);
}

/* Around the clone every signal is blocked, the two the C library keeps for itself (32 and
 * 33: thread cancellation and set*id across threads) too: the child shares the caller's
 * memory and must not run a handler of the caller's. */
TEST(ChildStart, EverySignalIsBlockedAroundTheClone)
{
    // The mask is read from the kernel, for this thread alone, because the C library's own calls
    // may leave out the signals it reserves.
    auto blocked = [] {
        std::ifstream status("/proc/thread-self/status");
        unsigned long long mask = 0;
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, 7, "SigBlk:") == 0)
                mask = std::stoull(line.substr(7), nullptr, 16);
        return mask;
    };
    uint64_t before = blocked();
    uint64_t old = host::block_all_signals();
    uint64_t during = blocked();
    // Restored before the checks, so that they run with the signals of an ordinary test.
    host::set_signal_mask(old);
    EXPECT_EQ(old, before);
    // Signal s is bit s-1 of the mask: SIGINT, number 2, is found by shifting right by 1.
    for (int s : {SIGINT, SIGCHLD, 32, 33, SIGRTMAX})
        EXPECT_TRUE(during >> (s - 1) & 1) << "signal " << s;
    EXPECT_EQ(blocked(), before);
}

TEST(AttributeList, SizeQueryInitAndUpdate)
{
    SIZE_T size = 0;
    // The usual Win32 size query: with no list the call fails on purpose and stores the number of
    // bytes needed.
    EXPECT_FALSE(InitializeProcThreadAttributeList(nullptr, 1, 0, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(size, 0u);
    // start() and the rest of this test use buffers of 1024 bytes, so a list for one attribute has
    // to fit in that.
    ASSERT_LE(size, 1024u);

    // One byte too few must be refused, with the needed size written back over the size passed in.
    std::vector<unsigned char> small(size - 1);
    SIZE_T small_size = small.size();
    EXPECT_FALSE(InitializeProcThreadAttributeList(
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(small.data()), 1, 0, &small_size));
    EXPECT_EQ(small_size, size);

    alignas(8) unsigned char buf[1024];
    SIZE_T have = sizeof buf;
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf);
    ASSERT_TRUE(InitializeProcThreadAttributeList(list, 1, 0, &have));
    WORD machine = IMAGE_FILE_MACHINE_I386;
    // Four bytes where the machine type is a two-byte WORD. Neither this refusal nor the next may
    // use up the list's single place, or the valid update after them would fail.
    DWORD wide = 0;
    EXPECT_FALSE(UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, &wide,
                                           sizeof wide, nullptr, nullptr));
    EXPECT_FALSE(UpdateProcThreadAttribute(list, 0, 0x20002, &machine, sizeof machine, nullptr,
                                           nullptr));
    EXPECT_TRUE(UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, &machine,
                                          sizeof machine, nullptr, nullptr));
    /* One attribute was asked for: a second does not fit. */
    EXPECT_FALSE(UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, &machine,
                                           sizeof machine, nullptr, nullptr));
    DeleteProcThreadAttributeList(list);
    EXPECT_FALSE(UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, &machine,
                                           sizeof machine, nullptr, nullptr));
}

TEST(BinaryType, ProgramsAreElfImagesAndScriptsTheCallerMayRun)
{
    temp_dir tmp;
    // The two scripts have the same content and differ only in the execute bit, so the bit alone
    // decides between them.
    write_file(tmp / "script", "#!/bin/sh\nexit 0\n", 0755);
    write_file(tmp / "script.noexec", "#!/bin/sh\nexit 0\n", 0644);
    write_file(tmp / "text", "hello\n", 0755);
    write_file(tmp / "empty", "", 0755);
    write_file(tmp / "mz.exe", "MZ\x90\0", 0755);
    mkdir((tmp / "folder").c_str(), 0755);
    struct {
        std::string path;
        BOOL program;
    } cases[] = {
        {tool("recorder"), TRUE}, {tmp / "script", TRUE},       {tmp / "script.noexec", FALSE},
        {tmp / "text", FALSE},    {tmp / "empty", FALSE},       {tmp / "mz.exe", FALSE},
        {tmp / "folder", FALSE},  {tmp / "missing", FALSE},     {"/dev/null", FALSE},
    };
    for (const auto &c : cases) {
        // Holds a value other than the expected type, so a call that succeeds without storing one
        // is noticed.
        DWORD type = 0xffff;
        BOOL got = GetBinaryTypeW(dos(c.path).c_str(), &type);
        EXPECT_EQ(got != FALSE, c.program != FALSE) << c.path;
        if (got) {
            // Holds for the script as well as for the ELF image: a script has no word size of its
            // own and is reported as a 64-bit program.
            EXPECT_EQ(type, static_cast<DWORD>(SCS_64BIT_BINARY));
        }
    }
}

} // namespace
