/*
 * The runtime library's wide-string functions for WCHAR (UTF-16 units), as C++ overloads
 * beside glibc's wchar_t ones. These touch no system state, so the test fake
 * links them as they are.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>

size_t wcslen(const WCHAR *s)
{
    const WCHAR *p = s;
    while (*p)
        p++;
    return size_t(p - s);
}

int wcscmp(const WCHAR *a, const WCHAR *b)
{
    // Testing *a alone is enough: if b ends first, its zero differs from *a and stops the loop.
    while (*a && *a == *b)
        a++, b++;
    // A terminator is below every other unit, so a prefix sorts first: "ab" against "abc" compares
    // 0 with 'c' and gives -1.
    return *a == *b ? 0 : (*a < *b ? -1 : 1);
}

int wcsncmp(const WCHAR *a, const WCHAR *b, size_t n)
{
    for (; n; n--, a++, b++) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        // Both strings end here, so going on would read past their terminators.
        if (!*a)
            return 0;
    }
    return 0;
}

WCHAR *wcscpy(WCHAR *dst, const WCHAR *src)
{
    WCHAR *d = dst;
    while ((*d++ = *src++))
        ;
    return dst;
}

WCHAR *wcscat(WCHAR *dst, const WCHAR *src)
{
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

WCHAR *wcsncpy(WCHAR *dst, const WCHAR *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; i++)
        dst[i] = src[i];
    // Zeros fill the rest up to n, but a src of n or more units leaves dst unterminated: "abc"
    // with n = 3 writes no zero.
    for (; i < n; i++)
        dst[i] = 0;
    return dst;
}

const WCHAR *wcschr(const WCHAR *s, WCHAR c)
{
    for (;; s++) {
        // Tested before the end check, so searching for 0 finds the terminator.
        if (*s == c)
            return s;
        if (!*s)
            return nullptr;
    }
}

WCHAR *wcschr(WCHAR *s, WCHAR c)
{
    // The cast to const picks the other overload; without it this would call itself forever.
    return const_cast<WCHAR *>(wcschr(static_cast<const WCHAR *>(s), c));
}

const WCHAR *wcsrchr(const WCHAR *s, WCHAR c)
{
    const WCHAR *last = nullptr;
    for (;; s++) {
        if (*s == c)
            last = s;
        if (!*s)
            return last;
    }
}

WCHAR *wcsrchr(WCHAR *s, WCHAR c)
{
    return const_cast<WCHAR *>(wcsrchr(static_cast<const WCHAR *>(s), c));
}

const WCHAR *wcspbrk(const WCHAR *s, const WCHAR *accept)
{
    for (; *s; s++)
        for (const WCHAR *a = accept; *a; a++)
            if (*s == *a)
                return s;
    return nullptr;
}

WCHAR *wcspbrk(WCHAR *s, const WCHAR *accept)
{
    return const_cast<WCHAR *>(wcspbrk(static_cast<const WCHAR *>(s), accept));
}
