/* Unix names to DOS names through the platform, and the directory of a DOS name. */
#include "unit/launcher_fixture.h"

namespace {

// Makes every open succeed, so a test only has to choose the final path that the platform reports.
// A test about a failing open replaces the hook.
class UnixNameTest : public LauncherTest {
protected:
    void SetUp() override
    {
        // Runs before the hook is set, so nothing in the common setup can undo it.
        LauncherTest::SetUp();
        fake::create_file = [](LPCWSTR) { return (HANDLE)0x7000; };
    }
};

} // namespace

TEST_F(UnixNameTest, OpensInTheUnixNameSpaceAndDropsThePrefixBeforeADrive)
{
    fake::final_path = u"\\\\?\\Z:\\home\\user\\doc.txt";
    EXPECT_EQ(s(get_dos_filename(u"/home/user/doc.txt")), "Z:\\home\\user\\doc.txt");
    EXPECT_EQ(fake::calls({"CreateFileW", "GetFinalPathNameByHandleW", "CloseHandle"}),
              (std::vector<std::string>{
                  "CreateFileW(\"\\\\?\\unix/home/user/doc.txt\", 0x80000000, 3, NULL, 3, "
                  "0x2000000, NULL) = 0x7000",
                  "GetFinalPathNameByHandleW(0x7000, 27, 0) = 24",
                  "CloseHandle(0x7000)",
              }));
    // One buffer serves both the name to open and the final name, so dropping the prefix needs no
    // second allocation.
    EXPECT_EQ(fake::heap_sizes, std::vector<size_t>{27 * sizeof(WCHAR)});
}

TEST_F(UnixNameTest, ALongerNormalisedNameIsAskedForAgainWithTheReportedSize)
{
    /* A symlink /l to a longer path: the first buffer (11 units) cannot hold the name. */
    fake::final_path = u"\\\\?\\Z:\\srv\\a\\much\\longer\\target";
    EXPECT_EQ(s(get_dos_filename(u"/l")), "Z:\\srv\\a\\much\\longer\\target");
    // The final path has 31 units, so the second buffer has 32 with the terminator.
    size_t need = fake::final_path.size() + 1;
    EXPECT_EQ(fake::heap_sizes, (std::vector<size_t>{11 * sizeof(WCHAR), need * sizeof(WCHAR)}));
    // The handle stays open for the second query and is closed once, after it.
    EXPECT_EQ(fake::call_names({"GetFinalPathNameByHandleW", "CloseHandle"}),
              (std::vector<std::string>{"GetFinalPathNameByHandleW", "GetFinalPathNameByHandleW",
                                        "CloseHandle"}));
}

TEST_F(UnixNameTest, NamesThatCannotBeStrippedStayWhole)
{
    // The first row copies 22 bytes, which are 10 units and the terminator. The second spoils the
    // buffer before failing, so the Unix-space name must not depend on what is left there. The
    // third always asks for more than it is given, so the retry must not go on for ever.
    const struct {
        const char *what;
        std::function<DWORD(LPWSTR, DWORD)> final_path;
        const char *expected;
    } cases[] = {
        {"no drive letter keeps its prefix",
         [](LPWSTR b, DWORD) { memcpy(b, u"\\\\?\\unix\\x", 22); return (DWORD)10; }, "\\\\?\\unix\\x"},
        {"a failed call gives the Unix-space name",
         [](LPWSTR b, DWORD) { b[0] = 'g'; return (DWORD)0; }, "\\\\?\\unix/f"},
        {"a name that still does not fit gives the Unix-space name",
         [](LPWSTR, DWORD size) { return size + 5; }, "\\\\?\\unix/f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake::get_final_path = c.final_path;
        EXPECT_EQ(s(get_dos_filename(u"/f")), c.expected);
    }
}

/* A Unix name may end a component in a dot or a blank; without its "\\?\" the DOS rules
 * would drop those and the name would stand for another file, so it keeps the prefix. */
TEST_F(UnixNameTest, ANameWhoseComponentEndsInADotOrBlankKeepsItsPrefix)
{
    // The ending of each component counts, not only of the last: Z:\dir.\f keeps its prefix
    // because of the folder. In Z:\a.b\.f no component ends in a dot, so the prefix goes.
    const struct {
        const char16_t *final_path;
        const char *expected;
    } cases[] = {
        {u"\\\\?\\Z:\\tmp\\notes.", "\\\\?\\Z:\\tmp\\notes."},
        {u"\\\\?\\Z:\\tmp\\notes ", "\\\\?\\Z:\\tmp\\notes "},
        {u"\\\\?\\Z:\\dir.\\f", "\\\\?\\Z:\\dir.\\f"},
        {u"\\\\?\\Z:\\a...", "\\\\?\\Z:\\a..."},
        {u"\\\\?\\Z:\\a.b\\.f", "Z:\\a.b\\.f"}, /* dots inside a name are kept anyway */
    };
    for (const auto &c : cases) {
        fake::final_path = c.final_path;
        EXPECT_EQ(s(get_dos_filename(u"/some/long/enough/name")), c.expected);
    }
}

TEST_F(UnixNameTest, AMissingNameEndsWithMessage104BeforeAnythingStarts)
{
    fake::create_file = [](LPCWSTR) { return INVALID_HANDLE_VALUE; };
    // The target would be launchable, so the exit can only come from the failed open.
    fake::executables.insert(u"Z:\\nope");
    EXPECT_EQ(fake::run_wmain({u"/unix", u"/nope"}), 1);
    EXPECT_EQ(fake::file_bytes, "unix name failed");
    EXPECT_TRUE(fake::call_names({"GetFinalPathNameByHandleW", "GetBinaryTypeW", "CreateProcessW",
                                  "ShellExecuteExW"})
                    .empty());
}

TEST_F(UnixNameTest, ParentDirectoryIsEverythingBeforeTheLastBackslash)
{
    // The result has no closing backslash, so a file in the root of C: gives "C:", and a name
    // without any separator gives an empty string, not null. The root of the Unix space keeps its
    // slash.
    const struct {
        std::u16string path;
        const char *dir;
    } cases[] = {
        {u"Z:\\home\\user\\doc.txt", "Z:\\home\\user"},
        {u"Z:\\home\\user", "Z:\\home"},
        {u"C:\\doc.txt", "C:"},
        {u"noslash", ""},
        /* A file on no drive keeps its Unix-space name: cut at its slashes. */
        {u"\\\\?\\unix/tmp/x.sh", "\\\\?\\unix/tmp"},
        {u"\\\\?\\unix/x.sh", "\\\\?\\unix/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        fake::reset();
        WCHAR *dir = get_parent_dir(c.path.c_str());
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(s(dir), c.dir);
        // The copy is exactly as long as the directory and its terminator. strlen gives the units
        // because these names are plain ASCII.
        EXPECT_EQ(fake::heap_sizes, std::vector<size_t>{(strlen(c.dir) + 1) * sizeof(WCHAR)});
    }
}

TEST_F(UnixNameTest, NoMemoryForTheNamesEndsWithOutOfMemory)
{
    fake::final_path = u"\\\\?\\Z:\\a\\b";
    for (int nth : {1, 2}) { /* the name, then its directory */
        SCOPED_TRACE(nth);
        // Clears the log alone, so the final path and the open hook stay set for the second round.
        fake::log.clear();
        fake::fail_allocation("HeapAlloc", nth);
        EXPECT_EQ(fake::run([] {
                      // The final path fits the first buffer, so this call allocates once, and the
                      // second HeapAlloc of the run is the one for the directory.
                      WCHAR *name = get_dos_filename(u"/a/b");
                      get_parent_dir(name);
                  }),
                  1);
        EXPECT_EQ(fake::calls({"FormatMessageW"}).size(), 1u);
        EXPECT_NE(fake::calls({"FormatMessageW"})[0].find(", 14, 0, 0, insert="), std::string::npos);
    }
}
