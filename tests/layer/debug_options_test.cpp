/*
 * The built-in QUORDEBUG parser, its table and the channel lookup; the header's exact
 * pieces; the string pool's ring.
 */
#include "debug_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using testing::ElementsAre;
using testing::Pair;

namespace {

// Checks how an option string becomes default flags and a sorted table of named channels, how a
// channel record is resolved against them, how header text is assembled, and how the pool reuses
// its slots. parse() hands a string to the runtime and copies the resulting table out, so results
// are compared by value. The options are shared by the whole process, so the fixture parses the
// environment's own value again after a test.
typedef std::vector<std::pair<std::string, int>> table_t;

table_t parse(const char *value, int *defaults = nullptr)
{
    quor_dbg_reparse_options(value);
    quor_dbg_options_view v = quor_dbg_options();
    table_t t;
    for (int i = 0; i < v.nb_debug_options; i++)
        t.emplace_back(v.debug_options[i].name, v.debug_options[i].flags);
    if (defaults)
        *defaults = v.default_flags;
    return t;
}

class DebugOptions : public testing::Test {
protected:
    void TearDown() override { quor_dbg_reparse_options(getenv("QUORDEBUG")); }
};

} // namespace

TEST_F(DebugOptions, Forms)
{
    struct {
        const char *value;
        int defaults;
        table_t table;
        const char *shows;
    } cases[] = {
        {nullptr, 3, {}, "unset"},
        {"", 3, {}, "empty"},
        {"warn+elvet", 3, {{"elvet", 7}}, "class added to the default"},
        {"-all", 0, {}, "everything off"},
        {"all", 0xff, {}, "everything on, records stay unresolved"},
        {"+all", 0xff, {}, "same with a sign"},
        {"trace+all,err-elvet", 0x0b, {{"elvet", 0x09}}, "default changed first"},
        {"err-elvet,trace+all", 0x0b, {{"elvet", 0x01}}, "entry made before the default"},
        {"elvet", 3, {{"elvet", 0xff}}, "no sign: every class"},
        {"warn", 3, {{"warn", 0xff}}, "no sign: a channel named warn"},
        {"WARN+elvet", 3, {}, "class names are case-sensitive"},
        {" warn+elvet", 3, {}, "blanks belong to the item"},
        {"+elvet,-elvet", 3, {{"elvet", 0}}, "one entry, last word wins"},
        {"+abcdefghijklmn", 3, {{"abcdefghijklmn", 0xff}}, "14 characters fit"},
        {"+abcdefghijklmno", 3, {}, "15 characters do not"},
        {"trace+elvet+x", 3, {{"elvet+x", 0x0b}}, "the name takes the rest"},
        {",,+a,,-b,", 3, {{"a", 0xff}, {"b", 0}}, "empty items"},
        {"+,-,trace+,err-", 3, {}, "lone signs and empty names"},
        {"+b,+c,+a", 3, {{"a", 0xff}, {"b", 0xff}, {"c", 0xff}}, "kept sorted"},
        {"fixme-all,warn+x", 2, {{"x", 6}}, "new entry from the current default"},
    };
    for (const auto &c : cases) {
        int defaults = -1;
        EXPECT_EQ(parse(c.value, &defaults), c.table) << c.shows;
        EXPECT_EQ(defaults, c.defaults) << c.shows;
    }
}

TEST_F(DebugOptions, SeventeenNamesGrowTheTableFrom16To32)
{
    std::string value;
    for (int i = 17; i >= 1; i--)
        value += "+ch" + std::to_string(100 + i) + ",";
    // An item such as "+ch117," is 7 characters long, so 16 * 7 keeps the first 16 items, which
    // fill the smaller table exactly.
    parse(value.substr(0, 16 * 7).c_str());
    EXPECT_EQ(quor_dbg_options().options_size, 16);
    table_t t = parse(value.c_str());
    EXPECT_EQ(quor_dbg_options().options_size, 32);
    ASSERT_EQ(t.size(), 17u);
    for (size_t i = 0; i < t.size(); i++)
        EXPECT_EQ(t[i].first, "ch" + std::to_string(101 + i));
}

TEST_F(DebugOptions, LookupResolvesOnlyChannelsTheOptionsDoNotName)
{
    parse("warn+named");
    // 0xff in a record marks it as unresolved. The lookup returns 3 | 4 = 7 for the named channel
    // but leaves its record at 0xff, while the unnamed one gets the default 3 written into it.
    __quor_debug_channel named = {0xff, "named"}, other = {0xff, "other"};
    EXPECT_EQ(__quor_dbg_get_channel_flags(&named), 7);
    EXPECT_EQ(named.flags, 0xff);
    EXPECT_EQ(__quor_dbg_get_channel_flags(&other), 3);
    EXPECT_EQ(other.flags, 3);

    parse("all");
    __quor_debug_channel any = {0xff, "any"};
    EXPECT_EQ(__quor_dbg_get_channel_flags(&any), 0xff);
    EXPECT_EQ(any.flags, 0xff);
}

TEST(DebugHeader, Pieces)
{
    __quor_debug_channel ch = {0xff, "elvet"};
    // Ticks print as seconds and milliseconds, so 1234567 becomes 1234.567, and ids print as hex
    // with at least four digits. Without a function name, or with a class beyond the four known
    // ones, the header stops after the thread id.
    struct {
        quor_dbg_header_facts facts;
        int cls;
        const char *function;
        const char *header;
    } cases[] = {
        {{FALSE, FALSE, 0, 0, 0x24}, 1, "parse_command_line", "0024:err:elvet:parse_command_line "},
        {{TRUE, FALSE, 5, 0, 0x24}, 3, "f", "  0.005:0024:trace:elvet:f "},
        {{TRUE, FALSE, 1234567, 0, 0x24}, 0, "f", "1234.567:0024:fixme:elvet:f "},
        {{TRUE, TRUE, 4294967295u, 0x1a2b3, 0x12345}, 2, "f",
         "4294967.295:1a2b3:12345:warn:elvet:f "},
        {{FALSE, TRUE, 0, 7, 0x24}, 1, nullptr, "0007:0024:"},
        {{FALSE, FALSE, 0, 0, 0x24}, 4, "f", "0024:"},
    };
    for (const auto &c : cases) {
        char buffer[200];
        int len = quor_dbg_format_header(buffer, &c.facts, static_cast<__quor_debug_class>(c.cls),
                                         &ch, c.function);
        EXPECT_STREQ(buffer, c.header);
        EXPECT_EQ(len, static_cast<int>(strlen(c.header)));
    }
}

TEST(DebugHeader, LongFunctionNameIsCutAt199)
{
    __quor_debug_channel ch = {0xff, "elvet"};
    quor_dbg_header_facts facts = {TRUE, TRUE, 4294967295u, 0xffffffffu, 0xffffffffu};
    std::string function(500, 'f');
    char buffer[200];
    memset(buffer, 'z', sizeof(buffer));
    int len = quor_dbg_format_header(buffer, &facts, __QUOR_DBCL_TRACE, &ch, function.c_str());
    EXPECT_EQ(len, 199);
    EXPECT_EQ(std::string(buffer, 35), "4294967.295:ffffffff:ffffffff:trace");
}

TEST(DebugPool, ThirtyThirdCopyReplacesTheFirst)
{
    const char *first = quor_dbg_sprintf("first");
    // A copy's slot is the count just after it was made, modulo 32, so the count has to be read
    // before the next copy.
    unsigned slot = quor_dbg_pool_count() % 32;
    EXPECT_EQ(quor_dbg_pool_slot(slot), first);
    for (int i = 0; i < 31; i++)
        quor_dbg_sprintf("%d", i);
    EXPECT_EQ(quor_dbg_pool_slot(slot), first);
    EXPECT_STREQ(first, "first");
    // The 32nd copy after the first wraps round to the same slot. From here on first must not be
    // read, only its replacement.
    const char *thirty_third = quor_dbg_sprintf("again");
    EXPECT_EQ(quor_dbg_pool_slot(slot), thirty_third);
    EXPECT_STREQ(thirty_third, "again");
}
