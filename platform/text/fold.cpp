/*
 * Simple case folding for NORM_IGNORECASE comparisons and case-insensitive file names.
 * ASCII is folded directly, so option words never load locale data; other BMP characters
 * go through glibc's Unicode tables of the C.UTF-8 locale (upper, then lower, so that
 * forms like final sigma fold together). Surrogate units are left alone.
 */
#include "text/text.h"

#include <locale.h>
#include <wctype.h>

namespace host {

static locale_t unicode_locale()
{
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    return loc;
}

char16_t fold_case(char16_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    if (c >= 0xd800 && c <= 0xdfff)
        return c;
    locale_t loc = unicode_locale();
    if (!loc)
        return c;
    wint_t f = towlower_l(towupper_l(wint_t(c), loc), loc);
    return f <= 0xffff ? char16_t(f) : c;
}

int compare_folded(std::u16string_view a, std::u16string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        char16_t x = fold_case(a[i]), y = fold_case(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace host
