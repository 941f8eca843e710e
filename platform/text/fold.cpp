/*
 * Simple case folding for NORM_IGNORECASE comparisons and case-insensitive file names:
 * the Unicode case-folding table's simple foldings (statuses C and S) over the BMP, from
 * fold_table.inc (written by make_fold_table.py). Full foldings (ß to "ss") change the
 * length and Turkic ones (İ to i) depend on the language, so neither is used: ı and İ
 * match only themselves. Surrogate units are left alone. ASCII is folded directly; the
 * rest is a binary search over about 190 runs, and no locale data is ever loaded.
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

const fold_run fold_runs[] = {
#include "text/fold_table.inc"
};

} // namespace

char16_t fold_case(char16_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    auto run = std::upper_bound(std::begin(fold_runs), std::end(fold_runs), c,
                                [](char16_t v, const fold_run &r) { return v < r.first; });
    if (run == std::begin(fold_runs))
        return c;
    --run;
    if (c > run->last || (c - run->first) % run->stride != 0)
        return c;
    return char16_t(c + run->delta);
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
