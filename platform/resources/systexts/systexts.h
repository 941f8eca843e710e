/*
 * The layer's system texts: what FormatMessageW says for each error code, one table per
 * language, in the shape of a program's string tables (quorres.h), packed into one
 * block each at compile time (nothing to relocate; a language's pages are read only when
 * one of its texts is). Pure data and a lookup, linked by the host layer and by the recording fake alike, so the two always
 * print the same words.
 *
 * Each language's file defines its table:
 *
 *     #include "resources/systexts/systexts.h"
 *
 *     QUOR_SYSTEXTS_BEGIN(0x0007)
 *         { ERROR_FILE_NOT_FOUND, u"Die Datei %1 wurde nicht gefunden." },
 *     QUOR_SYSTEXTS_END(0x0007)
 *
 * and is listed once in catalogue.cpp. A code a language lacks is said in English (US).
 */
#ifndef QUOR_SYSTEXTS_H
#define QUOR_SYSTEXTS_H

#include <quorres.h>
#include <windows.h>

#include <cstddef>

/* The rows exist only at compile time; the program holds the packed table, reached
 * through a function (a call needs no relocation, a pointer in a table would). */
#define QUOR_SYSTEXTS_BEGIN(lang) namespace { constexpr struct quor_string_entry quor_systexts_entries[] = {

#define QUOR_SYSTEXTS_END(lang)                                                            \
    };                                                                                     \
    constexpr auto quor_systexts_packed = QUOR_PACK_STRINGS(lang, quor_systexts_entries);  \
    }                                                                                      \
    const quor_packed_strings_header *quor_systexts_##lang();                              \
    const quor_packed_strings_header *quor_systexts_##lang() { return &quor_systexts_packed.header; }

namespace systexts {

/* The LANGID of the texts every other language falls back to. */
constexpr WORD english = 0x0409;

/* Every language that has system texts, as a list of LANGIDs (for choose_language). */
const WORD *languages(size_t *count);
/* The table of exactly this language, or null. */
const quor_packed_strings_header *table(WORD langid);
/* The text of `code` in `langid`, else in English; null for a code without any text. */
const char16_t *text(DWORD code, WORD langid);

} // namespace systexts

#endif /* QUOR_SYSTEXTS_H */
