/*
 * The catalogue as a user meets it: elvet run with a real locale in its environment and its
 * standard output on a pipe, so the loader's choice of language and the conversion to the
 * locale's code page are both in the way.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/* elvet with exactly the given environment, its standard output on a pipe. */
quortest::program_result run_on_pipe(const std::vector<std::string> &args,
                                   const std::vector<std::string> &env) {
    quortest::program_run run;
    run.args = args;
    run.env = env;
    run.std_fds[0] = quortest::inherited;
    run.std_fds[1] = quortest::piped;
    return quortest::run_program(run);
}

bool starts_with(const std::string &s, const std::string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(CatalogueE2E, UsageFollowsTheLocale) {
    const struct {
        const char *locale;
        const char *first_words; /* the start of usage line 1, in UTF-8 */
    } cases[] = {
        {"LANG=de_DE.UTF-8", "Startet ein Programm oder öffnet"},
        {"LANG=de_AT.UTF-8", "Startet ein Programm oder öffnet"}, /* the neutral German table */
        {"LANG=ja_JP.UTF-8", "プログラムを起動するか"},
        {"LANG=ast_ES.UTF-8", "Anicia un programa"},
        {"LANG=zh_CN.UTF-8", "启动程序"},
        {"LANG=fr_FR.UTF-8", "Start a program, or open"}, /* French has no usage text of its own */
        {"LANG=C", "Start a program, or open"},
        {"LC_ALL=fi_FI.UTF-8", "Käynnistää ohjelman"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        quortest::program_result r = run_on_pipe({"/?"}, {c.locale});
        EXPECT_EQ(r.code(), 1);
        EXPECT_TRUE(starts_with(r.out, c.first_words)) << r.out.substr(0, 80);
        EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n');
    }
}

TEST(CatalogueE2E, PipeGetsTheCodesetOfALegacyLocale) {
    /* ISO-8859-1 has ö at 0xf6; the text must not arrive as UTF-8. */
    quortest::program_result r = run_on_pipe({"/?"}, {"LANG=de_DE.ISO-8859-1"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_TRUE(starts_with(r.out, "Startet ein Programm oder \xf6" "ffnet")) << r.out.substr(0, 40);
    EXPECT_EQ(r.out.find("\xc3\xb6"), std::string::npos);
}

TEST(CatalogueE2E, UnixNameFailureIsTranslatedWithoutLineBreak) {
    quortest::program_result r = run_on_pipe({"/unix", "/nonexistent/quor-catalogue-test/missing.txt"},
                             {"LANG=de_DE.UTF-8"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.out, "Der angegebene Unix-Dateiname konnte nicht in einen DOS-Dateinamen "
                     "umgewandelt werden.");
}

} // namespace
