/*
 * What elvet tells its user, seen as the user sees it: the usage text in a file and on a
 * terminal, the debug line of a malformed command, British spellings, and failure texts
 * in the OEM code page of a non-UTF-8 locale.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using result = quortest::program_result;

/* A small, fixed environment: only what the case sets, plus a desktop that knows no
 * applications, so nothing outside the test is ever opened. */
class elvet_run {
public:
    elvet_run()
    {
        char tmpl[] = "/tmp/elvet-e2e-home-XXXXXX";
        home_ = mkdtemp(tmpl);
        env_ = {{"PATH", "/usr/bin:/bin"},
                {"HOME", home_},
                {"XDG_DATA_HOME", home_},
                {"XDG_DATA_DIRS", home_},
                {"XDG_CONFIG_HOME", home_},
                {"XDG_CONFIG_DIRS", home_},
                {"XDG_RUNTIME_DIR", home_},
                {"GIO_USE_VFS", "local"},
                {"GIO_USE_VOLUME_MONITOR", "unix"},
                {"GSETTINGS_BACKEND", "memory"}};
        if (const char *asan = std::getenv("ASAN_OPTIONS"))
            env_["ASAN_OPTIONS"] = asan;
    }
    ~elvet_run() { std::system(("rm -rf '" + home_ + "'").c_str()); }

    void set(const std::string &var, const std::string &value) { env_[var] = value; }

    /* Standard output to a file, or to `out_fd` (a terminal) when given. */
    quortest::program_result run(const std::vector<std::string> &args, int out_fd = -1)
    {
        quortest::program_run run;
        run.args = args;
        run.env.emplace();
        for (const auto &kv : env_)
            run.env->push_back(kv.first + "=" + kv.second);
        if (out_fd >= 0)
            run.std_fds[1] = out_fd;
        quortest::program_result r = quortest::run_program(run);
        EXPECT_EQ(r.failure, "");
        return r;
    }

private:
    std::string home_;
    std::map<std::string, std::string> env_;
};

std::string english_usage()
{
    std::ifstream in(std::string(QUOR_TEST_DATA) + "/usage_en_US.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MessagesE2E, UsageToAFileIsTheExactEnglishText)
{
    const std::string usage = english_usage();
    ASSERT_EQ(usage.size(), 1425u);
    for (const char *lang : {"C", "en_US.UTF-8", "en_US.ISO-8859-1"}) {
        elvet_run e;
        e.set("LANG", lang);
        result r = e.run({"/?"});
        EXPECT_EQ(r.code(), 1) << lang;
        EXPECT_TRUE(r.out == usage) << lang << ": " << r.out; /* no BOM, no "\r", no NUL */
        EXPECT_EQ(r.err, "") << lang;
    }
}

TEST(MessagesE2E, MalformedCommandLineShowsTheUsageAndAnErrLine)
{
    elvet_run e;
    e.set("LANG", "C");
    result r = e.run({"/bogus", "x"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.out, english_usage());
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("[0-9a-f]{4,}:err:elvet:parse_command_line Unknown option "
                          "'L\"/bogus\"'\n")))
        << r.err;

    e.set("QUORDEBUG", "-all");
    r = e.run({"/bogus", "x"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.out, english_usage());
    EXPECT_EQ(r.err, "");
}

TEST(MessagesE2E, BritishSpellingsForABritishLocale)
{
    elvet_run e;
    e.set("LANG", "en_GB.UTF-8");
    result r = e.run({"/?"});
    EXPECT_EQ(r.code(), 1);
    std::string british = english_usage();
    british.replace(british.find("minimized"), 9, "minimised");
    british.replace(british.find("maximized"), 9, "maximised");
    EXPECT_EQ(r.out, british);
}

/* A terminal for elvet's standard output: raw, so the bytes arrive as written. */
struct terminal {
    int master = -1, slave = -1;
    terminal()
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        termios raw;
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    ~terminal()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
    std::string drain()
    {
        std::string out;
        char buf[4096];
        pollfd p = {master, POLLIN, 0};
        while (poll(&p, 1, 200) > 0) {
            ssize_t r = read(master, buf, sizeof(buf));
            if (r <= 0)
                break;
            out.append(buf, size_t(r));
        }
        return out;
    }
};

TEST(MessagesE2E, UsageOnATerminalGoesThroughTheConsole)
{
    terminal t;
    ASSERT_GE(t.slave, 0);
    elvet_run e;
    e.set("LANG", "C.UTF-8");
    e.set("QUORDEBUG", "trace+console");
    result r = e.run({"/?"}, t.slave);
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(t.drain(), english_usage());
    EXPECT_NE(r.err.find(":trace:console:WriteConsoleW "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(":trace:console:WriteFile "), std::string::npos) << r.err;
}

/* A failed start names the target in the system text, so its characters show which
 * encoding reached the output. */
TEST(MessagesE2E, FailureTextIsInTheCodesetOfANonUtf8Locale)
{
    const std::string target = "nonexistent-elvet-e2e-caf\xc3\xa9"; /* "café" in UTF-8 */
    const struct {
        const char *lang;
        const char *e_acute; /* é as the output must carry it */
    } cases[] = {
        {"fr_FR.ISO-8859-1", "\xe9"},    /* the locale's codeset, whatever the language */
        {"en_US.ISO-8859-1", "\xe9"},
        {"fr_FR.UTF-8", "\xc3\xa9"},     /* UTF-8 */
    };
    for (const auto &c : cases) {
        elvet_run e;
        e.set("LANG", c.lang);
        e.set("LANGUAGE", "en"); /* the failure text in English whatever the locale */
        result r = e.run({target});
        EXPECT_EQ(r.code(), 1) << c.lang;
        EXPECT_EQ(r.out.rfind("Application could not be started", 0), 0u) << c.lang << r.out;
        EXPECT_NE(r.out.find(std::string("caf") + c.e_acute), std::string::npos)
            << c.lang << ": " << r.out;
        EXPECT_EQ(r.out.back(), '\n') << c.lang;
    }
    /* On a terminal the same text arrives in the terminal's own encoding, Latin-1. */
    terminal t;
    ASSERT_GE(t.slave, 0);
    elvet_run e;
    e.set("LANG", "fr_FR.ISO-8859-1");
    e.set("LANGUAGE", "en");
    result r = e.run({target}, t.slave);
    EXPECT_EQ(r.code(), 1);
    EXPECT_NE(t.drain().find("caf\xe9"), std::string::npos);
}

} // namespace
