/* Code pages: the user's locale decides GetOEMCP/GetACP; conversions never best-fit. */
#include "layer/locale_env.h"
#include "locale/userlocale.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct locale_case {
    const char *locale;
    UINT oem, ansi;
};

TEST(CodePages, OemAndAnsiPagesFollowTheLocale)
{
    const locale_case cases[] = {
        {nullptr, 65001, 65001},           /* nothing set: the C locale, ASCII in UTF-8 */
        {"C", 65001, 65001},
        {"POSIX", 65001, 65001},
        {"C.UTF-8", 65001, 65001},
        {"en_US.UTF-8", 65001, 65001},
        {"de_DE.utf8", 65001, 65001},      /* codeset spelt as glibc lists it */
        {"ja_JP.UTF-8@mod", 65001, 65001}, /* a modifier after the codeset */
        {"en_GB", 65001, 65001},           /* not installed, no codeset: ASCII */
        {"en_US.ISO-8859-1", 28591, 28591},
        {"de_DE.ISO-8859-1@euro", 28591, 28591},
        {"fr_FR.ISO-8859-15", 28605, 28605},
        {"pl_PL.ISO-8859-2", 28592, 28592},
        {"ru_RU.KOI8-R", 20866, 20866},
        {"uk_UA.KOI8-U", 21866, 21866},
        {"ru_RU.CP1251", 1251, 1251},
        {"lt_LT.ISO-8859-13", 28603, 28603},
        {"ja_JP.eucJP", 20932, 20932},
        {"zh_CN.GB18030", 54936, 54936},
        {"zh_SG.GBK", 936, 936},
        {"zh_TW.Big5", 950, 950},
        {"ko_KR.eucKR", 949, 949},
        {"hy_AM.ARMSCII-8", 0xe000, 0xe000}, /* no number of its own: a private one */
        {"xx_YY.ISO-8859-1", 28591, 28591},  /* the language has no say */
    };
    for (const auto &c : cases) {
        locale_env env;
        env.set("LANG", c.locale);
        EXPECT_EQ(GetOEMCP(), c.oem) << (c.locale ? c.locale : "(unset)");
        EXPECT_EQ(GetACP(), c.ansi) << (c.locale ? c.locale : "(unset)");
    }
}

TEST(CodePages, LocaleVariablesTakePrecedenceInOrder)
{
    locale_env env;
    env.set("LANG", "ru_RU.KOI8-R");
    env.set("LC_CTYPE", "pl_PL.ISO-8859-2");
    EXPECT_EQ(GetOEMCP(), 28592u); /* LC_CTYPE over LANG */
    env.set("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(GetOEMCP(), 65001u); /* LC_ALL over both */
    env.set("LC_ALL", "");
    EXPECT_EQ(GetOEMCP(), 28592u); /* an empty value counts as unset */
    env.set("LC_MESSAGES", "ja_JP.eucJP");
    EXPECT_EQ(GetOEMCP(), 28592u); /* LC_MESSAGES has no say in the codeset */
}

TEST(CodePages, CodesetOfLocaleNames)
{
    EXPECT_EQ(host::locale_codeset("de_DE.UTF-8"), "UTF-8");
    EXPECT_EQ(host::locale_codeset("C.utf8"), "UTF-8");
    EXPECT_EQ(host::locale_codeset("de_DE.ISO-8859-1@euro"), "ISO-8859-1");
    EXPECT_EQ(host::locale_codeset("C"), "ANSI_X3.4-1968");
    EXPECT_EQ(host::locale_codeset("de_DE.NO-SUCH-CODESET"), "ANSI_X3.4-1968");
}

std::string to_bytes(UINT cp, std::u16string_view text, BOOL *used = nullptr,
                     const char *defchar = nullptr)
{
    int n = WideCharToMultiByte(cp, 0, text.data(), int(text.size()), nullptr, 0, defchar, used);
    std::string out(size_t(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), int(text.size()), &out[0], n, defchar,
                                      used),
                  n);
    }
    return out;
}

std::u16string to_text(UINT cp, std::string_view bytes)
{
    int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), &out[0], n), n);
    }
    return out;
}

TEST(CodePages, WideToBytesPerCodePage)
{
    locale_env env;
    env.set("LANG", "C.UTF-8"); /* none of the pages below is the user's */
    struct conv_case {
        UINT cp;
        std::u16string_view text;
        std::string_view bytes;
        bool defaulted;
    } cases[] = {
        {437, u"plain", "plain", false},
        {437, u"\u00e9t\u00e9", "\x82t\x82", false},
        {437, u"5\u20ac", "5?", true},                  /* no euro sign in 437 */
        {850, u"\u00df\u00c5", "\xe1\x8f", false},
        {852, u"\u0141\u00f3d\u017a", "\x9d\xa2" "d\xab", false},
        {866, u"\u041f\u0440\u0438", "\x8f\xe0\xa8", false},
        {1252, u"\u20ac", "\x80", false},
        {932, u"\u65e5\u672c", "\x93\xfa\x96\x7b", false},
        {936, u"\u4e2d", "\xd6\xd0", false},
        {949, u"\ud55c", "\xc7\xd1", false},
        {950, u"\u4e2d", "\xa4\xa4", false},
        {932, u"a\U0001F600b", "a?b", true},            /* a pair is one character */
        {1252, u"x\xd800y", "x?y", true},               /* a lone surrogate */
        {1252, u"\xdcff", "?", true},                   /* a raw Unix byte means nothing here */
        {437, u"\uff0f", "?", true},                    /* no best fit: never a '/' */
        {CP_UTF8, u"a\u00e9\U0001F600", "a\xc3\xa9\xf0\x9f\x98\x80", false},
        {CP_UTF8, u"raw\xdc80\xdcff", "raw\x80\xff", false}, /* lossless stand-ins */
    };
    for (const auto &c : cases) {
        BOOL used = FALSE;
        BOOL *usedp = c.cp == CP_UTF8 ? nullptr : &used;
        EXPECT_EQ(to_bytes(c.cp, c.text, usedp), std::string(c.bytes)) << "code page " << c.cp;
        EXPECT_EQ(bool(used), c.defaulted) << "code page " << c.cp;
    }
    /* The default character is the one the pointer names, whatever follows it. */
    const char not_a_string[2] = {'#', 'X'};
    EXPECT_EQ(to_bytes(1252, u"a\u4e00b", nullptr, not_a_string), "a#b");
}

TEST(CodePages, BytesToWidePerCodePage)
{
    EXPECT_EQ(to_text(866, "\x8f\xe0\xa8\xa2\xa5\xe2"), u"\u041f\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(to_text(437, "\x82"), u"\u00e9");
    EXPECT_EQ(to_text(932, "\x93\xfa\x96\x7b"), u"\u65e5\u672c");
    EXPECT_EQ(to_text(932, "a\x81"), u"a?");            /* cut-off double byte */
    EXPECT_EQ(to_text(CP_UTF8, "ok\xff"), u"ok\xdcff"); /* lossless for Unix text */
}

TEST(CodePages, SizesTerminatorsAndBadArguments)
{
    char buf[8];
    std::memset(buf, 'X', sizeof(buf));
    /* -1: the terminator is converted and counted. */
    EXPECT_EQ(WideCharToMultiByte(437, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(437, 0, u"abc", -1, buf, 4, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(buf, 5), std::string("abc\0X", 5));

    /* Too small: nothing written past the buffer, nothing at all in fact. */
    std::memset(buf, 'X', sizeof(buf));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(437, 0, u"abcdef", 6, buf, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(buf, 8), "XXXXXXXX");

    WCHAR wbuf[2];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "abc", 3, wbuf, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    /* A default character of the caller's choice. */
    BOOL used = FALSE;
    EXPECT_EQ(to_bytes(437, u"\u20ac", &used, "*"), "*");
    EXPECT_TRUE(used);

    struct bad_case {
        UINT cp;
        const WCHAR *src;
        int srclen;
        char *dst;
        int dstlen;
        const char *defchar;
    } bad[] = {
        {437, nullptr, 3, nullptr, 0, nullptr},   /* no source */
        {437, u"abc", 0, nullptr, 0, nullptr},    /* empty source */
        {437, u"abc", 3, nullptr, 5, nullptr},    /* size without a buffer */
        {437, u"abc", 3, buf, -1, nullptr},       /* negative size */
        {12345, u"abc", 3, nullptr, 0, nullptr},  /* no such code page */
        {CP_UTF8, u"abc", 3, nullptr, 0, "?"},    /* UTF-8 takes no default character */
    };
    for (const auto &b : bad) {
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(b.cp, 0, b.src, b.srclen, b.dst, b.dstlen, b.defchar,
                                      nullptr),
                  0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}

TEST(CodePages, OemAndAnsiAliasesFollowTheLocale)
{
    locale_env env;
    env.set("LANG", "ru_RU.KOI8-R");
    EXPECT_EQ(to_bytes(CP_OEMCP, u"\u041f"), "\xf0"); /* the locale's own KOI8-R */
    EXPECT_EQ(to_bytes(CP_ACP, u"\u041f"), "\xf0");
    /* Raw Unix bytes go back as they came into the user's page, and only into it. */
    BOOL used = TRUE;
    EXPECT_EQ(to_bytes(20866, u"\xdcf0\xdcd2!", &used), "\xf0\xd2!");
    EXPECT_FALSE(used);
    EXPECT_EQ(to_bytes(28591, u"\xdcf0", &used), "?");
    EXPECT_TRUE(used);
    env.set("LANG", "C.UTF-8");
    EXPECT_EQ(to_bytes(CP_OEMCP, u"\u041f"), "\xd0\x9f");
}

} // namespace
