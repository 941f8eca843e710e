/* The option loop: command lines to launch settings, the target word and its arguments,
 * and the command-line errors that end in the usage text. */
#include "launcher_fixture.h"

namespace {

struct option_case {
    const char *what;
    std::vector<std::u16string> args;
    DWORD creation_flags;
    ULONG fmask;
    int show;
    const char *directory; /* "NULL" for none */
    const char *title;
    const char *cls;
    USHORT machine;
    BOOL inherit;
    const char *file;
    int index; /* of the target's first own argument */
    BOOL unix_mode, progid_open;
};

const DWORD NEWCON = CREATE_NEW_CONSOLE;
const ULONG DEFMASK = 0x500;

const option_case option_cases[] = {
    {"no arguments: cmd.exe with the defaults", {}, NEWCON, DEFMASK, 1, "NULL", "NULL", "NULL", 0,
     FALSE, "cmd.exe", 1, FALSE, FALSE},
    {"options only: cmd.exe", {u"/min"}, NEWCON, DEFMASK, 2, "NULL", "NULL", "NULL", 0, FALSE,
     "cmd.exe", 2, FALSE, FALSE},
    {"case is ignored", {u"/MIN", u"x"}, NEWCON, DEFMASK, 2, "NULL", "NULL", "NULL", 0, FALSE, "x",
     3, FALSE, FALSE},
    {"the last show state wins", {u"/Min", u"/max", u"x"}, NEWCON, DEFMASK, 3, "NULL", "NULL",
     "NULL", 0, FALSE, "x", 4, FALSE, FALSE},
    {"/WAIT waits", {u"/WAIT", u"x"}, NEWCON, DEFMASK | 0x40, 1, "NULL", "NULL", "NULL", 0, FALSE,
     "x", 3, FALSE, FALSE},
    {"/w waits", {u"/w", u"x"}, NEWCON, DEFMASK | 0x40, 1, "NULL", "NULL", "NULL", 0, FALSE, "x",
     3, FALSE, FALSE},
    {"/dir is /d with the rest as directory", {u"/dir", u"notepad"}, NEWCON, DEFMASK, 1, "ir",
     "NULL", "NULL", 0, FALSE, "notepad", 3, FALSE, FALSE},
    {"/d takes the next argument whatever it is", {u"/d", u"/min", u"notepad"}, NEWCON, DEFMASK, 1,
     "/min", "NULL", "NULL", 0, FALSE, "notepad", 4, FALSE, FALSE},
    {"/DC:\\work", {u"/DC:\\work", u"x"}, NEWCON, DEFMASK, 1, "C:\\work", "NULL", "NULL", 0, FALSE,
     "x", 3, FALSE, FALSE},
    {"quoted directory loses one pair", {u"/d", u"\"C:\\a \"b\"\"", u"x"}, NEWCON, DEFMASK, 1,
     "C:\\a \"b\"", "NULL", "NULL", 0, FALSE, "x", 4, FALSE, FALSE},
    {"two quotes make an empty directory", {u"/d", u"\"\"", u"x"}, NEWCON, DEFMASK, 1, "", "NULL",
     "NULL", 0, FALSE, "x", 4, FALSE, FALSE},
    {"one quote stays", {u"/d", u"\"", u"x"}, NEWCON, DEFMASK, 1, "\"", "NULL", "NULL", 0, FALSE,
     "x", 4, FALSE, FALSE},
    {"a leading quote only stays", {u"/d", u"\"C:\\a", u"x"}, NEWCON, DEFMASK, 1, "\"C:\\a", "NULL",
     "NULL", 0, FALSE, "x", 4, FALSE, FALSE},
    {"/install is ignored", {u"/install", u"x"}, NEWCON, DEFMASK, 1, "NULL", "NULL", "NULL", 0,
     FALSE, "x", 3, FALSE, FALSE},
    {"/I is ignored", {u"/I", u"x"}, NEWCON, DEFMASK, 1, "NULL", "NULL", "NULL", 0, FALSE, "x", 3,
     FALSE, FALSE},
    {"priorities accumulate", {u"/low", u"/high", u"x"}, 0xD0, DEFMASK, 1, "NULL", "NULL", "NULL",
     0, FALSE, "x", 4, FALSE, FALSE},
    {"/b clears only the new console", {u"/b", u"/low", u"x"}, 0x40, DEFMASK, 1, "NULL", "NULL",
     "NULL", 0, FALSE, "x", 4, FALSE, FALSE},
    {"every class and WOW bit",
     {u"/normal", u"/realtime", u"/abovenormal", u"/belownormal", u"/separate", u"/shared", u"x"},
     NEWCON | 0x20 | 0x100 | 0x8000 | 0x4000 | 0x800 | 0x1000, DEFMASK, 1, "NULL", "NULL", "NULL",
     0, FALSE, "x", 8, FALSE, FALSE},
    {"/exec replaces flags and mask and stops", {u"/low", u"/exec", u"x", u"y"}, 0, 0x8440, 1,
     "NULL", "NULL", "NULL", 0, TRUE, "x", 4, FALSE, FALSE},
    {"/exec last: cmd.exe", {u"/exec"}, 0, 0x8440, 1, "NULL", "NULL", "NULL", 0, TRUE, "cmd.exe",
     2, FALSE, FALSE},
    {"/exec stops the options", {u"/exec", u"/min"}, 0, 0x8440, 1, "NULL", "NULL", "NULL", 0, TRUE,
     "/min", 3, FALSE, FALSE},
    {"/machine ARM64", {u"/machine", u"ARM64", u"x"}, NEWCON, DEFMASK, 1, "NULL", "NULL", "NULL",
     0xAA64, FALSE, "x", 4, FALSE, FALSE},
    {"/machine x86", {u"/machine", u"x86", u"x"}, NEWCON, DEFMASK, 1, "NULL", "NULL", "NULL",
     0x14C, FALSE, "x", 4, FALSE, FALSE},
    {"/machine amd64", {u"/machine", u"amd64", u"x"}, NEWCON, DEFMASK, 1, "NULL", "NULL", "NULL",
     0x8664, FALSE, "x", 4, FALSE, FALSE},
    {"/machine arm", {u"/machine", u"Arm", u"x"}, NEWCON, DEFMASK, 1, "NULL", "NULL", "NULL", 0x1C4,
     FALSE, "x", 4, FALSE, FALSE},
    {"/node and /affinity consume their argument", {u"/node", u"1", u"/affinity", u"3", u"x"},
     NEWCON, DEFMASK, 1, "NULL", "NULL", "NULL", 0, FALSE, "x", 6, FALSE, FALSE},
    {"/unix stops at its name", {u"/unix", u"/home/u/a.txt", u"b"}, NEWCON, DEFMASK, 1, "NULL",
     "NULL", "NULL", 0, FALSE, "/home/u/a.txt", 3, TRUE, FALSE},
    {"/progIDOpen", {u"/progIDOpen", u"Some.Doc", u"file.txt"}, NEWCON, 0x501, 1, "NULL", "NULL",
     "Some.Doc", 0, FALSE, "file.txt", 4, FALSE, TRUE},
    {"the title loses every quote", {u"\"My \"big\" title\"", u"x"}, NEWCON, DEFMASK, 1, "NULL",
     "My big title", "NULL", 0, FALSE, "x", 3, FALSE, FALSE},
    {"the title may stand among the options", {u"/min", u"\"T\"", u"/max", u"x"}, NEWCON, DEFMASK,
     3, "NULL", "T", "NULL", 0, FALSE, "x", 5, FALSE, FALSE},
    {"a second quoted word is the target", {u"\"a\"", u"\"b\"", u"c"}, NEWCON, DEFMASK, 1, "NULL",
     "a", "NULL", 0, FALSE, "\"b\"", 3, FALSE, FALSE},
    {"an empty argument is the target", {u"/min", u"", u"x"}, NEWCON, DEFMASK, 2, "NULL", "NULL",
     "NULL", 0, FALSE, "", 3, FALSE, FALSE},
    {"a dash word is the target", {u"-x"}, NEWCON, DEFMASK, 1, "NULL", "NULL", "NULL", 0, FALSE,
     "-x", 2, FALSE, FALSE},
    {"options after the target are its own", {u"notepad", u"/min"}, NEWCON, DEFMASK, 1, "NULL",
     "NULL", "NULL", 0, FALSE, "notepad", 2, FALSE, FALSE},
};

} // namespace

TEST_F(LauncherTest, OptionLoopSetsTheLaunchRecordAndPicksTheTarget)
{
    for (const auto &c : option_cases) {
        SCOPED_TRACE(c.what);
        int argc;
        WCHAR **argv = make_argv(c.args, &argc);
        const WCHAR *file = nullptr;
        BOOL unix_mode = 2, progid_open = 2;
        int index = 0;

        ASSERT_EQ(fake::run([&] {
                      index = parse_command_line(argc, argv, &file, &unix_mode, &progid_open);
                  }),
                  -1);
        EXPECT_EQ(opts.creation_flags, c.creation_flags);
        EXPECT_EQ(opts.sei.fMask, c.fmask);
        EXPECT_EQ(opts.sei.nShow, c.show);
        EXPECT_EQ(s(opts.sei.lpDirectory), c.directory);
        EXPECT_EQ(s(opts.title), c.title);
        EXPECT_EQ(s(opts.sei.lpClass), c.cls);
        EXPECT_EQ(opts.machine, c.machine);
        EXPECT_EQ(opts.cp_inherit, c.inherit);
        EXPECT_EQ(s(file), c.file);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(unix_mode, c.unix_mode);
        EXPECT_EQ(progid_open, c.progid_open);
        /* What the loop never writes keeps its initial value. */
        EXPECT_EQ(opts.sei.cbSize, 112u);
        EXPECT_EQ(s(opts.sei.lpVerb), "open");
        EXPECT_EQ(opts.sei.lpFile, nullptr);
        EXPECT_EQ(opts.sei.lpParameters, nullptr);
        EXPECT_EQ(opts.sei.hProcess, nullptr);
    }
}

TEST_F(LauncherTest, OptionArgumentsPointIntoArgvUnlessCopied)
{
    int argc;
    WCHAR **argv = make_argv({u"/dC:\\w", u"/progIDOpen", u"Cls", u"f"}, &argc);
    const WCHAR *file;
    BOOL unix_mode, progid_open;

    fake::run([&] { parse_command_line(argc, argv, &file, &unix_mode, &progid_open); });
    EXPECT_EQ(opts.sei.lpDirectory, argv[1] + 2);
    EXPECT_EQ(opts.sei.lpClass, argv[3]);
    EXPECT_EQ(file, argv[4]);
}

TEST_F(LauncherTest, TitleCopyHoldsAsManyUnitsAsTheArgument)
{
    WCHAR *title = parse_title(u"\"ab\"");
    EXPECT_EQ(std::u16string(title), u"ab");
    EXPECT_EQ(fake::heap_sizes, std::vector<size_t>{4 * sizeof(WCHAR)});
}

namespace {

struct usage_case {
    const char *what;
    std::vector<std::u16string> args;
    const char *debug; /* exact standard error */
};

const usage_case usage_cases[] = {
    {"/d last", {u"/min", u"/d"},
     "0024:err:elvet:parse_command_line you must specify a directory path for the /d option\n"},
    {"/NODE last shows the program's spelling", {u"/NODE"},
     "0024:err:elvet:is_option_with_arg missing argument for L\"/node\"\n"},
    {"/affinity last", {u"/affinity"},
     "0024:err:elvet:is_option_with_arg missing argument for L\"/affinity\"\n"},
    {"/machine last", {u"/machine"},
     "0024:err:elvet:is_option_with_arg missing argument for L\"/machine\"\n"},
    {"/unix last", {u"/UNIX"}, "0024:err:elvet:is_option_with_arg missing argument for L\"/unix\"\n"},
    {"/progIDOpen last", {u"/progidopen"},
     "0024:err:elvet:is_option_with_arg missing argument for L\"/progIDOpen\"\n"},
    {"an unknown machine has no message", {u"/machine", u"mips", u"x"}, ""},
    {"/progIDOpen without a document", {u"/progIDOpen", u"Some.Doc"}, ""},
    {"/? asks for the usage", {u"/?", u"x"}, ""},
    {"an unknown option", {u"/bogus", u"x"}, "0024:err:elvet:parse_command_line Unknown option 'L\"/bogus\"'\n"},
    {"a prefix is not the option", {u"/wai", u"x"},
     "0024:err:elvet:parse_command_line Unknown option 'L\"/wai\"'\n"},
    {"a longer word is not the option", {u"/waits", u"x"},
     "0024:err:elvet:parse_command_line Unknown option 'L\"/waits\"'\n"},
    {"a lone slash", {u"/"}, "0024:err:elvet:parse_command_line Unknown option 'L\"/\"'\n"},
};

} // namespace

TEST_F(LauncherTest, CommandLineErrorsPrintTheUsageAndExitOne)
{
    for (const auto &c : usage_cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        testing::internal::CaptureStderr();
        int code = fake::run_wmain(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.debug);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(fake::file_bytes, "usage text\n");
        EXPECT_EQ(fake::calls({"LoadStringW", "ExitProcess"}),
                  (std::vector<std::string>{"LoadStringW(NULL, 101, 2048) = 11", "ExitProcess(1)"}));
        /* Nothing was started, searched or opened. */
        EXPECT_TRUE(fake::call_names({"CreateProcessW", "ShellExecuteExW", "GetFileAttributesW",
                                      "CreateFileW", "GetBinaryTypeW"})
                        .empty());
    }
}

TEST_F(LauncherTest, IgnoredOptionsLeaveTraces)
{
    int argc;
    WCHAR **argv = make_argv({u"/i", u"/node", u"0", u"/affinity", u"f", u"x"}, &argc);
    const WCHAR *file;
    BOOL unix_mode, progid_open;

    std::string err = stderr_of([&] { parse_command_line(argc, argv, &file, &unix_mode, &progid_open); });
    EXPECT_EQ(err, "0024:trace:elvet:parse_command_line /i is ignored\n"
                   "0024:trace:elvet:parse_command_line /node is ignored\n"
                   "0024:trace:elvet:parse_command_line /affinity is ignored\n");
}

/* A heap copy the options need cannot be had: a launch failure, not a crash. */
TEST_F(LauncherTest, OptionCopiesWithoutMemoryEndWithOutOfMemory)
{
    const struct {
        const char *what;
        std::vector<std::u16string> args;
        const char *fn, *insert;
    } cases[] = {
        {"title", {u"\"T\"", u"x"}, "HeapAlloc", "\"T\""},
        {"de-quoted directory", {u"/d", u"\"C:\\a\"", u"x"}, "_wcsdup", "\"C:\\a\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::fail_allocation(c.fn, 1);
        EXPECT_EQ(fake::run_wmain(c.args), 1);
        EXPECT_EQ(fake::calls({"FormatMessageW"}),
                  std::vector<std::string>{std::string("FormatMessageW(0x3100, NULL, 14, 0, 0, insert=\"") +
                                           c.insert + "\") = 63"});
        EXPECT_EQ(fake::file_bytes, "launch failed: The system ran out of memory before the operation could finish.\n");
    }
}

TEST_F(LauncherTest, AnEmptyArgumentVectorLaunchesCmdWithNoArguments)
{
    /* execve allows argc 0: not even argv[0]; nothing may be read past the null entry. */
    static WCHAR *argv[] = {nullptr};
    EXPECT_EQ(fake::run([] { wmain(0, argv, nullptr); }), 0);
    ASSERT_EQ(fake::shell_calls.size(), 1u);
    EXPECT_EQ(fake::shell_calls[0].file, "cmd.exe");
    EXPECT_EQ(fake::shell_calls[0].parameters, "");
}
