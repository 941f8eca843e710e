/* New consoles: the meeting point with the console host and who may use it, the choice of
 * the terminal and its command line, titles, the checks made before a window opens, and a
 * real window (Xvfb and xterm) for CreateProcessW and the shell's start. */
#include "terminal/console_host_protocol.h"
#include "terminal/handover.h"
#include "terminal/new_console.h"
#include "terminal/terminal.h"
#include "launch/launch.h"
#include "text/text.h"
#include "testing_seam.h"
#include "support/proc_table.h"
#include "support/process_support.h"
#include "support/x_server.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace quortest;

namespace {

std::u16string dos(const std::string &unix_name) { return u"\\\\?\\unix" + host::utf8_to_utf16(unix_name); }

std::u16string u8(const std::string &s) { return host::utf8_to_utf16(s); }

std::string console_host_program()
{
    std::string elvet = QUOR_ELVET;
    return elvet.substr(0, elvet.rfind('/') + 1) + "quor-console-host";
}

/* ---- The meeting point ---- */

int connect_to(const std::string &path)
{
    int sock = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        int err = errno;
        close(sock);
        errno = err;
        return -1;
    }
    return sock;
}

/* A terminal of the test's own (the slave side of a fresh pty), as a host would hand it. */
struct pty {
    int master = -1, slave = -1;
    pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~pty()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
};

/* Plays the console host: connects and says what it is told; the socket stays open. */
int fake_host(const host::console_rendezvous &r, const std::string &token, int tty,
              const char *term = "xterm")
{
    int sock = connect_to(r.path);
    EXPECT_GE(sock, 0) << strerror(errno);
    EXPECT_TRUE(console_host_protocol::send_packet(sock, token.data(), token.size(), -1));
    if (tty >= 0) {
        EXPECT_TRUE(console_host_protocol::send_packet(sock, term, strlen(term), tty));
    }
    return sock;
}

bool closed_by_peer(int sock)
{
    if (!ended_within(sock, 10000))
        return false;
    /* End of file, or a reset when the refused packets were left unread. */
    char c;
    ssize_t n = recv(sock, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN);
}

class Rendezvous : public ::testing::Test {
protected:
    host::console_rendezvous r;
    pty terminal;
    host::handed_terminal out;
    std::vector<int> socks;

    void SetUp() override
    {
        ASSERT_TRUE(r.open()) << strerror(errno);
        ASSERT_GE(terminal.slave, 0);
        r.connection_timeout_ms = 300;
    }
    void TearDown() override
    {
        for (int s : socks)
            close(s);
        if (out.tty >= 0)
            close(out.tty);
        if (out.connection >= 0)
            close(out.connection);
    }
    host::host_outcome await(int timeout_ms = 10000, int pidfd = -1)
    {
        return host::await_console_host(r, pidfd, timeout_ms, out);
    }
};

TEST_F(Rendezvous, FolderIsTheUsersAloneAndGoneWhenDone)
{
    struct stat st;
    ASSERT_EQ(stat(r.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    std::string dir = r.dir;
    socks.push_back(fake_host(r, r.token, terminal.slave));
    ASSERT_EQ(await(), host::host_outcome::handed_over);
    EXPECT_TRUE(isatty(out.tty));
    EXPECT_EQ(out.term, "xterm");
    EXPECT_TRUE(fcntl(out.tty, F_GETFD) & FD_CLOEXEC);
    EXPECT_NE(access(dir.c_str(), F_OK), 0) << "the folder outlived the hand-over";
}

/* Another user cannot even reach the socket; and a peer of another user id is refused
 * should it get there (the test plays the other user by expecting a different one). */
TEST_F(Rendezvous, AnotherUserIsRefused)
{
    if (geteuid() == 0) {
        pid_t child = fork();
        if (child == 0) {
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(2);
            int s = connect_to(r.path);
            _exit(s < 0 && errno == EACCES ? 0 : 1);
        }
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user reached the socket";
    }
    r.peer_uid = geteuid() + 1;
    int sock = fake_host(r, r.token, terminal.slave);
    socks.push_back(sock);
    EXPECT_EQ(await(1000), host::host_outcome::timed_out);
    EXPECT_EQ(out.tty, -1);
    EXPECT_TRUE(closed_by_peer(sock));
}

TEST_F(Rendezvous, WrongTokenIsRefusedAndTheRealConsoleHostStillGetsThrough)
{
    std::string wrong = r.token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    int bad = fake_host(r, wrong, terminal.slave);
    int shorter = fake_host(r, r.token.substr(1), terminal.slave);
    int good = fake_host(r, r.token, terminal.slave);
    socks = {bad, shorter, good};
    ASSERT_EQ(await(), host::host_outcome::handed_over);
    EXPECT_TRUE(closed_by_peer(bad));
    EXPECT_TRUE(closed_by_peer(shorter));
    EXPECT_FALSE(ended_within(good, 0)) << "the real host's connection was closed";
}

TEST_F(Rendezvous, SilentConnectionIsDroppedSoTheRealConsoleHostGetsThrough)
{
    int silent = connect_to(r.path);
    int good = fake_host(r, r.token, terminal.slave);
    socks = {silent, good};
    ASSERT_EQ(await(), host::host_outcome::handed_over);
    EXPECT_TRUE(closed_by_peer(silent));
}

TEST_F(Rendezvous, TokenIsGoodOnce)
{
    /* The right token, but no terminal in time: the start goes on without a window, and
     * the same token cannot be used again. */
    socks.push_back(fake_host(r, r.token, -1));
    EXPECT_EQ(await(), host::host_outcome::failed);
    EXPECT_LT(connect_to(r.path), 0);
}

TEST_F(Rendezvous, HandOverMustBeATerminal)
{
    int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
    socks.push_back(fake_host(r, r.token, file));
    close(file);
    EXPECT_EQ(await(), host::host_outcome::failed);
    EXPECT_EQ(out.tty, -1);
}

TEST_F(Rendezvous, OddTermIsIgnored)
{
    socks.push_back(fake_host(r, r.token, terminal.slave, "xterm\033[2J"));
    ASSERT_EQ(await(), host::host_outcome::handed_over);
    EXPECT_EQ(out.term, "");
}

/* The console host sends an empty TERM when the window has none it can pass on. */
TEST_F(Rendezvous, EmptyTermStillHandsTheTerminalOver)
{
    socks.push_back(fake_host(r, r.token, terminal.slave, ""));
    ASSERT_EQ(await(), host::host_outcome::handed_over);
    EXPECT_TRUE(isatty(out.tty));
    EXPECT_EQ(out.term, "");
}

/* In a runtime folder others may write to, the meeting point could be renamed away and
 * replaced before the console host connects: it goes to /tmp, whose sticky bit forbids
 * that. */
TEST(RendezvousFolder, ARuntimeFolderOthersMayWriteToIsNotUsed)
{
    temp_dir tmp;
    std::string shared = tmp / "shared", own = tmp / "own";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    const char *saved = getenv("XDG_RUNTIME_DIR");
    std::string saved_value = saved ? saved : "";
    for (const auto &[folder, used] : {std::pair{shared, false}, std::pair{own, true}}) {
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        host::testing_reload_environment();
        host::console_rendezvous r;
        ASSERT_TRUE(r.open()) << strerror(errno);
        EXPECT_EQ(r.dir.compare(0, folder.size() + 1, folder + "/") == 0, used) << r.dir;
        if (!used) {
            EXPECT_EQ(r.dir.compare(0, 5, "/tmp/"), 0) << r.dir;
        }
    }
    if (saved)
        setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    host::testing_reload_environment();
}

TEST_F(Rendezvous, TerminalEndingFirstEndsTheWaitAtOnce)
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    int pidfd = pidfd_of(child);
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(await(60000, pidfd), host::host_outcome::terminal_exited);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    close(pidfd);
    waitpid(child, nullptr, 0);
}

/* ---- Titles ---- */

TEST(ConsoleTitle, ControlsCannotReachTheTerminal)
{
    struct row {
        const char *name, *in, *out;
        size_t cap;
    } rows[] = {
        {"plain text passes", "Build 1", "Build 1", 64},
        {"C0 controls, ESC and BEL go", "a\033]0;x\007b\n", "a]0;xb", 64},
        {"DEL and UTF-8 C1 controls go", "a\x7f" "b\xc2\x9b" "c\xc2\x9d", "abc", 64},
        {"other UTF-8 passes", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", 64},
        {"a cut keeps whole characters", "ab\xe2\x82\xac", "ab", 5},
        {"a cut at a boundary keeps the last one", "ab\xc3\xa9", "ab\xc3\xa9", 5},
        {"a dropped control cannot join a C1 control",
         "t\xc2\x01\xc2\x01\x80\x01\x9c\xc2\x01\xc2\x01\x80\x01\x9b" "2J", "t2J", 64},
        {"stray and overlong bytes go", "a\x9b" "b\xc0\x9b" "c\xe0\x80\x9b" "d\xed\xa0\x80", "abcd", 64},
    };
    for (const row &r : rows) {
        char buf[64];
        size_t n = console_host_protocol::clean_title(r.in, buf, r.cap);
        EXPECT_EQ(std::string(buf, n), r.out) << r.name;
        EXPECT_EQ(strlen(buf), n) << r.name;
        char again[64];
        EXPECT_EQ(std::string(again, console_host_protocol::clean_title(buf, again, sizeof again)),
                  std::string(buf, n))
            << r.name << ": a second cleaning changes nothing";
    }
}

/* ---- The terminal and its command ---- */

class TerminalChoice : public ::testing::Test {
protected:
    temp_dir tmp;
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";

    void SetUp() override
    {
        mkdir((tmp / "bin").c_str(), 0755);
        mkdir((tmp / "alt").c_str(), 0755);
        setenv("PATH", (tmp / "bin").c_str(), 1);
        unsetenv("QUORTERMINAL");
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        unsetenv("QUORTERMINAL");
        host::testing_reload_environment();
    }
    void program(const std::string &path) { write_file(path, "#!/bin/sh\n", 0755); }
    host::terminal_lookup find(host::terminal_choice &t, std::string &wanted)
    {
        host::testing_reload_environment();
        return host::find_terminal(t, wanted);
    }
};

TEST_F(TerminalChoice, ConfiguredThenDebiansThenTheKnownList)
{
    host::terminal_choice t;
    std::string wanted;
    EXPECT_EQ(find(t, wanted), host::terminal_lookup::missing);

    program(tmp / "bin/konsole");
    program(tmp / "bin/gnome-terminal");
    ASSERT_EQ(find(t, wanted), host::terminal_lookup::found);
    EXPECT_EQ(t.kind, "gnome-terminal") << "the list's order decides";

    /* Debian's alternative: links down to lxterm, which takes xterm's options. */
    program(tmp / "alt/lxterm");
    symlink((tmp / "alt/lxterm").c_str(), (tmp / "alt/x-terminal-emulator").c_str());
    symlink((tmp / "alt/x-terminal-emulator").c_str(), (tmp / "bin/x-terminal-emulator").c_str());
    ASSERT_EQ(find(t, wanted), host::terminal_lookup::found);
    EXPECT_EQ(t.program, tmp / "bin/x-terminal-emulator");
    EXPECT_EQ(t.kind, "xterm");

    program(tmp / "bin/myterm");
    setenv("QUORTERMINAL", "myterm  --fast -x", 1);
    ASSERT_EQ(find(t, wanted), host::terminal_lookup::found);
    EXPECT_EQ(t.program, tmp / "bin/myterm");
    EXPECT_EQ(t.kind, "");
    EXPECT_EQ(t.words, (std::vector<std::string>{"--fast", "-x"}));

    setenv("QUORTERMINAL", "none", 1);
    EXPECT_EQ(find(t, wanted), host::terminal_lookup::off);

    setenv("QUORTERMINAL", (tmp / "nowhere/term").c_str(), 1);
    EXPECT_EQ(find(t, wanted), host::terminal_lookup::missing);
    EXPECT_EQ(wanted, tmp / "nowhere/term");
}

TEST(TerminalCommand, EachTerminalItsOwnWords)
{
    using host::window_show;
    const std::vector<std::string> cmd = {"/h", "s", "t", "T"};
    struct row {
        const char *kind;
        window_show show;
        std::vector<std::string> argv;
        bool honoured;
    } rows[] = {
        {"xterm", window_show::normal, {"/t", "-T", "T", "-e", "/h", "s", "t", "T"}, true},
        {"xterm", window_show::minimized, {"/t", "-T", "T", "-iconic", "-e", "/h", "s", "t", "T"}, true},
        {"xterm", window_show::maximized, {"/t", "-T", "T", "-maximized", "-e", "/h", "s", "t", "T"}, true},
        {"xfce4-terminal", window_show::minimized,
         {"/t", "--disable-server", "--title=T", "--minimize", "-x", "/h", "s", "t", "T"}, true},
        {"gnome-terminal", window_show::minimized,
         {"/t", "--wait", "--title=T", "--", "/h", "s", "t", "T"}, false},
        {"konsole", window_show::maximized,
         {"/t", "--nofork", "-p", "tabtitle=T", "-e", "/h", "s", "t", "T"}, false},
        {"", window_show::maximized, {"/t", "-T", "T", "-e", "/h", "s", "t", "T"}, false},
    };
    for (const row &r : rows) {
        host::terminal_choice t;
        t.program = "/t";
        t.kind = r.kind;
        bool honoured = !r.honoured;
        EXPECT_EQ(host::terminal_command(t, "T", r.show, cmd, &honoured), r.argv) << r.kind;
        EXPECT_EQ(honoured, r.honoured) << r.kind;
    }
    EXPECT_EQ(host::show_from_sw(SW_SHOWMINNOACTIVE), window_show::minimized);
    EXPECT_EQ(host::show_from_sw(SW_MINIMIZE), window_show::minimized);
    EXPECT_EQ(host::show_from_sw(SW_SHOWMINIMIZED), window_show::minimized);
    EXPECT_EQ(host::show_from_sw(SW_SHOWMAXIMIZED), window_show::maximized);
    EXPECT_EQ(host::show_from_sw(SW_SHOWNORMAL), window_show::normal);
    EXPECT_EQ(host::show_from_sw(-1), window_show::normal);
}

/* ---- Starts with CREATE_NEW_CONSOLE ---- */

struct start_result {
    BOOL ok = FALSE;
    DWORD error = 0;
    PROCESS_INFORMATION pi{};
};

start_result start_in_console(const std::string &program, const std::u16string &args,
                              BOOL inherit = FALSE, const WCHAR *title = nullptr, int show = -1)
{
    std::u16string app = dos(program);
    std::u16string line = u"\"" + app + u"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.lpTitle = const_cast<WCHAR *>(title);
    if (show >= 0) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = static_cast<WORD>(show);
    }
    start_result r;
    SetLastError(0);
    r.ok = CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, inherit, CREATE_NEW_CONSOLE,
                          nullptr, nullptr, &si, &r.pi);
    r.error = GetLastError();
    return r;
}

DWORD wait_exit(HANDLE process)
{
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
    DWORD code = 0xdeadbeef;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    CloseHandle(process);
    return code;
}

class NewConsole : public ::testing::Test {
protected:
    temp_dir tmp;
    std::string probe = tool("console_probe");
    std::string rec = tmp / "rec";
    std::string witness = tmp / "terminal-ran";
    std::string fake_terminal = tmp / "term";

    void SetUp() override
    {
        /* A terminal that only leaves a mark: it shows whether a window was tried. */
        write_file(fake_terminal, "#!/bin/sh\n: > '" + witness + "'\n", 0755);
        setenv("QUORTERMINAL", fake_terminal.c_str(), 1);
        setenv("DISPLAY", ":quor-none", 1);
        unsetenv("WAYLAND_DISPLAY");
        host::testing_reload_environment();
        host::set_console_host_program(console_host_program());
    }
    void TearDown() override
    {
        for (const char *v : {"QUORTERMINAL", "DISPLAY", "WAYLAND_DISPLAY"})
            unsetenv(v);
        host::testing_reload_environment();
    }
    bool terminal_ran() const { return access(witness.c_str(), F_OK) == 0; }
};

TEST_F(NewConsole, ProgramThatCannotStartOpensNoWindow)
{
    write_file(tmp / "text", "just text\n", 0755);
    write_file(tmp / "private", "#!/bin/sh\n", 0644);
    mkdir((tmp / "folder").c_str(), 0755);
    struct row {
        const char *name;
        std::string program;
        DWORD error;
    } rows[] = {
        {"missing", tmp / "missing", ERROR_FILE_NOT_FOUND},
        {"missing folder", tmp / "none/prog", ERROR_PATH_NOT_FOUND},
        {"not permitted", tmp / "private", ERROR_ACCESS_DENIED},
        {"a folder", tmp / "folder", ERROR_ACCESS_DENIED},
        {"not a program", tmp / "text", ERROR_BAD_EXE_FORMAT},
    };
    for (const row &r : rows) {
        start_result s = start_in_console(r.program, u"");
        EXPECT_FALSE(s.ok) << r.name;
        EXPECT_EQ(s.error, r.error) << r.name;
    }
    EXPECT_FALSE(terminal_ran());
}

TEST_F(NewConsole, WithoutADesktopOrWithWindowsOffNoTerminalIsTried)
{
    for (const char *display : {"", "none"}) {
        if (*display) {
            setenv("DISPLAY", ":quor-none", 1);
            setenv("QUORTERMINAL", "none", 1);
        } else {
            unsetenv("DISPLAY");
        }
        host::testing_reload_environment();
        unlink(rec.c_str());
        start_result s = start_in_console(probe, u8(rec) + u" exit 4");
        ASSERT_TRUE(s.ok) << s.error;
        EXPECT_EQ(wait_exit(s.pi.hProcess), 4u);
        CloseHandle(s.pi.hThread);
        record r = read_record(rec, 0);
        EXPECT_EQ(r["own_session"], "1");
        EXPECT_EQ(r["stdin_tty"], std::to_string(isatty(0)));
    }
    EXPECT_FALSE(terminal_ran());
}

/* A terminal that exits without running its command: the start goes on at once. */
TEST_F(NewConsole, TerminalThatEndsAtOnceFallsBackAtOnce)
{
    auto began = std::chrono::steady_clock::now();
    start_result s = start_in_console(probe, u8(rec) + u" exit 6");
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(wait_exit(s.pi.hProcess), 6u);
    CloseHandle(s.pi.hThread);
    EXPECT_TRUE(terminal_ran());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8))
        << "waited for the console host's time limit";
    EXPECT_EQ(read_record(rec, 0)["own_session"], "1");
}

/* A terminal that stays but never runs its command: after the time limit the program is
 * started all the same, and the useless terminal is ended. */
TEST_F(NewConsole, ConsoleHostThatNeverConnectsFallsBackAfterTheLimit)
{
    std::string pid_file = tmp / "terminal-pid";
    write_file(fake_terminal, "#!/bin/sh\necho $$ > '" + pid_file + ".tmp'\nmv '" + pid_file +
                                  ".tmp' '" + pid_file + "'\nexec sleep 120\n", 0755);
    host::set_console_host_timeout(300); /* the fallback is the point, not the 10 seconds */
    start_result s = start_in_console(probe, u8(rec) + u" exit 8");
    host::set_console_host_timeout(0);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(wait_exit(s.pi.hProcess), 8u);
    CloseHandle(s.pi.hThread);
    EXPECT_EQ(read_record(rec, 0)["own_session"], "1");
    std::string pid = read_file(pid_file);
    ASSERT_FALSE(pid.empty()) << "the terminal never ran";
    int terminal = pidfd_of(atoi(pid.c_str()));
    if (terminal >= 0) {
        EXPECT_TRUE(ended_within(terminal, 30000)) << "the terminal was left running";
        kill_pidfd(terminal);
        close(terminal);
    }
}

class Window : public NewConsole {
protected:
    x_server x;
    void SetUp() override
    {
        NewConsole::SetUp();
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        setenv("QUORTERMINAL", "xterm", 1);
        host::testing_reload_environment();
    }
};

/* The program's console is the window's terminal; only what it was asked to inherit
 * comes along, none of the window's own descriptors. */
/* The descriptors a child inherits from this process: those without close-on-exec. */
std::string inheritable_fds()
{
    std::string out;
    for (int fd = 0; fd < 1024; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags != -1 && !(flags & FD_CLOEXEC))
            out += (out.empty() ? "" : ",") + std::to_string(fd);
    }
    return out;
}

TEST_F(Window, ProgramRunsOnTheWindowsTerminal)
{
    int extra = open("/dev/null", O_RDONLY);
    ASSERT_GE(extra, 3);
    std::string expected_fds = inheritable_fds();
    start_result s = start_in_console(probe, u8(rec) + u" exit 9", TRUE, u"Host window");
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(wait_exit(s.pi.hProcess), 9u);
    CloseHandle(s.pi.hThread);
    record r = read_record(rec, 0);
    EXPECT_EQ(r["stdin_tty"], "1");
    EXPECT_EQ(r["stdout_tty"], "1");
    EXPECT_EQ(r["ctty"], "1");
    EXPECT_EQ(r["own_session"], "1");
    EXPECT_EQ(r["term"], "xterm");
    EXPECT_EQ(r["fds"], expected_fds) << "the window's own descriptors leaked";
    close(extra);
}

/* The caller of CreateProcessW is this process: the terminal it started must not be its
 * child, neither while the window is open nor as a zombie once the window has closed. */
TEST_F(Window, TerminalIsNoZombieOfTheCaller)
{
    start_result s = start_in_console(probe, u8(rec) + u" wait", FALSE, u"Reaped");
    ASSERT_TRUE(s.ok) << s.error;
    CloseHandle(s.pi.hThread);
    record r = read_record(rec, 60000);
    ASSERT_TRUE(r.ok) << "the probe did not start";
    std::string window = find_window("^Reaped$");
    ASSERT_FALSE(window.empty()) << "no window titled Reaped";
    pid_t terminal = window_pid(window);
    int terminal_fd = pidfd_of(terminal);
    ASSERT_GE(terminal_fd, 0);
    EXPECT_NE(process_stat(terminal).ppid, getpid()) << "the terminal is the caller's child";

    kill(atoi(r["pid"].c_str()), SIGTERM);
    EXPECT_EQ(wait_exit(s.pi.hProcess), 128u + SIGTERM);
    EXPECT_TRUE(ended_within(terminal_fd, 30000)) << "the window stayed open";
    stat_line st = process_stat(terminal);
    EXPECT_FALSE(st.state == 'Z' && st.ppid == getpid()) << "the terminal is a zombie of the caller";
    EXPECT_EQ(zombie_children(), "");
    kill_pidfd(terminal_fd);
    close(terminal_fd);
}

TEST_F(Window, ShellStartsGetAWindowToo)
{
    HANDLE h = host::start_process(probe, {probe, rec, "exit", "3"}, "", CREATE_NEW_CONSOLE, -1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(wait_exit(h), 3u);
    record r = read_record(rec, 0);
    EXPECT_EQ(r["stdin_tty"], "1");
    EXPECT_EQ(r["ctty"], "1");
}

} // namespace
