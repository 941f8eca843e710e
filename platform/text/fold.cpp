/*
 * Simple case folding for NORM_IGNORECASE comparisons and case-insensitive file names:
 * the Unicode case-folding table's simple foldings (statuses C and S) over the whole
 * range, from fold_table.inc (written by make_fold_table.py). Full foldings (ß to "ss")
 * change the length and Turkic ones (İ to i) depend on the language, so neither is used:
 * ı and İ match only themselves.
 *
 * Simple folding maps BMP characters into the BMP and the planes above it into those
 * planes (checked below at build time), so in UTF-16 a unit folds to a unit and a
 * surrogate pair to a pair: positions line up and strings compare unit by unit. A lone
 * surrogate (an escaped byte of a Unix name, or broken text) folds to itself.
 *
 * ASCII is folded directly; the rest of the BMP is a binary search over about 190 runs,
 * the planes above it one over ten; no locale data is ever loaded.
 */
#include "text/text.h"

#include <algorithm>
#include <iterator>

namespace host {

namespace {

struct fold_run {
    char16_t first, last;
    unsigned char stride;
    int delta;
};

struct wide_fold_run {
    char32_t first, last;
    unsigned char stride;
    int delta;
};

#include "text/fold_table.inc"

template <typename Run, size_t N>
constexpr bool folds_within(const Run (&runs)[N], long lo, long hi)
{
    for (const Run &r : runs) {
        long a = long(r.first) + r.delta, b = long(r.last) + r.delta;
        if (a < lo || b > hi || (a <= 0xDFFF && b >= 0xD800))
            return false;
    }
    return true;
}
static_assert(folds_within(bmp_runs, 0, 0xFFFF), "a BMP folding leaves the BMP or hits a surrogate");
static_assert(folds_within(wide_runs, 0x10000, 0x10FFFF), "a folding above the BMP falls into it");

template <typename Run, size_t N, typename C>
C fold_in(const Run (&runs)[N], C c)
{
    auto run = std::upper_bound(std::begin(runs), std::end(runs), c,
                                [](C v, const Run &r) { return v < r.first; });
    if (run == std::begin(runs))
        return c;
    --run;
    if (c > run->last || (c - run->first) % run->stride != 0)
        return c;
    return C(c + run->delta);
}

bool is_high(char16_t c) { return (c & 0xFC00) == 0xD800; }
bool is_low(char16_t c) { return (c & 0xFC00) == 0xDC00; }
bool is_surrogate(char16_t c) { return (c & 0xF800) == 0xD800; }

/* The folded unit at i when s[i] is a surrogate: half of its folded pair, or itself. */
char16_t fold_surrogate_at(std::u16string_view s, size_t i)
{
    char16_t c = s[i];
    if (is_high(c) && i + 1 < s.size() && is_low(s[i + 1])) {
        char32_t cp = fold_code_point(0x10000 + ((char32_t(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
        return char16_t(0xD800 + ((cp - 0x10000) >> 10));
    }
    if (is_low(c) && i > 0 && is_high(s[i - 1])) {
        char32_t cp = fold_code_point(0x10000 + ((char32_t(s[i - 1]) - 0xD800) << 10) + (c - 0xDC00));
        return char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return c;
}

} // namespace

char16_t fold_case(char16_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    return fold_in(bmp_runs, c);
}

char32_t fold_code_point(char32_t c)
{
    if (c < 0x10000)
        return fold_case(char16_t(c));
    return fold_in(wide_runs, c);
}

char16_t fold_case_at(std::u16string_view s, size_t i)
{
    char16_t c = s[i];
    return is_surrogate(c) ? fold_surrogate_at(s, i) : fold_case(c);
}

int compare_folded(std::u16string_view a, std::u16string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        char16_t x = a[i], y = b[i];
        /* Equal units fold alike unless they are halves of pairs, whose folding depends
         * on the other half. */
        if (x == y && !is_surrogate(x))
            continue;
        x = fold_case_at(a, i);
        y = fold_case_at(b, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace host
