/* host::split_command_line: the words a started program sees in its command line. */
#include "process/cmdline.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Each row pairs a raw command line with the exact words it must split into. One test walks the
// table and compares whole vectors, so the number of words, their order and any empty words count
// as much as their text.
struct split_case {
    const char16_t *line;
    std::vector<std::u16string> words;
    const char *shows;
};

// C++ escaping comes off first: a\\\\\\\"b holds three backslashes and a quote, 2n+1 with n = 1,
// hence one backslash and a literal quote. In a"b"" c d the first quote opens, the doubled one
// adds a quote without closing, and so the later blanks no longer separate.
const split_case cases[] = {
    {u"", {}, "an empty line has no words"},
    {u"  \t ", {}, "blanks only: no words either"},
    {u"prog", {u"prog"}, "the program name alone"},
    {u" a b", {u"", u"a", u"b"}, "a leading blank: empty program name, no word lost"},
    {u"prog  a\t\tb  ", {u"prog", u"a", u"b"}, "runs of blanks and tabs separate once"},
    {u"\"C:\\my dir\\p.exe\" a", {u"C:\\my dir\\p.exe", u"a"}, "quoted program name"},
    {u"\"C:\\dir\\\" x", {u"C:\\dir\\", u"x"}, "backslashes are plain in the program name"},
    {u"\"a b\"c d", {u"a bc", u"d"}, "the program name goes on after its quotes"},
    {u"p a\"b\"c", {u"p", u"abc"}, "quotes inside a word group and vanish"},
    {u"p \"x y\" z \"\"", {u"p", u"x y", u"z", u""}, "quoted blank, plain word, empty argument"},
    {u"p a \"b c\"", {u"p", u"a", u"b c"}, "two arguments, one quoted"},
    {u"p a\\\"b", {u"p", u"a\"b"}, "one backslash escapes a quote"},
    {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}, "2n+1 backslashes: n and a literal quote"},
    {u"p a\\\\\\\\\\\"b", {u"p", u"a\\\\\"b"}, "five backslashes: two and a literal quote"},
    {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}, "2n backslashes: n and a grouping quote"},
    {u"p \"say \\\"hi\\\"\"", {u"p", u"say \"hi\""}, "escaped quotes inside a quoted part"},
    {u"p C:\\dir\\", {u"p", u"C:\\dir\\"}, "backslashes before no quote are literal"},
    {u"p \"C:\\my dir\\\\\"", {u"p", u"C:\\my dir\\"}, "trailing backslash doubled before the quote"},
    {u"p \"a\\\\b c\"", {u"p", u"a\\\\b c"}, "backslashes inside quotes before no quote"},
    {u"p a\\\"b\\", {u"p", u"a\"b\\"}, "a final backslash stays single"},
    {u"p \\\"", {u"p", u"\""}, "a single literal quote"},
    {u"p \"a\\\\\\\"b c\\\\\"", {u"p", u"a\\\"b c\\"}, "escaped quote and trailing backslash"},
    {u"p \"tab\there\"", {u"p", u"tab\there"}, "a quoted tab"},
    {u"p a\"b\"\" c d", {u"p", u"ab\" c d"}, "\"\" inside quotes is a quote and stays quoted"},
    {u"p \"\"\"\"", {u"p", u"\""}, "four quotes: one literal quote"},
    {u"p \"abc", {u"p", u"abc"}, "an open quote runs to the end"},
    {u"p a\nb", {u"p", u"a\nb"}, "a line feed is no separator"},
    {u"p \"\" \"\"", {u"p", u"", u""}, "two empty arguments"},
};

TEST(SplitCommandLine, FollowsTheStandardRules)
{
    for (const split_case &c : cases) {
        // EXPECT lets the loop go on after a mismatch, so one run reports every failing row.
        EXPECT_EQ(host::split_command_line(c.line), c.words) << c.shows;
    }
}

} // namespace
