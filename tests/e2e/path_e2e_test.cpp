/*
 * PATH folders whose Unix names end in a dot or a blank: the search finds the program in
 * them and starts it directly, as /b asks, not through the shell.
 */
#include "support/process_support.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <sys/personality.h>
#include <sys/resource.h>

namespace {

TEST(PathE2E, FoldersEndingInADotOrABlankAreSearched)
{
    quortest::temp_dir tmp;
    ASSERT_FALSE(tmp.path.empty());
    struct {
        const char *folder, *program;
    } cases[] = {{"bin.", "dotted-tool"}, {"bin ", "blank-tool"}};
    std::string path;
    for (auto &c : cases) {
        ASSERT_EQ(mkdir((tmp / c.folder).c_str(), 0755), 0);
        quortest::write_file(tmp / c.folder + "/" + c.program,
                             std::string("#!/bin/sh\necho ran ") + c.program + "\n", 0755);
        path += tmp / c.folder + ":";
    }
    path += "/usr/bin:/bin";
    for (auto &c : cases) {
        quortest::program_result r = quortest::run_elvet(
            {"/wait", "/b", c.program}, {"PATH=" + path, "QUORDEBUG=trace+process"});
        EXPECT_EQ(r.code(), 0) << c.folder << ": " << r.out << r.err;
        EXPECT_EQ(r.out, std::string("ran ") + c.program + "\n") << c.folder;
        std::string started = ":trace:process:CreateProcessW app L\"\\\\\\\\?\\\\Z:";
        EXPECT_NE(r.err.find(started), std::string::npos) << c.folder << ": " << r.err;
        EXPECT_EQ(r.err.find(":shell:"), std::string::npos) << c.folder << ": " << r.err;
    }
}

/* With Z: mapped to a folder of its own, the rest of the file system lies on no drive:
 * PATH still finds sh there, and cmd.exe is still found in the system folder. (A name on
 * no drive is a Unix name taken as written, so "cmd" would need the suffix's own case.) */
TEST(PathE2E, FoldersOnNoDriveAreSearchedByTheirUnixNames)
{
    quortest::temp_dir tmp;
    ASSERT_FALSE(tmp.path.empty());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "QUORDRIVE_Z=" + tmp.path,
                                    "SHELL=/bin/sh", "QUORDEBUG=-all"};
    quortest::program_result r = quortest::run_elvet({"/wait", "/b", "sh", "-c", "exit 4"}, env);
    EXPECT_EQ(r.code(), 4) << r.out << r.err;
    r = quortest::run_elvet({"/wait", "/b", "cmd.exe", "/c", "exit 6"}, env);
    EXPECT_EQ(r.code(), 6) << r.out << r.err;
}

/* A program planted in a folder that everyone may write (as /tmp is) does not run for the
 * user who types its name there: the search skips such a current folder, says so on a warn
 * line, and finds the program on PATH. In a folder of the user's own it is found first. */
TEST(PathE2E, APlantedProgramInASharedCurrentFolderDoesNotRun)
{
    quortest::temp_dir tmp;
    ASSERT_FALSE(tmp.path.empty());
    ASSERT_EQ(mkdir((tmp / "bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp / "shared").c_str(), 0755), 0);
    quortest::write_file(tmp / "bin/quortool", "#!/bin/sh\necho from PATH\n", 0755);
    quortest::write_file(tmp / "shared/QUORTOOL.com", "#!/bin/sh\necho planted\n", 0755);
    quortest::program_run typed;
    typed.args = {"/wait", "/b", "quortool"};
    typed.env = {"PATH=" + tmp / "bin" + ":/usr/bin:/bin", "QUORDEBUG=warn+elvet"};
    typed.dir = tmp / "shared";
    const std::string skipped = ":warn:elvet:search_path the current folder is skipped";

    ASSERT_EQ(chmod((tmp / "shared").c_str(), 01777), 0);
    quortest::program_result shared = quortest::run_program(typed);
    EXPECT_EQ(shared.code(), 0) << shared.err;
    EXPECT_EQ(shared.out, "from PATH\n");
    EXPECT_NE(shared.err.find(skipped), std::string::npos) << shared.err;

    ASSERT_EQ(chmod((tmp / "shared").c_str(), 0755), 0);
    quortest::program_result own = quortest::run_program(typed);
    EXPECT_EQ(own.out, "planted\n") << "the user's own folder comes first";
    EXPECT_EQ(own.err, "");
}

/* A stack of 16 KiB is enough for a shell, and for elvet: a bare name is searched along
 * PATH and started, and a failure still ends in its message. The started program shares
 * the limit, so it is the shell itself. No random gap above the stack (up to 8 KiB of so
 * small a limit), so that every run has the same room. */
TEST(PathE2E, BareNameStartsWhereAShellRuns)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime needs more stack than a shell";
#endif
    auto run = [](const std::string &program, const std::vector<std::string> &args) {
        quortest::program_run r;
        r.program = program;
        r.args = args;
        r.env = {"PATH=/usr/bin:/bin"};
        r.in_child = [] {
            struct rlimit stack = {16 << 10, 16 << 10};
            return setrlimit(RLIMIT_STACK, &stack) == 0 && personality(ADDR_NO_RANDOMIZE) != -1;
        };
        return quortest::run_program(r);
    };
    quortest::program_result shell = run("/bin/sh", {"-c", "exit 7"});
    ASSERT_EQ(shell.code(), 7) << "no shell runs in this stack here";

    quortest::program_result ran = run(QUOR_ELVET, {"/wait", "/b", "sh", "-c", "exit 7"});
    EXPECT_EQ(ran.code(), 7) << ran.out << ran.err;
    quortest::program_result missing = run(QUOR_ELVET, {"/wait", "/b", "quor-no-such-tool"});
    EXPECT_EQ(missing.code(), 1) << missing.err;
    EXPECT_EQ(missing.out,
              "Application could not be started, or no application associated with the specified "
              "file.\nShellExecuteEx failed: The file quor-no-such-tool was not found.\n");
}

} // namespace
