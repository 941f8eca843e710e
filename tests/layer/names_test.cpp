// The drive table and DOS <-> Unix names on real trees: QUORDRIVE_* mappings, the longest
// drive, case-insensitive resolution, bytes that are not UTF-8, characters a DOS name
// cannot hold, the \\?\ forms, and the current directory.
#include "files/names.h"
#include "layer/names_fixture.h"
#include "text/text.h"

#include <windows.h>

namespace {

class Drive : public NamesTest {
protected:
    void SetUp() override
    {
        NamesTest::SetUp();
        set_env("QUORDRIVE_C", path("c"));
        mkdirs("c");
    }
    std::string to_unix(const std::u16string &dos)
    {
        host::result<std::string> out = host::dos_to_unix(dos);
        if (!out)
            return "<" + std::to_string(out.code) + ">";
        return out.value;
    }
    std::u16string to_dos(const std::string &unix_name)
    {
        host::result<std::u16string> out = host::unix_to_dos(unix_name);
        if (!out)
            return u"<fail>";
        return out.value;
    }
};

TEST_F(Drive, MapsDrivesByLongestDirectory)
{
    mkdirs("c/sub/deeper");
    set_env("QUORDRIVE_D", path("c/sub"));
    EXPECT_EQ(to_dos(path("c/x.txt")), u"C:\\x.txt");
    EXPECT_EQ(to_dos(path("c")), u"C:\\");
    EXPECT_EQ(to_dos(path("c/sub/deeper")), u"D:\\deeper");
    EXPECT_EQ(to_dos(path("c/subway")), u"C:\\subway") << "a prefix must end at a component";
    EXPECT_EQ(to_dos("/usr/lib"), u"Z:\\usr\\lib");
    EXPECT_EQ(to_unix(u"d:\\deeper"), path("c/sub/deeper"));
    EXPECT_EQ(to_unix(u"C:\\"), path("c"));
    EXPECT_EQ(to_unix(u"Z:\\usr\\lib"), "/usr/lib");

    // Z: moves or goes away with QUORDRIVE_Z; an empty value unmaps a drive.
    set_env("QUORDRIVE_Z", path("c"));
    EXPECT_EQ(to_unix(u"Z:\\sub"), path("c/sub"));
    set_env("QUORDRIVE_Z", "");
    set_env("QUORDRIVE_D", "");
    EXPECT_EQ(to_dos("/usr/lib"), u"<fail>");
    EXPECT_EQ(to_unix(u"Z:\\usr"), "<3>");
    EXPECT_EQ(to_unix(u"D:\\x"), "<3>");
}

TEST_F(Drive, DriveThroughASymlinkMapsResolvedNamesToo)
{
    mkdirs("c/real");
    ASSERT_EQ(symlink(path("c/real").c_str(), path("link").c_str()), 0);
    set_env("QUORDRIVE_E", path("link"));
    EXPECT_EQ(to_dos(path("c/real/f")), u"E:\\f");
    EXPECT_EQ(to_dos(path("link/f")), u"E:\\f");
}

TEST_F(Drive, ResolvesComponentsIgnoringCase)
{
    mkdirs("c/Dir/Sub");
    touch("c/Dir/Sub/File.TXT");
    touch("c/ABC");
    touch("c/Abc");
    touch("c/abC");
    touch("c/\xe2\x84\xaa" "elvin"); // KELVIN SIGN folds to 'k': longer in bytes, still a match
    struct {
        std::u16string dos;
        std::string unix_rel; // "<n>" for a failure with that error
    } cases[] = {
        {u"C:\\dir\\sub\\file.txt", "c/Dir/Sub/File.TXT"},
        {u"C:\\DIR\\SUB\\FILE.TXT", "c/Dir/Sub/File.TXT"},
        {u"C:\\Abc", "c/Abc"},                  // as written wins
        {u"C:\\abc", "c/ABC"},                  // else the first match in byte order
        {u"C:\\dir\\new.txt", "c/Dir/new.txt"}, // a missing last component is kept
        {u"C:\\kelvin", "c/\xe2\x84\xaa" "elvin"},
        {u"C:\\nodir\\x", "<3>"},               // a missing directory is not
        {u"C:\\dir\\sub\\file.txt\\x", "<3>"},  // nor a file used as a directory
    };
    for (auto &c : cases) {
        std::string want = c.unix_rel[0] == '<' ? c.unix_rel : path(c.unix_rel);
        EXPECT_EQ(to_unix(c.dos), want);
    }
}

TEST_F(Drive, UnixNamesSurviveTheRoundTrip)
{
    // Bytes that are not UTF-8, and characters a DOS name cannot hold.
    const std::string names[] = {"a\xff\xfe" "b", "back\\slash", "co:lon", "q?\"*<>|", "tab\tx",
                                 "\xc3\xa9t\xc3\xa9"};
    for (const std::string &n : names) {
        touch("c/" + n);
        std::u16string dos = to_dos(path("c/" + n));
        ASSERT_NE(dos, u"<fail>") << n;
        EXPECT_EQ(dos.find_first_of(u"\"*:<>?|\t", 2), std::u16string::npos) << n;
        EXPECT_EQ(dos.find(u'\\', 3), std::u16string::npos) << "one component: " << n;
        EXPECT_EQ(to_unix(dos), path("c/" + n)) << n;
        EXPECT_NE(GetFileAttributesW(dos.c_str()), INVALID_FILE_ATTRIBUTES) << n;
    }
    EXPECT_EQ(to_dos(path("c/co:lon")), u"C:\\co\xf03alon");
    EXPECT_EQ(to_dos(path("c/back\\slash")), u"C:\\back\xf05cslash");
    EXPECT_EQ(to_dos(path("c/a\xff\xfe" "b")), u"C:\\a\xdcff\xdcfe" u"b");
}

TEST_F(Drive, PrefixedForms)
{
    touch("c/file.");
    touch("c/raw\\name");
    struct {
        std::u16string dos;
        std::string unix_name;
    } cases[] = {
        {u"\\\\?\\unix" + u16(path("c/raw\\name")), path("c/raw\\name")}, // raw Unix name
        {u"\\\\?\\UNIX/etc", "/etc"},
        {u"\\\\?\\unix", "<3>"},
        {u"\\\\?\\unixetc", "<3>"},
        {u"\\\\?\\C:\\file.", path("c/file.")}, // no trimming in this form
        {u"C:\\file.", path("c/file")},           // trimmed otherwise
        {u"\\\\?\\C:\\a\\..\\..\\etc", "<3>"},    // no climbing out of the drive
        {u"\\\\?\\relative", "<3>"},
        {u"\\\\server\\share\\x", "<3>"},         // UNC
        {u"\\\\.\\C:\\x", "<3>"},                 // device names
        {u"C:\\NUL", path("c/NUL")},              // legacy device names are ordinary
        {u"C:/fwd/slashes", path("c/fwd/slashes")},
    };
    mkdirs("c/fwd");
    for (auto &c : cases)
        EXPECT_EQ(to_unix(c.dos), c.unix_name) << host::utf16_to_utf8(c.dos);
}

TEST_F(Drive, CurrentDirectory)
{
    mkdirs("c/work/Here");
    ASSERT_EQ(chdir(path("c/work/Here").c_str()), 0);
    WCHAR buf[64];
    EXPECT_EQ(GetCurrentDirectoryW(64, buf), 12u);
    EXPECT_EQ(std::u16string(buf), u"C:\\work\\Here");
    for (auto &w : buf)
        w = u'#';
    EXPECT_EQ(GetCurrentDirectoryW(12, buf), 13u) << "size needed, terminator included";
    EXPECT_EQ(buf[0], u'#');
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 13u);
    EXPECT_EQ(to_unix(u"relative.txt"), path("c/work/Here/relative.txt"));
    EXPECT_EQ(to_unix(u"\\top"), path("c/top"));
    ASSERT_EQ(chdir(path("c").c_str()), 0);
    EXPECT_EQ(GetCurrentDirectoryW(64, buf), 3u);
    EXPECT_EQ(std::u16string(buf), u"C:\\");
}

} // namespace
