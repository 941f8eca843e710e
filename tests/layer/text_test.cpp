// The pure text routines: lossless UTF-8/UTF-16, case folding, WCHAR formatting.
#include "text/text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

namespace {

TEST(Utf, DecodesValidAndKeepsInvalidBytesAsLoneSurrogates)
{
    struct {
        const char *bytes;
        std::u16string expected;
    } cases[] = {
        {"plain", u"plain"},
        {"\xc3\xa9", u"\u00e9"},
        {"\xf0\x9f\x98\x80", u"\xd83d\xde00"},
        {"\xff", u"\xdcff"},
        {"a\x80z", u"a\xdc80z"},
        {"\xc0\x80", u"\xdcc0\xdc80"},              // overlong NUL
        {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},     // an encoded surrogate is not UTF-8
        {"\xe2\x82", u"\xdce2\xdc82"},               // truncated sequence
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"}, // past U+10FFFF
    };
    for (auto &c : cases) {
        EXPECT_EQ(host::utf8_to_utf16(c.bytes), c.expected) << c.bytes;
        EXPECT_EQ(host::utf16_to_utf8(c.expected), c.bytes);
    }
}

TEST(Utf, AnyByteStringSurvivesTheRoundTrip)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 2000; round++) {
        std::string bytes(rng() % 24, '\0');
        for (auto &b : bytes)
            b = char(rng() % 4 ? rng() % 256 : 0x80 + rng() % 64);
        EXPECT_EQ(host::utf16_to_utf8(host::utf8_to_utf16(bytes)), bytes);
    }
}

TEST(Fold, FoldsAsciiAndUnicodeSimply)
{
    EXPECT_EQ(host::fold_case(u'A'), u'a');
    EXPECT_EQ(host::fold_case(u'/'), u'/');
    EXPECT_EQ(host::fold_case(u'\u00c9'), u'\u00e9');
    EXPECT_EQ(host::fold_case(u'\u03a3'), host::fold_case(u'\u03c2')); // sigma, final sigma
    EXPECT_EQ(host::fold_case(u'\xd83d'), u'\xd83d');
    EXPECT_EQ(host::compare_folded(u"/WAIT", u"/wait"), 0);
    EXPECT_LT(host::compare_folded(u"/wai", u"/wait"), 0);
    EXPECT_GT(host::compare_folded(u"/waits", u"/wait"), 0);
    // Dotless i and capital I with dot fold only in Turkic text: never to plain i.
    EXPECT_NE(host::compare_folded(u"/wa\u0131t", u"/wait"), 0);
    EXPECT_NE(host::compare_folded(u"/m\u0130n", u"/min"), 0);
}

// Letters above the BMP fold as surrogate pairs; a surrogate without its partner is itself.
TEST(Fold, FoldsSurrogatePairsAndLeavesLoneSurrogatesAlone)
{
    struct {
        std::u16string a, b;
        int result;
    } cases[] = {
        {u"\U00010400", u"\U00010428", 0},                 // Deseret long I
        {u"/\U000104B0x", u"/\U000104D8X", 0},             // Osage, inside other text
        {u"\U0001E900\U0001E921", u"\U0001E922\U0001E943", 0}, // Adlam, two pairs in a row
        {u"\U00010C80", u"\U00010CC0", 0},                 // Old Hungarian
        {u"\U00010428", u"\U00010429", -1},                // different letters stay ordered
        {u"\U0001E943", u"\U00010400", 1},
        {u"\U00010400", u"\xd801", 1},                     // a pair against its lone lead
        {u"\xd801", u"\xd801", 0},
        {u"\xd801x", u"\xd801X", 0},                       // lone lead, then ASCII folds
        {u"\xdc00", u"\xdc28", -1},                        // lone trails are not letters
        {u"\xdc00\xd801", u"\xdc28\xd801", -1},              // nor reversed pairs
        {u"\xd801\xd801\xdc00", u"\xd801\U00010428", 0}, // the lead next to the trail pairs
        {u"\U00010400\xdc00", u"\U00010428\xdc00", 0},   // a second trail stays lone
        {u"\xdc80", u"\xdca0", -1},                        // escaped bytes of Unix names
    };
    auto sign = [](int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; };
    for (auto &c : cases) {
        EXPECT_EQ(sign(host::compare_folded(c.a, c.b)), c.result)
            << host::utf16_to_utf8(c.a) << " vs " << host::utf16_to_utf8(c.b);
        EXPECT_EQ(sign(host::compare_folded(c.b, c.a)), -c.result);
    }
    EXPECT_EQ(host::fold_case(u'\xd801'), u'\xd801') << "the per-unit fold leaves pairs alone";
    EXPECT_EQ(host::fold_code_point(0x10400), char32_t(0x10428));
    EXPECT_EQ(host::fold_code_point(0x10FFFF), char32_t(0x10FFFF));
}

// Every code point against the Unicode table's simple folding (statuses C and S): one at a
// time, as text in UTF-16 unit by unit, and compared with its folding.
TEST(Fold, MatchesTheUnicodeSimpleFoldingOverTheWholeRange)
{
    const char *table = "/usr/share/unicode/CaseFolding.txt";
    std::ifstream in(table);
    if (!in)
        GTEST_SKIP() << table << " is missing: install the package unicode-data";
    std::vector<char32_t> expected(0x110000);
    for (char32_t c = 0; c < 0x110000; c++)
        expected[c] = c;
    std::string line;
    int entries = 0, above_bmp = 0;
    while (std::getline(in, line)) {
        unsigned code, mapping;
        char status;
        if (std::sscanf(line.c_str(), "%x; %c; %x;", &code, &status, &mapping) != 3)
            continue;
        ASSERT_LT(code, 0x110000u) << line;
        if (status == 'C' || status == 'S') {
            expected[code] = mapping;
            entries++;
            above_bmp += code >= 0x10000;
        }
    }
    ASSERT_GT(entries, 1000) << "unexpected table format";
    ASSERT_GT(above_bmp, 200) << "unexpected table format";
    auto utf16 = [](char32_t c) {
        if (c < 0x10000)
            return std::u16string(1, char16_t(c));
        return std::u16string{char16_t(0xD800 + ((c - 0x10000) >> 10)),
                              char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))};
    };
    int wrong = 0;
    auto report = [&](char32_t c, const char *how, unsigned got) {
        if (wrong++ < 10)
            ADD_FAILURE() << std::hex << "U+" << unsigned(c) << " " << how << " U+" << got
                          << ", the table says U+" << unsigned(expected[c]);
    };
    for (char32_t c = 0; c < 0x110000; c++) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue; // not characters; lone surrogates are tested above
        char32_t got = host::fold_code_point(c);
        if (got != expected[c])
            report(c, "folds to", unsigned(got));
        if (c < 0x10000 && host::fold_case(char16_t(c)) != expected[c])
            report(c, "folds as a unit to", host::fold_case(char16_t(c)));
        std::u16string text = utf16(c), want = utf16(expected[c]);
        ASSERT_EQ(text.size(), want.size()) << std::hex << "U+" << unsigned(c);
        for (size_t i = 0; i < text.size(); i++)
            if (host::fold_case_at(text, i) != want[i])
                report(c, "folds in text, unit by unit, not to", unsigned(expected[c]));
        if (host::compare_folded(text, want) != 0)
            report(c, "does not compare equal to", unsigned(expected[c]));
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Swprintf, FormatsWideStringsAndNumbers)
{
    WCHAR buf[64];
    EXPECT_EQ(swprintf(buf, 64, u"\"%s\" %s", u"C:\\a b.exe", u""), 13);
    EXPECT_EQ(std::u16string(buf), u"\"C:\\a b.exe\" ");
    EXPECT_EQ(swprintf(buf, 64, u"%hs=%d,%5u|%-4x|%04X|%c%%", "n", -7, 42u, 0xabu, 0xbeu, u'z'), 23);
    EXPECT_EQ(std::u16string(buf), u"n=-7,   42|ab  |00BE|z%");
    EXPECT_EQ(swprintf(buf, 64, u"%.2s|%ld|%I64u", u"abc", -5L, 1ull << 40), 19);
    EXPECT_EQ(std::u16string(buf), u"ab|-5|1099511627776");
}

// Numbers as C formats them, compared with snprintf itself.
TEST(Swprintf, IntegersMatchTheCRuntime)
{
    struct {
        std::u16string wide;
        const char *narrow;
        long long value;
    } cases[] = {
        {u"%+d|% d|%05d|%-5d|", "%+d|% d|%05d|%-5d|", -42},
        {u"%+d|% d|%05d|%-5d|", "%+d|% d|%05d|%-5d|", 42},
        {u"%.3d|%8.3d|%-8.3d|%08.3d|", "%.3d|%8.3d|%-8.3d|%08.3d|", 7},
        {u"%.0d|%#x|%#X|%#o|%#o", "%.0d|%#x|%#X|%#o|%#o", 0},
        {u"%#x|%#010x|%#o|%o", "%#x|%#010x|%#o|%o", 255},
    };
    WCHAR buf[128];
    char want[128];
    for (auto &c : cases) {
        int v = int(c.value);
        int n = swprintf(buf, 128, c.wide.c_str(), v, v, v, v, v);
        int m = snprintf(want, sizeof want, c.narrow, v, v, v, v, v);
        EXPECT_EQ(n, m) << c.narrow << " " << c.value;
        EXPECT_EQ(host::utf16_to_utf8(buf), want) << c.narrow << " " << c.value;
    }
    EXPECT_EQ(swprintf(buf, 128, u"%lld|%hhd|%hu", LLONG_MIN, 300, 70000), 28);
    EXPECT_EQ(std::u16string(buf), u"-9223372036854775808|44|4464");
}

// A field wider than any number is padded in full, not cut at an inner buffer.
TEST(Swprintf, WideFieldsAreNeverCutShort)
{
    std::vector<WCHAR> buf(400);
    EXPECT_EQ(swprintf(buf.data(), buf.size(), u"%200d|", 5), 201);
    EXPECT_EQ(std::u16string(buf.data()), std::u16string(199, u' ') + u"5|");
    EXPECT_EQ(swprintf(buf.data(), buf.size(), u"%.150u", 1u), 150);
    EXPECT_EQ(std::u16string(buf.data()), std::u16string(149, u'0') + u"1");
    EXPECT_EQ(swprintf(buf.data(), buf.size(), u"%*s|%-*d|", 150, u"x", 3, 1), 155);
}

TEST(Swprintf, NeverOverrunsAndTerminates)
{
    WCHAR buf[8];
    for (auto &c : buf)
        c = u'#';
    EXPECT_EQ(swprintf(buf, 5, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buf), u"abcd");
    EXPECT_EQ(buf[5], u'#');
    EXPECT_EQ(swprintf(buf, 5, u"abcd"), 4); // exactly fits with the terminator
}

TEST(Wcs, SearchFunctions)
{
    const WCHAR *s = u"C:\\dir\\name.ext";
    EXPECT_EQ(wcschr(s, u'.') - s, 11);
    EXPECT_EQ(wcsrchr(s, u'\\') - s, 6);
    EXPECT_EQ(wcspbrk(s, u"/\\:") - s, 1);
    EXPECT_EQ(wcspbrk(u"bare", u"/\\:"), nullptr);
    EXPECT_EQ(wcschr(s, u'\0'), s + wcslen(s));
    EXPECT_EQ(wcscmp(u"a", u"b"), -1);
    EXPECT_EQ(wcsncmp(u"abc", u"abd", 2), 0);
}

} // namespace
