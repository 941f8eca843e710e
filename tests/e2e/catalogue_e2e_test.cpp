/*
 * The catalogue as a user meets it: elvet run with a real locale in its environment and its
 * standard output on a pipe, so the loader's choice of language and the conversion to the
 * locale's code page are both in the way.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct run_result {
    int exit_code;
    std::string out;
};

/* Runs elvet with exactly the given environment and returns its standard output. */
run_result run_elvet(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    run_result r{-1, {}};
    int fds[2];
    if (pipe(fds) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::vector<char *> argv{const_cast<char *>(QUOR_ELVET)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, QUOR_ELVET, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc == 0) {
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, n);
        int status;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    }
    close(fds[0]);
    return r;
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
        run_result r = run_elvet({"/?"}, {c.locale});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(starts_with(r.out, c.first_words)) << r.out.substr(0, 80);
        EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n');
    }
}

TEST(CatalogueE2E, PipeGetsTheCodesetOfALegacyLocale) {
    /* ISO-8859-1 has ö at 0xf6; the text must not arrive as UTF-8. */
    run_result r = run_elvet({"/?"}, {"LANG=de_DE.ISO-8859-1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(starts_with(r.out, "Startet ein Programm oder \xf6" "ffnet")) << r.out.substr(0, 40);
    EXPECT_EQ(r.out.find("\xc3\xb6"), std::string::npos);
}

TEST(CatalogueE2E, UnixNameFailureIsTranslatedWithoutLineBreak) {
    run_result r = run_elvet({"/unix", "/nonexistent/quor-catalogue-test/missing.txt"},
                             {"LANG=de_DE.UTF-8"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Der angegebene Unix-Dateiname konnte nicht in einen DOS-Dateinamen "
                     "umgewandelt werden.");
}

} // namespace
