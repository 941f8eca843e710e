/*
 * Strings: CompareStringW.
 *
 * Decisions where Windows behaviour cannot carry over: there are no locale tables here,
 * so every locale compares the same way: by UTF-16 code units, or with NORM_IGNORECASE
 * after simple case folding of each character, surrogate pairs included (a lone
 * surrogate is only itself). Flags other than NORM_IGNORECASE are refused
 * (ERROR_INVALID_PARAMETER) rather than silently compared in a way they did not ask for.
 */
#include "core/guard.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

QUOR_DEFAULT_DEBUG_CHANNEL(nls);

int CompareStringW(DWORD locale, DWORD flags, LPCWSTR s1, int len1, LPCWSTR s2, int len2) try {
    HOST_TRACE("(%#x, %#x, %s, %d, %s, %d)\n", locale, flags,
          s1 ? quor_dbgstr_wn(s1, len1) : "(null)", len1, s2 ? quor_dbgstr_wn(s2, len2) : "(null)",
          len2);
    if (!s1 || !s2 || len1 < -1 || len2 < -1 || (flags & ~DWORD(NORM_IGNORECASE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string_view a(s1, len1 < 0 ? wcslen(s1) : size_t(len1));
    std::u16string_view b(s2, len2 < 0 ? wcslen(s2) : size_t(len2));
    int r = (flags & NORM_IGNORECASE) ? host::compare_folded(a, b) : a.compare(b);
    return r < 0 ? CSTR_LESS_THAN : r == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN;
} HOST_GUARD(0)
