/* wmain's launch: the direct start's exact arguments, the shell start with its PATHEXT
 * retry, and the exit or the wait in a kill-on-close job. */
#include "unit/launcher_fixture.h"

namespace {

// Runs wmain against a fake Windows API and checks what it starts, with which arguments, and which
// exit code comes out. LaunchTest makes "viewer" findable and directly startable, so it takes the
// CreateProcessW path, while a name such as "doc" goes to ShellExecuteExW. Hooks in the fake
// decide how those calls end; its log, processes and shell_calls record what the launcher did.
// That state is global, so a loop that compares one round's records clears or resets them first.
const std::set<std::string> process_calls = {
    "CreateProcessW", "ShellExecuteExW", "SetConsoleCtrlHandler", "CreateJobObjectA",
    "SetInformationJobObject", "AssignProcessToJobObject", "WaitForSingleObject",
    "GetExitCodeProcess", "ExitProcess"};

class LaunchTest : public LauncherTest {
protected:
    void SetUp() override
    {
        // The base SetUp resets the fake, so the entries below must come after it.
        LauncherTest::SetUp();
        fake::env[u"PATHEXT"] = u".exe";
        fake::files[u"C:\\cwd\\viewer.exe"] = FILE_ATTRIBUTE_NORMAL;
        fake::executables.insert(u"C:\\cwd\\viewer.exe");
    }

    /* A shell that fails every attempt, the first with error 31, later ones with 2. */
    static void failing_shell()
    {
        fake::shell_execute = [](SHELLEXECUTEINFOW *sei) {
            // The shell hands its error code back in hInstApp. The current call is already in
            // shell_calls when the hook runs, so a size of 1 means the first attempt.
            sei->hInstApp = (HINSTANCE)(ULONG_PTR)(fake::shell_calls.size() == 1 ? 31 : 2);
            return FALSE;
        };
    }

    // The names tried, in order, which shows both the retries and where they stopped.
    std::vector<std::string> shell_files()
    {
        std::vector<std::string> out;
        for (auto &c : fake::shell_calls)
            out.push_back(c.file);
        return out;
    }
};

} // namespace

TEST_F(LaunchTest, WaitStartsDirectlyThenWaitsInAKillOnCloseJob)
{
    fake::exit_code = 7;
    EXPECT_EQ(fake::run_wmain({u"/wait", u"viewer", u"file.txt"}), 7);
    // The order matters: the process (0x3000) must exist before it can join the job (0x6000), and
    // it joins before the wait. SetConsoleCtrlHandler(NULL, 1) makes the launcher ignore Ctrl+C,
    // so it is still there to pass on the child's code. As the job kills on close, a launcher that
    // ends early takes the child with it.
    EXPECT_EQ(fake::calls(process_calls),
              (std::vector<std::string>{
                  "CreateProcessW(\"C:\\cwd\\viewer.exe\", \"\"C:\\cwd\\viewer.exe\" file.txt\", "
                  "NULL, NULL, 0, 0x10, NULL, NULL, cb=104 flags=0x1 show=1 title=NULL "
                  "attributes=NULL) = 1",
                  "SetConsoleCtrlHandler(NULL, 1)",
                  "CreateJobObjectA(NULL, NULL) = 0x6000",
                  "SetInformationJobObject(0x6000, 9, limits=0x3000, 144)",
                  "AssignProcessToJobObject(0x6000, 0x3000)",
                  "WaitForSingleObject(0x3000, 0xffffffff) = 0",
                  "GetExitCodeProcess(0x3000) = 7",
                  "ExitProcess(7)",
              }));
}

TEST_F(LaunchTest, DirectStartCarriesTheOptions)
{
    // Flags add up: 0x10 is the new console that /b removes, and /high adds 0x80, giving 0x90.
    // /exec clears the flags and turns on handle inheritance, but the show state from /min (2)
    // still applies. The title arrives without the quotes it was typed with.
    const struct {
        const char *what;
        std::vector<std::u16string> args;
        const char *cmdline;
        DWORD flags;
        WORD show;
        const char *title;
        bool inherit;
    } cases[] = {
        {"no arguments: a blank after the quoted path", {u"viewer"}, "\"C:\\cwd\\viewer.exe\" ",
         0x10, 1, "", false},
        {"/b: no new console", {u"/b", u"viewer", u"a b"}, "\"C:\\cwd\\viewer.exe\" \"a b\"", 0,
         1, "", false},
        {"priority, show state and title", {u"/high", u"/max", u"\"T\"", u"viewer"},
         "\"C:\\cwd\\viewer.exe\" ", 0x90, 3, "T", false},
        {"/exec: no flags, inherit", {u"/min", u"/exec", u"viewer", u"x"},
         "\"C:\\cwd\\viewer.exe\" x", 0, 2, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Dropped so that processes[0] is this round's start.
        fake::processes.clear();
        fake::run_wmain(c.args);
        ASSERT_EQ(fake::processes.size(), 1u);
        const auto &p = fake::processes[0];
        EXPECT_EQ(fake::narrow(p.cmdline.c_str()), c.cmdline);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.show, c.show);
        EXPECT_EQ(p.startup_flags, (DWORD)STARTF_USESHOWWINDOW);
        EXPECT_EQ(fake::narrow(p.title.c_str()), c.title);
        // Without a title the pointer itself must be null, which an empty string in p.title could
        // not show.
        EXPECT_EQ(p.has_title, *c.title != 0);
        EXPECT_EQ(p.inherit, c.inherit);
        EXPECT_EQ(p.cb, 104u);
        EXPECT_EQ(p.attributes, nullptr);
    }
}

TEST_F(LaunchTest, AQuoteInTheProgramsNameDoesNotSplitItsFirstWord)
{
    /* Typed with a quote, found as typed: the first word must still end after ".exe". */
    fake::files[u"C:\\cwd\\a\"b c.exe"] = FILE_ATTRIBUTE_NORMAL;
    fake::executables.insert(u"C:\\cwd\\a\"b c.exe");
    EXPECT_EQ(fake::run_wmain({u"a\"b c", u"1"}), 0);
    ASSERT_EQ(fake::processes.size(), 1u);
    EXPECT_EQ(fake::narrow(fake::processes[0].app.c_str()), "C:\\cwd\\a\"b c.exe");
    // The quote in the name is doubled, not escaped with a backslash, because the first word of a
    // command line has no backslash escapes. The pair closes and reopens the quoting; a single
    // quote would leave the blank before "c.exe" outside and end the word there.
    EXPECT_EQ(fake::narrow(fake::processes[0].cmdline.c_str()), "\"C:\\cwd\\a\"\"b c.exe\" 1");
}

TEST_F(LaunchTest, MachineGoesIntoAnAttributeListOfOne)
{
    EXPECT_EQ(fake::run_wmain({u"/machine", u"arm64", u"viewer"}), 0);
    // One attribute is set: its value is the two-byte machine number for arm64, 0xaa64.
    EXPECT_EQ(fake::calls({"InitializeProcThreadAttributeList", "UpdateProcThreadAttribute"}),
              (std::vector<std::string>{
                  "InitializeProcThreadAttributeList(list, 1, 0, 1024)",
                  "UpdateProcThreadAttribute(list, 0, 0x20019, 0xaa64, 2, NULL, NULL)"}));
    ASSERT_EQ(fake::processes.size(), 1u);
    // The extended startup record is the plain one of 104 bytes plus an 8-byte pointer to the
    // attribute list.
    EXPECT_EQ(fake::processes[0].cb, 112u);
    EXPECT_NE(fake::processes[0].attributes, nullptr);
    // Without the extended flag CreateProcessW would not take the record as one that carries an
    // attribute list.
    EXPECT_EQ(fake::processes[0].flags, (DWORD)(CREATE_NEW_CONSOLE | EXTENDED_STARTUPINFO_PRESENT));
}

TEST_F(LaunchTest, WithoutWaitingTheLauncherExitsZeroAtOnce)
{
    EXPECT_EQ(fake::run_wmain({u"viewer"}), 0);
    // No console handler, job or wait: those belong to waiting only.
    EXPECT_EQ(fake::call_names(process_calls),
              (std::vector<std::string>{"CreateProcessW", "ExitProcess"}));
}

TEST_F(LaunchTest, TheChildsExitCodePassesOnAsThirtyTwoBits)
{
    // 300 would come out as 44 if the code were cut to eight bits; the two codes with the top bit
    // set show that the sign does no harm, hence the cast back to DWORD.
    for (DWORD code : {0u, 1u, 300u, 0x80000001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        fake::exit_code = code;
        EXPECT_EQ((DWORD)fake::run_wmain({u"/w", u"viewer"}), code);
    }
}

TEST_F(LaunchTest, AFailedDirectStartReportsTheLastErrorAndTheFile)
{
    // Sets the error as the real call would, since the launcher reads it after the failure.
    fake::create_process = [](LPPROCESS_INFORMATION) {
        fake::last_error = 2;
        return FALSE;
    };
    EXPECT_EQ(fake::run_wmain({u"/wait", u"viewer"}), 1);
    // The message names the path that was found, not "viewer" as typed.
    EXPECT_EQ(fake::file_bytes, "launch failed: The file C:\\cwd\\viewer.exe was not found.\n");
    // Even with /wait, a failed start must not get as far as the console handler or the job.
    EXPECT_EQ(fake::call_names({"SetConsoleCtrlHandler", "CreateJobObjectA"}).size(), 0u);
}

TEST_F(LaunchTest, UnixTargetsStartInTheirDirectoryUnlessDGaveOne)
{
    fake::create_file = [](LPCWSTR) { return (HANDLE)0x7000; };
    fake::final_path = u"\\\\?\\Z:\\home\\u\\app";
    fake::executables.insert(u"Z:\\home\\u\\app");
    const struct {
        std::vector<std::u16string> args;
        const char *dir;
    } cases[] = {
        {{u"/unix", u"/home/u/app"}, "Z:\\home\\u"},
        {{u"/d", u"C:\\elsewhere", u"/unix", u"/home/u/app"}, "C:\\elsewhere"},
        {{u"/progIDOpen", u"Cls", u"/home/u/app"}, "Z:\\home\\u"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        fake::processes.clear();
        fake::log.clear();
        EXPECT_EQ(fake::run_wmain(c.args), 0);
        ASSERT_EQ(fake::processes.size(), 1u);
        EXPECT_EQ(fake::narrow(fake::processes[0].app.c_str()), "Z:\\home\\u\\app");
        EXPECT_EQ(fake::narrow(fake::processes[0].dir.c_str()), c.dir);
        // The resolved name is used as it is, with no search of the path or of PATHEXT suffixes.
        EXPECT_TRUE(fake::call_names({"FindFirstFileW", "GetFileAttributesW"}).empty());
    }
}

TEST_F(LaunchTest, ShellStartGetsTheWholeRecordAndNoUiGoesOnlyForUnixNames)
{
    fake::create_file = [](LPCWSTR) { return (HANDLE)0x7000; };
    fake::final_path = u"\\\\?\\Z:\\d\\doc.txt";
    EXPECT_EQ(fake::run_wmain({u"/min", u"doc.txt", u"p q"}), 0);
    // Here "/d/doc.txt" is the operand of /unix and must not be taken for the /d option.
    EXPECT_EQ(fake::run_wmain({u"/unix", u"/d/doc.txt"}), 0);
    EXPECT_EQ(fake::run_wmain({u"/unix", u"rel.txt"}), 0);
    ASSERT_EQ(fake::shell_calls.size(), 3u);
    const auto &doc = fake::shell_calls[0];
    EXPECT_EQ(doc.cbSize, 112u);
    // 0x500 is 0x100 plus the no-UI bit 0x400. The Unix name below has 0x100 alone, so there the
    // shell may show its own error box.
    EXPECT_EQ(doc.fMask, 0x500u);
    EXPECT_EQ(doc.verb, "open");
    EXPECT_EQ(doc.file, "doc.txt"); /* not found: as typed */
    // Shell parameters are quoted like a command line, but without the program's name.
    EXPECT_EQ(doc.parameters, "\"p q\"");
    EXPECT_EQ(doc.directory, "NULL");
    EXPECT_EQ(doc.nShow, 2);
    EXPECT_EQ(fake::shell_calls[1].fMask, 0x100u);
    EXPECT_EQ(fake::shell_calls[1].file, "Z:\\d\\doc.txt");
    EXPECT_EQ(fake::shell_calls[1].directory, "Z:\\d");
    /* Without a leading slash "/unix" names an ordinary file. */
    EXPECT_EQ(fake::shell_calls[2].fMask, 0x500u);
    EXPECT_EQ(fake::shell_calls[2].file, "rel.txt");
    EXPECT_EQ(fake::shell_calls[2].directory, "NULL");
}

TEST_F(LaunchTest, ShellRetryAppendsEachPathextItemAndReportsTheFirstFailure)
{
    const struct {
        const char *what;
        bool set;
        std::u16string pathext;
        std::vector<std::string> files;
    } cases[] = {
        {"unset: no retry", false, u"", {"doc"}},
        {"empty items are skipped", true, u";;.COM;;", {"doc", "doc.COM"}},
        {"every item in order", true, u".COM;.EXE", {"doc", "doc.COM", "doc.EXE"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Also drops the PATHEXT from SetUp, which the "unset" row relies on.
        fake::reset();
        failing_shell();
        fake::system_messages[ERROR_NO_ASSOCIATION] = u"No application is associated with %1.";
        if (c.set)
            fake::env[u"PATHEXT"] = c.pathext;
        EXPECT_EQ(fake::run_wmain({u"doc"}), 1);
        EXPECT_EQ(shell_files(), c.files);
        // The retries fail with 2, yet the text is that of the first failure, 31, and it names
        // "doc" without a suffix.
        EXPECT_EQ(fake::file_bytes, "launch failed: No application is associated with doc.\n");
    }
}

/* The shell's own codes (26 to 32) are reported as the system error each stands for; its
 * codes below 26 are system codes already. Taken as system codes, 31 would read "the
 * operation failed for a reason the system could not identify". */
TEST_F(LaunchTest, AShellCodeIsReportedAsTheSystemErrorItStandsFor)
{
    // 33 lies just past the translated range and must come through unchanged, like the codes below
    // 26.
    const struct {
        UINT shell_code;
        DWORD system_code;
    } cases[] = {
        {2, 2},     {3, 3},     {5, 5},     {8, 8},     {26, 32},   {27, 1155},
        {28, 1156}, {29, 1156}, {30, 1156}, {31, 1155}, {32, 1157}, {33, 33},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shell_code);
        fake::reset();
        fake::env.erase(u"PATHEXT"); /* one attempt */
        // Static, so that the lambda can read it without a capture.
        static UINT code;
        code = c.shell_code;
        fake::shell_execute = [](SHELLEXECUTEINFOW *sei) {
            sei->hInstApp = (HINSTANCE)(ULONG_PTR)code;
            return FALSE;
        };
        EXPECT_EQ(fake::run_wmain({u"doc"}), 1);
        auto formats = fake::calls({"FormatMessageW"});
        ASSERT_EQ(formats.size(), 1u);
        // Cut before the inserted name, so that only the call's fixed arguments and the error code
        // are compared.
        EXPECT_EQ(formats[0].substr(0, formats[0].find(", insert=")),
                  "FormatMessageW(0x3100, NULL, " + std::to_string(c.system_code) + ", 0, 0");
    }
}

/* The shell's 8 (any lack of resources), 3 (any fault of a folder) and 5 (a program that
 * cannot be run) are classes; the last error of the failed call names the member, and only
 * a member of that class counts. The
 * last error is read once, right after the first attempt: the retries' own do not count. */
TEST_F(LaunchTest, TheLastErrorRefinesTheShellsClassCodes)
{
    // Rows come in matching and crossing pairs: 4 refines the resource class 8 but not the folder
    // class 3 or the access class 5, and 267 refines 3 but not the plain code 2. A code of the
    // shell's own, such as 31, is translated whatever the last error says.
    const struct {
        const char *what;
        UINT shell_code;
        DWORD last_error;
        DWORD reported;
    } cases[] = {
        {"too many open files", 8, 4, 4},
        {"out of memory", 8, 14, 14},
        {"process limit", 8, 1816, 1816},
        {"name too long", 3, 206, 206},
        {"working folder", 3, 267, 267},
        {"no memory, unrelated error", 8, 2, 8},
        {"folder class, resource error", 3, 4, 3},
        {"folder class, nothing set", 3, 0, 3},
        {"not a program", 5, 193, 193},
        {"program being written", 5, 32, 32},
        {"a reason the system cannot name", 5, 31, 31},
        {"access class, resource error", 5, 4, 5},
        {"not a class", 2, 267, 2},
        {"shell's own code", 31, 4, 1155},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::env.erase(u"PATHEXT");
        static UINT code;
        static DWORD error;
        code = c.shell_code;
        error = c.last_error;
        fake::shell_execute = [](SHELLEXECUTEINFOW *sei) {
            sei->hInstApp = (HINSTANCE)(ULONG_PTR)code;
            // Set inside the hook, so it is what the failed shell call leaves behind.
            fake::last_error = error;
            return FALSE;
        };
        EXPECT_EQ(fake::run_wmain({u"doc"}), 1);
        auto formats = fake::calls({"FormatMessageW"});
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(formats[0].substr(0, formats[0].find(", insert=")),
                  "FormatMessageW(0x3100, NULL, " + std::to_string(c.reported) + ", 0, 0");
    }

    /* The first attempt leaves an unrelated error, a retry a refinement: still 3. */
    fake::reset();
    fake::env[u"PATHEXT"] = u".A;.B";
    fake::shell_execute = [](SHELLEXECUTEINFOW *sei) {
        sei->hInstApp = (HINSTANCE)(ULONG_PTR)SE_ERR_PNF;
        // The retries leave ERROR_DIRECTORY, 267, which the table above shows would refine 3.
        // Reporting plain 3 therefore proves that their errors are not used.
        fake::last_error = fake::shell_calls.size() == 1 ? ERROR_FILE_NOT_FOUND : ERROR_DIRECTORY;
        return FALSE;
    };
    EXPECT_EQ(fake::run_wmain({u"doc"}), 1);
    /* The first read is the search's, of its probe that found nothing. */
    EXPECT_EQ(fake::calls({"ShellExecuteExW", "GetLastError"}),
              (std::vector<std::string>{"GetLastError() = 2",
                                        "ShellExecuteExW(\"doc\", mask=0x500) = 0",
                                        "GetLastError() = 2",
                                        "ShellExecuteExW(\"doc.A\", mask=0x500) = 0",
                                        "ShellExecuteExW(\"doc.B\", mask=0x500) = 0"}));
    auto formats = fake::calls({"FormatMessageW"});
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].substr(0, formats[0].find(", insert=")),
              "FormatMessageW(0x3100, NULL, 3, 0, 0");
}

TEST_F(LaunchTest, ShellRetryStopsAtTheFirstSuccess)
{
    fake::env[u"PATHEXT"] = u".A;.B;.C";
    // Succeeds on the third attempt, so ".C" must not be tried and the two earlier failures must
    // not affect the exit code.
    fake::shell_execute = [](SHELLEXECUTEINFOW *) { return fake::shell_calls.size() == 3; };
    EXPECT_EQ(fake::run_wmain({u"doc"}), 0);
    EXPECT_EQ(shell_files(), (std::vector<std::string>{"doc", "doc.A", "doc.B"}));
}

TEST_F(LaunchTest, ShellStartWithoutAProcessExitsZeroEvenWhenWaiting)
{
    // Success with hProcess left unset, as when the shell hands the document to a program already
    // running: there is nothing to wait for.
    fake::shell_execute = [](SHELLEXECUTEINFOW *) { return TRUE; };
    EXPECT_EQ(fake::run_wmain({u"/wait", u"doc.txt"}), 0);
    EXPECT_EQ(fake::call_names(process_calls),
              (std::vector<std::string>{"ShellExecuteExW", "ExitProcess"}));

    fake::log.clear();
    // With a process handle the shell start joins the same job and wait as a direct one.
    fake::shell_execute = [](SHELLEXECUTEINFOW *sei) {
        sei->hProcess = (HANDLE)0x4000;
        return TRUE;
    };
    fake::exit_code = 3;
    EXPECT_EQ(fake::run_wmain({u"/wait", u"doc.txt"}), 3);
    EXPECT_EQ(fake::calls({"AssignProcessToJobObject"}),
              std::vector<std::string>{"AssignProcessToJobObject(0x6000, 0x4000)"});
}

/* Every allocation on the launch path: no memory ends with message 103 and error 14. */
TEST_F(LaunchTest, NoMemoryOnTheLaunchPathEndsWithOutOfMemory)
{
    // The number picks which HeapAlloc call fails, so it depends on the order of allocations in
    // the launcher: the parameter string is first, and /machine puts the attribute list second,
    // where the command line otherwise comes. An added or moved allocation shifts these numbers.
    // The insert is the typed name until the search has found a file, and the full path after
    // that.
    const struct {
        const char *what;
        std::vector<std::u16string> args;
        int nth_heap_alloc;
        const char *insert;
    } cases[] = {
        {"parameter string", {u"viewer", u"x"}, 1, "viewer"},
        {"attribute list", {u"/machine", u"x86", u"viewer"}, 2, "C:\\cwd\\viewer.exe"},
        {"command line", {u"viewer"}, 2, "C:\\cwd\\viewer.exe"},
        {"PATHEXT copy", {u"doc"}, 2, "doc"},
        {"suffixed name", {u"doc"}, 3, "doc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the records are cleared; a full reset would lose the viewer and the PATHEXT that
        // these rows need.
        fake::log.clear();
        fake::shell_calls.clear();
        // The "doc" rows reach the retry's allocations only if the first shell attempt fails.
        failing_shell();
        fake::fail_allocation("HeapAlloc", c.nth_heap_alloc);
        EXPECT_EQ(fake::run_wmain(c.args), 1);
        EXPECT_EQ(fake::calls({"FormatMessageW"}),
                  std::vector<std::string>{std::string("FormatMessageW(0x3100, NULL, 14, 0, 0, insert=\"") +
                                           c.insert + "\") = 63"});
        // Each of these allocations comes before the direct start, so no child may be left running
        // after the error.
        EXPECT_TRUE(fake::call_names({"CreateProcessW"}).empty());
    }
}
