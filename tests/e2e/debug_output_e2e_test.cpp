/*
 * Debug lines as the demo program writes them to standard error: header shapes, open
 * lines across threads, the cuts at 1023 and 199 bytes, the wide-string conversion, and
 * QUORDEBUG switching channels and classes.
 */
#include "e2e/debug_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using quortest::answers;
using quortest::demo;
using quortest::first_pid;
using quortest::first_tid;
using testing::ElementsAre;
using testing::MatchesRegex;

TEST(DebugOutputE2E, ErrIsPrintedByDefaultAndTraceIsDroppedThenSkipped)
{
    auto r = demo({"trace:first", "trace:second", "err:hello\n"});
    std::string tid = first_tid(r);
    EXPECT_EQ(r.err, tid + ":err:demo:say hello\n");
    // A call answers with the bytes it wrote, header included, so the expected number is built
    // from the whole line: the length of the thread id varies.
    std::string line = tid + ":err:demo:say hello\n";
    /* The first trace reaches the log call and is dropped there; once the channel is
     * resolved, the statement never calls at all. */
    EXPECT_THAT(answers(r), ElementsAre("-1", "skipped", std::to_string(line.size())));
    EXPECT_EQ(r.code(), 0);
}

TEST(DebugOutputE2E, FormatPrefixOneLeavesOnlyTheIds)
{
    // The ids are all the header has left: neither class nor channel follows the thread id, though
    // an err message on the same channel would carry both.
    auto r = demo({"raw:plain\n"});
    EXPECT_EQ(r.err, first_tid(r) + ":plain\n");
}

TEST(DebugOutputE2E, NoClassPartForClassesFourToSeven)
{
    // These messages lose the channel name along with the class, so their header is the thread id
    // and a colon, as for a raw message.
    auto r = demo({"cls:5:five\n", "cls:7:seven\n", "cls:4:x\n"}, {{"QUORDEBUG", "+demo"}});
    std::string tid = first_tid(r);
    EXPECT_EQ(r.err, tid + ":five\n" + tid + ":seven\n" + tid + ":x\n");
}

TEST(DebugOutputE2E, OpenLineIsContinuedWithoutHeader)
{
    auto r = demo({"err:open ", "err:", "err:rest\n", "err:next\n"});
    std::string tid = first_tid(r);
    EXPECT_EQ(r.err, tid + ":err:demo:say open rest\n" + tid + ":err:demo:say next\n");
    /* The empty text writes nothing and leaves the line open. */
    EXPECT_EQ(answers(r)[1], "0");
    // A continued message counts its own text only: "rest" and the line feed are 5 bytes, with no
    // header added.
    EXPECT_EQ(answers(r)[2], "5");
}

TEST(DebugOutputE2E, ClassThatIsOffIsDroppedEvenInsideALine)
{
    // Class 2 is warn, which is off by default. Its message answers -1 and leaves the open line
    // alone, so the lone line feed that follows still ends A's line without a new header.
    auto r = demo({"err:open", "cls:2:warned\n", "err:\n"});
    EXPECT_EQ(r.err, first_tid(r) + ":err:demo:say open\n");
    EXPECT_EQ(answers(r)[1], "-1");
}

TEST(DebugOutputE2E, AnotherThreadEndingItsLineGivesTheNextMessageAFullHeader)
{
    auto r = demo({"err:A-open", "thread:err:B\n", "err:A-next\n"});
    std::string a = first_tid(r);
    // The thread command's answer holds the second thread's id after its first four characters.
    std::string b = answers(r)[1].substr(4);
    ASSERT_NE(a, b);
    // Nothing ends A's open text before B's header, so both stand on one physical line. B's line
    // feed then closes that line, and A starts afresh with a header.
    EXPECT_EQ(r.err, a + ":err:demo:say A-open" + b + ":err:demo:say B\n" + a +
                         ":err:demo:say A-next\n");
}

TEST(DebugOutputE2E, ThreadInsideItsLineKeepsItOpenWhileAnotherLeavesItsOwnOpen)
{
    /* Only one thread is remembered: B's open line makes A's next message a new line. */
    auto r = demo({"err:A1", "thread:err:B1", "err:A2\n"});
    std::string a = first_tid(r), b = answers(r)[1].substr(4);
    EXPECT_EQ(r.err, a + ":err:demo:say A1" + b + ":err:demo:say B1" + a + ":err:demo:say A2\n");
}

TEST(DebugOutputE2E, MessageIsCutAt1023BytesAndLosesItsLineFeed)
{
    // The limit applies to the text without the header. Of 1100 letters 1023 remain and the line
    // feed at the end is lost, so the line counts as open and "after" joins it without a header.
    auto r = demo({"long:1100", "err:after\n"});
    std::string tid = first_tid(r);
    std::string header = tid + ":err:demo:say ";
    EXPECT_EQ(r.err, header + std::string(1023, 'x') + "after\n");
    EXPECT_EQ(answers(r)[0], std::to_string(header.size() + 1023));

    // The largest message that fits: 1022 letters and the line feed make 1023 bytes, so the line
    // is ended and the next message gets its header.
    auto exact = demo({"long:1022", "err:after\n"});
    EXPECT_EQ(exact.err, first_tid(exact) + ":err:demo:say " + std::string(1022, 'x') + "\n" +
                             first_tid(exact) + ":err:demo:say after\n");
}

TEST(DebugOutputE2E, FormattedHelperTextIsCutAt199Bytes)
{
    // The answer is the length of the resulting text: 199 just fits, 200 is the first length to be
    // cut.
    auto r = demo({"sprintf:199", "sprintf:200", "sprintf:5000"});
    EXPECT_THAT(answers(r), ElementsAre("199", "199", "199"));
}

TEST(DebugOutputE2E, WideStringConversion)
{
    // The numbers after wstr are UTF-16 units in hexadecimal. A pointer value up to 0xffff is
    // shown as a number in four hex digits, so 101 becomes #0065, and is not read as an address.
    struct {
        const char *command, *text, *shows;
    } cases[] = {
        {"wnull", "(null)", "null pointer"},
        {"wint:101", "#0065", "small integer"},
        {"wint:0xffff", "#ffff", "largest small integer"},
        {"wbad", "(invalid)", "unmapped page"},
        {"wstr:", "L\"\"", "empty string"},
        {"wstr:9,22,5c", "L\"\\t\\\"\\\\\"", "tab, quote, backslash"},
        {"wstr:a,d", "L\"\\n\\r\"", "line feed, carriage return"},
        {"wstr:e9,7f,1,20,7e", "L\"\\00e9\\007f\\0001 ~\"", "escapes and printable edges"},
        {"wstr:d83d,de00", "L\"\\d83d\\de00\"", "surrogate pair, each unit alone"},
        {"wstr:41,ffff", "L\"A\\ffff\"", "highest unit"},
    };
    for (const auto &c : cases) {
        auto r = demo({c.command});
        EXPECT_THAT(answers(r), ElementsAre(c.text)) << c.shows;
    }
}

TEST(DebugOutputE2E, WideStringLongerThan289CharactersIsCut)
{
    // 289 letters fit whole and get no dots. The 290th is replaced by the closing quote and three
    // dots, and a much longer string gives the same text.
    auto r = demo({"wplain:289", "wplain:290", "wplain:5000"});
    auto a = answers(r);
    EXPECT_EQ(a[0], "L\"" + std::string(289, 'a') + "\"");
    EXPECT_EQ(a[1], "L\"" + std::string(289, 'a') + "\"...");
    EXPECT_EQ(a[2], a[1]);

    /* The longest text: 290 bytes, then one escape, the quote and the dots fill 299. */
    std::string units = "41";
    for (int i = 0; i < 287; i++)
        units += ",41";
    // The limit depends on bytes written, not on units read. L, the quote and 288 letters make 290
    // bytes, and the first e9 is still written whole as 5 more. The second e9 is there only to
    // force the cut: quote and dots bring 295 to 299.
    units += ",e9,e9";
    auto l = demo({"wstr:" + units});
    std::string longest = "L\"" + std::string(288, 'A') + "\\00e9\"...";
    EXPECT_EQ(answers(l)[0], longest);
    EXPECT_EQ(longest.size(), 299u);
}

TEST(DebugOutputE2E, PooledCopyStaysReadableThrough31MoreCopies)
{
    auto r = demo({"pool"});
    EXPECT_THAT(answers(r), ElementsAre("first copy"));
}

TEST(DebugOutputE2E, TimestampAndPidComeBeforeTheThreadId)
{
    auto ts = demo({"err:x\n"}, {{"QUORDEBUG", "+timestamp"}});
    EXPECT_THAT(ts.err, MatchesRegex("^ *[0-9]{1,}\\.[0-9]{3}:" + first_tid(ts) +
                                     ":err:demo:say x\n$"));
    // The part before the dot, padding included, is at least three characters wide. The pattern
    // above has already proved that there is a dot.
    EXPECT_GE(ts.err.find('.'), 3u);

    // The trace class alone switches a header part on; the other classes of the pid and timestamp
    // channels have no effect, as the last case here shows.
    auto pid = demo({"err:x\n"}, {{"QUORDEBUG", "trace+pid"}});
    EXPECT_EQ(pid.err, first_pid(pid) + ":" + first_tid(pid) + ":err:demo:say x\n");

    // The order in the header is fixed: the timestamp comes first although the variable names pid
    // first.
    auto both = demo({"raw:x\n"}, {{"QUORDEBUG", "+pid,trace+timestamp"}});
    EXPECT_THAT(both.err, MatchesRegex("^ *[0-9]+\\.[0-9]{3}:" + first_pid(both) + ":" +
                                       first_tid(both) + ":x\n$"));

    auto off = demo({"err:x\n"}, {{"QUORDEBUG", "warn+timestamp,err+pid"}});
    EXPECT_EQ(off.err, first_tid(off) + ":err:demo:say x\n");
}

TEST(DebugOutputE2E, QuordebugSwitchesClassesPerChannel)
{
    struct {
        const char *value;
        std::vector<std::string> commands;
        std::vector<std::string> results; /* 1 for a line written, else as printed */
        const char *shows;
    } cases[] = {
        {"warn+demo", {"warn:w\n", "trace:t\n", "err:e\n"}, {"1", "-1", "1"}, "class added"},
        {"-all", {"err:e\n", "fixme:f\n"}, {"-1", "skipped"}, "all off, err too"},
        {"-demo", {"err:e\n", "err:e\n"}, {"-1", "-1"}, "named channel stays unresolved"},
        {"trace+all,err-demo", {"err:e\n", "trace:t\n"}, {"-1", "1"}, "order: default first"},
        {"demo", {"trace:t\n", "warn:w\n"}, {"1", "1"}, "no sign: every class"},
        {"WARN+demo", {"warn:w\n"}, {"-1"}, "class names are case-sensitive"},
        {"trace+demo+x", {"trace:t\n"}, {"-1"}, "the name takes the rest"},
        {",,+demo,", {"trace:t\n"}, {"1"}, "empty items ignored"},
    };
    for (const auto &c : cases) {
        auto r = demo(c.commands, {{"QUORDEBUG", c.value}});
        auto a = answers(r);
        ASSERT_EQ(a.size(), c.results.size()) << c.shows;
        for (size_t i = 0; i < a.size(); i++) {
            // A written line answers with its length, which varies with the thread id, so any
            // positive number will do. The answers -1 and skipped must match exactly.
            if (c.results[i] == "1")
                EXPECT_GT(atoi(a[i].c_str()), 0) << c.shows << " #" << i;
            else
                EXPECT_EQ(a[i], c.results[i]) << c.shows << " #" << i;
        }
    }
}

TEST(DebugOutputE2E, SeventeenChannelsGrowTheTable)
{
    std::string value;
    for (int i = 1; i <= 17; i++)
        value += (i > 1 ? ",warn+c" : "warn+c") + std::to_string(100 + i);
    value += ",err-c101,fixme-all";
    auto r = demo({"flags:c101", "flags:c116", "flags:c117", "flags:other"},
                  {{"QUORDEBUG", value}});
    EXPECT_THAT(answers(r), ElementsAre("05", "07", "07", "02"));
}

TEST(DebugOutputE2E, ThreadsAskingDuringTheFirstReadSeeTheWholeTable)
{
    /* The channel asked for comes last in a long value: a thread that looked while the
     * first one was still parsing would get the default 03. */
    std::string value;
    for (int i = 1; i <= 400; i++)
        value += (i > 1 ? ",warn+c" : "warn+c") + std::to_string(1000 + i);
    // The outcome depends on timing, so one good run proves little. Each repeat needs a new
    // process because the variable is first read only once in each.
    for (int run = 0; run < 5; run++) {
        auto r = demo({"race:8:c1400"}, {{"QUORDEBUG", value}});
        EXPECT_THAT(answers(r), ElementsAre("07")) << "run " << run;
    }
}

TEST(DebugOutputE2E, TableThatCannotGrowKeepsItsEntries)
{
    /* With no block able to grow, the 17th channel is dropped; the first 16 and the
     * items after it still apply. */
    std::string value;
    for (int i = 1; i <= 17; i++)
        value += (i > 1 ? ",warn+c" : "warn+c") + std::to_string(100 + i);
    value += ",err-c101,fixme-all";
    quortest::debug_launch l;
    l.args = {"flags:c101", "flags:c116", "flags:c117", "err:still\n"};
    l.env = {{"QUORDEBUG", value}};
    // This is a separate program, so it is started through run_debug; demo would run the ordinary
    // one.
    auto r = quortest::run_debug(quortest::tool("dbgdemo-heapfail"), l);
    auto a = answers(r);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], "05");
    EXPECT_EQ(a[1], "07");
    EXPECT_EQ(a[2], "02");
    EXPECT_EQ(r.err, first_tid(r) + ":err:demo:say still\n");
}
