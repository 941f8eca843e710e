/*
 * System messages: a text for every code the layer reports in every language, the
 * language FormatMessageW picks, inserts, buffers.
 */
#include "layer/locale_env.h"
#include "resources/systexts/systexts.h"
#include "locale/userlocale.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <ostream>
#include <string>
#include <vector>

namespace {

/* Every code the layer sets, and those the launcher reports for the shell's own codes. */
const DWORD layer_codes[] = {
    ERROR_SUCCESS,          ERROR_FILE_NOT_FOUND,       ERROR_PATH_NOT_FOUND,
    ERROR_TOO_MANY_OPEN_FILES, ERROR_ACCESS_DENIED,     ERROR_INVALID_HANDLE,
    ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY,         ERROR_NO_MORE_FILES,
    ERROR_BAD_LENGTH,       ERROR_GEN_FAILURE,          ERROR_SHARING_VIOLATION,
    ERROR_NOT_SUPPORTED,    ERROR_FILE_EXISTS,          ERROR_INVALID_PARAMETER,
    ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_NAME,      ERROR_MOD_NOT_FOUND,
    ERROR_PROC_NOT_FOUND,   ERROR_ALREADY_EXISTS,       ERROR_BAD_EXE_FORMAT,
    ERROR_ENVVAR_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE, ERROR_DIRECTORY,
    ERROR_MR_MID_NOT_FOUND, ERROR_NO_ASSOCIATION,       ERROR_DDE_FAIL,
    ERROR_DLL_NOT_FOUND,    ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_NOT_ENOUGH_QUOTA,
    ERROR_RESOURCE_LANG_NOT_FOUND,
};

/* The languages of the launcher's catalogue, each with the legacy codeset its users'
 * pipes and terminals may still be in (null: UTF-8 only in practice). */
struct language {
    // Goes unchanged to systexts::table and to FormatMessageW. The low ten bits are the primary
    // language and the rest the sublanguage, so 0x0416 and 0x0816 share primary 0x16 and differ
    // only in sublanguage 1 and 2.
    WORD id;
    // Also the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores, as googletest demands.
    const char *name;
    const char *codeset;
};

// Must hold the same ids as systexts::languages, each once, or HoldOnlyTheCataloguesLanguagesOnce
// fails; a language added there needs a row here.
const language languages[] = {
    {0x0001, "ar", "ISO-8859-6"},   {0x0003, "ca", "ISO-8859-15"},
    {0x0005, "cs", "ISO-8859-2"},   {0x0006, "da", "ISO-8859-1"},
    {0x0007, "de", "ISO-8859-1"},   {0x0009, "en", "ANSI_X3.4-1968"},
    {0x000a, "es", "ISO-8859-1"},   {0x000b, "fi", "ISO-8859-15"},
    {0x000c, "fr", "ISO-8859-15"},  {0x000d, "he", "ISO-8859-8"},
    {0x000e, "hu", "ISO-8859-2"},   {0x0010, "it", "ISO-8859-1"},
    {0x0011, "ja", "EUC-JP"},       {0x0012, "ko", "EUC-KR"},
    {0x0013, "nl", "ISO-8859-1"},   {0x0015, "pl", "ISO-8859-2"},
    {0x0018, "ro", nullptr}, /* its letters with a comma below are in no legacy codeset */
    {0x0019, "ru", "KOI8-R"},       {0x001a, "hr", "ISO-8859-2"},
    {0x001d, "sv", "ISO-8859-1"},   {0x001f, "tr", "ISO-8859-9"},
    {0x0022, "uk", "KOI8-U"},       {0x0024, "sl", "ISO-8859-2"},
    {0x0027, "lt", "ISO-8859-13"},  {0x0037, "ka", "GEORGIAN-PS"},
    {0x0404, "zh_TW", "BIG5"},      {0x0409, "en_US", "ANSI_X3.4-1968"},
    {0x0414, "nb_NO", "ISO-8859-1"}, {0x0416, "pt_BR", "ISO-8859-1"},
    {0x0804, "zh_CN", "GBK"},       {0x0816, "pt_PT", "ISO-8859-1"},
    {0x8018, "ast", "ISO-8859-15"},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// language. Without it a failure would print the raw bytes of the struct.
void PrintTo(const language &lang, std::ostream *os) { *os << lang.name; }

// Converts in two calls, the first to measure and the second to fill. The length is passed
// explicitly, so no terminator is counted; an empty string or a failed conversion measures 0 and
// comes back empty.
std::string utf8(const std::u16string &s)
{
    int len = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(len > 0 ? len : 0), '\0');
    if (len > 0)
        WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), &out[0], len, nullptr, nullptr);
    return out;
}

// The inverse of utf8(), with the same measuring call first. The tests chain the two to see
// whether a text survives the round trip.
std::u16string from_utf8(const std::string &s)
{
    int len = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::u16string out(size_t(len > 0 ? len : 0), u'\0');
    if (len > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &out[0], len);
    return out;
}

/* The inserts of a text ("%1", "%2!d!") in order. */
std::vector<std::u16string> inserts_of(const std::u16string &text)
{
    std::vector<std::u16string> found;
    for (size_t at = 0; (at = text.find(u'%', at)) != std::u16string::npos; at++) {
        // Takes the '%' and the digits after it, leaving out any format: "%2!d!" is recorded as
        // "%2". A '%' with no digits is recorded alone, so "%%" gives two entries.
        size_t end = at + 1;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
            end++;
        found.push_back(text.substr(at, end - at));
    }
    // A translation may need its inserts in another sequence, so "%2 ... %1" has to compare equal
    // to "%1 ... %2". Repeats are kept, so an insert used twice in one language and once in the
    // other still differs.
    std::sort(found.begin(), found.end());
    return found;
}

// Runs its TEST_P cases once per row of languages. The plain TESTs named SystemTexts further down
// do not derive from this class; the instantiated cases carry the prefix AllLanguages/, which
// keeps the two suites apart.
class SystemTexts : public ::testing::TestWithParam<language> {};

TEST_P(SystemTexts, EveryCodeHasItsOwnPlainTextThatSurvivesTheWayOut)
{
    const language &lang = GetParam();
    const quor_packed_strings_header *table = systexts::table(lang.id);
    ASSERT_NE(table, nullptr) << "no system texts for " << lang.name;
    // 0x0009 and 0x0409 both have primary language 0x09, so "en" and "en_US" are both excused from
    // differing from the English text.
    bool english = PRIMARYLANGID(lang.id) == 0x09;
    for (DWORD code : layer_codes) {
        SCOPED_TRACE("code " + std::to_string(code));
        // Looks in this language's own table rather than through systexts::text, so that the check
        // is about the table itself.
        const char16_t *own = table->find(code);
        ASSERT_NE(own, nullptr) << "the language has no text of its own";
        std::u16string text = own, en = systexts::text(code, systexts::english);
        if (!english) {
            EXPECT_NE(text, en) << "English where the language has words: " << utf8(text);
        }
        // Inserts are filled by number: a translation without %1 would drop the file name, and one
        // with an additional %2 would ask for an argument the caller never passed.
        EXPECT_EQ(inserts_of(text), inserts_of(en)) << utf8(text);
        ASSERT_FALSE(text.empty());
        for (char16_t c : text)
            EXPECT_GE(c, 0x20) << "a control character or line break in " << utf8(text);
        EXPECT_NE(text.back(), u' ');
        EXPECT_NE(text.front(), u' ');
        EXPECT_EQ(text.find(u"  "), std::u16string::npos) << utf8(text);

        EXPECT_EQ(from_utf8(utf8(text)), text) << "lost on the way to UTF-8";
        if (lang.codeset) {
            std::string bytes;
            bool substituted = false;
            // Success means a converter exists, not that every character fitted: '?' takes the
            // place of what the codeset lacks. The flag therefore has to be checked separately.
            ASSERT_TRUE(host::to_codeset(text, lang.codeset, '?', bytes, &substituted))
                << "no converter for " << lang.codeset;
            EXPECT_FALSE(substituted) << lang.codeset << " lacks a character of " << utf8(text);
        }
    }
    // Each code was found above, so an equal count leaves no room for an additional entry. This
    // holds only while layer_codes lists no code twice.
    EXPECT_EQ(table->count, sizeof(layer_codes) / sizeof(layer_codes[0]))
        << "a text for a code the layer does not set";
}

/* Asked for by id, each language gives its own text, with the insert in place. */
TEST_P(SystemTexts, AnExplicitLanguageGivesItsText)
{
    const language &lang = GetParam();
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY the last parameter is read as an array of pointer-sized
    // slots, one per insert, despite its va_list type. Dropping the flag would make the call walk
    // this array as a real va_list.
    DWORD_PTR args[1] = {reinterpret_cast<DWORD_PTR>(u"C:\\dir\\prog.exe")};
    WCHAR buf[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                             ERROR_FILE_NOT_FOUND, lang.id, buf, 512,
                             reinterpret_cast<va_list *>(args));
    ASSERT_GT(n, 0u);
    std::u16string expected = systexts::text(ERROR_FILE_NOT_FOUND, lang.id);
    // The expected text is built by hand from the raw one. Only the first "%1" is replaced, two
    // characters long, so a text that repeated the insert or gave it a format would not match.
    size_t at = expected.find(u"%1");
    ASSERT_NE(at, std::u16string::npos);
    expected.replace(at, 2, u"C:\\dir\\prog.exe");
    EXPECT_EQ(std::u16string(buf, n), expected);
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, SystemTexts, ::testing::ValuesIn(languages),
                         [](const ::testing::TestParamInfo<language> &info) {
                             return std::string(info.param.name);
                         });

TEST(SystemTexts, HoldOnlyTheCataloguesLanguagesOnce)
{
    size_t count;
    const WORD *ids = systexts::languages(&count);
    std::vector<WORD> listed;
    for (const language &l : languages)
        listed.push_back(l.id);
    std::vector<WORD> have(ids, ids + count);
    // Sorted vectors rather than sets: the order of the catalogue does not matter, but an id
    // listed twice on either side still shows as a difference.
    std::sort(listed.begin(), listed.end());
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, listed);
}

TEST(SystemTexts, LanguagesAskedForByIdAndThoseTheLayerLacks)
{
    const struct {
        // Wider than a WORD so that 0x10407 arrives whole; cut to 16 bits it would be 0x0407, a
        // German id, and would find a text.
        DWORD langid;
        // The row whose text is expected. 0x0807 has primary 0x07 and so expects the text of
        // 0x0007. 0x8018 and 0x8418 both have primary 0x18, Romanian, yet the first has its own
        // row and the second must fail rather than give Romanian.
        WORD text_of; /* 0: ERROR_RESOURCE_LANG_NOT_FOUND */
        const char *why;
    } cases[] = {
        {0x0807, 0x0007, "de_CH: German"},
        {0x0c0a, 0x000a, "es_ES: Spanish"},
        {0x0809, 0x0409, "en_GB: English"},
        {0x0c04, 0x0404, "zh_HK: traditional Chinese"},
        {0x0418, 0x0018, "ro_RO: Romanian"},
        {0x8018, 0x8018, "Asturian"},
        {0x0408, 0, "Greek: no texts"},
        {0x8418, 0, "another private sublanguage of Romanian"},
        {0x10407, 0, "not a language id"},
    };
    locale_env env;
    // French is a language the layer has but no case expects, so falling back to the user's
    // language instead of honouring the id would show up, for Greek as well.
    env.set("LANG", "fr_FR.UTF-8");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        WCHAR buf[512];
        SetLastError(0);
        // No arguments are passed and inserts are not ignored, which works because this code's
        // text takes no insert.
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_OUTOFMEMORY,
                                 c.langid, buf, 512, nullptr);
        if (c.text_of) {
            EXPECT_EQ(std::u16string(buf, n), systexts::text(ERROR_OUTOFMEMORY, c.text_of));
        } else {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_LANG_NOT_FOUND));
        }
    }
    /* An unknown code is unknown in every language. */
    WCHAR buf[16];
    SetLastError(0);
    // Greek has no texts either, but the unknown code decides the error: ERROR_MR_MID_NOT_FOUND,
    // not ERROR_RESOURCE_LANG_NOT_FOUND.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 123456, 0x0408, buf, 16, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
}

/* What the launcher does: allocate, system text, one string insert. */
std::u16string system_text(DWORD code, const WCHAR *insert, DWORD *status = nullptr)
{
    DWORD_PTR args[1] = {reinterpret_cast<DWORD_PTR>(insert)};
    WCHAR *text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter is really the address of a pointer
    // to fill, hence the cast, and the size 0 is a minimum. Language id 0 leaves the choice of
    // language to the layer.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0,
                             reinterpret_cast<va_list *>(args));
    if (status)
        *status = n;
    std::u16string out = n ? std::u16string(text, n) : std::u16string();
    if (n) {
        EXPECT_EQ(text[n], 0);
    }
    // The buffer belongs to the caller and is freed after the copy. On failure text is still null,
    // which LocalFree accepts. Callers read GetLastError after this function returns, so nothing
    // here may overwrite it.
    LocalFree(text);
    return out;
}

TEST(Messages, EveryCodeOfTheLayerHasAPlainText)
{
    locale_env env;
    for (DWORD code : layer_codes) {
        std::u16string text = system_text(code, u"C:\\x\\prog.exe");
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), u'\n') << code;
        EXPECT_EQ(text.find(u'\r'), std::u16string::npos) << code;
        // The insert passed in holds no '%', so one found here can only come from the text itself.
        EXPECT_EQ(text.find(u'%'), std::u16string::npos) << code; /* all inserts filled */
        /* The same text, inserts left alone, into a caller's buffer. */
        WCHAR buf[512];
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buf, 512, nullptr);
        EXPECT_GT(n, 0u) << code;
        EXPECT_EQ(buf[n], 0);
    }
}

TEST(Messages, FirstInsertIsTheFileName)
{
    // With the locale variables cleared the texts come out in English, which the exact sentences
    // below rely on.
    locale_env env;
    EXPECT_EQ(system_text(ERROR_BAD_EXE_FORMAT, u"C:\\x\\prog.exe"),
              u"C:\\x\\prog.exe is not a program this system can run.");
    EXPECT_NE(system_text(ERROR_FILE_NOT_FOUND, u"notepad").find(u"notepad"),
              std::u16string::npos);
    EXPECT_EQ(system_text(ERROR_BAD_EXE_FORMAT, nullptr),
              u"(null) is not a program this system can run.");
    /* A name full of '%' is inserted as it is, never read as a format. */
    EXPECT_EQ(system_text(ERROR_BAD_EXE_FORMAT, u"%1%n%2!s!"),
              u"%1%n%2!s! is not a program this system can run.");

    WCHAR buf[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, ERROR_BAD_EXE_FORMAT, 0, buf, 256, nullptr);
    EXPECT_EQ(std::u16string(buf, n), u"%1 is not a program this system can run.");
}

TEST(Messages, UnknownCodeAndBadRequests)
{
    // Starts at 1 so that the 0 checked below is known to come from the call.
    DWORD status = 1;
    SetLastError(0);
    EXPECT_EQ(system_text(123456, u"x", &status), u"");
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));

    WCHAR buf[16];
    /* Inserts wanted but none given. */
    SetLastError(0);
    // The sentence would not fit in 16 characters either, so this also fixes which error wins: the
    // absent arguments are reported before the small buffer.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_BAD_EXE_FORMAT, 0, buf,
                             16, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    /* The caller's buffer too small. */
    SetLastError(0);
    // Needs a text of at least 16 characters, since 15 and the terminator would still fit.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, ERROR_ACCESS_DENIED, 0, buf, 16, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

// Hands its variable arguments on as a va_list, the form FormatMessageW expects without the array
// flag. A failed call returns 0 and so gives an empty string, with the reason left in
// GetLastError.
std::u16string from_string(const WCHAR *format, ...)
{
    va_list ap;
    va_start(ap, format);
    WCHAR buf[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buf, 256, &ap);
    va_end(ap);
    return std::u16string(buf, n);
}

TEST(Messages, InsertFormatsAndEscapes)
{
    EXPECT_EQ(from_string(u"%1 and %2", u"one", u"two"), u"one and two");
    EXPECT_EQ(from_string(u"%1!d! items, %2!04x!", -3, 0xab), u"-3 items, 00ab");
    EXPECT_EQ(from_string(u"[%1!5s!]", u"ab"), u"[   ab]");
    EXPECT_EQ(from_string(u"%1!hs!", "narrow"), u"narrow");
    // The argument types have to match the formats: I64 takes a 64-bit value from the list, so a
    // plain int in place of -5LL would be read with the wrong size.
    EXPECT_EQ(from_string(u"%1!I64d! %2!I64x! %3!I32u!", -5LL, 0x123456789ULL, 7u),
              u"-5 123456789 7");
    // %0 ends the message on the spot, so " never" is dropped and no line break is added; %n gives
    // a carriage return and a line feed.
    EXPECT_EQ(from_string(u"100%% sure%.%t|%n|%0 never"), u"100% sure.\t|\r\n|");

    /* A wide number comes out whole, digits included; one past the limit of a whole
     * message fails the call for that limit. */
    EXPECT_EQ(from_string(u"%1!200d!", 7), std::u16string(199, u' ') + u"7");
    // The minus sign pads on the right: two digits and 148 spaces make 150, and the bar shows that
    // the text after a wide insert is kept.
    EXPECT_EQ(from_string(u"%1!-150x!|", 0xab), u"ab" + std::u16string(148, u' ') + u"|");
    SetLastError(0);
    EXPECT_EQ(from_string(u"%1!70000d!", 1), u"");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    // Strings go in as pointers, but 42 sits in its slot as the value itself, which %3!u! reads as
    // a number.
    DWORD_PTR args[3] = {reinterpret_cast<DWORD_PTR>(u"a"), reinterpret_cast<DWORD_PTR>(u"b"),
                         42};
    WCHAR buf[64];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             u"%2%1%3!u!%1", 0, 0, buf, 64, reinterpret_cast<va_list *>(args));
    EXPECT_EQ(std::u16string(buf, n), u"ba42a"); /* any order from an array */
}

} // namespace
