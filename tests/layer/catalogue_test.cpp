/*
 * The launcher's message catalogue, read straight from the string tables linked into this
 * binary: for every language, which entries are its own and which repeat English, the shape
 * the usage text and the failure messages must keep, and that every text survives the way
 * to a pipe (UTF-8, or the language's OEM code page, where a missing character becomes '?').
 */
#include <gtest/gtest.h>

#include <quorres.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "resource.h"

extern "C" {
/* Weak: a binary without any table still links, and then finds none. */
extern const struct quor_string_table __start_quor_strtab[] __attribute__((weak));
extern const struct quor_string_table __stop_quor_strtab[] __attribute__((weak));
}

namespace {

enum : unsigned { OWN_101 = 1, OWN_103 = 2, OWN_104 = 4, OWN_ALL = 7 };

struct catalogue_language {
    unsigned short id;
    const char *name; /* test name: the file's tag */
    unsigned own;     /* which entries are translated; the others equal 0x0409 */
    UINT oem_cp;      /* the language's classic OEM code page */
};

const catalogue_language languages[] = {
    /* 720 has no converter on the host; the IBM Arabic page stands in. */
    {0x0001, "ar", OWN_103 | OWN_104, 864},
    {0x0003, "ca", OWN_ALL, 850},
    {0x0005, "cs", OWN_103 | OWN_104, 852},
    {0x0006, "da", OWN_103 | OWN_104, 850},
    {0x0007, "de", OWN_ALL, 850},
    {0x0009, "en", OWN_101, 437},
    {0x000a, "es", OWN_103 | OWN_104, 850},
    {0x000b, "fi", OWN_ALL, 850},
    {0x000c, "fr", OWN_103 | OWN_104, 850},
    {0x000d, "he", 0, 862},
    {0x000e, "hu", OWN_103 | OWN_104, 852},
    {0x0010, "it", OWN_103 | OWN_104, 850},
    {0x0011, "ja", OWN_ALL, 932},
    {0x0012, "ko", OWN_ALL, 949},
    {0x0013, "nl", OWN_ALL, 850},
    {0x0015, "pl", OWN_ALL, 852},
    {0x0018, "ro", OWN_103 | OWN_104, 852},
    {0x0019, "ru", OWN_103 | OWN_104, 866},
    {0x001a, "hr", OWN_103 | OWN_104, 852},
    {0x001d, "sv", OWN_103 | OWN_104, 850},
    {0x001f, "tr", OWN_103 | OWN_104, 857},
    {0x0022, "uk", OWN_103 | OWN_104, 866},
    {0x0024, "sl", OWN_103 | OWN_104, 852},
    {0x0027, "lt", OWN_ALL, 775},
    /* Georgian has no OEM code page of its own; consoles fall back to 437. */
    {0x0037, "ka", OWN_104, 437},
    {0x0404, "zh_TW", OWN_103 | OWN_104, 950},
    {0x0409, "en_US", 0, 437},
    {0x0414, "nb_NO", OWN_103 | OWN_104, 850},
    {0x0416, "pt_BR", OWN_103 | OWN_104, 850},
    {0x0804, "zh_CN", OWN_ALL, 936},
    {0x0816, "pt_PT", OWN_103 | OWN_104, 850},
    {0x8018, "ast", OWN_101 | OWN_104, 850},
};

/* The option column of usage lines 8 to 27, as the program spells the options, and whether
 * a placeholder word follows the option. */
const struct {
    const char16_t *option;
    bool placeholder;
} usage_options[] = {
    {u"\"title\"", false}, {u"/d", true},          {u"/b", false},
    {u"/i", false},        {u"/min", false},       {u"/max", false},
    {u"/low", false},      {u"/normal", false},    {u"/high", false},
    {u"/realtime", false}, {u"/abovenormal", false}, {u"/belownormal", false},
    {u"/node", true},      {u"/affinity", true},   {u"/machine", true},
    {u"/wait", false},     {u"/unix", false},      {u"/exec", false},
    {u"/ProgIDOpen", false}, {u"/?", false},
};

const quor_string_table *find_table(unsigned short id) {
    if (!__start_quor_strtab) return nullptr;
    for (const quor_string_table *t = __start_quor_strtab; t < __stop_quor_strtab; ++t)
        if (t->language == id) return t;
    return nullptr;
}

const char16_t *find_text(const quor_string_table *t, unsigned id) {
    return t->strings()->find(id);
}

std::vector<std::u16string> split_lines(const std::u16string &s) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (size_t nl; (nl = s.find(u'\n', start)) != std::u16string::npos; start = nl + 1)
        lines.push_back(s.substr(start, nl - start));
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

std::string narrow(const std::u16string &s) {
    int len = WideCharToMultiByte(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0, nullptr, nullptr);
    std::string out(len > 0 ? len : 0, '\0');
    if (len > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), (int)s.size(), &out[0], len, nullptr, nullptr);
    return out;
}

/* Text through a code page and back, as a reader of the pipe would decode it; FALSE when
 * the host does not know the code page. */
bool through_code_page(UINT cp, const std::u16string &text, std::u16string *back) {
    int len = WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    if (len <= 0) return false;
    std::string bytes(len, '\0');
    if (WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), &bytes[0], len, nullptr, nullptr) != len)
        return false;
    int wlen = MultiByteToWideChar(cp, 0, bytes.data(), len, nullptr, 0);
    if (wlen <= 0) return false;
    back->assign(wlen, u'\0');
    return MultiByteToWideChar(cp, 0, bytes.data(), len, &(*back)[0], wlen) == wlen;
}

void check_usage_shape(const std::u16string &text) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), u'\n') << "the usage text ends with a line break";
    std::vector<std::u16string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[3].rfind(u"elvet [", 0), 0u) << narrow(lines[3]);
    EXPECT_EQ(lines[4].rfind(u"elvet [", 0), 0u) << narrow(lines[4]);
    EXPECT_TRUE(lines[3].size() > 6 && lines[3].compare(lines[3].size() - 6, 6, u" [...]") == 0)
        << narrow(lines[3]);
    EXPECT_TRUE(lines[5].empty());
    for (size_t i = 0; i < 20; ++i) {
        const std::u16string &line = lines[7 + i];
        SCOPED_TRACE("usage line " + std::to_string(8 + i) + ": " + narrow(line));
        ASSERT_GT(line.size(), 15u);
        EXPECT_EQ(line[14], u' ') << "option column wider than 15";
        EXPECT_NE(line[15], u' ') << "option column narrower than 15";
        std::u16string column = line.substr(0, 15);
        std::u16string option = usage_options[i].option;
        EXPECT_EQ(column.compare(0, option.size(), option), 0);
        std::u16string rest = column.substr(option.size());
        size_t word = rest.find_first_not_of(u' ');
        if (usage_options[i].placeholder) {
            EXPECT_EQ(rest.rfind(u" ", 0), 0u) << "a blank between option and placeholder";
            ASSERT_NE(word, std::u16string::npos) << "placeholder missing";
            size_t after = rest.find(u' ', word);
            EXPECT_EQ(rest.find_first_not_of(u' ', after), std::u16string::npos) << "one placeholder word";
        } else {
            EXPECT_EQ(word, std::u16string::npos) << "no word after the option";
        }
    }
}

void PrintTo(const catalogue_language &lang, std::ostream *os) { *os << lang.name; }

class Catalogue : public ::testing::TestWithParam<catalogue_language> {};

TEST_P(Catalogue, EntriesHaveTheirShapeAndReachAPipe) {
    const catalogue_language &lang = GetParam();
    const quor_string_table *table = find_table(lang.id);
    const quor_string_table *english = find_table(0x0409);
    /* The two English tables come from the English resource file, which may be absent
     * from a partial tree; every other language must be there. */
    bool english_language = lang.id == 0x0409 || lang.id == 0x0009;
    if (!table && english_language) GTEST_SKIP() << "no English table " << lang.name;
    ASSERT_NE(table, nullptr) << "no table for " << lang.name;

    ASSERT_EQ(table->strings()->count, 3u);
    const unsigned ids[] = {MSG_USAGE, MSG_LAUNCH_FAILED, MSG_UNIX_NAME_FAILED};
    const unsigned own_bits[] = {OWN_101, OWN_103, OWN_104};
    std::u16string texts[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("entry " + std::to_string(ids[i]));
        const char16_t *text = find_text(table, ids[i]);
        ASSERT_NE(text, nullptr);
        texts[i] = text;
        if (english) {
            const char16_t *en = find_text(english, ids[i]);
            ASSERT_NE(en, nullptr);
            if (lang.own & own_bits[i])
                EXPECT_NE(texts[i], std::u16string(en)) << "translation expected";
            else
                EXPECT_EQ(texts[i], std::u16string(en)) << "the English text expected, unchanged";
        }
        /* The launcher loads each text into 2048 units, terminator included. */
        EXPECT_LE(texts[i].size(), 2047u);
        for (char16_t c : texts[i])
            EXPECT_TRUE(c == u'\n' || c >= 0x20) << "control character " << (unsigned)c;
    }

    check_usage_shape(texts[0]);

    std::vector<std::u16string> failed = split_lines(texts[1]);
    ASSERT_EQ(failed.size(), 2u) << "103 has two lines";
    EXPECT_NE(texts[1].back(), u'\n');
    EXPECT_FALSE(failed[0].empty());
    EXPECT_NE(failed[1].find(u"ShellExecuteEx"), std::u16string::npos) << narrow(failed[1]);

    EXPECT_FALSE(texts[2].empty());
    EXPECT_EQ(texts[2].find(u'\n'), std::u16string::npos) << "104 is one line without a break";

    if (lang.id == 0x0009 && english) {
        /* British English differs from US English only in the spelling of -ise words. */
        std::vector<std::u16string> us = split_lines(find_text(english, MSG_USAGE));
        std::vector<std::u16string> gb = split_lines(texts[0]);
        for (size_t i = 0; i < us.size() && i < gb.size(); ++i)
            if (i == 11 || i == 12)
                EXPECT_NE(gb[i], us[i]);
            else
                EXPECT_EQ(gb[i], us[i]) << "line " << i + 1;
    }

    bool cp_known = true;
    for (const std::u16string &text : texts) {
        std::u16string back;
        ASSERT_TRUE(through_code_page(CP_UTF8, text, &back));
        EXPECT_EQ(back, text) << "UTF-8 round trip";

        if (!through_code_page(lang.oem_cp, text, &back)) {
            cp_known = false;
            continue;
        }
        ASSERT_EQ(back.size(), text.size()) << "code page " << lang.oem_cp;
        for (size_t i = 0; i < text.size(); ++i)
            EXPECT_TRUE(back[i] == text[i] || back[i] == u'?')
                << "code page " << lang.oem_cp << " turned U+" << std::hex << (unsigned)text[i]
                << " into U+" << (unsigned)back[i];
    }
    if (!english) GTEST_SKIP() << "no English table to compare with";
    if (!cp_known) GTEST_SKIP() << "the host has no code page " << lang.oem_cp;
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, Catalogue, ::testing::ValuesIn(languages),
                         [](const ::testing::TestParamInfo<catalogue_language> &info) {
                             return std::string(info.param.name);
                         });

/* A table for a language outside the list, or twice the same language, would never be
 * chosen as meant. */
TEST(Catalogue, HoldsOnlyTheListedLanguagesOnce) {
    std::vector<unsigned short> seen;
    if (__start_quor_strtab)
        for (const quor_string_table *t = __start_quor_strtab; t < __stop_quor_strtab; ++t) {
            bool listed = false;
            for (const catalogue_language &l : languages) listed |= l.id == t->language;
            EXPECT_TRUE(listed) << "unlisted language 0x" << std::hex << t->language;
            for (unsigned short s : seen) EXPECT_NE(s, t->language) << "language twice";
            seen.push_back(t->language);
        }
    EXPECT_GE(seen.size(), 30u);
}

} // namespace
