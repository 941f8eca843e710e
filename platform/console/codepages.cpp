/*
 * Code pages: GetOEMCP, GetACP, WideCharToMultiByte, MultiByteToWideChar, and the user's
 * locale and codeset that the console and these calls share.
 *
 * Decisions where Windows behaviour cannot carry over:
 *  - The user's locale is the first of LC_ALL, LC_CTYPE, LANG that is set and not empty
 *    (POSIX counts an empty value as unset). It need not be installed: its codeset is the
 *    one its name gives, else the installed locale's (asked with newlocale, so the
 *    process's own locale is never touched), else ASCII.
 *  - GetOEMCP and GetACP are 65001 for a UTF-8 locale, otherwise the classic pages of the
 *    locale's language. glibc has no converter for the Arabic OEM page 720, so Arabic
 *    gets the older DOS Arabic page 864; Georgian has no classic page at all and gets
 *    the system default, 437 / 1252.
 *  - Conversions go through glibc iconv and never use best-fit mappings: a character a
 *    code page lacks becomes the default character ('?'), so no look-alike ('/' for a
 *    full-width solidus) can sneak into a name. For UTF-8 the layer's lossless form is
 *    used both ways (U+DC80..U+DCFF stand for the raw bytes of Unix text); in any other
 *    code page those stand-ins have no meaning and become '?'.
 *  - A destination that is too small gets nothing written (ERROR_INSUFFICIENT_BUFFER).
 */
#include "host.h"
#include "resources/userlocale.h"

#include <quor/debug.h>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

QUOR_DEFAULT_DEBUG_CHANNEL(nls);

namespace host {

namespace {

const char *const ascii_codeset = "ANSI_X3.4-1968";

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const char *const utf16_native = "UTF-16LE";
#else
const char *const utf16_native = "UTF-16BE";
#endif

bool iconv_knows(const std::string &name)
{
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == (iconv_t)-1)
        return false;
    iconv_close(cd);
    return true;
}

bool is_utf8_name(std::string_view cs)
{
    std::string folded;
    for (char c : cs)
        if (c != '-' && c != '_')
            folded.push_back(char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    return folded == "UTF8";
}

/* The language part of a locale name: "de" of "de_AT.UTF-8@euro". */
std::string_view language_of(std::string_view name)
{
    return name.substr(0, name.find_first_of("_.@"));
}

std::string_view country_of(std::string_view name)
{
    size_t us = name.find('_');
    if (us == std::string_view::npos)
        return {};
    std::string_view rest = name.substr(us + 1);
    return rest.substr(0, rest.find_first_of(".@"));
}

struct language_pages {
    const char *language;
    UINT oem, ansi;
};

/* The classic pages per language. Anything not listed is treated as English. */
const language_pages page_table[] = {
    /* western European */
    {"af", 850, 1252}, {"ast", 850, 1252}, {"br", 850, 1252}, {"ca", 850, 1252},
    {"da", 850, 1252}, {"de", 850, 1252}, {"es", 850, 1252}, {"eu", 850, 1252},
    {"fi", 850, 1252}, {"fo", 850, 1252}, {"fr", 850, 1252}, {"fy", 850, 1252},
    {"ga", 850, 1252}, {"gl", 850, 1252}, {"is", 850, 1252}, {"it", 850, 1252},
    {"lb", 850, 1252}, {"nb", 850, 1252}, {"nl", 850, 1252}, {"nn", 850, 1252},
    {"no", 850, 1252}, {"oc", 850, 1252}, {"pt", 850, 1252}, {"sv", 850, 1252},
    /* central European */
    {"bs", 852, 1250}, {"cs", 852, 1250}, {"hr", 852, 1250}, {"hu", 852, 1250},
    {"pl", 852, 1250}, {"ro", 852, 1250}, {"sk", 852, 1250}, {"sl", 852, 1250},
    {"sq", 852, 1250},
    /* Cyrillic */
    {"be", 866, 1251}, {"bg", 866, 1251}, {"kk", 866, 1251}, {"mk", 866, 1251},
    {"ru", 866, 1251}, {"sr", 866, 1251}, {"uk", 866, 1251},
    /* others with pages of their own */
    {"ar", 864, 1256}, {"az", 857, 1254}, {"el", 737, 1253}, {"et", 775, 1257},
    {"he", 862, 1255}, {"ja", 932, 932}, {"ko", 949, 949}, {"lt", 775, 1257},
    {"lv", 775, 1257}, {"th", 874, 874}, {"tr", 857, 1254}, {"vi", 1258, 1258},
    {"zh", 936, 936},
};

/* The pages of the user's locale when it is not UTF-8. */
const language_pages &pages_of(std::string_view locale)
{
    static const language_pages english = {"en", 437, 1252};
    static const language_pages chinese_traditional = {"zh", 950, 950};
    std::string_view lang = language_of(locale);
    if (lang == "zh") {
        std::string_view country = country_of(locale);
        if (country == "TW" || country == "HK" || country == "MO")
            return chinese_traditional;
    }
    for (const auto &entry : page_table)
        if (lang == entry.language)
            return entry;
    return english;
}

struct codepage_name {
    UINT codepage;
    const char *iconv_name;
};

const codepage_name codepage_names[] = {
    {437, "IBM437"},       {737, "CP737"},        {775, "IBM775"},       {850, "IBM850"},
    {852, "IBM852"},       {855, "IBM855"},       {857, "IBM857"},       {860, "IBM860"},
    {861, "IBM861"},       {862, "IBM862"},       {863, "IBM863"},       {864, "IBM864"},
    {865, "IBM865"},       {866, "IBM866"},       {869, "IBM869"},       {874, "CP874"},
    {932, "CP932"},        {936, "GBK"},          {949, "CP949"},        {950, "CP950"},
    {1250, "CP1250"},      {1251, "CP1251"},      {1252, "CP1252"},      {1253, "CP1253"},
    {1254, "CP1254"},      {1255, "CP1255"},      {1256, "CP1256"},      {1257, "CP1257"},
    {1258, "CP1258"},      {20127, ascii_codeset}, {20866, "KOI8-R"},    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
    {51932, "EUC-JP"},     {51949, "EUC-KR"},     {54936, "GB18030"},    {65001, "UTF-8"},
};

/* Runs iconv over the whole input; where the input cannot be converted, `bad` is called
 * with the position and returns how many input bytes to pass over after writing its
 * substitute. FALSE only when the converter cannot be opened. */
template <typename Bad>
bool run_iconv(const char *to, const char *from, const char *in, size_t inlen, std::string &out,
               Bad bad)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return false;
    char buf[512];
    while (inlen > 0) {
        char *inp = const_cast<char *>(in);
        char *outp = buf;
        size_t outleft = sizeof(buf);
        size_t before = inlen;
        size_t r = iconv(cd, &inp, &inlen, &outp, &outleft);
        int err = errno;
        out.append(buf, size_t(outp - buf));
        in += before - inlen;
        if (r != (size_t)-1)
            break;
        if (err == E2BIG)
            continue;
        /* EILSEQ or EINVAL (a sequence cut off at the end): substitute and go on. */
        size_t skip = bad(in, inlen, out);
        if (skip > inlen)
            skip = inlen;
        in += skip;
        inlen -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    /* Flush a stateful encoding's shift sequence. */
    char *outp = buf;
    size_t outleft = sizeof(buf);
    iconv(cd, nullptr, nullptr, &outp, &outleft);
    out.append(buf, size_t(outp - buf));
    iconv_close(cd);
    return true;
}

} // namespace

std::string user_ctype_locale()
{
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = unix_getenv(var);
        if (value && *value)
            return value;
    }
    return "C";
}

std::string locale_codeset(const std::string &locale)
{
    size_t dot = locale.find('.');
    if (dot != std::string::npos) {
        std::string cs = locale.substr(dot + 1);
        cs = cs.substr(0, cs.find('@'));
        if (is_utf8_name(cs))
            return "UTF-8";
        if (!cs.empty() && iconv_knows(cs))
            return cs;
    }
    if (locale == "C" || locale == "POSIX")
        return ascii_codeset;
    /* A name without a codeset (de_DE): the installed locale's, looked at without
     * changing the process's locale. */
    locale_t loc = newlocale(LC_CTYPE_MASK, locale.c_str(), (locale_t)0);
    if (loc) {
        std::string cs = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
        if (is_utf8_name(cs))
            return "UTF-8";
        if (!cs.empty())
            return cs;
    }
    return ascii_codeset;
}

std::string user_codeset()
{
    return locale_codeset(user_ctype_locale());
}

std::string codepage_iconv_name(UINT codepage)
{
    if (codepage == CP_ACP || codepage == 3 /* CP_THREAD_ACP */)
        codepage = GetACP();
    else if (codepage == CP_OEMCP)
        codepage = GetOEMCP();
    for (const auto &entry : codepage_names)
        if (entry.codepage == codepage)
            return entry.iconv_name;
    return {};
}

bool to_codeset(std::u16string_view text, const char *codeset, char substitute, std::string &out,
                bool *substituted)
{
    if (substituted)
        *substituted = false;
    return run_iconv(
        codeset, utf16_native, reinterpret_cast<const char *>(text.data()),
        text.size() * sizeof(char16_t), out, [&](const char *at, size_t left, std::string &o) -> size_t {
            o.push_back(substitute);
            if (substituted)
                *substituted = true;
            /* Pass over one character: a surrogate pair, or a single unit. */
            char16_t c;
            std::memcpy(&c, at, sizeof(c));
            if (c >= 0xd800 && c <= 0xdbff && left >= 4) {
                char16_t d;
                std::memcpy(&d, at + 2, sizeof(d));
                if (d >= 0xdc00 && d <= 0xdfff)
                    return 4;
            }
            return 2;
        });
}

} // namespace host

UINT GetOEMCP(void)
{
    std::string locale = host::user_ctype_locale();
    if (host::is_utf8_name(host::locale_codeset(locale)))
        return CP_UTF8;
    return host::pages_of(locale).oem;
}

UINT GetACP(void)
{
    std::string locale = host::user_ctype_locale();
    if (host::is_utf8_name(host::locale_codeset(locale)))
        return CP_UTF8;
    return host::pages_of(locale).ansi;
}

/* A conversion's result to the caller: its length when dstlen is 0 (a size query), else
 * copied when it fits; ERROR_INSUFFICIENT_BUFFER when it does not. */
template <typename String, typename Unit>
static int deliver(const String &out, Unit *dst, int dstlen)
{
    if (out.size() > 0x7fffffff || (dstlen != 0 && out.size() > size_t(dstlen))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (dstlen != 0)
        std::memcpy(dst, out.data(), out.size() * sizeof(Unit));
    return int(out.size());
}

int WideCharToMultiByte(UINT codepage, DWORD flags, LPCWSTR src, int srclen, LPSTR dst,
                        int dstlen, LPCSTR defchar, LPBOOL used_default)
{
    HOST_TRACE("(%u, 0x%x, %s, %d, %p, %d, %p, %p)\n", codepage, (unsigned)flags,
          quor_dbgstr_wn(src, srclen), srclen, (void *)dst, dstlen, (const void *)defchar,
          (void *)used_default);
    if (!src || srclen == 0 || dstlen < 0 || (!dst && dstlen > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = srclen < 0 ? wcslen(src) + 1 : size_t(srclen);
    std::string name = host::codepage_iconv_name(codepage);
    if (name.empty()) {
        WARN("code page %u is not supported\n", codepage);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (used_default)
        *used_default = FALSE;

    std::string out;
    if (name == "UTF-8") {
        /* As on Windows, UTF-8 takes no default character. */
        if (defchar || used_default) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        out = host::utf16_to_utf8(std::u16string_view(src, n));
    } else {
        /* The default character is one character, not a string: nothing after it is read. */
        bool substituted;
        bool ok = host::to_codeset(std::u16string_view(src, n), name.c_str(),
                                   defchar && *defchar ? *defchar : '?', out, &substituted);
        if (used_default)
            *used_default = substituted;
        if (!ok) {
            WARN("no converter for code page %u (%s)\n", codepage, name.c_str());
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return deliver(out, dst, dstlen);
}

int MultiByteToWideChar(UINT codepage, DWORD flags, LPCSTR src, int srclen, LPWSTR dst,
                        int dstlen)
{
    HOST_TRACE("(%u, 0x%x, %s, %d, %p, %d)\n", codepage, (unsigned)flags,
          src ? quor_dbg_sprintf("%p", (const void *)src) : "(null)", srclen, (void *)dst,
          dstlen);
    if (!src || srclen == 0 || dstlen < 0 || (!dst && dstlen > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = srclen < 0 ? std::strlen(src) + 1 : size_t(srclen);
    std::string name = host::codepage_iconv_name(codepage);
    if (name.empty()) {
        WARN("code page %u is not supported\n", codepage);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    std::u16string out;
    if (name == "UTF-8") {
        out = host::utf8_to_utf16(std::string_view(src, n));
    } else {
        std::string bytes;
        bool ok = host::run_iconv(host::utf16_native, name.c_str(), src, n, bytes,
                                  [](const char *, size_t, std::string &o) -> size_t {
                                      const char16_t q = u'?';
                                      o.append(reinterpret_cast<const char *>(&q), sizeof(q));
                                      return 1;
                                  });
        if (!ok) {
            WARN("no converter for code page %u (%s)\n", codepage, name.c_str());
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        out.resize(bytes.size() / sizeof(char16_t));
        std::memcpy(&out[0], bytes.data(), out.size() * sizeof(char16_t));
    }
    return deliver(out, dst, dstlen);
}
