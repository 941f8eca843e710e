/* Messages: console or file output, catalogue texts, the system's error text, and the debug
 * messages when the printing itself fails. */
#include "unit/launcher_fixture.h"

namespace {

// Drives the launcher's printing functions and checks both the text that arrives and the API calls
// that carry it. Output is offered to the console first and falls back to OEM bytes in a file when
// that call fails. The fatal functions and usage end the process, so they run inside stderr_of or
// fake::run, which give back the exit code; stderr_of also returns the debug messages.
const std::set<std::string> output_calls = {"GetStdHandle", "WriteConsoleW", "GetOEMCP",
                                            "WideCharToMultiByte", "HeapAlloc", "WriteFile",
                                            "HeapFree"};

} // namespace

TEST_F(LauncherTest, OutputGoesToAConsoleAsWideText)
{
    fake::console = true;
    output(u"h\u00e9\n");
    // Success ends the work: no conversion and no allocation. The count of 3 leaves out the
    // terminator.
    EXPECT_EQ(fake::calls(output_calls),
              (std::vector<std::string>{"GetStdHandle(-11)",
                                        "WriteConsoleW(0x11, \"h\u00e9\n\", 3, count, NULL) = 1"}));
    EXPECT_EQ(fake::console_text, u"h\u00e9\n");
}

TEST_F(LauncherTest, OutputGoesToAFileInTheOemCodePage)
{
    output(u"a\u00e9\n");
    // The failed WriteConsoleW is what sends the text to the file path. The conversion runs twice,
    // first without a buffer to learn the size (3 bytes), then into the allocated one, which is
    // freed after the write.
    EXPECT_EQ(fake::calls(output_calls),
              (std::vector<std::string>{
                  "GetStdHandle(-11)",
                  "WriteConsoleW(0x11, \"a\u00e9\n\", 3, count, NULL) = 0",
                  "GetOEMCP() = 437",
                  "WideCharToMultiByte(437, 0, \"a\u00e9\n\", 3, NULL, 0, NULL, NULL) = 3",
                  "HeapAlloc(0x100, 0, 3)",
                  "GetOEMCP() = 437",
                  "WideCharToMultiByte(437, 0, \"a\u00e9\n\", 3, buffer, 3, NULL, NULL) = 3",
                  "GetStdHandle(-11)",
                  "WriteFile(0x11, \"a?\n\", 3, count, NULL)",
                  "HeapFree(0x100, 0)",
              }));
    EXPECT_EQ(fake::file_bytes, "a?\n"); /* no terminator, "\n" as one byte */
}

TEST_F(LauncherTest, OutputWritesNothingForAnEmptyTextOrWithoutMemory)
{
    output(u"");
    EXPECT_TRUE(fake::log.empty());

    // Only the file path allocates, so the text is dropped there without an exit or a crash.
    fake::fail_allocation("HeapAlloc", 1);
    output(u"x");
    EXPECT_TRUE(fake::call_names({"WriteFile"}).empty());
}

TEST_F(LauncherTest, FatalStringPrintsTheTextAsIsAndExitsOne)
{
    int code;
    std::string err = stderr_of([] { fatal_string(MSG_UNIX_NAME_FAILED); }, &code);
    EXPECT_EQ(code, 1);
    // Nothing on standard error means that no debug message was needed.
    EXPECT_EQ(err, "");
    EXPECT_EQ(fake::file_bytes, "unix name failed"); /* no line break added */
    // 16 is the length of "unix name failed"; 2048 is the room offered for the text.
    EXPECT_EQ(fake::calls({"GetModuleHandleW", "LoadStringW"}),
              (std::vector<std::string>{"GetModuleHandleW(NULL)", "LoadStringW(NULL, 104, 2048) = 16"}));
}

TEST_F(LauncherTest, FatalStringErrorAddsTheSystemTextWithTheFileAndALineBreak)
{
    int code;
    stderr_of([] { fatal_string_error(MSG_LAUNCH_FAILED, 193, u"C:\\x.exe"); }, &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(fake::file_bytes, "launch failed: C:\\x.exe is not a program this system can run.\n");
    // FormatMessageW allocates the text itself, so it must be released with LocalFree. Its 46
    // characters hold no line break; the one in the output is added afterwards.
    EXPECT_EQ(fake::calls({"FormatMessageW", "LocalFree"}),
              (std::vector<std::string>{
                  "FormatMessageW(0x3100, NULL, 193, 0, 0, insert=\"C:\\x.exe\") = 46",
                  "LocalFree(\"C:\\x.exe is not a program this system can run.\")"}));
}

/* A name can hold ESC and CSI: on a console the controls of the inserted name are shown as
 * '?', so that a file name cannot drive the user's terminal; the catalogue's own line
 * break stays. A file or pipe gets the exact name. */
TEST_F(LauncherTest, ControlsOfANameReachAConsoleAsQuestionMarks)
{
    // The literal is split after \x07 because a following "b" would be read as another hex digit.
    // Four controls (ESC, BEL, U+009B, U+0085) become four question marks, while the printable
    // "[2J" stays.
    const std::u16string name = u"a\x1b[2J\x07" u"b\u009b" u"c\u0085d";
    fake::strings[103] = u"launch\nfailed";
    fake::console = true;
    stderr_of([&] { fatal_string_error(MSG_LAUNCH_FAILED, 2, name.c_str()); });
    EXPECT_EQ(fake::console_text,
              u"launch\nfailed: The file a?[2J?b?c?d was not found.\n");

    // Turns the console off again, and also drops the changed string, which is why it is set once
    // more.
    fake::reset();
    fake::strings[103] = u"launch\nfailed";
    stderr_of([&] { fatal_string_error(MSG_LAUNCH_FAILED, 2, u"a\x1b[2J\x07" u"b"); });
    EXPECT_EQ(fake::file_bytes, "launch\nfailed: The file a\x1b[2J\x07" "b was not found.\n");
}

TEST_F(LauncherTest, PrintingFailuresAreDebugMessagesAndStillExitOne)
{
    // The first two rows remove a catalogue string. The last removes none (0) and fails through
    // error 9999, which has no system text. Whatever part is still available gets printed, and the
    // debug line names the function that met the failure.
    const struct {
        const char *what;
        std::function<void()> run;
        UINT missing_string;
        const char *printed, *debug;
    } cases[] = {
        {"no catalogue text: nothing printed", [] { fatal_string(MSG_UNIX_NAME_FAILED); }, 104, "",
         "0024:err:elvet:fatal_string LoadString failed, error 1814\n"},
        {"no catalogue text: the error follows \": \"",
         [] { fatal_string_error(MSG_LAUNCH_FAILED, 5, u"f"); }, 103, ": Access to f was denied.\n",
         "0024:err:elvet:fatal_string_error LoadString failed, error 1814\n"},
        {"no system text: no line break", [] { fatal_string_error(MSG_LAUNCH_FAILED, 9999, u"f"); },
         0, "launch failed: ", "0024:err:elvet:fatal_error FormatMessage failed\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::strings.erase(c.missing_string);
        int code;
        std::string err = stderr_of(c.run, &code);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(fake::file_bytes, c.printed);
        EXPECT_EQ(err, c.debug);
    }
}

// The direct call checks the text; the run with "/?" checks that the option leads to the same exit
// code.
TEST_F(LauncherTest, UsageIsMessage101AndExitOne)
{
    EXPECT_EQ(fake::run([] { usage(); }), 1);
    EXPECT_EQ(fake::file_bytes, "usage text\n");
    EXPECT_EQ(fake::run_wmain({u"/?"}), 1);
}
