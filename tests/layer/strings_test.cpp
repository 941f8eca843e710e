// CompareStringW: ordering by code units or by simple case folding, lengths, bad arguments.
#include "text/text.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(CompareString, Orders)
{
    struct {
        DWORD flags;
        const char16_t *a;
        int alen;
        const char16_t *b;
        int blen;
        int result;
    } cases[] = {
        {NORM_IGNORECASE, u"/WAIT", -1, u"/wait", -1, CSTR_EQUAL},
        {0, u"/WAIT", -1, u"/wait", -1, CSTR_LESS_THAN},
        {NORM_IGNORECASE, u"\u00c9T\u00c9", -1, u"\u00e9t\u00e9", -1, CSTR_EQUAL},
        {NORM_IGNORECASE, u"\u03a3", -1, u"\u03c2", -1, CSTR_EQUAL}, // final sigma folds too
        {NORM_IGNORECASE, u"abc", -1, u"abd", -1, CSTR_LESS_THAN},
        {NORM_IGNORECASE, u"abc", -1, u"ab", -1, CSTR_GREATER_THAN},
        {NORM_IGNORECASE, u"/minXYZ", 4, u"/MIN", -1, CSTR_EQUAL},   // counted length
        {NORM_IGNORECASE, u"a\0b", 3, u"a\0c", 3, CSTR_LESS_THAN},   // counted past a NUL
        {NORM_IGNORECASE, u"", 0, u"", -1, CSTR_EQUAL},
        // Letters above the BMP fold as pairs; a lone surrogate is only itself.
        {NORM_IGNORECASE, u"/\U00010400X", -1, u"/\U00010428x", -1, CSTR_EQUAL}, // Deseret
        {NORM_IGNORECASE, u"\U0001E900", -1, u"\U0001E922", -1, CSTR_EQUAL},     // Adlam
        {0, u"\U00010400", -1, u"\U00010428", -1, CSTR_LESS_THAN},
        {NORM_IGNORECASE, u"\U00010400", 1, u"\U00010428", 1, CSTR_EQUAL},     // lead unit alone
        {NORM_IGNORECASE, u"\xdc00", -1, u"\xdc28", -1, CSTR_LESS_THAN},
    };
    for (auto &c : cases)
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, c.alen, c.b, c.blen), c.result)
            << host::utf16_to_utf8(c.a) << " vs " << host::utf16_to_utf8(c.b);
}

TEST(CompareString, RefusesBadArguments)
{
    struct {
        DWORD flags;
        const char16_t *a;
        int alen;
        const char16_t *b;
        int blen;
    } cases[] = {
        {NORM_IGNORECASE, nullptr, -1, u"x", -1},
        {NORM_IGNORECASE, u"x", -1, nullptr, -1},
        {NORM_IGNORECASE, u"x", -2, u"x", -1},
        {0x10000000, u"x", -1, u"x", -1},
    };
    for (auto &c : cases) {
        SetLastError(0);
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, c.alen, c.b, c.blen), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}

} // namespace
