// The parameter string that build_command_line makes splits back, by the rules a started
// program uses, into exactly the arguments it was made from.
#include "elvet.h"
#include "process/cmdline.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::u16string> round_trip(const std::vector<std::u16string> &args)
{
    std::vector<WCHAR *> argv;
    for (auto &a : args)
        argv.push_back(const_cast<WCHAR *>(a.c_str()));
    argv.push_back(nullptr);
    WCHAR *params = build_command_line(argv.data());
    EXPECT_NE(params, nullptr);
    if (!params)
        return {};
    // A started program sees its own name first; the parameters follow it.
    std::u16string line = u"prog " + std::u16string(params);
    HeapFree(GetProcessHeap(), 0, params);
    auto words = host::split_command_line(line);
    if (!words.empty())
        words.erase(words.begin());
    return words;
}

TEST(QuotingProperty, GeneratedArgumentListsSplitBackUnchanged)
{
    const char16_t alphabet[] = {u'a', u' ', u'\t', u'"', u'\\', u'\\', u'x', u'\u00e9',
                                 u'\xd83d', u'\xde00', u'\n', u'/', u';'};
    std::mt19937 rng(20261220);
    for (int round = 0; round < 5000; round++) {
        std::vector<std::u16string> args(rng() % 5);
        for (auto &a : args) {
            size_t len = rng() % 9; // empty words included
            for (size_t k = 0; k < len; k++)
                a.push_back(alphabet[rng() % (sizeof alphabet / sizeof *alphabet)]);
        }
        ASSERT_EQ(round_trip(args), args) << "round " << round;
    }
}

} // namespace
