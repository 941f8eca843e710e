/*
 * Text as the user meets it: option words compared by simple case folding (a Turkic
 * dotless or dotted i is another letter), and code pages that follow the locale's codeset.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pty.h>
#include <unistd.h>

namespace {

TEST(TextE2E, TurkicIsAreOtherLettersInOptionWords)
{
    struct {
        const char *word, *option;
    } cases[] = {
        {"/wa\xc4\xb1t", "/wait"}, // dotless i
        {"/m\xc4\xb0n", "/min"},   // capital I with dot
    };
    for (auto &c : cases) {
        quortest::program_result r = quortest::run_elvet({"/b", c.word, "true"}, {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(r.code(), 1) << c.word;
        EXPECT_NE(r.err.find("Unknown option"), std::string::npos) << c.word << ": " << r.err;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << c.word;
    }
    /* The plain word still works, in any ASCII case. */
    quortest::program_result r = quortest::run_elvet({"/b", "/WaIt", "true"}, {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.code(), 0) << r.out << r.err;
}

} // namespace

namespace {

/* Locales built for the test in a private LOCPATH, so that it needs nothing installed. */
class CodesetE2E : public ::testing::Test {
protected:
    static std::string locpath;
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/elvet-locales-XXXXXX";
        locpath = mkdtemp(tmpl) ? tmpl : "";
        const char *builds[][3] = {{"en_US", "UTF-8", "en_US.UTF-8"},
                                   {"ru_RU", "KOI8-R", "ru_RU.KOI8-R"},
                                   {"de_DE", "ISO-8859-1", "de_DE"}, /* codeset from the data */
                                   {"ja_JP", "EUC-JP", "ja_JP.EUC-JP"}};
        for (auto &b : builds) {
            std::string cmd = std::string("localedef -c -i ") + b[0] + " -f " + b[1] + " '" +
                              locpath + "/" + b[2] + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0)
                locpath.clear();
        }
    }
    static void TearDownTestSuite()
    {
        if (!locpath.empty())
            std::system(("rm -rf '" + locpath + "'").c_str());
    }
};
std::string CodesetE2E::locpath;

/* A missing program's name, in the locale's own bytes, comes back in the failure text as
 * those bytes: through a pipe and on a terminal alike. */
TEST_F(CodesetE2E, NonAsciiNameRoundTripsInTheLocalesCodeset)
{
    if (std::system("command -v localedef >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "localedef is missing (package locales): cannot build the test locales";
    ASSERT_FALSE(locpath.empty()) << "localedef failed to build the test locales";
    struct {
        const char *locale; /* null: none set */
        std::string name;
    } cases[] = {
        {"en_US.UTF-8", "Gr\xc3\xbc\xc3\x9f" "e"},
        {nullptr, "Gr\xc3\xbc\xc3\x9f" "e"},             /* C: the UTF-8 bytes as typed */
        {"C", "\xd0\x9f\xd1\x80\xd0\xb8"},
        {"ru_RU.KOI8-R", "\xf0\xd2\xc9\xd7\xc5\xd4"},    /* Привет */
        {"de_DE", "Gr\xfc\xdf" "e"},                     /* Grüße in ISO-8859-1 */
        {"ja_JP.EUC-JP", "\xc6\xfc\xcb\xdc"},            /* 日本 */
    };
    for (auto &c : cases) {
        std::string target = "missing-" + c.name;
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LOCPATH=" + locpath,
                                        "LANGUAGE=en"};
        if (c.locale)
            env.push_back(std::string("LANG=") + c.locale);
        const char *shown = c.locale ? c.locale : "(none)";
        quortest::program_result r = quortest::run_elvet({"/b", target}, env);
        EXPECT_EQ(r.code(), 1) << shown;
        EXPECT_NE(r.out.find(target), std::string::npos) << shown << ": " << r.out;

        int master, slave;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        quortest::program_run on_terminal;
        on_terminal.args = {"/b", target};
        on_terminal.env = env;
        on_terminal.std_fds[1] = slave;
        r = quortest::run_program(on_terminal);
        close(slave);
        std::string screen;
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof(buf))) > 0;)
            screen.append(buf, size_t(n));
        close(master);
        EXPECT_NE(screen.find(target), std::string::npos) << shown << " on a terminal: " << screen;
    }
}

} // namespace
