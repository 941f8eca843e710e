// GetFullPathNameW: the vector table of documented Windows results (run through the
// full-path rules with each row's current directory), then the call itself on a real
// current directory: buffer sizes, the file part, "=X:" variables.
#include "layer/names_fixture.h"
#include "support/tsv.h"
#include "text/text.h"

#include <windows.h>

#include <vector>

// Checks how full paths are built, first through host::full_path_name, which is handed the current
// directory, then through GetFullPathNameW, which uses the process's real one. Both can depend on
// "=X:" variables, which belong to the whole process, so tests clear or set those they touch
// before asking. The environment is declared here because one test replaces it for a moment.
extern char **environ;

namespace {

struct vector_row {
    int line;
    std::string cwd, input, expected, source;
};

std::vector<vector_row> read_rows(const char *file)
{
    std::vector<vector_row> rows;
    for (const quortest::tsv_row &row : quortest::read_tsv(std::string(QUOR_TEST_DATA) + "/" + file)) {
        const std::vector<std::string> &f = row.fields;
        // Rows with fewer than three fields are dropped without a message; the fourth, the source,
        // may be absent and is then empty.
        if (f.size() >= 3)
            rows.push_back({row.line, f[0], f[1], f[2], f.size() > 3 ? f[3] : ""});
    }
    return rows;
}

class FullPath : public NamesTest {};

TEST_F(FullPath, DocumentedWindowsResults)
{
    // An inherited value would change where paths relative to drive Z: start.
    unset_env("=Z:");
    auto rows = read_rows("fullpath_vectors.tsv");
    ASSERT_GT(rows.size(), 40u);
    for (auto &r : rows) {
        std::string cwd = r.cwd;
        if (cwd == "(any)")
            cwd = "C:\\some\\where";
        // A note after the directory is cut off: "C:\dir [note]" becomes "C:\dir".
        size_t note = cwd.find(" [");
        if (note != std::string::npos)
            cwd.resize(note);
        std::u16string out;
        ASSERT_TRUE(host::full_path_name(u16(r.input), u16(cwd), out)) << "line " << r.line;
        EXPECT_EQ(host::utf16_to_utf8(out), r.expected)
            << "line " << r.line << ": '" << r.input << "' in " << cwd << " (" << r.source << ")";
    }
}

TEST_F(FullPath, HostRules)
{
    struct {
        const char16_t *input, *expected;
    } cases[] = {
        {u"\\\\?\\C:\\a\\..\\b. ", u"\\\\?\\C:\\a\\..\\b. "},  // returned unchanged
        {u"\\\\?\\unix/tmp/x/../y", u"\\\\?\\unix/tmp/x/../y"},
        {u"NUL", u"C:\\cwd\\NUL"},                              // device names are ordinary
        {u"C:\\dir\\con.txt", u"C:\\dir\\con.txt"},
        {u"COM1", u"C:\\cwd\\COM1"},
        {u"a/b\\\\c//", u"C:\\cwd\\a\\b\\c\\"},                 // '/' and repeats
        {u"..\\..\\..", u"C:\\"},                               // never above the root
        {u"x. . .", u"C:\\cwd\\x"},
        {u"in.\\out", u"C:\\cwd\\in\\out"},
        {u"C:", u"C:\\cwd"},
        {u"c:", u"C:\\cwd"},
        {u"D:", u"D:\\"},
    };
    // Without the variable, "D:" means the drive's root, as its row expects.
    unset_env("=D:");
    for (auto &c : cases) {
        std::u16string out;
        ASSERT_TRUE(host::full_path_name(c.input, u"C:\\cwd", out));
        EXPECT_EQ(out, c.expected) << host::utf16_to_utf8(c.input);
    }
    std::u16string out;
    EXPECT_FALSE(host::full_path_name(u"", u"C:\\cwd", out));
}

TEST_F(FullPath, DriveRelativeUsesTheDrivesVariable)
{
    // setenv cannot make a name that begins with '='; the Windows convention needs it.
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    // An array of its own, as environ holds pointers to writable strings; it must live until
    // environ is put back.
    char var[] = "=D:=D:\\saved\\dir";
    env.push_back(var);
    env.push_back(nullptr);
    char **old = environ;
    environ = env.data();
    // Called after each swap of environ, so that the lookup sees the list now in place.
    host::testing_reload_environment();
    std::u16string out;
    EXPECT_TRUE(host::full_path_name(u"d:x\\y", u"C:\\cwd", out));
    // Put back before the results are judged, since env is local and environ must not outlive it.
    // The check above is an EXPECT so that this line is reached even when it fails.
    environ = old;
    host::testing_reload_environment();
    EXPECT_EQ(out, u"D:\\saved\\dir\\x\\y");
    EXPECT_TRUE(host::full_path_name(u"d:x\\y", u"C:\\cwd", out));
    // Without the variable the drive letter stays as typed; before, it came from the saved
    // directory.
    EXPECT_EQ(out, u"d:\\x\\y");
}

TEST_F(FullPath, CallWritesOnlyWhatFits)
{
    set_env("QUORDRIVE_C", path("c"));
    mkdirs("c/git/runtime");
    ASSERT_EQ(chdir(path("c/git/runtime").c_str()), 0);
    const std::u16string want = u"C:\\git\\runtime\\file.txt"; // 23 units
    WCHAR buf[40];
    LPWSTR part = nullptr;
    // The path needs 24 units with its terminator, so even 23 is too small. The call then returns
    // 24, terminator included; on success it returns 23, without it.
    for (DWORD size : {0u, 1u, 22u, 23u}) {
        for (auto &w : buf)
            w = u'#';
        EXPECT_EQ(GetFullPathNameW(u"file.txt", size, buf, &part), 24u) << size;
        EXPECT_EQ(buf[0], u'#') << "nothing written with size " << size;
    }
    EXPECT_EQ(GetFullPathNameW(u"file.txt", 24, buf, &part), 23u);
    EXPECT_EQ(std::u16string(buf), want);
    EXPECT_EQ(buf[24], u'#') << "nothing past the terminator";
    // The file part starts after "C:\git\runtime\", which is 3 + 4 + 8 = 15 units.
    EXPECT_EQ(part, buf + 15);
    EXPECT_EQ(GetFullPathNameW(u"sub\\", 40, buf, &part), 19u);
    EXPECT_EQ(part, nullptr) << "no file part after a trailing separator";
    EXPECT_EQ(GetFullPathNameW(u"C:..\\x", 40, buf, nullptr), 8u);
    EXPECT_EQ(std::u16string(buf), u"C:\\git\\x");
    EXPECT_EQ(GetFullPathNameW(u"\\top", 40, buf, nullptr), 6u);
    EXPECT_EQ(std::u16string(buf), u"C:\\top");
    SetLastError(0);
    EXPECT_EQ(GetFullPathNameW(u"", 40, buf, nullptr), 0u);
    EXPECT_NE(GetLastError(), 0u);
}

} // namespace
