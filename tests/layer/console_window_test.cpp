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

#include <algorithm>
#include <chrono>
#include <dirent.h>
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

/* A folder's entries, sorted, one blank apart. */
std::string list_dir(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &n : names)
        out += (out.empty() ? "" : " ") + n;
    return out;
}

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
        ASSERT_EQ(r.create(), static_cast<DWORD>(ERROR_SUCCESS));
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
        return host::await_console_host(r, pidfd, timeout_ms, "The title", out);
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
    char title[64];
    int fd;
    ssize_t n = console_host_protocol::receive_packet(socks[0], title, sizeof title, &fd, MSG_DONTWAIT);
    EXPECT_EQ(std::string(title, n > 0 ? static_cast<size_t>(n) : 0), "tThe title")
        << "the host is sent the title";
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
    char title[64];
    int fd;
    EXPECT_GT(console_host_protocol::receive_packet(good, title, sizeof title, &fd, MSG_DONTWAIT), 0)
        << "the real host was not sent its title";
    EXPECT_FALSE(ended_within(good, 0)) << "the real host's connection was closed";
}

/* Connections that send nothing are read side by side with the real host's: three of
 * them, connected first, delay it by at most one connection's time limit, and the real
 * host does not wait for their limits to pass one after another. */
TEST_F(Rendezvous, IdleConnectionsDoNotQueueUpBeforeTheRealConsoleHost)
{
    r.connection_timeout_ms = 1500;
    int idle[3];
    for (int &c : idle) {
        c = connect_to(r.path);
        ASSERT_GE(c, 0) << strerror(errno);
        socks.push_back(c);
    }
    int good = fake_host(r, r.token, terminal.slave);
    socks.push_back(good);
    auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(await(), host::host_outcome::handed_over);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500))
        << "the real host waited behind the idle connections";
    for (int c : idle)
        EXPECT_TRUE(closed_by_peer(c)) << "an idle connection was left open";
}

/* An idle connection is dropped when its own time is up, and a real host coming later
 * still gets in. */
TEST_F(Rendezvous, IdleConnectionIsDroppedAndALaterConsoleHostGetsThrough)
{
    int silent = connect_to(r.path);
    socks.push_back(silent);
    /* The host connects only once the start has dropped the silent one. */
    pid_t child = fork();
    if (child == 0) {
        char c;
        ssize_t n = read(silent, &c, 1);
        (void)n;
        int sock = connect_to(r.path);
        if (sock < 0 || !console_host_protocol::send_packet(sock, r.token.data(), r.token.size(), -1) ||
            !console_host_protocol::send_packet(sock, "xterm", 5, terminal.slave))
            _exit(1);
        char buf[64];
        int fd;
        console_host_protocol::receive_packet(sock, buf, sizeof buf, &fd);
        _exit(0);
    }
    EXPECT_EQ(await(), host::host_outcome::handed_over);
    EXPECT_TRUE(closed_by_peer(silent));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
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

/* XDG_RUNTIME_DIR for the tests of the meeting point's folder, restored afterwards. */
class RendezvousFolder : public ::testing::Test {
protected:
    temp_dir tmp;
    const char *saved = getenv("XDG_RUNTIME_DIR");
    std::string saved_value = saved ? saved : "";

    void use(const std::string &folder)
    {
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        host::testing_reload_environment();
    }
    void TearDown() override
    {
        if (saved)
            setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        host::testing_reload_environment();
    }
};

/* In a runtime folder others may write to, the meeting point could be renamed away and
 * replaced before the console host connects: it goes to /tmp, whose sticky bit forbids
 * that. So it does when the runtime folder's name is one a terminal may rewrite. */
TEST_F(RendezvousFolder, ARuntimeFolderOthersMayWriteToIsNotUsed)
{
    std::string shared = tmp / "shared", own = tmp / "own", odd = tmp / "own $HOME";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    for (const auto &[folder, used] :
         {std::pair{shared, false}, std::pair{own, true}, std::pair{odd, false}}) {
        use(folder);
        host::console_rendezvous r;
        ASSERT_EQ(r.create(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(r.dir.compare(0, folder.size() + 1, folder + "/") == 0, used) << r.dir;
        if (!used) {
            EXPECT_EQ(r.dir.compare(0, 5, "/tmp/"), 0) << r.dir;
        }
        struct stat st;
        ASSERT_EQ(lstat(r.path.c_str(), &st), 0) << r.path;
        EXPECT_TRUE(S_ISSOCK(st.st_mode)) << "the socket is where the host looks for it";
    }
}

/* A runtime folder that is a symbolic link (to a folder of this user's, private, so it
 * would pass every other check) is refused: nothing is made in it or through it. */
TEST_F(RendezvousFolder, ARuntimeFolderThatIsALinkIsRefused)
{
    std::string target = tmp / "target", link = tmp / "link";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    use(link);
    host::console_rendezvous r;
    EXPECT_EQ(r.create(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_EQ(list_dir(target), "") << "something was made through the link";
}

/* The folder is removed through the descriptors it was made with: a runtime folder
 * renamed away and replaced by a link meanwhile loses nothing of its new contents. */
TEST_F(RendezvousFolder, RemovalFollowsNoRenamedName)
{
    std::string runtime = tmp / "run", moved = tmp / "moved", victim = tmp / "victim";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
    use(runtime);
    host::console_rendezvous r;
    ASSERT_EQ(r.create(), static_cast<DWORD>(ERROR_SUCCESS));
    std::string folder = r.dir.substr(runtime.size() + 1);
    /* The same names in the folder the link will point at. */
    ASSERT_EQ(mkdir((victim + "/" + folder).c_str(), 0700), 0);
    write_file(victim + "/" + folder + "/s", "keep");
    ASSERT_EQ(rename(runtime.c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), runtime.c_str()), 0);
    r.close();
    EXPECT_EQ(read_file(victim + "/" + folder + "/s"), "keep") << "removed by the repointed name";
    EXPECT_EQ(list_dir(moved), "") << "the meeting point was left behind";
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

/* Debian's NAME.wrapper scripts lose the show state and the words that keep NAME in its
 * own process: the wrapper is known as NAME, and NAME itself is started. */
TEST_F(TerminalChoice, DebiansWrappersAreKnownAsTheTerminalTheyWrap)
{
    host::terminal_choice t;
    std::string wanted;
    program(tmp / "alt/gnome-terminal.wrapper");
    program(tmp / "alt/gnome-terminal");
    symlink((tmp / "alt/gnome-terminal.wrapper").c_str(), (tmp / "bin/x-terminal-emulator").c_str());
    ASSERT_EQ(find(t, wanted), host::terminal_lookup::found);
    EXPECT_EQ(t.kind, "gnome-terminal");
    EXPECT_EQ(t.program, tmp / "alt/gnome-terminal") << "the terminal beside its wrapper";

    /* Not beside it: the one on PATH; nowhere: the wrapper, with the words it takes. */
    unlink((tmp / "bin/x-terminal-emulator").c_str());
    program(tmp / "alt/tilix.wrapper");
    symlink((tmp / "alt/tilix.wrapper").c_str(), (tmp / "bin/x-terminal-emulator").c_str());
    ASSERT_EQ(find(t, wanted), host::terminal_lookup::found);
    EXPECT_EQ(t.kind, "");
    EXPECT_EQ(t.program, tmp / "bin/x-terminal-emulator");
    program(tmp / "bin/tilix");
    ASSERT_EQ(find(t, wanted), host::terminal_lookup::found);
    EXPECT_EQ(t.kind, "tilix");
    EXPECT_EQ(t.program, tmp / "bin/tilix");

    /* A wrapper of a terminal the layer does not know stays what it is. */
    program(tmp / "bin/myterm.wrapper");
    setenv("QUORTERMINAL", "myterm.wrapper", 1);
    ASSERT_EQ(find(t, wanted), host::terminal_lookup::found);
    EXPECT_EQ(t.kind, "");
    EXPECT_EQ(t.program, tmp / "bin/myterm.wrapper");
}

/* Every known terminal's command line, with titles made to be split or read as options:
 * the title is one plain word glued to its option, the argument word of xterm's -T, or
 * not on the command line at all (the console host's OSC 0 sets it); it never stands as
 * a word of its own that begins with '-'. Each terminal gets the words that keep it in a
 * process of its own, and the command follows its run word unchanged. */
TEST(TerminalCommand, HostileTitlesStayPlainTextForEveryTerminal)
{
    using host::window_show;
    const std::vector<std::string> cmd = {"/h", "/run/s", "0123abcd"};
    const std::string program = "/usr/bin/my prog;x=1";
    struct row {
        const char *kind;
        std::vector<std::string> before; /* after the program, before the command's words */
        const char *title_word;          /* the word the title is glued to, "-T" for the next
                                            word, or null: the title is not there at all */
    } rows[] = {
        {"xterm", {"-T", "T", "-e"}, "-T"},
        {"xfce4-terminal", {"--disable-server", "--dynamic-title-mode=replace", "-x"}, nullptr},
        {"gnome-terminal", {"--wait", "--"}, nullptr},
        {"konsole", {"--nofork", "-p", "tabtitle=%w", "-e"}, nullptr},
        {"lxterminal", {"--no-remote", "--title=T", "-e"}, "--title="},
        {"mate-terminal", {"--disable-factory", "--title=T", "-x"}, "--title="},
        {"tilix", {"--new-process", "-x"}, nullptr},
        {"terminator", {"--no-dbus", "-x"}, nullptr},
        {"kitty", {}, nullptr},
        {"alacritty", {"-e"}, nullptr},
        {"", {"-T", "myprogx1", "-e"}, nullptr}, /* an unknown one: a neutral title only */
    };
    const char *titles[] = {
        "Report;Environment=LD_PRELOAD=/tmp/x.so", "x;Directory=/etc", "100% %d %n ${id}",
        "-x", "--help", "-e /bin/sh", "a=b", "it's \"quoted\" $HOME", "\033]0;evil\007-t",
    };
    for (const row &r : rows) {
        host::terminal_choice t;
        t.program = "/t";
        t.kind = r.kind;
        for (const char *raw : titles) {
            char buf[128];
            std::string title(buf, console_host_protocol::clean_title(raw, buf, sizeof buf));
            bool honoured = false;
            std::vector<std::string> argv =
                host::terminal_command(t, title, program, window_show::normal, cmd, &honoured);
            std::string name = std::string(*r.kind ? r.kind : "unknown") + " with " + title;
            EXPECT_TRUE(honoured) << name;
            ASSERT_GE(argv.size(), 1 + cmd.size()) << name;
            EXPECT_EQ(argv[0], "/t") << name;
            EXPECT_EQ(std::vector<std::string>(argv.end() - static_cast<long>(cmd.size()), argv.end()), cmd)
                << name << ": the command is not the last words";
            std::vector<std::string> before(argv.begin() + 1, argv.end() - static_cast<long>(cmd.size()));
            /* What the row shows for title "T", with this title in its place. */
            std::vector<std::string> expected = r.before;
            for (size_t i = 0; i < expected.size(); ++i) {
                if (r.title_word && expected[i] == std::string(r.title_word) + "T")
                    expected[i] = r.title_word + title;
                else if (r.title_word && std::string(r.title_word) == "-T" && i > 0 &&
                         expected[i - 1] == "-T")
                    expected[i] = title[0] == '-' ? "myprogx1" : title;
            }
            EXPECT_EQ(before, expected) << name;
            /* Beyond the terminal's own words (a title may look like one: "-x"). */
            std::vector<std::string> own;
            for (const std::string &w : r.before)
                if (w != "T" && !(r.title_word && w == std::string(r.title_word) + "T"))
                    own.push_back(w);
            for (const std::string &w : before) {
                if (std::find(own.begin(), own.end(), w) != own.end())
                    continue;
                if (title[0] == '-') {
                    EXPECT_NE(w, title) << name << ": the title is a word of its own";
                }
                if (!r.title_word) {
                    EXPECT_EQ(w.find(title), std::string::npos) << name << ": the title is on the command line";
                }
            }
        }
    }
}

/* The show state, through the terminal's own option where it has one (else the window
 * manager is asked: not honoured). */
TEST(TerminalCommand, ShowStatesWhereTheTerminalHasAnOption)
{
    using host::window_show;
    struct row {
        const char *kind;
        window_show show;
        std::vector<std::string> words; /* the show words, empty: none */
        bool honoured = true;           /* the words alone give the state (with words) */
    } rows[] = {
        {"xterm", window_show::minimized, {"-iconic"}},
        /* -maximized only sizes the window: the window manager is asked for the state. */
        {"xterm", window_show::maximized, {"-maximized"}, false},
        {"xfce4-terminal", window_show::minimized, {"--minimize"}},
        {"xfce4-terminal", window_show::maximized, {"--maximize"}},
        {"gnome-terminal", window_show::minimized, {}},
        {"gnome-terminal", window_show::maximized, {"--maximize"}},
        {"konsole", window_show::minimized, {}},
        {"konsole", window_show::maximized, {}},
        {"lxterminal", window_show::maximized, {}},
        {"mate-terminal", window_show::minimized, {}},
        {"mate-terminal", window_show::maximized, {"--maximize"}},
        {"tilix", window_show::minimized, {"--minimize"}},
        {"tilix", window_show::maximized, {"--maximize"}},
        {"terminator", window_show::minimized, {}},
        {"terminator", window_show::maximized, {"--maximise"}},
        {"kitty", window_show::minimized, {"--start-as=minimized"}},
        {"kitty", window_show::maximized, {"--start-as=maximized"}},
        {"alacritty", window_show::minimized, {}},
        {"alacritty", window_show::maximized, {"-o", "window.startup_mode=Maximized"}},
        {"", window_show::maximized, {}},
    };
    const std::vector<std::string> cmd = {"/h"};
    for (const row &r : rows) {
        host::terminal_choice t;
        t.program = "/t";
        t.kind = r.kind;
        bool with_honoured = false, without_honoured = false;
        std::vector<std::string> with =
            host::terminal_command(t, "T", "/p", r.show, cmd, &with_honoured);
        std::vector<std::string> without =
            host::terminal_command(t, "T", "/p", window_show::normal, cmd, &without_honoured);
        std::string name = std::string(*r.kind ? r.kind : "unknown") +
                           (r.show == window_show::minimized ? " /min" : " /max");
        EXPECT_EQ(with.size(), without.size() + r.words.size()) << name;
        EXPECT_EQ(with_honoured, !r.words.empty() && r.honoured) << name;
        /* The show words come right before the run word and the command. */
        for (size_t i = 0; i < r.words.size() && r.words.size() <= with.size(); ++i)
            EXPECT_NE(std::find(with.begin(), with.end(), r.words[i]), with.end()) << name;
        EXPECT_TRUE(without_honoured) << name;
    }
    EXPECT_EQ(host::show_from_sw(SW_SHOWMINNOACTIVE), window_show::minimized);
    EXPECT_EQ(host::show_from_sw(SW_MINIMIZE), window_show::minimized);
    EXPECT_EQ(host::show_from_sw(SW_SHOWMINIMIZED), window_show::minimized);
    EXPECT_EQ(host::show_from_sw(SW_SHOWMAXIMIZED), window_show::maximized);
    EXPECT_EQ(host::show_from_sw(SW_SHOWNORMAL), window_show::normal);
    EXPECT_EQ(host::show_from_sw(-1), window_show::normal);
    EXPECT_EQ(host::neutral_title("/usr/bin/-rm -rf;x"), "rmrfx");
    EXPECT_EQ(host::neutral_title("/usr/bin/;;"), "console");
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
    HANDLE h = host::start_process(probe, {probe, rec, "exit", "3"}, "", CREATE_NEW_CONSOLE, -1).value;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(wait_exit(h), 3u);
    record r = read_record(rec, 0);
    EXPECT_EQ(r["stdin_tty"], "1");
    EXPECT_EQ(r["ctty"], "1");
}

} // namespace
