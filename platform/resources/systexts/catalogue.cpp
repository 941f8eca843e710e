/*
 * The languages of the system texts and the lookup over them. A new language's file is
 * added to the list below; nothing else needs to know it.
 */
#include "resources/systexts/systexts.h"

#define QUOR_SYSTEXT_LANGUAGES(X) X(0x0409) X(0x0009) X(0x0001) X(0x0003) X(0x0005)        \
    X(0x0006) X(0x0007) X(0x000a) X(0x000b) X(0x000c) X(0x000d) X(0x000e) X(0x0010)        \
    X(0x0011) X(0x0012) X(0x0013) X(0x0015) X(0x0018) X(0x0019) X(0x001a) X(0x001d)        \
    X(0x001f) X(0x0022) X(0x0024) X(0x0027) X(0x0037) X(0x0404) X(0x0414) X(0x0416)        \
    X(0x0804) X(0x0816) X(0x8018)

#define QUOR_DECLARE_SYSTEXTS(lang) const quor_packed_strings_header *quor_systexts_##lang();
QUOR_SYSTEXT_LANGUAGES(QUOR_DECLARE_SYSTEXTS)

namespace systexts {

namespace {

#define QUOR_LIST_LANGID(lang) WORD(lang),
const WORD langids[] = {QUOR_SYSTEXT_LANGUAGES(QUOR_LIST_LANGID)};

const char16_t *find(const quor_packed_strings_header *t, DWORD code)
{
    return t ? t->find(code) : nullptr;
}

} // namespace

const WORD *languages(size_t *count)
{
    *count = sizeof(langids) / sizeof(langids[0]);
    return langids;
}

/* A switch, not a table of pointers: nothing for the loader to relocate. */
const quor_packed_strings_header *table(WORD langid)
{
    switch (langid) {
#define QUOR_CASE_SYSTEXTS(lang)                                                           \
    case lang:                                                                             \
        return quor_systexts_##lang();
        QUOR_SYSTEXT_LANGUAGES(QUOR_CASE_SYSTEXTS)
    default:
        return nullptr;
    }
}

const char16_t *text(DWORD code, WORD langid)
{
    if (const char16_t *own = find(table(langid), code))
        return own;
    return find(table(english), code);
}

} // namespace systexts
