/*
 * String tables compiled into a program: each language's file of the program's resource
 * source defines one table with these macros, and LoadStringW finds all of them through the
 * linker section "quor_strtab" of the running executable, an index of offsets: the
 * tables hold no pointers (see quor_string_table below).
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

/* A table of strings packed into one block: ids, offsets and the texts themselves, with
 * no pointer in it, so the loader has nothing to relocate in it and its pages are read
 * only when a text is looked up. Built at compile time from the same { id, text } rows
 * (quor_pack_strings); the header is followed in memory by count ids, count offsets
 * (in UTF-16 units from the first text) and the terminated texts. */
struct quor_packed_strings_header {
    unsigned int size; /* bytes of the whole table, header included */
    unsigned short language;
    unsigned short count;

    unsigned int id(unsigned i) const { return ids()[i]; }
    const char16_t *text(unsigned i) const
    {
        return reinterpret_cast<const char16_t *>(ids() + 2 * count) + ids()[count + i];
    }
    /* The text of an id, or null. */
    const char16_t *find(unsigned int which) const
    {
        for (unsigned i = 0; i < count; i++)
            if (id(i) == which)
                return text(i);
        return nullptr;
    }

private:
    const unsigned int *ids() const { return reinterpret_cast<const unsigned int *>(this + 1); }
};

template <unsigned K, unsigned N> struct quor_packed_strings {
    quor_packed_strings_header header;
    unsigned int ids_and_offsets[2 * K];
    char16_t texts[N];
};

/* The UTF-16 units the texts of rows take, terminators included. */
constexpr unsigned quor_text_units(const struct quor_string_entry *rows, unsigned count)
{
    unsigned units = 0;
    for (unsigned i = 0; i < count; i++) {
        const char16_t *t = rows[i].text;
        while (*t++)
            units++;
        units++;
    }
    return units;
}

template <unsigned K, unsigned N>
constexpr quor_packed_strings<K, N> quor_pack_strings(unsigned short language,
                                                      const struct quor_string_entry (&rows)[K])
{
    quor_packed_strings<K, N> t{};
    t.header.size = sizeof(t);
    t.header.language = language;
    t.header.count = static_cast<unsigned short>(K);
    unsigned at = 0;
    for (unsigned i = 0; i < K; i++) {
        t.ids_and_offsets[i] = rows[i].id;
        t.ids_and_offsets[K + i] = at;
        const char16_t *s = rows[i].text;
        do
            t.texts[at++] = *s;
        while (*s++);
    }
    return t;
}

/* The packed form of a static array of rows. */
#define QUOR_PACK_STRINGS(lang, rows)                                                       \
    quor_pack_strings<sizeof(rows) / sizeof((rows)[0]),                                    \
                      quor_text_units(rows, sizeof(rows) / sizeof((rows)[0]))>(lang, rows)

/* The index of a program's string tables: one record per language in the linker section
 * "quor_strtab", each pointing at its packed table by an offset from the record itself,
 * which the assembler resolves. So the index is small and read-only, a lookup reads it
 * and then only the chosen language's table, and nothing in either is relocated. */
struct quor_string_table {
    int offset;
    unsigned short language; /* a LANGID: primary language | sublanguage << 10 */
    unsigned short reserved;

    const quor_packed_strings_header *strings() const
    {
        return reinterpret_cast<const quor_packed_strings_header *>(
            reinterpret_cast<const char *>(this) + offset);
    }
};

/* The rows exist at compile time only; the program holds the packed table under a name
 * of its own that the index record refers to. */
#define QUOR_STRINGTABLE_BEGIN(lang) static constexpr struct quor_string_entry quor_strings_##lang[] = {

#define QUOR_STRINGTABLE_END(lang)                                                         \
    };                                                                                     \
    __attribute__((used)) static constexpr auto quor_strtab_data_##lang                    \
        __asm__("quor_strtab_data_" #lang) = QUOR_PACK_STRINGS(lang, quor_strings_##lang); \
    __asm__(".pushsection quor_strtab,\"a\",%progbits\n\t"                                 \
            ".balign 4\n\t"                                                                \
            ".long quor_strtab_data_" #lang " - .\n\t"                                     \
            ".short " #lang ", 0\n\t"                                                       \
            ".popsection");

#endif /* QUOR_QUORRES_H */