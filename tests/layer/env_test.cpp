// GetEnvironmentVariableW and the environment view: sizes, case, PATH in DOS form, the
// default PATHEXT, bytes that are not UTF-8.
#include "core/environment.h"
#include "layer/names_fixture.h"

#include <windows.h>

namespace {

// Sets variables through the fixture's helpers and reads them back through
// GetEnvironmentVariableW, checking the count returned, the last error and the text. For PATH the
// text is translated through the drives that QUORDRIVE_C and QUORDRIVE_Z describe, so those are
// set before PATH is read. The last test reads its variable through host::unix_getenv instead,
// which matches names by exact case.
class Environment : public NamesTest {};

TEST_F(Environment, ReturnsLengthOrSizeNeeded)
{
    set_env("QUOR_T_VALUE", "abcde");
    WCHAR buf[16];
    struct {
        DWORD size;
        DWORD result;
        bool written;
    } cases[] = {
        {16, 5, true},  // fits: length without terminator
        {6, 5, true},   // exactly fits with its terminator
        {5, 6, false},  // one short: the size needed, terminator included
        {1, 6, false},
        {0, 6, false},
    };
    for (auto &c : cases) {
        // The buffer is refilled every round because an earlier success leaves "abcde" in it,
        // which would hide whether a failed call wrote something.
        for (auto &w : buf)
            w = u'#';
        EXPECT_EQ(GetEnvironmentVariableW(u"QUOR_T_VALUE", buf, c.size), c.result) << c.size;
        if (c.written)
            EXPECT_EQ(std::u16string(buf), u"abcde");
        else
            EXPECT_EQ(buf[0], u'#') << "nothing written when it does not fit";
    }
    EXPECT_EQ(GetEnvironmentVariableW(u"QUOR_T_VALUE", nullptr, 0), 6u);
}

TEST_F(Environment, UnsetAndEmpty)
{
    unset_env("QUOR_T_UNSET");
    set_env("QUOR_T_EMPTY", "");
    WCHAR buf[8] = u"xyz";
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableW(u"QUOR_T_UNSET", buf, 8), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_EQ(GetEnvironmentVariableW(u"QUOR_T_EMPTY", buf, 8), 0u);
    // The last error was still ERROR_ENVVAR_NOT_FOUND from the unset variable, so this holds only
    // if the call for the empty value replaced it. That is how a caller tells the two results of 0
    // apart.
    EXPECT_NE(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(GetEnvironmentVariableW(u"QUOR_T_EMPTY", nullptr, 0), 1u);
}

TEST_F(Environment, NamesIgnoreCaseAndExactSpellingWins)
{
    set_env("QUOR_T_Mixed", "mixed");
    WCHAR buf[32];
    EXPECT_EQ(GetEnvironmentVariableW(u"quor_t_mIXED", buf, 32), 5u);
    EXPECT_EQ(std::u16string(buf), u"mixed");
    // Both spellings now exist as separate variables; until here a name in any case reached the
    // one there was.
    set_env("QUOR_T_MIXED", "upper");
    EXPECT_EQ(GetEnvironmentVariableW(u"QUOR_T_MIXED", buf, 32), 5u);
    EXPECT_EQ(std::u16string(buf), u"upper");
    EXPECT_EQ(GetEnvironmentVariableW(u"QUOR_T_Mixed", buf, 32), 5u);
    EXPECT_EQ(std::u16string(buf), u"mixed");
}

TEST_F(Environment, ValueBytesThatAreNotUtf8SurviveAsLoneSurrogates)
{
    // 0xff cannot start a UTF-8 sequence and becomes 0xdc00 + 0xff, while c3 a9 together form one
    // character, so four bytes give three units.
    set_env("QUOR_T_BYTES", "a\xff\xc3\xa9");
    WCHAR buf[8];
    ASSERT_EQ(GetEnvironmentVariableW(u"QUOR_T_BYTES", buf, 8), 3u);
    EXPECT_EQ(std::u16string(buf), u"a\xdcff\u00e9");
}

TEST_F(Environment, PathIsShownInDosForm)
{
    mkdirs("c/bin");
    set_env("QUORDRIVE_C", path("c"));
    unset_env("QUORDRIVE_Z");
    // With QUORDRIVE_Z unset, Z: stands for the root folder, so a path under c matches both
    // drives. Colons between Unix entries turn into semicolons, and the two values that already
    // hold a backslash come back unchanged.
    struct {
        std::string unix_path;
        std::u16string dos;
    } cases[] = {
        {path("c/bin") + ":/usr/bin", u"C:\\bin;Z:\\usr\\bin"},   // longest drive wins
        {"/usr/bin::/bin:", u"Z:\\usr\\bin;.;Z:\\bin;."},         // empty entries are "."
        {"rel/dir:/a:b/", u"rel\\dir;Z:\\a;b\\"},                 // relative stays relative
        {"C:\\x;/y", u"C:\\x;/y"},                                // already DOS form
        {"/usr/b\\in", u"/usr/b\\in"},
        // A folder a full DOS name would lose its dot or blank from is taken as it stands.
        {"/opt/bin.:/opt/bin :/opt/./bin/..", u"\\\\?\\Z:\\opt\\bin.;\\\\?\\Z:\\opt\\bin ;Z:\\opt\\.\\bin\\.."},
    };
    WCHAR buf[512];
    for (auto &c : cases) {
        set_env("PATH", c.unix_path);
        DWORD n = GetEnvironmentVariableW(u"Path", buf, 512);
        ASSERT_EQ(n, c.dos.size()) << c.unix_path;
        EXPECT_EQ(std::u16string(buf), c.dos) << c.unix_path;
    }
    // An entry that no drive maps keeps its Unix name, so it is still searched.
    for (const char *z : {"", "/nonexistent/z"}) {
        // Either value leaves /usr/bin without a drive, while C: still maps the middle entry.
        set_env("QUORDRIVE_Z", z);
        set_env("PATH", "/usr/bin:" + path("c/bin") + ":/opt/x.");
        ASSERT_GT(GetEnvironmentVariableW(u"PATH", buf, 512), 0u);
        EXPECT_EQ(std::u16string(buf), u"\\\\?\\unix/usr/bin;C:\\bin;\\\\?\\unix/opt/x.") << z;
    }
}

TEST_F(Environment, PathextDefaultsOnlyWhenUnset)
{
    WCHAR buf[64];
    unset_env("PATHEXT");
    ASSERT_EQ(GetEnvironmentVariableW(u"PATHEXT", buf, 64), 20u);
    EXPECT_EQ(std::u16string(buf), u".COM;.EXE;.BAT;.CMD;");
    // Set but empty still counts as set, so the default list must not step in.
    set_env("PATHEXT", "");
    EXPECT_EQ(GetEnvironmentVariableW(u"PathExt", buf, 64), 0u);
    EXPECT_EQ(buf[0], 0);
    set_env("PATHEXT", ".sh");
    EXPECT_EQ(GetEnvironmentVariableW(u"PATHEXT", buf, 64), 3u);
    EXPECT_EQ(std::u16string(buf), u".sh");
}

TEST_F(Environment, UnixGetenvSeesTheSnapshot)
{
    set_env("QUOR_T_SNAP", "one");
    std::optional<std::string> v = host::unix_getenv("QUOR_T_SNAP");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, "one");
    EXPECT_FALSE(host::unix_getenv("quor_t_snap")) << "the Unix side is case-sensitive";
    set_env("QUOR_T_SNAP", "two");
    EXPECT_EQ(host::unix_getenv("QUOR_T_SNAP"), "two");
}

} // namespace
