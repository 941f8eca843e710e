/* Console: the standard handles, WriteFile through a pipe, WriteConsoleW on a terminal. */
#include "console/console.h"
#include "layer/locale_env.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <string>

namespace {

/* Puts `fd` in the place of descriptor `target` for the life of the object. */
class redirect {
public:
    redirect(int target, int fd) : target_(target), saved_(dup(target))
    {
        fflush(nullptr);
        dup2(fd, target);
    }
    ~redirect()
    {
        dup2(saved_, target_);
        close(saved_);
    }

private:
    int target_, saved_;
};

std::string read_available(int fd)
{
    std::string out;
    char buf[4096];
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
        ssize_t r = read(fd, buf, sizeof(buf));
        if (r <= 0)
            break;
        out.append(buf, size_t(r));
    }
    return out;
}

TEST(Console, StandardHandlesAreStableAndSurviveCloseHandle)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out);
    EXPECT_NE(GetStdHandle(STD_ERROR_HANDLE), out);
    EXPECT_TRUE(CloseHandle(out));
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out);
    EXPECT_NE(fcntl(1, F_GETFD), -1); /* the descriptor stays open */

    SetLastError(0);
    EXPECT_EQ(GetStdHandle(DWORD(-99)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Console, ClosedDescriptorGivesInvalidHandle)
{
    int saved = dup(0);
    close(0);
    EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), INVALID_HANDLE_VALUE);
    dup2(saved, 0);
    close(saved);
    EXPECT_NE(GetStdHandle(STD_INPUT_HANDLE), INVALID_HANDLE_VALUE);
}

TEST(Console, WriteFileSendsEveryByteThroughAPipe)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    /* More than a pipe holds, so the writer must wait for the reader and go on. */
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char(i * 7 + i / 4096);
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        ssize_t r;
        while ((r = read(p[0], buf, sizeof(buf))) > 0)
            got.append(buf, size_t(r));
    });
    DWORD written = 0;
    BOOL ok;
    {
        redirect to_pipe(1, p[1]);
        close(p[1]);
        ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data.data(), DWORD(data.size()),
                       &written, nullptr);
    }
    reader.join();
    close(p[0]);
    EXPECT_TRUE(ok);
    EXPECT_EQ(written, data.size());
    EXPECT_TRUE(got == data);
}

TEST(Console, WriteConsoleRefusesWhatIsNotATerminal)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    DWORD written = 99;
    BOOL ok;
    {
        redirect to_pipe(1, p[1]);
        SetLastError(0);
        ok = WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), u"x", 1, &written, nullptr);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(written, 0u);
    close(p[1]);
    EXPECT_EQ(read_available(p[0]), ""); /* nothing was written */
    close(p[0]);

    int dummy;
    SetLastError(0);
    EXPECT_FALSE(WriteConsoleW(reinterpret_cast<HANDLE>(&dummy), u"x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(WriteFile(reinterpret_cast<HANDLE>(&dummy), "x", 1, &written, nullptr));
}

TEST(Console, WriteConsoleWritesTheTerminalsEncoding)
{
    const struct {
        const char *locale;
        std::u16string_view text;
        std::string bytes;
    } cases[] = {
        {"C.UTF-8", u"Gr\u00fc\u00dfe \u20ac\n", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\n"},
        {"C.UTF-8", u"raw\xdcff", "raw\xff"}, /* a Unix byte goes back as it came */
        {"de_DE.ISO-8859-1", u"Gr\u00fc\u00dfe \u20ac", "Gr\xfc\xdf" "e ?"},
        {"ru_RU.KOI8-R", u"\u041f\U0001F600", "\xf0?"},
        {"de_DE.ISO-8859-1", u"raw\xdce9.", "raw\xe9."}, /* a raw Unix byte as it was typed */
        {"C", u"caf\u00e9", "caf\xc3\xa9"}, /* C and POSIX write UTF-8 */
        /* Only the controls a console processes: no escape sequence reaches the screen. */
        {"C.UTF-8", u"a\x1b]0;owned\x07\x1b[2J\x9b\x7f\xdc9b\t\r\n\b",
         "a?]0;owned\x07?[2J???\t\r\n\b"},
    };
    for (const auto &c : cases) {
        locale_env env;
        env.set("LC_ALL", c.locale);
        int master, slave;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios raw;
        tcgetattr(slave, &raw);
        cfmakeraw(&raw); /* no "\n" to "\r\n" */
        tcsetattr(slave, TCSANOW, &raw);
        DWORD written = 0;
        BOOL ok;
        {
            redirect to_tty(1, slave);
            ok = WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), c.text.data(),
                               DWORD(c.text.size()), &written, nullptr);
        }
        close(slave);
        EXPECT_TRUE(ok) << c.locale;
        EXPECT_EQ(written, c.text.size()) << c.locale;
        EXPECT_EQ(read_available(master), c.bytes) << c.locale;
        close(master);
    }
}

} // namespace

/* A standard descriptor closed at start keeps its number from what is opened later, and
 * still reads as closed. */
TEST(ConsoleStart, ClosedStandardDescriptorIsHeldButReportedClosed)
{
    pid_t pid = fork();
    if (pid == 0) {
        close(1);
        host::hold_closed_std_streams();
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        bool ok = fd >= 3 && GetStdHandle(STD_OUTPUT_HANDLE) == INVALID_HANDLE_VALUE &&
                  GetStdHandle(STD_ERROR_HANDLE) != INVALID_HANDLE_VALUE;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
