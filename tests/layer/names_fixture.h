// A temporary tree and a controlled environment for the names, files and find tests.
// Variables changed through set_env() are put back, and the host layer re-reads the
// environment and the drive table, when the test ends.
#ifndef QUOR_TESTS_NAMES_FIXTURE_H
#define QUOR_TESTS_NAMES_FIXTURE_H

#include "text/text.h"
#include "testing_seam.h"
#include "files/names.h"
#include "support/settled.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

class NamesTest : public ::testing::Test {
protected:
    std::string root; // the temporary directory, resolved (no symlinks)

    void SetUp() override
    {
        char tmpl[] = "/tmp/quor-names-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char real[PATH_MAX];
        ASSERT_NE(realpath(tmpl, real), nullptr);
        root = real;
        char *cwd = getcwd(nullptr, 0);
        saved_cwd = cwd ? cwd : "/";
        free(cwd);
        reload();
    }

    void TearDown() override
    {
        if (chdir(saved_cwd.c_str()) != 0) {
        }
        for (auto &[name, value] : saved) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        reload();
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }

    static void reload()
    {
        host::testing_reload_environment();
    }

    void remember(const char *name)
    {
        if (saved.count(name))
            return;
        const char *old = getenv(name);
        saved[name] = {old != nullptr, old ? old : ""};
    }
    void set_env(const char *name, const std::string &value)
    {
        remember(name);
        setenv(name, value.c_str(), 1);
        reload();
    }
    void unset_env(const char *name)
    {
        remember(name);
        unsetenv(name);
        reload();
    }

    std::string path(const std::string &rel) const { return root + "/" + rel; }
    struct stat stat_of(const std::string &rel) const
    {
        struct stat st;
        EXPECT_EQ(stat(path(rel).c_str(), &st), 0) << rel;
        return st;
    }
    void mkdirs(const std::string &rel) const
    {
        std::string cur = root;
        size_t i = 0;
        while (i <= rel.size()) {
            size_t j = rel.find('/', i);
            if (j == std::string::npos)
                j = rel.size();
            cur += "/" + rel.substr(i, j - i);
            mkdir(cur.c_str(), 0755);
            i = j + 1;
        }
    }
    void touch(const std::string &rel, const std::string &content = "") const
    {
        int fd = open(path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << rel;
        if (!content.empty()) {
            ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
        }
        close(fd);
    }

    // Waits until a listing of the folder read from now on may be kept: its change time
    // lies further back than any clock tick could hide (a whole-second clock needs 2 s).
    void wait_until_settled(const std::string &rel) const
    {
        ASSERT_TRUE(quortest::wait_until_settled(path(rel))) << rel;
    }

private:
    std::string saved_cwd;
    std::map<std::string, std::pair<bool, std::string>> saved;
};

inline std::u16string u16(const std::string &s) { return host::utf8_to_utf16(s); }

#endif
