/*
 * A failed start told in one language from end to end: the launcher's message 103 and the
 * system's reason after it, both in the language of the user's locale, on a pipe.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quortest::program_result;
using quortest::run_elvet;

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
        program_result r = run_elvet({"/wait", "/b", target}, env);
        EXPECT_EQ(r.code(), 1) << r.err;
        const std::string tail = std::string(c.launch_failed_end) + ": " + c.reason + "\n";
        ASSERT_GT(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        /* Message 103 is two lines; the reason shares the second. */
        EXPECT_EQ(r.out.find('\n'), r.out.size() - tail.size() - 1) << r.out;
    }
}

} // namespace
