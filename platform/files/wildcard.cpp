/*
 * FindFirstFileW's mask matching (see wildcard.h). The match runs the mask as a set of
 * states over the name, one step per character, so no mask can make it backtrack.
 */
#include "files/wildcard.h"
#include "text/text.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace host {

namespace {

constexpr char16_t dos_star = '<', dos_qm = '>', dos_dot = '"';

} // namespace

bool is_wild(char16_t c) { return c == '*' || c == '?' || c == dos_star || c == dos_qm || c == dos_dot; }

wildcard compile_mask(std::u16string_view mask)
{
    wildcard w;
    // Only the whole mask is replaced; "a*.*" goes through the loop and becomes a*"*, which still
    // matches "abc" because the DOS dot gives way at the end.
    if (mask == u"*.*")
        mask = u"*";
    for (size_t i = 0; i < mask.size(); i++) {
        char16_t c = mask[i];
        if (c == '?') {
            w.expr += dos_qm;
        } else if (c == '.' && i + 1 == mask.size() && i > 0 && mask[i - 1] == '*') {
            // Each earlier character added exactly one unit, so back() is the '*' just before this
            // dot. "*." becomes "<", which matches "readme" and "a." but not "a.b".
            w.expr.back() = dos_star;
        } else if (c == '.' && i + 1 < mask.size() && (mask[i + 1] == '?' || mask[i + 1] == '*')) {
            w.expr += dos_dot;
        } else {
            w.expr += is_wild(c) ? c : fold_case_at(mask, i);
        }
    }
    w.has_wildcards = false;
    for (char16_t c : w.expr)
        if (is_wild(c))
            w.has_wildcards = true;
    size_t p = 0;
    while (p < w.expr.size() && !is_wild(w.expr[p]))
        p++;
    w.prefix = w.expr.substr(0, p);
    return w;
}

bool match_mask(const wildcard &w, std::u16string_view name)
{
    const std::u16string &e = w.expr;
    const size_t m = e.size();
    // Without wildcards the lengths must agree, so an empty mask matches only an empty name.
    if (!w.has_wildcards) {
        if (name.size() != m)
            return false;
        for (size_t i = 0; i < m; i++)
            if (fold_case_at(name, i) != e[i])
                return false;
        return true;
    }
    // Without a dot this is npos, which i never equals below, so the DOS star can take the whole
    // name.
    size_t last_dot = name.rfind(u'.');
    char small_cur[64], small_next[64];
    std::vector<char> big_cur, big_next;
    char *cur = small_cur, *next = small_next;
    // States run from 0 to m, where m means the mask is used up; masks of up to 63 units need no
    // allocation.
    if (m + 1 > sizeof small_cur) {
        big_cur.resize(m + 1);
        big_next.resize(m + 1);
        cur = big_cur.data();
        next = big_next.data();
    }
    std::fill(cur, cur + m + 1, 0);
    cur[0] = 1;
    for (size_t i = 0;; i++) {
        bool at_end = i == name.size();
        char16_t c = at_end ? 0 : name[i];
        /* Moves that consume nothing; they only go forward, so one pass is enough. */
        for (size_t p = 0; p < m; p++) {
            if (!cur[p])
                continue;
            char16_t x = e[p];
            if (x == '*' || x == dos_star || (x == dos_qm && (at_end || c == '.')) ||
                (x == dos_dot && at_end))
                cur[p + 1] = 1;
        }
        if (at_end)
            return cur[m] != 0;
        std::fill(next, next + m + 1, 0);
        bool any = false;
        char16_t f = fold_case_at(name, i);
        for (size_t p = 0; p < m; p++) {
            if (!cur[p])
                continue;
            char16_t x = e[p];
            // One past the last state, so the test below drops it. Both stars stay at p here,
            // since the pass above already moved beyond them; at the last dot the DOS star must
            // leave.
            size_t to = m + 1; /* none */
            if (x == '*')
                to = p;
            else if (x == dos_star)
                to = (c == '.' && i == last_dot) ? p + 1 : p;
            else if (x == '?')
                to = p + 1;
            else if (x == dos_qm)
                to = c == '.' ? m + 1 : p + 1;
            else if (x == dos_dot)
                to = c == '.' ? p + 1 : m + 1;
            else if (x == f)
                to = p + 1;
            if (to <= m) {
                next[to] = 1;
                any = true;
            }
        }
        // With no state left, the rest of the name cannot bring one back.
        if (!any)
            return false;
        std::swap(cur, next);
    }
}

} // namespace host
