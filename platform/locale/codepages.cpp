/*
 * Code pages: GetOEMCP, GetACP, WideCharToMultiByte, MultiByteToWideChar, and the user's
 * locale and codeset that the console and these calls share.
 *
 * Decisions where Windows behaviour cannot carry over:
 *  - The user's locale is the first of LC_ALL, LC_CTYPE, LANG that is set and not empty
 *    (POSIX counts an empty value as unset). It need not be installed: its codeset is the
 *    one its name gives, else the installed locale's (asked with newlocale, so the
 *    process's own locale is never touched), else ASCII.
 *  - GetOEMCP and GetACP name the codeset of the user's locale, because on Unix that is
 *    what every terminal, pipe and log reader expects: 65001 for UTF-8, and for ASCII
 *    (the C and POSIX locales), which is a subset of it; otherwise the Windows number of
 *    the codeset (KOI8-R 20866, ISO-8859-1 28591, EUC-JP 20932, ...). A codeset without
 *    one gets a number of a private range. The user's code page converts under the
 *    codeset's own name, so its bytes are exactly the locale's.
 *  - Conversions go through glibc iconv and never use best-fit mappings: a character a
 *    code page lacks becomes the default character ('?'), so no look-alike ('/' for a
 *    full-width solidus) can sneak into a name. For UTF-8 the layer's lossless form is
 *    used both ways (U+DC80..U+DCFF stand for the raw bytes of Unix text). The user's
 *    own code page takes those stand-ins back as the bytes they stand for: the bytes
 *    came from this user's arguments, environment or file names, which are in the
 *    locale's codeset, so a KOI8-R name comes out as it was typed. In any other code page
 *    they have no meaning and become '?'.
 *  - A destination that is too small gets nothing written (ERROR_INSUFFICIENT_BUFFER).
 */
#include "core/environment.h"
#include "core/guard.h"
#include "locale/userlocale.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <type_traits>

QUOR_DEFAULT_DEBUG_CHANNEL(nls);

namespace host {

namespace {

const char *const ascii_codeset = "ANSI_X3.4-1968";

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const char *const utf16_native = "UTF-16LE";
#else
const char *const utf16_native = "UTF-16BE";
#endif

/* An open converter, closed when it goes (a throw while converting leaks none). */
struct converter {
    iconv_t cd;
    converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    converter(const converter &) = delete;
    converter &operator=(const converter &) = delete;
    ~converter()
    {
        if (cd != (iconv_t)-1)
            iconv_close(cd);
    }
    explicit operator bool() const { return cd != (iconv_t)-1; }
};

bool iconv_knows(const std::string &name) { return bool(converter("UTF-8", name.c_str())); }

std::string folded_codeset(std::string_view cs);

bool is_utf8_name(std::string_view cs) { return folded_codeset(cs) == "UTF8"; }

/* A codeset name folded for comparison: upper case, without '-' and '_' ("eucJP" and
 * "EUC-JP" are one). */
std::string folded_codeset(std::string_view cs)
{
    std::string folded;
    for (char c : cs)
        if (c != '-' && c != '_')
            folded.push_back(char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    return folded;
}

/* Names held in the rows themselves, not pointed to: a table of pointers is relocated
 * (written) by the loader at every start, though only a code page lookup reads it. */
struct codeset_number {
    char folded_name[12];
    UINT codepage;
};

/* The Windows numbers of the codesets glibc's locales use. */
const codeset_number codeset_numbers[] = {
    {"KOI8R", 20866},      {"KOI8U", 21866},      {"ISO88591", 28591},   {"ISO88592", 28592},
    {"ISO88593", 28593},   {"ISO88594", 28594},   {"ISO88595", 28595},   {"ISO88596", 28596},
    {"ISO88597", 28597},   {"ISO88598", 28598},   {"ISO88599", 28599},   {"ISO885913", 28603},
    {"ISO885915", 28605},  {"EUCJP", 20932},      {"GBK", 936},          {"GB2312", 936},
    {"GB18030", 54936},    {"BIG5", 950},         {"EUCKR", 949},        {"SJIS", 932},
    {"SHIFTJIS", 932},     {"TIS620", 874},       {"CP1250", 1250},      {"CP1251", 1251},
    {"CP1252", 1252},      {"CP1253", 1253},      {"CP1254", 1254},      {"CP1255", 1255},
    {"CP1256", 1256},      {"CP1257", 1257},      {"CP1258", 1258},      {"CP437", 437},
    {"CP850", 850},        {"CP852", 852},        {"CP866", 866},        {"IBM437", 437},
    {"IBM850", 850},       {"IBM852", 852},       {"IBM866", 866},
};

/* The number of a codeset that has none of its own (ARMSCII-8, GEORGIAN-PS, BIG5-HKSCS):
 * from a range no Windows code page uses. It stands for the user's codeset only. */
const UINT private_codepage = 0xe000;

struct codepage_name {
    UINT codepage;
    char iconv_name[16];
};

const codepage_name codepage_names[] = {
    {437, "IBM437"},       {737, "CP737"},        {775, "IBM775"},       {850, "IBM850"},
    {852, "IBM852"},       {855, "IBM855"},       {857, "IBM857"},       {860, "IBM860"},
    {861, "IBM861"},       {862, "IBM862"},       {863, "IBM863"},       {864, "IBM864"},
    {865, "IBM865"},       {866, "IBM866"},       {869, "IBM869"},       {874, "CP874"},
    {932, "CP932"},        {936, "GBK"},          {949, "CP949"},        {950, "CP950"},
    {1250, "CP1250"},      {1251, "CP1251"},      {1252, "CP1252"},      {1253, "CP1253"},
    {1254, "CP1254"},      {1255, "CP1255"},      {1256, "CP1256"},      {1257, "CP1257"},
    {1258, "CP1258"},      {20127, "ANSI_X3.4-1968"}, {20866, "KOI8-R"},    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
    {20932, "EUC-JP"},     {51932, "EUC-JP"},     {51949, "EUC-KR"},     {54936, "GB18030"},    {65001, "UTF-8"},
};

/* Runs iconv over the whole input; where the input cannot be converted, `bad` is called
 * with the position and returns how many input bytes to pass over after writing its
 * substitute. FALSE only when the converter cannot be opened. */
template <typename Bad>
bool run_iconv(const char *to, const char *from, const char *in, size_t inlen, std::string &out,
               Bad bad)
{
    converter conv(to, from);
    if (!conv)
        return false;
    iconv_t cd = conv.cd;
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
    return true;
}

} // namespace

std::string user_ctype_locale()
{
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::optional<std::string> value = unix_getenv(var);
        if (value && !value->empty())
            return *value;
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
        std::unique_ptr<std::remove_pointer_t<locale_t>, void (*)(locale_t)> held(loc, freelocale);
        std::string cs = nl_langinfo_l(CODESET, loc);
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

UINT user_codepage()
{
    std::string cs = user_codeset();
    /* ASCII (the C and POSIX locales, or a locale whose codeset is unknown) is a subset of
     * UTF-8, and the bytes a user typed come back as they were typed. */
    if (is_utf8_name(cs) || cs == ascii_codeset)
        return CP_UTF8;
    std::string folded = folded_codeset(cs);
    for (const auto &entry : codeset_numbers)
        if (folded == entry.folded_name)
            return entry.codepage;
    return private_codepage;
}

bool is_user_codepage(UINT codepage)
{
    return codepage == CP_ACP || codepage == CP_OEMCP || codepage == 3 /* CP_THREAD_ACP */ ||
           codepage == user_codepage();
}

std::string codepage_iconv_name(UINT codepage)
{
    UINT user = user_codepage();
    if (codepage == CP_ACP || codepage == CP_OEMCP || codepage == 3 /* CP_THREAD_ACP */)
        codepage = user;
    if (codepage == CP_UTF8)
        return "UTF-8";
    /* The user's code page converts under the codeset's own name: the locale's bytes. */
    if (codepage == user)
        return user_codeset();
    for (const auto &entry : codepage_names)
        if (entry.codepage == codepage)
            return entry.iconv_name;
    return {};
}

bool to_codeset(std::u16string_view text, const char *codeset, char substitute, std::string &out,
                bool *substituted, bool keep_raw_bytes)
{
    if (substituted)
        *substituted = false;
    return run_iconv(
        codeset, utf16_native, reinterpret_cast<const char *>(text.data()),
        text.size() * sizeof(char16_t), out, [&](const char *at, size_t left, std::string &o) -> size_t {
            char16_t c;
            std::memcpy(&c, at, sizeof(c));
            if (keep_raw_bytes && c >= 0xdc80 && c <= 0xdcff) {
                o.push_back(char(c - 0xdc00));
                return 2;
            }
            o.push_back(substitute);
            if (substituted)
                *substituted = true;
            /* Pass over one character: a surrogate pair, or a single unit. */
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

UINT GetOEMCP(void) try {
    return host::user_codepage();
} HOST_GUARD(UINT(CP_UTF8))

UINT GetACP(void) try {
    return host::user_codepage();
} HOST_GUARD(UINT(CP_UTF8))

/* A conversion's result to the caller, the last step and the boundary of both calls:
 * its length when dstlen is 0 (a size query), else copied when it fits; 0 with the last
 * error ERROR_INSUFFICIENT_BUFFER when it does not. */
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
                        int dstlen, LPCSTR defchar, LPBOOL used_default) try {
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
                                   defchar && *defchar ? *defchar : '?', out, &substituted,
                                   host::is_user_codepage(codepage));
        if (used_default)
            *used_default = substituted;
        if (!ok) {
            WARN("no converter for code page %u (%s)\n", codepage, name.c_str());
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return deliver(out, dst, dstlen);
} HOST_GUARD(0)

int MultiByteToWideChar(UINT codepage, DWORD flags, LPCSTR src, int srclen, LPWSTR dst,
                        int dstlen) try {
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
} HOST_GUARD(0)
