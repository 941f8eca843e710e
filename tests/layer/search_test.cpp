// search_path on real temporary trees: drive T: maps the tree, PATH and PATHEXT come from
// the Unix environment through the host layer's environment view.
#include "elvet.h"
#include "layer/names_fixture.h"
#include "text/text.h"

#include <windows.h>

namespace {

class SearchTree : public NamesTest {
protected:
    void SetUp() override
    {
        NamesTest::SetUp();
        set_env("QUORDRIVE_T", root);
        mkdirs("cwd");
        ASSERT_EQ(chdir(path("cwd").c_str()), 0);
        set_env("PATHEXT", ".exe");
    }

    std::string search(const std::string &name)
    {
        WCHAR *found = nullptr;
        if (!search_path(u16(name).c_str(), &found))
            return "FALSE";
        std::string result = host::utf16_to_utf8(found);
        free(found); /* a _wcsdup copy */
        return result;
    }
};

} // namespace

TEST_F(SearchTree, CurrentDirectoryFirstThenPathInOrder)
{
    mkdirs("a");
    mkdirs("b");
    touch("b/tool.exe");
    set_env("PATH", "T:\\a;T:\\b");
    EXPECT_EQ(search("tool"), "T:\\b\\tool.exe");
    touch("a/tool.exe");
    EXPECT_EQ(search("tool"), "T:\\a\\tool.exe");
    touch("cwd/tool.exe");
    EXPECT_EQ(search("tool"), "T:\\cwd\\tool.exe");
}

TEST_F(SearchTree, AUnixPathIsSearchedThroughItsDosForm)
{
    mkdirs("u/bin");
    touch("u/bin/prog.exe");
    set_env("PATH", "/nonexistent:" + path("u/bin"));
    EXPECT_EQ(search("prog"), "T:\\u\\bin\\prog.exe");
}

/* With Z: mapped elsewhere, a folder on no drive is shown by its Unix name and still
 * searched: its candidates are joined with '/', where a backslash would be part of the
 * file's name. The current folder, on no drive either, is searched the same way. */
TEST_F(SearchTree, AFolderOnNoDriveIsSearchedByItsUnixName)
{
    mkdirs("off/bin");
    touch("off/bin/prog");
    touch("off/bin\\prog2");
    set_env("PATHEXT", ".COM;.EXE;");
    set_env("QUORDRIVE_Z", path("cwd"));
    unset_env("QUORDRIVE_T");
    set_env("PATH", path("off/bin") + ":/bin");
    EXPECT_EQ(search("prog"), "\\\\?\\unix" + path("off/bin/prog"));
    EXPECT_EQ(search("sh"), "\\\\?\\unix/bin/sh");
    EXPECT_EQ(search("prog2"), "FALSE") << "a backslash is no separator of a Unix name";
}

TEST_F(SearchTree, SuffixesAreAppendedAsWrittenAndEmptyItemsFindPlainNames)
{
    mkdirs("a");
    touch("a/tool.exe");
    touch("a/script");
    set_env("PATH", "T:\\a");
    set_env("PATHEXT", ".EXE;");
    /* Windows names ignore case; the answer keeps the letters of PATHEXT. */
    EXPECT_EQ(search("tool"), "T:\\a\\tool.EXE");
    EXPECT_EQ(search("script"), "T:\\a\\script");
    set_env("PATHEXT", ".exe");
    EXPECT_EQ(search("script"), "FALSE");
}

TEST_F(SearchTree, QuotedEntriesAndSemicolonsInsideQuotes)
{
    mkdirs("x;y");
    touch("x;y/tool.exe");
    set_env("PATH", "\"T:\\x;y\"");
    EXPECT_EQ(search("tool"), "T:\\x;y\\tool.exe");
    set_env("PATH", "T:\\x;y");
    EXPECT_EQ(search("tool"), "FALSE");
}

TEST_F(SearchTree, EmptyEntriesDoNotStopTheSearch)
{
    mkdirs("b");
    touch("b/tool.exe");
    set_env("PATH", ";;T:\\b;");
    EXPECT_EQ(search("tool"), "T:\\b\\tool.exe");
}

TEST_F(SearchTree, ADirectoryThatMatchesIsFound)
{
    mkdirs("a/tool.exe");
    set_env("PATH", "T:\\a");
    EXPECT_EQ(search("tool"), "T:\\a\\tool.exe");
    EXPECT_EQ(search("."), "T:\\cwd\\.");
}

TEST_F(SearchTree, ANameWithADirectoryIsSearchedThereOnly)
{
    mkdirs("a");
    mkdirs("b");
    touch("b/tool.exe");
    set_env("PATH", "T:\\b");
    EXPECT_EQ(search("T:\\a\\tool"), "FALSE");
    EXPECT_EQ(search("../b/tool"), "T:\\b\\tool.exe");
    touch("a/tool.exe");
    EXPECT_EQ(search("T:\\a\\tool"), "T:\\a\\tool.exe");
}

TEST_F(SearchTree, LongBareNamesEndTheSearchWithoutHarm)
{
    set_env("PATH", "T:\\a");
    EXPECT_EQ(search(std::string(259, 'n')), "FALSE");
    EXPECT_EQ(search(std::string(260, 'n')), "FALSE");
}

namespace {

// With the listings kept between runs, a suffix that appears in a PATH folder right after
// its listing was kept is found all the same, and one that goes is no longer found.
TEST_F(SearchTree, ASuffixCandidateCreatedAfterTheListingWasKeptIsFound)
{
    mkdirs("run");
    ASSERT_EQ(chmod(path("run").c_str(), 0700), 0);
    set_env("XDG_RUNTIME_DIR", path("run"));
    mkdirs("a");
    mkdirs("b");
    touch("b/tool.exe");
    set_env("PATH", "T:\\a;T:\\b");
    set_env("PATHEXT", ".com;.exe");
    wait_until_settled("a");
    wait_until_settled("b");
    EXPECT_EQ(search("tool"), "T:\\b\\tool.exe");
    touch("b/tool.com");
    EXPECT_EQ(search("tool"), "T:\\b\\tool.com");
    touch("a/TOOL.EXE");
    EXPECT_EQ(search("tool"), "T:\\a\\tool.exe");
    ASSERT_EQ(unlink(path("a/TOOL.EXE").c_str()), 0);
    ASSERT_EQ(unlink(path("b/tool.com").c_str()), 0);
    EXPECT_EQ(search("tool"), "T:\\b\\tool.exe");
}

} // namespace

/* A program planted in a folder that others may write must not run for whoever searches
 * it: such a current folder is skipped, as it is when the environment asks for it; the
 * caller's own folder is searched first. */
TEST_F(SearchTree, CurrentFolderIsSkippedWhereOthersMayWrite)
{
    mkdirs("b");
    touch("cwd/tool.exe");
    touch("b/tool.exe");
    set_env("PATH", "T:\\b");
    const struct {
        const char *what;
        mode_t mode;
        bool searched;
    } cases[] = {
        {"the caller's own folder", 0755, true},
        {"writable by its group, the caller's own", 0775, true},
        {"writable by everyone", 0777, false},
        {"writable by everyone, sticky (like /tmp)", 01777, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(path("cwd").c_str(), c.mode), 0);
        EXPECT_EQ(NeedCurrentDirectoryForExePathW(u"tool"), c.searched ? TRUE : FALSE);
        EXPECT_EQ(search("tool"), c.searched ? "T:\\cwd\\tool.exe" : "T:\\b\\tool.exe");
    }
    ASSERT_EQ(chmod(path("cwd").c_str(), 0755), 0);

    set_env("NoDefaultCurrentDirectoryInExePath", "");
    EXPECT_EQ(search("tool"), "T:\\b\\tool.exe");
    EXPECT_EQ(NeedCurrentDirectoryForExePathW(u"sub\\tool"), TRUE) << "a folder part says where";
    unset_env("NoDefaultCurrentDirectoryInExePath");

    if (geteuid() == 0) {
        ASSERT_EQ(chown(path("cwd").c_str(), 65534, 65534), 0);
        EXPECT_EQ(NeedCurrentDirectoryForExePathW(u"tool"), FALSE) << "another user's folder";
        ASSERT_EQ(chown(path("cwd").c_str(), 0, 0), 0);
    }
}
