/*
 * String tables compiled into a program: each language's file of the program's resource
 * source defines one table with these macros, and LoadStringW finds all of them through the
 * linker section "quor_strtab" of the running executable.
 *
 *     #include <quorres.h>
 *     #include "resource.h"
 *
 *     QUOR_STRINGTABLE_BEGIN(0x0007)
 *         { MSG_USAGE, u"...\n" u"...\n" },
 *         { MSG_LAUNCH_FAILED, u"..." },
 *     QUOR_STRINGTABLE_END(0x0007)
 */
#ifndef QUOR_QUORRES_H
#define QUOR_QUORRES_H

struct quor_string_entry {
    unsigned int id;
    const char16_t *text;
};

struct quor_string_table {
    unsigned short language; /* a LANGID: primary language | sublanguage << 10 */
    const struct quor_string_entry *entries;
    unsigned int count;
};

#define QUOR_STRINGTABLE_BEGIN(lang) static const struct quor_string_entry quor_strings_##lang[] = {

#define QUOR_STRINGTABLE_END(lang)                                                         \
    };                                                                                     \
    __attribute__((used, section("quor_strtab"), aligned(sizeof(void *))))                 \
    static const struct quor_string_table quor_strtab_##lang = {                           \
        (lang), quor_strings_##lang,                                                       \
        sizeof(quor_strings_##lang) / sizeof(quor_strings_##lang[0])};

#endif /* QUOR_QUORRES_H */
