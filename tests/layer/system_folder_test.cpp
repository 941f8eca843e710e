// The platform's system folder at the end of the DOS view of PATH: once, not again when
// PATH names it already, the whole view when PATH is unset; and only the view: a child
// receives the Unix PATH exactly as the caller has it.
#include "layer/names_fixture.h"
#include "support/run_support.h"

#include <windows.h>

namespace {

std::string utf8(const std::u16string &s) { return host::utf16_to_utf8(s); }

// Each case starts with C: on the temporary c folder, QUORDRIVE_Z unset and the system folder
// registered. That registration outlives a case, so TearDown clears it before the base fixture
// finishes.
class SystemFolder : public NamesTest {
protected:
    std::string sys;
    std::u16string sys_dos;

    void SetUp() override
    {
        NamesTest::SetUp();
        mkdirs("prefix/libexec/elvet/system32");
        mkdirs("c/bin");
        sys = path("prefix/libexec/elvet/system32");
        set_env("QUORDRIVE_C", path("c"));
        unset_env("QUORDRIVE_Z");
        host::set_system_folder(sys);
        sys_dos = u16(quortest::z(sys));
    }
    void TearDown() override
    {
        host::set_system_folder("");
        NamesTest::TearDown();
    }

    std::u16string dos_path()
    {
        WCHAR buf[4096];
        DWORD n = GetEnvironmentVariableW(u"PATH", buf, 4096);
        // On success the call returns the length without the terminator; for a short buffer it
        // returns the size needed, so n < 4096 rejects a truncated read. Zero, for a missing or
        // empty value, also gives "(none)".
        return n && n < 4096 ? std::u16string(buf, n) : u"(none)";
    }
};

TEST_F(SystemFolder, EndsTheDosPathOnceAndOnlyWhereItIsNotThereAlready)
{
    std::string lower = utf8(sys_dos);
    // The cast matters because tolower is undefined for negative char values, which non-ASCII
    // bytes of a path could give.
    for (char &ch : lower)
        ch = char(tolower(static_cast<unsigned char>(ch)));
    struct {
        const char *name;
        std::string unix_path;
        std::u16string view; /* the system folder's DOS name is appended where it says + */
        bool appended;
    } rows[] = {
        {"a Unix PATH", "/usr/bin:" + path("c/bin"), u"Z:\\usr\\bin;C:\\bin", true},
        {"an empty PATH is the current folder", "", u".", true},
        {"already there", sys + ":/usr/bin", sys_dos + u";Z:\\usr\\bin", false},
        {"already there with a trailing slash", "/usr/bin:" + sys + "/", u"Z:\\usr\\bin;" + sys_dos + u"\\", false},
        {"a DOS PATH", "C:\\bin;D:\\x", u"C:\\bin;D:\\x", true},
        {"a DOS PATH that names it in other letters, quoted", "C:\\bin;\"" + lower + "\"",
         u"C:\\bin;\"" + u16(lower) + u"\"", false},
    };
    for (auto &r : rows) {
        set_env("PATH", r.unix_path);
        // For the empty PATH row this gives "." + ";" + sys_dos; rows with appended false must
        // come back with nothing added.
        std::u16string want = r.view + (r.appended ? u";" + sys_dos : u"");
        EXPECT_EQ(utf8(dos_path()), utf8(want)) << r.name;
    }
    unset_env("PATH");
    EXPECT_EQ(utf8(dos_path()), utf8(sys_dos)) << "an unset PATH still holds the system folder";

    set_env("PATH", "/usr/bin");
    host::set_system_folder("");
    EXPECT_EQ(utf8(dos_path()), "Z:\\usr\\bin") << "a program without a system folder beside it";
}

TEST_F(SystemFolder, OnNoDriveItIsShownByItsUnixName)
{
    set_env("QUORDRIVE_Z", path("c"));
    set_env("PATH", path("c/bin"));
    EXPECT_EQ(utf8(dos_path()), "C:\\bin;\\\\?\\unix" + sys);
}

TEST_F(SystemFolder, AChildReceivesTheUnixPathUnchanged)
{
    // The double colon is an empty entry, which a PATH rebuilt from the DOS view might not
    // preserve.
    std::string unix_path = "/usr/bin:" + path("c/bin") + "::/bin";
    set_env("PATH", unix_path);
    // Without the system folder in the view, an unchanged PATH in the child would prove nothing.
    ASSERT_NE(dos_path().find(sys_dos), std::u16string::npos);
    std::string out = path("path-seen");
    std::u16string app = u"\\\\?\\unix/bin/sh";
    // The escaped quotes keep the script one argument and $PATH one word; printf %s adds no
    // newline, so the file can be compared exactly.
    std::u16string line = u"sh -c \"printf %s \\\"$PATH\\\" > " + u16(out) + u"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to its command line, hence the mutable buffer.
    ASSERT_TRUE(CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Starting at 99 keeps a failed exit code query from passing as success.
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(quortest::read_file(out), unix_path);
}

} // namespace
