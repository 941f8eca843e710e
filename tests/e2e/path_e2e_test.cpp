/*
 * PATH folders whose Unix names end in a dot or a blank: the search finds the program in
 * them and starts it directly, as /b asks, not through the shell.
 */
#include "support/process_support.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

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

} // namespace
