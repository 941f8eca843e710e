/*
 * String resources: the user's language, which LoadStringW and FormatMessageW choose
 * alike, the fallback chain, and the copy rules.
 */
#include "layer/locale_env.h"
#include "resource.h"
#include "resources/systexts/systexts.h"
#include "locale/userlocale.h"

#include <windows.h>

#include <quorres.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

extern "C" {
// The linker supplies these two bounds for a section named quor_strtab. Being weak, they let the
// test link even when no such section exists; both are then null, which catalogue_text checks
// before it walks the tables.
extern const struct quor_string_table __start_quor_strtab[] __attribute__((weak));
extern const struct quor_string_table __stop_quor_strtab[] __attribute__((weak));
}

namespace {

/* The 32 languages of the launcher's catalogue. */
const WORD catalogue[] = {0x0001, 0x0003, 0x0005, 0x0006, 0x0007, 0x0009, 0x000a, 0x000b,
                          0x000c, 0x000d, 0x000e, 0x0010, 0x0011, 0x0012, 0x0013, 0x0015,
                          0x0018, 0x0019, 0x001a, 0x001d, 0x001f, 0x0022, 0x0024, 0x0027,
                          0x0037, 0x0404, 0x0409, 0x0414, 0x0416, 0x0804, 0x0816, 0x8018};

// A language id keeps the primary language in its low ten bits and the country form above them:
// de_AT is 0x0c07, which is form 3 shifted left by ten, plus 7 for German. The codeset and the @
// modifier must not change the id, and a bare language gets a default country, so "pt" is 0x0816
// and "zh" is 0x0804.
TEST(Resources, LocaleNamesMapToWindowsLanguageIds)
{
    const struct {
        const char *name;
        WORD langid;
    } cases[] = {
        {"C", 0x0409},         {"POSIX", 0x0409},     {"C.UTF-8", 0x0409},
        {"ca_ES", 0x0403},     {"cs_CZ", 0x0405},     {"da_DK", 0x0406},
        {"de_DE", 0x0407},     {"de_AT", 0x0c07},     {"de_CH.UTF-8", 0x0807},
        {"en_GB", 0x0809},     {"en_US", 0x0409},     {"es_ES", 0x0c0a},
        {"fi_FI", 0x040b},     {"fr_FR", 0x040c},     {"he_IL", 0x040d},
        {"hu_HU", 0x040e},     {"it_IT", 0x0410},     {"ja_JP.eucJP", 0x0411},
        {"ko_KR", 0x0412},     {"nl_NL", 0x0413},     {"pl_PL", 0x0415},
        {"ro_RO", 0x0418},     {"ru_RU", 0x0419},     {"hr_HR", 0x041a},
        {"sv_SE", 0x041d},     {"tr_TR", 0x041f},     {"uk_UA", 0x0422},
        {"sl_SI", 0x0424},     {"lt_LT", 0x0427},     {"ka_GE", 0x0437},
        {"zh_TW", 0x0404},     {"nb_NO", 0x0414},     {"pt_BR", 0x0416},
        {"zh_CN", 0x0804},     {"pt_PT", 0x0816},     {"ast_ES", 0x8018},
        {"ast_ES.UTF-8", 0x8018}, {"ast", 0x8018},    {"ar_SA", 0x0401},
        {"de", 0x0407},        {"pt", 0x0816},        {"zh", 0x0804},
        {"de_XX", 0x0407},     /* an unknown country: the language's usual form */
        {"de_DE.ISO-8859-1@euro", 0x0407},
        {"xx_YY", 0},          /* unknown language */
    };
    for (const auto &c : cases)
        EXPECT_EQ(host::langid_from_locale(c.name), c.langid) << c.name;
}

/* The launcher's own text of an entry in exactly this language. */
std::u16string catalogue_text(WORD language, UINT id)
{
    // A table in the right language that lacks the id does not end the walk, so a language may be
    // spread over several tables.
    for (const quor_string_table *t = __start_quor_strtab; t && t < __stop_quor_strtab; t++)
        if (t->language == language)
            if (const char16_t *text = t->strings()->find(id))
                return text;
    // A marker instead of an empty string: load() returns an empty string when it fails, and two
    // empty strings would compare equal and hide a missing entry.
    return u"(none)";
}

// Declared ahead of its definition because the test on the user's language needs it first.
std::u16string load(UINT id);

std::u16string system_text(DWORD code)
{
    WCHAR buf[512];
    // Language 0 leaves the choice to the call, which is what the test is after. The result counts
    // the characters without the terminator, and 0 on failure gives an empty string.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buf, 512, nullptr);
    return std::u16string(buf, n);
}

/* One table for both calls: the user's language from the environment, and the language
 * that LoadStringW's entry and FormatMessageW's system text both come from. */
TEST(Resources, StringsAndSystemTextsFollowTheUserLanguageAlike)
{
    const struct {
        const char *language, *lc_all, *lc_messages, *lang;
        // wanted is the id that ui_language derives from the environment; chosen is the catalogue
        // language whose text must then appear. They differ where the catalogue has no exact
        // match: ro_RO wants 0x0418 and gets 0x0018, while el_GR is wanted as 0 and ends at
        // American English, 0x0409.
        WORD wanted, chosen;
        const char *why;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 0x0409, 0x0409, "nothing set: C"},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", 0x0407, 0x0007, "LANG"},
        {nullptr, nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", 0x040c, 0x000c, "LC_MESSAGES over LANG"},
        {nullptr, "ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", 0x0411, 0x0011, "LC_ALL first"},
        {nullptr, "", "fr_FR.UTF-8", nullptr, 0x040c, 0x000c, "empty LC_ALL is unset"},
        {"sv:de", nullptr, nullptr, "de_DE.UTF-8", 0x041d, 0x001d, "LANGUAGE first entry"},
        {"xx:pl", nullptr, nullptr, "de_DE.UTF-8", 0x0415, 0x0015, "unknown entries passed over"},
        {"xx", nullptr, nullptr, "de_DE.UTF-8", 0x0407, 0x0007, "nothing known: the locale"},
        {":nl", nullptr, nullptr, "de_DE.UTF-8", 0x0413, 0x0013, "empty entries passed over"},
        {"sv", nullptr, nullptr, "C", 0x0409, 0x0409, "LANGUAGE ignored under C"},
        {"sv", "POSIX", nullptr, "de_DE.UTF-8", 0x0409, 0x0409, "LANGUAGE ignored under POSIX"},
        {"sv", nullptr, nullptr, nullptr, 0x0409, 0x0409, "no locale at all is C"},
        {"sv", nullptr, nullptr, "C.UTF-8", 0x041d, 0x001d, "C.UTF-8 is not plain C"},
        {nullptr, nullptr, nullptr, "ru_RU.KOI8-R", 0x0419, 0x0019, "a legacy codeset"},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", 0x0809, 0x0009, "neutral English"},
        {nullptr, nullptr, nullptr, "zh_HK.UTF-8", 0x0c04, 0x0404, "traditional script"},
        {nullptr, nullptr, nullptr, "zh_SG.UTF-8", 0x1004, 0x0804, "simplified script"},
        {nullptr, nullptr, nullptr, "nn_NO.UTF-8", 0x0814, 0x0414, "same primary language"},
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8", 0x0416, 0x0416, "exact"},
        {nullptr, nullptr, nullptr, "ro_RO.UTF-8", 0x0418, 0x0018, "neutral Romanian"},
        {nullptr, nullptr, nullptr, "ast_ES.UTF-8", 0x8018, 0x8018, "Asturian, not Romanian"},
        {nullptr, nullptr, nullptr, "el_GR.UTF-8", 0, 0x0409, "not in the catalogue"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        locale_env env;
        // Each row passes all four variables, including those it leaves null, so that the outcome
        // depends on the row alone and not on the one before it.
        env.set("LANGUAGE", c.language);
        env.set("LC_ALL", c.lc_all);
        env.set("LC_MESSAGES", c.lc_messages);
        env.set("LANG", c.lang);
        EXPECT_EQ(host::ui_language(), c.wanted);
        EXPECT_EQ(load(MSG_UNIX_NAME_FAILED), catalogue_text(c.chosen, MSG_UNIX_NAME_FAILED));
        // Both texts are compared against the same chosen language, so the test fails if
        // LoadStringW and FormatMessageW ever pick differently, even if each choice would be
        // reasonable alone.
        EXPECT_EQ(system_text(ERROR_OUTOFMEMORY),
                  std::u16string(systexts::text(ERROR_OUTOFMEMORY, c.chosen)));
    }
}

// Calls choose_language directly with a fixed list, so neither the environment nor the linked
// string tables play a part. An exact match wins, then the neutral form, then a relative with the
// same primary language, and last 0x0409. For nn_NO, 0x0814 has primary id 0x14; 0x0014 is not in
// the list, so 0x0414 is taken. Chinese has two candidates with primary id 4, and the script
// decides between them.
TEST(Resources, FallbackChainOverTheCatalogue)
{
    const size_t n = sizeof(catalogue) / sizeof(catalogue[0]);
    const struct {
        WORD wanted, chosen;
        const char *why;
    } cases[] = {
        {0x0409, 0x0409, "exact"},
        {0x0809, 0x0009, "en_GB: neutral English"},
        {0x0c09, 0x0009, "en_AU: neutral English"},
        {0x0407, 0x0007, "de_DE: neutral German"},
        {0x0c07, 0x0007, "de_AT: German"},
        {0x0416, 0x0416, "pt_BR: exact"},
        {0x0816, 0x0816, "pt_PT: exact"},
        {0x0404, 0x0404, "zh_TW: exact"},
        {0x0c04, 0x0404, "zh_HK: traditional script"},
        {0x1004, 0x0804, "zh_SG: simplified script"},
        {0x8018, 0x8018, "Asturian: exact"},
        {0x0418, 0x0018, "ro_RO: neutral Romanian"},
        {0x0814, 0x0414, "nn_NO: same primary language"},
        {0x0408, 0x0409, "Greek: not in the catalogue"},
        {0, 0x0409, "unknown"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host::choose_language(c.wanted, catalogue, n), c.chosen) << c.why;

    /* Asturian shares a primary id with Romanian but is another language: neither takes
     * the other's text. */
    const WORD romanian_only[] = {0x0018, 0x0409};
    // The low ten bits of 0x8018 are 0x18, the Romanian primary id, so a plain comparison of
    // primary ids would wrongly pair the two. Both directions must end at English instead.
    EXPECT_EQ(host::choose_language(0x8018, romanian_only, 2), 0x0409);
    const WORD asturian_only[] = {0x8018, 0x0409};
    EXPECT_EQ(host::choose_language(0x0418, asturian_only, 2), 0x0409);
    // With a count of 0 there is not even an English entry to fall back on, and the answer is 0.
    EXPECT_EQ(host::choose_language(0x0407, asturian_only + 1, 0), 0);
}

std::u16string load(UINT id)
{
    // Larger than the longest text checked here, the 1425 characters of the usage, so that load()
    // returns it uncut.
    WCHAR buf[2048];
    int n = LoadStringW(GetModuleHandleW(nullptr), id, buf, 2048);
    // Guards the conversion to size_t: a result of 0 or below becomes an empty string instead of a
    // huge length.
    return std::u16string(buf, size_t(n > 0 ? n : 0));
}

TEST(Resources, EnglishUsageIs27LinesAnd1425Characters)
{
    // No variable is set on it, so the texts below are expected in American English.
    locale_env env;
    std::u16string usage = load(MSG_USAGE);
    EXPECT_EQ(usage.size(), 1425u);
    // With 27 newlines and the last character being one of them, no unfinished 28th line can
    // follow.
    EXPECT_EQ(std::count(usage.begin(), usage.end(), u'\n'), 27);
    EXPECT_EQ(usage.back(), u'\n');
    EXPECT_NE(usage.find(u"/min           Start the program minimized.\n"), std::u16string::npos);
    EXPECT_EQ(load(MSG_LAUNCH_FAILED),
              u"Application could not be started, or no application associated with the "
              u"specified file.\nShellExecuteEx failed");
    EXPECT_EQ(load(MSG_UNIX_NAME_FAILED),
              u"Could not translate the specified Unix filename to a DOS filename.");
}

TEST(Resources, BritishSpellingsForBritishLocales)
{
    // en_GB has an id of its own and no table, so it falls back to the neutral 0x0009, as does
    // en_AU; that table holds the British spellings. Plain "en" must resolve to 0x0409 instead.
    for (const char *lang : {"en_GB.UTF-8", "en_AU", "en"}) {
        locale_env env;
        env.set("LANG", lang);
        std::u16string usage = load(MSG_USAGE);
        bool british = std::string(lang) != "en"; /* plain "en" is American English */
        EXPECT_EQ(usage.find(u"minimised.\n") != std::u16string::npos, british) << lang;
        EXPECT_EQ(usage.find(u"maximised.\n") != std::u16string::npos, british) << lang;
        // Changing z to s keeps the length, so both spellings give the same 1425 characters.
        EXPECT_EQ(usage.size(), 1425u) << lang;
        /* 0x0009 repeats the American failure texts. */
        EXPECT_EQ(load(MSG_UNIX_NAME_FAILED),
                  u"Could not translate the specified Unix filename to a DOS filename.");
    }
}

TEST(Resources, CopyIsCutToTheBufferAndTerminated)
{
    locale_env env;
    WCHAR buf[10];
    // The filler shows which elements LoadStringW wrote and which it left alone.
    std::fill(std::begin(buf), std::end(buf), u'#');
    // The size counts the terminator: of 6 elements, 5 take "Could" and buf[5] takes the zero.
    // buf[6] must therefore still hold the filler.
    EXPECT_EQ(LoadStringW(nullptr, MSG_UNIX_NAME_FAILED, buf, 6), 5);
    EXPECT_EQ(std::u16string(buf), u"Could");
    EXPECT_EQ(buf[6], u'#');
    // One element has room for the terminator only, so nothing is copied and the result is 0,
    // though the entry exists.
    EXPECT_EQ(LoadStringW(nullptr, MSG_UNIX_NAME_FAILED, buf, 1), 0);
    EXPECT_EQ(buf[0], 0);

    /* Size 0: a pointer to the read-only text itself. */
    const WCHAR *text = nullptr;
    // In this mode the buffer argument is really the address of a pointer that the call fills in,
    // hence the cast.
    int n = LoadStringW(nullptr, MSG_UNIX_NAME_FAILED, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_EQ(n, 66);
    ASSERT_NE(text, nullptr);
    // Built from the pointer and the length, because the text in place is not promised to end with
    // a zero.
    EXPECT_EQ(std::u16string(text, size_t(n)),
              u"Could not translate the specified Unix filename to a DOS filename.");
}

TEST(Resources, MissingEntryReportsNotFound)
{
    locale_env env;
    // Starts with content so that the check on buf[0] proves the call emptied the buffer when it
    // found no entry.
    WCHAR buf[8] = u"junk";
    // Cleared before each call, so that the code read afterwards must come from that call and not
    // from an earlier failure.
    SetLastError(0);
    EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 9999, buf, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(buf[0], 0);
    SetLastError(0);
    // The entry exists here, so the failure can only come from the null buffer, which is not
    // allowed with a size other than 0.
    EXPECT_EQ(LoadStringW(nullptr, MSG_USAGE, nullptr, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Resources, UnknownLanguageFallsBackToAmericanEnglish)
{
    locale_env env;
    env.set("LANG", "xx_YY.UTF-8");
    // The spelling tells the two English tables apart: "minimized." is in 0x0409, while the
    // neutral 0x0009 has "minimised."
    EXPECT_NE(load(MSG_USAGE).find(u"minimized."), std::u16string::npos);
}

} // namespace
