/*
 * The user's locale as the console, code-page and resource files see it. Internal to
 * those files (and their tests); everything else asks GetOEMCP, GetACP or LoadStringW.
 */
#ifndef QUOR_USERLOCALE_H
#define QUOR_USERLOCALE_H

#include <windows.h>

#include <string>
#include <string_view>

namespace host {

/* The locale name for character handling: the first of LC_ALL, LC_CTYPE, LANG that is
 * set and not empty, else "C". */
std::string user_ctype_locale();
/* The codeset of a locale name in iconv's spelling ("UTF-8", "ISO-8859-1", "EUC-JP"):
 * the one the name gives, else the installed locale's, else "ANSI_X3.4-1968" (ASCII). */
std::string locale_codeset(const std::string &locale);
/* The codeset of user_ctype_locale(). */
std::string user_codeset();
/* GetOEMCP and GetACP: the number of the user's codeset (65001 for UTF-8 and ASCII). */
UINT user_codepage();
/* The iconv name of a Windows code page (CP_ACP and CP_OEMCP resolved; the user's code
 * page is the user's codeset), or "" when the host has no converter for it. */
std::string codepage_iconv_name(UINT codepage);
/* Whether a code page is the user's (CP_ACP and CP_OEMCP are). */
bool is_user_codepage(UINT codepage);
/* UTF-16 text in an iconv codeset other than UTF-8: each character the codeset lacks (a
 * lone surrogate too) becomes `substitute`, and *substituted tells whether any did; with
 * keep_raw_bytes, U+DC80..U+DCFF become the raw bytes they stand for. FALSE when the
 * host has no converter for the codeset. */
bool to_codeset(std::u16string_view text, const char *codeset, char substitute, std::string &out,
                bool *substituted = nullptr, bool keep_raw_bytes = false);

/* The LANGID a Unix locale name ("de_AT.UTF-8@euro", "pt", "ast_ES") stands for, or 0
 * for a language this layer does not know. "C" and "POSIX" are English (US). */
WORD langid_from_locale(std::string_view name);
/* The user's interface language as gettext picks it (LANGUAGE, LC_ALL, LC_MESSAGES,
 * LANG), as a LANGID. */
WORD ui_language();
/* Of the languages given, the one a text in `wanted` is taken from: the exact language,
 * its neutral form, any of the same primary language, then 0x0409; 0 when none exists. */
WORD choose_language(WORD wanted, const WORD *available, size_t count);

} // namespace host

#endif /* QUOR_USERLOCALE_H */
