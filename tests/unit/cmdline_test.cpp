/* build_command_line: arguments quoted so that the standard splitting gives them back. */
#include "unit/launcher_fixture.h"

namespace {

// Runs build_command_line over a table of argument lists, compares each result with an exact
// string, and then parses that string back with split, a local model of the Windows splitting,
// expecting the original arguments again. Two more tests check the sizes it allocates and its null
// result when the allocation fails. The arguments go through make_list, whose storage belongs to
// the fixture and is replaced by the next call.
struct quoting_case {
    const char *what;
    std::vector<std::u16string> args;
    std::u16string expected;
};

const quoting_case quoting_cases[] = {
    {"no arguments give the empty string", {}, u""},
    {"an empty argument is quoted", {u""}, u"\"\""},
    {"blanks quote, plain words stay", {u"x y", u"z", u""}, u"\"x y\" z \"\""},
    {"two arguments", {u"a", u"b c"}, u"a \"b c\""},
    {"a quote is escaped", {u"a\"b"}, u"a\\\"b"},
    {"a backslash before a quote doubles, plus one", {u"a\\\"b"}, u"a\\\\\\\"b"},
    {"two backslashes before a quote", {u"a\\\\\"b"}, u"a\\\\\\\\\\\"b"},
    {"quotes inside a quoted argument", {u"say \"hi\""}, u"\"say \\\"hi\\\"\""},
    {"a trailing backslash without blanks stays single", {u"C:\\dir\\"}, u"C:\\dir\\"},
    {"a trailing backslash before the closing quote doubles", {u"C:\\my dir\\"},
     u"\"C:\\my dir\\\\\""},
    {"inner backslashes stay", {u"a\\\\b c"}, u"\"a\\\\b c\""},
    {"quote but no blank: final backslash stays single", {u"a\"b\\"}, u"a\\\"b\\"},
    {"a lone quote", {u"\""}, u"\\\""},
    {"escaped quote and trailing backslash in a quoted argument", {u"a\\\"b c\\"},
     u"\"a\\\\\\\"b c\\\\\""},
    {"a tab quotes", {u"tab\there"}, u"\"tab\there\""},
    {"a line feed does not quote", {u"a\nb"}, u"a\nb"},
};

/* The standard Windows splitting, to show the result round-trips. */
std::vector<std::u16string> split(const std::u16string &line)
{
    std::vector<std::u16string> out;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        if (i >= line.size())
            break;
        std::u16string arg;
        bool quoted = false;
        // A blank ends the argument only outside quotes; a quoted one is kept as text.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            size_t bs = 0;
            while (i < line.size() && line[i] == '\\')
                bs++, i++;
            if (i < line.size() && line[i] == '"') {
                // Before a quote, each pair of backslashes stands for one, and an odd one left
                // over makes the quote literal. Three backslashes and a quote give one backslash
                // and a quote character; two give one backslash and switch quoting.
                arg.append(bs / 2, '\\');
                if (bs % 2) {
                    arg += '"';
                } else {
                    quoted = !quoted;
                }
                i++;
            } else {
                arg.append(bs, '\\');
                // The run of backslashes may have ended at an unquoted blank, so the test is
                // repeated: that blank must stay for the loop to end the argument.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
                    arg += line[i++];
            }
        }
        out.push_back(arg);
    }
    return out;
}

} // namespace

TEST_F(LauncherTest, BuildCommandLineQuotesEachArgumentSoItSplitsBack)
{
    for (const auto &c : quoting_cases) {
        SCOPED_TRACE(c.what);
        WCHAR *line = build_command_line(make_list(c.args));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::u16string(line), c.expected);
        if (!c.args.empty() && c.args[0].find('\n') == std::u16string::npos) {
            EXPECT_EQ(split(line), c.args);
        }
    }
}

TEST_F(LauncherTest, BuildCommandLineAllocatesTheBoundOnce)
{
    build_command_line(make_list({u"a", u"b c"}));
    build_command_line(make_list({}));
    // 15 fits two units per character plus three per argument (two quotes, one separator) and one
    // terminator: 5 + 9 + 1. The finished line needs only 8, so the worst case is requested up
    // front.
    EXPECT_EQ(fake::heap_sizes, (std::vector<size_t>{15 * sizeof(WCHAR), 1 * sizeof(WCHAR)}));
}

TEST_F(LauncherTest, BuildCommandLineGivesNullWithoutMemory)
{
    fake::fail_allocation("HeapAlloc", 1);
    EXPECT_EQ(build_command_line(make_list({u"a"})), nullptr);
}
