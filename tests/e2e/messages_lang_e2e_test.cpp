/*
 * A failed start told in one language from end to end: the launcher's message 103 and the
 * system's reason after it, both in the language of the user's locale, on a pipe.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct run_result {
    int exit_code = -1;
    std::string out;
};

/* elvet with exactly `env`, standard output on a pipe read to its end. */
run_result run_elvet(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    run_result r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::vector<char *> argv{const_cast<char *>(QUOR_ELVET)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, QUOR_ELVET, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc == 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            r.out.append(buf, size_t(n));
        }
        int status;
        pid_t w;
        while ((w = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (w == pid && WIFEXITED(status))
            r.exit_code = WEXITSTATUS(status);
    }
    close(fds[0]);
    return r;
}

TEST(MessagesLanguageE2E, FailedStartIsToldInTheLocalesLanguage)
{
    /* A program in a folder that does not exist: the direct start finds nothing, the shell
     * cannot open it, and the reason names the missing folder. */
    const std::string target = "nosuchdir-elvet-e2e\\prog";
    const struct {
        const char *lang;
        const char *launch_failed_end; /* the second line of message 103 */
        const char *reason;
    } cases[] = {
        {"de_DE.UTF-8", "ShellExecuteEx fehlgeschlagen",
         "Ein Ordner im Pfad von nosuchdir-elvet-e2e\\prog ist nicht vorhanden."},
        {"ja_JP.UTF-8", "ShellExecuteEx が失敗しました",
         "nosuchdir-elvet-e2e\\prog のパスにあるフォルダーが存在しません。"},
        {"ru_RU.UTF-8", "Ошибка ShellExecuteEx",
         "Папка в пути nosuchdir-elvet-e2e\\prog не существует."},
        {"C", "ShellExecuteEx failed",
         "A folder in the path of nosuchdir-elvet-e2e\\prog does not exist."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang);
        /* A desktop that knows no application, so the shell opens nothing of the host's. */
        const std::vector<std::string> env = {
            std::string("LANG=") + c.lang, "PATH=/usr/bin:/bin", "XDG_DATA_HOME=/nonexistent",
            "XDG_DATA_DIRS=/nonexistent", "XDG_CONFIG_HOME=/nonexistent",
            "XDG_CONFIG_DIRS=/nonexistent", "GIO_USE_VFS=local", "GSETTINGS_BACKEND=memory"};
        run_result r = run_elvet({"/wait", "/b", target}, env);
        EXPECT_EQ(r.exit_code, 1);
        const std::string tail = std::string(c.launch_failed_end) + ": " + c.reason + "\n";
        ASSERT_GT(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        /* Message 103 is two lines; the reason shares the second. */
        EXPECT_EQ(r.out.find('\n'), r.out.size() - tail.size() - 1) << r.out;
    }
}

} // namespace
