// FindFirstFileW / FindNextFileW / FindClose: the wildcard table on real directories
// (one name per directory, so a row sees exactly its own name), enumeration, the
// launcher's "stem.*" probe, names in DOS form, dots in a drive's root, errors.
#include "names_fixture.h"
#include "support/tsv.h"
#include "files/wildcard.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Checks the find calls against directories made on disk, reached through a C: drive that SetUp
// maps to the folder c. A test creates files by their Unix path with touch and mkdirs, then looks
// for them by pattern through find_all, which drains one search, checks how it ended and returns
// the names sorted, so whole lists can be compared whatever order the directory gives. Attributes,
// sizes and bad handles are checked with direct calls.
class FindTest : public NamesTest {
protected:
    void SetUp() override
    {
        NamesTest::SetUp();
        set_env("QUORDRIVE_C", path("c"));
        mkdirs("c");
    }
    // Every name FindFirstFileW/FindNextFileW give for pattern, sorted.
    std::vector<std::u16string> find_all(const std::u16string &pattern, DWORD *error = nullptr)
    {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data;
        SetLastError(0);
        HANDLE h = FindFirstFileW(pattern.c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) {
            if (error)
                *error = GetLastError();
            return names;
        }
        // FindFirstFileW has already filled data with the first match, so its name is taken before
        // asking for the next.
        do
            names.push_back(data.cFileName);
        while (FindNextFileW(h, &data));
        // FindNextFileW returns FALSE at the end and on a failure alike; the error tells them
        // apart, and is read before FindClose could change it.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        // Plain code unit order: capitals come before small letters, so LS.exe stands before als
        // and ls in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FindTest, WildcardVectorsOnRealDirectories)
{
    int rows = 0;
    for (const quortest::tsv_row &row : quortest::read_tsv(std::string(QUOR_TEST_DATA) + "/wildcard_vectors.tsv")) {
        const std::vector<std::string> &f = row.fields;
        int n = row.line;
        ASSERT_GE(f.size(), 3u) << "line " << n;
        const std::string &pattern = f[0], &name = f[1];
        bool want = f[2] == "yes";
        std::string dir = "c/row" + std::to_string(n);
        mkdirs(dir);
        touch(dir + "/" + name);
        auto found = find_all(u"C:\\row" + u16(std::to_string(n)) + u"\\" + u16(pattern));
        // "." and ".." are listed outside a drive's root; only the row's name counts here.
        bool matched = std::count(found.begin(), found.end(), u16(name)) == 1;
        // Each row is judged twice, by a search on disk and by the matcher alone, so a row that
        // fails in only one shows which side differs.
        EXPECT_EQ(matched, want) << "line " << n << ": '" << pattern << "' against '" << name
                                 << "' (" << (f.size() > 3 ? f[3] : "") << ")";
        EXPECT_EQ(host::match_mask(host::compile_mask(u16(pattern)), u16(name)), want)
            << "line " << n;
        rows++;
    }
    // An empty or cut table would otherwise pass with little or nothing checked.
    EXPECT_GT(rows, 30);
}

TEST_F(FindTest, EnumeratesAllMatchesIgnoringCase)
{
    mkdirs("c/bin");
    for (const char *name : {"ls", "LS.exe", "ls.Bat", "lsblk", "als", "ls.d"})
        touch(std::string("c/bin/") + name);
    mkdirs("c/bin/sub.dir");
    using names = std::vector<std::u16string>;
    // The mask ls.* also takes ls, which has no dot, but not lsblk or als.
    EXPECT_EQ(find_all(u"C:\\bin\\ls.*"), (names{u"LS.exe", u"ls", u"ls.Bat", u"ls.d"}));
    EXPECT_EQ(find_all(u"c:/BIN/LS.*"), (names{u"LS.exe", u"ls", u"ls.Bat", u"ls.d"}));
    EXPECT_EQ(find_all(u"C:\\bin\\*.exe"), (names{u"LS.exe"}));
    // A ? at the end may stand for nothing, so ls matches; lsblk has three characters after ls and
    // does not.
    EXPECT_EQ(find_all(u"C:\\bin\\ls?"), (names{u"ls"}));
    EXPECT_EQ(find_all(u"C:\\bin\\LS"), (names{u"ls"}));
    EXPECT_EQ(find_all(u"C:\\bin\\*.dir"), (names{u"sub.dir"}));
    // After the unix prefix comes a Unix path with forward slashes; its last component is still a
    // mask and ignores case.
    EXPECT_EQ(find_all(u"\\\\?\\unix" + u16(path("c/bin")) + u"/ls.E*"), (names{u"LS.exe"}));
    mkdirs("c/raw");
    // The name on disk holds one backslash; it comes back as U+F05C, which is 0xf000 + 0x5c.
    touch("c/raw/raw\\name");
    EXPECT_EQ(find_all(u"\\\\?\\UNIX" + u16(path("c/raw")) + u"/raw\\na*"),
              (names{u"raw\xf05cname"})) << "a backslash is part of a raw Unix name";
    EXPECT_EQ(find_all(u"\\\\?\\C:\\bin\\ls.E*"), (names{u"LS.exe"}));
    EXPECT_EQ(find_all(u"C:\\bin\\*"),
              (names{u".", u"..", u"LS.exe", u"als", u"ls", u"ls.Bat", u"ls.d", u"lsblk", u"sub.dir"}));
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"C:\\bin\\sub.*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    FindClose(h);
    h = FindFirstFileW(u"C:\\bin\\LS.EXE", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(data.nFileSizeLow, 0u);
    FindClose(h);
}

TEST_F(FindTest, RelativePatternsAndTheDriveRoot)
{
    mkdirs("c/work");
    touch("c/work/tool");
    touch("c/top.txt");
    ASSERT_EQ(chdir(path("c/work").c_str()), 0);
    using names = std::vector<std::u16string>;
    EXPECT_EQ(find_all(u"tool.*"), (names{u"tool"}));
    // No backslash follows the colon, so this is relative to the current directory on C:, which is
    // C:\work after the chdir.
    EXPECT_EQ(find_all(u"C:tool.*"), (names{u"tool"}));
    EXPECT_EQ(find_all(u"..\\*.txt"), (names{u"top.txt"}));
    EXPECT_EQ(find_all(u"\\*"), (names{u"top.txt", u"work"})) << "no . or .. in a drive's root";
    EXPECT_EQ(find_all(u"*"), (names{u".", u"..", u"tool"}));
}

TEST_F(FindTest, NamesComeInDosForm)
{
    mkdirs("c/odd");
    touch("c/odd/a:b");
    // The byte 0xff is not valid UTF-8; it is expected back as the single unit U+DCFF, 0xdc00 +
    // 0xff, which ? then matches.
    touch("c/odd/x\xffy");
    using names = std::vector<std::u16string>;
    // The colon, 0x3a, becomes U+F03A. The literal is split because b is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(find_all(u"C:\\odd\\a*"), (names{u"a\xf03a" u"b"}));
    EXPECT_EQ(find_all(u"C:\\odd\\a\xf03a" u"B"), (names{u"a\xf03a" u"b"}));
    EXPECT_EQ(find_all(u"C:\\odd\\x?y"), (names{u"x\xdcff" u"y"}));
}

TEST_F(FindTest, Errors)
{
    mkdirs("c/empty");
    touch("c/file");
    // A folder that exists but holds no match gives ERROR_FILE_NOT_FOUND, also when nothing
    // follows the last backslash. A folder that is missing, is really a file, or lies on a drive
    // or share that cannot be reached gives ERROR_PATH_NOT_FOUND.
    struct {
        const char16_t *pattern;
        DWORD error;
    } cases[] = {
        {u"C:\\empty\\*.exe", ERROR_FILE_NOT_FOUND},
        {u"C:\\empty\\plain", ERROR_FILE_NOT_FOUND},
        {u"C:\\missing\\*", ERROR_PATH_NOT_FOUND},
        {u"C:\\file\\*", ERROR_PATH_NOT_FOUND},
        {u"C:\\empty\\", ERROR_FILE_NOT_FOUND},
        {u"Q:\\*", ERROR_PATH_NOT_FOUND},
        {u"\\\\server\\share\\*", ERROR_PATH_NOT_FOUND},
    };
    for (auto &c : cases) {
        DWORD error = 0;
        EXPECT_TRUE(find_all(c.pattern, &error).empty()) << host::utf16_to_utf8(c.pattern);
        EXPECT_EQ(error, c.error) << host::utf16_to_utf8(c.pattern);
    }
    WIN32_FIND_DATAW data;
    EXPECT_FALSE(FindNextFileW(INVALID_HANDLE_VALUE, &data));
    EXPECT_FALSE(FindClose(nullptr));
}

TEST_F(FindTest, LargeDirectoryProbeKeepsOnlyMatches)
{
    mkdirs("c/big");
    std::set<std::u16string> want;
    for (int i = 0; i < 3000; i++) {
        std::string name = "file" + std::to_string(i) + (i % 3 ? ".txt" : "");
        touch("c/big/" + name);
        // From this loop only file12 qualifies: 12 % 3 is 0, so it gets no .txt, and names such as
        // file120 have a digit where the dot would be.
        if (name.rfind("file12", 0) == 0 && (name.size() == 6 || name[6] == '.'))
            want.insert(u16(name));
    }
    touch("c/big/FILE12.EXE");
    want.insert(u"FILE12.EXE");
    auto found = find_all(u"C:\\big\\file12.*");
    EXPECT_EQ(std::set<std::u16string>(found.begin(), found.end()), want);
}

} // namespace

namespace {

TEST_F(FindTest, AKeptListingFollowsChanges)
{
    mkdirs("c/kept");
    touch("c/kept/first");
    // Old enough for its listing to be kept.
    usleep(300 * 1000);
    using names = std::vector<std::u16string>;
    EXPECT_EQ(find_all(u"C:\\kept\\f*"), (names{u"first"}));
    // Asked again with nothing changed, so that a listing kept by the first search can serve the
    // second.
    EXPECT_EQ(find_all(u"C:\\kept\\f*"), (names{u"first"}));
    touch("c/kept/Further");
    EXPECT_EQ(find_all(u"C:\\kept\\f*"), (names{u"Further", u"first"}));
    EXPECT_EQ(GetFileAttributesW(u"C:\\kept\\FURTHER"), DWORD(FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(unlink(path("c/kept/first").c_str()), 0);
    EXPECT_EQ(find_all(u"C:\\kept\\f*"), (names{u"Further"}));
    EXPECT_EQ(GetFileAttributesW(u"C:\\kept\\FIRST"), INVALID_FILE_ATTRIBUTES);
}

} // namespace
