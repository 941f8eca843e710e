/* The option loop: command lines to launch settings, the target word and its arguments,
 * and the command-line errors that end in the usage text. */
#include "unit/launcher_fixture.h"

namespace {

/* What the option loop leaves in opts and its flags; a row changes only what differs. */
struct launch_settings {
    // CREATE_NEW_CONSOLE is 0x10. The priority options are OR-ed onto it, so /low (0x40) and /high
    // (0x80) together give 0xD0, while /b takes out just this bit and leaves 0x40 after /low.
    DWORD creation_flags = CREATE_NEW_CONSOLE;
    // These two bits make 0x500, the base of the masks in the rows: /wait adds 0x40 to it, and
    // /progIDOpen ends at 0x501.
    ULONG fmask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    int show = SW_SHOWNORMAL;
    // The strings are compared with what s() returns. "NULL" stands for a pointer that no option
    // set and differs from "", which /d with two quotes gives.
    std::string directory = "NULL", title = "NULL", cls = "NULL";
    USHORT machine = 0;
    BOOL inherit = FALSE;
    BOOL unix_mode = FALSE, progid_open = FALSE;
};

// One command line with its expected outcome. The arguments leave out the program name, which
// make_argv puts in argv[0].
struct option_case {
    const char *what;
    std::vector<std::u16string> args;
    const char *file;
    // Counted in argv, so the program name takes part: for /min x the target is argv[2] and the
    // index 3. With no target the index equals argc, as 1 for no arguments and 2 for /min alone.
    int index; /* of the target's first own argument */
    // Null means that the defaults stand. The lambdas capture nothing and so convert to this plain
    // pointer, which also lets a row name exec directly.
    void (*differs)(launch_settings &) = nullptr;
};

using S = launch_settings;

/* What "/exec" makes of the defaults. */
void exec(S &s)
{
    // An assignment and not an OR: a /low before /exec is lost together with the new console bit.
    s.creation_flags = 0;
    // Replaces the whole mask with SEE_MASK_NO_CONSOLE (0x8000), SEE_MASK_FLAG_NO_UI (0x400) and
    // SEE_MASK_NOCLOSEPROCESS (0x40). SEE_MASK_NOASYNC from the defaults is gone.
    s.fmask = 0x8440;
    s.inherit = TRUE;
}

// Show states 2 and 3 are SW_SHOWMINIMIZED and SW_SHOWMAXIMIZED. The index also tells how much an
// option consumed: /dir notepad gives 3 because "ir" is the directory and notepad the target,
// while /d /min notepad gives 4 because /min was taken as the directory.
const option_case option_cases[] = {
    {"no arguments: cmd.exe with the defaults", {}, "cmd.exe", 1},
    {"options only: cmd.exe", {u"/min"}, "cmd.exe", 2, [](S &s) { s.show = 2; }},
    {"case is ignored", {u"/MIN", u"x"}, "x", 3, [](S &s) { s.show = 2; }},
    {"the last show state wins", {u"/Min", u"/max", u"x"}, "x", 4, [](S &s) { s.show = 3; }},
    {"/WAIT waits", {u"/WAIT", u"x"}, "x", 3, [](S &s) { s.fmask |= 0x40; }},
    {"/w waits", {u"/w", u"x"}, "x", 3, [](S &s) { s.fmask |= 0x40; }},
    {"/dir is /d with the rest as directory", {u"/dir", u"notepad"}, "notepad", 3,
     [](S &s) { s.directory = "ir"; }},
    {"/d takes the next argument whatever it is", {u"/d", u"/min", u"notepad"}, "notepad", 4,
     [](S &s) { s.directory = "/min"; }},
    {"/DC:\\work", {u"/DC:\\work", u"x"}, "x", 3, [](S &s) { s.directory = "C:\\work"; }},
    {"quoted directory loses one pair", {u"/d", u"\"C:\\a \"b\"\"", u"x"}, "x", 4,
     [](S &s) { s.directory = "C:\\a \"b\""; }},
    {"two quotes make an empty directory", {u"/d", u"\"\"", u"x"}, "x", 4,
     [](S &s) { s.directory = ""; }},
    {"one quote stays", {u"/d", u"\"", u"x"}, "x", 4, [](S &s) { s.directory = "\""; }},
    {"a leading quote only stays", {u"/d", u"\"C:\\a", u"x"}, "x", 4,
     [](S &s) { s.directory = "\"C:\\a"; }},
    {"/install is ignored", {u"/install", u"x"}, "x", 3},
    {"/I is ignored", {u"/I", u"x"}, "x", 3},
    {"priorities accumulate", {u"/low", u"/high", u"x"}, "x", 4,
     [](S &s) { s.creation_flags = 0xD0; }},
    {"/b clears only the new console", {u"/b", u"/low", u"x"}, "x", 4,
     [](S &s) { s.creation_flags = 0x40; }},
    {"every class and WOW bit",
     {u"/normal", u"/realtime", u"/abovenormal", u"/belownormal", u"/separate", u"/shared", u"x"},
     "x", 8, [](S &s) { s.creation_flags |= 0x20 | 0x100 | 0x8000 | 0x4000 | 0x800 | 0x1000; }},
    {"/exec replaces flags and mask and stops", {u"/low", u"/exec", u"x", u"y"}, "x", 4,
     exec},
    {"/exec last: cmd.exe", {u"/exec"}, "cmd.exe", 2,
     exec},
    {"/exec stops the options", {u"/exec", u"/min"}, "/min", 3,
     exec},
    {"/exec keeps show state, directory and title", {u"/max", u"/dD", u"\"T\"", u"/exec", u"x"},
     "x", 6,
     [](S &s) {
         // exec() touches just the flags, the mask and the inherit flag, so what /max, /dD and the
         // quoted title set earlier on the line must still be there.
         exec(s);
         s.show = 3;
         s.directory = "D";
         s.title = "T";
     }},
    {"/machine ARM64", {u"/machine", u"ARM64", u"x"}, "x", 4, [](S &s) { s.machine = 0xAA64; }},
    {"/machine x86", {u"/machine", u"x86", u"x"}, "x", 4, [](S &s) { s.machine = 0x14C; }},
    {"/machine amd64", {u"/machine", u"amd64", u"x"}, "x", 4, [](S &s) { s.machine = 0x8664; }},
    {"/machine arm", {u"/machine", u"Arm", u"x"}, "x", 4, [](S &s) { s.machine = 0x1C4; }},
    {"/node and /affinity consume their argument", {u"/node", u"1", u"/affinity", u"3", u"x"},
     "x", 6},
    {"/unix stops at its name", {u"/unix", u"/home/u/a.txt", u"b"}, "/home/u/a.txt", 3,
     [](S &s) { s.unix_mode = TRUE; }},
    {"/progIDOpen", {u"/progIDOpen", u"Some.Doc", u"file.txt"}, "file.txt", 4,
     [](S &s) {
         // The default 0x500 with SEE_MASK_CLASSNAME (0x1) added, the bit that makes the shell use
         // lpClass.
         s.fmask = 0x501;
         s.cls = "Some.Doc";
         s.progid_open = TRUE;
     }},
    {"the title loses every quote", {u"\"My \"big\" title\"", u"x"}, "x", 3,
     [](S &s) { s.title = "My big title"; }},
    {"the title may stand among the options", {u"/min", u"\"T\"", u"/max", u"x"}, "x", 5,
     [](S &s) {
         // The title between the two options ends neither the loop nor their effect: /max after it
         // still overrides the /min before it.
         s.show = 3;
         s.title = "T";
     }},
    {"a second quoted word is the target", {u"\"a\"", u"\"b\"", u"c"}, "\"b\"", 3,
     [](S &s) { s.title = "a"; }},
    {"an empty argument is the target", {u"/min", u"", u"x"}, "", 3, [](S &s) { s.show = 2; }},
    {"a dash word is the target", {u"-x"}, "-x", 2},
    {"options after the target are its own", {u"notepad", u"/min"}, "notepad", 2},
};

} // namespace

// Each row starts from fresh defaults, applies its difference and compares every setting, so an
// option that changes something beside its own field fails as well.
TEST_F(LauncherTest, OptionLoopSetsTheLaunchRecordAndPicksTheTarget)
{
    for (const auto &c : option_cases) {
        SCOPED_TRACE(c.what);
        launch_settings want;
        if (c.differs)
            c.differs(want);
        int argc;
        WCHAR **argv = make_argv(c.args, &argc);
        const WCHAR *file = nullptr;
        // 2 is neither TRUE nor FALSE, so a flag that the parser forgets to write fails even in
        // the rows that expect FALSE.
        BOOL unix_mode = 2, progid_open = 2;
        int index = 0;

        // -1 shows that the parser returned normally; a run that ends the process gives its exit
        // code, as the 1 of the usage cases. The assertion stops here because the outputs mean
        // nothing after an early exit.
        ASSERT_EQ(fake::run([&] {
                      index = parse_command_line(argc, argv, &file, &unix_mode, &progid_open);
                  }),
                  -1);
        EXPECT_EQ(opts.creation_flags, want.creation_flags);
        EXPECT_EQ(opts.sei.fMask, want.fmask);
        EXPECT_EQ(opts.sei.nShow, want.show);
        EXPECT_EQ(s(opts.sei.lpDirectory), want.directory);
        EXPECT_EQ(s(opts.title), want.title);
        EXPECT_EQ(s(opts.sei.lpClass), want.cls);
        EXPECT_EQ(opts.machine, want.machine);
        EXPECT_EQ(opts.cp_inherit, want.inherit);
        EXPECT_EQ(unix_mode, want.unix_mode);
        EXPECT_EQ(progid_open, want.progid_open);
        EXPECT_EQ(s(file), c.file);
        EXPECT_EQ(index, c.index);
        /* What the loop never writes keeps its initial value. */
        EXPECT_EQ(opts.sei.cbSize, 112u);
        EXPECT_EQ(s(opts.sei.lpVerb), "open");
        // The target comes back through file and the index, and the launch record gets neither it
        // nor its arguments at this stage.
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
    // Addresses are compared here, not text. The directory starts two units into its own argument,
    // just behind "/d", so argv must live as long as the record that points into it.
    EXPECT_EQ(opts.sei.lpDirectory, argv[1] + 2);
    EXPECT_EQ(opts.sei.lpClass, argv[3]);
    EXPECT_EQ(file, argv[4]);
}

TEST_F(LauncherTest, TitleCopyHoldsAsManyUnitsAsTheArgument)
{
    // The argument has four units with its quotes. The copy needs three, "ab" and the terminator,
    // so a buffer of the argument's length without one more is enough as long as at least one
    // quote is dropped.
    WCHAR *title = parse_title(u"\"ab\"");
    EXPECT_EQ(std::u16string(title), u"ab");
    EXPECT_EQ(fake::heap_sizes, std::vector<size_t>{4 * sizeof(WCHAR)});
}

namespace {

// One command line that cannot be launched. An empty debug text means that the usage comes without
// any diagnostic, which is checked as strictly as a message.
struct usage_case {
    const char *what;
    std::vector<std::u16string> args;
    const char *debug; /* exact standard error */
};

// A missing argument is reported under the program's own spelling, so /NODE appears as "/node",
// while an unknown option is quoted as typed. /progIDOpen needs a document after its class; it
// does not fall back to cmd.exe as an options-only line does.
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
        // The comparisons below are exact, so each row needs a call log and output bytes of its
        // own.
        fake::reset();
        // Google Test allows one capture of standard error at a time, so each capture has to be
        // collected before the next row begins.
        testing::internal::CaptureStderr();
        int code = fake::run_wmain(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.debug);
        EXPECT_EQ(code, 1);
        // The usage goes to the output file and not to standard error, where the diagnostics go.
        // Its 11 characters are the result of LoadStringW below.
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
    // Both /node and /affinity swallow the word after them, so "0" and "f" neither become the
    // target nor show up in the traces.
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
    // The two copies come from different allocators, so each row names the one to fail. The insert
    // is the argument with its quotes still on, since the copy without them was never made.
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
        // 14 is ERROR_OUTOFMEMORY, and 0x3100 asks for the system's text in a buffer allocated by
        // the call, with inserts from an array. The result 63 is the length of the sentence
        // checked below, without its prefix and newline.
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
    // The vector is static, so the lambda can use it without a capture.
    EXPECT_EQ(fake::run([] { wmain(0, argv, nullptr); }), 0);
    ASSERT_EQ(fake::shell_calls.size(), 1u);
    EXPECT_EQ(fake::shell_calls[0].file, "cmd.exe");
    // The parameters are an empty string, not the "NULL" that s() shows for a missing one.
    EXPECT_EQ(fake::shell_calls[0].parameters, "");
}
